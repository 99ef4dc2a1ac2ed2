// Lock state of the connection's two channels, and the password protection commands.
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/unexported.h"
#include "model_programs_lock.h"
#include "programs_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;

namespace {

// Counts requests of the four lock types: 0x1D and 0x24 carry the state query on the two channels,
// 0x1E and 0x25 the bit change. A count of 0 shows that a call was turned down before either
// channel was used.
size_t lockPdusSent(const emu::Emulator& e) {
    size_t n = 0;
    for (auto& r : e.received()) n += (r.type == 0x1D || r.type == 0x1E || r.type == 0x24 || r.type == 0x25) ? 1 : 0;
    return n;
}

// Zeroes the whole record first, so a short text is padded with zero bytes and no stack content
// reaches a request. A longer text is cut at the field size. The twelve-character passwords used
// below travel as exactly twelve bytes, without a terminator.
TelmaPassword password(const std::string& text) {
    TelmaPassword p;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.text, text.data(), std::min(text.size(), sizeof p.text));
    return p;
}

}  // namespace

using ProgramsLock = CoreTest;

TEST_F(ProgramsLock, TheAnswersOfBothChannelsAreJoined) {
    emu::Emulator e;
    emu::LockModel locks(e);
    // The words 5 (00101) and 18 (10010) share no bit, so the expected 23 (10111) needs both
    // answers; an answer from one channel alone would give 5 or 18.
    locks.setWord(1, 7, 5);
    locks.setWord(2, 7, 18);
    unsigned short h = open(e);
    // Four bytes for the answer and eight behind it. The 0xA5 fill makes a write past the fourth
    // byte visible.
    unsigned char state[4 + 8];
    std::memset(state, 0xA5, sizeof state);
    ASSERT_EQ(cnc_getlockstat(h, 7, state), 0);
    EXPECT_EQ(std::vector<unsigned char>(state, state + 4), (std::vector<unsigned char>{23, 0, 0, 0}));
    for (size_t i = 4; i < sizeof state; ++i) EXPECT_EQ(state[i], 0xA5);
    auto seen = locks.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].channel, 1);
    EXPECT_EQ(seen[0].type, 0x1D);
    EXPECT_EQ(seen[1].channel, 2);
    EXPECT_EQ(seen[1].type, 0x24);
    // Both channels get the same body, the number 7 as a 32-bit value with its high byte first,
    // although the caller's state bytes run the other way.
    for (auto& p : seen) EXPECT_EQ(p.body, (std::vector<uint8_t>{0, 0, 0, 7}));

    // The caller's bits go least significant byte first; the answer comes back the same way.
    locks.setWord(1, 0xFFFF, 0x12000000);
    unsigned char bits[4] = {0x01, 0x02, 0x00, 0x40};
    ASSERT_EQ(cnc_chgprotbit(h, 0xFFFF, bits, 1), 0);
    seen = locks.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].type, 0x1E);
    EXPECT_EQ(seen[3].type, 0x25);
    // Three 32-bit values, high byte first: 0xFFFF widened without sign extension, the caller's
    // bytes 01 02 00 40 read as 0x40000201, then the last argument 1.
    const std::vector<uint8_t> body{0, 0, 0xFF, 0xFF, 0x40, 0x00, 0x02, 0x01, 0, 0, 0, 1};
    EXPECT_EQ(seen[2].body, body);
    EXPECT_EQ(seen[3].body, body);
    // The buffer is both input and output. The first channel already had 0x12 in its top byte, and
    // 0x12 joined with the requested 0x40 gives 0x52; the other three bytes come back as sent.
    EXPECT_EQ(std::vector<unsigned char>(bits, bits + 4), (std::vector<unsigned char>{0x01, 0x02, 0x00, 0x52}));
    EXPECT_EQ(locks.word(2, 0xFFFF), 0x40000201u);
    EXPECT_FALSE(rec(h).fileLock.held());
}

