/* A C program on the public header: open a handle, read its path, free it. */
#include <stdio.h>
#include <stdlib.h>

#include "telma.h"

/* Takes one handle through its whole life against the controller given as host and port, exiting 0
   when the checks hold, 1 when one fails and 2 on missing arguments. */
int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s host port\n", argv[0]);
        return 2;
    }
    unsigned short h = 0;
    short rc = cnc_allclibhndl3(argv[1], (unsigned short)atoi(argv[2]), 3, &h);
    if (rc != 0 || (h & 0x8000) == 0) {
        fprintf(stderr, "open: %d\n", rc);
        return 1;
    }
    short cur = 0, top = 0;
    /* Preset to 1, so the later test for 0 shows the call wrote it. */
    TelmaDetail d = {1, 1};
    if (cnc_getpath(h, &cur, &top) != 0 || cur != 1 || cnc_getdtailerr(h, &d) != 0 || d.detail1 != 0) return 1;
    if (cnc_setpath(h, 16) != TELMA_ENOPATH) return 1;
    if (cnc_freelibhndl(h) != 0 || cnc_freelibhndl(h) != TELMA_EHANDLE) return 1;
    printf("ok: path %d of %d\n", cur, top);
    return 0;
}
