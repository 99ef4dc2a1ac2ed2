/* Caller-visible records of the state functions. Host byte order, fixed-width fields. */
#ifndef TELMA_STATE_H
#define TELMA_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "telma_record_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Axis slots the declared position arrays hold; the caller's length argument decides how
   much of a record is written. */
#define TELMA_MAX_AXIS 32

/* ---- Servo data sampling and its channel setting ---------------------------------------- */

/* Channels of one sampling run. */
#define TELMA_SAMPLE_CHANNELS 8
/* Signal slots of the second channel form. */
#define TELMA_SAMPLE_SIGNALS 16

/* Per-channel output of the sample readers, an array of TELMA_SAMPLE_CHANNELS: where the
   channel's samples go (the buffer holds what one call can deliver) and its delivered count. */
typedef struct SampleOutChannel {
    uint16_t* samples;
    uint32_t* delivered;
} SampleOutChannel;

/* cnc_sdstartsmpl2: the start data, sent as it stands (packed to two bytes: 10 bytes). */
#pragma pack(push, 2)
typedef struct SampleStart2 {
    uint32_t value;
    uint16_t word1;
    uint8_t byte1;
    uint8_t byte2;
    uint16_t word2;
} SampleStart2;
#pragma pack(pop)

/* cnc_sdkeshinfo: one information entry. */
typedef struct SampleInfoEntry {
    uint16_t word[3];
    uint8_t byte1;
    uint8_t byte2;
    uint16_t tail[3];
} SampleInfoEntry;

/* One channel as the controller is told it (cnc_sdsetchnl, and what the converters make). */
typedef struct SampleChannel {
    int8_t channel;
    int8_t axis;
    uint8_t reserved[2]; /* not sent */
    uint32_t sharedValue;
    uint16_t formWord;
    int16_t dataCode;
} SampleChannel;

/* A signal slot of the second channel form; an entryWord of 0 ends a channel's list. */
typedef struct SignalEntry {
    uint16_t entryWord;
    uint8_t entryByte1;
    uint8_t entryByte2;
    uint16_t entryValue;
} SignalEntry;

/* cnc_sdsetchnl2: a channel with its signal entries. */
typedef struct SampleChannel2 {
    int16_t channel;
    int16_t axis;
    uint32_t sharedValue;
    uint16_t formWord;
    int16_t dataCode;
    SignalEntry signal[TELMA_SAMPLE_SIGNALS];
} SampleChannel2;

/* cnc_sfbsetchnl: a channel whose quantity is fixed. */
typedef struct SfbChannel {
    int8_t channel;
    int8_t axis;
    uint16_t form;
} SfbChannel;

/* cnc_sdtsetchnl: a channel naming its quantity by a kind number. */
typedef struct SdtChannel {
    int16_t kind;
    int8_t channel;
    int8_t axis;
    uint8_t form;
    uint8_t formLow;
} SdtChannel;

/* cnc_sdtsetchnl2: the same with its signal entries. */
typedef struct SdtChannel2 {
    int16_t kind;
    int8_t channel;
    int8_t axis;
    uint8_t form;
    uint8_t formLow;
    SignalEntry signal[TELMA_SAMPLE_SIGNALS];
} SdtChannel2;

/* Two 32-bit pointers where pointers are 32 bits wide. */
TELMA_RECORD_ASSERT(out_delivered, offsetof(SampleOutChannel, delivered) == sizeof(void*));
TELMA_RECORD_ASSERT(out_size, sizeof(SampleOutChannel) == 2 * sizeof(void*));
TELMA_RECORD_ASSERT(start2_word1, offsetof(SampleStart2, word1) == 4);
TELMA_RECORD_ASSERT(start2_byte1, offsetof(SampleStart2, byte1) == 6);
TELMA_RECORD_ASSERT(start2_word2, offsetof(SampleStart2, word2) == 8);
TELMA_RECORD_ASSERT(start2_size, sizeof(SampleStart2) == 10);
TELMA_RECORD_ASSERT(info_byte1, offsetof(SampleInfoEntry, byte1) == 6);
TELMA_RECORD_ASSERT(info_tail, offsetof(SampleInfoEntry, tail) == 8);
TELMA_RECORD_ASSERT(info_size, sizeof(SampleInfoEntry) == 14);
TELMA_RECORD_ASSERT(channel_shared, offsetof(SampleChannel, sharedValue) == 4);
TELMA_RECORD_ASSERT(channel_form, offsetof(SampleChannel, formWord) == 8);
TELMA_RECORD_ASSERT(channel_code, offsetof(SampleChannel, dataCode) == 10);
TELMA_RECORD_ASSERT(channel_size, sizeof(SampleChannel) == 12);
TELMA_RECORD_ASSERT(signal_value, offsetof(SignalEntry, entryValue) == 4);
TELMA_RECORD_ASSERT(signal_size, sizeof(SignalEntry) == 6);
TELMA_RECORD_ASSERT(channel2_shared, offsetof(SampleChannel2, sharedValue) == 4);
TELMA_RECORD_ASSERT(channel2_code, offsetof(SampleChannel2, dataCode) == 10);
TELMA_RECORD_ASSERT(channel2_signal, offsetof(SampleChannel2, signal) == 12);
TELMA_RECORD_ASSERT(channel2_size, sizeof(SampleChannel2) == 108);
TELMA_RECORD_ASSERT(sfb_form, offsetof(SfbChannel, form) == 2);
TELMA_RECORD_ASSERT(sfb_size, sizeof(SfbChannel) == 4);
TELMA_RECORD_ASSERT(sdt_channel, offsetof(SdtChannel, channel) == 2);
TELMA_RECORD_ASSERT(sdt_formlow, offsetof(SdtChannel, formLow) == 5);
TELMA_RECORD_ASSERT(sdt_size, sizeof(SdtChannel) == 6);
TELMA_RECORD_ASSERT(sdt2_signal, offsetof(SdtChannel2, signal) == 6);
TELMA_RECORD_ASSERT(sdt2_size, sizeof(SdtChannel2) == 102);

/* ---- end of servo data sampling ----------------------------------------------------------- */

/* cnc_rddynamic2. With one axis the four position groups are one value each (44 bytes);
   with all axes they lie back to back, each as long as the controller answered. */
typedef struct DynamicData2 {
    int16_t unused;
    int16_t axis;
    int32_t alarmStatus;
    int32_t program;
    int32_t mainProgram;
    int32_t sequence;
    int32_t actualFeed;
    int32_t actualSpindleSpeed;
    int32_t positions[4 * TELMA_MAX_AXIS]; /* absolute, machine, relative, distance to go */
} DynamicData2;

/* cnc_rddynamic (40 bytes with one axis). */
typedef struct DynamicData {
    int16_t unused;
    int16_t axis;
    int16_t alarmStatus;
    int16_t program;
    int16_t mainProgram;
    int16_t reserved;
    int32_t sequence;
    int32_t actualFeed;
    int32_t actualSpindleSpeed;
    int32_t positions[4 * TELMA_MAX_AXIS];
} DynamicData;

/* cnc_rddynamico8 (44 bytes with one axis). */
typedef struct DynamicDataO8 {
    int16_t unused;
    int16_t axis;
    int16_t alarmStatus;
    int16_t reserved;
    int32_t program;
    int32_t mainProgram;
    int32_t sequence;
    int32_t actualFeed;
    int32_t actualSpindleSpeed;
    int32_t positions[4 * TELMA_MAX_AXIS];
} DynamicDataO8;

