// The handle functions and the decoding of the opening handshake.
#include <gtest/gtest.h>

#include <cstring>

#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;

namespace {
// Opens handles on an emulated controller whose profile fixes what it reports, then checks what
// the public calls return and what the record behind the handle holds. A profile has to be set
// before open(), because opening is when the flags, the controller data and the per-path records
// are filled. Later exchanges are steered by queued replies and faults, which produce refusals, a
// lost connection or a failing close on demand. Tests that loop over profiles free the handle
// before that round's emulator goes away.
emu::Path path(uint16_t type, uint16_t axes, uint16_t spindles, const char* machine) {
    emu::Path p;
    p.type = type;
    p.axes = axes;
    p.spindles = spindles;
    p.machineType = machine;
    return p;
}
// Two ASCII characters in one word, a space and the letter: 0x20 0x54 is " T".
constexpr uint16_t kT = 0x2054, kM = 0x204D;
}  // namespace

using HandleApi = CoreTest;

// Class 2 changes the flags only below version 3: version 2 swaps kFlagOldStandard for
// kFlagOldClass2, while version 3 gives the same flags for both classes.
TEST_F(HandleApi, FlagBitsFollowProtocolVersionAndClass) {
    struct Case {
        uint16_t version, cls;
        uint32_t flags;
    } cases[] = {
        {1, 1, kFlagOldProtocol | kFlagOldStandard},
        {2, 1, kFlagOldProtocol | kFlagOldStandard | kFlagProtocolAbove1},
        {2, 2, kFlagOldProtocol | kFlagOldClass2 | kFlagProtocolAbove1},
        {3, 1, kFlagNewProtocol | kFlagProtocolAbove1},
        {3, 2, kFlagNewProtocol | kFlagProtocolAbove1},
    };
    for (const Case& c : cases) {
        emu::Emulator e;
        emu::Profile p;
        p.version = c.version;
        p.cls = c.cls;
        e.setProfile(p);
        unsigned short h = open(e);
        EXPECT_EQ(rec(h).flags.load(), c.flags) << "version " << c.version << " class " << c.cls;
        EXPECT_EQ(theHandleMgr().isClass2Layout(h), (c.flags & kFlagOldClass2) != 0);
        cnc_freelibhndl(h);
    }
}

TEST_F(HandleApi, GetPathAndSetPath) {
    emu::Emulator e;
    emu::Profile p;
    p.version = 2;
    p.maxPathNumber = 3;
    // The range wins over the highest path number: 3 + 2 - 1 = 4 is reported, not 3.
    p.pathRangeStart = 3;
    p.pathRangeCount = 2;
    // The middle path has type 0 and so does not exist for cnc_setpath(), although its number lies
    // below the reported top.
    p.paths = {path(kM, 3, 1, " M"), path(0, 0, 0, ""), path(kT, 2, 1, " T")};
    e.setProfile(p);
    unsigned short h = open(e);
    short cur = 0, top = 0;
    ASSERT_EQ(cnc_getpath(h, &cur, &top), 0);
    EXPECT_EQ(cur, 1);
    EXPECT_EQ(top, 4) << "range start + count - 1";

    EXPECT_EQ(cnc_setpath(h, 3), 0);
    EXPECT_TRUE(ringlog::contains("Set path: current path = 3"));
    EXPECT_EQ(cnc_setpath(h, 2), 11) << "no such path";
    EXPECT_EQ(cnc_setpath(h, 16), 11);
    EXPECT_TRUE(ringlog::contains("Error: cannot change path to 16: no CNC."));
    EXPECT_EQ(cnc_setpath(h, -4), 0);
    cnc_getpath(h, &cur, &top);
    EXPECT_EQ(cur, 1) << "below 1 is taken as 1";

    unsigned short other = open(e);
    // The flag belongs to one handle. A second handle to the same controller can still change its
    // path while this one is refused with -1.
    rec(h).setFlag(kFlagUploadOpen);
    EXPECT_EQ(cnc_setpath(h, 3), -1);
    EXPECT_TRUE(ringlog::contains("Error: cannot change path to 3: file requesting."));
    EXPECT_EQ(cnc_setpath(other, 3), 0) << "another handle of the connection";
    EXPECT_EQ(cnc_setpath(0x7777, 1), -8);
    cnc_freelibhndl(h);
    cnc_freelibhndl(other);

    emu::Emulator e2;
    emu::Profile q;
    q.maxPathNumber = 5;
    e2.setProfile(q);
    unsigned short h2 = open(e2);
    cnc_getpath(h2, &cur, &top);
    EXPECT_EQ(top, 5) << "no range: the highest path number";
}

