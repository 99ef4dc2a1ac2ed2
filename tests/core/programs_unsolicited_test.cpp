// Unsolicited messaging: registration with the message server (a stand-in of the tests, a
// hidden window under Windows) and the switching of a message type at the controller, the
// parameter blocks in both layouts, and the messages the server publishes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_ncdata.h"
#include "model_unsolicited.h"
#include "platform/ipc.h"
#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"
#include "support/unsolicited_server.h"

namespace {

using emu::UnsolicitedModel;

constexpr char kStartMapping[] = "Korva Unsolicited Message Function - Start Parameter";
constexpr char kStopMapping[] = "Korva Unsolicited Message Function - Stop Parameter";

// Any outcome but Absent counts as there, so a mapping that exists and yet fails to open still
// makes the EXPECT_FALSE checks on it fail.
bool mappingThere(const char* name) {
    plat::SharedMapping m;
    return plat::SharedMapping::openRead(name, m) != plat::SharedMapping::Open::Absent;
}

// Each test gets its own emulator, models and handle. A test calls the library through h_, then
// reads what the controller saw from model_ and what the server was told from a
// FakeUnsolicitedServer that it makes itself.
class Unsolicited : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The process id keeps the mapping names of test processes running side by side apart. The
        // prefix is process-wide state, so TearDown has to put it back.
        plat::setMappingPrefixForTests("telma-un-" + std::to_string(plat::processId()) + "-");
        h_ = open(e_);
    }
    void TearDown() override {
        // The base class is torn down while the prefix is still in force; the prefix is reset
        // last.
        CoreTest::TearDown();
        plat::setMappingPrefixForTests("");
    }
    // Copies out the received messages of one type. An empty result is how the tests show that
    // nothing was sent for a step.
    std::vector<emu::Received> pdus(uint8_t type) const {
        std::vector<emu::Received> out;
        for (auto& r : model_.seen())
            if (r.type == type) out.push_back(r);
        return out;
    }
    // Reads the outcome recorded on the handle: the code and its two detail words. All three are
    // fetched into locals first, so a caller may pass null for a detail it does not need.
    std::int16_t storedCode(std::uint16_t* d1 = nullptr, std::uint16_t* d2 = nullptr) {
        std::int16_t c;
        std::uint16_t a, b;
        rec(h_).getCncDetail(c, a, b);
        if (d1) *d1 = a;
        if (d2) *d2 = b;
        return c;
    }
    // Parameter 905 of the controller: its byte, or no such parameter.
    void setStopRule(std::uint8_t value) {
        emu::NcDataModel::Entry e;
        e.dataType = 0;
        e.items.push_back({value, 0});
        params_.setEntry(1, emu::NcDataModel::Param, 905, e);
    }

    // Must stay declared ahead of the two models: members are built in this order, and both models
    // take the emulator in their constructors. They are also destroyed before it.
    emu::Emulator e_;
    UnsolicitedModel model_{e_};
    emu::NcDataModel params_{e_};
    unsigned short h_ = 0;
};

// ---------------------------------------------------------------- registration

TEST_F(Unsolicited, BadArgumentsLeaveTheIdZeroAndTouchNoMapping) {
    FakeUnsolicitedServer server;
    struct Case { unsigned short type; uint32_t number; short count; short code; };
    // Types 0 and 4 lie just outside 1 to 3 and give 3. Number 16384 is one past the 16383 that a
    // later test registers, and gives 4. A count of 0 gives 5.
    for (const Case c : {Case{0, 1, 1, 3}, Case{4, 1, 1, 3}, Case{1, 16384, 1, 4}, Case{1, 1, 0, 5}}) {
        // A non-zero start value, so that the 0 checked below must have been written by the
        // refused call.
        unsigned short id = 0xBEEF;
        EXPECT_EQ(cnc_unsolicstart(h_, c.type, nullptr, c.number, c.count, &id), c.code) << c.type << " " << c.number;
        EXPECT_EQ(id, 0);
    }
    // A server is present here, so the codes above come from the argument checks; a missing server
    // would have given 1.
    EXPECT_TRUE(server.told.empty());
    EXPECT_FALSE(mappingThere(kStartMapping));
    EXPECT_EQ(cnc_unsolicstop(h_, 0), 3);
    EXPECT_EQ(cnc_unsolicstop(h_, 4), 3);
    EXPECT_TRUE(model_.seen().empty());
}

