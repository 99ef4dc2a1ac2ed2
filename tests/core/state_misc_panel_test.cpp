// Operator panel signals, general settings and signal names in their short and long forms,
// their workers' error lines, and the menu switches.
#include <gtest/gtest.h>

#include "state_misc_support.h"

using namespace statetest;
using namespace misctest;

namespace {

class Panel : public MiscTest {};

// The length is bounded by the slot, so a name without a terminator cannot make the comparison run
// into the next slot.
std::string name9(const char* slot) { return std::string(slot, strnlen(slot, TELMA_PANEL_NAME)); }

}  // namespace

TEST_F(Panel, SignalsReadWithTheirSelectorAndWriteThirtyTwoBytes) {
    unsigned short h = openWith();
    Guarded g(sizeof(PanelSignals));
    ASSERT_EQ(cnc_rdopnlsgnl(h, 200, g.as<PanelSignals>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 93);
    EXPECT_EQ(lastRequest(e)[0].a1, 200);
    // The selector sits at byte 2. The reader stores the requested selector there and leaves the
    // two bytes before it alone.
    EXPECT_TRUE(g.untouched(0, 2));
    EXPECT_EQ(g.as<PanelSignals>()->selector, 200);
    for (int i = 0; i < TELMA_PANEL_SIGNALS; ++i) EXPECT_EQ(g.as<PanelSignals>()->signal[i], 0x100 + i);
    EXPECT_TRUE(g.guardIntact());

    PanelSignals w{};
    w.selector = 7;
    for (int i = 0; i < TELMA_PANEL_SIGNALS; ++i) w.signal[i] = static_cast<uint16_t>(0xF000 + i);
    ASSERT_EQ(cnc_wropnlsgnl(h, &w), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 94);
    EXPECT_EQ(req[0].a1, 7);
    // The 13 signals take 26 bytes in big-endian order. The block is still 32 bytes long, and its
    // last 6 must be zero rather than whatever lies behind the record.
    ASSERT_EQ(req[0].data.size(), 32u);
    for (int i = 0; i < TELMA_PANEL_SIGNALS; ++i) EXPECT_EQ(be16(req[0].data, 2 * i), 0xF000 + i);
    for (size_t i = 26; i < 32; ++i) EXPECT_EQ(req[0].data[i], 0);

    e.pushCommandReply(93, words({1, 2}));
    Guarded s(sizeof(PanelSignals));
    // Two words arrive for 13 signals. The other eleven must be set to zero, not left with the
    // fill pattern.
    ASSERT_EQ(cnc_rdopnlsgnl(h, 0, s.as<PanelSignals>()), 0);
    EXPECT_EQ(s.as<PanelSignals>()->signal[1], 2);
    EXPECT_EQ(s.as<PanelSignals>()->signal[12], 0) << "a short reply reads as zeros";
}

TEST_F(Panel, GeneralSettingsTakeTheLowByteOfTheReplyWord) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        // The high byte 0x12 must be dropped by both forms. The low byte 0xF3 has its top bit set,
        // which makes the sign handling visible.
        model.panel[200].general = 0x12F3;
    }
    Guarded g(sizeof(PanelGeneralShort));
    ASSERT_EQ(cnc_rdopnlgnrl(h, 200, g.as<PanelGeneralShort>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 95);
    EXPECT_EQ(lastRequest(e)[0].a1, 200);
    EXPECT_EQ(g.as<PanelGeneralShort>()->selector, 200);
    EXPECT_EQ(g.as<PanelGeneralShort>()->zero, 0);
    EXPECT_EQ(static_cast<uint8_t>(g.as<PanelGeneralShort>()->value), 0xF3);
    EXPECT_TRUE(g.untouched(0, 2));
    // The short record keeps its selector in byte 2, the cleared spare in byte 3 and the value in
    // byte 4. Nothing from byte 5 on is written.
    EXPECT_TRUE(g.untouched(5, g.buf.size()));

    // The short form's selector is one byte, whatever the 16-bit slot carries above it.
    ASSERT_EQ(cnc_rdopnlgnrl(h, static_cast<short>(0x7FC8), g.as<PanelGeneralShort>()), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, 200);

    Guarded l(sizeof(PanelGeneral));
    ASSERT_EQ(cnc_rdopnlgnrl2(h, 200, l.as<PanelGeneral>()), 0);
    EXPECT_EQ(l.as<PanelGeneral>()->selector, 200);
    // The long form's value is wider than a byte, so 0xF3 has to be extended: 243 - 256 = -13.
    EXPECT_EQ(l.as<PanelGeneral>()->value, -13) << "the low byte, sign-extended";
    EXPECT_TRUE(l.guardIntact());
}

