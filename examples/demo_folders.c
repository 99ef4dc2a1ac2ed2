/* Data folders: the drives, the current folder and the programs in it. */
#include <stdio.h>
#include <string.h>

#include "demo_parts.h"
#include "telma.h"

/* A failed drive list is only reported, since the folder listing does not need it. Without the
   current folder there is nothing to query, so that failure ends the function. */
void demo_folders(unsigned short h) {
    static TelmaPdfDrives drives;
    short rc = cnc_rdpdf_drive(h, &drives);
    if (rc == 0) {
        for (int i = 0; i < drives.count; ++i) printf("drive: %.12s\n", drives.drive[i]);
    } else {
        printf("cnc_rdpdf_drive: %d\n", rc);
    }

    char folder[TELMA_PDF_PATH];
    rc = cnc_rdpdf_curdir(h, 0, folder);
    if (rc != 0) {
        printf("cnc_rdpdf_curdir: %d\n", rc);
        return;
    }
    TelmaPdfQuery query;
    memset(&query, 0, sizeof query);
    /* The length must stay below the array size to leave room for the terminating zero that strcpy
       adds. */
    if (strlen(folder) >= sizeof query.path) return;
    strcpy(query.path, folder);
    TelmaPdfEntry entries[16];
    /* Passed in as the room in entries, and read back as the number to print. */
    short count = 16;
    rc = cnc_rdpdf_alldir(h, &count, &query, entries);
    if (rc != 0) {
        printf("cnc_rdpdf_alldir %s: %d\n", folder, rc);
        return;
    }
    printf("folder %s: %d entries\n", folder, count);
    for (int i = 0; i < count; ++i)
        printf("  %-6s %.36s %6d bytes %.52s\n", entries[i].word[0] == 0 ? "folder" : "file", entries[i].name,
               (int)entries[i].value1, entries[i].text);
}
