/* An application linked only to the front: open a network handle, make a call, free it. */
#include <stdio.h>
#include <stdlib.h>

#include "telma.h"

int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const unsigned short port = (unsigned short)(argc > 2 ? atoi(argv[2]) : 8193);
    unsigned short h = 0;
    short r = cnc_allclibhndl3(host, port, 10, &h);
    if (r != 0) {
        printf("cnc_allclibhndl3: %d\n", r);
        return 1;
    }
    short path = 0, highest = 0;
    r = cnc_getpath(h, &path, &highest);
    printf("handle 0x%04X cnc_getpath: %d\n", h, r);
    const short f = cnc_freelibhndl(h);
    printf("cnc_freelibhndl: %d\n", f);
    const int wantPath = argc > 3 ? atoi(argv[3]) : 0, wantFree = argc > 4 ? atoi(argv[4]) : 0;
    return (h & 0x8000) && r == wantPath && f == wantFree ? 0 : 1;
}