TEST_F(ProgramsLock, ProtocolLevelOneHasNoLockState) {
    emu::Emulator e;
    emu::Profile p = e.profile();
    p.version = 1;
    // Has to come before open, so that the connection is made under version 1.
    e.setProfile(p);
    emu::LockModel locks(e);
    unsigned short h = open(e);
    // The nines are a marker: a call answered with 1 must leave the caller's buffer alone as well
    // as send nothing.
    unsigned char state[4] = {9, 9, 9, 9};
    EXPECT_EQ(cnc_getlockstat(h, 1, state), 1);
    EXPECT_EQ(cnc_chgprotbit(h, 1, state, 0), 1);
    EXPECT_EQ(lockPdusSent(e), 0u);
    EXPECT_EQ(state[0], 9);
}

// One exclusive operation per connection: a lock-state call is refused while a transfer holds
// it, and a transfer start while a lock-state call runs.
TEST_F(ProgramsLock, OneExclusiveOperationPerConnectionInBothDirections) {
    emu::Emulator e;
    emu::LockModel locks(e);
    unsigned short a = open(e);
    // A second handle to the same emulator. The transfer belongs to a, yet calls on b are refused
    // too, so the hold is tied to the connection and not to the handle.
    unsigned short b = open(e);
    unsigned char state[4] = {};
    ASSERT_EQ(cnc_dwnstart3(a, 0), 0);
    EXPECT_EQ(cnc_getlockstat(b, 1, state), -1);
    EXPECT_EQ(cnc_getlockstat(a, 1, state), -1) << "the transfer's own handle too";
    EXPECT_EQ(cnc_chgprotbit(b, 1, state, 1), -1);
    EXPECT_EQ(lockPdusSent(e), 0u);
    // The refusal is logged with the handle and first argument of the refused call, here b, not
    // those of the transfer that caused it.
    EXPECT_TRUE(ringlog::contains(": cnc_getlockstat(" + std::to_string(b) + " 1 "));
    EXPECT_EQ(cnc_dwnend4(a), 0);
    EXPECT_EQ(cnc_getlockstat(b, 1, state), 0);

    // Keeps the next lock-state call unfinished until release(), which gives the main thread a
    // stable moment to try the transfer starts.
    locks.holdFirstChannel(true);
    // 99 is none of the expected results, so reading it later proves that the call has not
    // returned yet.
    std::atomic<short> rc{99};
    std::thread t([&] {
        unsigned short c = open(e);
        unsigned char s[4];
        rc = cnc_getlockstat(c, 1, s);
        cnc_freelibhndl(c);
    });
    // Three, because the successful call above already left two requests, one per channel, and the
    // refused calls sent none. The third is therefore the first-channel request of the thread, and
    // by then it has the hold.
    ASSERT_TRUE(locks.waitSeen(3, 20000)) << "the lock-state request came";
    char text[64];
    EXPECT_EQ(cnc_dwnstart3(a, 0), -1);
    EXPECT_EQ(cnc_upstart4(b, 0, "O1"), -1);
    EXPECT_EQ(cnc_dncstart2(b, text), -1);
    EXPECT_EQ(rc.load(), 99) << "still running";
    // Release must precede the join, since the thread cannot finish while its answer is held back.
    // Only after the join is rc final.
    locks.release();
    t.join();
    EXPECT_EQ(rc.load(), 0);
    ASSERT_EQ(cnc_dwnstart3(a, 0), 0) << "free again";
    EXPECT_EQ(cnc_dwnend4(a), 0);
}

