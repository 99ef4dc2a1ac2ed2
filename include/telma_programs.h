/* Caller-visible records of the programs functions. */
#ifndef TELMA_PROGRAMS_H
#define TELMA_PROGRAMS_H

#include <stddef.h>
#include <stdint.h>

#include "telma_record_assert.h"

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

/* The caller's record of the old upload chunk form (cnc_cupload, cnc_upload): the library
   leaves bytes 0 to 3 as they are and writes the data from byte 4 on, never more than *length
   bytes. This is the record for the least *length (256); a larger *length needs a record of
   4 + *length bytes. */
typedef struct TelmaUploadRecord {
    char head[4];        /* not written */
    char data[256];
} TelmaUploadRecord;

/* State of a running DNC operation (cnc_rddncdgndt): 32 bytes. */
typedef struct TelmaDncDiag {
    int16_t word1;
    int16_t word2;
    char name[16];       /* the first 16 bytes of the controller's name, as they came */
    int16_t value1;      /* values 1 to 3: their low 16 bits */
    int16_t value2;
    int16_t value3;
    int16_t reserved;    /* not written */
    int32_t value4;
} TelmaDncDiag;

/* The same with the whole name (cnc_rddncdgndt2): 80 bytes. */
typedef struct TelmaDncDiag2 {
    int16_t word1;
    int16_t word2;
    char name[64];
    int16_t value1;
    int16_t value2;
    int16_t value3;
    int16_t reserved;    /* not written */
    int32_t value4;
} TelmaDncDiag2;

/* A protection password (cnc_prot_pswinp, cnc_prot_pswchg): 12 bytes sent as they are, no
   terminator needed. The library never writes one into its log. */
typedef struct TelmaPassword {
    char text[12];
} TelmaPassword;

TELMA_RECORD_ASSERT(progdir2_size, sizeof(TelmaProgDir2) == 60);
TELMA_RECORD_ASSERT(progdir3_size, sizeof(TelmaProgDir3) == 88);
TELMA_RECORD_ASSERT(progdir3_words, offsetof(TelmaProgDir3, words1) == 64 && offsetof(TelmaProgDir3, words2) == 76);
TELMA_RECORD_ASSERT(progdirtime_size, sizeof(TelmaProgDirTime) == 68);
TELMA_RECORD_ASSERT(progdirtime_time, offsetof(TelmaProgDirTime, time) == 55);
TELMA_RECORD_ASSERT(proginfo_size, sizeof(TelmaProgInfo) == 12);
TELMA_RECORD_ASSERT(proctime_entry, offsetof(TelmaProcTime, entry) == 4 && sizeof(TelmaProcTimeEntry) == 8);
TELMA_RECORD_ASSERT(proctime2_entry, offsetof(TelmaProcTime2, entry) == 2 && sizeof(TelmaProcTime2Entry) == 40);
TELMA_RECORD_ASSERT(upload_record, sizeof(TelmaUploadRecord) == 260 && offsetof(TelmaUploadRecord, data) == 4);
TELMA_RECORD_ASSERT(dncdiag_size, sizeof(TelmaDncDiag) == 32 && offsetof(TelmaDncDiag, value1) == 20);
TELMA_RECORD_ASSERT(dncdiag_value4, offsetof(TelmaDncDiag, reserved) == 26 && offsetof(TelmaDncDiag, value4) == 28);
TELMA_RECORD_ASSERT(dncdiag2_size, sizeof(TelmaDncDiag2) == 80 && offsetof(TelmaDncDiag2, value1) == 68);
TELMA_RECORD_ASSERT(dncdiag2_value4, offsetof(TelmaDncDiag2, reserved) == 74 && offsetof(TelmaDncDiag2, value4) == 76);
TELMA_RECORD_ASSERT(password_size, sizeof(TelmaPassword) == 12);

/* Program management, execution state, execution pointers and MDI programs. */

/* Buffer state (cnc_buff): the library writes state only. */
typedef struct TelmaBufferState {
    int16_t reserved1;   /* not written */
    int16_t reserved2;   /* not written */
    int16_t state;
} TelmaBufferState;

/* The executing program (cnc_exeprgname): 40 bytes. */
typedef struct TelmaExecProgName {
    char name[36];       /* as the controller sent it, cut at 36 bytes: terminated when shorter */
    int32_t number;
} TelmaExecProgName;