TEST_F(Panel, GeneralWritersClearTheShortRecordsSpareByteAndSignExtendItsValue) {
    unsigned short h = openWith();
    PanelGeneralShort s;
    std::memset(&s, 0x77, sizeof s);
    s.selector = 250;
    s.zero = 0x99;   // garbage behind the selector byte
    s.value = static_cast<int8_t>(0xF3);
    // The call changes the caller's own record, as the spare byte is zeroed in place. The selector
    // goes out as 250, free of the 0x99 behind it and not taken as negative.
    ASSERT_EQ(cnc_wropnlgnrl(h, &s), 0);
    EXPECT_EQ(s.zero, 0);
    EXPECT_EQ(s.selector, 250);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 96);
    EXPECT_EQ(req[0].a1, 250);
    ASSERT_EQ(req[0].data.size(), 2u);
    // The one-byte value is sent as 16 bits with its sign kept, so 0xF3 becomes 0xFFF3.
    EXPECT_EQ(be16(req[0].data, 0), 0xFFF3);

    const PanelGeneral w{0, -3, 0x1234};
    ASSERT_EQ(cnc_wropnlgnrl2(h, &w), 0);
    req = lastRequest(e);
    // The long form's selector is a signed 16-bit number, so -3 arrives as -3 and is not cut to a
    // byte.
    EXPECT_EQ(req[0].a1, -3);
    EXPECT_EQ(be16(req[0].data, 0), 0x1234);
}

TEST_F(Panel, SignalNamesFillNineByteSlotsUpToTheirFormsCount) {
    unsigned short h = openWith();
    {
        auto l = model.lock();
        model.panel[3].names.clear();
        // Names of exactly eight characters fill their wire entry with no room for a terminator.
        // The 25 of them make a 200-byte reply, more than either form can store.
        for (int i = 0; i < 25; ++i) model.panel[3].names.push_back("NAME" + std::to_string(1000 + i));   // 8 bytes
    }
    Guarded g(sizeof(PanelSignalNames));
    ASSERT_EQ(cnc_rdopnlgsname2(h, 3, g.as<PanelSignalNames>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 97);
    EXPECT_EQ(g.as<PanelSignalNames>()->selector, 3);
    EXPECT_EQ(name9(g.as<PanelSignalNames>()->name[0]), "NAME1000");
    EXPECT_EQ(name9(g.as<PanelSignalNames>()->name[15]), "NAME1015");
    // The reader has to add the terminator itself in the ninth byte of each slot, because the
    // reply carries only eight bytes a name.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g.as<PanelSignalNames>()->name[i][8], 0) << i;
    EXPECT_TRUE(g.guardIntact()) << "200 reply bytes, 16 names";

    Guarded s(sizeof(PanelSignalNamesShort));
    // The short form takes the same reply but has only 8 slots, so its copy must stop earlier.
    ASSERT_EQ(cnc_rdopnlgsname(h, 3, s.as<PanelSignalNamesShort>()), 0);
    EXPECT_EQ(s.as<PanelSignalNamesShort>()->selector, 3);
    EXPECT_EQ(name9(s.as<PanelSignalNamesShort>()->name[7]), "NAME1007");
    EXPECT_TRUE(s.guardIntact());

    {
        auto l = model.lock();
        model.panel[3].names = {"A", "BC"};
    }
    Guarded few(sizeof(PanelSignalNames));
    ASSERT_EQ(cnc_rdopnlgsname2(h, 3, few.as<PanelSignalNames>()), 0);
    EXPECT_EQ(name9(few.as<PanelSignalNames>()->name[1]), "BC");
    // Two names fill two nine-byte slots behind the 4-byte head. The slots from byte 22 on are not
    // cleared.
    EXPECT_TRUE(few.untouched(4 + 2 * TELMA_PANEL_NAME, few.buf.size()));
}

TEST_F(Panel, SignalNameWritersSendEightBytesOfEachSlot) {
    unsigned short h = openWith();
    PanelSignalNames w;
    std::memset(&w, 'x', sizeof w);
    w.selector = 5;
    // Each name is eight characters plus a terminator and fills its slot. A writer that sent whole
    // slots would shift every later name by one byte.
    for (int i = 0; i < 16; ++i) std::snprintf(w.name[i], TELMA_PANEL_NAME, "SIG%05d", i);
    ASSERT_EQ(cnc_wropnlgsname2(h, &w), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 98);
    EXPECT_EQ(req[0].a1, 5);
    ASSERT_EQ(req[0].data.size(), 128u);
    // Name 15 starts at 8 * 15 = 120, which holds only if the terminators were left out.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(req[0].data.data()) + 8 * 15, 8), "SIG00015");

    PanelSignalNamesShort s;
    std::memset(&s, 'y', sizeof s);
    s.selector = 0xFE;
    for (int i = 0; i < 8; ++i) std::snprintf(s.name[i], TELMA_PANEL_NAME, "S%07d", i);
    ASSERT_EQ(cnc_wropnlgsname(h, &s), 0);
    EXPECT_EQ(s.zero, 0);
    req = lastRequest(e);
    // The fill left a 'y' in the byte behind the selector. It is cleared before sending, and 0xFE
    // travels as 254.
    EXPECT_EQ(req[0].a1, 0xFE);
    ASSERT_EQ(req[0].data.size(), 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(req[0].data.data()) + 8 * 7, 8), "S0000007");
}

