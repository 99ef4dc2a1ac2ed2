/* PMC: one range of area R as bytes, one of area D as words, and the PMC alarm messages. */
#include <stdio.h>

#include "demo_parts.h"
#include "telma.h"

void demo_pmc(unsigned short h) {
    PmcRangeRecord rng;
    short rc = pmc_rdpmcrng(h, PMC_AREA_R, PMC_TYPE_BYTE, 0, 7, 8 + 8, &rng);
    if (rc == 0) {
        printf("pmc R%04u-R%04u:", rng.start, rng.end);
        /* Both ends belong to the range, hence the <=: R0 to R7 prints eight bytes. */
        for (int i = 0; i <= rng.end - rng.start; ++i) printf(" %02X", rng.u.bytes[i]);
        printf("\n");
    } else {
        printf("pmc_rdpmcrng: %d\n", rc);
    }
    /* The addresses still count bytes, so 0 to 7 gives four words rather than eight, and the
       length is the same as for the byte read. */
    rc = pmc_rdpmcrng(h, PMC_AREA_D, PMC_TYPE_WORD, 0, 7, 8 + 8, &rng);
    if (rc == 0)
        printf("pmc D%04u-D%04u (words): %d %d %d %d\n", rng.start, rng.end, rng.u.words[0], rng.u.words[1],
               rng.u.words[2], rng.u.words[3]);
    else
        printf("pmc_rdpmcrng: %d\n", rc);

    char texts[4][PMC_ALARM_TEXT_SIZE];
    short count = 4;
    unsigned short status = 0;
    /* The texts go into one flat buffer, PMC_ALARM_TEXT_SIZE bytes apart. count gives the room for
       four texts and comes back as the number to print. */
    rc = pmc_rdalmmsg(h, 1, &count, &status, &texts[0][0]);
    if (rc != 0) {
        printf("pmc_rdalmmsg: %d\n", rc);
        return;
    }
    printf("pmc alarms: %d (status %u)\n", count, status);
    for (int i = 0; i < count; ++i) printf("  %s\n", texts[i]);
}