// Three ways of having no server to talk to: none at all, one whose window is closed, and a window
// word that is no single window. Start and stop return 1 in each, and the controller is not
// contacted.
TEST_F(Unsolicited, WithoutAServerStartAndStopAreOne) {
    unsigned short id = 9;
    EXPECT_EQ(cnc_unsolicstart(h_, 1, nullptr, 1, 1, &id), 1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(cnc_unsolicstop(h_, 1), 1);
    EXPECT_FALSE(mappingThere(kStartMapping));
    EXPECT_FALSE(mappingThere(kStopMapping));
    {
        // A server whose window is gone: the message cannot be sent.
        FakeUnsolicitedServer server;
        server.closeWindow();
        EXPECT_EQ(cnc_unsolicstart(h_, 1, nullptr, 1, 1, &id), 1);
        EXPECT_EQ(cnc_unsolicstop(h_, 1), 1);
    }
    {
        // A word that names every window at once names no server.
        plat::SharedMapping everyone;
        ASSERT_TRUE(everyone.create("Korva Unsolicited Message Server - hWnd", 4));
        // 0xFFFF is the Windows broadcast handle; a message sent to it would go to all top-level
        // windows instead of one server.
        const std::uint32_t broadcast = 0xFFFF;
        std::memcpy(everyone.writable(), &broadcast, 4);
        EXPECT_EQ(cnc_unsolicstart(h_, 1, nullptr, 1, 1, &id), 1);
        EXPECT_EQ(cnc_unsolicstop(h_, 1), 1);
    }
    EXPECT_TRUE(model_.seen().empty());
    EXPECT_EQ(storedCode(), 1);
}

// Follows one start through both halves: the server is told first and answers with the id, then a
// 0x28 message carries that id to the controller. The second half depends on the first, since the
// id is not known before the answer.
TEST_F(Unsolicited, StartRegistersThenSwitchesTheTypeOn) {
    FakeUnsolicitedServer server;
    server.answerStart(0x1234A);   // the id is the answer's low 16 bits
    unsigned short id = 0;
    // Just a number in pointer form. It is never dereferenced here, and the server is expected to
    // receive it as a 32-bit value.
    void* window = reinterpret_cast<void*>(std::uintptr_t{0x00450012});
    ASSERT_EQ(cnc_unsolicstart(h_, 2, window, 16383, 7, &id), 0);
    EXPECT_EQ(id, 0x234A);

    ASSERT_EQ(server.starts.size(), 1u);
    const auto& s = server.starts[0];
    EXPECT_EQ(s.ip, 0x7F000001u) << "host order: the first octet most significant";
    EXPECT_EQ(s.port, e_.port());
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.count, 7);
    EXPECT_EQ(s.window, 0x00450012u);
    EXPECT_EQ(s.number, 16383u);
    ASSERT_EQ(server.told.size(), 1u);
    EXPECT_EQ(server.told[0].message, FakeUnsolicitedServer::kStart);
    EXPECT_EQ(server.told[0].wParam, 1u);
    EXPECT_EQ(server.told[0].lParam, 1);
    if (!TestWindow::kRealWindows) {
        EXPECT_EQ(server.told[0].mappingSize, 20u);
    }
    EXPECT_FALSE(mappingThere(kStartMapping)) << "closed once the server answered";

    auto starts = pdus(0x28);
    ASSERT_EQ(starts.size(), 1u);
    // Two big-endian words: the id 0x234A, cut down from the answer 0x1234A, then type 2.
    EXPECT_EQ(starts[0].body, (std::vector<uint8_t>{0x23, 0x4A, 0x00, 0x02}));
    EXPECT_EQ(model_.live().at(2), 0x234A);
}

TEST_F(Unsolicited, ServerRefusalsSendNothingToTheController) {
    struct Case { uint32_t answer; short code; };
    // The refusal must be recognised on the whole 32-bit answer before it is cut to an id: 0x65000
    // would otherwise pass as id 0x5000. Being larger than 16 bits is not enough to make a
    // refusal, as 0x1234A is a good answer in the test above.
    for (const Case c : {Case{0x65000, 10}, Case{0x65001, -1}, Case{0x65002, -6}, Case{0xFFFFFFFF, -6}}) {
        FakeUnsolicitedServer server;
        server.answerStart(c.answer);
        unsigned short id = 5;
        EXPECT_EQ(cnc_unsolicstart(h_, 1, nullptr, 1, 1, &id), c.code) << std::hex << c.answer;
        EXPECT_EQ(id, 0);
        EXPECT_TRUE(server.clears.empty()) << "nothing was registered";
    }
    EXPECT_TRUE(pdus(0x28).empty());
}

// A refusal of -1 leaves the registration standing; any other one takes it back.
TEST_F(Unsolicited, TheUndoRule) {
    FakeUnsolicitedServer server;
    server.answerStart(5);
    // The controller refuses with -1, yet the call returns 0, the id stays valid, the handle
    // records 0 and no clear goes to the server.
    model_.refuseNext(0x28, -1, 3, 4);
    unsigned short id = 0;
    // Remembers the log position, so that the lines looked at below belong to this call alone.
    int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_unsolicstart(h_, 1, nullptr, 1, 1, &id), 0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(storedCode(), 0);
    EXPECT_TRUE(server.clears.empty());
    for (auto& r : ringlog::recordsSince(mark)) EXPECT_EQ(r.message.find("cnc_unsolicstart("), std::string::npos);

    server.answerStart(6);
    model_.refuseNext(0x28, 5, 1, 2);
    mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_unsolicstart(h_, 3, nullptr, 1, 1, &id), 5);
    // The id is still filled in although the call failed and the registration was taken back, so
    // the return code, not the id, tells whether the type is registered.
    EXPECT_EQ(id, 6);
    ASSERT_EQ(server.clears.size(), 1u);
    EXPECT_EQ(server.clears[0], 6);
    EXPECT_EQ(server.told.back().message, FakeUnsolicitedServer::kClear);
    if (!TestWindow::kRealWindows) {
        // The block of a clear is two bytes long, the size of the 16-bit id.
        EXPECT_EQ(server.told.back().mappingSize, 2u);
    }
    bool line = false;
    for (auto& r : ringlog::recordsSince(mark)) line = line || r.message.find("cnc_unsolicstart(") != std::string::npos;
    EXPECT_TRUE(line);

    // Registered under id 0: taken back all the same.
    server.answerStart(0);
    // Id 0 is a real registration here. Code that took a zero id to mean "not registered" would
    // skip the second clear and leave the entry at the server.
    model_.refuseNext(0x28, 7);
    EXPECT_EQ(cnc_unsolicstart(h_, 2, nullptr, 1, 1, &id), 7);
    ASSERT_EQ(server.clears.size(), 2u);
    EXPECT_EQ(server.clears[1], 0);
}

