/*
 * Prints the end of the controller's alarm history, at most five entries. The entry count is asked
 * first because the range to read is worked out from it; an empty history or a failed call ends
 * the function early.
 */
#include <stdio.h>

#include "demo_parts.h"
#include "telma.h"

/* The last alarms of the alarm history, newest last. */
void demo_history(unsigned short h) {
    unsigned short count = 0;
    short rc = cnc_rdalmhisno(h, &count);
    if (rc != 0) {
        printf("cnc_rdalmhisno: %d\n", rc);
        return;
    }
    printf("alarm history: %u entries\n", (unsigned)count);
    if (count == 0) return;
    enum { MOST = 5 };
    /* AlarmHistory2 already holds one record, so four more make room for five: 4 + 5 x 52 = 264
       bytes. */
    struct { AlarmHistory2 head; AlarmHistoryRecord2 more[MOST - 1]; } buf;
    /* Entry numbers start at 1 and both ends count: of 12 entries, 8 to 12 are read. */
    unsigned short first = count > MOST ? (unsigned short)(count - MOST + 1) : 1;
    rc = cnc_rdalmhistry2(h, first, count, (unsigned short)sizeof buf, &buf.head);
    if (rc != 0) {
        printf("cnc_rdalmhistry2: %d\n", rc);
        return;
    }
    for (unsigned n = buf.head.first; n <= buf.head.last; ++n) {
        const AlarmHistoryRecord2* a = &buf.head.record[0] + (n - buf.head.first);
        printf("  %u: alarm %u/%u at %02d-%02d %02d:%02d  %.32s\n", n, (unsigned)a->value1, (unsigned)a->value2,
               a->stamp[1], a->stamp[2], a->stamp[3], a->stamp[4], a->text);
    }
}
