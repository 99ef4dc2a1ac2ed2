/* Caller-visible records of the tools functions.

   Records that carry a range (TelmaGroupInfo, TelmaGroupWords, TelmaToolRange,
   TelmaToolGroupTools) are variable in length: the caller allocates as many bytes as it
   passes in the function's length argument, and the entries run on past the one declared
   here. Arrays of entries (TelmaGroupInfo4, TelmaToolGroup, TelmaExchangeGroup,
   TelmaToolEntry) hold as many entries as the caller's count asks for. */
#ifndef TELMA_TOOLS_H
#define TELMA_TOOLS_H

#include <stddef.h>
#include <stdint.h>

#include "telma_record_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- tool life groups ---- */

/* cnc_rdgrpinfo: 8-byte head, then 16 bytes per group. */
typedef struct TelmaGroupInfoEntry {
    int32_t toolCount; /* number of tools */
    int32_t life;      /* life value */
    int32_t count;     /* life counter */
    int32_t word3;     /* group word 3 */
} TelmaGroupInfoEntry;
typedef struct TelmaGroupInfo {
    int16_t first;   /* first group asked for */
    int16_t reserved1;
    int16_t last;    /* last group delivered */
    int16_t reserved2;
    TelmaGroupInfoEntry entry[1];
} TelmaGroupInfo;

/* cnc_rdgrpinfo2 (group word 6), cnc_rdgrpinfo3 (group word 7), cnc_rdusetlno (tool
   numbers in use): 8-byte head, then one 32-bit value per item. */
typedef struct TelmaGroupWords {
    int16_t first;
    int16_t reserved1;
    int16_t last;
    int16_t reserved2;
    int32_t value[1];
} TelmaGroupWords;

/* cnc_rdgrpinfo4: one 28-byte entry per group. */
typedef struct TelmaGroupInfo4 {
    int16_t group;
    int16_t reserved;
    int32_t toolCount;
    int32_t life;
    int32_t count;
    int32_t word3;
    int32_t word6;
    int32_t word7;
} TelmaGroupInfo4;

/* cnc_rdtlgrp: one 32-byte entry per group. */
typedef struct TelmaToolGroup {
    int32_t toolCount;
    int32_t word1;
    int32_t life;
    int32_t count;
    int32_t word5;
    int32_t word6;
    int32_t word7;
    int16_t inUse;   /* 1 for the group in use */
    int16_t word3;   /* low 16 bits of group word 3 */
} TelmaToolGroup;

/* cnc_rdtoolrng: 8-byte head, then 12 bytes per group. */
typedef struct TelmaToolRangeEntry {
    int32_t toolCount;
    int32_t life;
    int32_t count;
} TelmaToolRangeEntry;
typedef struct TelmaToolRange {
    int16_t first;
    int16_t reserved1;
    int16_t last;
    int16_t reserved2;
    TelmaToolRangeEntry entry[1];
} TelmaToolRange;

/* One value of a group or of a tool: cnc_rdcount, cnc_rdlife, cnc_rdntool (number unused),
   cnc_rd1length, cnc_rd1radius, cnc_t1info, cnc_rd2length, cnc_rd2radius, cnc_t2info,
   cnc_toolnum (number: the tool number or index as reported). */
typedef struct TelmaToolLifeValue {
    int16_t group;   /* 0 when the controller reports no such group or tool */
    int16_t number;
    int32_t value;
} TelmaToolLifeValue;

/* cnc_rdngrp. */
typedef struct TelmaGroupCount {
    int32_t reserved;
    int32_t count;
} TelmaGroupCount;

/* cnc_rdmaxgrp, cnc_rdmaxtool. */
typedef struct TelmaGroupMax {
    int32_t reserved1;
    int16_t value;
    int16_t reserved2;
} TelmaGroupMax;

/* cnc_rdtlinfo. */
typedef struct TelmaToolLifeInfo {
    int32_t word[4];
} TelmaToolLifeInfo;

/* cnc_rdusegrpid. */
typedef struct TelmaUsedGroupId {
    int32_t reserved;
    int32_t used0;
    int32_t groupInUse;   /* the group in use */
    int32_t used2;
} TelmaUsedGroupId;

/* cnc_rdtlusegrp: the three used-group numbers, then group word 6 of each, or -1. */
typedef struct TelmaUsedGroups {
    int32_t used0;
    int32_t groupInUse;
    int32_t used2;
    int32_t word6[3];
} TelmaUsedGroups;