TEST_F(Unsolicited, StopUnregistersThenSwitchesTheTypeOff) {
    FakeUnsolicitedServer server;
    // With bit 4 of the parameter clear the stop still succeeds, because the server handled it
    // itself. The parameter matters when the server answers 0x65011, as the next test shows.
    setStopRule(0);
    EXPECT_EQ(cnc_unsolicstop(h_, 3), 0);
    ASSERT_EQ(server.stops.size(), 1u);
    EXPECT_EQ(server.stops[0].ip, 0x7F000001u);
    EXPECT_EQ(server.stops[0].port, e_.port());
    EXPECT_EQ(server.stops[0].type, 3);
    if (!TestWindow::kRealWindows) {
        EXPECT_EQ(server.told[0].mappingSize, 8u);
    }
    auto stops = pdus(0x29);
    ASSERT_EQ(stops.size(), 1u);
    // One big-endian word, the type; unlike a start, a stop carries no id.
    EXPECT_EQ(stops[0].body, (std::vector<uint8_t>{0x00, 0x03}));
    EXPECT_FALSE(mappingThere(kStopMapping));

    server.answerStop(0x65002);
    EXPECT_EQ(cnc_unsolicstop(h_, 1), -6);
    // Still the one message from the first stop: a refusal by the server ends the call before the
    // controller is asked.
    EXPECT_EQ(pdus(0x29).size(), 1u);
}

// The server leaves the stop to the controller: parameter 905's bit 4 allows it.
TEST_F(Unsolicited, AStopLeftToTheControllerFollowsParameter905) {
    FakeUnsolicitedServer server;
    struct Case { int rule; short code; };   // rule -1: the parameter cannot be read
    size_t sent = 0;
    // 0x10 has bit 4 alone and gives 0. 0xEF has every bit but that one and gives 1, so no other
    // bit can stand in for it. A parameter that cannot be read counts as not allowed.
    for (const Case c : {Case{0x10, 0}, Case{0xEF, 1}, Case{-1, 1}}) {
        if (c.rule >= 0) {
            setStopRule(static_cast<std::uint8_t>(c.rule));
        } else {
            // The value set by the previous case is still in the model, so the read has to be
            // refused explicitly. Refusals are queued for both commands, 14 and 141, so that
            // neither can supply the parameter.
            e_.pushCommandReply(14, emu::refusal(3));
            e_.pushCommandReply(141, emu::refusal(3));
        }
        server.answerStop(0x65011);
        EXPECT_EQ(cnc_unsolicstop(h_, 2), c.code) << c.rule;
        EXPECT_EQ(pdus(0x29).size(), ++sent) << "the type is switched off in every case";
    }
}

TEST_F(Unsolicited, ARefusedSwitchIsTheCallsFailure) {
    FakeUnsolicitedServer server;
    setStopRule(0);
    // The server accepts and the controller refuses with 5 and detail 2. Both numbers must reach
    // the handle's record.
    model_.refuseNext(0x29, 5, 2, 0);
    EXPECT_EQ(cnc_unsolicstop(h_, 1), 5);
    std::uint16_t d1 = 0;
    EXPECT_EQ(storedCode(&d1), 5);
    EXPECT_EQ(d1, 2);
}

// ---------------------------------------------------------------- parameter blocks

UnsolicitedParams validParams() {
    // The block each rejection case starts from, with one or two fields then spoilt. It sits on
    // several limits on purpose: C equals B, and the two sizes add up to 707 + 707 = 1414, the
    // most that two items may have.
    UnsolicitedParams p{};
    std::strcpy(p.address, "10.0.0.1");
    p.port = 8193;
    p.signalArea = 12;
    p.signalAddress = 300;
    p.settingA = 0;
    p.settingB = 4;
    p.settingC = 4;
    p.itemCount = 2;
    p.items[0] = {1, 9, 100, 707, {}};
    p.items[1] = {1, 5, 0, 707, {}};
    return p;
}

