/* Machine state: run status, dynamic data, speeds, servo meters and the pending alarms. */
#include <stdio.h>
#include <string.h>

#include "demo_parts.h"
#include "telma.h"

/* Five separate reads, each with its own error line, so a controller that refuses one still shows
   the others. n and axes start as the room in their arrays and come back as the number of items
   filled, which bounds the loops that print them. */
void demo_state(unsigned short h) {
    StatusRecord st;
    DynamicData2 dyn;
    AlarmMessageRecord alarms[10];
    SpeedElement speed[2];
    LoadElement meters[TELMA_MAX_AXIS];
    short n = 10, axes = TELMA_MAX_AXIS, i, rc;

    memset(&st, 0, sizeof st);
    rc = cnc_statinfo(h, &st);
    if (rc == 0)
        printf("status: mode %u, run %u, motion %u, alarm %u\n", st.word[2], st.word[3], st.word[4], st.word[9]);
    else
        printf("status: error %d\n", rc);

    memset(&dyn, 0, sizeof dyn);
    rc = cnc_rddynamic2(h, -1, (short)sizeof dyn, &dyn);
    if (rc == 0) {
        printf("program O%d (main O%d), sequence N%d, feed %d, spindle %d\n", (int)dyn.program, (int)dyn.mainProgram,
               (int)dyn.sequence, (int)dyn.actualFeed, (int)dyn.actualSpindleSpeed);
        /* The positions are read as four groups of three axes, one group per kind. Axis 2 (i = 1)
           therefore takes elements 1, 4, 7 and 10. The offsets 3, 6 and 9 hold only for this
           grouping. */
        for (i = 0; i < 3; ++i)
            printf("  axis %d: absolute %d machine %d relative %d to go %d\n", i + 1, (int)dyn.positions[i],
                   (int)dyn.positions[3 + i], (int)dyn.positions[6 + i], (int)dyn.positions[9 + i]);
    } else {
        printf("dynamic data: error %d\n", rc);
    }

    /* An element the call leaves unfilled keeps a zero name, which is printed as '?' instead of a
       zero byte; a zero suffix becomes a space. */
    memset(speed, 0, sizeof speed);
    rc = cnc_rdspeed(h, -1, speed);
    if (rc == 0)
        printf("speeds: %c %d (%d decimals), %c%c %d\n", speed[0].name ? speed[0].name : '?', (int)speed[0].data,
               speed[0].decimals, speed[1].name ? speed[1].name : '?', speed[1].suffix ? speed[1].suffix : ' ',
               (int)speed[1].data);
    else
        printf("speeds: error %d\n", rc);

    rc = cnc_rdsvmeter(h, &axes, meters);
    if (rc == 0) {
        printf("servo meters:");
        for (i = 0; i < axes; ++i) printf(" %c %d%%", meters[i].name ? meters[i].name : '?', (int)meters[i].data);
        printf("\n");
    } else {
        printf("servo meters: error %d\n", rc);
    }

    rc = cnc_rdalmmsg(h, -1, &n, alarms);
    if (rc == 0) {
        printf("alarms: %d\n", n);
        for (i = 0; i < n; ++i) {
            /* Caps the printed length at 32 characters: a messageLength of 40 prints 32, one of 12
               prints 12. The precision also means that the message needs no terminating zero. */
            int len = alarms[i].messageLength < 32 ? alarms[i].messageLength : 32;
            printf("  %d: %.*s\n", (int)alarms[i].alarmNumber, len, alarms[i].message);
        }
    } else {
        printf("alarms: error %d\n", rc);
    }
}