/* The controller's two program numbers (cnc_rdprgnum): 8 bytes, their low halves. */
typedef struct TelmaProgNum {
    int16_t reserved1;   /* not written */
    int16_t reserved2;   /* not written */
    int16_t first;
    int16_t second;
} TelmaProgNum;

/* The same in full (cnc_rdprgnumo8): 12 bytes. */
typedef struct TelmaProgNumO8 {
    int32_t reserved;    /* not written */
    int32_t first;
    int32_t second;
} TelmaProgNumO8;

/* The sequence number being executed (cnc_rdseqnum): 8 bytes. */
typedef struct TelmaSeqNum {
    int32_t reserved;    /* not written */
    int32_t number;
} TelmaSeqNum;

/* One entry of the B-axis data (cnc_rdbaxis): 12 bytes. The library writes as many entries
   as the reply holds, never more than TELMA_BAXIS_MAX: the caller's array holds that many. */
#define TELMA_BAXIS_MAX 246
typedef struct TelmaBAxisEntry {
    int16_t word0;
    int16_t word1;       /* bit 12 set when the controller marks the entry */
    int16_t word2;
    int16_t reserved;    /* not written */
    int32_t value;
} TelmaBAxisEntry;

/* MDI pointers (cnc_rdmdipntr): 16 bytes; the first and third as their low halves. */
typedef struct TelmaMdiPointer {
    int16_t first;
    int16_t reserved1;   /* not written */
    int32_t second;
    int16_t third;
    int16_t reserved2;   /* not written */
    int32_t fourth;
} TelmaMdiPointer;

/* The same in full (cnc_rdmdipntro8): 16 bytes. */
typedef struct TelmaMdiPointerO8 {
    int32_t first;
    int32_t second;
    int32_t third;
    int32_t fourth;
} TelmaMdiPointerO8;

/* The UV program's execution pointer, second form (cnc_rduvactpt2): 264 bytes. */
typedef struct TelmaUvPointer {
    uint8_t data[248];   /* as the controller sent them */
    int32_t value1;
    int32_t value2;
    int32_t value3;
    int16_t word1;
    int16_t word2;
} TelmaUvPointer;

TELMA_RECORD_ASSERT(buffer_state, sizeof(TelmaBufferState) == 6 && offsetof(TelmaBufferState, state) == 4);
TELMA_RECORD_ASSERT(exec_prog_name, sizeof(TelmaExecProgName) == 40 && offsetof(TelmaExecProgName, number) == 36);
TELMA_RECORD_ASSERT(prog_num, sizeof(TelmaProgNum) == 8 && offsetof(TelmaProgNum, first) == 4);
TELMA_RECORD_ASSERT(prog_num_o8, sizeof(TelmaProgNumO8) == 12 && offsetof(TelmaProgNumO8, second) == 8);
TELMA_RECORD_ASSERT(seq_num, sizeof(TelmaSeqNum) == 8 && offsetof(TelmaSeqNum, number) == 4);
TELMA_RECORD_ASSERT(baxis_entry, sizeof(TelmaBAxisEntry) == 12 && offsetof(TelmaBAxisEntry, value) == 8);
TELMA_RECORD_ASSERT(mdi_pointer, sizeof(TelmaMdiPointer) == 16 && offsetof(TelmaMdiPointer, second) == 4);
TELMA_RECORD_ASSERT(mdi_pointer_third, offsetof(TelmaMdiPointer, third) == 8 && offsetof(TelmaMdiPointer, fourth) == 12);
TELMA_RECORD_ASSERT(mdi_pointer_o8, sizeof(TelmaMdiPointerO8) == 16);
TELMA_RECORD_ASSERT(uv_pointer, sizeof(TelmaUvPointer) == 264 && offsetof(TelmaUvPointer, value1) == 248);
TELMA_RECORD_ASSERT(uv_pointer_words, offsetof(TelmaUvPointer, word1) == 260 && offsetof(TelmaUvPointer, word2) == 262);
/* ---- Data folders ------------------------------------------------------------------------
   Paths are NUL-terminated texts of at most 255 characters; a text that does not fit its
   request field is refused with 5 before anything is sent, a null one with 5, detail 2. */