TEST_F(Unsolicited, TheFirstLayoutIsCheckedFieldByField) {
    // The detail is the first detail word and tells which field was refused; the second must be 0.
    // The changes are plain function pointers, so the lambdas cannot capture anything.
    struct Case {
        const char* what;
        void (*change)(UnsolicitedParams&);
        std::uint16_t detail;
    };
    // The size limit falls with the number of items: 1430 for one, 1414 for two, 1398 for three,
    // 16 less for each further item. A total that is too large reports 12, the same detail as a
    // negative size. The address is checked after the signal area although its detail is the
    // lowest: the last case spoils both and gets 3, not 1.
    const Case cases[] = {
        {"area 6", [](UnsolicitedParams& p) { p.signalArea = 6; }, 3},
        {"address -1", [](UnsolicitedParams& p) { p.signalAddress = -1; }, 4},
        {"A -1", [](UnsolicitedParams& p) { p.settingA = -1; }, 5},
        {"B 0", [](UnsolicitedParams& p) { p.settingB = 0; }, 6},
        {"C above B", [](UnsolicitedParams& p) { p.settingC = 5; }, 7},
        {"C 0", [](UnsolicitedParams& p) { p.settingC = 0; }, 7},
        {"4 items", [](UnsolicitedParams& p) { p.itemCount = 4; }, 8},
        {"kind 2", [](UnsolicitedParams& p) { p.items[1].kind = 2; }, 9},
        {"type 13", [](UnsolicitedParams& p) { p.items[0].addressType = 13; }, 10},
        {"start -1", [](UnsolicitedParams& p) { p.items[0].start = -1; }, 11},
        {"size -1", [](UnsolicitedParams& p) { p.items[1].size = -1; }, 12},
        {"1415 in two", [](UnsolicitedParams& p) { p.items[1].size = 708; }, 12},
        {"1431 in one", [](UnsolicitedParams& p) { p.itemCount = 1; p.items[0].size = 1431; }, 12},
        {"1399 in three", [](UnsolicitedParams& p) {
             // 466 + 466 + 467 = 1399, one more than three items may have.
             p.itemCount = 3; p.items[0].size = 466; p.items[1].size = 466; p.items[2] = {1, 0, 0, 467, {}}; }, 12},
        {"no address", [](UnsolicitedParams& p) { std::strcpy(p.address, "10.0.0.300"); }, 1},
        {"unterminated", [](UnsolicitedParams& p) { std::memset(p.address, '1', sizeof p.address); }, 1},
        {"area and address", [](UnsolicitedParams& p) { p.signalArea = 0; std::strcpy(p.address, "x"); }, 3},
    };
    for (auto& c : cases) {
        UnsolicitedParams p = validParams();
        c.change(p);
        EXPECT_EQ(cnc_wrunsolicprm(h_, 1, &p), 5) << c.what;
        std::uint16_t d1 = 0, d2 = 9;
        storedCode(&d1, &d2);
        EXPECT_EQ(d1, c.detail) << c.what;
        EXPECT_EQ(d2, 0) << c.what;
    }
    UnsolicitedParams p = validParams();
    EXPECT_EQ(cnc_wrunsolicprm(h_, 0, &p), 3);
    // Has to stand ahead of the writes that succeed below: up to here no refused block has reached
    // the controller.
    EXPECT_TRUE(model_.seen().empty());

    // The limits themselves pass; "255.255.255.255" is an address like any other.
    p.itemCount = 3;
    // Three times 466 is 1398, exactly the limit for three items.
    p.items[0].size = 466;
    p.items[1].size = 466;
    p.items[2] = {1, 0, 0, 466, {}};
    std::strcpy(p.address, "255.255.255.255");
    EXPECT_EQ(cnc_wrunsolicprm(h_, 1, &p), 0);
    p = validParams();
    p.itemCount = 1;
    p.items[0].size = 1430;
    EXPECT_EQ(cnc_wrunsolicprm(h_, 1, &p), 0);
    EXPECT_EQ(cnc_wrunsolicprm(h_, 1, &(p = validParams())), 0);   // 707 + 707
}

TEST_F(Unsolicited, TheFirstLayoutOnTheWireAndBack) {
    UnsolicitedParams p = validParams();
    // The largest value of the 16-bit field, sent as the four bytes 0, 0, 0x7F, 0xFF.
    p.signalAddress = 0x7FFF;
    ASSERT_EQ(cnc_wrunsolicprm(h_, 2, &p), 0);
    auto sent = pdus(0x26);
    ASSERT_EQ(sent.size(), 1u);
    // The fixed fields in front of the blocks: type 2, address 4, port 2, area 2, signal address
    // 4, three settings of 2 each and the count 2, together 22 bytes. Port 8193 shows as 0x20,
    // 0x01.
    const std::vector<uint8_t> prefix(sent[0].body.begin(), sent[0].body.begin() + 22);
    EXPECT_EQ(prefix, (std::vector<uint8_t>{0, 2, 10, 0, 0, 1, 0x20, 0x01, 0, 12, 0, 0, 0x7F, 0xFF, 0, 0, 0, 4, 0, 4,
                                            0, 2}))
        << "the address in network order, the signal address in 32 bits, then the block count";
    auto st = model_.stored(1, 2);
    ASSERT_TRUE(st);
    ASSERT_EQ(st->blocks.size(), 2u);
    EXPECT_EQ(st->blocks[0].cls, 2);
    EXPECT_EQ(st->blocks[0].path, 1);
    EXPECT_EQ(st->blocks[0].cmd, 0x8001);
    EXPECT_EQ(st->blocks[0].a1, 100);
    // The block names the last address and not the size: 100 + 707 - 1 = 806. Reading turns it
    // back into 707.
    EXPECT_EQ(st->blocks[0].a2, 806);
    EXPECT_EQ(st->blocks[0].a3, 9);
    EXPECT_TRUE(st->blocks[0].data.empty());

    // The buffer starts out filled with 0xA5, so a byte that still holds it was not written. The
    // checks below use this to find writes into unused or reserved fields.
    Guarded g(sizeof(UnsolicitedParams));
    auto* out = g.as<UnsolicitedParams>();
    ASSERT_EQ(cnc_rdunsolicprm(h_, 2, out), 0);
    EXPECT_STREQ(out->address, "10.0.0.1");
    EXPECT_EQ(static_cast<uint8_t>(out->address[9]), 0xA5) << "only the text and its NUL are written";
    EXPECT_EQ(out->port, 8193);
    EXPECT_EQ(out->signalArea, 12);
    EXPECT_EQ(out->signalAddress, 0x7FFF);
    EXPECT_EQ(out->settingB, 4);
    EXPECT_EQ(out->itemCount, 2);
    EXPECT_EQ(out->items[0].kind, 1);
    EXPECT_EQ(out->items[0].addressType, 9);
    EXPECT_EQ(out->items[0].start, 100);
    EXPECT_EQ(out->items[0].size, 707);
    EXPECT_EQ(out->items[1].size, 707);
    EXPECT_EQ(out->reserved[0], 0xA5);
    EXPECT_EQ(out->items[0].reserved[0], 0xA5);
    EXPECT_EQ(out->items[2].kind, static_cast<int16_t>(0xA5A5)) << "items past the count stay as they were";
    EXPECT_TRUE(g.intact());
}

