/* Caller-visible records of the ncdata functions. Host byte order; the layouts cross the
   API boundary and are fixed by the size and offset checks at the end. */
#ifndef TELMA_NCDATA_H
#define TELMA_NCDATA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELMA_MAX_AXIS_ITEMS 32

/* A real item of a parameter, setting or diagnosis number: value * 10^-dec. */
typedef struct TelmaRealItem {
    int32_t value;
    int32_t decimals;
} TelmaRealItem;

/* One data number (parameters, settings, diagnosis data): 4 + count * item size bytes are
   used; a per-axis number carries one item per axis. Range reads and writes lay these out one
   after the other, records of bytes and words padded to a multiple of 4 bytes. */
typedef struct TelmaParam {
    int16_t number;
    int16_t type;
    union {
        int8_t byteValue;
        int16_t wordValue;
        int32_t twoWordValue;
        TelmaRealItem realValue;
        int8_t byteValues[TELMA_MAX_AXIS_ITEMS];
        int16_t wordValues[TELMA_MAX_AXIS_ITEMS];
        int32_t twoWordValues[TELMA_MAX_AXIS_ITEMS];
        TelmaRealItem realValues[TELMA_MAX_AXIS_ITEMS];
    } u;
} TelmaParam;

/* One entry of a list read (cnc_rdparam_ext, cnc_rddiag_ext); type -1: number not available. */
typedef struct TelmaParamExt {
    int32_t number;
    int16_t type;
    uint16_t attributes[3];
    TelmaRealItem data[TELMA_MAX_AXIS_ITEMS];
} TelmaParamExt;

/* Information record: count entries follow the head (the caller sizes it for the count asked). */
typedef struct TelmaParaInfoEntry {
    uint16_t number;
    uint16_t type;
} TelmaParaInfoEntry;

typedef struct TelmaParaInfo {
    uint16_t count;
    int16_t previousNumber;
    int16_t nextNumber;
    TelmaParaInfoEntry entry[1];
} TelmaParaInfo;

/* Information, second form: one record per entry. */
typedef struct TelmaParaInfo2 {
    uint16_t number;
    uint16_t attributes[7];
} TelmaParaInfo2;

/* Number range of a data set. */
typedef struct TelmaParaNum {
    uint16_t firstNumber;
    uint16_t lastNumber;
    uint16_t total;
} TelmaParaNum;

/* A macro variable value: value form 0 is value * 10^-scale, form 1 value * 2^-scale. */
typedef struct TelmaMacroItem {
    int32_t value;
    int16_t scale;
    int16_t reserved;
} TelmaMacroItem;

/* Custom macro range: the items of start .. end follow the head. */
typedef struct TelmaMacroRange {
    int16_t start;
    int16_t reserved1;
    int16_t end;
    int16_t reserved2;
    TelmaMacroItem data[1];
} TelmaMacroRange;

/* P-code macro range. */
typedef struct TelmaPmacroRange {
    int32_t start;
    int32_t reserved;
    int32_t end;
    TelmaMacroItem data[1];
} TelmaPmacroRange;

/* Single variables: the readers write 10 (custom) and 14 (P-code) bytes. */
typedef struct TelmaMacro {
    int16_t number;
    int16_t reserved1;
    int32_t value;
    int16_t scale;
    int16_t reserved2;
} TelmaMacro;

typedef struct TelmaPmacro {
    int32_t number;
    int32_t reserved1;
    int32_t value;
    int16_t scale;
    int16_t reserved2;
} TelmaPmacro;

typedef struct TelmaMacroInfo {
    uint16_t info[2];
} TelmaMacroInfo;

typedef struct TelmaPmacroInfo {
    uint16_t info[3];
} TelmaPmacroInfo;

/* The function writes 18 bytes. */
typedef struct TelmaPmacroInfo2 {
    uint32_t words[3];
    uint16_t info[3];
} TelmaPmacroInfo2;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define TELMA_NCDATA_ASSERT(c, name) static_assert(c, #name)
#else
#define TELMA_NCDATA_ASSERT(c, name) typedef char telma_ncdata_assert_##name[(c) ? 1 : -1]
#endif
TELMA_NCDATA_ASSERT(sizeof(TelmaRealItem) == 8, real_item);
TELMA_NCDATA_ASSERT(sizeof(TelmaParam) == 4 + 8 * TELMA_MAX_AXIS_ITEMS, param);
TELMA_NCDATA_ASSERT(offsetof(TelmaParam, u) == 4, param_u);
TELMA_NCDATA_ASSERT(sizeof(TelmaParamExt) == 268, param_ext);
TELMA_NCDATA_ASSERT(offsetof(TelmaParamExt, attributes) == 6, param_ext_attributes);
TELMA_NCDATA_ASSERT(offsetof(TelmaParamExt, data) == 12, param_ext_data);
TELMA_NCDATA_ASSERT(sizeof(TelmaParaInfoEntry) == 4, parainfo_entry);
TELMA_NCDATA_ASSERT(offsetof(TelmaParaInfo, entry) == 6, parainfo_entry_offset);
TELMA_NCDATA_ASSERT(sizeof(TelmaParaInfo2) == 16, parainfo2);
TELMA_NCDATA_ASSERT(sizeof(TelmaParaNum) == 6, paranum);
TELMA_NCDATA_ASSERT(sizeof(TelmaMacroItem) == 8, macro_item);
TELMA_NCDATA_ASSERT(offsetof(TelmaMacroRange, end) == 4, macro_range_end);
TELMA_NCDATA_ASSERT(offsetof(TelmaMacroRange, data) == 8, macro_range_data);
TELMA_NCDATA_ASSERT(offsetof(TelmaPmacroRange, end) == 8, pmacro_range_end);
TELMA_NCDATA_ASSERT(offsetof(TelmaPmacroRange, data) == 12, pmacro_range_data);
TELMA_NCDATA_ASSERT(offsetof(TelmaMacro, value) == 4, macro_value);
TELMA_NCDATA_ASSERT(offsetof(TelmaMacro, scale) == 8, macro_scale);
TELMA_NCDATA_ASSERT(offsetof(TelmaPmacro, value) == 8, pmacro_value);
TELMA_NCDATA_ASSERT(offsetof(TelmaPmacro, scale) == 12, pmacro_scale);
TELMA_NCDATA_ASSERT(sizeof(TelmaMacroInfo) == 4, macroinfo);
TELMA_NCDATA_ASSERT(sizeof(TelmaPmacroInfo) == 6, pmacroinfo);
TELMA_NCDATA_ASSERT(offsetof(TelmaPmacroInfo2, info) == 12, pmacroinfo2_info);
#undef TELMA_NCDATA_ASSERT

#endif
