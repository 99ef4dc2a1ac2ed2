/* Caller-visible records of the pmc functions. Host byte order, fixed-width fields. */
#ifndef TELMA_PMC_H
#define TELMA_PMC_H

#include <stddef.h>
#include <stdint.h>

#include "telma_record_assert.h"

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

/* Largest data of one PMC reply block. The readers whose caller gives no size bound their
   copies by it: pmc_rdioconfigtitle and pmc_rdmessagetitle write a NUL-terminated text of at
   most PMC_REPLY_DATA_MAX bytes (fewer when the reply is shorter), and pmc_rdpmcinfo at most
   PMC_INFO_AREAS entries. */
#define PMC_REPLY_DATA_MAX 1432

/* pmc_rdpmcinfo: the address areas of the PMC. The reply bounds the entries: at most
   PMC_INFO_AREAS of them; count is the number of entries stored. */
#define PMC_INFO_AREAS ((PMC_REPLY_DATA_MAX - 4) / 12)
typedef struct PmcAreaInfo {
    uint8_t letter;      /* area letter */
    uint8_t attribute;
    uint16_t first;      /* first address number */
    uint16_t last;       /* last address number */
} PmcAreaInfo;
typedef struct PmcInfoRecord {
    int16_t count;
    PmcAreaInfo areas[PMC_INFO_AREAS];
} PmcInfoRecord;

/* pmc_rdpmctitle: the sequence program's title data, as the controller sends it (texts are
   not terminated by the library; bytes no field fills are zero). */
typedef struct PmcTitleRecord {
    char field1[48];
    char field2[48];
    char field3[48];
    char field4[8];
    char field5[4];
    char field6[48];
    char field7[32];
    char field8[48];
    char field9[48];
    char field10[48];
} PmcTitleRecord;

/* pmc_rdpmctitle2: the longer title record; fields 4 and 5 take two copies each. */
typedef struct PmcTitle2Record {
    char field1[48];
    char field2[48];
    char field3[48];
    char field4[16];
    char field5[16];
    char field6[48];
    char field7[32];
    char field8[48];
    char field9[48];
    char field10[48];
} PmcTitle2Record;

/* pmc_read_pmc_software_version: 12 bytes as the controller sends them. */
#define PMC_SOFTWARE_VERSION_SIZE 12

/* pmc_read_seq_program_and_momory_type. */
typedef struct PmcSeqProgramRecord {
    uint32_t value[4];
    char text1[32];
    char text2[32];
} PmcSeqProgramRecord;

/* Control data: one entry of pmc_rdcntldata and its sisters. */
typedef struct PmcControlDataEntry {
    uint8_t byte1;
    uint8_t byte2;
    uint16_t word1;
    uint16_t word2;
    uint8_t unused[2];   /* neither read nor written */
} PmcControlDataEntry;

/* Most entries one read delivers, and one write sends. */
#define PMC_CNTL_READ_ENTRIES 179
#define PMC_CNTL_WRITE_ENTRIES 177

/* The caller's record of the control-data readers and writers; length arguments state its
   real size (6 + 8 bytes per entry). */
typedef struct PmcControlDataRecord {
    uint16_t first;      /* first entry number */
    uint16_t reserved;   /* not used by the library */
    uint16_t last;       /* last entry number */
    PmcControlDataEntry entries[PMC_CNTL_READ_ENTRIES];
} PmcControlDataRecord;

/* pmc_rdpmcparam and pmc_wrpmcparam: 1 to this many bytes in one block. */
#define PMC_PARAM_MAX_BYTES 1024

TELMA_RECORD_ASSERT(range_head, offsetof(PmcRangeRecord, u) == 8);
TELMA_RECORD_ASSERT(range_end, offsetof(PmcRangeRecord, end) == 6);
TELMA_RECORD_ASSERT(range_size, sizeof(PmcRangeRecord) == 8 + PMC_RANGE_DATA_BYTES);
TELMA_RECORD_ASSERT(float_size, sizeof(float) == 4 && sizeof(double) == 8);
TELMA_RECORD_ASSERT(info_area, sizeof(PmcAreaInfo) == 6 && offsetof(PmcAreaInfo, first) == 2);
TELMA_RECORD_ASSERT(info_record, offsetof(PmcInfoRecord, areas) == 2 && sizeof(PmcInfoRecord) == 2 + 6 * PMC_INFO_AREAS);
TELMA_RECORD_ASSERT(title_size, sizeof(PmcTitleRecord) == 380);
TELMA_RECORD_ASSERT(title_fields, offsetof(PmcTitleRecord, field4) == 144 && offsetof(PmcTitleRecord, field5) == 152 &&
                               offsetof(PmcTitleRecord, field6) == 156 && offsetof(PmcTitleRecord, field7) == 204 &&
                               offsetof(PmcTitleRecord, field8) == 236 && offsetof(PmcTitleRecord, field10) == 332);
