// Shared pieces of the NC data area: the controller forms its decoders choose between and the
// shared workers behind the parameter, setting and diagnosis functions.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/frame.h"
#include "core/generation.h"
#include "core/traits.h"
#include "telma.h"

namespace ncdata {

// Protocol below 3 on a controller of standard class (flag bit 4): the plain commands and
// 4-byte values.
inline bool plainForm(const core::Handle& r) {
    static const core::ByGeneration<bool> g{true, false, false, false, true, true, false};
    return g.pick(r);
}
// Protocol below 3 on a class-2 controller (flag bit 5): class-2 codes and type words.
inline bool class2Form(const core::Handle& r) {
    static const core::ByGeneration<bool> g{false, false, true, false, false, true, false};
    return g.pick(r);
}
// A current path of machine type " W", whatever the protocol.
inline bool pathW(const core::Handle& r) {
    static const core::ByGeneration<bool> g{false, false, false, true, false, false, true};
    return g.pick(r);
}
// Protocol 3 or later (flag bit 2).
inline bool newProtocol(const core::Handle& r) {
    static const core::ByGeneration<bool> g{false, true, false, false, true, false, false};
    return g.pick(r);
}

// Host-order fields of a caller's input record, at offsets its length was checked against.
inline std::int16_t callerI16(const void* base, std::int64_t off) {
    std::int16_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + off, 2);
    return v;
}
inline std::int32_t callerI32(const void* base, std::int64_t off) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + off, 4);
    return v;
}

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
// Macro variables as doubles: commands 167 / 169 (read) and 168 / 170 (write).
std::int16_t inter_rdmacror2(std::uint16_t h, long first, long* count, std::uint16_t kind, double* values,
                             std::uint16_t command);
std::int16_t inter_wrmacror2(std::uint16_t h, long first, long* count, std::uint16_t kind, double* values,
                             std::uint16_t command);
// Work shift of either kind: read 99 / 101, write 100 / 102.
std::int16_t cnc_rdworkshift(std::uint16_t h, std::uint16_t command, std::int16_t axis, std::int16_t length,
                             TelmaWorkShift* record);
std::int16_t cnc_wrworkshift(std::uint16_t h, std::uint16_t command, std::int16_t length, TelmaWorkShift* record);

// Macro variable blocks: the last number of the block holding number, 0 when none.
std::uint32_t getMacroBlockEnd(const core::Handle& r, std::uint32_t number, bool pcode);
// Whether number lies in an extended P-code area the controller has (asks cnc_rdpmacroinfo2).
bool chk_pmacro_range(std::uint16_t h, std::int32_t number);

}  // namespace ncdata