#define TELMA_PDF_PATH 256        /* the path buffers of cnc_rdpdf_curdir, cnc_pdf_rdmain, cnc_pdf_rdactpt */
#define TELMA_PDF_DRIVE_MAX 411   /* as many drive names as one reply can carry */
#define TELMA_PDF_LOCK_MAX 19     /* as many locked paths as one reply can carry */

/* The drives (cnc_rdpdf_drive). */
typedef struct TelmaPdfDrives {
    int16_t count;
    int16_t reserved;    /* not written */
    char drive[TELMA_PDF_DRIVE_MAX][12];
} TelmaPdfDrives;

/* Four values of a drive (cnc_rdpdf_inf). */
typedef struct TelmaPdfInfo {
    uint32_t value[4];
} TelmaPdfInfo;

/* The folder and the entries asked for (cnc_rdpdf_alldir, cnc_rdpdf_subdir): 218 bytes. */
typedef struct TelmaPdfQuery {
    char path[212];      /* NUL-terminated */
    int16_t index;       /* the first entry */
    int16_t word2;       /* cnc_rdpdf_alldir: request argument 4 */
    int16_t word3;       /* cnc_rdpdf_alldir: request argument 3 */
} TelmaPdfQuery;

/* One entry of a folder (cnc_rdpdf_alldir): 128 bytes. */
typedef struct TelmaPdfEntry {
    int16_t word[7];
    char reserved[6];    /* not written */
    int32_t value1;
    int32_t value2;
    char name[36];       /* texts as the controller sent them */
    char text[52];
    char text2[12];
} TelmaPdfEntry;

/* One sub-folder (cnc_rdpdf_subdir): 40 bytes. */
typedef struct TelmaPdfSubdir {
    int16_t word;        /* the low half of the controller's word */
    int16_t reserved;    /* not written */
    char name[36];
} TelmaPdfSubdir;

/* The two counts of a folder (cnc_rdpdf_subdirn): the low halves of the controller's. */
typedef struct TelmaPdfCounts {
    int16_t count[2];
} TelmaPdfCounts;

/* The attribute words of cnc_wrpdf_attr (request arguments 1 and 2). */
typedef struct TelmaPdfAttr {
    uint32_t value[2];
} TelmaPdfAttr;

/* The file of cnc_rdpdf_prginf: 248 bytes. */
typedef struct TelmaPdfProgQuery {
    char path[244];      /* NUL-terminated: at most 243 characters */
    int16_t word1;       /* request argument 1 */
    int16_t word2;       /* 0: request argument 2 is 1, else 0 */
} TelmaPdfProgQuery;

/* Program information of a file (cnc_rdpdf_prginf): 84 bytes. */
typedef struct TelmaPdfProgInfo {
    int16_t word1;
    int16_t word2;
    int16_t words[4];
    int32_t value1;
    int32_t value2;
    char text[52];
    char text2[12];
} TelmaPdfProgInfo;

/* The locked programs (cnc_rdpdf_pglockstat): one 256-byte entry each, as they came. */
typedef struct TelmaPdfLocks {
    char path[TELMA_PDF_LOCK_MAX][256];
} TelmaPdfLocks;

TELMA_RECORD_ASSERT(pdf_drives, sizeof(TelmaPdfDrives) == 4 + 12 * TELMA_PDF_DRIVE_MAX && offsetof(TelmaPdfDrives, drive) == 4);
TELMA_RECORD_ASSERT(pdf_info, sizeof(TelmaPdfInfo) == 16);
TELMA_RECORD_ASSERT(pdf_query, sizeof(TelmaPdfQuery) == 218 && offsetof(TelmaPdfQuery, index) == 212);
TELMA_RECORD_ASSERT(pdf_query_words, offsetof(TelmaPdfQuery, word2) == 214 && offsetof(TelmaPdfQuery, word3) == 216);
TELMA_RECORD_ASSERT(pdf_entry, sizeof(TelmaPdfEntry) == 128 && offsetof(TelmaPdfEntry, value1) == 20);
TELMA_RECORD_ASSERT(pdf_entry_texts, offsetof(TelmaPdfEntry, name) == 28 && offsetof(TelmaPdfEntry, text) == 64);
TELMA_RECORD_ASSERT(pdf_entry_text2, offsetof(TelmaPdfEntry, text2) == 116);
TELMA_RECORD_ASSERT(pdf_subdir, sizeof(TelmaPdfSubdir) == 40 && offsetof(TelmaPdfSubdir, name) == 4);
TELMA_RECORD_ASSERT(pdf_counts, sizeof(TelmaPdfCounts) == 4 && sizeof(TelmaPdfAttr) == 8);
TELMA_RECORD_ASSERT(pdf_progquery, sizeof(TelmaPdfProgQuery) == 248 && offsetof(TelmaPdfProgQuery, word1) == 244);
TELMA_RECORD_ASSERT(pdf_proginfo, sizeof(TelmaPdfProgInfo) == 84 && offsetof(TelmaPdfProgInfo, value1) == 12);
TELMA_RECORD_ASSERT(pdf_proginfo_texts, offsetof(TelmaPdfProgInfo, text) == 20 && offsetof(TelmaPdfProgInfo, text2) == 72);
TELMA_RECORD_ASSERT(pdf_locks, sizeof(TelmaPdfLocks) == 256 * TELMA_PDF_LOCK_MAX);