/* cnc_rdexchgtgrp: one 8-byte entry per group. */
typedef struct TelmaExchangeGroup {
    int32_t word[2];
} TelmaExchangeGroup;

/* ---- tools of a group ---- */

/* cnc_rd1tlifedat2. */
typedef struct TelmaToolLifeData2 {
    int16_t group;
    int16_t reserved1;
    int32_t reserved2;
    int32_t number;  /* the tool number as reported */
    int32_t length;
    int32_t radius;
    int32_t info;
} TelmaToolLifeData2;

/* cnc_rd1tlifedata (index unused), cnc_rd2tlifedata. */
typedef struct TelmaToolLifeData {
    int16_t group;
    int16_t index;   /* cnc_rd2tlifedata: the index as reported */
    int32_t number;  /* tool number */
    int32_t length;
    int32_t radius;
    int32_t info;
} TelmaToolLifeData;

/* cnc_rdtltool: one 16-byte entry per tool. */
typedef struct TelmaToolEntry {
    int32_t number;
    int32_t length;
    int32_t radius;
    int32_t info;
} TelmaToolEntry;

/* cnc_rdtoolgrp: a 20-byte head, then 20 bytes per tool. */
typedef struct TelmaToolGroupToolsEntry {
    int32_t index;   /* 1-based position in the group */
    int32_t number;
    int32_t length;
    int32_t radius;
    int32_t info;
} TelmaToolGroupToolsEntry;
typedef struct TelmaToolGroupTools {
    int16_t group;   /* 0 when the controller reports no such group */
    int16_t reserved1;
    int32_t reserved2;
    int32_t toolCount;
    int32_t life;
    int32_t count;
    TelmaToolGroupToolsEntry entry[1];
} TelmaToolGroupTools;

/* cnc_rdgrpid2. */
typedef struct TelmaToolGroupId2 {
    int32_t reserved;
    int32_t number;  /* the tool number asked for */
    int32_t group;
} TelmaToolGroupId2;

/* cnc_rdgrpid. */
typedef struct TelmaToolGroupId {
    int16_t reserved;
    int16_t number;
    int32_t group;
} TelmaToolGroupId;

/* ---- tool life writers ---- */

/* cnc_wr1tlifedat2: the tool addressed by its 32-bit number, then the four values sent. */
typedef struct TelmaToolLifeWrite2 {
    int16_t group;
    int16_t reserved;
    int32_t tool;      /* the tool number the controller looks for */
    int32_t word[4];   /* tool number, length, radius, tool information */
} TelmaToolLifeWrite2;

/* cnc_wr1tlifedata: the same with a 16-bit tool number. */
typedef struct TelmaToolLifeWrite {
    int16_t group;
    int16_t tool;
    int32_t word[4];
} TelmaToolLifeWrite;

/* ---- tool management ---- */

/* cnc_rdtool, cnc_regtool, cnc_wrtool: one tool record of the base format (140 bytes). The
   controller's fields are not named here: their widths, order and conversion are fixed. */
typedef struct TelmaToolMgmt {
    int32_t word[4];      /* 0 */
    uint8_t byte16;       /* 16 */
    uint8_t byte17;       /* 17 */
    uint16_t word18;      /* 18 */
    int16_t short20[2];   /* 20, 22 */
    int32_t long24[2];    /* 24, 28 */
    int16_t short32[5];   /* 32 .. 40 */
    uint16_t word42;      /* 42 */
    uint16_t word44;      /* 44: the wire word 66 when the option bit is clear */
    int16_t short46[2];   /* 46, 48 */
    uint8_t byte50;       /* 50: the wire word 66 when the option bit is set */
    uint8_t unused[9];    /* 51 .. 59: neither read nor written */
    int32_t value[20];    /* 60 .. 136 */
} TelmaToolMgmt;

/* cnc_rdtool_f2, cnc_regtool_f2, cnc_wrtool_f2: format 2 (220 bytes), the same head and a
   longer tail. */
typedef struct TelmaToolMgmt2 {
    int32_t word[4];
    uint8_t byte16;
    uint8_t byte17;
    uint16_t word18;
    int16_t short20[2];
    int32_t long24[2];
    int16_t short32[5];
    uint16_t word42;
    uint16_t word44;
    int16_t short46[2];
    uint8_t byte50;
    uint8_t unused[9];
    int32_t value[40];    /* 60 .. 216 */
} TelmaToolMgmt2;

