/*
 * Reads one parameter, one macro variable, one tool offset and one work zero offset, and prints
 * each value or the call's result code. No read depends on another, so a failure does not stop
 * those after it.
 */
#include <stdio.h>

#include "demo_parts.h"
#include "telma.h"

void demo_ncdata(unsigned short h) {
    TelmaParam param;
    short rc = cnc_rdparam(h, 6711, 0, (short)sizeof param, &param);
    if (rc == 0) printf("parameter %d: %ld\n", param.number, (long)param.u.twoWordValue);
    else printf("cnc_rdparam: %d\n", rc);

    TelmaMacro macro;
    /* The length 10 covers the record up to and including scale: 2 + 2 + 4 + 2 bytes. A value of
       12345 with scale 3 stands for 12.345. */
    rc = cnc_rdmacro(h, 100, 10, &macro);
    if (rc == 0) printf("macro #%d: %ld x 10^-%d\n", macro.number, (long)macro.value, macro.scale);
    else printf("cnc_rdmacro: %d\n", rc);

    TelmaToolOffset tofs;
    rc = cnc_rdtofs(h, 1, 0, (short)sizeof tofs, &tofs);
    if (rc == 0) printf("tool offset %d (type %d): %ld\n", tofs.number, tofs.type, (long)tofs.value);
    else printf("cnc_rdtofs: %d\n", rc);

    /* Work zero offset 1 of every axis of the path: the record holds one value per axis. */
    struct { TelmaZeroOffset head; int32_t more[TELMA_MAX_AXIS_ITEMS - 1]; } zofs;
    /* The head has room for one axis value and more for the other 31, 132 bytes in all. */
    rc = cnc_rdzofs(h, 1, -1, (short)sizeof zofs, &zofs.head);
    if (rc == 0) printf("work zero offset %d: %ld %ld %ld\n", zofs.head.number, (long)zofs.head.data[0],
                        (long)zofs.more[0], (long)zofs.more[1]);
    else printf("cnc_rdzofs: %d\n", rc);
}
