/* Program selection: select the downloaded program, point into it, print the executing block. */
#include <stdio.h>
#include <string.h>

#include "demo_parts.h"
#include "telma.h"

void demo_programs_mgmt(unsigned short h) {
    short rc = cnc_search(h, 4711);
    TelmaProgNum numbers;
    /* Zeroed so that the line below prints O0000 for both numbers when the search fails and
       cnc_rdprgnum is not called. */
    memset(&numbers, 0, sizeof numbers);
    if (rc == 0) rc = cnc_rdprgnum(h, &numbers);
    printf("select O4711: %d, running O%04d, main O%04d\n", rc, numbers.first, numbers.second);

    long block = 2;
    /* Overwrites the earlier result, so the pointer is set and the block read even if the
       selection failed. */
    rc = cnc_wractpt(h, 4711, 0, &block);
    char text[64];
    unsigned short length = sizeof text, line = 0;
    if (rc == 0) rc = cnc_rdexecprog(h, &length, &line, text);
    if (rc == 0) {
        /* The text can run over several blocks; cutting at the first newline leaves one to print. */
        char* end = strchr(text, '\n');
        if (end != NULL) *end = '\0';
        printf("executing block %u: %s\n", (unsigned)line, text);
    } else {
        printf("cnc_rdexecprog: %d\n", rc);
    }
}