/* cnc_rdaxisdata: record (t * n + k) for list entry t and axis k, n the count passed in. */
typedef struct AxisDataRecord {
    char name[4];
    int32_t data;
    int16_t decimals;
    int16_t unit;
    int16_t flag;
    int16_t reserved;
} AxisDataRecord;

/* 12-byte elements of the older position, load and speed readers. */
typedef struct PositionElement {
    int32_t data;
    int16_t decimals;
    int16_t unit;
    int16_t displayFlag;
    char name;
    char suffix;
} PositionElement;

typedef struct LoadElement {
    int32_t data;
    int16_t decimals;
    int16_t unit;
    char name;
    char firstSuffix;
    char secondSuffix;
    char reserved;
} LoadElement;

typedef struct SpeedElement {
    int32_t data;
    int16_t decimals;
    int16_t unit;
    int16_t flag;
    char name;
    char suffix;
} SpeedElement;

/* cnc_statinfo, cnc_statinfo2: words 0 and 1 from commands 225 and 152, then the status
   words as the controller sends them (as many as fit). */
#define TELMA_STATUS_WORDS 32
typedef struct StatusRecord {
    uint16_t word[2 + TELMA_STATUS_WORDS];
} StatusRecord;

/* cnc_alarm: bytes 0-3 are left as they are. */
typedef struct AlarmStatus {
    int16_t reserved[2];
    uint16_t status;
} AlarmStatus;

/* cnc_rdalminfo: items in one of four layouts, then an end mark; the caller states the
   length in bytes. Controllers with fewer than 17 axis slots use the narrow items. */
typedef struct AlarmInfoNarrowShort {
    uint16_t axis;
    uint16_t alarmNumber;
} AlarmInfoNarrowShort; /* end mark: uint16_t 0xFFFF */

typedef struct AlarmInfoNarrowLong {
    uint16_t axis;
    uint16_t alarmNumber;
    uint16_t messageLength;
    char message[32];
} AlarmInfoNarrowLong; /* end mark: uint16_t 0xFFFF */

typedef struct AlarmInfoWideShort {
    int32_t axis;
    uint16_t alarmNumber;
    uint16_t reserved;
} AlarmInfoWideShort; /* end mark: int32_t -1 */

typedef struct AlarmInfoWideLong {
    int32_t axis;
    uint16_t alarmNumber;
    uint16_t messageLength;
    char message[32];
} AlarmInfoWideLong; /* end mark: int32_t -1 */

typedef union AlarmInfoRecord {
    uint8_t bytes[29 * 40 + 4];
    AlarmInfoNarrowShort narrowShort[29];
    AlarmInfoNarrowLong narrowLong[29];
    AlarmInfoWideShort wideShort[29];
    AlarmInfoWideLong wideLong[29];
} AlarmInfoRecord;

/* cnc_rdalmmsg: 44-byte entries; cnc_rdalmmsg2: 76-byte entries. Texts are not terminated. */
typedef struct AlarmMessageRecord {
    int32_t alarmNumber;
    uint16_t type;
    uint16_t axis;
    uint16_t reserved; /* written as 0 */
    uint16_t messageLength;
    char message[32];
} AlarmMessageRecord;

typedef struct AlarmMessageRecord2 {
    int32_t alarmNumber;
    uint16_t type;
    uint16_t axis;
    uint16_t reserved; /* written as 0 */
    uint16_t messageLength;
    char message[64];
} AlarmMessageRecord2;

/* cnc_sysinfo: the current path's system record; bytes 6-7 are its machine type. */
typedef struct SystemInfoRecord {
    uint16_t word0;
    uint16_t word1;
    /* bytes 4-17: characters as the controller sent them */
    char text4[2];
    char machineType[2];
    char text8[4];
    char text12[4];
    char text16[2];
} SystemInfoRecord;

/* cnc_sysinfo_ex: head, then one entry per path (10, or the number of paths when more). */
typedef struct SystemInfoExPath {
    uint16_t w[7];
    uint16_t reserved;
} SystemInfoExPath;

typedef struct SystemInfoExRecord {
    uint16_t maxAxisCount;    /* controller information word 3 */
    uint16_t maxSpindleCount; /* word 4 */
    uint16_t pathCount;       /* word 5 */
    uint16_t word6;
    uint16_t info[5]; /* controller information words 8 to 12 */
    uint16_t word17;
    uint16_t reserved[2];
    SystemInfoExPath path[15];
} SystemInfoExRecord;

/* ---- Positions by kind, speeds, meters, servo and spindle diagnosis ---- */


/* Spindle slots the declared per-spindle records hold. */
#define TELMA_MAX_SPINDLE 8

/* cnc_absolute and the other readers of one position kind: the values of the axes copied
   from offset 4; cnc_rdmovrlap: the type-11 values, then the type-12 values right behind. */
typedef struct PositionValues {
    int16_t reserved; /* not written */
    int16_t axis;     /* the axis argument (-1 for cnc_rdmovrlap) */
    int32_t data[2 * TELMA_MAX_AXIS];
} PositionValues;

/* The extended-digit position readers: one entry per axis of the path. */
typedef struct PositionExDigit {
    double data;
    int32_t word1;
    int32_t word2;
} PositionExDigit;

/* cnc_actf, cnc_acts: bytes 0-3 are left as they are. */
typedef struct ActualValue {
    int32_t reserved;
    int32_t data;
} ActualValue;

/* cnc_acts2: one value per spindle, each the low 16 bits of the controller's word. */
typedef struct SpindleData4 {
    int16_t spindle;  /* the spindle argument */
    int16_t reserved; /* not written */
    int32_t data[TELMA_MAX_SPINDLE];
} SpindleData4;

/* cnc_rdspload, cnc_rdspmaxrpm, cnc_rdspgear. */
typedef struct SpindleData2 {
    int16_t spindle;
    int16_t reserved;
    int16_t data[TELMA_MAX_SPINDLE];
} SpindleData2;

/* cnc_rdspcss: the three values of the constant-surface-speed function. */
typedef struct SpindleCss {
    int32_t data[3];
} SpindleCss;

/* Identification blocks of servo and spindle amplifiers and of their read-only memories,
   copied as the controller sent them; what a short reply does not cover reads as zero. */
typedef struct ServoIdData2 {
    uint8_t data[209];
} ServoIdData2;

typedef struct SpindleIdData2 {
    uint8_t data[137];
} SpindleIdData2;

typedef struct ServoIdData {
    uint8_t data[129];
} ServoIdData;

typedef struct SpindleIdData {
    uint8_t data[128];
} SpindleIdData;

TELMA_RECORD_ASSERT(posvalues_data, offsetof(PositionValues, data) == 4);
TELMA_RECORD_ASSERT(posvalues_size, sizeof(PositionValues) == 4 + 8 * TELMA_MAX_AXIS);
TELMA_RECORD_ASSERT(posexdgt_size, sizeof(PositionExDigit) == 16);
TELMA_RECORD_ASSERT(posexdgt_word1, offsetof(PositionExDigit, word1) == 8);
TELMA_RECORD_ASSERT(actual_data, offsetof(ActualValue, data) == 4);
TELMA_RECORD_ASSERT(actual_size, sizeof(ActualValue) == 8);
TELMA_RECORD_ASSERT(spdata4_data, offsetof(SpindleData4, data) == 4);
TELMA_RECORD_ASSERT(spdata2_data, offsetof(SpindleData2, data) == 4);
TELMA_RECORD_ASSERT(spcss_size, sizeof(SpindleCss) == 12);
TELMA_RECORD_ASSERT(servoid2_size, sizeof(ServoIdData2) == 209);
TELMA_RECORD_ASSERT(spindleid2_size, sizeof(SpindleIdData2) == 137);
TELMA_RECORD_ASSERT(servoid_size, sizeof(ServoIdData) == 129);
TELMA_RECORD_ASSERT(spindleid_size, sizeof(SpindleIdData) == 128);