// Whatever fails, the hold goes with the call.
TEST_F(ProgramsLock, TheHoldIsReleasedOnEveryFailure) {
    emu::Emulator e;
    emu::LockModel locks(e);
    unsigned short h = open(e);
    unsigned short other = open(e);
    unsigned char state[4] = {};
    // One failure: arrange arms it in the model, rc is what the call returns, stored and d1 are
    // the code and first detail expected in the connection's error record.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        short rc;
        int16_t stored;
        uint16_t d1;
    };
    const Case cases[] = {
        {"first channel refuses", [&] { locks.refuseNext(1, 5, 3); }, 5, 5, 3},
        {"second channel refuses", [&] { locks.refuseNext(2, 6, 4); }, 6, 6, 4},
        {"first channel's reply has no block", [&] { locks.malformNext(1); }, -17, -17, 3},
        {"second channel's reply has no block", [&] { locks.malformNext(2); }, -17, -17, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading and changing are both tried. The failure is armed inside this loop because it
        // applies to the next request only; armed once outside, the second call would succeed.
        for (bool change : {false, true}) {
            c.arrange();
            const short got = change ? cnc_chgprotbit(h, 2, state, 1) : cnc_getlockstat(h, 2, state);
            EXPECT_EQ(got, c.rc);
            ErrObj d = rec(h).detailAsErrObj(1);
            EXPECT_EQ(d.code, c.stored) << "a CNC error, whatever the answer word holds";
            EXPECT_EQ(d.detail1, c.d1);
            EXPECT_TRUE(ringlog::contains(std::string(change ? ": cnc_chgprotbit(" : ": cnc_getlockstat(") +
                                          std::to_string(h) + " 2 "));
            // A transfer start on the other handle is the probe: it returns -1 if the failed call
            // kept the hold. It is ended at once so that the next round starts free.
            EXPECT_EQ(cnc_dwnstart3(other, 0), 0) << "the hold is free";
            EXPECT_EQ(cnc_dwnend4(other), 0);
        }
    }
    EXPECT_EQ(cnc_getlockstat(h, 2, nullptr), 2);
    EXPECT_EQ(cnc_chgprotbit(h, 2, nullptr, 0), 2);
    // Guards the spelling of the logged name: the form with a doubled t must not appear.
    EXPECT_FALSE(ringlog::contains("cnc_chgprotbitt"));
    EXPECT_FALSE(rec(h).fileLock.held());
    // Replies without a block give -17 but do not mark the circuit as lost, so the handle stays
    // usable through all the rounds.
    EXPECT_FALSE(rec(h).hasFlag(kFlagCircuitLost));
}

