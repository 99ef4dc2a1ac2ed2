/* Caller-visible records of the state functions. Host byte order, fixed-width fields. */
#ifndef TELMA_STATE_H
#define TELMA_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Axis slots the declared position arrays hold; the caller's length argument decides how
   much of a record is written. */
#define TELMA_MAX_AXIS 32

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

#if defined(__cplusplus)
#define TELMA_POS_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TELMA_POS_ASSERT(name, cond) typedef char telma_pos_assert_##name[(cond) ? 1 : -1]
#endif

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

TELMA_POS_ASSERT(posvalues_data, offsetof(PositionValues, data) == 4);
TELMA_POS_ASSERT(posvalues_size, sizeof(PositionValues) == 4 + 8 * TELMA_MAX_AXIS);
TELMA_POS_ASSERT(posexdgt_size, sizeof(PositionExDigit) == 16);
TELMA_POS_ASSERT(posexdgt_word1, offsetof(PositionExDigit, word1) == 8);
TELMA_POS_ASSERT(actual_data, offsetof(ActualValue, data) == 4);
TELMA_POS_ASSERT(actual_size, sizeof(ActualValue) == 8);
TELMA_POS_ASSERT(spdata4_data, offsetof(SpindleData4, data) == 4);
TELMA_POS_ASSERT(spdata2_data, offsetof(SpindleData2, data) == 4);
TELMA_POS_ASSERT(spcss_size, sizeof(SpindleCss) == 12);
TELMA_POS_ASSERT(servoid2_size, sizeof(ServoIdData2) == 209);
TELMA_POS_ASSERT(spindleid2_size, sizeof(SpindleIdData2) == 137);
TELMA_POS_ASSERT(servoid_size, sizeof(ServoIdData) == 129);
TELMA_POS_ASSERT(spindleid_size, sizeof(SpindleIdData) == 128);

#undef TELMA_POS_ASSERT

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define TELMA_STATE_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TELMA_STATE_ASSERT(name, cond) typedef char telma_state_assert_##name[(cond) ? 1 : -1]
#endif

TELMA_STATE_ASSERT(dyn2_positions, offsetof(DynamicData2, positions) == 28);
TELMA_STATE_ASSERT(dyn2_spindle, offsetof(DynamicData2, actualSpindleSpeed) == 24);
TELMA_STATE_ASSERT(dyn_sequence, offsetof(DynamicData, sequence) == 12);
TELMA_STATE_ASSERT(dyn_positions, offsetof(DynamicData, positions) == 24);
TELMA_STATE_ASSERT(dyno8_program, offsetof(DynamicDataO8, program) == 8);
TELMA_STATE_ASSERT(dyno8_positions, offsetof(DynamicDataO8, positions) == 28);
TELMA_STATE_ASSERT(axisdata_size, sizeof(AxisDataRecord) == 16);
TELMA_STATE_ASSERT(axisdata_flag, offsetof(AxisDataRecord, flag) == 12);
TELMA_STATE_ASSERT(poselem_size, sizeof(PositionElement) == 12);
TELMA_STATE_ASSERT(poselem_name, offsetof(PositionElement, name) == 10);
TELMA_STATE_ASSERT(loadelem_size, sizeof(LoadElement) == 12);
TELMA_STATE_ASSERT(loadelem_name, offsetof(LoadElement, name) == 8);
TELMA_STATE_ASSERT(speedelem_size, sizeof(SpeedElement) == 12);
TELMA_STATE_ASSERT(status_size, sizeof(StatusRecord) == 68);
TELMA_STATE_ASSERT(alarmstatus_status, offsetof(AlarmStatus, status) == 4);
TELMA_STATE_ASSERT(alarminfo_ns, sizeof(AlarmInfoNarrowShort) == 4);
TELMA_STATE_ASSERT(alarminfo_nl, sizeof(AlarmInfoNarrowLong) == 38);
TELMA_STATE_ASSERT(alarminfo_ws, sizeof(AlarmInfoWideShort) == 8);
TELMA_STATE_ASSERT(alarminfo_wl, sizeof(AlarmInfoWideLong) == 40);
TELMA_STATE_ASSERT(alarminfo_wl_message, offsetof(AlarmInfoWideLong, message) == 8);
TELMA_STATE_ASSERT(alarmmsg_size, sizeof(AlarmMessageRecord) == 44);
TELMA_STATE_ASSERT(alarmmsg_text, offsetof(AlarmMessageRecord, message) == 12);
TELMA_STATE_ASSERT(alarmmsg2_size, sizeof(AlarmMessageRecord2) == 76);
TELMA_STATE_ASSERT(sysinfo_size, sizeof(SystemInfoRecord) == 18);
TELMA_STATE_ASSERT(sysinfo_machine_type, offsetof(SystemInfoRecord, machineType) == 6);
TELMA_STATE_ASSERT(sysinfoex_path, offsetof(SystemInfoExRecord, path) == 24);
TELMA_STATE_ASSERT(sysinfoex_entry, sizeof(SystemInfoExPath) == 16);
TELMA_STATE_ASSERT(sysinfoex_size, sizeof(SystemInfoExRecord) == 24 + 16 * 15);

#undef TELMA_STATE_ASSERT

#endif
