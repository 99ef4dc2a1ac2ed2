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
    int16_t dummy;
    int16_t axis;
    int32_t alarm;
    int32_t prgnum;
    int32_t prgmnum;
    int32_t seqnum;
    int32_t actf;
    int32_t acts;
    int32_t pos[4 * TELMA_MAX_AXIS]; /* absolute, machine, relative, distance to go */
} DynamicData2;

/* cnc_rddynamic (40 bytes with one axis). */
typedef struct DynamicData {
    int16_t dummy;
    int16_t axis;
    int16_t alarm;
    int16_t prgnum;
    int16_t prgmnum;
    int16_t reserved;
    int32_t seqnum;
    int32_t actf;
    int32_t acts;
    int32_t pos[4 * TELMA_MAX_AXIS];
} DynamicData;

/* cnc_rddynamico8 (44 bytes with one axis). */
typedef struct DynamicDataO8 {
    int16_t dummy;
    int16_t axis;
    int16_t alarm;
    int16_t reserved;
    int32_t prgnum;
    int32_t prgmnum;
    int32_t seqnum;
    int32_t actf;
    int32_t acts;
    int32_t pos[4 * TELMA_MAX_AXIS];
} DynamicDataO8;

/* cnc_rdaxisdata: record (t * n + k) for list entry t and axis k, n the count passed in. */
typedef struct AxisDataRecord {
    char name[4];
    int32_t data;
    int16_t dec;
    int16_t unit;
    int16_t flag;
    int16_t reserved;
} AxisDataRecord;

/* 12-byte elements of the older position, load and speed readers. */
typedef struct PositionElement {
    int32_t data;
    int16_t dec;
    int16_t unit;
    int16_t disp;
    char name;
    char suff;
} PositionElement;

typedef struct LoadElement {
    int32_t data;
    int16_t dec;
    int16_t unit;
    char name;
    char suff1;
    char suff2;
    char reserve;
} LoadElement;

typedef struct SpeedElement {
    int32_t data;
    int16_t dec;
    int16_t unit;
    int16_t disp;
    char name;
    char suff;
} SpeedElement;

/* cnc_statinfo, cnc_statinfo2: words 0 and 1 from commands 225 and 152, then the status
   words as the controller sends them (as many as fit). */
#define TELMA_STATUS_WORDS 32
typedef struct StatusRecord {
    uint16_t word[2 + TELMA_STATUS_WORDS];
} StatusRecord;

/* cnc_alarm: bytes 0-3 are left as they are. */
typedef struct AlarmStatus {
    int16_t dummy[2];
    uint16_t data;
} AlarmStatus;

/* cnc_rdalminfo: items in one of four layouts, then an end mark; the caller states the
   length in bytes. Controllers with fewer than 17 axis slots use the narrow items. */
typedef struct AlarmInfoNarrowShort {
    uint16_t axis;
    uint16_t alm_no;
} AlarmInfoNarrowShort; /* end mark: uint16_t 0xFFFF */

typedef struct AlarmInfoNarrowLong {
    uint16_t axis;
    uint16_t alm_no;
    uint16_t msg_len;
    char alm_msg[32];
} AlarmInfoNarrowLong; /* end mark: uint16_t 0xFFFF */

typedef struct AlarmInfoWideShort {
    int32_t axis;
    uint16_t alm_no;
    uint16_t reserved;
} AlarmInfoWideShort; /* end mark: int32_t -1 */

typedef struct AlarmInfoWideLong {
    int32_t axis;
    uint16_t alm_no;
    uint16_t msg_len;
    char alm_msg[32];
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
    int32_t alm_no;
    uint16_t type;
    uint16_t axis;
    uint16_t dummy;
    uint16_t msg_len;
    char alm_msg[32];
} AlarmMessageRecord;

typedef struct AlarmMessageRecord2 {
    int32_t alm_no;
    uint16_t type;
    uint16_t axis;
    uint16_t dummy;
    uint16_t msg_len;
    char alm_msg[64];
} AlarmMessageRecord2;

