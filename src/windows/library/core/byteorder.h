#pragma once
#include <bit>
#include <cstdint>

namespace core {
inline std::uint16_t swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
// Host order to network order and back; the same swap both ways.
inline std::uint16_t netOrder16(std::uint16_t v) {
    return std::endian::native == std::endian::little ? swap16(v) : v;
}
}  // namespace core