/* cnc_wrtool2: one item of a tool. The value's width depends on the item: 8 bits (items 5,
   6, 19, 79, 80), 16 bits (7, 8, 9, 12 to 18) or 32 bits (the others), from offset 4. */
typedef struct TelmaToolItem {
    int16_t item;
    int16_t reserved;
    union {
        uint8_t u8;
        int16_t i16;
        int32_t i32;
    } value;
} TelmaToolItem;

/* cnc_rdmagazine, cnc_regmagazine: a magazine and pot number and the pot's value. */
typedef struct TelmaMagazineEntry {
    int16_t magazine;
    int16_t pot;
    uint16_t value;
} TelmaMagazineEntry;

/* cnc_delmagazine. */
typedef struct TelmaMagazinePot {
    int16_t magazine;
    int16_t pot;
} TelmaMagazinePot;

/* cnc_delmag_property (two 16-bit values), cnc_tool_move (a source and a destination). */
typedef struct TelmaToolPlace {
    uint16_t first;
    uint16_t second;
} TelmaToolPlace;

/* cnc_rdmag_property, cnc_wrmag_property. */
typedef struct TelmaMagazineProperty {
    uint16_t magazine;
    uint16_t word2;
    uint8_t byte[4];
    uint16_t word8;
    uint16_t word10;
    int32_t value[4];
} TelmaMagazineProperty;

/* cnc_rdpot_property, cnc_wrpot_property. */
typedef struct TelmaPotProperty {
    uint16_t word0;
    uint16_t word2;
    uint8_t byte[4];
    int32_t value[10];
} TelmaPotProperty;

/* cnc_reg_toolstrage. */
typedef struct TelmaToolStorage {
    int16_t value[3];
} TelmaToolStorage;

/* ---- tool geometry, edge data, laser and punch tool tables, zones ---- */

/* cnc_rdtoolgeom_tlm, cnc_wrtoolgeom_tlm: one geometry size entry, passed as it travels. */
typedef struct TelmaToolGeomEntry {
    uint8_t data[5];
} TelmaToolGeomEntry;

/* cnc_rdedgedata: 52 bytes per entry, laid out by the kind asked for. Bytes a layout does
   not name are not written; kinds other than 0 to 5 write nothing (the entry still counts). */
typedef struct TelmaEdgeData0 {  /* kinds 0, 1, 4, 5 */
    uint16_t word0;
    uint16_t word2;
    int32_t value4[3];    /* 4, 8, 12 */
    uint8_t byte16;
    uint8_t byte17;
    uint8_t unused18[2];
    int16_t short20[2];   /* 20, 22 */
    int32_t value24[2];   /* 24, 28 */
    int16_t short32[2];   /* 32, 34 */
    int32_t value36[4];   /* 36 .. 48 */
} TelmaEdgeData0;
typedef struct TelmaEdgeData2 {  /* kind 2 */
    uint16_t word0;
    uint16_t word2;
    int32_t value[5];     /* 4 .. 20 */
    uint16_t word24;
    uint8_t byte26;
    uint8_t byte27;
    uint8_t unused28[24];
} TelmaEdgeData2;
typedef struct TelmaEdgeData3 {  /* kind 3 */
    uint16_t word[4];     /* 0 .. 6 */
    int32_t value[4];     /* 8 .. 20 */
    uint8_t byte24;
    uint8_t byte25;
    uint16_t word26;
    uint8_t unused28[24];
} TelmaEdgeData3;
typedef union TelmaEdgeData {
    TelmaEdgeData0 k0;
    TelmaEdgeData2 k2;
    TelmaEdgeData3 k3;
    uint8_t raw[52];
} TelmaEdgeData;

/* cnc_wredgedata2: one item of an edge. The value's width depends on the item: 8 bits
   (items 5, 6), 16 bits (8, 9, 12, 13) or 32 bits (the others), from offset 4. */
typedef struct TelmaEdgeItem {
    int16_t item;
    int16_t reserved;
    union {
        uint8_t u8;
        int16_t i16;
        int32_t i32;
    } value;
} TelmaEdgeItem;

/* cnc_rdinterference. */
typedef struct TelmaInterference {
    uint16_t value[2];
} TelmaInterference;

/* cnc_rdtooldata, cnc_wrtooldata: one record of the tool data table (laser and punch paths).
   The 8-bit values go sign-extended when written. */
