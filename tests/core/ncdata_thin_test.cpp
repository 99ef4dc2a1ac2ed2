// The thin entry points of the parameter, setting and diagnosis workers: each passes its own
// command code, mode or flag, and the writers ask the information they need by the rules of
// the controller form.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_ncdata.h"
#include "support/corefixture.h"

using emu::NcDataModel;

namespace {

constexpr int kSlots = 8;

// The class stays 1 throughout, so the protocol version is the one thing that differs between
// controller forms here.
emu::Profile profileOf(int version) {
    emu::Profile p;
    p.version = static_cast<std::uint16_t>(version);
    p.cls = 1;
    p.maxAxes = kSlots;
    p.maxSpindles = 2;
    p.paths[0].axes = 3;
    p.paths[0].spindles = 2;
    p.paths[0].machineType = " M";
    return p;
}

NcDataModel::Entry twoWord(std::int32_t v) {
    NcDataModel::Entry e;
    e.dataType = 3;
    e.items.push_back({v, 0});
    return e;
}

// The block fields the tables below compare; the data and the remaining arguments are left out.
struct Sent { std::uint16_t cmd; std::int32_t a1, a2; std::uint16_t a5; };

class ThinTest : public CoreTest {
protected:
    void start(int version) {
        e.setProfile(profileOf(version));
        for (auto s : {NcDataModel::Param, NcDataModel::Setting, NcDataModel::Diag}) {
            for (int n : {2, 3}) {
                // Values encode their origin: with tables numbered from 0, parameter 2 holds 102,
                // setting 2 holds 202 and diagnosis 3 holds 303. A call that reaches the wrong
                // table therefore returns a visibly wrong value.
                NcDataModel::Entry x = twoWord(100 * (s + 1) + n);
                if (s == NcDataModel::Diag) x.dataType = 2;   // diagnosis numbers its types one lower
                m.setEntry(1, s, n, x);
            }
        }
        m.setNumberRange(NcDataModel::Param, 1, 9000, 4000);
        h = open(e);
    }
    // Blocks are flattened across requests, so a test sees the order of commands but not how they
    // were packed into requests.
    std::vector<Sent> sent() const {
        std::vector<Sent> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd != 24 && b.cmd != 140) v.push_back({b.cmd, b.a1, b.a2, b.a5});
        return v;
    }
    std::vector<std::uint16_t> commands() const {
        std::vector<std::uint16_t> v;
        for (auto& s : sent()) v.push_back(s.cmd);
        return v;
    }
    emu::Emulator e;
    // Declared after e because it is built from it, and members are initialised in declaration
    // order.
    NcDataModel m{e, kSlots};
    unsigned short h = 0;
};

// Parameters and settings alike: the writer asks command 16 on a controller below protocol 3
// of standard class, else command 160, and then writes with its own code.
TEST_F(ThinTest, SettingsWriterAsksTheParameterInformationCommand) {
    struct Case { int version; std::uint16_t info, write; };
    for (Case c : {Case{2, 16, 42}, Case{3, 160, 145}}) {
        SCOPED_TRACE(c.version);
        start(c.version);
        TelmaParam p{};
        p.number = 2;
        p.u.twoWordValue = 77;
        ASSERT_EQ(cnc_wrset(h, 8, &p), 0);
        EXPECT_EQ(commands(), (std::vector<std::uint16_t>{c.info, c.write}));
        EXPECT_EQ(m.entry(1, NcDataModel::Setting, 2).items[0].value, 77);
        // Parameter 2 must keep its starting value: the information came from the parameter
        // command, but the write itself must go to the setting table.
        EXPECT_EQ(m.entry(1, NcDataModel::Param, 2).items[0].value, 102);

        e.clearReceived();
        // Length 8 covers just the first record; the second stays zeroed and is not part of the
        // write.
        TelmaParam two[2]{};
        two[0].number = 3;
        two[0].type = 0x0300;   // range layout: data type in the high byte
        two[0].u.twoWordValue = 78;
        ASSERT_EQ(cnc_wrsets(h, 8, two), 0);
        // The range writer sends no information request, because the record already states its
        // data type.
        EXPECT_EQ(commands(), (std::vector<std::uint16_t>{c.write}));
        EXPECT_EQ(m.entry(1, NcDataModel::Setting, 3).items[0].value, 78);
        // The fixture's emulator is reused for the next version, so the old connection and its
        // recorded requests must be gone before start opens a new one.
        core::theHandleMgr().releaseAll();
        core::theSocketMgr().closeAll();
        e.clearReceived();
    }
}