TEST_F(Panel, BothFormsLogUnderTheirWorkersName) {
    unsigned short h = openWith();
    const std::string hs = std::to_string(h);
    struct Case {
        uint16_t cmd;
        const char* worker;
        std::function<short()> call;
    };
    // The lambdas below refer to these records, so they must be declared before the table and live
    // as long as it does.
    PanelGeneralShort gs{};
    PanelGeneral gl{};
    PanelSignalNamesShort ns{};
    PanelSignalNames nl{};
    const Case cases[] = {
        {95, "inter_rdopnlgnrl", [&] { return cnc_rdopnlgnrl(h, 1, &gs); }},
        {95, "inter_rdopnlgnrl", [&] { return cnc_rdopnlgnrl2(h, 1, &gl); }},
        {96, "inter_wropnlgnrl", [&] { return cnc_wropnlgnrl(h, &gs); }},
        {96, "inter_wropnlgnrl", [&] { return cnc_wropnlgnrl2(h, &gl); }},
        {97, "inter_rdopnlgsname", [&] { return cnc_rdopnlgsname(h, 1, &ns); }},
        {97, "inter_rdopnlgsname", [&] { return cnc_rdopnlgsname2(h, 1, &nl); }},
        {98, "inter_wropnlgsname", [&] { return cnc_wropnlgsname(h, &ns); }},
        {98, "inter_wropnlgsname", [&] { return cnc_wropnlgsname2(h, &nl); }},
    };
    for (const Case& c : cases) {
        e.pushCommandReply(c.cmd, refuse(5, 8, 0));
        // The short and long forms log under the same name, so a plain search would already
        // succeed after the first of them. Counting before and after proves that this call added
        // one line.
        const int before = ringlog::count(std::string(": ") + c.worker + "(" + hs + " ");
        EXPECT_EQ(c.call(), 5) << c.worker;
        EXPECT_EQ(ringlog::count(std::string(": ") + c.worker + "(" + hs + " "), before + 1) << c.worker;
        EXPECT_EQ(detail(h).detail1, 8);
    }
    EXPECT_FALSE(ringlog::contains(": cnc_rdopnlgnrl"));
    // An unknown handle gives -8 and a null record gives 2, from the short and long forms' shared
    // interface as called here.
    EXPECT_EQ(cnc_rdopnlgnrl(0x1234, 1, &gs), -8);
    EXPECT_EQ(cnc_wropnlgsname(0x1234, &ns), -8);
    EXPECT_EQ(cnc_rdopnlgnrl(h, 1, nullptr), 2);
}

TEST_F(Panel, MenuSwitchesReadTheLowHalfAndWriteAFullWord) {
    unsigned short h = openWith();
    short v = 0;
    ASSERT_EQ(cnc_rdmenuswitch(h, &v), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 277);
    EXPECT_EQ(v, 5);
    ASSERT_EQ(cnc_wrmenuswitch(h, 3, -2), 0);
    auto req = lastRequest(e);
    EXPECT_EQ(req[0].cmd, 278);
    EXPECT_EQ(req[0].a1, 3);
    ASSERT_EQ(req[0].data.size(), 4u);
    // The 16-bit argument is widened with its sign to four bytes, so -2 is still -2 when read back
    // as a 32-bit number.
    EXPECT_EQ(be32(req[0].data, 0), -2);
    e.pushCommandReply(278, refuse(5, 1, 1));
    EXPECT_EQ(cnc_wrmenuswitch(h, 3, 1), 5);
    // The log line carries the handle and both arguments, followed by the result of the refused
    // write.
    EXPECT_TRUE(ringlog::contains(": cnc_wrmenuswitch(" + std::to_string(h) + " 3 1): 5"));
}