#ifdef __cplusplus
}
#endif


TELMA_RECORD_ASSERT(dyn2_positions, offsetof(DynamicData2, positions) == 28);
TELMA_RECORD_ASSERT(dyn2_spindle, offsetof(DynamicData2, actualSpindleSpeed) == 24);
TELMA_RECORD_ASSERT(dyn_sequence, offsetof(DynamicData, sequence) == 12);
TELMA_RECORD_ASSERT(dyn_positions, offsetof(DynamicData, positions) == 24);
TELMA_RECORD_ASSERT(dyno8_program, offsetof(DynamicDataO8, program) == 8);
TELMA_RECORD_ASSERT(dyno8_positions, offsetof(DynamicDataO8, positions) == 28);
TELMA_RECORD_ASSERT(axisdata_size, sizeof(AxisDataRecord) == 16);
TELMA_RECORD_ASSERT(axisdata_flag, offsetof(AxisDataRecord, flag) == 12);
TELMA_RECORD_ASSERT(poselem_size, sizeof(PositionElement) == 12);
TELMA_RECORD_ASSERT(poselem_name, offsetof(PositionElement, name) == 10);
TELMA_RECORD_ASSERT(loadelem_size, sizeof(LoadElement) == 12);
TELMA_RECORD_ASSERT(loadelem_name, offsetof(LoadElement, name) == 8);
TELMA_RECORD_ASSERT(speedelem_size, sizeof(SpeedElement) == 12);
TELMA_RECORD_ASSERT(status_size, sizeof(StatusRecord) == 68);
TELMA_RECORD_ASSERT(alarmstatus_status, offsetof(AlarmStatus, status) == 4);
TELMA_RECORD_ASSERT(alarminfo_ns, sizeof(AlarmInfoNarrowShort) == 4);
TELMA_RECORD_ASSERT(alarminfo_nl, sizeof(AlarmInfoNarrowLong) == 38);
TELMA_RECORD_ASSERT(alarminfo_ws, sizeof(AlarmInfoWideShort) == 8);
TELMA_RECORD_ASSERT(alarminfo_wl, sizeof(AlarmInfoWideLong) == 40);
TELMA_RECORD_ASSERT(alarminfo_wl_message, offsetof(AlarmInfoWideLong, message) == 8);
TELMA_RECORD_ASSERT(alarmmsg_size, sizeof(AlarmMessageRecord) == 44);
TELMA_RECORD_ASSERT(alarmmsg_text, offsetof(AlarmMessageRecord, message) == 12);
TELMA_RECORD_ASSERT(alarmmsg2_size, sizeof(AlarmMessageRecord2) == 76);
TELMA_RECORD_ASSERT(sysinfo_size, sizeof(SystemInfoRecord) == 18);
TELMA_RECORD_ASSERT(sysinfo_machine_type, offsetof(SystemInfoRecord, machineType) == 6);
TELMA_RECORD_ASSERT(sysinfoex_path, offsetof(SystemInfoExRecord, path) == 24);
TELMA_RECORD_ASSERT(sysinfoex_entry, sizeof(SystemInfoExPath) == 16);
TELMA_RECORD_ASSERT(sysinfoex_size, sizeof(SystemInfoExRecord) == 24 + 16 * 15);



/* ---- System software and identification, modal data, operator messages, names ---- */
#ifdef __cplusplus
extern "C" {
#endif

/* Texts of five bytes: four characters as the controller sent them (0xFF bytes read as 0),
   then a terminating 0. */
#define TELMA_TEXT5 5

/* cnc_rdsyssoft fills the first TELMA_SYSSOFT_SHORT_SIZE bytes (the rest stays as it is);
   cnc_rdsyssoft2 the whole record. The slot list ends at the first slot byte 0xFF. */
#define TELMA_SYSSOFT_SHORT_SIZE 548
typedef struct SystemSoftwareRecord {
    uint8_t slot[16];
    uint8_t slotIndex[16];   /* 0xFF: no entry for the slot */
    uint16_t firstWord[16];  /* 0xFFFF where not filled */
    uint16_t secondWord[16];
    char firstText[16][TELMA_TEXT5];   /* zeros where not filled */
    char secondText[16][TELMA_TEXT5];
    uint16_t flagByte;
    char series[8][TELMA_TEXT5];
    char pairs[24][2][TELMA_TEXT5];
    char tail[2][TELMA_TEXT5];
    char morePairs[20][2][TELMA_TEXT5]; /* cnc_rdsyssoft2 only */
} SystemSoftwareRecord;

/* cnc_rdsyssoft3 */
typedef struct SystemSoftware3Item {
    uint16_t kind;
    char series[5];
    char version[5];
} SystemSoftware3Item;

/* cnc_rdsyssoft3_str */
typedef struct SystemSoftware3TextItem {
    uint16_t kind;
    char name[13];
    char series[5];
    char version[5];
    char step[3];
} SystemSoftware3TextItem;

/* cnc_rdsyshard */
typedef struct SystemHardwareItem {
    uint32_t id1;
    uint32_t id2;
    uint16_t word[6];
} SystemHardwareItem;

/* cnc_rdsyshard_str */
typedef struct SystemHardwareTextItem {
    uint16_t kind;
    char name[14];
    uint16_t slot;
    char text18[13];
    char text31[11];
    char text42[9];
    char text51[3];
    char text54[2];
} SystemHardwareTextItem;

/* cnc_rdcncid: the words the controller sends, at most this many. */
#define TELMA_CNCID_WORDS 4

/* cnc_rdmdlconfig2 */
typedef struct ModuleConfigRecord {
    uint8_t bytes[128];
} ModuleConfigRecord;

/* cnc_getmacaddress */
typedef struct MacAddressRecord {
    char text[13];
} MacAddressRecord;

/* cnc_modal: type and block as given, then G-code bytes (bit 7 set where the controller
   flags the group's code) or aux entries, as many as the record holds. */
#define TELMA_MODAL_AUX 27
typedef struct ModalAuxEntry {
    int32_t value;
    uint8_t flag1;
    uint8_t flag2;
    uint8_t reserved[2]; /* left as they are */
} ModalAuxEntry;

typedef struct ModalRecord {
    int16_t type;
    int16_t block;
    union {
        uint8_t gcode[TELMA_MODAL_AUX * 8];
        ModalAuxEntry aux[TELMA_MODAL_AUX];
    } u;
} ModalRecord;

/* cnc_rdgcode: the code as text, "G01", "G43.1" ... (at most 7 characters). */
typedef struct GCodeItem {
    uint16_t group;
    uint16_t flag;
    char code[8];
} GCodeItem;

/* cnc_rdcommand */
typedef struct CommandItem {
    char address;
    char flag;
    uint16_t kind;
    int32_t value;
    int32_t decimals;
} CommandItem;

/* Operator messages: cnc_rdopmsg and cnc_rdopmsg3 write OpMsgEntry; cnc_rdopmsg writes
   OpMsgEntryOld at 136-byte steps on controllers of the old class-2 layout (34 text bytes
   for a message of kind 4, whose entry then ends after 40 bytes). */
typedef struct OpMsgEntry {
    uint16_t number;
    uint16_t kind;
    uint16_t length;
    char text[256];
} OpMsgEntry;

typedef struct OpMsgEntry2 {
    uint16_t number; /* 0 unless 2000 to 2099 */
    uint16_t kind;
    uint16_t length;
    char text[64];
} OpMsgEntry2;

typedef struct OpMsgEntryOld {
    uint16_t number;
    uint16_t kind;
    uint16_t length;
    char text[130];
} OpMsgEntryOld;

/* cnc_rdlnopmsg: the reply's bytes, as many as the record holds. */
typedef struct OpMsgLineRecord {
    uint8_t bytes[268];
} OpMsgLineRecord;

/* cnc_rdaxisname */
typedef struct AxisName {
    char name;
    char suffix;
} AxisName;

/* cnc_exaxisname, cnc_exaxisname2, cnc_rdspdlname */
typedef struct ExAxisName {
    char name[4];
} ExAxisName;

/* cnc_getfigure: the two arrays hold this many entries each. */
#define TELMA_FIGURE_ITEMS TELMA_MAX_AXIS

#ifdef __cplusplus
}
#endif