// Builds a first-layout reply by hand, so that it can be wrong in ways a model would not produce.
// The count can be set apart from the blocks really present. The fixed part is 26 bytes here, four
// more than in a write, so the first block starts at offset 26.
std::vector<uint8_t> readReply1(const std::vector<emu::ReqBlock>& blocks, std::optional<uint16_t> count = {}) {
    emu::Be b;
    b.u16(0).u32(0xC0A80A01).u16(1).u16(5).u32(0xFFFF8001).u16(1).u16(2).u16(3).zeros(4);
    b.u16(count.value_or(static_cast<uint16_t>(blocks.size())));
    for (auto& r : blocks) b.bytes(emu::requestBlock(r));
    return b.b;
}

// Both ends are included, so pmcBlock(20, 29, 3) reads back as start 20 and size 10.
emu::ReqBlock pmcBlock(int32_t first, int32_t last, int32_t type) {
    emu::ReqBlock r;
    r.cls = 2;
    r.cmd = 0x8001;
    r.a1 = first;
    r.a2 = last;
    r.a3 = type;
    return r;
}

// The reply's count is bounded twice: by the three items the record can hold, where the surplus is
// dropped and the call succeeds, and by the blocks the reply contains, where a shortage fails the
// call.
TEST_F(Unsolicited, AReadBlockIsBoundedByTheRecordAndTheReply) {
    Guarded g(sizeof(UnsolicitedParams));
    auto* out = g.as<UnsolicitedParams>();
    // Five blocks: the record holds three.
    model_.answerNextRead(1, readReply1({pmcBlock(0, 9, 1), pmcBlock(10, 19, 2), pmcBlock(20, 29, 3),
                                         pmcBlock(30, 39, 4), pmcBlock(40, 49, 5)}));
    ASSERT_EQ(cnc_rdunsolicprm(h_, 1, out), 0);
    EXPECT_STREQ(out->address, "192.168.10.1");
    EXPECT_EQ(out->signalAddress, -32767);
    EXPECT_EQ(out->itemCount, 3);
    EXPECT_EQ(out->items[2].addressType, 3);
    EXPECT_EQ(out->items[2].start, 20);
    EXPECT_EQ(out->items[2].size, 10);
    EXPECT_TRUE(g.intact());

    // A block this layout cannot express; blocks that the reply does not hold.
    std::memset(g.buf.data(), 0x5A, sizeof(UnsolicitedParams));
    emu::ReqBlock macro;
    macro.cmd = 167;
    model_.answerNextRead(1, readReply1({pmcBlock(0, 1, 1), macro}));
    EXPECT_EQ(cnc_rdunsolicprm(h_, 1, out), 9);
    // The count says two blocks and one is there.
    model_.answerNextRead(1, readReply1({pmcBlock(0, 1, 1)}, 2));
    EXPECT_EQ(cnc_rdunsolicprm(h_, 1, out), -17);
    auto shortBlock = readReply1({pmcBlock(0, 1, 1)});
    // Offset 26 is where the first block's big-endian length begins, so this sets its low byte.
    shortBlock[26 + 1] = 20;   // a length below the block header
    model_.answerNextRead(1, shortBlock);
    EXPECT_EQ(cnc_rdunsolicprm(h_, 1, out), -17);
    EXPECT_EQ(g.buf[0], 0x5A) << "a refused reply leaves the record as it was";
    EXPECT_TRUE(g.intact());

    // A reply too short for its fields: what it does not hold reads as 0.
    model_.answerNextRead(1, {0, 0, 10, 0, 0, 1, 0x12});
    ASSERT_EQ(cnc_rdunsolicprm(h_, 1, out), 0);
    EXPECT_STREQ(out->address, "10.0.0.1");
    EXPECT_EQ(out->port, 0);
    EXPECT_EQ(out->itemCount, 0);
}

