/* Controller identification and the modal G codes in force. */
#include <stdio.h>
#include <string.h>

#include "demo_parts.h"
#include "telma.h"

/* The four reads are independent: each prints its own error and the next one still runs. The
   arrays' sizes and the counts set in n have to be changed together, because n tells a call how
   many items it may fill. */
void demo_ident(unsigned short h) {
    uint32_t id[TELMA_CNCID_WORDS];
    SystemSoftware3Item modules[8];
    GCodeItem codes[16];
    ModalRecord modal;
    short n = 8, i, rc;
    unsigned short more = 0;

    memset(id, 0, sizeof id);
    rc = cnc_rdcncid(h, id);
    if (rc == 0)
        printf("controller id: %08X-%08X-%08X-%08X\n", (unsigned)id[0], (unsigned)id[1], (unsigned)id[2],
               (unsigned)id[3]);
    else
        printf("controller id: error %d\n", rc);

    rc = cnc_rdsyssoft3(h, 1, &n, &more, modules);
    if (rc == 0) {
        printf("software modules: %d\n", n);
        for (i = 0; i < n; ++i)
            printf("  kind %u: series %.4s version %.4s\n", modules[i].kind, modules[i].series, modules[i].version);
    } else {
        printf("software modules: error %d\n", rc);
    }

    /* The module read left its own count in n, so the room for codes is set again. Without this, a
       controller with 3 modules would have at most 3 G codes listed. */
    n = 16;
    rc = cnc_rdgcode(h, -1, 0, &n, codes);
    if (rc == 0) {
        printf("modal G codes:");
        for (i = 0; i < n; ++i) printf(" %.8s", codes[i].code);
        printf("\n");
    } else {
        printf("modal G codes: error %d\n", rc);
    }

    memset(&modal, 0, sizeof modal);
    rc = cnc_modal(h, -1, 0, &modal);
    if (rc == 0) {
        printf("G-code groups:");
        /* Prints the first six groups only, as raw bytes in hexadecimal. */
        for (i = 0; i < 6; ++i) printf(" %02X", modal.u.gcode[i]);
        printf("\n");
    } else {
        printf("G-code groups: error %d\n", rc);
    }
}
