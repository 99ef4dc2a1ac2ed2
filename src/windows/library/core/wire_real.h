// Numeric forms that need rules of their own on the wire, shared by every area:
//  - WireReal: the 8-byte item {int32 value, uint16 form, int16 scale}, all big-endian;
//  - ntohDouble / htonDouble: 8-byte IEEE doubles in network order;
//  - BinFloat: the software binary real m * 2^-e of macro values, and the conversions
//    between the decimal form (m * 10^-n) and the binary form.
// Pure value code: no state, no locks, nothing thrown.
#pragma once
#include <bit>
#include <cstdint>

#include "core/reader.h"

namespace core {

// Form word of a WireReal.
constexpr std::uint16_t kFormInteger = 0;   // value as is; scale is -1
constexpr std::uint16_t kFormBinary = 2;    // value * 2^-scale
constexpr std::uint16_t kFormDecimal = 10;  // value * 10^-scale

constexpr int kWireRealSize = 8;

// The item exactly as it travels: bytes in network order.
struct WireReal {
    std::uint8_t bytes[kWireRealSize] = {};

    WireReal() = default;
    // Integer item: {v, form 0, scale 0xFFFF}.
    explicit WireReal(std::int32_t v);
    WireReal(std::int32_t value, std::uint16_t form, std::int16_t scale);

    // From 8 wire bytes; the caller guarantees they are there.
    static WireReal fromWire(const std::uint8_t* p);
    // From a reply through the bounded reader: bytes past the data read as 0.
    static WireReal read(const core::BlockReader& b, int offset);

    std::int32_t value() const;
    std::uint16_t form() const;
    std::int16_t scale() const;   // sign-extends when assigned to a wider field

    // Copies the 8 bytes to dst (request data).
    void writeTo(std::uint8_t* dst) const;
};
static_assert(sizeof(WireReal) == kWireRealSize);

// 8 wire bytes of a network-order double to a host double, and back. Reversing the bytes
// is its own inverse, so both directions are the same operation.
double ntohDouble(const std::uint8_t* wire);
void htonDouble(double v, std::uint8_t* wire);
// The same with the host order given, so both branches can be exercised on any host.
double ntohDouble(const std::uint8_t* wire, std::endian host);
void htonDouble(double v, std::uint8_t* wire, std::endian host);

// Software binary real: the number is m * 2^-e (larger e, smaller magnitude).
// Normal form: {0, 0} for zero, else 2^30 <= m <= 2^31-1 or -2^31 <= m <= -2^30-1.
struct BinFloat {
    std::int32_t m = 0;
    std::int32_t e = 0;

    constexpr BinFloat() = default;
    constexpr BinFloat(std::int32_t mantissa, std::int32_t exponent) : m(mantissa), e(exponent) {}
    // Exactly v, normalised.
    explicit BinFloat(std::int32_t v);

    void normalize();
    BinFloat& operator*=(const BinFloat& y);   // rounds toward minus infinity
    BinFloat& operator+=(const BinFloat& y);   // halvings round toward zero
    BinFloat& operator/=(const BinFloat& y);   // by zero: unchanged
    // Negative, zero or positive as this value is below, equal to or above y.
    std::int32_t compare(const BinFloat& y) const;
    // Integer part (meant for non-negative values); saturates on huge magnitudes.
    std::int32_t toLong() const;

    friend bool operator==(const BinFloat&, const BinFloat&) = default;
};

constexpr BinFloat kTen9{2000000000, 1};         // exactly 10^9
constexpr BinFloat kTenMinus9{1152921504, 60};   // 2^60 / 10^9 truncated, just below 10^-9
constexpr BinFloat kOneHalf{1 << 30, 31};

// 10^0 .. 10^9.
extern const std::int32_t kPowersOfTen[10];

// In place: decimal mantissa * 10^-scale  ->  BinFloat {mantissa, exponent}.
// A zero mantissa leaves both words unchanged.
void decToBin(std::int32_t& mantissa, std::int32_t& scale);
// In place: binary mantissa * 2^-exponent  ->  decimal with nine significant digits
// (trailing zeros kept) and its decimal places. A zero mantissa leaves both unchanged.
void binToDec(std::int32_t& mantissa, std::int32_t& exponent);

}  // namespace core
