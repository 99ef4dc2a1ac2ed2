/* Programs: download a small program, list the directory, upload the program again; the lock
   state of the connection and the DNC diagnosis. */
#include <stdio.h>
#include <string.h>

#include "demo_parts.h"
#include "telma.h"

/* Data calls take what the connection can take now: 10 means "call again". */
static short send_all(unsigned short h, const char* data, long size) {
    long done = 0;
    int tries = 0;
    /* Every call counts as a try, including those answered with 10, so a connection that never
       takes data cannot hold the loop forever. */
    while (done < size && tries++ < 100000) {
        long n = size - done;
        short rc = cnc_download4(h, &n, data + done);
        if (rc == 10) continue;
        if (rc != 0) return rc;
        /* n went in as the bytes left and came back as the bytes taken, which may be fewer; the
           next call continues from there. */
        done += n;
    }
    /* Running out of tries is reported as 10, the same code as "call again". */
    return done == size ? 0 : 10;
}

void demo_programs(unsigned short h) {
    static const char program[] = "%\nO4711(DEMO PART)\nG90G00X0Y0\nG01X10.F100\nY10.\nX0\nY0\nM30\n%";
    long size = (long)strlen(program);
    short rc = cnc_dwnstart4(h, 0, "O4711");
    if (rc == 0) rc = send_all(h, program, size);
    /* The end call is made even when the start or the sending failed, and both codes are printed. */
    short end = cnc_dwnend4(h);
    printf("download O4711 (%ld bytes): %d %d\n", size, rc, end);

    TelmaProgDir2 dir[8];
    short start = 1, count = 8;
    rc = cnc_rdprogdir2(h, 2, &start, &count, dir);
    if (rc == 0) {
        for (int i = 0; i < count; ++i)
            printf("directory: O%04d %5d bytes %.51s\n", (int)dir[i].number, (int)dir[i].length, dir[i].comment);
    } else {
        printf("cnc_rdprogdir2: %d\n", rc);
    }

    char back[1024];
    long got = 0;
    rc = cnc_upstart3(h, 0, 4711, 4711);
    int tries = 0;
    while (rc == 0 && tries++ < 100000) {
        long n = (long)sizeof back - got;
        /* Stops when fewer than 256 bytes of room are left, that is once more than 768 of the 1024
           are filled. n never exceeds the free room, so back cannot overflow. */
        if (n < 256) break;
        short r = cnc_upload4(h, &n, back + got);
        if (r == 10) continue;
        if (r != 0) break; /* -2: the end */
        got += n;
    }
    /* Ends the upload however the loop was left: at the end of the data, on an error, for lack of
       room or after too many tries. */
    end = cnc_upend4(h);
    /* The sizes are compared first, so memcmp only looks at bytes that were received. */
    printf("upload O4711: %d %d, %ld bytes, %s\n", rc, end, got,
           got == size && memcmp(back, program, (size_t)size) == 0 ? "the same" : "DIFFERENT");

    unsigned char lock[4] = {0, 0, 0, 0};
    rc = cnc_getlockstat(h, 0, lock);
    printf("lock state of kind 0: %d, %02X %02X %02X %02X\n", rc, lock[0], lock[1], lock[2], lock[3]);

    TelmaDncDiag diag;
    memset(&diag, 0, sizeof diag);
    rc = cnc_rddncdgndt(h, &diag);
    printf("DNC diagnosis: %d, %s\n", rc, rc == 0 && diag.word1 != 0 ? "running" : "no DNC operation");
}