UnsolicitedParams2 validParams2() {
    // Values picked to show what the second layout does to them: an address that fills its field
    // with no NUL, a port wider than 16 bits, and a start of 0x80000000 that would turn negative
    // if it were handled as signed.
    UnsolicitedParams2 p{};
    std::memset(p.address, 'h', sizeof p.address);
    p.port = 0x12345678;
    p.settingA = 1;
    p.settingB = 2;
    p.settingC = 3;
    p.signalKind = 2;
    p.signalWord1 = 0x1111;
    p.signalWord2 = 0x2222;
    p.valueA = 0xA0000001;
    p.valueB = 0xB0000002;
    p.itemCount = 3;
    p.items[0] = {2, {}, 3, 9, 100, 50};
    p.items[1] = {3, {}, 2, 0, 500, 10};
    p.items[2] = {5, {}, 1, 0, 0x80000000u, 4};
    return p;
}

TEST_F(Unsolicited, TheSecondLayoutOnTheWireAndBack) {
    UnsolicitedParams2 p = validParams2();
    ASSERT_EQ(cnc_wrunsolicprm2(h_, 3, &p), 0);
    auto sent = pdus(0x2A);
    ASSERT_EQ(sent.size(), 1u);
    const auto& body = sent[0].body;
    // An assertion, not an expectation, since the reads below go as far as byte 89.
    ASSERT_GE(body.size(), 90u);
    EXPECT_EQ(emu::rd16(&body[0]), 3);
    EXPECT_EQ(body[2], 'h');
    EXPECT_EQ(body[65], 'h');
    // The address takes 64 bytes from offset 2, so the port is at 66. It travels in 16 bits:
    // 0x12345678 is sent as 0x5678 and reads back as that.
    EXPECT_EQ(emu::rd16(&body[66]), 0x5678);
    EXPECT_EQ(emu::rd16(&body[74]), 2);
    EXPECT_EQ(emu::rd16(&body[78]), 0x2222);
    EXPECT_EQ(emu::rd32(&body[80]), 0xA0000001u);
    EXPECT_EQ(emu::rd16(&body[88]), 3);
    auto st = model_.stored(2, 3);
    ASSERT_TRUE(st);
    ASSERT_EQ(st->blocks.size(), 3u);
    EXPECT_EQ(st->blocks[0].cls, 2);
    EXPECT_EQ(st->blocks[0].path, 3);
    // For a PMC range the second argument is the last address, 100 + 50 - 1 = 149. For the item of
    // kind 3 below it is the count itself, 10, and not an end of 509.
    EXPECT_EQ(st->blocks[0].a2, 149);
    EXPECT_EQ(st->blocks[1].cls, 1);
    EXPECT_EQ(st->blocks[1].cmd, 167);
    EXPECT_EQ(st->blocks[1].a2, 10);
    EXPECT_EQ(st->blocks[2].cmd, 476);

    Guarded g(sizeof(UnsolicitedParams2));
    auto* out = g.as<UnsolicitedParams2>();
    ASSERT_EQ(cnc_rdunsolicprm2(h_, 3, out), 0);
    EXPECT_EQ(std::memcmp(out->address, p.address, sizeof p.address), 0);
    EXPECT_EQ(out->port, 0x5678u);
    EXPECT_EQ(out->settingC, 3);
    EXPECT_EQ(out->signalKind, 2);
    EXPECT_EQ(out->signalWord2, 0x2222);
    EXPECT_EQ(out->valueB, 0xB0000002u);
    EXPECT_EQ(out->itemCount, 3);
    EXPECT_EQ(out->items[0].kind, 1) << "a range written as kind 2 reads back as kind 1";
    EXPECT_EQ(out->items[0].path, 3);
    EXPECT_EQ(out->items[0].addressType, 9);
    EXPECT_EQ(out->items[0].start, 100u);
    EXPECT_EQ(out->items[0].count, 50u);
    EXPECT_EQ(out->items[1].kind, 3);
    EXPECT_EQ(out->items[1].addressType, static_cast<int16_t>(0xA5A5)) << "not a PMC kind: left alone";
    EXPECT_EQ(out->items[2].kind, 5);
    EXPECT_EQ(out->items[2].start, 0x80000000u);
    EXPECT_EQ(out->items[2].count, 4u);
    EXPECT_EQ(out->reserved1[0], 0xA5);
    EXPECT_TRUE(g.intact());

    // Signal kind 3: the second word does not travel, and reading leaves it alone.
    p.signalKind = 3;
    p.items[0].kind = 4;
    ASSERT_EQ(cnc_wrunsolicprm2(h_, 3, &p), 0);
    // pdus returns a temporary that lives until the end of this statement; a pointer into it must
    // not be kept any longer.
    EXPECT_EQ(emu::rd16(&pdus(0x2A).back().body[78]), 0);
    // The previous read left 0x2222 here. A fresh value tells a field left alone from one written
    // again.
    out->signalWord2 = 0x7777;
    ASSERT_EQ(cnc_rdunsolicprm2(h_, 3, out), 0);
    EXPECT_EQ(out->signalWord2, 0x7777);
    EXPECT_EQ(out->items[0].kind, 4);
    EXPECT_EQ(out->items[0].addressType, 9) << "left from the earlier read";
}