/* ---- Data server ---- */

/* Folder query of the data-server listing (cnc_dschdir, cnc_rddsfile): 272 bytes. */
typedef struct TelmaDsQuery {
    char pattern[256];
    uint32_t value1;
    uint32_t value2;   /* the index a later batch starts from */
    uint16_t count;    /* entries asked, at most 32 */
    uint16_t word1;
    uint16_t word2;
    uint16_t reserved;
} TelmaDsQuery;

/* Folder header of a data-server listing: 276 bytes. */
typedef struct TelmaDsHeader {
    int16_t word;
    int16_t reserved;
    int32_t value1;
    int32_t first;   /* index of the first entry */
    int32_t last;    /* index of the last entry */
    int32_t value2;
    char folder[256];
} TelmaDsHeader;

/* One data-server folder entry: 184 bytes, as on the wire. */
typedef struct TelmaDsEntry {
    int16_t kind;
    int16_t attribute;
    int16_t words[4];
    int32_t value1;
    int32_t value2;
    char name[36];
    char text[128];
} TelmaDsEntry;

/* The M198 folder of a kind (eth_rddsm198dir): the reply data as it came, byte for byte. The
   buffer holds the largest reply data one block can bring (a 4950-byte body less the block
   count and the 16-byte reply header); at most the data that arrived is copied, and the bytes
   behind it are left as they were. */
#define TELMA_DS_M198DIR_MAX 4932
typedef struct TelmaDsM198Dir {
    char data[TELMA_DS_M198DIR_MAX];
} TelmaDsM198Dir;

/* The data-server log (eth_rdlog): the head and the entries as the controller lays them out.
   The buffer holds 16 + 84 * count bytes for the count argument: at most that many entries
   are written, and no more than the reply asks for and carries whole. count is the number
   of entries written; the entries behind them are left as they were. */
#define TELMA_ETH_LOG_ENTRY 84
typedef struct TelmaEthLog {
    uint16_t count;
    uint8_t head[14];
    uint8_t entry[1][TELMA_ETH_LOG_ENTRY];
} TelmaEthLog;

TELMA_RECORD_ASSERT(ds_query, sizeof(TelmaDsQuery) == 272 && offsetof(TelmaDsQuery, value1) == 256);
TELMA_RECORD_ASSERT(ds_query_count, offsetof(TelmaDsQuery, count) == 264 && offsetof(TelmaDsQuery, word2) == 268);
TELMA_RECORD_ASSERT(ds_header, sizeof(TelmaDsHeader) == 276 && offsetof(TelmaDsHeader, first) == 8);
TELMA_RECORD_ASSERT(ds_header_folder, offsetof(TelmaDsHeader, last) == 12 && offsetof(TelmaDsHeader, folder) == 20);
TELMA_RECORD_ASSERT(ds_entry, sizeof(TelmaDsEntry) == 184 && offsetof(TelmaDsEntry, value1) == 12);
TELMA_RECORD_ASSERT(ds_entry_name, offsetof(TelmaDsEntry, name) == 20 && offsetof(TelmaDsEntry, text) == 56);
TELMA_RECORD_ASSERT(ds_m198dir, sizeof(TelmaDsM198Dir) == TELMA_DS_M198DIR_MAX);
TELMA_RECORD_ASSERT(eth_log, sizeof(TelmaEthLog) == 100 && offsetof(TelmaEthLog, head) == 2);
TELMA_RECORD_ASSERT(eth_log_entry, offsetof(TelmaEthLog, entry) == 16);

