/*
 * Moves numbers between big-endian wire bytes and host values, and between decimal and binary
 * scaling. WireReal holds the raw bytes and decodes them on each accessor call; the double
 * functions copy or reverse eight bytes. BinFloat does the arithmetic for the scaling, and its
 * operators leave results in normal form because compare and binToDec judge a value's size by its
 * exponent. decToBin applies powers of ten to a BinFloat, while binToDec scales one to nine
 * decimal digits and rounds it.
 */
#include "core/wire_real.h"

#include <cstring>

#include "core/pdu.h"

namespace core {

namespace {

// Exponent arithmetic wraps instead of overflowing: exponents come from the wire and from
// callers, and no value of them may make the conversions undefined.
std::int32_t wrapAdd(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Unsigned arithmetic gives INT32_MIN its true size, 2147483648, which a signed negation cannot
// hold.
std::uint32_t magnitude(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// compare passes on the sign of a 64-bit difference. Plain truncation could flip it: 4294967295
// would become -1, while the clamp keeps it positive.
std::int32_t clampToInt32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

}  // namespace

const std::int32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};

// ---- WireReal ----

WireReal::WireReal(std::int32_t v) : WireReal(v, kFormInteger, -1) {}

WireReal::WireReal(std::int32_t value, std::uint16_t form, std::int16_t scale) {
    core::putBe32(bytes, static_cast<std::uint32_t>(value));
    core::putBe16(bytes + 4, form);
    core::putBe16(bytes + 6, static_cast<std::uint16_t>(scale));
}

WireReal WireReal::fromWire(const std::uint8_t* p) {
    WireReal w;
    std::memcpy(w.bytes, p, kWireRealSize);
    return w;
}

WireReal WireReal::read(const core::BlockReader& b, int offset) {
    WireReal w;
    b.bytes(offset, w.bytes, kWireRealSize);
    return w;
}

std::int32_t WireReal::value() const { return static_cast<std::int32_t>(core::getBe32(bytes)); }
std::uint16_t WireReal::form() const { return core::getBe16(bytes + 4); }
std::int16_t WireReal::scale() const { return static_cast<std::int16_t>(core::getBe16(bytes + 6)); }
void WireReal::writeTo(std::uint8_t* dst) const { std::memcpy(dst, bytes, kWireRealSize); }

// ---- doubles ----

double ntohDouble(const std::uint8_t* wire, std::endian host) {
    std::uint8_t b[8];
    if (host == std::endian::big) {
        std::memcpy(b, wire, 8);
    } else {
        // 1.0 travels as 3F F0 and six zero bytes; a host that is not big-endian needs them last
        // to first. Going through a byte array means wire needs no alignment.
        for (int i = 0; i < 8; ++i) b[i] = wire[7 - i];
    }
    double d;
    std::memcpy(&d, b, sizeof d);
    return d;
}

void htonDouble(double v, std::uint8_t* wire, std::endian host) {
    std::uint8_t b[8];
    std::memcpy(b, &v, sizeof b);
    if (host == std::endian::big) {
        std::memcpy(wire, b, 8);
    } else {
        for (int i = 0; i < 8; ++i) wire[i] = b[7 - i];
    }
}

double ntohDouble(const std::uint8_t* wire) { return ntohDouble(wire, std::endian::native); }
void htonDouble(double v, std::uint8_t* wire) { htonDouble(v, wire, std::endian::native); }

// ---- BinFloat ----

BinFloat::BinFloat(std::int32_t v) : m(v), e(0) { normalize(); }

// Each doubling of m raises e by one, so m * 2^-e stays the same: 5 becomes 1342177280 with e =
// 28, and -1 becomes -2^31 with e = 31.
void BinFloat::normalize() {
    if (m == 0) {
        e = 0;
        return;
    }
    if (m >= (1 << 30)) return;
    // Positive values double up to 2^30; negative ones down to -2^30 and once more, so
    // -2^30 itself becomes -2^31. At most 31 rounds for a non-zero mantissa.
    do {
        // Past this test m lies between -2^30 and 2^30 - 1, so doubling it cannot overflow.
        if (m < -(1 << 30)) break;
        m = m + m;
        e = wrapAdd(e, 1);
    } while (m <= (1 << 30) - 1);
}

BinFloat& BinFloat::operator*=(const BinFloat& y) {
    std::int64_t p = std::int64_t(m) * std::int64_t(y.m);
    // Keeping the upper half of the 64-bit product divides it by 2^32, which the -32 makes up for.
    // 3 * 5 starts as 15 * 2^57 with ex = 25; two shifts give m = 15 * 2^27 and e = 27.
    std::int64_t ex = std::int64_t(e) + y.e - 32;
    if ((static_cast<std::uint64_t>(p) >> 32) == 0) {
        m = 0;
        e = 0;
        return *this;
    }
    const std::int64_t lim = std::int64_t(1) << 62;
    // p is non-zero here, so the shifting ends within 63 rounds.
    while (p >= -lim && p < lim) {
        p = static_cast<std::int64_t>(static_cast<std::uint64_t>(p) << 1);
        ++ex;
    }
    m = static_cast<std::int32_t>(p >> 32);
    e = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ex)));
    normalize();
    return *this;
}

