// Position presets and work-coordinate writers, the jog-MDI buffer, the set commands and the
// axis list readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/traits.h"
#include "core/unexported.h"
#include "model_state_poswrite.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

namespace {

// Calls the position writers, the jog-MDI functions, the set commands and the axis list readers
// against a controller model, then checks the request blocks that arrived as well as the state the
// model kept. SetUp opens the handle first, because the axis limit is read from that handle's
// record, and the tests derive their lengths and bounds from it. The model's state is seeded and
// read under its lock, which is released before the next library call. Guarded buffers show
// whether a reader wrote past the length or count it was given.
class StatePosWrite : public OpenedTest<emu::PosWriteModel> {
protected:
    void SetUp() override {
        OpenedTest::SetUp();
        limit = core::pathAxisLimit(rec(h));
    }
    int limit = 0;
};

using Writer = short (*)(unsigned short, short, PositionValues*);

TEST_F(StatePosWrite, WritersSendOneWireRealPerAxis) {
    ASSERT_GT(limit, 0);
    struct Case {
        const char* name;
        Writer fn;
        uint16_t cmd;
    } cases[] = {{"wrrelpos", cnc_wrrelpos, 60}, {"wrabspos", cnc_wrabspos, 61},
                 {"prstwkcd", cnc_prstwkcd, 62}, {"workzero", cnc_workzero, 303}};
    for (const Case& c : cases) {
        PositionValues all{};
        all.axis = -1;
        for (int i = 0; i < limit; ++i) all.data[i] = 1000 * (i + 1) - 7;
        // The caller's length is 4 bytes of head plus 4 per axis, while the request carries 8
        // bytes per axis. A single axis therefore takes length 8 here and sends one such value.
        ASSERT_EQ(c.fn(h, static_cast<short>(4 + 4 * limit), &all), 0) << c.name;
        auto w = blocksOf(c.cmd);
        ASSERT_EQ(w.size(), 1u) << c.name;
        EXPECT_EQ(w[0].a1, -1);
        EXPECT_EQ(w[0].data.size(), 8u * static_cast<size_t>(limit));
        PositionValues one{};
        one.axis = 2;
        one.data[0] = -55;
        ASSERT_EQ(c.fn(h, 8, &one), 0) << c.name;
        auto g = m.lock();
        // The second write replaced axis 2 alone, so axis 1 still holds 1000 - 7 = 993 and the
        // last axis its own value. The three checks together need a limit of at least 3.
        EXPECT_EQ(m.state().written[c.cmd][1], 993);
        EXPECT_EQ(m.state().written[c.cmd][limit], 1000 * limit - 7);
        EXPECT_EQ(m.state().written[c.cmd][2], -55);
        EXPECT_TRUE(m.state().wellFormed);
    }
}

TEST_F(StatePosWrite, WriterChecksComeBeforeTheExchange) {
    PositionValues rec{};
    rec.axis = static_cast<int16_t>(limit + 1);
    const size_t before = e.receivedCount();
    EXPECT_EQ(cnc_wrrelpos(h, 8, &rec), 4);
    rec.axis = -1;
    // One byte short of the full set for axis -1, just as 7 is one short of the 8 a single axis
    // needs. Both are length errors, while an axis past the limit gives 4.
    EXPECT_EQ(cnc_wrabspos(h, static_cast<short>(3 + 4 * limit), &rec), 2);
    rec.axis = 1;
    EXPECT_EQ(cnc_workzero(h, 7, &rec), 2);
    EXPECT_EQ(e.receivedCount(), before);
    EXPECT_TRUE(ringlog::contains("cnc_workzero(" + std::to_string(h) + " 7 "));
    // The controller decides on axis 0.
    rec.axis = 0;
    EXPECT_EQ(cnc_prstwkcd(h, 8, &rec), 2);
    EXPECT_EQ(blocksOf(62).size(), 1u);
}

TEST_F(StatePosWrite, JogMdiTextOfAtMost126Characters) {
    const std::string ok(126, 'G');
    ASSERT_EQ(cnc_wrjogmdi(h, ok.c_str()), 0);
    auto w = blocksOf(408);
    ASSERT_EQ(w.size(), 1u);
    // The text travels without its terminator, so 126 characters are 126 bytes.
    EXPECT_EQ(w[0].data.size(), 126u);
    const std::string tooLong(127, 'G');
    EXPECT_EQ(cnc_wrjogmdi(h, tooLong.c_str()), 3);
    EXPECT_EQ(blocksOf(408).size(), 1u);
    {
        auto g = m.lock();
        EXPECT_EQ(m.state().jogMdi, ok);
    }
    ASSERT_EQ(cnc_wrjogmdiclr(h), 0);
    auto g = m.lock();
    EXPECT_TRUE(m.state().jogMdi.empty());
}

TEST_F(StatePosWrite, SetCommands) {
    ASSERT_EQ(cnc_setfrp(h, -4), 0);
    ASSERT_EQ(cnc_setvrtclpos(h, 3), 0);
    ASSERT_EQ(cnc_setthrdngpos(h), 0);
    auto g = m.lock();
    EXPECT_EQ(m.state().sets[166], -4);
    EXPECT_EQ(m.state().sets[342], 3);
    // This command has no argument, so only its arrival under 343 can be checked.
    EXPECT_EQ(m.state().sets.count(343), 1u);
}

TEST_F(StatePosWrite, AxisListsKeepToTheCallersCount) {
    {
        auto g = m.lock();
        m.state().absAxis = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        m.state().axisPath = {1, 1, 2, 1, 3, 2, 4, 2};
    }
    Guarded abs(8);
    // The buffer holds exactly 4 shorts, so a fifth of the model's ten values would hit the guard.
    // The count also goes out in the request.
    short n = 4;
    ASSERT_EQ(cnc_rdabsaxis(h, 1, 2, 3, &n, abs.as<short>()), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(blocksOf(670).at(0).a4, 4);
    EXPECT_EQ(abs.i16(6), 4);
    EXPECT_TRUE(abs.intact());
    n = 20;
    Guarded all(40);
    ASSERT_EQ(cnc_rdabsaxis(h, 0, 0, 0, &n, all.as<short>()), 0);
    // The count comes back lowered to what the controller had: 20 asked, 10 given.
    EXPECT_EQ(n, 10);

    Guarded path(12);
    n = 3;
    ASSERT_EQ(cnc_rdaxispath(h, 5, 6, &n, path.as<short>()), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(blocksOf(669).at(0).a3, 3);
    // An entry is a pair of shorts, so 3 entries fill the 12 bytes and the third pair, {3, 2},
    // lies at bytes 8 and 10.
    EXPECT_EQ(path.i16(8), 3);
    EXPECT_EQ(path.i16(10), 2);
    EXPECT_TRUE(path.intact());
    Guarded none(0);
    // A negative count succeeds, comes back as 0 and writes nothing, not even into a buffer of no
    // bytes.
    n = -1;
    ASSERT_EQ(cnc_rdaxispath(h, 0, 0, &n, none.as<short>()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(none.intact());
}

}  // namespace

namespace {

TEST_F(StatePosWrite, JogMdiBufferFieldsAndTheClosingValue) {
    std::vector<uint8_t> reply(1236, 0);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 3 + 1);
    {
        auto g = m.lock();
        m.state().jogMdiBuffer = reply;
    }
    Guarded out(sizeof(JogMdiRecord));
    std::memset(out.buf.data(), 0xC3, sizeof(JogMdiRecord));
    ASSERT_EQ(cnc_rdjogmdi(h, out.as<JogMdiRecord>()), 0);
    const JogMdiRecord* r = out.as<JogMdiRecord>();
    auto be32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(reply[at]) << 24 | static_cast<uint32_t>(reply[at + 1]) << 16 |
                                    static_cast<uint32_t>(reply[at + 2]) << 8 | reply[at + 3]);
    };
    EXPECT_EQ(static_cast<uint8_t>(r->head[5].letter), reply[40]);
    EXPECT_EQ(r->head[5].reserved[0], 0xC3) << "bytes between fields stay the caller's";
    // Head entries are 8 bytes apart on the wire with the value 4 bytes in, so entry 5 has it at 5
    // * 8 + 4 = 44.
    EXPECT_EQ(r->head[5].value, be32(44));
    EXPECT_EQ(std::memcmp(r->modal[3].letters, reply.data() + 72, 4), 0);
    EXPECT_EQ(r->item[95].decimals, be32(80 + 12 * 95 + 8));
    EXPECT_EQ(r->last, be32(464));
    EXPECT_TRUE(out.intact());

    // A short reply: what it does not cover is zero.
    {
        auto g = m.lock();
        m.state().jogMdiBuffer.resize(100);
    }
    ASSERT_EQ(cnc_rdjogmdi(h, out.as<JogMdiRecord>()), 0);
    // Item 1 starts at 92 and its value fills bytes 96 to 99, the last ones left. Item 2 would
    // start at 104, so it must be cleared of the first call's data.
    EXPECT_EQ(r->item[1].value, be32(96));
    EXPECT_EQ(r->item[2].value, 0);
    EXPECT_EQ(r->last, 0);
    EXPECT_TRUE(out.intact());
}

TEST_F(StatePosWrite, AllowanceConditionsToTheRoundedAxisLimit) {
    // Rounds the limit up to a multiple of 4: a limit of 5 gives (5 + 3) / 4 * 4 = 8.
    const int bound = (limit + 3) / 4 * 4;
    {
        auto g = m.lock();
        // Six conditions more than the bound would show a reader that copies everything it gets.
        // The caller's record takes one byte per condition, so 0x1203 must arrive as 0x03.
        for (int i = 0; i < bound + 6; ++i) m.state().allowance.push_back(static_cast<uint16_t>(0x1200 + i));
    }
    const size_t before = e.receivedCount();
    AllowanceRecord big{};
    EXPECT_EQ(cnc_allowcnd(h, static_cast<short>(bound + 1), sizeof big, &big), 4);
    EXPECT_EQ(e.receivedCount(), before);
    Guarded out(static_cast<size_t>(4 + bound));
    ASSERT_EQ(cnc_allowcnd(h, 3, static_cast<short>(4 + bound), out.as<AllowanceRecord>()), 0);
    EXPECT_EQ(out.i16(2), 3);
    EXPECT_EQ(out.buf[4], 0x00);
    EXPECT_EQ(out.buf[4 + bound - 1], static_cast<uint8_t>(bound - 1));
    EXPECT_TRUE(out.intact());
    // A length short of the conditions is refused after the exchange, with nothing stored.
    Guarded small(static_cast<size_t>(3 + bound));
    EXPECT_EQ(cnc_allowcnd(h, 3, static_cast<short>(3 + bound), small.as<AllowanceRecord>()), 2);
    // 0xA5 is the buffer's fill, so the refused call left the conditions alone.
    EXPECT_EQ(small.buf[4], 0xA5);
}

}  // namespace
