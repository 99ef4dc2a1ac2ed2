/* Caller-visible records of the programs functions. */
#ifndef TELMA_PROGRAMS_H
#define TELMA_PROGRAMS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One program of the directory (cnc_rdprogdir2): 60 bytes. */
typedef struct TelmaProgDir2 {
    int32_t number;      /* callers of the 16-bit form read the low half */
    int32_t length;      /* type 2 */
    char comment[51];    /* types 1 and 2; as the controller sent it, not terminated */
    char reserved;
} TelmaProgDir2;

/* One program of the directory (cnc_rdprogdir3): 88 bytes. */
typedef struct TelmaProgDir3 {
    int32_t number;
    int32_t length;      /* type 2 */
    int32_t third;       /* type 2, controllers of machine type " W" */
    char comment[52];    /* types 1 and 2 */
    int16_t words1[6];   /* type 2: the date and time words (" W": words 0-2 only) */
    int16_t words2[6];   /* type 2, " W": words 0-2 only */
} TelmaProgDir3;

/* One program of the directory with its time text (cnc_rdprgdirtime): 68 bytes. */
typedef struct TelmaProgDirTime {
    int32_t number;
    char comment[51];
    char time[13];
} TelmaProgDirTime;

/* Program memory figures (cnc_rdproginfo type 0): 12 bytes. */
typedef struct TelmaProgInfo {
    int16_t value1;
    int16_t value2;
    int32_t value3;
    int32_t value4;
} TelmaProgInfo;

/* Processing times (cnc_rdproctime): as many entries as one reply can carry. */
#define TELMA_PROCTIME_MAX 411
typedef struct TelmaProcTimeEntry {
    int32_t value;
    int16_t word1;
    int8_t word2;
    int8_t word3;
} TelmaProcTimeEntry;
typedef struct TelmaProcTime {
    int16_t count;
    int16_t reserved;
    TelmaProcTimeEntry entry[TELMA_PROCTIME_MAX];
} TelmaProcTime;

/* Processing times by program name (cnc_rdproctime2). */
#define TELMA_PROCTIME2_MAX 117
typedef struct TelmaProcTime2Entry {
    char name[36];
    int16_t word1;
    int8_t word2;
    int8_t word3;
} TelmaProcTime2Entry;
typedef struct TelmaProcTime2 {
    int16_t count;
    TelmaProcTime2Entry entry[TELMA_PROCTIME2_MAX];
} TelmaProcTime2;

#if defined(__cplusplus)
#define TELMA_PRG_ASSERT(c, name) static_assert(c, #name)
#else
#define TELMA_PRG_ASSERT(c, name) typedef char telma_assert_##name[(c) ? 1 : -1]
#endif
TELMA_PRG_ASSERT(sizeof(TelmaProgDir2) == 60, progdir2_size);
TELMA_PRG_ASSERT(sizeof(TelmaProgDir3) == 88, progdir3_size);
TELMA_PRG_ASSERT(offsetof(TelmaProgDir3, words1) == 64 && offsetof(TelmaProgDir3, words2) == 76, progdir3_words);
TELMA_PRG_ASSERT(sizeof(TelmaProgDirTime) == 68, progdirtime_size);
TELMA_PRG_ASSERT(offsetof(TelmaProgDirTime, time) == 55, progdirtime_time);
TELMA_PRG_ASSERT(sizeof(TelmaProgInfo) == 12, proginfo_size);
TELMA_PRG_ASSERT(offsetof(TelmaProcTime, entry) == 4 && sizeof(TelmaProcTimeEntry) == 8, proctime_entry);
TELMA_PRG_ASSERT(offsetof(TelmaProcTime2, entry) == 2 && sizeof(TelmaProcTime2Entry) == 40, proctime2_entry);
#undef TELMA_PRG_ASSERT

#ifdef __cplusplus
}
#endif

#endif