BinFloat& BinFloat::operator+=(const BinFloat& y) {
    if (y.m == 0) return *this;
    if (m == 0) {
        *this = y;
        return *this;
    }
    std::int64_t d = std::int64_t(e) - y.e;
    // 32 halvings reduce any mantissa to 0, so the operand with the much larger exponent is
    // dropped.
    if (d >= 32) {
        *this = y;
        return *this;
    }
    if (d <= -32) return *this;
    std::int64_t a = m, b = y.m;
    std::int32_t ex = e;
    // Division truncates toward zero, as d halvings in a row would.
    if (d > 0) {
        a /= (std::int64_t(1) << d);
        ex = y.e;
    } else if (d < 0) {
        b /= (std::int64_t(1) << -d);
    }
    std::int64_t s = a + b;
    // Two mantissas sum to at most 2^32 in size, so one halving is enough. 1 + 1 gives 2^31 with
    // ex = 30, stored as 2^30 with ex = 29.
    if (s > INT32_MAX || s < INT32_MIN) {
        s /= 2;
        ex = wrapAdd(ex, -1);
    }
    m = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s)));
    e = ex;
    normalize();
    return *this;
}

BinFloat& BinFloat::operator/=(const BinFloat& y) {
    if (y.m == 0) return *this;
    std::int64_t dv = std::int64_t(m) * (std::int64_t(1) << 31);
    std::int64_t ex = std::int64_t(e) - y.e + 31;
    // Without the halving the quotient would reach 2^31 and not fit m. 1 / 10 does without it:
    // 2^61 / 1342177280 is 1717986918 with e = 34.
    if (magnitude(m) >= magnitude(y.m)) {
        dv /= 2;
        --ex;
    }
    // |dv| <= 2^62, so the quotient never overflows.
    std::int64_t q = dv / y.m;
    m = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(q)));
    e = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ex)));
    normalize();
    return *this;
}

std::int32_t BinFloat::compare(const BinFloat& y) const {
    if (y.m == 0) return m;
    // Same signs: the mantissa difference fits; exponent differences are taken in 64 bits.
    if (y.m > 0) {
        if (m <= 0) return -1;
        if (e == y.e) return m - y.m;
        // Between normal positive values the smaller exponent is the larger number: 1 (e = 30)
        // against 10^9 (e = 1) gives -29. For two negative values the order turns round.
        return clampToInt32(std::int64_t(y.e) - e);
    }
    if (m >= 0) return 1;
    if (e == y.e) return m - y.m;
    return clampToInt32(std::int64_t(e) - y.e);
}

std::int32_t BinFloat::toLong() const {
    if (e >= 32) return m >= 0 ? 0 : -1;
    if (e <= -32) return m >= 0 ? INT32_MAX : INT32_MIN;
    if (e > 0) return static_cast<std::int32_t>(std::int64_t(m) / (std::int64_t(1) << e));
    if (e < 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(m) << -e);
    return m;
}

// ---- decimal <-> binary ----

void decToBin(std::int32_t& mantissa, std::int32_t& scale) {
    if (mantissa == 0) return;
    BinFloat x(mantissa);
    std::int64_t n = scale;
    if (n >= 1 && n <= 9) {
        x /= BinFloat(kPowersOfTen[n]);
    } else if (n != 0) {
        if (n < -9) {
            // Picks k so that n lands in -9 to -1: -12 gives k = 1 and n = -3, hence 10^9 * 10^3.
            std::int64_t k = (-10 - n) / 9 + 1;
            n += 9 * k;
            for (std::int64_t i = 0; i < k; ++i) x *= kTen9;
        } else {
            // Goes past the target so that the last step can multiply: 12 gives k = 2 and n = -6,
            // hence 10^-18 * 10^6. For -9 to -1, k is 0 and the loop does nothing.
            std::int64_t k = (n + 9) / 9;
            n -= 9 * k;
            for (std::int64_t i = 0; i < k; ++i) x *= kTenMinus9;
        }
        x *= BinFloat(kPowersOfTen[-n]);   // -9 <= n <= -1 here
    }
    mantissa = x.m;
    scale = x.e;
}

void binToDec(std::int32_t& mantissa, std::int32_t& exponent) {
    if (mantissa == 0) return;
    BinFloat x(mantissa, exponent);
    x.normalize();
    bool negative = x.m < 0;
    if (negative) {
        // INT32_MIN cannot be negated; 2^30 with an exponent one lower has the same magnitude.
        if (x.m == INT32_MIN) {
            x = BinFloat(1 << 30, wrapAdd(x.e, -1));
        } else {
            x.m = -x.m;
        }
    }
    const std::int32_t e0 = x.e;

    std::int32_t places = 0;
    std::int32_t c = 0;
    // For a normal positive x, e > 30 means x < 1. This loop lifts x to 1 or more, and the next
    // one brings it below 10^9.
    while (x.e > 30) {
        x *= kTen9;
        places += 9;
        ++c;
    }
    while (x.compare(kTen9) >= 0) {
        x *= kTenMinus9;
        places -= 9;
    }
    auto digits = [](std::int32_t v) {
        int b = 1;
        while (b < 9 && v >= kPowersOfTen[b]) ++b;
        return b;
    };
    int b = digits(x.toLong());

    if (e0 > 30) {
        // One half per multiplication by 10^9 offsets their truncation. The halves can
        // add a digit (9.9 + 1.5), so the digit count is taken again: the mantissa must
        // stay within nine digits.
        for (std::int32_t i = 0; i < c; ++i) x += kOneHalf;
        x = BinFloat(x.toLong());
        b = digits(x.toLong());
    }
    // 12.5 has b = 2, so it becomes 125000000 with 7 places.
    places += 9 - b;
    x *= BinFloat(kPowersOfTen[9 - b]);
    // Rounds to nearest. Values that began below 1 have had their halves added and their fraction
    // dropped above.
    if (e0 <= 30) x += kOneHalf;

    std::int32_t r = x.toLong();
    // Rounding can carry 999999999.6 to ten digits; dropping the last zero costs one decimal
    // place.
    if (r == 1000000000) {
        r = 100000000;
        --places;
    }
    mantissa = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r)) : r;
    exponent = places;
}

}  // namespace core