TEST_F(Unsolicited, TheSecondLayoutsThreeChecks) {
    // All three checks share the first detail word 2, so the second word alone tells them apart: 6
    // for the signal kind, 14 for the item count, 15 for an item's kind.
    struct Case { void (*change)(UnsolicitedParams2&); std::uint16_t detail2; };
    for (const Case c : {Case{[](UnsolicitedParams2& p) { p.signalKind = 0; }, 6},
                         Case{[](UnsolicitedParams2& p) { p.signalKind = 5; }, 6},
                         Case{[](UnsolicitedParams2& p) { p.itemCount = 0; }, 14},
                         Case{[](UnsolicitedParams2& p) { p.itemCount = 4; }, 14},
                         Case{[](UnsolicitedParams2& p) { p.items[2].kind = 6; }, 15},
                         Case{[](UnsolicitedParams2& p) { p.items[0].kind = 0; }, 15}}) {
        UnsolicitedParams2 p = validParams2();
        c.change(p);
        EXPECT_EQ(cnc_wrunsolicprm2(h_, 1, &p), 5) << c.detail2;
        std::uint16_t d1 = 0, d2 = 0;
        storedCode(&d1, &d2);
        EXPECT_EQ(d1, 2);
        EXPECT_EQ(d2, c.detail2);
    }
    UnsolicitedParams2 p = validParams2();
    EXPECT_EQ(cnc_wrunsolicprm2(h_, 4, &p), 3);
    EXPECT_EQ(cnc_rdunsolicprm2(h_, 0, &p), 3);
    EXPECT_TRUE(model_.seen().empty());
}

// ---------------------------------------------------------------- published messages

std::vector<uint8_t> beDoubles(std::initializer_list<double> vs) {
    // Lays each double out with its most significant byte first, whatever the host's byte order.
    // 1.5 has the bits 0x3FF8000000000000 and becomes 3F, F8 and six zero bytes.
    std::vector<uint8_t> out;
    for (double v : vs) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// Byte items are copied as they are, while items of kinds 3 and 4 arrive as big-endian doubles and
// are turned into host values. The length follows the kind: bytes for the first, values for the
// others.
TEST_F(Unsolicited, MessagesOfBytesAndOfValues) {
    FakeUnsolicitedServer server;
    server.publish(7, ServerMessageBuilder(2, 3)
                          .item(2, 44, {1, 2, 3})
                          .item(4, 9, beDoubles({1.5, -2.0, 1e300}))
                          .item(3, 8, beDoubles({0.25}))
                          .bytes);
    // Both buffers are longer than what is published and hold marker values, so a write past the
    // item's end shows.
    std::uint8_t bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    double values[4] = {9, 9, 9, 9}, one[2] = {9, 9};
    UnsolicitedMessage2 m2;
    std::memset(&m2, 0xA5, sizeof m2);
    // The caller supplies the room for each item. The pointers have to be set after the fill
    // above, which would overwrite them.
    m2.entries[0].data = bytes;
    m2.entries[1].data = values;
    m2.entries[2].data = one;
    ASSERT_EQ(cnc_rdunsolicmsg2(7, &m2), 0);
    EXPECT_EQ(m2.count, 3);
    EXPECT_EQ(m2.entries[0].kind, 1) << "bytes are kind 1";
    EXPECT_EQ(m2.entries[0].attribute, 44);
    EXPECT_EQ(m2.entries[0].length, 3u);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 0xEE);
    EXPECT_EQ(m2.entries[1].kind, 4);
    EXPECT_EQ(m2.entries[1].length, 3u) << "24 bytes are three values";
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.0);
    EXPECT_EQ(values[2], 1e300);
    EXPECT_EQ(values[3], 9);
    EXPECT_EQ(one[0], 0.25);
    EXPECT_EQ(m2.entries[0].reserved1[0], 0xA5);
    EXPECT_EQ(m2.reserved[0], 0xA5);

    // The first reader takes the bytes of kind 2 only.
    UnsolicitedMessage m1;
    std::memset(&m1, 0xA5, sizeof m1);
    m1.entries[0].data = bytes;
    // The first item of message 7 is of kind 2 and would do; the items of kinds 4 and 3 behind it
    // make the whole call fail with 4.
    EXPECT_EQ(cnc_rdunsolicmsg(7, &m1), 4);
    server.publish(8, ServerMessageBuilder(2, 1).item(2, 1, {5, 6}).bytes);
    ASSERT_EQ(cnc_rdunsolicmsg(8, &m1), 0);
    EXPECT_EQ(m1.count, 1);
    EXPECT_EQ(m1.entries[0].length, 2);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(m1.entries[0].reserved[0], 0xA5);
}

