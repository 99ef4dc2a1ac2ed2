// Servo and spindle diagnosis: the one-request readers with their copy shapes and bounds, the
// spindle count, and the identification blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "state_positions_support.h"

using namespace statetest;

namespace {

class StateDiagnosis : public PositionsTest {};

struct ArrayCase {
    const char* name;
    std::function<short(unsigned short, void*)> call;
    uint16_t cmd;
    int32_t arg;
    int width;   // caller bytes per item
    bool perAxis;
    std::vector<uint8_t> want;   // the caller bytes the model's reply gives (host order)
};

// Copies the values' object representation with memcpy, so the expected bytes follow the byte
// order of the machine running the test and can be compared directly with what a reader stored.
template <class T>
std::vector<uint8_t> host(std::initializer_list<T> vs) {
    std::vector<uint8_t> out;
    for (T v : vs) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        out.insert(out.end(), b, b + sizeof v);
    }
    return out;
}

// Wraps a reader with a typed output pointer so that all readers fit one table. T must be named by
// the caller, because it appears only in the cast and cannot be deduced; F is deduced from the
// argument.
template <class T, class F>
std::function<short(unsigned short, void*)> as(F f) {
    return [f](unsigned short h, void* p) { return f(h, static_cast<T*>(p)); };
}

}  // namespace

TEST_F(StateDiagnosis, EachReaderItsRequestShapeAndBound) {
    unsigned short h = openWith(Gen::Standard);   // axis limit 3, one spindle
    {
        auto l = model.lock();
        // The current reader keeps the low half of this value: 0x8765 is 34661 unsigned, and 34661
        // - 65536 = -30875 as a signed 16-bit number, the second entry expected for it below.
        model.paths[0].axes[1].servoLoad = 0x12348765;
    }
    // Readers sharing a command differ in the argument, as 86 does with 0, 1 and 2. The length of
    // the expected bytes also sets the size of the guarded buffer, so it states the bound: twelve
    // bytes for three 32-bit axis values, one for the single spindle alarm.
    const ArrayCase cases[] = {
        {"loopgain", as<int32_t>(cnc_rdloopgain), 86, 0, 4, true, host<int32_t>({3000, 3001, 3002})},
        {"current", as<int16_t>(cnc_rdcurrent), 86, 1, 2, true, host<int16_t>({20, -30875, 30})},
        {"srvspeed", as<int32_t>(cnc_rdsrvspeed), 86, 2, 4, true, host<int32_t>({1500, 1499, 1498})},
        {"ctrldi", as<uint32_t>(cnc_rdctrldi), 91, 0, 4, false, host<uint32_t>({0x01020304})},
        {"ctrldo", as<uint32_t>(cnc_rdctrldo), 91, 1, 4, false, host<uint32_t>({0x0A0B0C0D})},
        {"opmode", as<int16_t>(cnc_rdopmode), 87, 0, 2, false, host<int16_t>({2})},
        {"spdlalm", as<char>(cnc_rdspdlalm), 90, 0, 1, false, {0x02}},
        {"poserrs", as<int32_t>(cnc_rdposerrs), 88, 0, 4, false, host<int32_t>({-12})},
        {"poserrz", as<int32_t>(cnc_rdposerrz), 88, 3, 4, false, host<int32_t>({0})},
        {"synerrsy", as<int32_t>(cnc_rdsynerrsy), 89, 0, 4, false, host<int32_t>({0})},
        {"synerrrg", as<int32_t>(cnc_rdsynerrrg), 89, 1, 4, false, host<int32_t>({0})},
    };
    // Each reader is called three times: first against the model's own answer, then against an
    // oversized queued reply, then against a queued refusal. A queued reply serves one request, so
    // it has to be pushed right before the call it is meant for.
    for (auto& c : cases) {
        Guarded g(c.want.size());
        ASSERT_EQ(c.call(h, g.data()), 0) << c.name;
        auto req = lastRequest(e);
        ASSERT_EQ(req.size(), 1u) << c.name;
        EXPECT_EQ(req[0].cmd, c.cmd) << c.name;
        EXPECT_EQ(req[0].a1, c.arg) << c.name;
        EXPECT_EQ(req[0].a2, 0) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(g.buf.begin(), g.buf.begin() + c.want.size()), c.want) << c.name;
        EXPECT_TRUE(g.guardIntact()) << c.name;

        // A reply with more entries than the bound copies exactly the bound.
        emu::Be be;
        // Twelve entries of eight bytes give 96 bytes, far more than the three axes or the single
        // item that the readers have room for.
        for (int i = 0; i < 12; ++i) be.u32(0x11111111u * (i + 1)).u32(0x22222222);
        emu::Resp many;
        many.data = be.b;
        e.pushCommandReply(c.cmd, many);
        Guarded g2(c.want.size());
        ASSERT_EQ(c.call(h, g2.data()), 0) << c.name;
        EXPECT_TRUE(g2.guardIntact()) << c.name;

        // A refusal fails the call and writes nothing.
        e.pushCommandReply(c.cmd, refuse(5, 2, 3));
        Guarded g3(c.want.size());
        EXPECT_EQ(c.call(h, g3.data()), 5) << c.name;
        // The range starts at byte 0 and runs to the end of the buffer, so a partly stored result
        // would be noticed as well as an overrun.
        EXPECT_TRUE(g3.untouched(0, g3.buf.size())) << c.name;
    }
}