// Each protection function's command, arguments and data.
TEST_F(ProgramsLock, ProtectionRequests) {
    emu::Emulator e;
    emu::LockModel locks(e);
    locks.setPassword("CURRENT-1234");
    unsigned short h = open(e);
    const TelmaPassword wrong = password("WRONG-PASSWD"), current = password("CURRENT-1234"),
                        next = password("NEXT-5678901");
    short level = 0;
    ASSERT_EQ(cnc_rdope_lvl(h, &level), 0);
    EXPECT_EQ(level, 4);
    // The same command is sent again below with -2 in place of 2. The table check looks at the
    // last block, so it sees the accepted call and also proves that the sign survives widening.
    EXPECT_EQ(cnc_wrprt_lvl(h, 3, 1, 2), 7) << "refused without the password";
    EXPECT_EQ(cnc_prot_pswinp(h, &wrong), 5);
    ASSERT_EQ(cnc_prot_pswinp(h, &current), 0);
    EXPECT_TRUE(locks.entered());
    ASSERT_EQ(cnc_wrprt_lvl(h, 3, 1, -2), 0);
    short first = 0, second = 0, data = 0;
    ASSERT_EQ(cnc_rdprt_lvl(h, 3, &first, &second), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, -2);
    ASSERT_EQ(cnc_rdprt_data(h, 3, &data), 0);
    EXPECT_EQ(data, 14);
    ASSERT_EQ(cnc_prot_pswchg(h, -3, &current, &next, &next), 0);
    EXPECT_EQ(locks.password(), "NEXT-5678901");
    ASSERT_EQ(cnc_prot_pswcan(h), 0);
    EXPECT_FALSE(locks.entered());
    ASSERT_EQ(cnc_prot_pswinit(h, 2), 0);

    struct Want {
        uint16_t cmd;
        int32_t a1, a2, a3;
        std::string data;
    };
    // The command 195 row shows the layout of a password change: current, new and repeated new
    // password back to back, 3 times 12 bytes, with no separator or terminator.
    const Want wants[] = {
        {192, 0, 0, 0, ""},
        {193, 0, 0, 0, "CURRENT-1234"},
        {194, 0, 0, 0, ""},
        {195, -3, 0, 0, "CURRENT-1234NEXT-5678901NEXT-5678901"},
        {196, 2, 0, 0, ""},
        {197, 3, 0, 0, ""},
        {198, 3, 1, -2, ""},
        {199, 3, 0, 0, ""},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.cmd);
        auto bs = e.blocksOf(w.cmd);
        ASSERT_FALSE(bs.empty());
        // Commands 193 and 198 were sent twice, first in a refused form. The last block is the
        // accepted one, which is what the table describes.
        const emu::ReqBlock& b = bs.back();
        EXPECT_EQ(b.cls, 1);
        EXPECT_EQ(b.path, 1);
        EXPECT_EQ(b.a1, w.a1);
        EXPECT_EQ(b.a2, w.a2);
        EXPECT_EQ(b.a3, w.a3);
        EXPECT_EQ(b.a4, 0);
        EXPECT_EQ(std::string(b.data.begin(), b.data.end()), w.data);
    }
    // Null pointers give 2, including a single null among otherwise valid ones, as in the password
    // change and the level read.
    EXPECT_EQ(cnc_rdope_lvl(h, nullptr), 2);
    EXPECT_EQ(cnc_prot_pswinp(h, nullptr), 2);
    EXPECT_EQ(cnc_prot_pswchg(h, 1, &current, nullptr, &next), 2);
    EXPECT_EQ(cnc_rdprt_lvl(h, 1, &first, nullptr), 2);
    EXPECT_EQ(cnc_rdprt_data(h, 1, nullptr), 2);
}

// A refused password: the error line shows where it lay, never what it is.
TEST_F(ProgramsLock, PasswordsStayOutOfTheErrorLines) {
    emu::Emulator e;
    emu::LockModel locks(e);
    // Differs from both passwords tried below, so the two calls are refused and each writes an
    // error line.
    locks.setPassword("SOMETHINGELS");
    unsigned short h = open(e);
    const TelmaPassword a = password("QWERTYUIOPAS"), b = password("ZXCVBNMLKJHG");
    EXPECT_EQ(cnc_prot_pswinp(h, &a), 5);
    EXPECT_EQ(cnc_prot_pswchg(h, 1, &a, &b, &a), 5);
    std::ostringstream inp, chg;
    // The expected line is built from the addresses of the records. In the change call the first
    // and third argument are the same record, so its address must show up twice.
    inp << ": cnc_prot_pswinp(" << h << " " << PtrText{&a} << "): 5 0 0";
    chg << ": cnc_prot_pswchg(" << h << " 1 " << PtrText{&a} << " " << PtrText{&b} << " " << PtrText{&a} << "): 5 0 0";
    EXPECT_TRUE(ringlog::contains(inp.str())) << inp.str();
    EXPECT_TRUE(ringlog::contains(chg.str())) << chg.str();
    for (const char* secret : {"QWERTY", "ZXCVBN"}) EXPECT_FALSE(ringlog::contains(secret)) << secret;
    // Nor do the byte-level lines of the sends (the fixture logs at level 4): "QWE" in hex.
    EXPECT_FALSE(ringlog::contains(" 51 57 45")) << "a password's bytes in a send line";
    EXPECT_FALSE(ringlog::contains(" 5A 58 43"));
    // The counterpart of the absence checks: the send lines were really written with their bytes
    // withheld, so the bytes are not missing merely because nothing was logged.
    EXPECT_TRUE(ringlog::contains("byte(s): (not shown)"));
}
