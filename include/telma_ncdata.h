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

/* cnc_rdmacror3: a value and the 32 bytes the controller keeps with it, copied unchanged. */
typedef struct TelmaMacroDoubleField {
    double value;
    uint8_t field[32];
} TelmaMacroDoubleField;

/* Tool offsets of start .. end: v values per number behind the head, 16-bit for the narrow
   types and 32-bit for the others (size 8 + numbers x v x 2 or 4). */
typedef struct TelmaToolOffsetRange {
    int16_t start;
    int16_t type;
    int16_t end;
    int16_t reserved;
    union {
        int16_t narrow[2];
        int32_t wide[1];
    } data;
} TelmaToolOffsetRange;

/* One tool offset value. */
typedef struct TelmaToolOffset {
    int16_t number;
    int16_t type;
    int32_t value;
} TelmaToolOffset;

/* Tool offset information: cnc_rdtofsinfo fills the first two words, cnc_rdtofsinfo2 three. */
typedef struct TelmaToolOffsetInfo {
    int16_t word[3];
} TelmaToolOffsetInfo;

/* Input range of tool offsets, work zero offsets or work shift: three values. */
typedef struct TelmaInputRange {
    int32_t value[3];
} TelmaInputRange;

/* Work zero offsets (and fixture offsets) of start .. end: for all axes (axis negative) one
   value per axis of the controller's axis count word, else one, number after number. */
typedef struct TelmaZeroOffsetRange {
    int16_t start;
    int16_t axis;
    int16_t end;
    int16_t reserved;
    int32_t data[1];
} TelmaZeroOffsetRange;

/* One work zero offset: the path's axis count of values for all axes, else one. */
typedef struct TelmaZeroOffset {
    int16_t number;
    int16_t axis;
    int32_t data[1];
} TelmaZeroOffset;

/* Work shift values (the first word is not used). */
typedef struct TelmaWorkShift {
    int16_t reserved;
    int16_t axis;
    int32_t data[1];
} TelmaWorkShift;

/* The active fixture offset: at most the path's axis count of values, at most 32. */
typedef struct TelmaActiveFixOffset {
    int16_t number;
    int16_t axis;
    int32_t data[TELMA_MAX_AXIS_ITEMS];
} TelmaActiveFixOffset;

/* btofs offsets of start .. end: two values per number for type -2, else one. */
typedef struct TelmaBtofsRange {
    int16_t start;
    int16_t type;
    int16_t end;
    int16_t reserved;
    int32_t data[1];
} TelmaBtofsRange;

typedef struct TelmaBtofsInfo {
    uint16_t word[3];
} TelmaBtofsInfo;

/* cnc_rdtldata and cnc_rdtlmsinfo: the reply's first words. */
typedef struct TelmaToolData {
    int32_t word[2];
} TelmaToolData;

typedef struct TelmaToolMeasureInfo {
    int32_t word[5];
} TelmaToolMeasureInfo;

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
TELMA_NCDATA_ASSERT(sizeof(TelmaMacroDoubleField) == 40, macro_double_field);
TELMA_NCDATA_ASSERT(offsetof(TelmaMacroDoubleField, field) == 8, macro_double_field_field);
TELMA_NCDATA_ASSERT(offsetof(TelmaToolOffsetRange, data) == 8, tofs_range_data);
TELMA_NCDATA_ASSERT(sizeof(TelmaToolOffsetRange) == 12, tofs_range);
TELMA_NCDATA_ASSERT(sizeof(TelmaToolOffset) == 8, tofs);
TELMA_NCDATA_ASSERT(sizeof(TelmaToolOffsetInfo) == 6, tofs_info);
TELMA_NCDATA_ASSERT(sizeof(TelmaInputRange) == 12, input_range);
TELMA_NCDATA_ASSERT(offsetof(TelmaZeroOffsetRange, end) == 4, zofs_range_end);
TELMA_NCDATA_ASSERT(offsetof(TelmaZeroOffsetRange, data) == 8, zofs_range_data);
TELMA_NCDATA_ASSERT(offsetof(TelmaZeroOffset, data) == 4, zofs_data);
TELMA_NCDATA_ASSERT(offsetof(TelmaWorkShift, axis) == 2, wkshift_axis);
TELMA_NCDATA_ASSERT(offsetof(TelmaWorkShift, data) == 4, wkshift_data);
TELMA_NCDATA_ASSERT(sizeof(TelmaActiveFixOffset) == 4 + 4 * TELMA_MAX_AXIS_ITEMS, actfixofs);
TELMA_NCDATA_ASSERT(offsetof(TelmaBtofsRange, data) == 8, btofs_range_data);
TELMA_NCDATA_ASSERT(sizeof(TelmaBtofsInfo) == 6, btofs_info);
TELMA_NCDATA_ASSERT(sizeof(TelmaToolData) == 8, tool_data);
TELMA_NCDATA_ASSERT(sizeof(TelmaToolMeasureInfo) == 20, tool_measure_info);
#undef TELMA_NCDATA_ASSERT

#endif
