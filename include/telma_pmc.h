/* Caller-visible records of the pmc functions. Host byte order, fixed-width fields. */
#ifndef TELMA_PMC_H
#define TELMA_PMC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* PMC address types: the position of the area letter in "GFYXARTKCDMNE". */
#define PMC_AREA_G 0
#define PMC_AREA_F 1
#define PMC_AREA_Y 2
#define PMC_AREA_X 3
#define PMC_AREA_A 4
#define PMC_AREA_R 5
#define PMC_AREA_T 6
#define PMC_AREA_K 7
#define PMC_AREA_C 8
#define PMC_AREA_D 9
#define PMC_AREA_M 10
#define PMC_AREA_N 11
#define PMC_AREA_E 12

/* PMC data types (3 is not one). */
#define PMC_TYPE_BYTE   0
#define PMC_TYPE_WORD   1
#define PMC_TYPE_LONG   2
#define PMC_TYPE_FLOAT  4   /* IEEE single, bit pattern kept */
#define PMC_TYPE_DOUBLE 5

/* Bytes of elements the declared record holds: one transfer piece. A longer range is read
   into a larger buffer viewed as this record; the length argument of pmc_rdpmcrng states
   the buffer's real size. */
#define PMC_RANGE_DATA_BYTES 1432

/* pmc_rdpmcrng: the range's head and its elements in address order. A range covers
   end - start + 1 bytes whatever the data type. */
typedef struct PmcRangeRecord {
    uint16_t addressType;
    uint16_t dataType;
    uint16_t start;
    uint16_t end;
    union {
        uint8_t bytes[PMC_RANGE_DATA_BYTES];
        int16_t words[PMC_RANGE_DATA_BYTES / 2];
        int32_t longs[PMC_RANGE_DATA_BYTES / 4];
        float floats[PMC_RANGE_DATA_BYTES / 4];
        double doubles[PMC_RANGE_DATA_BYTES / 8];
    } u;
} PmcRangeRecord;

/* Size of one PMC alarm text of pmc_rdalmmsg (NUL-terminated, at most 127 characters). */
#define PMC_ALARM_TEXT_SIZE 128

#if defined(__cplusplus)
#define TELMA_PMC_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TELMA_PMC_ASSERT(name, cond) typedef char telma_pmc_assert_##name[(cond) ? 1 : -1]
#endif
TELMA_PMC_ASSERT(range_head, offsetof(PmcRangeRecord, u) == 8);
TELMA_PMC_ASSERT(range_end, offsetof(PmcRangeRecord, end) == 6);
TELMA_PMC_ASSERT(range_size, sizeof(PmcRangeRecord) == 8 + PMC_RANGE_DATA_BYTES);
TELMA_PMC_ASSERT(float_size, sizeof(float) == 4 && sizeof(double) == 8);
#undef TELMA_PMC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