/* cnc_sysinfo: the current path's system record; bytes 6-7 are its machine type. */
typedef struct SystemInfoRecord {
    uint16_t addinfo;
    uint16_t max_axis;
    char cnc_type[2];
    char mt_type[2];
    char series[4];
    char version[4];
    char axes[2];
} SystemInfoRecord;

/* cnc_sysinfo_ex: head, then one entry per path (10, or the number of paths when more). */
typedef struct SystemInfoExPath {
    uint16_t w[7];
    uint16_t reserved;
} SystemInfoExPath;

typedef struct SystemInfoExRecord {
    uint16_t max_axis;
    uint16_t max_spdl;
    uint16_t max_path;
    uint16_t max_mchn;
    uint16_t info[5]; /* controller information words 8 to 12 */
    uint16_t word17;
    uint16_t reserved[2];
    SystemInfoExPath path[15];
} SystemInfoExRecord;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define TELMA_STATE_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TELMA_STATE_ASSERT(name, cond) typedef char telma_state_assert_##name[(cond) ? 1 : -1]
#endif

TELMA_STATE_ASSERT(dyn2_pos, offsetof(DynamicData2, pos) == 28);
TELMA_STATE_ASSERT(dyn2_acts, offsetof(DynamicData2, acts) == 24);
TELMA_STATE_ASSERT(dyn_seq, offsetof(DynamicData, seqnum) == 12);
TELMA_STATE_ASSERT(dyn_pos, offsetof(DynamicData, pos) == 24);
TELMA_STATE_ASSERT(dyno8_prg, offsetof(DynamicDataO8, prgnum) == 8);
TELMA_STATE_ASSERT(dyno8_pos, offsetof(DynamicDataO8, pos) == 28);
TELMA_STATE_ASSERT(axisdata_size, sizeof(AxisDataRecord) == 16);
TELMA_STATE_ASSERT(axisdata_flag, offsetof(AxisDataRecord, flag) == 12);
TELMA_STATE_ASSERT(poselem_size, sizeof(PositionElement) == 12);
TELMA_STATE_ASSERT(poselem_name, offsetof(PositionElement, name) == 10);
TELMA_STATE_ASSERT(loadelem_size, sizeof(LoadElement) == 12);
TELMA_STATE_ASSERT(loadelem_name, offsetof(LoadElement, name) == 8);
TELMA_STATE_ASSERT(speedelem_size, sizeof(SpeedElement) == 12);
TELMA_STATE_ASSERT(status_size, sizeof(StatusRecord) == 68);
TELMA_STATE_ASSERT(alarmstatus_data, offsetof(AlarmStatus, data) == 4);
TELMA_STATE_ASSERT(alm_ns, sizeof(AlarmInfoNarrowShort) == 4);
TELMA_STATE_ASSERT(alm_nl, sizeof(AlarmInfoNarrowLong) == 38);
TELMA_STATE_ASSERT(alm_ws, sizeof(AlarmInfoWideShort) == 8);
TELMA_STATE_ASSERT(alm_wl, sizeof(AlarmInfoWideLong) == 40);
TELMA_STATE_ASSERT(alm_wl_msg, offsetof(AlarmInfoWideLong, alm_msg) == 8);
TELMA_STATE_ASSERT(almmsg_size, sizeof(AlarmMessageRecord) == 44);
TELMA_STATE_ASSERT(almmsg_text, offsetof(AlarmMessageRecord, alm_msg) == 12);
TELMA_STATE_ASSERT(almmsg2_size, sizeof(AlarmMessageRecord2) == 76);
TELMA_STATE_ASSERT(sysinfo_size, sizeof(SystemInfoRecord) == 18);
TELMA_STATE_ASSERT(sysinfo_mt, offsetof(SystemInfoRecord, mt_type) == 6);
TELMA_STATE_ASSERT(sysinfoex_path, offsetof(SystemInfoExRecord, path) == 24);
TELMA_STATE_ASSERT(sysinfoex_entry, sizeof(SystemInfoExPath) == 16);
TELMA_STATE_ASSERT(sysinfoex_size, sizeof(SystemInfoExRecord) == 24 + 16 * 15);

#undef TELMA_STATE_ASSERT

#endif
