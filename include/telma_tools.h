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

#if defined(__cplusplus)
#define TELMA_TOOLS_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TELMA_TOOLS_ASSERT(name, cond) typedef char telma_tools_assert_##name[(cond) ? 1 : -1]
#endif
TELMA_TOOLS_ASSERT(grpinfo_entry, sizeof(TelmaGroupInfoEntry) == 16);
TELMA_TOOLS_ASSERT(grpinfo_head, offsetof(TelmaGroupInfo, last) == 4 && offsetof(TelmaGroupInfo, entry) == 8);
TELMA_TOOLS_ASSERT(grpwords_head, offsetof(TelmaGroupWords, last) == 4 && offsetof(TelmaGroupWords, value) == 8);
TELMA_TOOLS_ASSERT(grpinfo4_size, sizeof(TelmaGroupInfo4) == 28);
TELMA_TOOLS_ASSERT(grpinfo4_tools, offsetof(TelmaGroupInfo4, toolCount) == 4);
TELMA_TOOLS_ASSERT(grpinfo4_word7, offsetof(TelmaGroupInfo4, word7) == 24);
TELMA_TOOLS_ASSERT(tlgrp_size, sizeof(TelmaToolGroup) == 32);
TELMA_TOOLS_ASSERT(tlgrp_in_use, offsetof(TelmaToolGroup, inUse) == 28 && offsetof(TelmaToolGroup, word3) == 30);
TELMA_TOOLS_ASSERT(toolrng_entry, sizeof(TelmaToolRangeEntry) == 12 && offsetof(TelmaToolRange, entry) == 8);
TELMA_TOOLS_ASSERT(lifevalue_size, sizeof(TelmaToolLifeValue) == 8 && offsetof(TelmaToolLifeValue, value) == 4);
TELMA_TOOLS_ASSERT(grpcount_size, sizeof(TelmaGroupCount) == 8);
TELMA_TOOLS_ASSERT(grpmax_size, sizeof(TelmaGroupMax) == 8 && offsetof(TelmaGroupMax, value) == 4);
TELMA_TOOLS_ASSERT(tlinfo_size, sizeof(TelmaToolLifeInfo) == 16);
TELMA_TOOLS_ASSERT(usegrpid_size, sizeof(TelmaUsedGroupId) == 16 && offsetof(TelmaUsedGroupId, used0) == 4);
TELMA_TOOLS_ASSERT(tlusegrp_size, sizeof(TelmaUsedGroups) == 24 && offsetof(TelmaUsedGroups, word6) == 12);
TELMA_TOOLS_ASSERT(exchgt_size, sizeof(TelmaExchangeGroup) == 8);
TELMA_TOOLS_ASSERT(lifedat2_size, sizeof(TelmaToolLifeData2) == 24 && offsetof(TelmaToolLifeData2, number) == 8);
TELMA_TOOLS_ASSERT(lifedata_size, sizeof(TelmaToolLifeData) == 20 && offsetof(TelmaToolLifeData, number) == 4);
TELMA_TOOLS_ASSERT(tltool_size, sizeof(TelmaToolEntry) == 16);
TELMA_TOOLS_ASSERT(toolgrp_entry, sizeof(TelmaToolGroupToolsEntry) == 20);
TELMA_TOOLS_ASSERT(toolgrp_head, offsetof(TelmaToolGroupTools, toolCount) == 8 && offsetof(TelmaToolGroupTools, entry) == 20);
TELMA_TOOLS_ASSERT(grpid2_size, sizeof(TelmaToolGroupId2) == 12 && offsetof(TelmaToolGroupId2, group) == 8);
TELMA_TOOLS_ASSERT(grpid_size, sizeof(TelmaToolGroupId) == 8 && offsetof(TelmaToolGroupId, number) == 2);
TELMA_TOOLS_ASSERT(lifewrite2_size, sizeof(TelmaToolLifeWrite2) == 24 && offsetof(TelmaToolLifeWrite2, word) == 8);
TELMA_TOOLS_ASSERT(lifewrite_size, sizeof(TelmaToolLifeWrite) == 20 && offsetof(TelmaToolLifeWrite, word) == 4);
TELMA_TOOLS_ASSERT(tm_size, sizeof(TelmaToolMgmt) == 140 && offsetof(TelmaToolMgmt, value) == 60);
TELMA_TOOLS_ASSERT(tm_fields, offsetof(TelmaToolMgmt, short20) == 20 && offsetof(TelmaToolMgmt, long24) == 24 &&
                                  offsetof(TelmaToolMgmt, short32) == 32 && offsetof(TelmaToolMgmt, word42) == 42 &&
                                  offsetof(TelmaToolMgmt, word44) == 44 && offsetof(TelmaToolMgmt, short46) == 46 &&
                                  offsetof(TelmaToolMgmt, byte50) == 50);
TELMA_TOOLS_ASSERT(tm2_size, sizeof(TelmaToolMgmt2) == 220 && offsetof(TelmaToolMgmt2, value) == 60);
TELMA_TOOLS_ASSERT(toolitem_size, sizeof(TelmaToolItem) == 8 && offsetof(TelmaToolItem, value) == 4);
TELMA_TOOLS_ASSERT(magentry_size, sizeof(TelmaMagazineEntry) == 6 && sizeof(TelmaMagazinePot) == 4);
TELMA_TOOLS_ASSERT(place_size, sizeof(TelmaToolPlace) == 4);
TELMA_TOOLS_ASSERT(magprop_size, sizeof(TelmaMagazineProperty) == 28 && offsetof(TelmaMagazineProperty, value) == 12);
TELMA_TOOLS_ASSERT(potprop_size, sizeof(TelmaPotProperty) == 48 && offsetof(TelmaPotProperty, value) == 8);
TELMA_TOOLS_ASSERT(storage_size, sizeof(TelmaToolStorage) == 6);
#undef TELMA_TOOLS_ASSERT

#ifdef __cplusplus
}
#endif

#endif