// Every thin function once: its command codes, mode and flag, and the data it hands back.
TEST_F(ThinTest, EachThinFunctionPassesItsOwnCodeModeAndFlag) {
    start(3);
    // The callables capture the locals below by reference, so each row works on the same records
    // and in-out arguments.
    struct Row {
        const char* name;
        std::function<short()> call;
        std::vector<std::uint16_t> cmds;
        std::uint16_t a5;   // of the last block
        std::function<void()> check;
    };
    TelmaParam one{};
    TelmaParam many[4]{};
    short first = 2, last = 3, length = sizeof many;
    TelmaParamExt ext[2]{};
    const std::int32_t numbers[2] = {2, 3};
    // The additional entries provide storage directly behind the head, so that the call can return
    // more than one.
    struct { TelmaParaInfo head; TelmaParaInfoEntry more[3]; } info{};
    TelmaParaInfo2 info2[2]{};
    short count = 2, prev = 0, next = 0;
    TelmaParaNum num{};
    // Calls overwrite their bounds, lengths and counts. Restoring them before each row keeps one
    // row's results from becoming the next row's input.
    auto reset = [&] {
        one = TelmaParam{};
        first = 2, last = 3, length = sizeof many;
        count = 2;
    };
    // The expected a5 shows how a mode is passed on: 0 stays 0, while the modes 7 and 9 are both
    // sent as 1. The list reader sends an information block and a data block for each number,
    // hence 162, 147 twice.
    const Row rows[] = {
        {"cnc_rdparam3 mode 0", [&] { return cnc_rdparam3(h, 2, 0, 8, 0, &one); }, {141}, 0,
         [&] { EXPECT_EQ(one.u.twoWordValue, 102); }},
        {"cnc_rdparam3 mode 7", [&] { return cnc_rdparam3(h, 3, 0, 8, 7, &one); }, {141}, 1,
         [&] { EXPECT_EQ(one.u.twoWordValue, 103); }},
        {"cnc_rdsetr", [&] { return cnc_rdsetr(h, &first, 0, &last, &length, many); }, {144}, 0,
         [&] {
             EXPECT_EQ(length, 16);
             EXPECT_EQ(many[0].u.twoWordValue, 202);
         }},
        {"cnc_diagnosr", [&] { return cnc_diagnosr(h, &first, 0, &last, &length, many); }, {147}, 0,
         [&] {
             EXPECT_EQ(last, 3);
             EXPECT_EQ(many[0].u.twoWordValue, 302);
         }},
        {"cnc_rddiag_ext", [&] { return cnc_rddiag_ext(h, numbers, 2, ext); }, {162, 147, 162, 147}, 0,
         [&] {
             EXPECT_EQ(ext[1].number, 3);
             EXPECT_EQ(ext[1].data[0].value, 303);
         }},
        {"cnc_rdsetinfo", [&] { return cnc_rdsetinfo(h, 2, 2, &info.head); }, {43}, 0,
         [&] {
             EXPECT_EQ(info.head.count, 2);
             EXPECT_EQ(info.head.entry[0].number, 2);
         }},
        {"cnc_rdparainfo2", [&] { return cnc_rdparainfo2(h, 2, &count, &prev, &next, info2); }, {160}, 0,
         [&] { EXPECT_EQ(count, 2); }},
        {"cnc_rdsetinfo2", [&] { return cnc_rdsetinfo2(h, 2, &count, &prev, &next, info2); }, {161}, 0,
         [&] { EXPECT_EQ(info2[1].number, 3); }},
        {"cnc_rddiaginfo2", [&] { return cnc_rddiaginfo2(h, 3, &count, &prev, &next, info2); }, {162}, 0,
         [&] {
             // Two entries are asked for from number 3 on, but 3 is the last one defined, so the
             // count is lowered to 1.
             EXPECT_EQ(count, 1);
             EXPECT_EQ(info2[0].number, 3);
         }},
        {"cnc_rdparanum", [&] { return cnc_rdparanum(h, &num); }, {17}, 0,
         [&] {
             EXPECT_EQ(num.lastNumber, 9000);
             EXPECT_EQ(num.total, 4000);
         }},
        {"cnc_wrparam3", [&] {
             // The record is filled inside the call because reset clears it just before the row
             // runs.
             one.number = 3;
             one.u.twoWordValue = 55;
             return cnc_wrparam3(h, 8, 9, &one);
         }, {160, 142}, 1, [&] { EXPECT_EQ(m.entry(1, NcDataModel::Param, 3).items[0].value, 55); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        e.clearReceived();
        reset();
        // A failed call ends the whole test here, so the later rows do not run.
        ASSERT_EQ(row.call(), 0);
        auto s = sent();
        EXPECT_EQ(commands(), row.cmds);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.back().a5, row.a5);
        row.check();
    }
}

// A long argument is its low 32 bits, sign-extended, whatever the platform's width.
TEST_F(ThinTest, LongArgumentsAreTheirLow32Bits) {
    // With a 32-bit long, the offset of 2^32 used below could not be represented.
    if (sizeof(long) < 8) GTEST_SKIP() << "long is 32 bits here";
    start(3);
    // Both kinds of macro cover the same numbers, so the two checks at the end also show that each
    // writer reached its own kind.
    m.defineMacros(1, true, 100, 999);
    m.defineMacros(1, false, 100, 999);
    // The low 32 bits of this value are all zero, so adding it must change nothing: high + 500 has
    // to arrive as 500.
    const long high = static_cast<long>(0x100000000LL);
    struct Case { const char* name; std::function<short()> call; std::uint16_t cmd; std::int32_t a1; };
    TelmaPmacro pm{};
    const Case cases[] = {
        {"cnc_rdpmacro", [&] { return cnc_rdpmacro(h, high + 500, &pm); }, 45, 500},
        {"cnc_wrpmacro", [&] { return cnc_wrpmacro(h, high + 501, high + 9, 0); }, 46, 501},
        {"cnc_wrmacro", [&] { return cnc_wrmacro(h, 502, 10, high + 12, 0); }, 22, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.clearReceived();
        ASSERT_EQ(c.call(), 0);
        auto s = sent();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.back().cmd, c.cmd);
        EXPECT_EQ(s.back().a1, c.a1);
    }
    EXPECT_EQ(pm.number, 500);
    // The value argument was high + 9, so the values are cut to 32 bits just as the numbers are.
    EXPECT_EQ(m.macro(1, true, 501).value, 9);
    EXPECT_EQ(m.macro(1, false, 502).value, 12);

    // 2^31 and above wrap to negative numbers, which no range holds.
    e.clearReceived();
    EXPECT_EQ(cnc_rdpmacro(h, static_cast<long>(0x80000000LL), &pm), 3);
    // Either behaviour passes: refusing before anything is sent, or sending the wrapped number
    // -2147483648 and letting the controller refuse it.
    EXPECT_TRUE(sent().empty() || sent().back().a1 == INT32_MIN);
}

}  // namespace