typedef struct TelmaToolTableData {
    int16_t attribute;
    uint8_t unused2[2];
    int32_t value[9];     /* 4 .. 36: items 0 to 8 */
    int8_t byte40;        /* item 9 */
    uint8_t unused41[3];
    int32_t value44[3];   /* 44, 48, 52: items 10 to 12 */
    int8_t byte56[8];     /* items 13 to 20, protocol 3 or later only */
    uint8_t unused64[4];
} TelmaToolTableData;

/* cnc_rdmultitldt, cnc_wrmultitldt: one record of the multi-tool table, fields named by the
   controller's items they carry. */
typedef struct TelmaMultiTool {
    int16_t attribute;
    int16_t item0;
    int32_t item7;        /* 4 */
    int32_t item8;        /* 8 */
    int32_t item1;        /* 12 */
    int32_t item2;        /* 16 */
    int8_t item9;         /* 20 */
    uint8_t unused21[3];
    int32_t item10;       /* 24 */
    int32_t item11;       /* 28 */
    int32_t item12;       /* 32 */
    int8_t item16;        /* 36 .. 42: protocol 3 or later only */
    int8_t item17;
    int8_t item13;
    int8_t item14;
    int8_t item18;
    int8_t item19;
    int8_t item20;
    uint8_t unused43[21];
} TelmaMultiTool;

/* cnc_rdmtapdata, cnc_wrmtapdata: one record of the multi-tap table. */
typedef struct TelmaMultiTap {
    int16_t attribute;
    uint8_t unused2[2];
    int32_t value[5];     /* items 0, 1, 2, 5, 6 */
    uint8_t unused24[44];
} TelmaMultiTap;

/* cnc_rdacttlzone, cnc_rdtoolzone, cnc_wrtoolzone. */
typedef struct TelmaToolZone {
    uint16_t number;
    uint8_t unused[2];
    int32_t value[2];
} TelmaToolZone;

/* cnc_rdsafetyzone, cnc_wrsafetyzone. */
typedef struct TelmaSafetyZone {
    uint16_t number;
    uint8_t unused[2];
    int32_t value[3];
} TelmaSafetyZone;

/* cnc_rdtlctldata, cnc_wrtlctldata. */
typedef struct TelmaToolControl {
    int16_t word[3];      /* 0, 2, 4 */
    uint8_t unused6[2];
    int32_t value8;
    int32_t value12;
    int32_t value16;
    int32_t value20;
    int8_t byte24;
    uint8_t unused25[3];
} TelmaToolControl;

/* cnc_rdtoolinfo: three counts, then three tables of 16 entries by tool type. */
typedef struct TelmaToolInfo {
    uint16_t count[3];
    uint16_t table[3][16];
} TelmaToolInfo;

/* cnc_rd1punchtl_ex, cnc_wrpunchtl_ex: key0 and key2 are filled before a read; the value at
   4 is 16 or 32 bits wide by the record kind (reading) or the selector (writing). */
typedef struct TelmaPunchTool1 {
    uint16_t key0;
    uint16_t key2;
    union {
        uint16_t u16;
        uint32_t u32;
    } value;
    uint32_t value8;
    uint16_t word12;
    uint16_t word14;
} TelmaPunchTool1;

/* cnc_rd2punchtl_ex: key0 and key4 are filled before the read; the value at 8 as above. */
typedef struct TelmaPunchTool2 {
    uint32_t key0;
    uint16_t key4;
    uint8_t unused6[2];
    union {
        uint16_t u16;
        uint32_t u32;
    } value;
    uint32_t value12;
    uint16_t word16;
    uint16_t word18;
} TelmaPunchTool2;

/* ---- interference-check display ---- */

/* cnc_rdtlgeomsize_ext, cnc_wrtlgeomsize_ext. */
typedef struct TelmaToolGeomSize {
    int32_t value[4];
    uint8_t byte16[3];
    uint8_t raw[9];       /* passed as they travel */
} TelmaToolGeomSize;

/* cnc_rdtdicrntshapeinf. Bytes 4 to 7 and 105 to 111 are not written. */
typedef struct TelmaTdiShapeInfo {
    uint32_t word0;
    uint8_t unused4[4];
    double value[12];
    uint8_t byte104;
    uint8_t unused105[7];
} TelmaTdiShapeInfo;

