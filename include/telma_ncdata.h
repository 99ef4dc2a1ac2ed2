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

/* ---------------------------------------------------------------------------------------
   Compensation data, interference check data, M-code groups and further NC data requests. */
#ifdef __cplusplus
extern "C" {
#endif

/* Pitch error data (and msp type data) of start .. end: one signed byte per number. */
typedef struct TelmaPitchRange {
    int16_t start;
    int16_t reserved;
    int16_t end;
    int8_t data[2];
} TelmaPitchRange;

/* cnc_rdpitchinfo: one word, or on " W" paths one word per reply item, at most these. */
#define TELMA_PITCH_INFO_WORDS 8
typedef struct TelmaPitchInfo {
    uint16_t word[TELMA_PITCH_INFO_WORDS];
} TelmaPitchInfo;

/* Volumetric compensation range: points 1 .. 15625, axes 1 .. 3, at most 78 values; endForm
   1: the last point and axis are given, 0: the count is. count returns the values read. */
typedef struct TelmaVolcRange {
    int32_t firstPoint;
    int32_t firstAxis;
    int32_t lastPoint;
    int32_t lastAxis;
    int32_t count;
    int32_t endForm;
} TelmaVolcRange;

/* cnc_rdvolccomp: one value per 4 reply bytes, at most these. */
#define TELMA_VOLC_COMP_VALUES 16
typedef struct TelmaVolcComp {
    int32_t value[TELMA_VOLC_COMP_VALUES];
} TelmaVolcComp;

/* Interference-check data of start .. end: per number one value for a type of 0 or more,
   else 8 on " T" paths and 6 elsewhere. */
typedef struct TelmaIntChkRange {
    int16_t start;
    int16_t type;
    int16_t end;
    int16_t reserved;
    int32_t data[1];
} TelmaIntChkRange;

/* One M-code group entry: the name is NUL-terminated after at most 20 characters. */
typedef struct TelmaMgrpEntry {
    int32_t code;
    int16_t group;
    char name[22];
} TelmaMgrpEntry;

/* cnc_wrmgrpdata: count items from number first. */
typedef struct TelmaMgrpWrite {
    int16_t first;
    int16_t count;
    int32_t data[1];
} TelmaMgrpWrite;

/* Cross-check alarm: entry 0 and 1 from the first reply, 2 and 3 the second reply's
   entries 2 and 1. */
typedef struct TelmaCrossChkEntry {
    char address[8];
    int32_t flag[8];
} TelmaCrossChkEntry;
typedef struct TelmaCrossChkAlarm {
    int32_t state;
    int32_t value;
    TelmaCrossChkEntry entry[4];
} TelmaCrossChkAlarm;

/* cnc_get_flowmonitor: at most 96 entries. */
#define TELMA_FLOW_MONITOR_MOST 96
typedef struct TelmaFlowMonitor {
    int32_t word[2];
} TelmaFlowMonitor;

/* cnc_get_mccteststs: each slot points to the caller's array of five values (a null slot is
   skipped); at most TELMA_MCC_TEST_SLOTS entries. */
#define TELMA_MCC_TEST_SLOTS 16
typedef struct TelmaMccTestSlot {
    union {
        int32_t* values;
        uint64_t reserved;
    } u;
} TelmaMccTestSlot;
typedef struct TelmaMccTestSts {
    int32_t status;
    int32_t reserved;
    TelmaMccTestSlot slot[TELMA_MCC_TEST_SLOTS];
} TelmaMccTestSts;

/* cnc_get_safetysts and cnc_get_safetysts2: 24 bytes per entry. */
typedef struct TelmaSafetySts {
    int32_t value;
    int32_t reserved;
    double data[2];
} TelmaSafetySts;
typedef struct TelmaSafetySts2 {
    double data[2];
    int16_t word[2];
    uint8_t raw[4];
} TelmaSafetySts2;

typedef struct TelmaWexly {
    uint8_t byte[4];
    int32_t word[12];
} TelmaWexly;

/* Work-setting error data: 572 bytes. */
typedef struct TelmaWsetErrorEntry {
    int32_t value;
    int16_t word1;
    int16_t word2;
} TelmaWsetErrorEntry;
typedef struct TelmaWsetError {
    int32_t word[15];
    TelmaWsetErrorEntry entry[64];
} TelmaWsetError;

/* Servo bus records: every field as the controller sent it (no byte-order conversion);
   the reserved bytes are not written. */
typedef struct TelmaSvlkAmp {
    uint16_t word[2];
    uint8_t field1[8];
    uint8_t field2[8];
    uint8_t reserved[8];
    char text[8];
    uint16_t word3;
    uint8_t field3[4];
} TelmaSvlkAmp;
typedef struct TelmaSvlkPlsmod {
    uint16_t word[2];
    uint8_t field[3][8];
    uint8_t block[32];
} TelmaSvlkPlsmod;
typedef struct TelmaSvlkAxis {
    uint16_t word;
    uint8_t reserved[2];
    uint8_t field1[4];
    uint8_t field2[8];
    uint16_t words[7];
    uint8_t reserved2[2];
} TelmaSvlkAxis;
typedef struct TelmaSvlkMainte {
    uint16_t word;
    uint8_t reserved[2];
    uint8_t field1[4];
    uint8_t field[5][8];
    uint16_t words[5];
} TelmaSvlkMainte;
typedef struct TelmaSvlkInfo {
    uint16_t count;
    uint16_t pair[8][2];
} TelmaSvlkInfo;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define TELMA_NCCOMP_ASSERT(c, name) static_assert(c, #name)
#else
#define TELMA_NCCOMP_ASSERT(c, name) typedef char telma_nccomp_assert_##name[(c) ? 1 : -1]
#endif
TELMA_NCCOMP_ASSERT(offsetof(TelmaPitchRange, end) == 4, pitch_end);
TELMA_NCCOMP_ASSERT(offsetof(TelmaPitchRange, data) == 6, pitch_data);
TELMA_NCCOMP_ASSERT(sizeof(TelmaPitchInfo) == 2 * TELMA_PITCH_INFO_WORDS, pitch_info);
TELMA_NCCOMP_ASSERT(sizeof(TelmaVolcRange) == 24, volc_range);
TELMA_NCCOMP_ASSERT(offsetof(TelmaVolcRange, endForm) == 20, volc_end_form);
TELMA_NCCOMP_ASSERT(sizeof(TelmaVolcComp) == 4 * TELMA_VOLC_COMP_VALUES, volc_comp);
TELMA_NCCOMP_ASSERT(offsetof(TelmaIntChkRange, data) == 8, intchk_data);
TELMA_NCCOMP_ASSERT(sizeof(TelmaMgrpEntry) == 28, mgrp_entry);
TELMA_NCCOMP_ASSERT(offsetof(TelmaMgrpEntry, name) == 6, mgrp_name);
TELMA_NCCOMP_ASSERT(offsetof(TelmaMgrpWrite, data) == 4, mgrp_write_data);
TELMA_NCCOMP_ASSERT(sizeof(TelmaCrossChkEntry) == 40, crosschk_entry);
TELMA_NCCOMP_ASSERT(sizeof(TelmaCrossChkAlarm) == 168, crosschk);
TELMA_NCCOMP_ASSERT(offsetof(TelmaCrossChkAlarm, entry) == 8, crosschk_entries);
TELMA_NCCOMP_ASSERT(sizeof(TelmaFlowMonitor) == 8, flow_monitor);
TELMA_NCCOMP_ASSERT(sizeof(TelmaMccTestSlot) == 8, mcc_slot);
TELMA_NCCOMP_ASSERT(offsetof(TelmaMccTestSts, slot) == 8, mcc_slots);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSafetySts) == 24, safetysts);
TELMA_NCCOMP_ASSERT(offsetof(TelmaSafetySts, data) == 8, safetysts_data);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSafetySts2) == 24, safetysts2);
TELMA_NCCOMP_ASSERT(offsetof(TelmaSafetySts2, raw) == 20, safetysts2_raw);
TELMA_NCCOMP_ASSERT(sizeof(TelmaWexly) == 52, wexly);
TELMA_NCCOMP_ASSERT(sizeof(TelmaWsetError) == 572, wseterror);
TELMA_NCCOMP_ASSERT(offsetof(TelmaWsetError, entry) == 60, wseterror_entries);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSvlkAmp) == 42, svlk_amp);
TELMA_NCCOMP_ASSERT(offsetof(TelmaSvlkAmp, text) == 28, svlk_amp_text);
TELMA_NCCOMP_ASSERT(offsetof(TelmaSvlkAmp, field3) == 38, svlk_amp_field3);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSvlkPlsmod) == 60, svlk_plsmod);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSvlkAxis) == 32, svlk_axis);
TELMA_NCCOMP_ASSERT(offsetof(TelmaSvlkAxis, words) == 16, svlk_axis_words);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSvlkMainte) == 58, svlk_mainte);
TELMA_NCCOMP_ASSERT(offsetof(TelmaSvlkMainte, words) == 48, svlk_mainte_words);
TELMA_NCCOMP_ASSERT(sizeof(TelmaSvlkInfo) == 34, svlk_info);
#undef TELMA_NCCOMP_ASSERT