TELMA_RECORD_ASSERT(title2_size, sizeof(PmcTitle2Record) == 400);
TELMA_RECORD_ASSERT(title2_fields, offsetof(PmcTitle2Record, field4) == 144 && offsetof(PmcTitle2Record, field5) == 160 &&
                                offsetof(PmcTitle2Record, field6) == 176 && offsetof(PmcTitle2Record, field7) == 224 &&
                                offsetof(PmcTitle2Record, field8) == 256 && offsetof(PmcTitle2Record, field10) == 352);
TELMA_RECORD_ASSERT(seq_program, sizeof(PmcSeqProgramRecord) == 80 && offsetof(PmcSeqProgramRecord, text2) == 48);
TELMA_RECORD_ASSERT(cntl_entry, sizeof(PmcControlDataEntry) == 8 && offsetof(PmcControlDataEntry, word2) == 4);
TELMA_RECORD_ASSERT(cntl_record, offsetof(PmcControlDataRecord, last) == 4 && offsetof(PmcControlDataRecord, entries) == 6 &&
                              sizeof(PmcControlDataRecord) == 6 + 8 * PMC_CNTL_READ_ENTRIES);

/* ---- Range writes, multi-range access, address services ---------------------------------- */

/* pmc_wrpmcrng and pmc_wrpmcrng2 take a PmcRangeRecord as pmc_rdpmcrng fills it. */

/* pmc_rdwrpmcrng: one range of long words to read or write; up to PMC_ACCESS_MAX_ENTRIES in
   one call. status is written by the call: 0 done, 5 kind, 4 data type, 3 first address,
   2 size (or no data area for a size above 0), 10 over the exchange's budget, any other
   value the controller's result for that range. */
#define PMC_ACCESS_MAX_ENTRIES 32
#define PMC_ACCESS_READ 0
#define PMC_ACCESS_WRITE 1
typedef struct PmcRangeAccessRecord {
    uint16_t kind;          /* PMC_ACCESS_READ or PMC_ACCESS_WRITE */
    int16_t addressType;
    int16_t dataType;       /* 0 byte, 1 word, 2 long word: chooses the byte arrangement */
    uint16_t first;         /* first address, a multiple of 4 */
    int16_t size;           /* bytes, 0 or more and a multiple of 4 */
    uint16_t arrangement;   /* 1: the arrangement by data type; other values: host-order long words */
    uint16_t status;
    uint16_t reserved;
    void* data;             /* size bytes, read into or written from */
} PmcRangeAccessRecord;

/* pmc_get_address_entry: one address entry of the PMC. */
typedef struct PmcAddressEntry {
    uint16_t word1;
    uint16_t word2;
    uint32_t long1;
    uint32_t long2;
} PmcAddressEntry;

/* pmc_convert_from_string_to_address: the address an address text names. */
typedef struct PmcAddressRecord {
    uint16_t word1;
    uint16_t word2;
    uint32_t address;
    uint16_t word3;
    uint16_t word4;
} PmcAddressRecord;

/* pmc_convert_from_string_to_address sends at most this many characters of its text. */
#define PMC_ADDRESS_TEXT_MAX 83
/* pmc_parse_string_into_pmc_address and pmc_write_cnc_dido send at most this many data bytes
   (the text with its NUL, the DI/DO data); more gives 2. pmc_convert_pmc_address_to_string
   and pmc_read_cnc_dido copy at most PMC_REPLY_DATA_MAX bytes of the reply unchanged (the
   DI/DO reader no more than its length). */
#define PMC_REQUEST_DATA_MAX 1420

/* pmc_rdpmcsemem and pmc_wrpmcsemem: the permitted memory windows. */
#define PMC_SEMEM_MAX_WINDOWS 32

