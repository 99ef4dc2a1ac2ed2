#include <stdio.h>

#include "demo_parts.h"
#include "telma.h"

void demo_ncdata(unsigned short h) {
    TelmaParam param;
    short rc = cnc_rdparam(h, 6711, 0, (short)sizeof param, &param);
    if (rc == 0) printf("parameter %d: %ld\n", param.number, (long)param.u.twoWordValue);
    else printf("cnc_rdparam: %d\n", rc);

    TelmaMacro macro;
    rc = cnc_rdmacro(h, 100, 10, &macro);
    if (rc == 0) printf("macro #%d: %ld x 10^-%d\n", macro.number, (long)macro.value, macro.scale);
    else printf("cnc_rdmacro: %d\n", rc);
}