TELMA_RECORD_ASSERT(syssoft_index, offsetof(SystemSoftwareRecord, slotIndex) == 16);
TELMA_RECORD_ASSERT(syssoft_word1, offsetof(SystemSoftwareRecord, firstWord) == 32);
TELMA_RECORD_ASSERT(syssoft_word2, offsetof(SystemSoftwareRecord, secondWord) == 64);
TELMA_RECORD_ASSERT(syssoft_text1, offsetof(SystemSoftwareRecord, firstText) == 96);
TELMA_RECORD_ASSERT(syssoft_text2, offsetof(SystemSoftwareRecord, secondText) == 176);
TELMA_RECORD_ASSERT(syssoft_flag, offsetof(SystemSoftwareRecord, flagByte) == 256);
TELMA_RECORD_ASSERT(syssoft_series, offsetof(SystemSoftwareRecord, series) == 258);
TELMA_RECORD_ASSERT(syssoft_pairs, offsetof(SystemSoftwareRecord, pairs) == 298);
TELMA_RECORD_ASSERT(syssoft_tail, offsetof(SystemSoftwareRecord, tail) == 538);
TELMA_RECORD_ASSERT(syssoft_more, offsetof(SystemSoftwareRecord, morePairs) == TELMA_SYSSOFT_SHORT_SIZE);
TELMA_RECORD_ASSERT(syssoft_size, sizeof(SystemSoftwareRecord) == 748);
TELMA_RECORD_ASSERT(syssoft3_size, sizeof(SystemSoftware3Item) == 12);
TELMA_RECORD_ASSERT(syssoft3_version, offsetof(SystemSoftware3Item, version) == 7);
TELMA_RECORD_ASSERT(syssoft3str_size, sizeof(SystemSoftware3TextItem) == 28);
TELMA_RECORD_ASSERT(syssoft3str_step, offsetof(SystemSoftware3TextItem, step) == 25);
TELMA_RECORD_ASSERT(syshard_size, sizeof(SystemHardwareItem) == 20);
TELMA_RECORD_ASSERT(syshard_word, offsetof(SystemHardwareItem, word) == 8);
TELMA_RECORD_ASSERT(syshardstr_size, sizeof(SystemHardwareTextItem) == 56);
TELMA_RECORD_ASSERT(syshardstr_slot, offsetof(SystemHardwareTextItem, slot) == 16);
TELMA_RECORD_ASSERT(syshardstr_t31, offsetof(SystemHardwareTextItem, text31) == 31);
TELMA_RECORD_ASSERT(syshardstr_t42, offsetof(SystemHardwareTextItem, text42) == 42);
TELMA_RECORD_ASSERT(syshardstr_t51, offsetof(SystemHardwareTextItem, text51) == 51);
TELMA_RECORD_ASSERT(syshardstr_t54, offsetof(SystemHardwareTextItem, text54) == 54);
TELMA_RECORD_ASSERT(mdlconfig_size, sizeof(ModuleConfigRecord) == 128);
TELMA_RECORD_ASSERT(macaddress_size, sizeof(MacAddressRecord) == 13);
TELMA_RECORD_ASSERT(modal_aux_size, sizeof(ModalAuxEntry) == 8);
TELMA_RECORD_ASSERT(modal_data, offsetof(ModalRecord, u) == 4);
TELMA_RECORD_ASSERT(modal_size, sizeof(ModalRecord) == 4 + 8 * TELMA_MODAL_AUX);
TELMA_RECORD_ASSERT(gcode_size, sizeof(GCodeItem) == 12);
TELMA_RECORD_ASSERT(gcode_text, offsetof(GCodeItem, code) == 4);
TELMA_RECORD_ASSERT(command_size, sizeof(CommandItem) == 12);
TELMA_RECORD_ASSERT(command_value, offsetof(CommandItem, value) == 4);
TELMA_RECORD_ASSERT(opmsg_size, sizeof(OpMsgEntry) == 262);
TELMA_RECORD_ASSERT(opmsg_text, offsetof(OpMsgEntry, text) == 6);
TELMA_RECORD_ASSERT(opmsg2_size, sizeof(OpMsgEntry2) == 70);
TELMA_RECORD_ASSERT(opmsgold_size, sizeof(OpMsgEntryOld) == 136);
TELMA_RECORD_ASSERT(opmsgline_size, sizeof(OpMsgLineRecord) == 268);
TELMA_RECORD_ASSERT(axisname_size, sizeof(AxisName) == 2);
TELMA_RECORD_ASSERT(exaxisname_size, sizeof(ExAxisName) == 4);


/* ---- Three-dimensional handle and five-axis data, timers and clock, active offsets,
   program restart, operator panel and maintenance items ---- */

