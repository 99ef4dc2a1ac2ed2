/* Caller-visible records of the ncdata functions. Host byte order; the layouts cross the
   API boundary and are fixed by the size and offset checks at the end. */
#ifndef TELMA_NCDATA_H
#define TELMA_NCDATA_H

#include <stddef.h>
#include <stdint.h>

#include "telma_record_assert.h"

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

TELMA_RECORD_ASSERT(real_item, sizeof(TelmaRealItem) == 8);
TELMA_RECORD_ASSERT(param, sizeof(TelmaParam) == 4 + 8 * TELMA_MAX_AXIS_ITEMS);
TELMA_RECORD_ASSERT(param_u, offsetof(TelmaParam, u) == 4);
TELMA_RECORD_ASSERT(param_ext, sizeof(TelmaParamExt) == 268);
TELMA_RECORD_ASSERT(param_ext_attributes, offsetof(TelmaParamExt, attributes) == 6);
TELMA_RECORD_ASSERT(param_ext_data, offsetof(TelmaParamExt, data) == 12);
TELMA_RECORD_ASSERT(parainfo_entry, sizeof(TelmaParaInfoEntry) == 4);
TELMA_RECORD_ASSERT(parainfo_entry_offset, offsetof(TelmaParaInfo, entry) == 6);
TELMA_RECORD_ASSERT(parainfo2, sizeof(TelmaParaInfo2) == 16);
TELMA_RECORD_ASSERT(paranum, sizeof(TelmaParaNum) == 6);
TELMA_RECORD_ASSERT(macro_item, sizeof(TelmaMacroItem) == 8);
TELMA_RECORD_ASSERT(macro_range_end, offsetof(TelmaMacroRange, end) == 4);
TELMA_RECORD_ASSERT(macro_range_data, offsetof(TelmaMacroRange, data) == 8);
TELMA_RECORD_ASSERT(pmacro_range_end, offsetof(TelmaPmacroRange, end) == 8);
TELMA_RECORD_ASSERT(pmacro_range_data, offsetof(TelmaPmacroRange, data) == 12);
TELMA_RECORD_ASSERT(macro_value, offsetof(TelmaMacro, value) == 4);
TELMA_RECORD_ASSERT(macro_scale, offsetof(TelmaMacro, scale) == 8);
TELMA_RECORD_ASSERT(pmacro_value, offsetof(TelmaPmacro, value) == 8);
TELMA_RECORD_ASSERT(pmacro_scale, offsetof(TelmaPmacro, scale) == 12);
TELMA_RECORD_ASSERT(macroinfo, sizeof(TelmaMacroInfo) == 4);
TELMA_RECORD_ASSERT(pmacroinfo, sizeof(TelmaPmacroInfo) == 6);
TELMA_RECORD_ASSERT(pmacroinfo2_info, offsetof(TelmaPmacroInfo2, info) == 12);
TELMA_RECORD_ASSERT(macro_double_field, sizeof(TelmaMacroDoubleField) == 40);
TELMA_RECORD_ASSERT(macro_double_field_field, offsetof(TelmaMacroDoubleField, field) == 8);
TELMA_RECORD_ASSERT(tofs_range_data, offsetof(TelmaToolOffsetRange, data) == 8);
TELMA_RECORD_ASSERT(tofs_range, sizeof(TelmaToolOffsetRange) == 12);
TELMA_RECORD_ASSERT(tofs, sizeof(TelmaToolOffset) == 8);
TELMA_RECORD_ASSERT(tofs_info, sizeof(TelmaToolOffsetInfo) == 6);
TELMA_RECORD_ASSERT(input_range, sizeof(TelmaInputRange) == 12);
TELMA_RECORD_ASSERT(zofs_range_end, offsetof(TelmaZeroOffsetRange, end) == 4);
TELMA_RECORD_ASSERT(zofs_range_data, offsetof(TelmaZeroOffsetRange, data) == 8);
TELMA_RECORD_ASSERT(zofs_data, offsetof(TelmaZeroOffset, data) == 4);
TELMA_RECORD_ASSERT(wkshift_axis, offsetof(TelmaWorkShift, axis) == 2);
TELMA_RECORD_ASSERT(wkshift_data, offsetof(TelmaWorkShift, data) == 4);
TELMA_RECORD_ASSERT(actfixofs, sizeof(TelmaActiveFixOffset) == 4 + 4 * TELMA_MAX_AXIS_ITEMS);
TELMA_RECORD_ASSERT(btofs_range_data, offsetof(TelmaBtofsRange, data) == 8);
TELMA_RECORD_ASSERT(btofs_info, sizeof(TelmaBtofsInfo) == 6);
TELMA_RECORD_ASSERT(tool_data, sizeof(TelmaToolData) == 8);
TELMA_RECORD_ASSERT(tool_measure_info, sizeof(TelmaToolMeasureInfo) == 20);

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

