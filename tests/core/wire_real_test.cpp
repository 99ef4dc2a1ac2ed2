// Wire reals, network doubles and the software binary real.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/wire_real.h"

using core::BinFloat;

namespace {

// Copies the eight raw bytes out so that a mismatch prints as a list of byte values.
std::vector<std::uint8_t> bytesOf(const core::WireReal& w) { return {w.bytes, w.bytes + 8}; }

// A mantissa and its scale. In the tables below the value is m / 10^e on the decimal side and m /
// 2^e on the binary side, so {12345, 3} and {1656917852, 27} both stand for 12.345.
struct Pair {
    std::int32_t m, e;
};

}  // namespace

TEST(WireReal, EncodesAndDecodesTheThreeForms) {
    // The value takes four big-endian bytes, then come two bytes of form and two of scale. A plain
    // integer has form 0 and scale 0xFFFF, which is -1 when read as signed.
    EXPECT_EQ(bytesOf(core::WireReal(5)), (std::vector<std::uint8_t>{0, 0, 0, 5, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(bytesOf(core::WireReal(-1)),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(bytesOf(core::WireReal(12345, core::kFormDecimal, 3)),
              (std::vector<std::uint8_t>{0, 0, 0x30, 0x39, 0, 0x0A, 0, 3}));
    EXPECT_EQ(bytesOf(core::WireReal(1656917852, core::kFormBinary, 27)),
              (std::vector<std::uint8_t>{0x62, 0xC2, 0x8F, 0x5C, 0, 2, 0, 0x1B}));

    // 0x1DCD6500 is 500000000 and 0xFFFE is -2, so this decimal real stands for 500000000 * 10^2.
    // Writing it back must give the same eight bytes.
    const std::uint8_t wire[8] = {0x1D, 0xCD, 0x65, 0x00, 0x00, 0x0A, 0xFF, 0xFE};
    auto w = core::WireReal::fromWire(wire);
    EXPECT_EQ(w.value(), 500000000);
    EXPECT_EQ(w.form(), 10);
    std::int32_t wide = w.scale();   // sign-extends
    EXPECT_EQ(wide, -2);
    std::uint8_t out[8];
    w.writeTo(out);
    EXPECT_EQ(0, std::memcmp(out, wire, 8));
}

TEST(WireReal, BoundedReadZeroFillsAShortReply) {
    const std::uint8_t data[6] = {0, 0, 0, 7, 0, 10};   // scale missing
    core::BlockReader b(data, 6);
    auto w = core::WireReal::read(b, 0);
    EXPECT_EQ(w.value(), 7);
    EXPECT_EQ(w.form(), 10);
    EXPECT_EQ(w.scale(), 0);
    // Starting at offset 4 leaves just the bytes 0 and 10, which become the upper half of the
    // value: 0x000A0000, or 10 << 16.
    auto past = core::WireReal::read(b, 4);
    EXPECT_EQ(past.value(), 10 << 16);
    EXPECT_EQ(past.scale(), 0);
}

TEST(NetworkDouble, BothHostOrdersAndTheRoundTrip) {
    struct {
        std::uint8_t wire[8];
        double v;
    } cases[] = {
        {{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0xC0, 0x04, 0, 0, 0, 0, 0, 0}, -2.5},
        {{0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, 0.1},
        {{0x40, 0x28, 0xB0, 0xA3, 0xD7, 0x0A, 0x3D, 0x71}, 12.345},
    };
    // The comparisons are exact, because conversion just reorders bytes and must not change a bit,
    // even for values such as 0.1 that binary cannot hold exactly.
    for (auto& c : cases) {
        EXPECT_EQ(core::ntohDouble(c.wire), c.v);
        EXPECT_EQ(core::ntohDouble(c.wire, std::endian::little), c.v);
        std::uint8_t back[8];
        core::htonDouble(c.v, back);
        EXPECT_EQ(0, std::memcmp(back, c.wire, 8)) << c.v;

        // On a big-endian host the wire bytes are the host bytes.
        std::uint8_t big[8];
        core::htonDouble(c.v, big, std::endian::big);
        EXPECT_EQ(0, std::memcmp(big, &c.v, 8));
        EXPECT_EQ(core::ntohDouble(big, std::endian::big), c.v);
    }
}

TEST(BinFloat, ConstructionAndNormalForm) {
    // A positive mantissa is normal from 2^30 to 2^31 - 1 and a negative one from -2^31 up to, but
    // not including, -2^30. So 1 is 2^30 / 2^30, while -1 is -2^31 / 2^31 with an exponent one
    // higher.
    EXPECT_EQ(BinFloat(1), BinFloat(1 << 30, 30));
    EXPECT_EQ(BinFloat(-1), BinFloat(INT32_MIN, 31));
    EXPECT_EQ(BinFloat(0), BinFloat(0, 0));
    EXPECT_EQ(BinFloat(-(1 << 30)), BinFloat(INT32_MIN, 1));
    EXPECT_EQ(BinFloat(1000000000), core::kTen9);
    EXPECT_EQ(BinFloat(INT32_MAX), BinFloat(INT32_MAX, 0));
    // Zero has no leading bit to shift into place, so normalising it must reset the exponent.
    // Otherwise two zeros could compare as different.
    BinFloat z(0, 17);
    z.normalize();
    EXPECT_EQ(z, BinFloat(0, 0));
}

TEST(BinFloat, Arithmetic) {
    BinFloat q(10);
    q /= BinFloat(4);
    EXPECT_EQ(q, BinFloat(1342177280, 29));   // 2.5

    BinFloat x(12345);
    // Division by zero leaves the dividend as it was.
    x /= BinFloat(0);
    EXPECT_EQ(x, BinFloat(12345));

    BinFloat s(3);
    s += BinFloat(-3);
    EXPECT_EQ(s, BinFloat(0, 0));

    BinFloat big(INT32_MAX);
    big += BinFloat(INT32_MAX);   // overflows 32 bits: halved, exponent down by one
    EXPECT_EQ(big, BinFloat(INT32_MAX, -1));

    BinFloat tiny(1);
    tiny += BinFloat(1 << 30, 70);   // 32 or more binary places apart: too small to count
    EXPECT_EQ(tiny, BinFloat(1));
    // The same gap with the small value on the left: the sum must then take over the right operand
    // whole.
    BinFloat small(1 << 30, 70);
    small += BinFloat(1);
    EXPECT_EQ(small, BinFloat(1));

    BinFloat p(3);
    p *= BinFloat(-7);
    EXPECT_EQ(p, BinFloat(-21));
    BinFloat zero(0);
    zero *= BinFloat(5);
    EXPECT_EQ(zero, BinFloat(0, 0));

    // Multiplication takes the upper half of the product: rounds toward minus infinity.
    BinFloat third(1);
    third /= BinFloat(3);
    BinFloat neg(-1);
    neg *= third;
    BinFloat pos(1);
    pos *= third;
    // Rounding down makes a negative product at least as large in magnitude as its positive twin,
    // so it may be equal to or below the negated one, but not above it.
    EXPECT_LE(neg.compare(BinFloat(-pos.m, pos.e)), 0);
}

TEST(BinFloat, CompareAndToLong) {
    EXPECT_LT(BinFloat(3).compare(BinFloat(4)), 0);
    EXPECT_GT(BinFloat(400).compare(BinFloat(4)), 0);
    EXPECT_EQ(BinFloat(4).compare(BinFloat(4)), 0);
    EXPECT_LT(BinFloat(-400).compare(BinFloat(-4)), 0);
    EXPECT_GT(BinFloat(-3).compare(BinFloat(-4)), 0);
    EXPECT_LT(BinFloat(0).compare(BinFloat(4)), 0);
    EXPECT_GT(BinFloat(0).compare(BinFloat(-4)), 0);
    EXPECT_LT(BinFloat(-4).compare(BinFloat(0)), 0);
    // Exponents at opposite ends of the range still order correctly.
    EXPECT_LT(BinFloat(1 << 30, INT32_MAX).compare(BinFloat(1 << 30, INT32_MIN)), 0);
    // A larger exponent means a smaller magnitude, so for negative values it gives the greater
    // number. The difference of these two exponents does not fit in 32 bits, so a plain
    // subtraction would give the wrong order.
    EXPECT_GT(BinFloat(INT32_MIN, INT32_MAX).compare(BinFloat(INT32_MIN, INT32_MIN)), 0);

    // 2^30 / 2^31 is one half, and the fraction is dropped. A negative exponent scales up instead:
    // 7 * 2^2 is 28.
    EXPECT_EQ(BinFloat(1 << 30, 31).toLong(), 0);
    EXPECT_EQ(BinFloat(7, -2).toLong(), 28);
    EXPECT_EQ(BinFloat(5, 40).toLong(), 0);
    // A negative value with all its bits shifted out gives -1, where a positive one gives 0.
    EXPECT_EQ(BinFloat(-5, 40).toLong(), -1);
    // Values beyond 32 bits stop at the nearest limit instead of wrapping.
    EXPECT_EQ(BinFloat(5, -40).toLong(), INT32_MAX);
    EXPECT_EQ(BinFloat(-5, -40).toLong(), INT32_MIN);
    EXPECT_EQ(BinFloat(-7, 1).toLong(), -3);   // halving rounds toward zero
    EXPECT_EQ(BinFloat(123456).toLong(), 123456);
}

TEST(BinFloat, DecimalToBinaryAndBack) {
    struct {
        Pair dec, bin, back;
    } cases[] = {
        {{12345, 3}, {1656917852, 27}, {123450000, 7}},
        {{-12345, 3}, {-1656917852, 27}, {-123450000, 7}},
        {{7, 0}, {1879048192, 28}, {700000000, 8}},
        {{-7, 0}, {-1879048192, 28}, {-700000000, 8}},
        {{100, 2}, {1 << 30, 30}, {100000000, 8}},
        {{3, 1}, {1288490188, 32}, {300000000, 9}},
        {{1, -1}, {1342177280, 27}, {100000000, 7}},
        {{123456789, 0}, {1975308624, 4}, {123456789, 0}},
        {{999999999, 9}, {2147483645, 31}, {999999999, 9}},
        {{1, 10}, {1844674403, 64}, {100000000, 18}},     // two by 10^-9, one by 10^8
        {{5, -10}, {1562500000, -5}, {500000000, -2}},    // one by 10^9, one by 10
        {{1, 18}, {1237940035, 90}, {999999997, 27}},     // the reduction drifts at this scale
    };
    // The result of decToBin is fed straight into binToDec, so back also shows the loss of the
    // first step. 0.999999999 is cut to 2147483645 / 2^31, about 0.9999999986, and only rounding
    // to nine places brings 999999999 back.
    for (auto& c : cases) {
        std::int32_t m = c.dec.m, e = c.dec.e;
        core::decToBin(m, e);
        EXPECT_EQ(m, c.bin.m) << c.dec.m << "e-" << c.dec.e;
        EXPECT_EQ(e, c.bin.e) << c.dec.m << "e-" << c.dec.e;
        core::binToDec(m, e);
        EXPECT_EQ(m, c.back.m) << c.dec.m << "e-" << c.dec.e;
        EXPECT_EQ(e, c.back.e) << c.dec.m << "e-" << c.dec.e;
    }
    // Zero passes through both conversions with its exponent untouched, unlike normalize(), which
    // sets it to 0.
    std::int32_t m = 0, e = 3;
    core::decToBin(m, e);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(e, 3);
    core::binToDec(m, e);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(e, 3);
}

TEST(BinFloat, BinaryToDecimal) {
    struct {
        Pair in, out;
    } cases[] = {
        {{INT32_MIN, 31}, {-100000000, 8}},     // -1: the magnitude 2^30 * 2^-30
        {{1 << 30, 31}, {500000000, 9}},        // one half
        {{5, 0}, {500000000, 8}},               // not normalised on entry
        {{1464843750, -10}, {150000000, -4}},   // 1.5e12
        {{1696777188, 37}, {123456790, 10}},    // 0.0123456789: rounded to nine places first
        {{1999999999, 1}, {100000000, -1}},     // 999999999.5 carries into a tenth digit
    };
    // The result has a nine-digit mantissa. In the last case 999999999.5 rounds up to 1000000000,
    // which has ten digits, so it becomes 100000000 with the exponent lowered from 0 to -1.
    for (auto& c : cases) {
        std::int32_t m = c.in.m, e = c.in.e;
        core::binToDec(m, e);
        EXPECT_EQ(m, c.out.m) << c.in.m << "/2^" << c.in.e;
        EXPECT_EQ(e, c.out.e) << c.in.m << "/2^" << c.in.e;
    }
}

TEST(BinFloat, ExtremeScalesStayDefined) {
    // Scales from a 16-bit wire field at both ends: finishes, no undefined arithmetic.
    for (std::int32_t scale : {32767, -32768, 200, -200}) {
        std::int32_t m = 123, e = scale;
        core::decToBin(m, e);
        EXPECT_GE(m, 1 << 30) << scale;   // still in normal form
        core::binToDec(m, e);
        EXPECT_GE(m, 100000000) << scale;
        EXPECT_LE(m, 999999999) << scale;
    }
    for (std::int32_t ex : {32767, -32768}) {
        // INT32_MIN has no positive counterpart in 32 bits, so taking its magnitude is the hard
        // case at both ends of the scale.
        std::int32_t m = INT32_MIN, e = ex;
        core::binToDec(m, e);
        EXPECT_LE(m, -100000000) << ex;
        EXPECT_GE(m, -999999999) << ex;
    }
}
