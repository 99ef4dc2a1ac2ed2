/*
 * Prints the number of tool life groups, then the data of group 1 and up to four of its tools.
 * Only a failure of the group count ends it early.
 */
#include <stdio.h>

#include "demo_parts.h"
#include "telma.h"

/* Tool life: the number of groups, then the first group's information and its tools. */
void demo_tools(unsigned short h) {
    TelmaGroupCount groups;
    short rc = cnc_rdngrp(h, &groups);
    if (rc != 0) {
        printf("tool life groups: %d\n", rc);
        return;
    }
    printf("tool life groups: %d\n", (int)groups.count);

    TelmaGroupInfo4 info;
    unsigned short got = 0;
    rc = cnc_rdgrpinfo4(h, 1, 0, 1, &got, &info);
    /* Success alone is not enough: info is printed only if exactly one record was returned. */
    if (rc == 0 && got == 1)
        printf("group %d: %d tools, life %d, counter %d\n", info.group, (int)info.toolCount, (int)info.life,
               (int)info.count);

    TelmaToolEntry tools[4];
    short n = 4;
    /* A failed read prints nothing; otherwise n has changed from the room for four tools to the
       number returned. */
    if (cnc_rdtltool(h, 1, 1, &n, tools) == 0)
        for (short i = 0; i < n; ++i)
            printf("  tool %d: number %d, length %d, radius %d\n", i + 1, (int)tools[i].number,
                   (int)tools[i].length, (int)tools[i].radius);
}