TELMA_RECORD_ASSERT(pitch_end, offsetof(TelmaPitchRange, end) == 4);
TELMA_RECORD_ASSERT(pitch_data, offsetof(TelmaPitchRange, data) == 6);
TELMA_RECORD_ASSERT(pitch_info, sizeof(TelmaPitchInfo) == 2 * TELMA_PITCH_INFO_WORDS);
TELMA_RECORD_ASSERT(volc_range, sizeof(TelmaVolcRange) == 24);
TELMA_RECORD_ASSERT(volc_end_form, offsetof(TelmaVolcRange, endForm) == 20);
TELMA_RECORD_ASSERT(volc_comp, sizeof(TelmaVolcComp) == 4 * TELMA_VOLC_COMP_VALUES);
TELMA_RECORD_ASSERT(intchk_data, offsetof(TelmaIntChkRange, data) == 8);
TELMA_RECORD_ASSERT(mgrp_entry, sizeof(TelmaMgrpEntry) == 28);
TELMA_RECORD_ASSERT(mgrp_name, offsetof(TelmaMgrpEntry, name) == 6);
TELMA_RECORD_ASSERT(mgrp_write_data, offsetof(TelmaMgrpWrite, data) == 4);
TELMA_RECORD_ASSERT(crosschk_entry, sizeof(TelmaCrossChkEntry) == 40);
TELMA_RECORD_ASSERT(crosschk, sizeof(TelmaCrossChkAlarm) == 168);
TELMA_RECORD_ASSERT(crosschk_entries, offsetof(TelmaCrossChkAlarm, entry) == 8);
TELMA_RECORD_ASSERT(flow_monitor, sizeof(TelmaFlowMonitor) == 8);
TELMA_RECORD_ASSERT(mcc_slot, sizeof(TelmaMccTestSlot) == 8);
TELMA_RECORD_ASSERT(mcc_slots, offsetof(TelmaMccTestSts, slot) == 8);
TELMA_RECORD_ASSERT(safetysts, sizeof(TelmaSafetySts) == 24);
TELMA_RECORD_ASSERT(safetysts_data, offsetof(TelmaSafetySts, data) == 8);
TELMA_RECORD_ASSERT(safetysts2, sizeof(TelmaSafetySts2) == 24);
TELMA_RECORD_ASSERT(safetysts2_raw, offsetof(TelmaSafetySts2, raw) == 20);
TELMA_RECORD_ASSERT(wexly, sizeof(TelmaWexly) == 52);
TELMA_RECORD_ASSERT(wseterror, sizeof(TelmaWsetError) == 572);
TELMA_RECORD_ASSERT(wseterror_entries, offsetof(TelmaWsetError, entry) == 60);
TELMA_RECORD_ASSERT(svlk_amp, sizeof(TelmaSvlkAmp) == 42);
TELMA_RECORD_ASSERT(svlk_amp_text, offsetof(TelmaSvlkAmp, text) == 28);
TELMA_RECORD_ASSERT(svlk_amp_field3, offsetof(TelmaSvlkAmp, field3) == 38);
TELMA_RECORD_ASSERT(svlk_plsmod, sizeof(TelmaSvlkPlsmod) == 60);
TELMA_RECORD_ASSERT(svlk_axis, sizeof(TelmaSvlkAxis) == 32);
TELMA_RECORD_ASSERT(svlk_axis_words, offsetof(TelmaSvlkAxis, words) == 16);
TELMA_RECORD_ASSERT(svlk_mainte, sizeof(TelmaSvlkMainte) == 58);
TELMA_RECORD_ASSERT(svlk_mainte_words, offsetof(TelmaSvlkMainte, words) == 48);
TELMA_RECORD_ASSERT(svlk_info, sizeof(TelmaSvlkInfo) == 34);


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