/* cnc_rdtdifiguredata, cnc_wrtdifiguredata. */
typedef struct TelmaTdiFigure {
    int32_t value[13];
    uint16_t word52;
    uint8_t byte54;
    uint8_t byte55;
} TelmaTdiFigure;

/* cnc_rdtdishapedata, cnc_wrtdishapedata. Bytes 26, 27 and 73 to 75 are not written (and
   are sent as 0). */
typedef struct TelmaTdiShape {
    uint16_t word[13];
    uint8_t unused26[2];
    int32_t value[11];
    uint8_t byte72;
    uint8_t unused73[3];
} TelmaTdiShape;

/* cnc_rdtdimoveaxis, cnc_wrtdimoveaxis. */
typedef struct TelmaTdiPair {
    uint16_t first;
    uint16_t second;
} TelmaTdiPair;
typedef struct TelmaTdiMove {
    uint16_t first;
    uint16_t second;
    int32_t value[4];
    uint16_t third;
    uint16_t fourth;
} TelmaTdiMove;
typedef struct TelmaTdiMoveAxis {
    uint16_t word0;
    uint16_t word2;
    TelmaTdiPair head[3];     /* 4 .. 15 */
    TelmaTdiMove move[2];     /* 16 .. 63 */
    TelmaTdiPair tail[6];     /* 64 .. 87 */
} TelmaTdiMoveAxis;

/* cnc_rdtdinamesetting, cnc_wrtdinamesetting. */
typedef struct TelmaTdiName {
    uint16_t word[4];
    uint8_t raw[12];      /* passed as they travel */
} TelmaTdiName;

/* cnc_rdtdidispsetting, cnc_wrtdidispsetting. */
typedef struct TelmaTdiDisplay {
    uint16_t word0;
    uint16_t word2;
    uint8_t byte4;
    uint8_t byte5;
} TelmaTdiDisplay;

/* cnc_seqrdtdicubeinfo. */
typedef struct TelmaTdiCube {
    uint16_t word[5];
    uint8_t raw[12];      /* passed as they travel */
    uint8_t byte22;
    uint8_t byte23;
} TelmaTdiCube;

/* cnc_rdtdiinfo. */
typedef struct TelmaTdiInfo {
    uint16_t word[8];
} TelmaTdiInfo;

