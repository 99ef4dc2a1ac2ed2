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

/* ---- Laser and punch paths: conditions, dedicated data and condition tables ---------- */
#ifdef __cplusplus
extern "C" {
#endif

/* Host order, signed fields unless noted. Word 0 of a condition record is its field mask:
   bit k set means field k + 1 is present (readers) or to be written (writers). */
typedef struct LagsltRecord { uint16_t mask; int16_t value[8]; } LagsltRecord;
typedef struct LedgprcRecord { uint16_t mask; int16_t value[8]; } LedgprcRecord;
typedef struct LpwrdtyRecord { uint16_t mask; int16_t value[8]; } LpwrdtyRecord;
typedef struct LprcprcRecord {
    uint16_t mask;
    int16_t value1[3]; /* values 1-3 */
    int32_t value4;
    int16_t value5[4]; /* values 5-8 */
} LprcprcRecord;
typedef struct LagstEntry { uint16_t mask; int16_t value[5]; uint8_t unused[6]; } LagstEntry;
typedef struct LagstRecord { LagstEntry entry[3]; } LagstRecord;

typedef struct DischargeRecord { int16_t word[11]; uint8_t unused[2]; int32_t value[41]; } DischargeRecord;
typedef struct LactnumRecord { int16_t value[4]; } LactnumRecord;
typedef struct LcmmtRecord { char text[25]; } LcmmtRecord;
typedef struct Ldsplc2Record {
    int16_t w0; uint8_t unused2[2]; int32_t l4; int16_t w8; int8_t b10; uint8_t unused11; int16_t w12[4];
} Ldsplc2Record;
typedef struct LhsstateRecord { int32_t l[2]; int16_t w[3]; uint8_t bytes[6]; } LhsstateRecord;
typedef struct LpoweroffsetRecord { int16_t value[6]; } LpoweroffsetRecord;
typedef struct DischrgalmEntry {
    int16_t w0[6]; int32_t l12[2]; int16_t w20[4]; int32_t l28; int16_t w32[4]; int32_t l40[40]; int16_t w200[8];
} DischrgalmEntry;
typedef struct LpscdpwrctlEntry {
    int16_t w0[7]; uint8_t bytes[2]; int32_t l16; int16_t w20[2]; uint8_t unused[4]; int16_t w28[2];
} LpscdpwrctlEntry;
typedef struct MngtimeEntry { int32_t value[2]; } MngtimeEntry;
typedef struct PwofsthisEntry { int32_t l[2]; int16_t w[6]; } PwofsthisEntry;
/* One 32-bit value per axis of the path, as many as the caller's length holds. */
typedef struct LnzlmcnRecord { uint16_t unused; int16_t axis; int32_t value[TELMA_MAX_AXIS_ITEMS]; } LnzlmcnRecord;

/* Condition tables; fields map to consecutive items of the wire entry. */
typedef struct PscdprocRecord {
    int16_t lead; uint8_t unused2[2]; int32_t item0; int16_t item1[7]; uint8_t unused22[2]; int32_t item8;
    int16_t item9[3]; uint8_t unused34[2];
    int32_t item12; int8_t item13[4]; /* second form only */
} PscdprocRecord;
typedef struct PscdpircRecord {
    int16_t lead; int16_t item0[7]; int32_t item7; int16_t item8[4];
    int32_t item12; int8_t item13[2]; /* second form only */
    uint8_t unused34[2];
} PscdpircRecord;
typedef struct PscdedgeRecord {
    int16_t lead; int16_t item0[4]; uint8_t unused10[2]; int32_t item4; int16_t item5[2]; int32_t item7;
    int16_t item8[4]; uint8_t unused32[8];
} PscdedgeRecord;
typedef struct PscdslopRecord {
    int32_t lead; int32_t item0; int16_t item1[10]; int32_t item11; int16_t item12[10]; uint8_t unused52[20];
} PscdslopRecord;
typedef struct Pscdedge2Record {
    int16_t w0[6]; int32_t l12[5]; int16_t w32[2]; uint8_t bytes[6]; uint8_t unused42[2]; int16_t w44[2];
} Pscdedge2Record;
typedef struct LcmddatRecord {
    int16_t lead; uint8_t unused2[2]; int32_t item0; int16_t item1[7]; uint8_t unused22[2]; int32_t item8;
    int32_t item9; int8_t item10[4]; /* second form only: the first form fills bytes 0-27 */
} LcmddatRecord;
#pragma pack(push, 1)
typedef struct LpwrdatRecord { int16_t lead; int16_t item0[3]; int32_t item3; int8_t item4; } LpwrdatRecord;
#pragma pack(pop)
/* 0 first table (0-7), 1 selection bits (low 4), 2-3 range 1 (0-7; -1 in 2: all),
   4-5 range 2 (0-5; -1 in 4: all). */
typedef struct LppfbdtSelect { int16_t word[6]; } LppfbdtSelect;
typedef struct LppfbdtRecord {
    int16_t table; int16_t unused; int16_t range1[10]; int16_t range2[10];
    int16_t matrix[10][10]; /* [range-2 index][range-1 index] */
} LppfbdtRecord;

#ifdef __cplusplus
}
#define TELMA_LASER_ASSERT(c, name) static_assert(c, #name)
#else
#define TELMA_LASER_ASSERT(c, name) typedef char telma_laser_assert_##name[(c) ? 1 : -1]
#endif
TELMA_LASER_ASSERT(sizeof(LagsltRecord) == 18, lagslt);
TELMA_LASER_ASSERT(sizeof(LedgprcRecord) == 18, ledgprc);
TELMA_LASER_ASSERT(sizeof(LpwrdtyRecord) == 18, lpwrdty);
TELMA_LASER_ASSERT(sizeof(LprcprcRecord) == 20 && offsetof(LprcprcRecord, value4) == 8, lprcprc);
TELMA_LASER_ASSERT(offsetof(LprcprcRecord, value5) == 12, lprcprc_v5);
TELMA_LASER_ASSERT(sizeof(LagstRecord) == 54 && sizeof(LagstEntry) == 18, lagst);
TELMA_LASER_ASSERT(sizeof(DischargeRecord) == 188 && offsetof(DischargeRecord, value) == 24, discharge);
TELMA_LASER_ASSERT(sizeof(LactnumRecord) == 8 && sizeof(LcmmtRecord) == 25, lactnum_lcmmt);
TELMA_LASER_ASSERT(sizeof(Ldsplc2Record) == 20 && offsetof(Ldsplc2Record, b10) == 10, ldsplc2);
TELMA_LASER_ASSERT(offsetof(Ldsplc2Record, l4) == 4 && offsetof(Ldsplc2Record, w12) == 12, ldsplc2_fields);
TELMA_LASER_ASSERT(sizeof(LhsstateRecord) == 20 && offsetof(LhsstateRecord, bytes) == 14, lhsstate);
TELMA_LASER_ASSERT(sizeof(LpoweroffsetRecord) == 12, lpoweroffset);
TELMA_LASER_ASSERT(sizeof(DischrgalmEntry) == 216 && offsetof(DischrgalmEntry, l28) == 28, dischrgalm);
TELMA_LASER_ASSERT(offsetof(DischrgalmEntry, l40) == 40 && offsetof(DischrgalmEntry, w200) == 200, dischrgalm_l40);
TELMA_LASER_ASSERT(sizeof(LpscdpwrctlEntry) == 32 && offsetof(LpscdpwrctlEntry, l16) == 16, lpscdpwrctl);
TELMA_LASER_ASSERT(offsetof(LpscdpwrctlEntry, w28) == 28, lpscdpwrctl_w28);
TELMA_LASER_ASSERT(sizeof(MngtimeEntry) == 8 && sizeof(PwofsthisEntry) == 20, mngtime_pwofsthis);
TELMA_LASER_ASSERT(offsetof(LnzlmcnRecord, value) == 4, lnzlmcn);
TELMA_LASER_ASSERT(sizeof(PscdprocRecord) == 44 && offsetof(PscdprocRecord, item8) == 24, pscdproc);
TELMA_LASER_ASSERT(offsetof(PscdprocRecord, item12) == 36 && offsetof(PscdprocRecord, item13) == 40, pscdproc2);
TELMA_LASER_ASSERT(sizeof(PscdpircRecord) == 36 && offsetof(PscdpircRecord, item7) == 16, pscdpirc);
TELMA_LASER_ASSERT(offsetof(PscdpircRecord, item12) == 28 && offsetof(PscdpircRecord, item13) == 32, pscdpirc2);
TELMA_LASER_ASSERT(sizeof(PscdedgeRecord) == 40 && offsetof(PscdedgeRecord, item7) == 20, pscdedge);
TELMA_LASER_ASSERT(offsetof(PscdedgeRecord, item4) == 12 && offsetof(PscdedgeRecord, item8) == 24, pscdedge_f);
TELMA_LASER_ASSERT(sizeof(PscdslopRecord) == 72 && offsetof(PscdslopRecord, item11) == 28, pscdslop);
TELMA_LASER_ASSERT(offsetof(PscdslopRecord, item12) == 32, pscdslop2);
TELMA_LASER_ASSERT(sizeof(Pscdedge2Record) == 48 && offsetof(Pscdedge2Record, w44) == 44, pscdedge2);
TELMA_LASER_ASSERT(offsetof(Pscdedge2Record, bytes) == 36 && offsetof(Pscdedge2Record, l12) == 12, pscdedge2b);
TELMA_LASER_ASSERT(sizeof(LcmddatRecord) == 36 && offsetof(LcmddatRecord, item9) == 28, lcmddat);
TELMA_LASER_ASSERT(offsetof(LcmddatRecord, item8) == 24 && offsetof(LcmddatRecord, item10) == 32, lcmddat2);
TELMA_LASER_ASSERT(sizeof(LpwrdatRecord) == 13 && offsetof(LpwrdatRecord, item3) == 8, lpwrdat);
TELMA_LASER_ASSERT(sizeof(LppfbdtSelect) == 12 && sizeof(LppfbdtRecord) == 244, lppfbdt);
TELMA_LASER_ASSERT(offsetof(LppfbdtRecord, matrix) == 44, lppfbdt_matrix);
#undef TELMA_LASER_ASSERT

#endif