/* ---------------------------------------------------------------------------------------
   Alarm, operation and operator-message histories, history signal selection and the
   measurement history. Buffers that a range read fills by count are sized by the caller,
   who states their length in bytes (or the count of entries); the arrays of one element
   below stand for as many records as that length holds. */
#ifdef __cplusplus
extern "C" {
#endif

/* Alarm history records, four forms. Fields the controller gives are moved as they are. */
typedef struct AlarmHistoryRecord {   /* cnc_rdalmhistry */
    uint16_t value2;
    uint16_t value1;
    uint8_t value3;
    uint8_t stamp[6];                 /* stamp word 1 modulo 100, then the low bytes of 2-6 */
    uint8_t reserved1;
    int16_t value4;
    char text[32];
    uint8_t reserved2[2];
} AlarmHistoryRecord;

typedef struct AlarmHistoryRecord2 {  /* cnc_rdalmhistry2 */
    uint16_t value2;
    uint16_t value1;
    int16_t value3;
    int16_t stamp[6];                 /* the low bytes, sign-extended */
    int16_t value4;
    char text[32];
} AlarmHistoryRecord2;

typedef struct AlarmHistoryRecord4 {  /* cnc_rdalmhistry4 */
    uint16_t value2;
    uint16_t value1;
    uint16_t value3;
    uint16_t stamp[6];
    uint16_t value4;
    uint16_t value5;
    uint8_t reserved[2];
    char text[64];
} AlarmHistoryRecord4;

typedef struct AlarmHistoryRecord5 {  /* cnc_rdalmhistry5 */
    uint16_t value2;
    uint16_t value1;
    uint16_t value3;
    uint16_t stamp[6];
    uint16_t value4;
    uint16_t value5to8[4];
    char text[64];
    uint32_t group1[10];
    uint8_t group1Bytes[10];
    uint8_t reserved1[2];
    uint32_t group2[10];
    uint8_t group2Bytes[10];
    uint8_t reserved2[2];
    uint32_t group3[32];
    uint8_t group3Bytes[32];
    uint32_t group4[32];
    uint8_t group4Bytes[32];
} AlarmHistoryRecord5;

/* The buffers: the entries first .. last read follow the head. The head is written only
   when the call succeeds. */
typedef struct AlarmHistory {
    uint16_t first;
    uint16_t reserved1;
    uint16_t last;
    uint16_t reserved2;
    AlarmHistoryRecord record[1];
} AlarmHistory;

typedef struct AlarmHistory2 {
    uint16_t first;
    uint16_t last;
    AlarmHistoryRecord2 record[1];
} AlarmHistory2;

typedef struct AlarmHistory4 {
    uint16_t first;
    uint16_t last;
    AlarmHistoryRecord4 record[1];
} AlarmHistory4;

typedef struct AlarmHistory5 {
    uint16_t first;
    uint16_t last;
    AlarmHistoryRecord5 record[1];
} AlarmHistory5;

/* Operation history, fixed records (cnc_rdophistry): the bytes after the type by type; those
   a type does not name are left as they were. */
typedef struct OperationHistoryRecord {
    uint16_t type;
    union {
        struct { uint8_t b0, b1; } t0;                          /* types 0, 5, 10 */
        struct { uint8_t b0, b1, b2, reserved; uint16_t w; } t1; /* types 1, 6, 11 */
        struct { uint16_t w0, w1; uint8_t b; } t2;              /* types 2, 7, 12 */
        uint8_t b[4];                                           /* types 3 and 4 */
        uint8_t bytes[6];
    } u;
} OperationHistoryRecord;

typedef struct OperationHistory {
    uint16_t first;
    uint16_t reserved;
    uint16_t last;
    OperationHistoryRecord record[1];
} OperationHistory;

/* Packed operation-history records (cnc_rdophistry2, cnc_rdophistry4) and packed measurement
   history records (cnc_msr_rdhis_ohisrec): back to back from the buffer's start, each of
   `size` bytes, its data laid out by its type. */
typedef struct OperationHistoryItemHead {
    uint16_t size;
    uint16_t type;
} OperationHistoryItemHead;

typedef union OperationHistoryItem2 {
    OperationHistoryItemHead head;
    struct { uint16_t size, type; uint8_t b0, b1; uint8_t reserved[2]; } t0;
    struct { uint16_t size, type; uint16_t w0, w1; uint8_t b0, b1; uint8_t reserved[2]; } t1;
    struct { uint16_t size, type; uint16_t w0, w1; uint16_t w[7]; uint8_t reserved[2]; } t2;
    struct { uint16_t size, type; uint16_t w[7]; uint8_t reserved[2]; } t3;
} OperationHistoryItem2;

/* The largest record (type 10) is 520 bytes; the type 0xFFFF record is the head alone. */
typedef struct OperationHistoryItem4 {
    uint16_t size;
    uint16_t type;
    uint8_t data[516];
} OperationHistoryItem4;

typedef struct MsrHistoryItem {
    uint16_t size;
    uint16_t type;
    uint8_t data[20];
} MsrHistoryItem;

/* Operator-message history. */
typedef struct OperatorMessageHistoryInfo {
    uint16_t info[3];
} OperatorMessageHistoryInfo;

typedef struct OperatorMessageHistoryRecord {
    uint16_t value1;
    uint16_t stamp[6];                /* stamp word 1 modulo 100 */
    char text[256];
} OperatorMessageHistoryRecord;

typedef struct OperatorMessageHistoryRecord2 {
    uint16_t word[8];
    char text[256];
} OperatorMessageHistoryRecord2;

typedef struct OperatorMessageHistory2 {
    uint16_t first;
    uint16_t last;
    OperatorMessageHistoryRecord2 record[1];
} OperatorMessageHistory2;

/* History signal selection. The readers fill at most the entries a record holds and leave
   the head as it is; the writers send `count` entries, at most the entries a record holds
   (what one request carries). */
#define TELMA_HISTORY_SIGNALS 118
#define TELMA_HISTORY_SIGNALS3 88

typedef struct HistorySignalEntry {
    int16_t value1;
    int16_t value2;
    int8_t value3;
    uint8_t value4;
} HistorySignalEntry;

typedef struct HistorySignalEntry3 {
    int16_t value1;
    int16_t value2;
    int16_t value3;
    int8_t value4;
    uint8_t value5;
} HistorySignalEntry3;

typedef struct HistorySignals {
    int16_t reserved;
    int16_t count;
    HistorySignalEntry entry[TELMA_HISTORY_SIGNALS];
} HistorySignals;

typedef struct HistorySignals3 {
    int16_t reserved;
    int16_t count;
    HistorySignalEntry3 entry[TELMA_HISTORY_SIGNALS3];
} HistorySignals3;

/* Measurement history. */
typedef struct MsrHistoryInfoEntry {
    int16_t value;
    uint8_t bytes[8];
    uint8_t reserved[6];
} MsrHistoryInfoEntry;

typedef struct MsuData {
    uint8_t byte0;
    uint8_t reserved1[3];
    int32_t value[2];
    struct { uint8_t bytes[4]; int32_t value; } slot[16];
    struct { int16_t value; uint8_t reserved[2]; } word[16];
} MsuData;

typedef struct MsuPmcData {
    struct { int32_t value; uint8_t bytes[5]; uint8_t reserved[3]; } slot[4];
} MsuPmcData;

typedef struct MsrNcItemA {
    uint8_t bytes[4];
    int32_t value;
    int16_t word[3];
    uint8_t reserved[2];
} MsrNcItemA;

typedef struct MsrNcItemB {
    uint8_t byte0;
    uint8_t byte1;
    int16_t word;
    int32_t value[2];
} MsrNcItemB;

/* Groups 1 and 2 hold firstCount items (at most 32), group 3 secondCount (at most 8); the
   text ends with its zero byte within its 248 bytes. */
typedef struct MsrNcData {
    int16_t firstCount;
    int16_t secondCount;
    MsrNcItemA group1[32];
    MsrNcItemA group2[32];
    MsrNcItemA group3[8];
    MsrNcItemA item;
    char text[248];
    int32_t value;
    int16_t word[2];
    MsrNcItemB five[5];
    MsrNcItemB two[2];
    MsrNcItemB one;
} MsrNcData;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define TELMA_HISTORY_ASSERT(c, name) static_assert(c, #name)
#else
#define TELMA_HISTORY_ASSERT(c, name) typedef char telma_history_assert_##name[(c) ? 1 : -1]
#endif
TELMA_HISTORY_ASSERT(sizeof(AlarmHistoryRecord) == 48, almhis_record);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord, value4) == 12, almhis_record_value4);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord, text) == 14, almhis_record_text);
TELMA_HISTORY_ASSERT(sizeof(AlarmHistoryRecord2) == 52, almhis_record2);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord2, text) == 20, almhis_record2_text);
TELMA_HISTORY_ASSERT(sizeof(AlarmHistoryRecord4) == 88, almhis_record4);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord4, text) == 24, almhis_record4_text);
TELMA_HISTORY_ASSERT(sizeof(AlarmHistoryRecord5) == 516, almhis_record5);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord5, text) == 28, almhis_record5_text);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord5, group1) == 92, almhis_record5_g1);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord5, group2) == 144, almhis_record5_g2);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord5, group3) == 196, almhis_record5_g3);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord5, group4) == 356, almhis_record5_g4);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistoryRecord5, group4Bytes) == 484, almhis_record5_g4b);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistory, record) == 8, almhis_head);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistory2, record) == 4, almhis2_head);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistory4, record) == 4, almhis4_head);
TELMA_HISTORY_ASSERT(offsetof(AlarmHistory5, record) == 4, almhis5_head);
TELMA_HISTORY_ASSERT(sizeof(OperationHistoryRecord) == 8, ophis_record);
TELMA_HISTORY_ASSERT(offsetof(OperationHistory, record) == 6, ophis_head);
TELMA_HISTORY_ASSERT(sizeof(OperationHistoryItem2) == 24, ophis_item2);
TELMA_HISTORY_ASSERT(sizeof(OperationHistoryItem4) == 520, ophis_item4);
TELMA_HISTORY_ASSERT(sizeof(MsrHistoryItem) == 24, msr_item);
TELMA_HISTORY_ASSERT(sizeof(OperatorMessageHistoryInfo) == 6, omhis_info);
TELMA_HISTORY_ASSERT(sizeof(OperatorMessageHistoryRecord) == 270, omhis_record);
TELMA_HISTORY_ASSERT(offsetof(OperatorMessageHistoryRecord, text) == 14, omhis_record_text);
TELMA_HISTORY_ASSERT(sizeof(OperatorMessageHistoryRecord2) == 272, omhis_record2);
TELMA_HISTORY_ASSERT(offsetof(OperatorMessageHistory2, record) == 4, omhis2_head);
TELMA_HISTORY_ASSERT(sizeof(HistorySignalEntry) == 6, hissgnl_entry);
TELMA_HISTORY_ASSERT(sizeof(HistorySignalEntry3) == 8, hissgnl_entry3);
TELMA_HISTORY_ASSERT(offsetof(HistorySignals, entry) == 4, hissgnl_entries);
TELMA_HISTORY_ASSERT(offsetof(HistorySignals3, entry) == 4, hissgnl3_entries);
TELMA_HISTORY_ASSERT(sizeof(MsrHistoryInfoEntry) == 16, msr_info_entry);
TELMA_HISTORY_ASSERT(sizeof(MsuData) == 204, msu_data);
TELMA_HISTORY_ASSERT(offsetof(MsuData, slot) == 12, msu_data_slot);
TELMA_HISTORY_ASSERT(offsetof(MsuData, word) == 140, msu_data_word);
TELMA_HISTORY_ASSERT(sizeof(MsuPmcData) == 48, msu_pmc_data);
TELMA_HISTORY_ASSERT(sizeof(MsrNcItemA) == 16, msr_nc_item_a);
TELMA_HISTORY_ASSERT(sizeof(MsrNcItemB) == 12, msr_nc_item_b);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, group2) == 516, msr_nc_group2);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, group3) == 1028, msr_nc_group3);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, item) == 1156, msr_nc_item);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, text) == 1172, msr_nc_text);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, value) == 1420, msr_nc_value);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, five) == 1428, msr_nc_five);
TELMA_HISTORY_ASSERT(offsetof(MsrNcData, two) == 1488, msr_nc_two);
TELMA_HISTORY_ASSERT(sizeof(MsrNcData) == 1524, msr_nc_data);
#undef TELMA_HISTORY_ASSERT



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
