// Functions of the NC data area that the export list leaves out (writers, second-form
// information readers, value-form setters) and the shared workers behind the parameter,
// setting and diagnosis functions. Built into the backend and reachable from the tests.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/frame.h"
#include "telma.h"

extern "C" {
TELMA_API short TELMA_CALL cnc_rdparainfo2(unsigned short h, short start, short* count, short* prev, short* next,
                                           TelmaParaInfo2* records);
TELMA_API short TELMA_CALL cnc_rdsetinfo2(unsigned short h, short start, short* count, short* prev, short* next,
                                          TelmaParaInfo2* records);
TELMA_API short TELMA_CALL cnc_rddiaginfo2(unsigned short h, short start, short* count, short* prev, short* next,
                                           TelmaParaInfo2* records);
TELMA_API short TELMA_CALL cnc_wrparam(unsigned short h, short length, TelmaParam* record);
TELMA_API short TELMA_CALL cnc_wrparam3(unsigned short h, short length, short mode, TelmaParam* record);
TELMA_API short TELMA_CALL cnc_wrset(unsigned short h, short length, TelmaParam* record);
TELMA_API short TELMA_CALL cnc_wrparas(unsigned short h, short length, TelmaParam* records);
TELMA_API short TELMA_CALL cnc_wrsets(unsigned short h, short length, TelmaParam* records);

TELMA_API short TELMA_CALL cnc_wrmacror(unsigned short h, short length, TelmaMacroRange* record);
TELMA_API short TELMA_CALL cnc_wrmacro(unsigned short h, short number, short length, long value, short scale);
TELMA_API short TELMA_CALL cnc_wrpmacror(unsigned short h, short length, TelmaPmacroRange* record);
TELMA_API short TELMA_CALL cnc_wrpmacro(unsigned short h, long number, long value, short scale);
// Value form of custom (flag bit 15) and P-code (bit 16) macro variables: 0 decimal, 1 binary.
TELMA_API short TELMA_CALL cnc_setmactype(unsigned short h, short type);
TELMA_API short TELMA_CALL cnc_setpmactype(unsigned short h, short type);
}

namespace ncdata {

// Host-order stores into caller memory at offsets the caller's length was checked against.
inline void put16(void* base, std::int64_t off, std::int16_t v) { std::memcpy(static_cast<std::uint8_t*>(base) + off, &v, 2); }
inline void put32(void* base, std::int64_t off, std::int32_t v) { std::memcpy(static_cast<std::uint8_t*>(base) + off, &v, 4); }

// Shared workers; each logs its failures under its own name. Codes are the plain read,
// write and information codes (14/41/48, 15/42, 16/43/49, 160/161/162, 17/44/50).
std::int16_t inter_rdparam(std::uint16_t h, std::int16_t number, std::int16_t axis, std::int16_t length,
                           TelmaParam* record, std::uint16_t code, std::int16_t mode);
std::int16_t inter_rdparar(std::uint16_t h, std::int16_t* start, std::int16_t axis, std::int16_t* end,
                           std::int16_t* length, TelmaParam* records, std::uint16_t code);
std::int16_t inter_rdparam_ext(std::uint16_t h, const std::int32_t* numbers, std::int16_t count,
                               TelmaParamExt* records, std::uint16_t code);
std::int16_t inter_rdparainfo(std::uint16_t h, std::int16_t start, std::uint16_t count, TelmaParaInfo* record,
                              std::uint16_t code);
std::int16_t inter_rdparainfo2(std::uint16_t h, std::int16_t start, std::int16_t* count, std::int16_t* prev,
                               std::int16_t* next, TelmaParaInfo2* records, std::uint16_t code, std::uint16_t flag);
std::int16_t inter_rdparanum(std::uint16_t h, TelmaParaNum* record, std::uint16_t code);
std::int16_t inter_wrparam(std::uint16_t h, std::int16_t length, TelmaParam* record, std::uint16_t code,
                           std::int16_t mode);
std::int16_t inter_wrparas(std::uint16_t h, std::int16_t length, TelmaParam* records, std::uint16_t code);

// Macro variable blocks: the last number of the block holding number, 0 when none.
std::uint32_t getMacroBlockEnd(const core::Handle& r, std::uint32_t number, bool pcode);
// Whether number lies in an extended P-code area the controller has (asks cnc_rdpmacroinfo2).
bool chk_pmacro_range(std::uint16_t h, std::int32_t number);

}  // namespace ncdata
