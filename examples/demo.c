/* Example: open a handle to a controller, print its path information, free the handle.
   Usage: demo host port */
#include <stdio.h>
#include <stdlib.h>

#include "demo_parts.h"
#include "telma.h"

/* The exit status depends on two calls only, opening the handle and freeing it. A refused call in
   between is printed or passed over, and the run goes on. */
int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    unsigned short port = (unsigned short)(argc > 2 ? atoi(argv[2]) : 8193);
    unsigned short h;
    short rc = cnc_allclibhndl3(host, port, 10, &h);
    if (rc != 0) {
        fprintf(stderr, "cannot connect to %s:%u: %d\n", host, port, rc);
        return 1;
    }
    printf("connected to %s:%u, handle 0x%04X\n", host, port, h);
    short current = 0, highest = 0;
    if (cnc_getpath(h, &current, &highest) == 0) printf("path %d of %d\n", current, highest);
    SystemInfoRecord sys;
    if (cnc_sysinfo(h, &sys) == 0)
        printf("system: machine type '%.2s', %u axes, series '%.4s', version '%.4s'\n", sys.machineType,
               (unsigned)sys.word1, sys.text8, sys.text12);
    /* When cnc_getpath fails, highest stays 0 and no path is tried. Selecting a path serves as the
       test for its presence. */
    for (short p = 1; p <= highest; ++p) {
        rc = cnc_setpath(h, p);
        printf("path %d: %s\n", p, rc == 0 ? "present" : "absent");
    }
    /* The loop leaves the handle on the last path it could select, so path 1 is selected again
       before the parts below use the same handle. */
    cnc_setpath(h, 1);
    demo_state(h);
    demo_ident(h);
    demo_ncdata(h);
    demo_history(h);
    demo_programs(h);
    /* Has to follow demo_programs, which downloads the O4711 that this part selects. */
    demo_programs_mgmt(h);
    demo_folders(h);
    demo_pmc(h);
    demo_tools(h);
    rc = cnc_freelibhndl(h);
    printf("handle freed: %d\n", rc);
    return rc == 0 ? 0 : 1;
}