TEST_F(HandleApi, DetailStoresThroughTheFrame) {
    emu::Emulator e;
    unsigned short h = open(e);
    // Seeded with 7 so that the zeros checked below must have been written by the call.
    TelmaDetail d{7, 7};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 0);
    EXPECT_EQ(d.detail2, 0);

    short v = 0;
    e.pushCommandReply(1, emu::Resp{5, 10, 20, 1, {}, {}});
    EXPECT_EQ(testRead(h, 1, &v), 5);
    // Code 2 replaces the stored code but leaves the details of the earlier refusal, so 10 and 20
    // survive while 30 and 40 are not kept.
    e.pushCommandReply(1, emu::Resp{2, 30, 40, 1, {}, {}});
    EXPECT_EQ(testRead(h, 1, &v), 2);
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 10) << "code 2 carries no details";
    EXPECT_EQ(d.detail2, 20);
    EXPECT_EQ(rec(h).cncDetail.code, 2);
    EXPECT_TRUE(ringlog::contains("Error: " + std::to_string(rec(h).sock2Number()) + ": test_read(" +
                                  std::to_string(h) + " 1 "));

    // The fourth value is the block class. Class 2 sends the details 2 and 9 to the store read by
    // pmc_getdtailerr(), and the other store keeps 10 and 20.
    e.pushCommandReply(1, emu::Resp{5, 2, 9, 2, {}, {}});
    EXPECT_EQ(testRead(h, 1, &v), 5);
    TelmaDetail pd{};
    pmc_getdtailerr(h, &pd);
    EXPECT_EQ(pd.detail1, 2);
    EXPECT_EQ(pd.detail2, 9);
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 10) << "a class-2 refusal only reaches the PMC store";

    EXPECT_EQ(testRead(h, 1, nullptr), 2) << "argument errors are stored and logged too";
    EXPECT_EQ(cnc_getdtailerr(0x9999, &d), -8);
    EXPECT_EQ(pmc_getdtailerr(0x9999, &d), -8);
}