TEST_F(StateDiagnosis, FewerEntriesThanTheBoundCopyOnlyWhatCame) {
    unsigned short h = openWith(Gen::Standard);
    // Two entries answer a reader that has room for three, so bytes 0 to 7 are written and the
    // third value must keep its fill.
    e.pushCommandReply(86, valueEntries({-1, -2}));
    Guarded g(3 * 4);
    ASSERT_EQ(cnc_rdloopgain(h, g.as<int32_t>()), 0);
    EXPECT_EQ(g.as<int32_t>()[1], -2);
    EXPECT_TRUE(g.untouched(8, g.buf.size()));
    // Words of 16 bits: the low byte of each for the alarm bytes.
    emu::Profile p = profileOf(Gen::New);
    // Four spindles allow four alarm bytes, one more than the three words sent below. The last
    // byte therefore shows that the copy ends with the reply and not with the limit.
    p.maxSpindles = 4;
    // The variable is reused for a second connection, so the first handle has to be released
    // before it is overwritten.
    cnc_freelibhndl(h);
    emu::Emulator em;
    emu::StateModel sm;
    emu::PositionsModel pm(sm);
    sm.attach(em);
    pm.attach(em);
    // Models and profile are set before the connection is opened, so the spindle limit is already
    // in place when the handle is created.
    em.setProfile(p);
    h = open(em);
    em.pushCommandReply(90, words({0x0102, 0x03FF, 0x0480}));
    Guarded a(4);
    ASSERT_EQ(cnc_rdspdlalm(h, a.as<char>()), 0);
    EXPECT_EQ(a.buf[0], 0x02);
    EXPECT_EQ(a.buf[1], 0xFF);
    EXPECT_EQ(a.buf[2], 0x80);
    EXPECT_TRUE(a.untouched(3, a.buf.size()));
}

TEST_F(StateDiagnosis, TwoPositionErrorsInOnePduInBlockOrder) {
    unsigned short h = openWith(Gen::Standard);
    Guarded g(8);
    ASSERT_EQ(cnc_rdposerrs2(h, g.as<int32_t>()), 0);
    auto req = lastRequest(e);
    // Both errors are fetched by one request holding two blocks of the same command, with
    // arguments 1 and 2. The output follows the block order, not the order of arrival of separate
    // replies.
    ASSERT_EQ(commands(req), (std::vector<uint16_t>{88, 88}));
    EXPECT_EQ(req[0].a1, 1);
    EXPECT_EQ(req[1].a1, 2);
    EXPECT_EQ(g.as<int32_t>()[0], 5);
    EXPECT_EQ(g.as<int32_t>()[1], -5);
    EXPECT_TRUE(g.guardIntact());
    Guarded g2(8);
    // Replies queued for the same command are used in the order they were pushed: the first block
    // gets 77, the second is refused with 4.
    e.pushCommandReply(88, valueEntries({77}));
    e.pushCommandReply(88, refuse(4));
    EXPECT_EQ(cnc_rdposerrs2(h, g2.as<int32_t>()), 4);
    EXPECT_EQ(g2.as<int32_t>()[0], 77);
    // The first value was stored before the second block failed, so a caller that gets an error
    // may find the output half filled. The bytes from 4 on stay as they were.
    EXPECT_TRUE(g2.untouched(4, g2.buf.size()));
}