TELMA_RECORD_ASSERT(almhis_record, sizeof(AlarmHistoryRecord) == 48);
TELMA_RECORD_ASSERT(almhis_record_value4, offsetof(AlarmHistoryRecord, value4) == 12);
TELMA_RECORD_ASSERT(almhis_record_text, offsetof(AlarmHistoryRecord, text) == 14);
TELMA_RECORD_ASSERT(almhis_record2, sizeof(AlarmHistoryRecord2) == 52);
TELMA_RECORD_ASSERT(almhis_record2_text, offsetof(AlarmHistoryRecord2, text) == 20);
TELMA_RECORD_ASSERT(almhis_record4, sizeof(AlarmHistoryRecord4) == 88);
TELMA_RECORD_ASSERT(almhis_record4_text, offsetof(AlarmHistoryRecord4, text) == 24);
TELMA_RECORD_ASSERT(almhis_record5, sizeof(AlarmHistoryRecord5) == 516);
TELMA_RECORD_ASSERT(almhis_record5_text, offsetof(AlarmHistoryRecord5, text) == 28);
TELMA_RECORD_ASSERT(almhis_record5_g1, offsetof(AlarmHistoryRecord5, group1) == 92);
TELMA_RECORD_ASSERT(almhis_record5_g2, offsetof(AlarmHistoryRecord5, group2) == 144);
TELMA_RECORD_ASSERT(almhis_record5_g3, offsetof(AlarmHistoryRecord5, group3) == 196);
TELMA_RECORD_ASSERT(almhis_record5_g4, offsetof(AlarmHistoryRecord5, group4) == 356);
TELMA_RECORD_ASSERT(almhis_record5_g4b, offsetof(AlarmHistoryRecord5, group4Bytes) == 484);
TELMA_RECORD_ASSERT(almhis_head, offsetof(AlarmHistory, record) == 8);
TELMA_RECORD_ASSERT(almhis2_head, offsetof(AlarmHistory2, record) == 4);
TELMA_RECORD_ASSERT(almhis4_head, offsetof(AlarmHistory4, record) == 4);
TELMA_RECORD_ASSERT(almhis5_head, offsetof(AlarmHistory5, record) == 4);
TELMA_RECORD_ASSERT(ophis_record, sizeof(OperationHistoryRecord) == 8);
TELMA_RECORD_ASSERT(ophis_head, offsetof(OperationHistory, record) == 6);
TELMA_RECORD_ASSERT(ophis_item2, sizeof(OperationHistoryItem2) == 24);
TELMA_RECORD_ASSERT(ophis_item4, sizeof(OperationHistoryItem4) == 520);
TELMA_RECORD_ASSERT(msr_item, sizeof(MsrHistoryItem) == 24);
TELMA_RECORD_ASSERT(omhis_info, sizeof(OperatorMessageHistoryInfo) == 6);
TELMA_RECORD_ASSERT(omhis_record, sizeof(OperatorMessageHistoryRecord) == 270);
TELMA_RECORD_ASSERT(omhis_record_text, offsetof(OperatorMessageHistoryRecord, text) == 14);
TELMA_RECORD_ASSERT(omhis_record2, sizeof(OperatorMessageHistoryRecord2) == 272);
TELMA_RECORD_ASSERT(omhis2_head, offsetof(OperatorMessageHistory2, record) == 4);
TELMA_RECORD_ASSERT(hissgnl_entry, sizeof(HistorySignalEntry) == 6);
TELMA_RECORD_ASSERT(hissgnl_entry3, sizeof(HistorySignalEntry3) == 8);
TELMA_RECORD_ASSERT(hissgnl_entries, offsetof(HistorySignals, entry) == 4);
TELMA_RECORD_ASSERT(hissgnl3_entries, offsetof(HistorySignals3, entry) == 4);
TELMA_RECORD_ASSERT(msr_info_entry, sizeof(MsrHistoryInfoEntry) == 16);
TELMA_RECORD_ASSERT(msu_data, sizeof(MsuData) == 204);
TELMA_RECORD_ASSERT(msu_data_slot, offsetof(MsuData, slot) == 12);
TELMA_RECORD_ASSERT(msu_data_word, offsetof(MsuData, word) == 140);
TELMA_RECORD_ASSERT(msu_pmc_data, sizeof(MsuPmcData) == 48);
TELMA_RECORD_ASSERT(msr_nc_item_a, sizeof(MsrNcItemA) == 16);
TELMA_RECORD_ASSERT(msr_nc_item_b, sizeof(MsrNcItemB) == 12);
TELMA_RECORD_ASSERT(msr_nc_group2, offsetof(MsrNcData, group2) == 516);
TELMA_RECORD_ASSERT(msr_nc_group3, offsetof(MsrNcData, group3) == 1028);
TELMA_RECORD_ASSERT(msr_nc_item, offsetof(MsrNcData, item) == 1156);
TELMA_RECORD_ASSERT(msr_nc_text, offsetof(MsrNcData, text) == 1172);
TELMA_RECORD_ASSERT(msr_nc_value, offsetof(MsrNcData, value) == 1420);
TELMA_RECORD_ASSERT(msr_nc_five, offsetof(MsrNcData, five) == 1428);
TELMA_RECORD_ASSERT(msr_nc_two, offsetof(MsrNcData, two) == 1488);
TELMA_RECORD_ASSERT(msr_nc_data, sizeof(MsrNcData) == 1524);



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
#endif
TELMA_RECORD_ASSERT(lagslt, sizeof(LagsltRecord) == 18);
TELMA_RECORD_ASSERT(ledgprc, sizeof(LedgprcRecord) == 18);
TELMA_RECORD_ASSERT(lpwrdty, sizeof(LpwrdtyRecord) == 18);
TELMA_RECORD_ASSERT(lprcprc, sizeof(LprcprcRecord) == 20 && offsetof(LprcprcRecord, value4) == 8);
TELMA_RECORD_ASSERT(lprcprc_v5, offsetof(LprcprcRecord, value5) == 12);
TELMA_RECORD_ASSERT(lagst, sizeof(LagstRecord) == 54 && sizeof(LagstEntry) == 18);
TELMA_RECORD_ASSERT(discharge, sizeof(DischargeRecord) == 188 && offsetof(DischargeRecord, value) == 24);
TELMA_RECORD_ASSERT(lactnum_lcmmt, sizeof(LactnumRecord) == 8 && sizeof(LcmmtRecord) == 25);
TELMA_RECORD_ASSERT(ldsplc2, sizeof(Ldsplc2Record) == 20 && offsetof(Ldsplc2Record, b10) == 10);
TELMA_RECORD_ASSERT(ldsplc2_fields, offsetof(Ldsplc2Record, l4) == 4 && offsetof(Ldsplc2Record, w12) == 12);
TELMA_RECORD_ASSERT(lhsstate, sizeof(LhsstateRecord) == 20 && offsetof(LhsstateRecord, bytes) == 14);
TELMA_RECORD_ASSERT(lpoweroffset, sizeof(LpoweroffsetRecord) == 12);
TELMA_RECORD_ASSERT(dischrgalm, sizeof(DischrgalmEntry) == 216 && offsetof(DischrgalmEntry, l28) == 28);
TELMA_RECORD_ASSERT(dischrgalm_l40, offsetof(DischrgalmEntry, l40) == 40 && offsetof(DischrgalmEntry, w200) == 200);
TELMA_RECORD_ASSERT(lpscdpwrctl, sizeof(LpscdpwrctlEntry) == 32 && offsetof(LpscdpwrctlEntry, l16) == 16);
TELMA_RECORD_ASSERT(lpscdpwrctl_w28, offsetof(LpscdpwrctlEntry, w28) == 28);
TELMA_RECORD_ASSERT(mngtime_pwofsthis, sizeof(MngtimeEntry) == 8 && sizeof(PwofsthisEntry) == 20);
TELMA_RECORD_ASSERT(lnzlmcn, offsetof(LnzlmcnRecord, value) == 4);
TELMA_RECORD_ASSERT(pscdproc, sizeof(PscdprocRecord) == 44 && offsetof(PscdprocRecord, item8) == 24);
TELMA_RECORD_ASSERT(pscdproc2, offsetof(PscdprocRecord, item12) == 36 && offsetof(PscdprocRecord, item13) == 40);
TELMA_RECORD_ASSERT(pscdpirc, sizeof(PscdpircRecord) == 36 && offsetof(PscdpircRecord, item7) == 16);
TELMA_RECORD_ASSERT(pscdpirc2, offsetof(PscdpircRecord, item12) == 28 && offsetof(PscdpircRecord, item13) == 32);
TELMA_RECORD_ASSERT(pscdedge, sizeof(PscdedgeRecord) == 40 && offsetof(PscdedgeRecord, item7) == 20);
TELMA_RECORD_ASSERT(pscdedge_f, offsetof(PscdedgeRecord, item4) == 12 && offsetof(PscdedgeRecord, item8) == 24);
TELMA_RECORD_ASSERT(pscdslop, sizeof(PscdslopRecord) == 72 && offsetof(PscdslopRecord, item11) == 28);
TELMA_RECORD_ASSERT(pscdslop2, offsetof(PscdslopRecord, item12) == 32);
TELMA_RECORD_ASSERT(pscdedge2, sizeof(Pscdedge2Record) == 48 && offsetof(Pscdedge2Record, w44) == 44);
TELMA_RECORD_ASSERT(pscdedge2b, offsetof(Pscdedge2Record, bytes) == 36 && offsetof(Pscdedge2Record, l12) == 12);
TELMA_RECORD_ASSERT(lcmddat, sizeof(LcmddatRecord) == 36 && offsetof(LcmddatRecord, item9) == 28);
TELMA_RECORD_ASSERT(lcmddat2, offsetof(LcmddatRecord, item8) == 24 && offsetof(LcmddatRecord, item10) == 32);
TELMA_RECORD_ASSERT(lpwrdat, sizeof(LpwrdatRecord) == 13 && offsetof(LpwrdatRecord, item3) == 8);
TELMA_RECORD_ASSERT(lppfbdt, sizeof(LppfbdtSelect) == 12 && sizeof(LppfbdtRecord) == 244);
TELMA_RECORD_ASSERT(lppfbdt_matrix, offsetof(LppfbdtRecord, matrix) == 44);

#endif