TELMA_RECORD_ASSERT(grpinfo_entry, sizeof(TelmaGroupInfoEntry) == 16);
TELMA_RECORD_ASSERT(grpinfo_head, offsetof(TelmaGroupInfo, last) == 4 && offsetof(TelmaGroupInfo, entry) == 8);
TELMA_RECORD_ASSERT(grpwords_head, offsetof(TelmaGroupWords, last) == 4 && offsetof(TelmaGroupWords, value) == 8);
TELMA_RECORD_ASSERT(grpinfo4_size, sizeof(TelmaGroupInfo4) == 28);
TELMA_RECORD_ASSERT(grpinfo4_tools, offsetof(TelmaGroupInfo4, toolCount) == 4);
TELMA_RECORD_ASSERT(grpinfo4_word7, offsetof(TelmaGroupInfo4, word7) == 24);
TELMA_RECORD_ASSERT(tlgrp_size, sizeof(TelmaToolGroup) == 32);
TELMA_RECORD_ASSERT(tlgrp_in_use, offsetof(TelmaToolGroup, inUse) == 28 && offsetof(TelmaToolGroup, word3) == 30);
TELMA_RECORD_ASSERT(toolrng_entry, sizeof(TelmaToolRangeEntry) == 12 && offsetof(TelmaToolRange, entry) == 8);
TELMA_RECORD_ASSERT(lifevalue_size, sizeof(TelmaToolLifeValue) == 8 && offsetof(TelmaToolLifeValue, value) == 4);
TELMA_RECORD_ASSERT(grpcount_size, sizeof(TelmaGroupCount) == 8);
TELMA_RECORD_ASSERT(grpmax_size, sizeof(TelmaGroupMax) == 8 && offsetof(TelmaGroupMax, value) == 4);
TELMA_RECORD_ASSERT(tlinfo_size, sizeof(TelmaToolLifeInfo) == 16);
TELMA_RECORD_ASSERT(usegrpid_size, sizeof(TelmaUsedGroupId) == 16 && offsetof(TelmaUsedGroupId, used0) == 4);
TELMA_RECORD_ASSERT(tlusegrp_size, sizeof(TelmaUsedGroups) == 24 && offsetof(TelmaUsedGroups, word6) == 12);
TELMA_RECORD_ASSERT(exchgt_size, sizeof(TelmaExchangeGroup) == 8);
TELMA_RECORD_ASSERT(lifedat2_size, sizeof(TelmaToolLifeData2) == 24 && offsetof(TelmaToolLifeData2, number) == 8);
TELMA_RECORD_ASSERT(lifedata_size, sizeof(TelmaToolLifeData) == 20 && offsetof(TelmaToolLifeData, number) == 4);
TELMA_RECORD_ASSERT(tltool_size, sizeof(TelmaToolEntry) == 16);
TELMA_RECORD_ASSERT(toolgrp_entry, sizeof(TelmaToolGroupToolsEntry) == 20);
TELMA_RECORD_ASSERT(toolgrp_head, offsetof(TelmaToolGroupTools, toolCount) == 8 && offsetof(TelmaToolGroupTools, entry) == 20);
TELMA_RECORD_ASSERT(grpid2_size, sizeof(TelmaToolGroupId2) == 12 && offsetof(TelmaToolGroupId2, group) == 8);
TELMA_RECORD_ASSERT(grpid_size, sizeof(TelmaToolGroupId) == 8 && offsetof(TelmaToolGroupId, number) == 2);
TELMA_RECORD_ASSERT(lifewrite2_size, sizeof(TelmaToolLifeWrite2) == 24 && offsetof(TelmaToolLifeWrite2, word) == 8);
TELMA_RECORD_ASSERT(lifewrite_size, sizeof(TelmaToolLifeWrite) == 20 && offsetof(TelmaToolLifeWrite, word) == 4);
TELMA_RECORD_ASSERT(tm_size, sizeof(TelmaToolMgmt) == 140 && offsetof(TelmaToolMgmt, value) == 60);
TELMA_RECORD_ASSERT(tm_fields, offsetof(TelmaToolMgmt, short20) == 20 && offsetof(TelmaToolMgmt, long24) == 24 &&
                                  offsetof(TelmaToolMgmt, short32) == 32 && offsetof(TelmaToolMgmt, word42) == 42 &&
                                  offsetof(TelmaToolMgmt, word44) == 44 && offsetof(TelmaToolMgmt, short46) == 46 &&
                                  offsetof(TelmaToolMgmt, byte50) == 50);
TELMA_RECORD_ASSERT(tm2_size, sizeof(TelmaToolMgmt2) == 220 && offsetof(TelmaToolMgmt2, value) == 60);
TELMA_RECORD_ASSERT(toolitem_size, sizeof(TelmaToolItem) == 8 && offsetof(TelmaToolItem, value) == 4);
TELMA_RECORD_ASSERT(magentry_size, sizeof(TelmaMagazineEntry) == 6 && sizeof(TelmaMagazinePot) == 4);
TELMA_RECORD_ASSERT(place_size, sizeof(TelmaToolPlace) == 4);
TELMA_RECORD_ASSERT(magprop_size, sizeof(TelmaMagazineProperty) == 28 && offsetof(TelmaMagazineProperty, value) == 12);
TELMA_RECORD_ASSERT(potprop_size, sizeof(TelmaPotProperty) == 48 && offsetof(TelmaPotProperty, value) == 8);
TELMA_RECORD_ASSERT(storage_size, sizeof(TelmaToolStorage) == 6);
TELMA_RECORD_ASSERT(geom_entry, sizeof(TelmaToolGeomEntry) == 5);
TELMA_RECORD_ASSERT(edge_size, sizeof(TelmaEdgeData) == 52 && sizeof(TelmaEdgeData0) == 52 &&
                                  sizeof(TelmaEdgeData2) == 52 && sizeof(TelmaEdgeData3) == 52);
TELMA_RECORD_ASSERT(edge0_fields, offsetof(TelmaEdgeData0, byte16) == 16 && offsetof(TelmaEdgeData0, short20) == 20 &&
                                     offsetof(TelmaEdgeData0, value24) == 24 && offsetof(TelmaEdgeData0, short32) == 32 &&
                                     offsetof(TelmaEdgeData0, value36) == 36);