TEST_F(StateDiagnosis, SpindleCountIsCachedBelowProtocolThree) {
    emu::Profile p = profileOf(Gen::Standard);
    p.paths[0].spindles = 3;
    unsigned short h = openWith(p);
    short n = 0;
    // Taken after the connection is open, so the handshake traffic is not counted. An equal number
    // after the call means the count came from what the handle already held.
    const size_t before = requestCount(e);
    ASSERT_EQ(cnc_rdnspdl(h, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(requestCount(e), before);
    cnc_freelibhndl(h);

    emu::Emulator em;
    emu::StateModel sm;
    sm.attach(em);
    em.setProfile(profileOf(Gen::New));
    h = open(em);
    ASSERT_EQ(cnc_rdnspdl(h, &n), 0);
    EXPECT_EQ(lastRequest(em)[0].cmd, 164);
    EXPECT_EQ(lastRequest(em)[0].a1, 1);
    // The variable still held 3 from the first connection, so a 1 proves that this call stored its
    // own answer.
    EXPECT_EQ(n, 1);
}

TEST_F(StateDiagnosis, IdentificationBlocksAreFixedCopies) {
    unsigned short h = openWith(Gen::Standard);
    struct {
        const char* name;
        std::function<short(unsigned short, void*)> call;
        uint16_t cmd;
        size_t size;
        // The number of arguments that travel in the request: with 2, the value 3 is expected in
        // the second one; with 1, that field must be zero.
        int args;
    } cases[] = {
        {"servoid2", [](unsigned short hh, void* p) { return cnc_rdservoid2(hh, -2, 3, static_cast<ServoIdData2*>(p)); }, 658, 209, 2},
        {"spindleid2", [](unsigned short hh, void* p) { return cnc_rdspindleid2(hh, -2, 3, static_cast<SpindleIdData2*>(p)); }, 659, 137, 2},
        {"fromservoid2", [](unsigned short hh, void* p) { return cnc_rdfromservoid2(hh, -2, static_cast<ServoIdData2*>(p)); }, 660, 209, 1},
        {"fromspindleid2", [](unsigned short hh, void* p) { return cnc_rdfromspindleid2(hh, -2, static_cast<SpindleIdData2*>(p)); }, 661, 137, 1},
        {"servoid", [](unsigned short hh, void* p) { return cnc_rdservoid(hh, -2, 3, static_cast<ServoIdData*>(p)); }, 654, 129, 2},
        {"spindleid", [](unsigned short hh, void* p) { return cnc_rdspindleid(hh, -2, 3, static_cast<SpindleIdData*>(p)); }, 655, 128, 2},
        {"fromservoid", [](unsigned short hh, void* p) { return cnc_rdfromservoid(hh, -2, static_cast<ServoIdData*>(p)); }, 656, 129, 1},
        {"fromspindleid", [](unsigned short hh, void* p) { return cnc_rdfromspindleid(hh, -2, static_cast<SpindleIdData*>(p)); }, 657, 128, 1},
    };
    for (auto& c : cases) {
        Guarded g(c.size);
        ASSERT_EQ(c.call(h, g.data()), 0) << c.name;
        auto req = lastRequest(e);
        EXPECT_EQ(req[0].cmd, c.cmd) << c.name;
        EXPECT_EQ(req[0].a1, -2) << c.name << ": sign-extended";
        EXPECT_EQ(req[0].a2, c.args == 2 ? 3 : 0) << c.name;
        // The model's block counts up from the low byte of the command. For 658 and 209 bytes the
        // first byte is 658 - 512 = 146, and the last is 658 + 208 = 866, which leaves 98 in eight
        // bits.
        EXPECT_EQ(g.buf[0], static_cast<uint8_t>(c.cmd)) << c.name;
        EXPECT_EQ(g.buf[c.size - 1], static_cast<uint8_t>(c.cmd + c.size - 1)) << c.name;
        EXPECT_TRUE(g.guardIntact()) << c.name;

        // Longer replies are cut at the record; what a short one does not cover reads as zero.
        emu::Resp longer;
        // 400 bytes exceed the largest record, 209, so every case in the table has to cut this
        // reply.
        longer.data.assign(400, 0xEE);
        e.pushCommandReply(c.cmd, longer);
        ASSERT_EQ(c.call(h, g.data()), 0) << c.name;
        EXPECT_EQ(g.buf[c.size - 1], 0xEE) << c.name;
        EXPECT_TRUE(g.guardIntact()) << c.name;
        emu::Resp shorter;
        shorter.data.assign(10, 0x77);
        e.pushCommandReply(c.cmd, shorter);
        ASSERT_EQ(c.call(h, g.data()), 0) << c.name;
        EXPECT_EQ(g.buf[9], 0x77) << c.name;
        // The buffer is used again without being cleared and was filled with 0xEE by the longer
        // reply, so zeros from byte 10 on must come from this call.
        for (size_t i = 10; i < c.size; ++i) ASSERT_EQ(g.buf[i], 0) << c.name << " byte " << i;
        EXPECT_TRUE(g.guardIntact()) << c.name;
    }
}