TELMA_RECORD_ASSERT(access_fields, offsetof(PmcRangeAccessRecord, dataType) == 4 &&
                                 offsetof(PmcRangeAccessRecord, size) == 8 &&
                                 offsetof(PmcRangeAccessRecord, status) == 12 &&
                                 offsetof(PmcRangeAccessRecord, data) == 16);
TELMA_RECORD_ASSERT(access_size, sizeof(PmcRangeAccessRecord) == 16 + sizeof(void*));
TELMA_RECORD_ASSERT(address_entry, sizeof(PmcAddressEntry) == 12 && offsetof(PmcAddressEntry, long1) == 4 &&
                                 offsetof(PmcAddressEntry, long2) == 8);
TELMA_RECORD_ASSERT(address_record, sizeof(PmcAddressRecord) == 12 && offsetof(PmcAddressRecord, address) == 4 &&
                                  offsetof(PmcAddressRecord, word3) == 8 && offsetof(PmcAddressRecord, word4) == 10);

/* ---- FL-net data, pbm parameters and mode, the ladder screen request ---- */

/* flnt_rdnetwork, flnt_rdnetwork2: network status. */
typedef struct FlntNetworkStatus {
    uint8_t byte0, byte1;
    uint16_t word[4];
} FlntNetworkStatus;

/* flnt_rdnodeinfo, flnt_rdnodeinfo2: node information. */
typedef struct FlntNodeInfo {
    uint8_t head[36];
    uint16_t word[6];
    uint8_t tail[4];
} FlntNodeInfo;

/* The parameter block as flnt_wrparam writes it: bytes in host order; the 16-bit fields lie at
   the offsets FLNT_PARAM_WORDS lists and are aligned. */
typedef struct FlntParamBlock {
    uint8_t bytes[132];
} FlntParamBlock;
#define FLNT_PARAM_WORDS 52, 54, 56, 58, 66, 70, 74, 76, 78, 82, 84, 86, 90, 92, 98, 102, 106, 108, 110, 114, 116, 122, 124, 128, 130
#define FLNT_PARAM_PREFIX_BYTES 29

/* flnt_rdparam, flnt_rdparam2: 16 bytes, then the parameter block. */
typedef struct FlntParamRecord {
    uint8_t head[16];
    FlntParamBlock block;
} FlntParamRecord;

/* flnt_rdentry: the participating-node table. */
typedef struct FlntEntryTable {
    uint8_t head[4];
    uint32_t word[8];
} FlntEntryTable;

typedef struct FlntLog {
    uint32_t word[17];
} FlntLog;

typedef struct FlntLog2 {
    uint32_t word[17];
    uint16_t word17;
    uint8_t byte70, byte71;
} FlntLog2;

/* flnt_rdmsg: the caller's buffer holds the count, 14 bytes not written, then `count`
   messages (FLNT_MSG_LIST_BYTES(count) bytes in all). */
typedef struct FlntMessage {
    uint16_t number;
    uint8_t head[6];
    uint8_t text[32];
} FlntMessage;
typedef struct FlntMessageList {
    int16_t count;
    uint8_t reserved[14];
    FlntMessage message[1];
} FlntMessageList;
#define FLNT_MSG_LIST_BYTES(n) (16 + 40 * (n))
#define FLNT_MSG_PER_REQUEST 35

/* cnc_rdflnetsram and cnc_wrflnetsram move their bytes in pieces of these sizes. */
#define FLNT_SRAM_READ_PIECE 1432
#define FLNT_SRAM_WRITE_PIECE 1420

/* pbm_chg_mode: the mode record. */
typedef struct PbmModeRecord {
    uint8_t byte0, byte1;
    uint16_t word;
} PbmModeRecord;
/* pbm_rd_param and pbm_wr_param: the kinds and their record sizes in bytes. */
#define PBM_KIND0_BYTES 128
#define PBM_KIND1_BYTES 6
#define PBM_KIND20_BYTES 4
#define PBM_KIND21_BYTES 390
#define PBM_KIND22_BYTES 8
#define PBM_KIND40_BYTES 132
#define PBM_KIND41_BYTES 14
#define PBM_READ_KEY_BYTES 2
#define PBM_WRITE_KEY_BYTES 28