/* ---- Program conversion records. Their layouts are the controller's, byte for byte: the
   table records are packed (a double may stand at any offset). */

/* Conversion information, second form (cnc_rdptcnvinfo2): 160 bytes. */
typedef struct PtConvInfo2 {
    uint16_t words1[10];
    uint16_t words2[10];
    uint32_t values1[10];
    uint32_t values2[10];
    uint16_t words3[10];
    uint16_t words4[10];
} PtConvInfo2;

/* Conversion comment (cnc_rdptcomment): 328 bytes; the texts as sent, not terminated. */
typedef struct PtComment {
    uint32_t value;
    uint8_t raw[4];
    char text[10][32];
} PtComment;

#pragma pack(push, 1)
/* Axis table state (cnc_rdptaxitablestatus): 46 bytes. */
typedef struct PtAxisTable {
    double values[4];
    uint16_t words[7];
} PtAxisTable;

/* Spindle table state (cnc_rdptsptablestatus): 55 bytes. */
typedef struct PtSpindleTable {
    double values[4];
    uint32_t longs[3];
    uint16_t words[5];
    uint8_t byte;
} PtSpindleTable;

/* Axis function table state (cnc_rdptaxfunctablestatus): 52 bytes. */
typedef struct PtAxisFunctionTable {
    double values[3];
    uint32_t longs[3];
    uint16_t words[8];
} PtAxisFunctionTable;
#pragma pack(pop)

TELMA_RECORD_ASSERT(pt_conv_info2, sizeof(PtConvInfo2) == 160 && offsetof(PtConvInfo2, values1) == 40);
TELMA_RECORD_ASSERT(pt_conv_info2_words, offsetof(PtConvInfo2, words3) == 120 && offsetof(PtConvInfo2, words4) == 140);
TELMA_RECORD_ASSERT(pt_comment, sizeof(PtComment) == 328 && offsetof(PtComment, text) == 8);
TELMA_RECORD_ASSERT(pt_axis_table, sizeof(PtAxisTable) == 46 && offsetof(PtAxisTable, words) == 32);
TELMA_RECORD_ASSERT(pt_spindle_table, sizeof(PtSpindleTable) == 55 && offsetof(PtSpindleTable, longs) == 32);
TELMA_RECORD_ASSERT(pt_spindle_words, offsetof(PtSpindleTable, words) == 44 && offsetof(PtSpindleTable, byte) == 54);
TELMA_RECORD_ASSERT(pt_axis_function, sizeof(PtAxisFunctionTable) == 52 && offsetof(PtAxisFunctionTable, longs) == 24);
TELMA_RECORD_ASSERT(pt_axis_function_words, offsetof(PtAxisFunctionTable, words) == 36);

/* C-executor files and SRAM; FROM and SRAM files. */
typedef struct TelmaCexeDirEntry {
    char name[12];
    int32_t first;
    int32_t second;
    int16_t words[6];
} TelmaCexeDirEntry;

typedef struct TelmaFromInfoEntry {
    char name[12];
    int32_t first;
    int32_t second;
} TelmaFromInfoEntry;
/* One FROM type: at most 128 entries. */
typedef struct TelmaFromInfo {
    int32_t type;
    char name[12];
    int32_t count;
    TelmaFromInfoEntry entries[128];
} TelmaFromInfo;

typedef struct TelmaFromListEntry {
    char name[12];
    int32_t value;
} TelmaFromListEntry;
typedef struct TelmaFromList {
    char name[12];
    int32_t count;
    TelmaFromListEntry entries[128];
} TelmaFromList;

typedef struct TelmaSramArea {
    int16_t first;
    char reserved[2]; /* not written */
    int32_t second;
    int32_t third;
} TelmaSramArea;

typedef struct TelmaSramInfoArea {
    char name[12];
    int32_t value;
    int16_t count; /* names written, at most 6 */
    char names[6][16];
    char reserved[2]; /* not written */
} TelmaSramInfoArea;
/* More areas than one reply can carry. */
typedef struct TelmaSramInfo {
    int32_t count;
    TelmaSramInfoArea areas[64];
} TelmaSramInfo;