TEST_F(Unsolicited, TheShortItemFormCarriesBytesOfKindOneOnly) {
    FakeUnsolicitedServer server;
    server.publish(1, ServerMessageBuilder(1, 2).item(1, 0, {7, 8, 9}).item(1, 0, {4}).bytes);
    // The same kind 2 that the longer form allows is refused in the short form, by both readers.
    server.publish(2, ServerMessageBuilder(1, 1).item(2, 0, {7}).bytes);
    std::uint8_t a[4] = {}, b[4] = {};
    UnsolicitedMessage2 m2{};
    m2.entries[0].data = a;
    m2.entries[1].data = b;
    ASSERT_EQ(cnc_rdunsolicmsg2(1, &m2), 0);
    EXPECT_EQ(m2.entries[0].kind, 1);
    // The second reader reports attribute 1 for a short item, although the item was built with 0.
    EXPECT_EQ(m2.entries[0].attribute, 1);
    EXPECT_EQ(m2.entries[0].length, 3u);
    EXPECT_EQ(b[0], 4);
    UnsolicitedMessage m1{};
    m1.entries[0].data = a;
    m1.entries[1].data = b;
    ASSERT_EQ(cnc_rdunsolicmsg(1, &m1), 0);
    EXPECT_EQ(m1.entries[1].length, 1);
    EXPECT_EQ(cnc_rdunsolicmsg(2, &m1), 4);
    EXPECT_EQ(cnc_rdunsolicmsg2(2, &m2), 4);
}

TEST_F(Unsolicited, TheWalkEndsAtAnEmptyItemAndAtTheRecordsEntries) {
    FakeUnsolicitedServer server;
    // The middle item is empty, so the third is never reached. That is why the record's third
    // entry can keep its null data pointer.
    server.publish(3, ServerMessageBuilder(2, 3).item(2, 1, {1}).item(2, 1, {}).item(2, 1, {3}).bytes);
    std::uint8_t a[4] = {}, b[4] = {};
    UnsolicitedMessage m{};
    m.entries[0].data = a;
    m.entries[1].data = b;
    m.entries[1].length = 77;
    ASSERT_EQ(cnc_rdunsolicmsg(3, &m), 0);
    // The count can be higher than the number of entries filled: it is 3 here with one entry
    // written. Code that walks the record by the count alone would meet stale entries.
    EXPECT_EQ(m.count, 3) << "the count as the message says";
    EXPECT_EQ(m.entries[0].length, 1);
    EXPECT_EQ(m.entries[1].length, 77) << "the empty item's entry is not written";

    // Five items: the record has three entries, and no more are written.
    ServerMessageBuilder five(2, 5);
    for (int i = 0; i < 5; ++i) five.item(2, 1, {static_cast<uint8_t>(i)});
    server.publish(4, five.bytes);
    Guarded g(sizeof(UnsolicitedMessage));
    auto* out = g.as<UnsolicitedMessage>();
    std::uint8_t room[3][4];
    for (int i = 0; i < 3; ++i) out->entries[i].data = room[i];
    ASSERT_EQ(cnc_rdunsolicmsg(4, out), 0);
    // Here the count is cut to the three entries of the record, though the message says five.
    EXPECT_EQ(out->count, 3);
    EXPECT_EQ(room[2][0], 2);
    EXPECT_TRUE(g.intact());
}

TEST_F(Unsolicited, AMappingShorterThanItsItemsIsNotOverRead) {
    FakeUnsolicitedServer server;
    // Items that claim more than any page holds.
    server.publish(5, ServerMessageBuilder(2, 1).item(2, 1, {1, 2}, 60000).bytes);
    server.publish(6, ServerMessageBuilder(2, 2).item(2, 1, {1, 2}).bytes);   // the second item is not there
    // Larger than the 60000 bytes the item claims, so even a reader that believed the claim would
    // stay inside the test's own memory and show up as a changed marker.
    std::vector<std::uint8_t> room(70000, 0xEE);
    UnsolicitedMessage m{};
    m.entries[0].data = room.data();
    m.entries[1].data = room.data() + 8;
    EXPECT_EQ(cnc_rdunsolicmsg(5, &m), -17);
    EXPECT_EQ(room[0], 0xEE);
    UnsolicitedMessage2 m2{};
    m2.entries[0].data = room.data();
    if (!TestWindow::kRealWindows) {
        // Exactly as long as published: the missing item's head is past the end.
        EXPECT_EQ(cnc_rdunsolicmsg2(6, &m2), -17);
        // The items are stored as the walk goes on, so the first one is already in the record when
        // the missing second one fails the call.
        EXPECT_EQ(m2.entries[0].length, 2u);
    } else {
        // A page holds the mapping: past the message it reads zeros, an empty item.
        EXPECT_EQ(cnc_rdunsolicmsg2(6, &m2), 0);
    }
}

TEST_F(Unsolicited, NoMessageUnderTheIdIsFive) {
    UnsolicitedMessage m{};
    const int mark = ringlog::nextSlot();
    EXPECT_EQ(cnc_rdunsolicmsg(-3, &m), 5);
    UnsolicitedMessage2 m2{};
    EXPECT_EQ(cnc_rdunsolicmsg2(12, &m2), 5);
    std::vector<std::string> lines;
    for (auto& r : ringlog::recordsSince(mark)) lines.push_back(r.message);
    // Asserted because both lines are indexed below; each failed read must log exactly one line.
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 matches at the start only, so this tests the beginning of the line.
    // The negative id is logged with its sign.
    EXPECT_EQ(lines[0].rfind("Error: cnc_rdunsolicmsg(-3 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("): 5 0 0"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("Error: cnc_rdunsolicmsg2(12 ", 0), 0u) << lines[1];
}

}  // namespace