#ifdef __cplusplus
extern "C" {
#endif

/* cnc_rd3dmovrlap, cnc_rd3dtooltip: one group per data set (set[0] data set 1); a group
   holds as many axes as the controller reports, at most TELMA_3D_AXES. */
#define TELMA_3D_AXES 5
typedef struct Handle3dGroup {
    int16_t axis[TELMA_3D_AXES];
    int16_t reserved;
    int32_t value[TELMA_3D_AXES];
} Handle3dGroup;

typedef struct Handle3dData {
    Handle3dGroup set[2];
} Handle3dData;

/* cnc_rd3dpulse: five values per data set. */
typedef struct Handle3dPulse {
    int32_t set[2][5];
} Handle3dPulse;

/* cnc_rd3dofschg: one value per data set. */
typedef struct Handle3dOffsetChange {
    int32_t set[2];
} Handle3dOffsetChange;

/* cnc_rd5axmandt */
typedef struct FiveAxisManualData {
    int16_t word[3];
    int16_t reserved; /* not written */
    int32_t value[12];
} FiveAxisManualData;

/* cnc_rd5axovrlap: the caller's length bounds what is cleared and written. */
#define TELMA_5AX_VALUES 96
typedef struct FiveAxisOverlap {
    int16_t zero;
    int16_t axis;
    int32_t value[TELMA_5AX_VALUES];
} FiveAxisOverlap;

/* cnc_rdtimer, cnc_wrtimer: the timer's two values in the controller's order. */
typedef struct TimerRecord {
    int32_t value[2];
} TimerRecord;

/* cnc_gettimer, cnc_settimer: part 0 or 1, set by the caller, and its three values. */
typedef struct ClockRecord {
    int16_t part;
    int16_t reserved;
    uint16_t value[3];
} ClockRecord;

/* cnc_adcnv */
typedef struct AdcnvRecord {
    int16_t kind;
    int16_t number;
    uint16_t value;
} AdcnvRecord;

/* cnc_loadtorq: as many values as the controller sends and the caller's length holds. */
typedef struct LoadRecord {
    int16_t kind;
    int16_t axis;
    uint16_t value[TELMA_MAX_AXIS];
} LoadRecord;

/* Active offsets and coordinate transformation states. The lists of cnc_rdlenofs,
   cnc_rdscaling and cnc_rdmirimage hold at most TELMA_MAX_AXIS entries each. */
typedef struct ActiveLengthOffset {
    uint16_t state;
    int16_t reserved;
    int32_t value[TELMA_MAX_AXIS];
} ActiveLengthOffset;

typedef struct ActiveRadiusOffset {
    uint16_t state;
    uint16_t word[2];
    int16_t reserved;
    int32_t value[2];
} ActiveRadiusOffset;

typedef struct Active3dToolOffset {
    uint16_t state;
    uint16_t word[3];
    int32_t value[3];
} Active3dToolOffset;

typedef struct Active3dConversion {
    uint16_t state;
    uint16_t word[4];
    int16_t reserved;
    int32_t first[6];
    int32_t second[6];
    int32_t value[2];
} Active3dConversion;

typedef struct ActiveRotation {
    uint16_t state;
    uint16_t word[2];
    int16_t reserved;
    int32_t value[3];
} ActiveRotation;

/* n values of the first kind, then directly behind them n of the second. */
typedef struct ActiveScaling {
    uint16_t state;
    int16_t reserved;
    int32_t value[2 * TELMA_MAX_AXIS];
} ActiveScaling;

typedef struct ActiveMirror {
    uint16_t state;
    int16_t reserved;
    int32_t word;
    int32_t value[TELMA_MAX_AXIS];
} ActiveMirror;

typedef struct ActiveFixedCycle {
    uint16_t word[4];
    int32_t value[8];
} ActiveFixedCycle;

/* cnc_rdprstrinfo. The counts report the controller's list lengths, also where a list was
   cut to its room; the two position lists lie back to back, each at most as long as the
   controller's maximum axis count and TELMA_MAX_AXIS. */
typedef struct RestartInfoRecord {
    int16_t reserved[2];
    int16_t count[5];
    int16_t reserved2;
    int32_t list0[1];
    int32_t list1[35];
    int32_t list2[2];
    int32_t list3[1];
    int32_t list4[1];
    int32_t positions[2 * TELMA_MAX_AXIS];
} RestartInfoRecord;

/* cnc_rdbrstrinfo: two position lists back to back, bounded as above. */
typedef struct RestartPositions {
    int32_t value[2 * TELMA_MAX_AXIS];
} RestartPositions;

/* Operator panel. */
#define TELMA_PANEL_SIGNALS 13
typedef struct PanelSignals {
    int16_t reserved;
    int16_t selector;
    uint16_t signal[TELMA_PANEL_SIGNALS];
} PanelSignals;

typedef struct PanelGeneral {
    int16_t reserved;
    int16_t selector;
    int16_t value;
} PanelGeneral;

typedef struct PanelGeneralShort {
    int16_t reserved;
    uint8_t selector;
    uint8_t zero;
    int8_t value;
    uint8_t reserved2;
} PanelGeneralShort;

/* Signal names: 8 characters and a terminating 0 each. */
#define TELMA_PANEL_NAME 9
typedef struct PanelSignalNames {
    int16_t reserved;
    int16_t selector;
    char name[16][TELMA_PANEL_NAME];
} PanelSignalNames;

typedef struct PanelSignalNamesShort {
    int16_t reserved;
    uint8_t selector;
    uint8_t zero;
    char name[8][TELMA_PANEL_NAME];
} PanelSignalNamesShort;

/* Maintenance items: the controller's item as it stands; MaintItemEx adds four counters. */
typedef struct MaintItem {
    uint8_t item[62];
} MaintItem;

typedef struct MaintItemEx {
    uint8_t item[62];
    uint8_t reserved[2];
    int32_t counter[4];
} MaintItemEx;

#ifdef __cplusplus
}
#endif


TELMA_RECORD_ASSERT(h3d_group_size, sizeof(Handle3dGroup) == 32);
TELMA_RECORD_ASSERT(h3d_group_value, offsetof(Handle3dGroup, value) == 12);
TELMA_RECORD_ASSERT(h3d_data_size, sizeof(Handle3dData) == 64);
TELMA_RECORD_ASSERT(h3d_pulse_size, sizeof(Handle3dPulse) == 40);
TELMA_RECORD_ASSERT(h3d_ofschg_size, sizeof(Handle3dOffsetChange) == 8);
TELMA_RECORD_ASSERT(ax5_mandt_value, offsetof(FiveAxisManualData, value) == 8);
TELMA_RECORD_ASSERT(ax5_mandt_size, sizeof(FiveAxisManualData) == 56);
TELMA_RECORD_ASSERT(ax5_ovrlap_value, offsetof(FiveAxisOverlap, value) == 4);
TELMA_RECORD_ASSERT(ax5_ovrlap_size, sizeof(FiveAxisOverlap) == 388);
TELMA_RECORD_ASSERT(timer_size, sizeof(TimerRecord) == 8);
TELMA_RECORD_ASSERT(clock_value, offsetof(ClockRecord, value) == 4);
TELMA_RECORD_ASSERT(clock_size, sizeof(ClockRecord) == 10);
TELMA_RECORD_ASSERT(adcnv_size, sizeof(AdcnvRecord) == 6);
TELMA_RECORD_ASSERT(load_value, offsetof(LoadRecord, value) == 4);
TELMA_RECORD_ASSERT(load_size, sizeof(LoadRecord) == 4 + 2 * TELMA_MAX_AXIS);
TELMA_RECORD_ASSERT(lenofs_value, offsetof(ActiveLengthOffset, value) == 4);
TELMA_RECORD_ASSERT(radofs_value, offsetof(ActiveRadiusOffset, value) == 8);
TELMA_RECORD_ASSERT(radofs_size, sizeof(ActiveRadiusOffset) == 16);
TELMA_RECORD_ASSERT(tofs3d_value, offsetof(Active3dToolOffset, value) == 8);
TELMA_RECORD_ASSERT(tofs3d_size, sizeof(Active3dToolOffset) == 20);
TELMA_RECORD_ASSERT(cdcnv3d_first, offsetof(Active3dConversion, first) == 12);
TELMA_RECORD_ASSERT(cdcnv3d_second, offsetof(Active3dConversion, second) == 36);
TELMA_RECORD_ASSERT(cdcnv3d_value, offsetof(Active3dConversion, value) == 60);
TELMA_RECORD_ASSERT(cdcnv3d_size, sizeof(Active3dConversion) == 68);
TELMA_RECORD_ASSERT(rotate_value, offsetof(ActiveRotation, value) == 8);
TELMA_RECORD_ASSERT(rotate_size, sizeof(ActiveRotation) == 20);
TELMA_RECORD_ASSERT(scaling_value, offsetof(ActiveScaling, value) == 4);
TELMA_RECORD_ASSERT(mirror_value, offsetof(ActiveMirror, value) == 8);
TELMA_RECORD_ASSERT(fixcycle_value, offsetof(ActiveFixedCycle, value) == 8);
TELMA_RECORD_ASSERT(fixcycle_size, sizeof(ActiveFixedCycle) == 40);
TELMA_RECORD_ASSERT(prstr_count, offsetof(RestartInfoRecord, count) == 4);
TELMA_RECORD_ASSERT(prstr_list0, offsetof(RestartInfoRecord, list0) == 16);
TELMA_RECORD_ASSERT(prstr_list1, offsetof(RestartInfoRecord, list1) == 20);
TELMA_RECORD_ASSERT(prstr_list2, offsetof(RestartInfoRecord, list2) == 160);
TELMA_RECORD_ASSERT(prstr_list3, offsetof(RestartInfoRecord, list3) == 168);
TELMA_RECORD_ASSERT(prstr_list4, offsetof(RestartInfoRecord, list4) == 172);
TELMA_RECORD_ASSERT(prstr_positions, offsetof(RestartInfoRecord, positions) == 176);
TELMA_RECORD_ASSERT(panel_signals_size, sizeof(PanelSignals) == 30);
TELMA_RECORD_ASSERT(panel_general_value, offsetof(PanelGeneral, value) == 4);
TELMA_RECORD_ASSERT(panel_general_short_value, offsetof(PanelGeneralShort, value) == 4);
TELMA_RECORD_ASSERT(panel_names_name, offsetof(PanelSignalNames, name) == 4);
TELMA_RECORD_ASSERT(panel_names_size, sizeof(PanelSignalNames) == 148);
TELMA_RECORD_ASSERT(panel_names_short_size, sizeof(PanelSignalNamesShort) == 76);
TELMA_RECORD_ASSERT(maint_size, sizeof(MaintItem) == 62);
TELMA_RECORD_ASSERT(maint_ex_counter, offsetof(MaintItemEx, counter) == 64);
TELMA_RECORD_ASSERT(maint_ex_size, sizeof(MaintItemEx) == 80);