TELMA_RECORD_ASSERT(cexe_dir_entry, sizeof(TelmaCexeDirEntry) == 32 && offsetof(TelmaCexeDirEntry, words) == 20);
TELMA_RECORD_ASSERT(cexe_dir_values, offsetof(TelmaCexeDirEntry, first) == 12 && offsetof(TelmaCexeDirEntry, second) == 16);
TELMA_RECORD_ASSERT(from_info_entry, sizeof(TelmaFromInfoEntry) == 20 && offsetof(TelmaFromInfoEntry, second) == 16);
TELMA_RECORD_ASSERT(from_info, sizeof(TelmaFromInfo) == 2580 && offsetof(TelmaFromInfo, count) == 16);
TELMA_RECORD_ASSERT(from_info_entries, offsetof(TelmaFromInfo, entries) == 20 && offsetof(TelmaFromInfo, name) == 4);
TELMA_RECORD_ASSERT(from_list_entry, sizeof(TelmaFromListEntry) == 16 && offsetof(TelmaFromListEntry, value) == 12);
TELMA_RECORD_ASSERT(from_list, sizeof(TelmaFromList) == 2064 && offsetof(TelmaFromList, entries) == 16);
TELMA_RECORD_ASSERT(sram_area, sizeof(TelmaSramArea) == 12 && offsetof(TelmaSramArea, second) == 4);
TELMA_RECORD_ASSERT(sram_info_area, sizeof(TelmaSramInfoArea) == 116 && offsetof(TelmaSramInfoArea, names) == 18);
TELMA_RECORD_ASSERT(sram_info_count, offsetof(TelmaSramInfoArea, count) == 16 && offsetof(TelmaSramInfoArea, value) == 12);
TELMA_RECORD_ASSERT(sram_info, sizeof(TelmaSramInfo) == 4 + 64 * 116 && offsetof(TelmaSramInfo, areas) == 4);


/* ---- Unsolicited messaging ---- */

/* One PMC byte range of a message (cnc_wrunsolicprm, cnc_rdunsolicprm): 12 bytes. */
typedef struct UnsolicitedItem {
    int16_t kind;        /* 1: a PMC byte range */
    int16_t addressType; /* PMC address type 0 to 12 */
    int16_t start;       /* first byte address */
    int16_t size;        /* bytes */
    uint8_t reserved[4];
} UnsolicitedItem;

/* The parameter block of a message type, first layout: 68 bytes. */
#define UNSOLICITED_MAX_ITEMS 3
typedef struct UnsolicitedParams {
    char address[16];    /* destination IPv4 address, dotted, NUL-terminated */
    uint16_t port;
    uint16_t signalArea; /* PMC address type of the signal address: 5 (R) or 12 (E) */
    int16_t signalAddress;
    int16_t settingA;
    int16_t settingB;
    int16_t settingC;
    int16_t itemCount;   /* 1 to 3 */
    uint8_t reserved[2];
    UnsolicitedItem items[UNSOLICITED_MAX_ITEMS];
} UnsolicitedParams;

/* One item of the second layout: 16 bytes. kind 1 or 2 a PMC byte range (count bytes), 3
   macro variables, 4 one real-time macro variable, 5 real-time macro variables (count
   variables). */
typedef struct UnsolicitedItem2 {
    uint16_t kind;
    uint8_t reserved[2];
    uint16_t path;       /* the path or PMC unit the item is read from */
    int16_t addressType; /* PMC kinds only */
    uint32_t start;
    uint32_t count;
} UnsolicitedItem2;

/* The parameter block of a message type, second layout: 164 bytes. */
typedef struct UnsolicitedParams2 {
    char address[64];    /* destination address text, carried as 64 bytes */
    uint32_t port;       /* the low 16 bits travel */
    uint16_t settingA;
    uint16_t settingB;
    uint16_t settingC;
    uint8_t reserved1[10];
    uint16_t signalKind; /* 1 to 4 */
    uint8_t reserved2[2];
    uint16_t signalWord1;
    uint16_t signalWord2; /* travels with signal kinds 1 and 2 only */
    uint32_t valueA;
    uint32_t valueB;
    uint16_t itemCount;  /* 1 to 3 */
    uint8_t reserved3[14];
    UnsolicitedItem2 items[UNSOLICITED_MAX_ITEMS];
} UnsolicitedParams2;