/* cnc_pmclad_screen: modes, the screen head and the search records. */
#define PMC_LADDER_POSITION 0
#define PMC_LADDER_ADDRESS_SEARCH 1
#define PMC_LADDER_TEXT_SEARCH 2
typedef struct PmcLadderScreenHead {
    const char* caption; /* NUL-terminated, or null */
    int32_t line;        /* 1 - 8 */
    int32_t column;      /* 0 - 15 */
    int32_t background;  /* 0 - 15 */
} PmcLadderScreenHead;
typedef struct PmcLadderAddressSearch {
    int32_t unit;     /* 1 - 5, or 9 */
    int32_t program;  /* 0, 1 and above, -1 .. -4 */
    int32_t type;     /* address type 0 - 12 */
    int32_t number;   /* 0 or more */
    int32_t bit;      /* 0 - 7 for a bit address, anything else for a byte */
} PmcLadderAddressSearch;
typedef struct PmcLadderTextSearch {
    int32_t unit;
    int32_t program;
    const char* text; /* NUL-terminated; at most 128 characters are used */
} PmcLadderTextSearch;

TELMA_RECORD_ASSERT(flnt_network, sizeof(FlntNetworkStatus) == 10 && offsetof(FlntNetworkStatus, word) == 2);
TELMA_RECORD_ASSERT(flnt_node, sizeof(FlntNodeInfo) == 52 && offsetof(FlntNodeInfo, word) == 36 &&
                             offsetof(FlntNodeInfo, tail) == 48);
TELMA_RECORD_ASSERT(flnt_param, sizeof(FlntParamBlock) == 132 && sizeof(FlntParamRecord) == 148 &&
                              offsetof(FlntParamRecord, block) == 16);
TELMA_RECORD_ASSERT(flnt_entry, sizeof(FlntEntryTable) == 36 && offsetof(FlntEntryTable, word) == 4);
TELMA_RECORD_ASSERT(flnt_log, sizeof(FlntLog) == 68 && sizeof(FlntLog2) == 72 && offsetof(FlntLog2, word17) == 68 &&
                            offsetof(FlntLog2, byte70) == 70);
TELMA_RECORD_ASSERT(flnt_msg, sizeof(FlntMessage) == 40 && offsetof(FlntMessage, head) == 2 &&
                            offsetof(FlntMessage, text) == 8 && offsetof(FlntMessageList, message) == 16);
TELMA_RECORD_ASSERT(pbm_mode, sizeof(PbmModeRecord) == 4 && offsetof(PbmModeRecord, word) == 2);
TELMA_RECORD_ASSERT(ladder_head, offsetof(PmcLadderScreenHead, line) == sizeof(void*) &&
                               offsetof(PmcLadderScreenHead, background) == sizeof(void*) + 8);
TELMA_RECORD_ASSERT(ladder_address, sizeof(PmcLadderAddressSearch) == 20 && offsetof(PmcLadderAddressSearch, bit) == 16);
TELMA_RECORD_ASSERT(ladder_text, offsetof(PmcLadderTextSearch, text) == 8);

/* ---- Fieldbus configuration data ---- */

typedef struct PmcPrfInfo {
    uint16_t word[4]; /* word[0] and word[1] decide the slave-parameter form */
} PmcPrfInfo;

typedef struct PmcPrfConfig {
    uint8_t bytes[24];
} PmcPrfConfig;

typedef struct PmcPrfBusParam {
    int8_t b0, b1;
    uint16_t w2, w4, w6;
    uint8_t b8, b9;
    uint8_t unused10[2];
    uint32_t l12;
    int8_t b16, b17, b18;
    uint8_t b19;
    uint16_t w20, w22, w24;
    uint8_t blk26[6];
    uint8_t blk32[32];
    uint16_t w64;
    uint8_t blk66[62];
    uint8_t blk128[96];
} PmcPrfBusParam;

/* The slave parameters in the long form (fieldbus versions other than 0.0 - 0.7) ... */
typedef struct PmcPrfSlaveParam {
    uint16_t w0, w2;
    uint8_t b4, b5;
    uint8_t blk6[12];
    uint8_t b18, b19, b20, b21;
    int8_t b22;
    uint8_t b23;
    uint16_t w24;
    uint8_t blk26[206];
    uint16_t w232;
    uint8_t blk234[126];
    uint16_t w360;
    uint8_t blk362[30];
    uint8_t blk392[8];
} PmcPrfSlaveParam;