/* ---- Waveform diagnosis, remote waveform and saved signals ---------------------------- */
#ifdef __cplusplus
extern "C" {
#endif

/* A waveform channel of kind 13 records one PMC signal bit: its letter ('X', 'G', 'Y', 'F',
   'M' or 'N'), bit and address; any other kind records a controller quantity by its value. */
#define TELMA_WAVE_SIGNAL_KIND 13
#define TELMA_WAVE_CHANNELS 12
#define TELMA_WAVE_CHANNELS3 40

typedef struct WaveSignal {
    char signalLetter;
    uint8_t signalBit;
    int16_t signalAddress;
} WaveSignal;

typedef struct WaveChannel {
    uint16_t kind;
    uint8_t reserved[2]; /* left as they are */
    union {
        WaveSignal signal; /* kind 13 */
        uint32_t value;    /* other kinds */
    } u;
} WaveChannel;

/* cnc_rdwaveprm, cnc_wrwaveprm */
typedef struct WaveParams {
    uint16_t headWord;
    char signalLetter;
    uint8_t signalBit;
    int16_t signalAddress;
    int16_t setting1;
    int16_t setting2;
    uint8_t reserved[2]; /* left as they are */
    WaveChannel channels[TELMA_WAVE_CHANNELS];
} WaveParams;

typedef struct WaveChannel2 {
    uint16_t kind;
    uint8_t reserved[2];
    union {
        WaveSignal signal;
        uint32_t value;
    } u;
    uint8_t reserved2[4];
} WaveChannel2;

/* cnc_rdwaveprm2, cnc_wrwaveprm2: the settings are written whole and read back as their low
   16 bits, sign-extended. */
typedef struct WaveParams2 {
    uint16_t headWord;
    char signalLetter;
    uint8_t signalBit;
    int16_t signalAddress;
    uint8_t reserved[2];
    int32_t setting1;
    int32_t setting2;
    WaveChannel2 channels[TELMA_WAVE_CHANNELS];
} WaveParams2;

typedef struct WaveSignal3 {
    uint16_t signalPath;
    char signalLetter;
    uint8_t signalBit;
    int16_t signalAddress;
    uint8_t reserved[2];
} WaveSignal3;

typedef struct WaveChannel3 {
    uint16_t kind;
    uint8_t reserved[2];
    union {
        WaveSignal3 signal; /* kind 13 */
        uint32_t value;     /* other kinds */
    } u;
} WaveChannel3;

/* cnc_rdwaveprm3, cnc_wrwaveprm3 */
typedef struct WaveParams3 {
    uint16_t headWord;
    uint16_t signalPath;
    char signalLetter;
    uint8_t signalBit;
    int16_t signalAddress;
    uint16_t setting1;
    uint16_t setting2;
    uint16_t setting3;
    uint16_t setting4;
    uint32_t setting5;
    uint32_t setting6;
    uint16_t setting7;
    uint16_t setting8;
    WaveChannel3 channels[TELMA_WAVE_CHANNELS3];
} WaveParams3;

/* cnc_rdwavedata: the channel's head, then as many samples as the caller's length states. */
typedef struct WaveData {
    int16_t channel;
    uint16_t kind;
    union {
        WaveSignal signal; /* kind 13 */
        uint16_t value;    /* other kinds */
    } u;
    uint8_t year; /* two digits */
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t headValue;
    uint16_t samples[1];
} WaveData;

typedef struct WaveDataSignal3 {
    uint16_t signalPath;
    char signalLetter;
    uint8_t signalBit;
    int16_t signalAddress;
} WaveDataSignal3;

/* cnc_rdwavedata3 */
typedef struct WaveData3 {
    int16_t channel;
    uint16_t kind;
    union {
        WaveDataSignal3 signal; /* kind 13 */
        uint16_t value;         /* other kinds */
    } u;
    uint8_t reserved[2]; /* left as they are */
    uint8_t year;        /* two digits */
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t headValue;
    uint16_t samples[1];
} WaveData3;

/* One signal of the remote waveform; its area byte travels as it stands. */
typedef struct RemoteWaveEntry {
    uint8_t entryArea;
    uint8_t entryBit;
    int16_t entryAddress;
} RemoteWaveEntry;

#define TELMA_REMOTE_WAVE_ENTRIES 32
/* Selector value that moves a group of 16 entries. */
#define TELMA_REMOTE_WAVE_SELECT 99

/* cnc_rdrmtwaveprm, cnc_wrrmtwaveprm. setting2 and setting3 travel in units of 8. With both
   selectors 99 all 32 entries travel, with one of them 99 the first 16, else none. */
typedef struct RemoteWaveParams {
    uint16_t kind;
    uint8_t reserved[2]; /* left as they are */
    union {
        struct {
            int16_t kindWord;
            int8_t kindByte1;
            int8_t kindByte2;
        } kind1; /* kind 1 */
        struct {
            uint8_t signalArea;
            uint8_t signalBit;
            int16_t signalAddress;
        } signal; /* other kinds */
    } u;
    uint32_t setting1;
    int16_t setting2;
    int16_t setting3;
    uint16_t selectorA;
    uint16_t selectorB;
    RemoteWaveEntry entries[TELMA_REMOTE_WAVE_ENTRIES];
} RemoteWaveParams;

/* cnc_rdrmtwavedt: the head, then as many samples as the caller's length states. */
typedef struct RemoteWaveData {
    int16_t channel;
    uint16_t kind;
    uint8_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t headScaled;
    uint16_t headWord;
    uint8_t reserved[2]; /* left as they are */
    uint32_t headLong;
    uint16_t headValue;
    uint16_t samples[1];
} RemoteWaveData;

/* cnc_rdsavsigadr, cnc_wrsavsigadr: 16 of these. */
#define TELMA_SAVED_SIGNALS 16
typedef struct SavedSignalAddress {
    uint8_t entryArea;
    uint8_t reserved; /* left as it is */
    int16_t entryAddress;
    uint16_t entryWord;
} SavedSignalAddress;

#ifdef __cplusplus
}
#endif