/* A received message (cnc_rdunsolicmsg): the caller points each entry's data at room for
   the item's bytes. At most UNSOLICITED_MAX_ITEMS entries are written. */
typedef struct UnsolicitedMessageEntry {
    uint16_t length;     /* bytes */
    uint8_t reserved[2];
    void* data;
} UnsolicitedMessageEntry;
typedef struct UnsolicitedMessage {
    uint16_t count;
    uint8_t reserved[2];
    UnsolicitedMessageEntry entries[UNSOLICITED_MAX_ITEMS];
} UnsolicitedMessage;

/* A received message (cnc_rdunsolicmsg2): kind 1 bytes (length bytes), kinds 3 to 5 host
   doubles (length values); the caller points data at room for them. */
typedef struct UnsolicitedMessageEntry2 {
    uint16_t kind;
    uint8_t reserved1[2];
    uint16_t attribute;
    uint8_t reserved2[2];
    uint32_t length;
    void* data;
} UnsolicitedMessageEntry2;
typedef struct UnsolicitedMessage2 {
    uint16_t count;
    uint8_t reserved[2];
    UnsolicitedMessageEntry2 entries[UNSOLICITED_MAX_ITEMS];
} UnsolicitedMessage2;

TELMA_RECORD_ASSERT(unsolic_item, sizeof(UnsolicitedItem) == 12 && offsetof(UnsolicitedItem, size) == 6);
TELMA_RECORD_ASSERT(unsolic_params, sizeof(UnsolicitedParams) == 68 && offsetof(UnsolicitedParams, port) == 16);
TELMA_RECORD_ASSERT(unsolic_params_fields, offsetof(UnsolicitedParams, signalAddress) == 20 && offsetof(UnsolicitedParams, itemCount) == 28);
TELMA_RECORD_ASSERT(unsolic_params_items, offsetof(UnsolicitedParams, items) == 32);
TELMA_RECORD_ASSERT(unsolic_item2, sizeof(UnsolicitedItem2) == 16 && offsetof(UnsolicitedItem2, path) == 4 &&
                     offsetof(UnsolicitedItem2, start) == 8 && offsetof(UnsolicitedItem2, count) == 12);
TELMA_RECORD_ASSERT(unsolic_params2, sizeof(UnsolicitedParams2) == 164 && offsetof(UnsolicitedParams2, port) == 64);
TELMA_RECORD_ASSERT(unsolic_params2_fields, offsetof(UnsolicitedParams2, settingC) == 72 && offsetof(UnsolicitedParams2, signalKind) == 84 &&
                     offsetof(UnsolicitedParams2, signalWord1) == 88 && offsetof(UnsolicitedParams2, valueA) == 92);
TELMA_RECORD_ASSERT(unsolic_params2_items, offsetof(UnsolicitedParams2, valueB) == 96 && offsetof(UnsolicitedParams2, itemCount) == 100 &&
                     offsetof(UnsolicitedParams2, items) == 116);
/* Entries of 8 and 16 bytes where pointers have 32 bits; the pointer widens them elsewhere. */
TELMA_RECORD_ASSERT(unsolic_msg_entry, offsetof(UnsolicitedMessageEntry, data) == (sizeof(void*) == 4 ? 4 : 8) &&
                     sizeof(UnsolicitedMessageEntry) == (sizeof(void*) == 4 ? 8 : 16));
TELMA_RECORD_ASSERT(unsolic_msg_entry2, offsetof(UnsolicitedMessageEntry2, length) == 8 &&
                     offsetof(UnsolicitedMessageEntry2, data) == (sizeof(void*) == 4 ? 12 : 16) &&
                     sizeof(UnsolicitedMessageEntry2) == (sizeof(void*) == 4 ? 16 : 24));
TELMA_RECORD_ASSERT(unsolic_msg, offsetof(UnsolicitedMessage, entries) == (sizeof(void*) == 4 ? 4 : 8) &&
                     offsetof(UnsolicitedMessage2, entries) == (sizeof(void*) == 4 ? 4 : 8));

#ifdef __cplusplus
}
#endif

#endif