TEST_F(HandleApi, MacroTypesAreFormZero) {
    emu::Emulator e;
    unsigned short h = open(e);
    short t = 9;
    EXPECT_EQ(cnc_getmactype(h, &t), 0);
    EXPECT_EQ(t, 0);
    // Set back to a non-zero value, or the 0 left by the first call would hide a second call that
    // writes nothing.
    t = 9;
    EXPECT_EQ(cnc_getpmactype(h, &t), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(cnc_getmactype(0x8100, &t), -8);
}

TEST_F(HandleApi, LostHandleFailsWithoutIoAndFreeLogsACloseFailure) {
    emu::Emulator e;
    unsigned short h = open(e);
    // The controller answers the next request by closing the connection. The first read finds this
    // out through an exchange; the second must fail from the handle's state alone, so the received
    // count stays the same.
    e.pushReply(2, emu::closeConn());
    short v;
    EXPECT_EQ(testRead(h, 1, &v), -16);
    size_t seen = e.receivedCount();
    EXPECT_EQ(testRead(h, 1, &v), -16);
    EXPECT_EQ(e.receivedCount(), seen);

    // Opening again after the loss gives a working handle, so its close really exchanges PDUs and
    // can meet the fault set next.
    unsigned short g = open(e);
    // The notice carries code 3, which comes back as -17 with details 8 and 3.
    e.setFault(emu::Step::Close1, emu::Fault::Notice, emu::noticeBody(0, 3, 0, 0));
    cnc_freelibhndl(h);
    EXPECT_EQ(cnc_freelibhndl(g), -17);
    EXPECT_TRUE(ringlog::contains("Error: cnc_freelibhndl(" + std::to_string(g) + "): -17 8 3"));
    // An error from the close does not keep the handle alive: its record and socket are gone, so
    // the caller has nothing left to free.
    EXPECT_EQ(theHandleMgr().size(), 0u) << "freed all the same";
    EXPECT_EQ(theSocketMgr().size(), 0u);
}

using Handshake = CoreTest;

TEST_F(Handshake, OldLayoutClass1AndClass2) {
    for (uint16_t cls : {1, 2}) {
        emu::Emulator e;
        emu::Profile p;
        p.version = 1;
        p.cls = cls;
        p.maxAxes = 7;
        p.maxSpindles = 4;
        p.maxPathNumber = 2;
        p.cmd140w0 = 11;
        p.cmd140w1 = 12;
        p.paths = {path(kT, 3, 1, " T"), path(kM, 2, 1, " M")};
        p.paths[0].w2 = 0x55;
        e.setProfile(p);
        unsigned short h = open(e);
        const ControllerInfo& ci = rec(h).controllerInfo;
        EXPECT_EQ(ci.controllerClass(), cls);
        EXPECT_EQ(ci.maxAxisCount(), 7);
        EXPECT_EQ(ci.head[14], 7);
        EXPECT_EQ(ci.maxSpindleCount(), 4);
        EXPECT_EQ(ci.pathCount(), 2);
        EXPECT_EQ(ci.maxPathNumber(), 2);
        EXPECT_EQ(ci.paths[0].pathKind(), 2);
        EXPECT_EQ(ci.paths[1].pathKind(), 1);
        EXPECT_EQ(ci.paths[0].w[2], 0x55);
        EXPECT_EQ(ci.paths[0].axisCount(), 3);
        EXPECT_EQ(ci.paths[0].w[4], 3);
        // Class 2 applies the controller's maximum of 7 to both paths; class 1 limits a path to
        // its own axis count, 3 and 2 here.
        EXPECT_EQ(ci.paths[0].axisLimit(), cls == 2 ? 7 : 3);
        EXPECT_EQ(ci.paths[1].axisLimit(), cls == 2 ? 7 : 2);
        EXPECT_EQ(ci.paths[1].spindleLimit(), 1);
        // These two counts come from the command 140 reply, which is requested for class 2 alone;
        // class 1 leaves them at 0.
        EXPECT_EQ(ci.totalAxisCount(), cls == 2 ? 11 : 0);
        EXPECT_EQ(ci.servoAxisCount(), cls == 2 ? 12 : 0);
        EXPECT_EQ(rec(h).pathSystemInfo[0].bytes[7], 'T');
        EXPECT_EQ(rec(h).pathSystemInfo[1].bytes[7], 'M');
        const emu::Received* follow = nullptr;
        // A named copy, because follow points into it and is used after the loop.
        auto rs = e.received();
        for (auto& r : rs)
            if (r.type == 0x21) {
                follow = &r;
                break;
            }
        ASSERT_NE(follow, nullptr);
        // One command 24 block for each of the two paths, plus the command 140 block for class 2.
        ASSERT_EQ(follow->blocks.size(), cls == 2 ? 3u : 2u);
        EXPECT_EQ(follow->blocks[0].cmd, 24);
        EXPECT_EQ(follow->blocks[1].path, 2);
        if (cls == 2) {
            EXPECT_EQ(follow->blocks[2].cmd, 140);
            EXPECT_EQ(follow->blocks[2].path, 1);
        }
        cnc_freelibhndl(h);
    }
}

TEST_F(Handshake, PathWithTypeZeroIsSkipped) {
    emu::Emulator e;
    emu::Profile p;
    p.version = 2;
    // The skipped path has 4 axes in the profile, so the zero count below shows that its data was
    // not taken over.
    p.paths = {path(kM, 3, 1, " M"), path(0, 4, 1, " X"), path(kT, 2, 1, " T")};
    e.setProfile(p);
    unsigned short h = open(e);
    const Handle& r = rec(h);
    static const PathSystemRecord zero{};
    EXPECT_EQ(std::memcmp(&r.pathSystemInfo[1], &zero, sizeof zero), 0);
    EXPECT_EQ(r.controllerInfo.paths[1].axisCount(), 0);
    // Records keep their position: the third path stays at index 2 and does not move up into the
    // gap.
    EXPECT_EQ(r.pathSystemInfo[2].bytes[7], 'T');
    EXPECT_EQ(cnc_setpath(h, 2), 11);
    for (auto& rc : e.received())
        if (rc.type == 0x21) {
            ASSERT_EQ(rc.blocks.size(), 2u);
            // The second block asks for path 3, so requests carry the real path number and not a
            // running one.
            EXPECT_EQ(rc.blocks[1].path, 3);
        }
}

TEST_F(Handshake, NewLayoutFillsWordsByReplyLevel) {
    for (uint16_t level : {1, 2, 3}) {
        emu::Emulator e;
        emu::Profile p;
        p.version = 4;
        p.replyLevel = level;
        p.maxAxes = 9;
        p.maxSpindles = 3;
        p.w6 = 66;
        p.totalAxes = 8;
        p.servoAxes = 7;
        p.totalSpindles = 2;
        p.maxPathNumber = 1;
        p.w12 = 120;
        p.w15 = 150;
        p.w16 = 160;
        emu::Path q = path(kM, 4, 2, " M");
        // The kind sent by the controller counts in this layout; the type kM alone would give 1,
        // as in the old layout.
        q.kind = 5;
        q.w2 = 22;
        q.w6 = 60;
        q.w10 = 100;
        q.w11 = 110;
        q.sys0 = 0x1234;
        q.sysText = "ABCDEFGHIJKLMN";
        p.paths = {q};
        e.setProfile(p);
        unsigned short h = open(e);
        const ControllerInfo& ci = rec(h).controllerInfo;
        EXPECT_EQ(ci.replyLevel(), level);
        EXPECT_EQ(ci.head[6], 66);
        EXPECT_EQ(ci.totalAxisCount(), 8);
        EXPECT_EQ(ci.servoAxisCount(), 7);
        EXPECT_EQ(ci.totalSpindleCount(), 2);
        EXPECT_EQ(ci.head[12], 120);
        EXPECT_EQ(ci.head[14], 9);
        EXPECT_EQ(ci.head[17], 150);
        // Words beyond the reply level stay 0: this one needs level 3, and words 13 and 14 of the
        // path record need level 2.
        EXPECT_EQ(ci.head[18], level >= 3 ? 160 : 0);
        const PathRecord& pr = ci.paths[0];
        EXPECT_EQ(pr.pathKind(), 5);
        EXPECT_EQ(pr.w[2], 22);
        EXPECT_EQ(pr.axisCount(), 4);
        EXPECT_EQ(pr.spindleCount(), 2);
        // The limits are the controller's maxima, 9 and 3, not the path's own counts of 4 and 2.
        EXPECT_EQ(pr.axisLimit(), 9);
        EXPECT_EQ(pr.spindleLimit(), 3);
        EXPECT_EQ(pr.w[9], 60);
        EXPECT_EQ(pr.w[13], level >= 2 ? 100 : 0);
        EXPECT_EQ(pr.w[14], level >= 2 ? 110 : 0);
        std::uint16_t w0;
        // The record is a plain byte array, so the word is copied out instead of being read
        // through a cast pointer.
        std::memcpy(&w0, rec(h).pathSystemInfo[0].bytes, 2);
        EXPECT_EQ(w0, 0x1234) << "host order";
        EXPECT_EQ(rec(h).pathSystemInfo[0].bytes[4], 'A');
        // Bytes 6 and 7 hold the machine type " M", not the C and D that would follow A and B in
        // the text.
        EXPECT_EQ(rec(h).pathSystemInfo[0].bytes[6], ' ');
        EXPECT_EQ(rec(h).pathSystemInfo[0].bytes[7], 'M');
        cnc_freelibhndl(h);
    }
}

TEST_F(Handshake, MoreThanFifteenPathsAndShortSystemRecords) {
    emu::Emulator e;
    emu::Profile p;
    p.version = 5;
    p.paths.assign(17, path(kM, 3, 1, " M"));
    e.setProfile(p);
    // Queued before open(), which sends the command 24 requests. This reply has just two data
    // bytes, 0x0007, so the rest of the first path's record has to be filled with zeros.
    e.pushCommandReply(24, emu::Resp{0, 0, 0, 1, {0x00, 0x07}, {}});
    unsigned short h = open(e);
    EXPECT_EQ(rec(h).controllerInfo.pathCount(), 15);
    for (auto& rc : e.received())
        if (rc.type == 0x21) {
            EXPECT_EQ(rc.blocks.size(), 15u) << "no request beyond the 15th path";
        }
    const std::uint8_t* rec0 = rec(h).pathSystemInfo[0].bytes;
    std::uint16_t w0;
    std::memcpy(&w0, rec0, 2);
    EXPECT_EQ(w0, 7);
    for (int i = 2; i < 18; ++i) EXPECT_EQ(rec0[i], 0) << "missing bytes read as 0, byte " << i;
}