TELMA_RECORD_ASSERT(wave_channel_value, offsetof(WaveChannel, u) == 4);
TELMA_RECORD_ASSERT(wave_channel_size, sizeof(WaveChannel) == 8);
TELMA_RECORD_ASSERT(wave_address, offsetof(WaveParams, signalAddress) == 4);
TELMA_RECORD_ASSERT(wave_setting2, offsetof(WaveParams, setting2) == 8);
TELMA_RECORD_ASSERT(wave_channels, offsetof(WaveParams, channels) == 12);
TELMA_RECORD_ASSERT(wave_size, sizeof(WaveParams) == 108);
TELMA_RECORD_ASSERT(wave_channel2_size, sizeof(WaveChannel2) == 12);
TELMA_RECORD_ASSERT(wave2_setting1, offsetof(WaveParams2, setting1) == 8);
TELMA_RECORD_ASSERT(wave2_setting2, offsetof(WaveParams2, setting2) == 12);
TELMA_RECORD_ASSERT(wave2_channels, offsetof(WaveParams2, channels) == 16);
TELMA_RECORD_ASSERT(wave2_size, sizeof(WaveParams2) == 160);
TELMA_RECORD_ASSERT(wave_signal3_address, offsetof(WaveSignal3, signalAddress) == 4);
TELMA_RECORD_ASSERT(wave_channel3_value, offsetof(WaveChannel3, u) == 4);
TELMA_RECORD_ASSERT(wave_channel3_size, sizeof(WaveChannel3) == 12);
TELMA_RECORD_ASSERT(wave3_letter, offsetof(WaveParams3, signalLetter) == 4);
TELMA_RECORD_ASSERT(wave3_setting1, offsetof(WaveParams3, setting1) == 8);
TELMA_RECORD_ASSERT(wave3_setting5, offsetof(WaveParams3, setting5) == 16);
TELMA_RECORD_ASSERT(wave3_setting7, offsetof(WaveParams3, setting7) == 24);
TELMA_RECORD_ASSERT(wave3_channels, offsetof(WaveParams3, channels) == 28);
TELMA_RECORD_ASSERT(wave3_size, sizeof(WaveParams3) == 508);
TELMA_RECORD_ASSERT(wavedata_value, offsetof(WaveData, u) == 4);
TELMA_RECORD_ASSERT(wavedata_year, offsetof(WaveData, year) == 8);
TELMA_RECORD_ASSERT(wavedata_head_value, offsetof(WaveData, headValue) == 14);
TELMA_RECORD_ASSERT(wavedata_samples, offsetof(WaveData, samples) == 16);
TELMA_RECORD_ASSERT(wavedata3_reserved, offsetof(WaveData3, reserved) == 10);
TELMA_RECORD_ASSERT(wavedata3_year, offsetof(WaveData3, year) == 12);
TELMA_RECORD_ASSERT(wavedata3_second, offsetof(WaveData3, second) == 17);
TELMA_RECORD_ASSERT(wavedata3_head_value, offsetof(WaveData3, headValue) == 18);
TELMA_RECORD_ASSERT(wavedata3_samples, offsetof(WaveData3, samples) == 20);
TELMA_RECORD_ASSERT(rmtwave_entry_size, sizeof(RemoteWaveEntry) == 4);
TELMA_RECORD_ASSERT(rmtwave_kind_byte2, offsetof(RemoteWaveParams, u.kind1.kindByte2) == 7);
TELMA_RECORD_ASSERT(rmtwave_setting1, offsetof(RemoteWaveParams, setting1) == 8);
TELMA_RECORD_ASSERT(rmtwave_setting2, offsetof(RemoteWaveParams, setting2) == 12);
TELMA_RECORD_ASSERT(rmtwave_selector_b, offsetof(RemoteWaveParams, selectorB) == 18);
TELMA_RECORD_ASSERT(rmtwave_entries, offsetof(RemoteWaveParams, entries) == 20);
TELMA_RECORD_ASSERT(rmtwave_size, sizeof(RemoteWaveParams) == 148);
TELMA_RECORD_ASSERT(rmtdata_year, offsetof(RemoteWaveData, year) == 4);
TELMA_RECORD_ASSERT(rmtdata_scaled, offsetof(RemoteWaveData, headScaled) == 10);
TELMA_RECORD_ASSERT(rmtdata_head_word, offsetof(RemoteWaveData, headWord) == 12);
TELMA_RECORD_ASSERT(rmtdata_head_long, offsetof(RemoteWaveData, headLong) == 16);
TELMA_RECORD_ASSERT(rmtdata_head_value, offsetof(RemoteWaveData, headValue) == 20);
TELMA_RECORD_ASSERT(rmtdata_samples, offsetof(RemoteWaveData, samples) == 22);
TELMA_RECORD_ASSERT(savsig_word, offsetof(SavedSignalAddress, entryWord) == 4);
TELMA_RECORD_ASSERT(savsig_size, sizeof(SavedSignalAddress) == 6);

/* ---- Three-dimensional interference check, robot interface, machine-data files -------- */
#ifdef __cplusplus
extern "C" {
#endif

/* Shapes an interference-check object holds. */
#define TELMA_CHK3D_SHAPES 10

/* One axis slot of a shape: the fields of the controller's axis entry that follow its shape
   index and slot number, in their order. */
typedef struct Chk3dAxisSlot {
    uint16_t word1;
    uint16_t word2;
    uint32_t long1;
    uint32_t long2;
    uint16_t word3;
    uint16_t word4;
    uint32_t long3;
    uint16_t word5;
    uint16_t word6;
} Chk3dAxisSlot;

/* The object record comes in two widths, by the controller's maximum axis count (32 or 48).
   A shape is the controller's 15 shape words, the number of axis entries placed in it, and
   one slot per axis. */
typedef struct Chk3dShape32 {
    int32_t data[15];
    int32_t axisEntries;
    Chk3dAxisSlot axis[32];
} Chk3dShape32;
typedef struct Chk3dObject32 {
    int32_t shapeCount;
    Chk3dShape32 shape[TELMA_CHK3D_SHAPES];
} Chk3dObject32;

typedef struct Chk3dShape48 {
    int32_t data[15];
    int32_t axisEntries;
    Chk3dAxisSlot axis[48];
} Chk3dShape48;
typedef struct Chk3dObject48 {
    int32_t shapeCount;
    Chk3dShape48 shape[TELMA_CHK3D_SHAPES];
} Chk3dObject48;

/* An interference filed by group (cnc_3dchk_rddata2, cnc_3dchk_rddata3): the controller's
   words 1 to 11, the running number of the entry (from 1), then its words 13 to 15. The
   array holds 10 groups of as many entries as each counter allows, group after group. */
typedef struct Chk3dInterference {
    int32_t data[11];
    int32_t number;
    int32_t tail[3];
} Chk3dInterference;

/* An interference of the plain list (cnc_3dchk_rddata4): the controller's word 0 counted
   from 1, then its words 1 to 15. */
typedef struct Chk3dInterferenceItem {
    int32_t group;
    int32_t data[15];
} Chk3dInterferenceItem;

/* The program information the check works on, as the controller sent it. */
typedef struct Chk3dProgramInfo {
    uint8_t data[242];
} Chk3dProgramInfo;

/* Robot alarm message and signal name: texts that end within their field. */
typedef struct RoboAlarmMessage {
    char text[152];
} RoboAlarmMessage;
typedef struct RoboSignalName {
    char name[76];
} RoboSignalName;

/* A robot signal definition: two bytes sent as they are, a number, and a text of which at
   most 73 characters are sent. */
typedef struct RoboSignalDef {
    uint8_t kind[2];
    uint16_t number;
    char text[76];
} RoboSignalDef;

/* Robot communication setting: bytes sent as they are beside 16-bit values. */
typedef struct RoboComSetting {
    uint8_t byte0, byte1;
    uint16_t value2;
    uint8_t byte4, byte5;
    uint16_t value6;
    uint8_t byte8, byte9;
    uint16_t value10;
    uint8_t bytes12[4];
    uint16_t value16;
    uint16_t value18;
    uint8_t bytes20[4];
} RoboComSetting;

/* Information on the machine-data files. The text is zero-padded and ends at most at its
   field's end. */
typedef struct McdFileInfo {
    uint32_t value;
    uint8_t byte4;
    uint8_t bytes5[3];
    uint16_t value8;
    uint8_t byte10;
    uint8_t byte11;
    char text[20];
} McdFileInfo;

#ifdef __cplusplus
}
#endif

