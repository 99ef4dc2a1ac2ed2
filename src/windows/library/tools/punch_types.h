// What the laser and punch tool functions share: the path check, and the tool type numbering
// of controllers below protocol 3, which differs from the caller's.
#pragma once
#include <cstdint>

#include "core/frame.h"
#include "core/generation.h"
#include "core/handle.h"

namespace tools {

// The laser and punch tables exist only on paths of machine type " L" or " P".
inline void requireLaserPunchPath(const core::Handle& r) { core::require(r.isMachineTypeLP(), 1); }

// Below protocol 3 the controller numbers its tool types its own way.
inline bool ownTypeNumbers(const core::Handle& r) {
    static const core::ByGeneration<bool> kOwn{true, false, {}, {}, true};
    return kOwn.pick(r);
}

// The caller's type number of the controller's type t of table kind 0, 1 or 2; -1 when it
// has none. With `own` false the numbers are the same.
inline int mapToolTypeCode(int kind, int t, bool own) {
    if (!own) return t;
    static const std::int8_t kMap[3][16] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, -1, -1},
        {0, 3, 4, -1, -1, -1, -1, 1, 2, 5, 6, 7, 8, -1, -1, -1},
        {0, 1, 2, -1, -1, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    };
    if (kind < 0 || kind > 2 || t < 0 || t > 15) return -1;
    return kMap[kind][t];
}

// Attribute bits: bit n of the caller's attribute stands for the caller's type n and bit m
// of the controller's for its type m. Table kind 0 keeps its 16 bits; bits without a partner
// are dropped.
inline std::uint16_t attributeToCaller(int kind, std::uint16_t own16, bool own) {
    if (!own || kind == 0) return own16;
    std::uint16_t out = 0;
    for (int m = 0; m < 16; ++m) {
        const int n = mapToolTypeCode(kind, m, true);
        if (n >= 0 && (own16 >> m & 1u) != 0) out = static_cast<std::uint16_t>(out | 1u << n);
    }
    return out;
}
inline std::uint16_t attributeToController(int kind, std::uint16_t caller16, bool own) {
    if (!own || kind == 0) return caller16;
    std::uint16_t out = 0;
    for (int m = 0; m < 16; ++m) {
        const int n = mapToolTypeCode(kind, m, true);
        if (n >= 0 && (caller16 >> n & 1u) != 0) out = static_cast<std::uint16_t>(out | 1u << m);
    }
    return out;
}

}  // namespace tools