TELMA_RECORD_ASSERT(edge2_fields, offsetof(TelmaEdgeData2, word24) == 24 && offsetof(TelmaEdgeData2, byte27) == 27);
TELMA_RECORD_ASSERT(edge3_fields, offsetof(TelmaEdgeData3, value) == 8 && offsetof(TelmaEdgeData3, word26) == 26);
TELMA_RECORD_ASSERT(edgeitem_size, sizeof(TelmaEdgeItem) == 8 && offsetof(TelmaEdgeItem, value) == 4);
TELMA_RECORD_ASSERT(interference_size, sizeof(TelmaInterference) == 4);
TELMA_RECORD_ASSERT(tooldata_size, sizeof(TelmaToolTableData) == 68 && offsetof(TelmaToolTableData, value) == 4 &&
                                      offsetof(TelmaToolTableData, byte40) == 40 && offsetof(TelmaToolTableData, value44) == 44 &&
                                      offsetof(TelmaToolTableData, byte56) == 56);
TELMA_RECORD_ASSERT(multitool_size, sizeof(TelmaMultiTool) == 64 && offsetof(TelmaMultiTool, item1) == 12 &&
                                       offsetof(TelmaMultiTool, item9) == 20 && offsetof(TelmaMultiTool, item10) == 24 &&
                                       offsetof(TelmaMultiTool, item16) == 36 && offsetof(TelmaMultiTool, item18) == 40);
TELMA_RECORD_ASSERT(multitap_size, sizeof(TelmaMultiTap) == 68 && offsetof(TelmaMultiTap, value) == 4);
TELMA_RECORD_ASSERT(toolzone_size, sizeof(TelmaToolZone) == 12 && offsetof(TelmaToolZone, value) == 4);
TELMA_RECORD_ASSERT(safetyzone_size, sizeof(TelmaSafetyZone) == 16 && offsetof(TelmaSafetyZone, value) == 4);
TELMA_RECORD_ASSERT(toolctl_size, sizeof(TelmaToolControl) == 28 && offsetof(TelmaToolControl, value8) == 8 &&
                                     offsetof(TelmaToolControl, byte24) == 24);
TELMA_RECORD_ASSERT(toolinfo_size, sizeof(TelmaToolInfo) == 102 && offsetof(TelmaToolInfo, table) == 6);
TELMA_RECORD_ASSERT(punch1_size, sizeof(TelmaPunchTool1) == 16 && offsetof(TelmaPunchTool1, value) == 4 &&
                                    offsetof(TelmaPunchTool1, value8) == 8 && offsetof(TelmaPunchTool1, word14) == 14);
TELMA_RECORD_ASSERT(punch2_size, sizeof(TelmaPunchTool2) == 20 && offsetof(TelmaPunchTool2, key4) == 4 &&
                                    offsetof(TelmaPunchTool2, value) == 8 && offsetof(TelmaPunchTool2, word18) == 18);
TELMA_RECORD_ASSERT(geomsize_size, sizeof(TelmaToolGeomSize) == 28 && offsetof(TelmaToolGeomSize, raw) == 19);
TELMA_RECORD_ASSERT(tdishapeinfo_size, sizeof(TelmaTdiShapeInfo) == 112 && offsetof(TelmaTdiShapeInfo, value) == 8 &&
                                          offsetof(TelmaTdiShapeInfo, byte104) == 104);
TELMA_RECORD_ASSERT(tdifigure_size, sizeof(TelmaTdiFigure) == 56 && offsetof(TelmaTdiFigure, word52) == 52);
TELMA_RECORD_ASSERT(tdishape_size, sizeof(TelmaTdiShape) == 76 && offsetof(TelmaTdiShape, value) == 28 &&
                                      offsetof(TelmaTdiShape, byte72) == 72);
TELMA_RECORD_ASSERT(tdimove_size, sizeof(TelmaTdiMoveAxis) == 88 && sizeof(TelmaTdiMove) == 24 &&
                                     offsetof(TelmaTdiMoveAxis, move) == 16 && offsetof(TelmaTdiMoveAxis, tail) == 64);
TELMA_RECORD_ASSERT(tdiname_size, sizeof(TelmaTdiName) == 20 && offsetof(TelmaTdiName, raw) == 8);
TELMA_RECORD_ASSERT(tdidisplay_size, sizeof(TelmaTdiDisplay) == 6);
TELMA_RECORD_ASSERT(tdicube_size, sizeof(TelmaTdiCube) == 24 && offsetof(TelmaTdiCube, byte22) == 22);
TELMA_RECORD_ASSERT(tdiinfo_size, sizeof(TelmaTdiInfo) == 16);

#ifdef __cplusplus
}
#endif

#endif