TELMA_RECORD_ASSERT(slot_long1, offsetof(Chk3dAxisSlot, long1) == 4);
TELMA_RECORD_ASSERT(slot_word3, offsetof(Chk3dAxisSlot, word3) == 12);
TELMA_RECORD_ASSERT(slot_long3, offsetof(Chk3dAxisSlot, long3) == 16);
TELMA_RECORD_ASSERT(slot_word6, offsetof(Chk3dAxisSlot, word6) == 22);
TELMA_RECORD_ASSERT(slot_size, sizeof(Chk3dAxisSlot) == 24);
TELMA_RECORD_ASSERT(shape32_axis, offsetof(Chk3dShape32, axis) == 64);
TELMA_RECORD_ASSERT(shape32_size, sizeof(Chk3dShape32) == 64 + 24 * 32);
TELMA_RECORD_ASSERT(object32_shape, offsetof(Chk3dObject32, shape) == 4);
TELMA_RECORD_ASSERT(object32_size, sizeof(Chk3dObject32) == 8324);
TELMA_RECORD_ASSERT(shape48_size, sizeof(Chk3dShape48) == 64 + 24 * 48);
TELMA_RECORD_ASSERT(object48_size, sizeof(Chk3dObject48) == 12164);
TELMA_RECORD_ASSERT(interf_number, offsetof(Chk3dInterference, number) == 44);
TELMA_RECORD_ASSERT(interf_size, sizeof(Chk3dInterference) == 60);
TELMA_RECORD_ASSERT(interf_item_size, sizeof(Chk3dInterferenceItem) == 64);
TELMA_RECORD_ASSERT(prginfo_size, sizeof(Chk3dProgramInfo) == 242);
TELMA_RECORD_ASSERT(robo_alm_size, sizeof(RoboAlarmMessage) == 152);
TELMA_RECORD_ASSERT(robo_name_size, sizeof(RoboSignalName) == 76);
TELMA_RECORD_ASSERT(robo_def_text, offsetof(RoboSignalDef, text) == 4);
TELMA_RECORD_ASSERT(robo_def_size, sizeof(RoboSignalDef) == 80);
TELMA_RECORD_ASSERT(robo_com_value6, offsetof(RoboComSetting, value6) == 6);
TELMA_RECORD_ASSERT(robo_com_value10, offsetof(RoboComSetting, value10) == 10);
TELMA_RECORD_ASSERT(robo_com_value16, offsetof(RoboComSetting, value16) == 16);
TELMA_RECORD_ASSERT(robo_com_bytes20, offsetof(RoboComSetting, bytes20) == 20);
TELMA_RECORD_ASSERT(robo_com_size, sizeof(RoboComSetting) == 24);
TELMA_RECORD_ASSERT(mcd_value8, offsetof(McdFileInfo, value8) == 8);
TELMA_RECORD_ASSERT(mcd_byte11, offsetof(McdFileInfo, byte11) == 11);
TELMA_RECORD_ASSERT(mcd_text, offsetof(McdFileInfo, text) == 12);
TELMA_RECORD_ASSERT(mcd_size, sizeof(McdFileInfo) == 32);

/* ---- Control commands and position sampling ------------------------------------------ */
#ifdef __cplusplus
extern "C" {
#endif

/* One position sample: eight values as the controller took them. */
typedef struct PositionSample {
    uint16_t value[8];
} PositionSample;

/* The coordinate record of the tilted working plane: three values, then nine words. Packed
   to two bytes: the controller's layout has the words directly behind the values. */
#pragma pack(push, 2)
typedef struct TwpCoordRecord {
    int32_t value[3];
    uint16_t word[9];
} TwpCoordRecord;
#pragma pack(pop)

/* The jog-MDI buffer: six address letters with values, four letter groups with values, then
   96 groups of letters and two values, and a closing value. */
typedef struct JogMdiRecord {
    struct {
        char letter;
        uint8_t reserved[3]; /* not written */
        int32_t value;
    } head[6];
    struct {
        char letters[4];
        int32_t value;
    } modal[4];
    struct {
        char letters[4];
        int32_t value;
        int32_t decimals;
    } item[96];
    int32_t last;
} JogMdiRecord;

/* Allowance conditions: the number asked for, then one byte per axis. */
typedef struct AllowanceRecord {
    int16_t reserved; /* not written */
    int16_t number;
    uint8_t condition[TELMA_MAX_AXIS];
} AllowanceRecord;

#ifdef __cplusplus
}
#endif

TELMA_RECORD_ASSERT(possmpl_size, sizeof(PositionSample) == 16);
TELMA_RECORD_ASSERT(twp_word, offsetof(TwpCoordRecord, word) == 12);
TELMA_RECORD_ASSERT(twp_size, sizeof(TwpCoordRecord) == 30);
TELMA_RECORD_ASSERT(jogmdi_modal, offsetof(JogMdiRecord, modal) == 48);
TELMA_RECORD_ASSERT(jogmdi_item, offsetof(JogMdiRecord, item) == 80);
TELMA_RECORD_ASSERT(jogmdi_last, offsetof(JogMdiRecord, last) == 1232);
TELMA_RECORD_ASSERT(jogmdi_size, sizeof(JogMdiRecord) == 1236);
TELMA_RECORD_ASSERT(allow_condition, offsetof(AllowanceRecord, condition) == 4);

/* ---- Simulation snapshot and SRAM status ---------------------------------------------- */
#ifdef __cplusplus
extern "C" {
#endif

/* One path of the simulation snapshot: two state words, the axis count, the values and their
   decimal places per axis, and the flag taken from the path's PMC signal byte. */
typedef struct SimulationRecord {
    int32_t state[2];
    int32_t axes;
    int32_t value[96];
    int32_t decimals[96];
    int32_t flag;
} SimulationRecord;

/* SRAM status entries: a number, then its text with the terminator, cut to the entry. */
typedef struct SramStatEntry {
    uint16_t number;
    char text[30];
} SramStatEntry;

typedef struct SramStatusEntry {
    uint16_t number;
    char text[64];
} SramStatusEntry;

#ifdef __cplusplus
}
#endif

TELMA_RECORD_ASSERT(simulation_axes, offsetof(SimulationRecord, axes) == 8);
TELMA_RECORD_ASSERT(simulation_value, offsetof(SimulationRecord, value) == 12);
TELMA_RECORD_ASSERT(simulation_decimals, offsetof(SimulationRecord, decimals) == 396);
TELMA_RECORD_ASSERT(simulation_flag, offsetof(SimulationRecord, flag) == 780);
TELMA_RECORD_ASSERT(simulation_size, sizeof(SimulationRecord) == 784);
TELMA_RECORD_ASSERT(sramstat_text, offsetof(SramStatEntry, text) == 2);
TELMA_RECORD_ASSERT(sramstat_size, sizeof(SramStatEntry) == 32);
TELMA_RECORD_ASSERT(sramstatus_text, offsetof(SramStatusEntry, text) == 2);
TELMA_RECORD_ASSERT(sramstatus_size, sizeof(SramStatusEntry) == 66);

#endif