/* ... and in the short form (versions 0.0 - 0.7). */
typedef struct PmcPrfSlaveParamShort {
    uint16_t w0, w2;
    uint8_t b4, b5;
    uint8_t blk6[12];
    uint8_t b18, b19, b20, b21;
    int8_t b22;
    uint8_t b23;
    uint16_t w24;
    uint8_t blk26[32];
    uint16_t w58;
    uint8_t blk60[126];
    uint16_t w186;
    uint8_t blk188[30];
    uint8_t blk218[8];
} PmcPrfSlaveParamShort;

typedef struct PmcPrfSlaveParam2 {
    uint16_t w0;
    uint8_t b2, b3;
    uint8_t blk4[12];
    uint8_t b16, b17, b18, b19;
    uint8_t b20, b21;
    uint16_t w22;
    uint8_t blk24[206];
    uint16_t w230;
    uint8_t blk232[30];
} PmcPrfSlaveParam2;

typedef struct PmcPrfAllocAddr {
    int8_t b0, b1;
    uint16_t w2, w4;
    int8_t b6, b7;
    uint16_t w8, w10;
    int8_t b12, b13;
    uint16_t w14;
} PmcPrfAllocAddr;

/* 17 bytes are read and written (sizeof rounds it up). */
typedef struct PmcPrfSlaveAddr {
    int8_t b0, b1, b2;
    uint8_t unused3;
    uint16_t w4;
    int8_t b6, b7;
    uint16_t w8;
    uint8_t blk10[7];
} PmcPrfSlaveAddr;

typedef struct PmcPrfSlaveId {
    uint16_t w0, w2, w4;
    uint8_t b6;
    int8_t b7;
    uint16_t w8;
} PmcPrfSlaveId;

typedef struct PmcPrfSlaveStatus {
    uint8_t b0, b1, b2, b3;
    uint16_t w4;
} PmcPrfSlaveStatus;

typedef struct PmcPrfIndiAddr {
    uint8_t b0;
    int8_t b1;
    uint16_t w2;
} PmcPrfIndiAddr;

/* 143 bytes are read and written (sizeof rounds it up). */
typedef struct PmcPrfDiDo {
    uint16_t w0, w2;
    uint8_t b4;
    int8_t b5;
    uint16_t w6;
    uint8_t b8;
    int8_t b9;
    uint16_t w10, w12;
    uint8_t b14;
    uint8_t blk15[128];
} PmcPrfDiDo;

TELMA_RECORD_ASSERT(prf_small, sizeof(PmcPrfInfo) == 8 && sizeof(PmcPrfConfig) == 24 && sizeof(PmcPrfSlaveId) == 10 &&
                             offsetof(PmcPrfSlaveId, w8) == 8 && sizeof(PmcPrfSlaveStatus) == 6 &&
                             sizeof(PmcPrfIndiAddr) == 4 && sizeof(PmcPrfAllocAddr) == 16 &&
                             offsetof(PmcPrfAllocAddr, w14) == 14);
TELMA_RECORD_ASSERT(prf_bus, sizeof(PmcPrfBusParam) == 224 && offsetof(PmcPrfBusParam, l12) == 12 &&
                           offsetof(PmcPrfBusParam, w64) == 64 && offsetof(PmcPrfBusParam, blk128) == 128);
TELMA_RECORD_ASSERT(prf_slave, sizeof(PmcPrfSlaveParam) == 400 && offsetof(PmcPrfSlaveParam, w232) == 232 &&
                             offsetof(PmcPrfSlaveParam, w360) == 360 && offsetof(PmcPrfSlaveParam, blk392) == 392 &&
                             sizeof(PmcPrfSlaveParamShort) == 226 && offsetof(PmcPrfSlaveParamShort, w58) == 58 &&
                             offsetof(PmcPrfSlaveParamShort, w186) == 186 &&
                             offsetof(PmcPrfSlaveParamShort, blk218) == 218);
TELMA_RECORD_ASSERT(prf_slave2, sizeof(PmcPrfSlaveParam2) == 262 && offsetof(PmcPrfSlaveParam2, w22) == 22 &&
                              offsetof(PmcPrfSlaveParam2, w230) == 230);
TELMA_RECORD_ASSERT(prf_addr, offsetof(PmcPrfSlaveAddr, w4) == 4 && offsetof(PmcPrfSlaveAddr, blk10) == 10 &&
                            offsetof(PmcPrfDiDo, b14) == 14 && offsetof(PmcPrfDiDo, blk15) == 15);

#ifdef __cplusplus
}
#endif

#endif
