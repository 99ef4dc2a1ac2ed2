// Program download, verify, upload and DNC operation against the emulator's program store.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model_programs.h"
#include "platform/sys.h"
#include "programs_support.h"
#include "core/unexported.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;
using namespace programs_test;

namespace {

// Sends everything, calling again on 10 as callers do; the result of the first other failure.
short downloadAll(unsigned short h, const Bytes& data) {
    // On entry n is the number of bytes still unsent, and on return the number the call took, so
    // off advances by what was really accepted. Empty data makes no call and gives 0. If the tries
    // run out first, the result is 10.
    size_t off = 0;
    for (int tries = 0; off < data.size() && tries < 100000; ++tries) {
        long n = static_cast<long>(data.size() - off);
        short rc = cnc_download4(h, &n, reinterpret_cast<const char*>(data.data() + off));
        if (rc == 10) {
            plat::sleepMs(1);
            continue;
        }
        if (rc != 0) return rc;
        off += static_cast<size_t>(n);
    }
    return off == data.size() ? 0 : 10;
}

// Reads until the end (-2) in calls of `chunk` bytes; rc gets the result that ended the reading.
Bytes uploadAll(unsigned short h, long chunk, short& rc) {
    // Bytes of a failing call are never added, so the result holds only what calls with result 0
    // delivered. If the tries run out, rc keeps the last call's result instead of an end result.
    Bytes out;
    std::vector<char> buf(static_cast<size_t>(chunk));
    for (int tries = 0; tries < 100000; ++tries) {
        long n = chunk;
        rc = cnc_upload4(h, &n, buf.data());
        if (rc == 10) {
            plat::sleepMs(1);
            continue;
        }
        if (rc != 0) return out;
        // A call hands out whole blocks of 256 bytes at most: a chunk of 1300 gives no more than
        // 1300 / 256 * 256 = 1280, and the other 20 bytes of the buffer stay unused.
        EXPECT_LE(n, chunk / 256 * 256);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// Restores real time when a test ends.
struct ClockScale {
    // The scale belongs to the whole process, not to one test. Putting it back in the destructor
    // also covers a test that an ASSERT leaves early.
    explicit ClockScale(uint32_t n) { plat::setClockScale(n); }
    ~ClockScale() { plat::setClockScale(1); }
};

}  // namespace

using ProgramsTransfer = CoreTest;

// The program goes down, is verified twice and comes back up on the same handle, so each step also
// shows that the one before it left the connection usable.
TEST_F(ProgramsTransfer, DownloadVerifyUploadRoundTripIsByteExact) {
    // At level 1 no line is written: buffered upload PDUs are then framed in place, in runs.
    for (int level : {4, 1}) {
        SCOPED_TRACE(level);
        core::logLevel = level;
        emu::Emulator e;
        emu::Profile prof = e.profile();
        prof.channel1Version = 5;   // upload bodies of up to 4950 bytes
        e.setProfile(prof);
        emu::ProgramsModel store(e);
        unsigned short h = open(e);
        const Bytes prog = programText(1234, 12000);

        ASSERT_EQ(cnc_dwnstart4(h, 0, "O1234"), 0);
        EXPECT_EQ(downloadAll(h, prog), 0);
        EXPECT_EQ(cnc_dwnend4(h), 0);
        auto rs = e.received();
        auto starts = ofType(rs, 0x11);
        ASSERT_EQ(starts.size(), 1u);
        // Two 16-bit words come first, then the name as zero-terminated text from offset 4, in the
        // remaining 512 bytes.
        ASSERT_EQ(starts[0].body.size(), 516u);
        EXPECT_EQ(emu::rd16(starts[0].body.data()), 0);
        EXPECT_EQ(emu::rd16(starts[0].body.data() + 2), 1) << "current path";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(starts[0].body.data() + 4)), "N:O1234");
        auto chunks = ofType(rs, 0x12);
        // Some 12000 bytes at no more than 1280 a PDU take at least 10 PDUs, so this bound has one
        // to spare. The exact split depends on how much each call took.
        ASSERT_GE(chunks.size(), 9u);
        for (auto& c : chunks) {
            EXPECT_LE(c.body.size(), 1280u);
            EXPECT_EQ(c.dir, 4);
        }
        ASSERT_TRUE(store.find(1234));
        EXPECT_EQ(store.find(1234)->text, prog);

        // Verify: the same text passes, a changed one is refused at the end.
        ASSERT_EQ(cnc_vrfstart4(h, "O1234"), 0);
        EXPECT_EQ(downloadAll(h, prog), 0);
        EXPECT_EQ(cnc_vrfend4(h), 0);
        Bytes changed = prog;
        // One bit in the middle changes and the length stays the same, so only a comparison of the
        // content can notice it. The data calls still give 0, and the difference shows up in the
        // end call's 5.
        changed[prog.size() / 2] ^= 1;
        ASSERT_EQ(cnc_vrfstart4(h, "O1234"), 0);
        EXPECT_EQ(downloadAll(h, changed), 0);
        EXPECT_EQ(cnc_vrfend4(h), 5);
        // The data type in the start is what tells a verify from a download, whose start carries
        // 0.
        EXPECT_EQ(e.transfers().back().start.dataType, 0x8006);

        // Upload in bodies of every size up to the largest, read in calls of several sizes.
        for (size_t body : {256u, 1000u, 1450u, 1451u, 4950u}) {
            for (long chunk : {256L, 1300L, 65536L}) {
                // A fresh plan each round keeps settings of an earlier one out. It has to be in
                // place before the start call, because the upload begins with that.
                auto plan = emu::TransferPlan{};
                plan.uploadBody = body;
                e.setTransferPlan(plan);
                ASSERT_EQ(cnc_upstart3(h, 0, 1234, 1234), 0);
                short rc = 0;
                Bytes got = uploadAll(h, chunk, rc);
                EXPECT_EQ(rc, -2) << "the end notice";
                EXPECT_TRUE(got == prog) << "body " << body << " chunk " << chunk << ": " << got.size() << " bytes";
                EXPECT_EQ(cnc_upend4(h), 0);
                // The emulator marks the transfer as ended on its own side, which may happen after
                // cnc_upend4 has returned, hence the polling, for about 400 ms at most.
                for (int i = 0; i < 200 && !e.transfers().back().ended; ++i) plat::sleepMs(2);
                EXPECT_TRUE(e.transfers().back().ended) << "the end notice was answered";
            }
        }
        // The two program numbers of cnc_upstart3 travel as one range name, even when both are the
        // same.
        EXPECT_EQ(e.transfers().back().start.name1, "O1234-O1234");
        cnc_freelibhndl(h);
    }
}

TEST_F(ProgramsTransfer, DataCallsSendWhatTheSocketTakes) {
    emu::Emulator e;
    unsigned short h = open(e);
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    Bytes data(3000, 'x');
    long n = 3000;
    ASSERT_EQ(cnc_download4(h, &n, reinterpret_cast<const char*>(data.data())), 0);
    EXPECT_EQ(n, 3000);
    // A data call returns once the socket has taken the bytes, which says nothing about their
    // arrival. Without this wait the list of received PDUs could still be short.
    ASSERT_TRUE(e.waitForTransferBytes(3000, 2000));
    std::vector<size_t> sizes;
    for (auto& r : ofType(e.received(), 0x12)) sizes.push_back(r.body.size());
    // 3000 = 1280 + 1280 + 440: full PDUs first, and the rest in a shorter one.
    EXPECT_EQ(sizes, (std::vector<size_t>{1280, 1280, 440}));
    // A zero length and a null length pointer are refused with 2, but the transfer stays open: the
    // first end call below still gives 0, and only the second finds nothing to end.
    n = 0;
    EXPECT_EQ(cnc_download4(h, &n, "x"), 2);
    EXPECT_EQ(cnc_download4(h, nullptr, "x"), 2);
    EXPECT_EQ(cnc_dwnend4(h), 0);
    EXPECT_EQ(cnc_dwnend4(h), 1) << "not started";
    EXPECT_TRUE(ringlog::contains(": Download start was not called."));

    // DNC: chunks of 1450, the start text cut to 63 characters.
    emu::TransferPlan plan;
    plan.dncText = std::string(70, 'T');
    e.setTransferPlan(plan);
    char text[80];
    // The filler makes a write past the text visible. 63 characters and the terminating zero fill
    // text[0] to text[63], so text[64] is the first byte that must keep its '#'.
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(cnc_dncstart2(h, text), 0);
    EXPECT_EQ(std::string(text), std::string(63, 'T'));
    EXPECT_EQ(text[64], '#') << "nothing past the caller's 64 bytes";
    n = 3000;
    ASSERT_EQ(cnc_dnc2(h, &n, reinterpret_cast<const char*>(data.data())), 0);
    EXPECT_EQ(n, 3000);
    // A refused result code must not close the transfer. The flag stays set, and the same transfer
    // can then be ended with -1.
    EXPECT_EQ(cnc_dncend2(h, -515), 5) << "result code refused";
    EXPECT_TRUE(rec(h).hasFlag(kFlagDncOpen));
    EXPECT_EQ(cnc_dncend2(h, -1), 0);
    // The vector still holds the download's sizes. DNC data then splits as 1450 + 1450 + 100 =
    // 3000.
    sizes.clear();
    for (auto& r : ofType(e.received(), 0x1A)) sizes.push_back(r.body.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{1450, 1450, 100}));
    EXPECT_EQ(e.transfers().back().data, data);

    ASSERT_EQ(cnc_dncstart2(h, text), 0);
    // This result code ends the transfer with an abort that carries the code, seen below as an
    // unsigned 16-bit value: 65536 - 514 = 65022.
    EXPECT_EQ(cnc_dncend2(h, -514), 0);
    ASSERT_TRUE(e.waitForReceived(e.receivedCount(), 100));
    plat::sleepMs(50);
    EXPECT_EQ(e.transfers().back().clientAbortCode, uint16_t(-514));
    EXPECT_FALSE(rec(h).hasFlag(kFlagDncOpen));
}

TEST_F(ProgramsTransfer, ArgumentsAndNamesAreCheckedBeforeAnythingIsSent) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    unsigned short h = open(e);
    // The count is taken after the open, so the comparison below covers just the refused calls.
    // None of them may put a PDU on the wire or keep the file lock.
    size_t before = e.receivedCount();
    EXPECT_EQ(cnc_dwnstart3(h, 1), 4);
    EXPECT_EQ(cnc_upstart3(h, 2, 1, 2), 4);
    // The limit is 255 characters with the prefix: 2 + 254 = 256 is one too many, while the 253
    // used further down make exactly 255.
    EXPECT_EQ(cnc_dwnstart4(h, 0, std::string(254, 'A').c_str()), 5) << "\"N:\" and 254 characters do not fit";
    EXPECT_EQ(cnc_upstart4(h, 0, std::string(300, 'A').c_str()), 5);
    EXPECT_EQ(cnc_dwnstart3_f(h, 0x8004, std::string(256, 'B').c_str(), nullptr), 5);
    EXPECT_EQ(cnc_dncstart2(h, nullptr), 2);
    EXPECT_EQ(e.receivedCount(), before);
    EXPECT_FALSE(rec(h).fileLock.held());

    ASSERT_EQ(cnc_dwnstart4(h, 0, std::string(253, 'A').c_str()), 0) << "255 characters fit";
    EXPECT_EQ(cnc_dwnend4(h), 0);
    // Unlike the refusals above, this one comes from the controller, after the start was sent. The
    // handle must still end up with no open upload, which is why the data call below gives 1.
    ASSERT_EQ(cnc_upstart4(h, 0, "O1"), 5) << "no such program: refused by a notice";
    EXPECT_FALSE(rec(h).hasFlag(kFlagUploadOpen));
    long n = 300;
    char buf[300];
    EXPECT_EQ(cnc_upload4(h, &n, buf), 1);
    // No open call returned this handle, and it is rejected with -8 before the transfer state
    // matters.
    EXPECT_EQ(cnc_dwnstart3(0x7000, 0), -8);
}

TEST_F(ProgramsTransfer, OneTransferPerConnection) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    // Program 7 has to exist, or the upload that is meant to succeed later would be refused for
    // another reason than the one under test.
    store.put(store.parse(programText(7, 600)));
    // Both handles share one connection, and the transfer lock belongs to that connection. It
    // therefore blocks downloads, uploads and DNC alike, from either handle.
    unsigned short a = open(e);
    unsigned short b = open(e);
    ASSERT_EQ(cnc_dwnstart3(a, 0), 0);
    EXPECT_EQ(cnc_dwnstart3(a, 0), -1) << "same handle";
    EXPECT_TRUE(ringlog::contains(": Download start has been called in another handle."));
    EXPECT_EQ(cnc_upstart3(a, 0, 7, 7), -1);
    EXPECT_EQ(cnc_dwnstart3(b, 0), -1) << "another handle";
    EXPECT_EQ(cnc_upstart3(b, 0, 7, 7), -1);
    char text[64];
    EXPECT_EQ(cnc_dncstart2(b, text), -1);
    EXPECT_TRUE(ringlog::contains("Error: WaitForSingleObject("));
    EXPECT_NE(cnc_setpath(a, 1), 0) << "no path change while a transfer is open";
    EXPECT_EQ(cnc_dwnend4(a), 0);
    // Ending the download on one handle frees the connection for the other, and the block then
    // works in the opposite direction.
    ASSERT_EQ(cnc_upstart3(b, 0, 7, 7), 0) << "free again";
    EXPECT_EQ(cnc_dwnstart3(a, 0), -1);
    EXPECT_EQ(cnc_upend4(b), 0);
    // Five starts were refused while a transfer was open, two of them downloads on a and b, and
    // one more download after that. Only the accepted one may have reached the controller.
    EXPECT_EQ(ofType(e.received(), 0x11).size(), 1u);
}

// Each phase's abort gives the start, data and end results of the table.
TEST_F(ProgramsTransfer, ControllerAbortsInEachPhase) {
    // At level 1 no line is written: an abort then meets the run of buffered PDUs.
    for (int level : {4, 1}) {
        SCOPED_TRACE(level);
        core::logLevel = level;
        // One row gives the emulator's behaviour and the three results expected in call order. For
        // "download data" the start gives 0, the data call meets the abort and gives 7, and the
        // end repeats the 7. Where the start itself fails nothing is open, so data and end both
        // give 1.
        struct Case {
            const char* what;
            uint8_t kind;   // 0x11, 0x15, 0x19
            // Empty when the start answer already decides the row; no abort is then planned for a
            // later phase.
            std::optional<emu::Phase> abortIn;
            emu::TransferPlan::StartAnswer start;
            uint16_t code;
            short startRc, dataRc, endRc;
        };
        using SA = emu::TransferPlan::StartAnswer;
        const Case cases[] = {
            {"download start", 0x11, {}, SA::Abort, 7, 7, 1, 1},
            {"download data", 0x11, emu::Phase::Data, SA::Accept, 7, 0, 7, 7},
            {"download data, no code", 0x11, emu::Phase::Data, SA::Accept, 0, 0, -2, 0},
            {"download end", 0x11, emu::Phase::End, SA::Accept, 7, 0, 0, 7},
            {"download start notice", 0x11, {}, SA::Notice, 5, 5, 1, 1},
            {"download start text notice", 0x11, {}, SA::TextNotice, 5, -17, 1, 1},
            {"upload start", 0x15, {}, SA::Abort, 7, 7, 1, 1},
            {"upload data", 0x15, emu::Phase::Data, SA::Accept, 7, 0, 7, 7},
            {"upload end", 0x15, emu::Phase::End, SA::Accept, 7, 0, 7, 7},
            {"dnc start", 0x19, {}, SA::Abort, 7, 7, 1, 1},
            {"dnc data", 0x19, emu::Phase::Data, SA::Accept, 7, 0, -2, 7},
            {"dnc end", 0x19, emu::Phase::End, SA::Accept, 7, 0, 0, 7},
            {"dnc start refused with 13", 0x19, {}, SA::Notice, 13, 13, 1, 1},
        };
        const Bytes prog = programText(5, 4000);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            emu::Emulator e;
            emu::ProgramsModel store(e);
            store.put(store.parse(prog));
            emu::TransferPlan plan;
            plan.start = c.start;
            plan.abortIn = c.abortIn;
            // 1280 bytes are exactly one data call of the download and DNC rows, so the first call
            // is enough to set off an abort in the data phase.
            plan.abortAfter = 1280;
            plan.code = c.code;
            // A detail value of its own lets the test see that the abort's detail reaches the
            // caller, and not just its code.
            plan.d1 = 3;
            e.setTransferPlan(plan);
            unsigned short h = open(e);
            char text[64];
            short rc = c.kind == 0x11 ? cnc_dwnstart3(h, 0) : c.kind == 0x15 ? cnc_upstart3(h, 0, 5, 5) : cnc_dncstart2(h, text);
            EXPECT_EQ(rc, c.startRc);
            if (c.startRc != 0) {
                // A failed start has to give back the lock and set no open flag, or the connection
                // would refuse every later transfer.
                EXPECT_FALSE(rec(h).fileLock.held());
                EXPECT_FALSE(rec(h).hasFlag(kFlagDownloadOpen | kFlagUploadOpen | kFlagDncOpen));
                if (c.start == SA::Abort) { EXPECT_EQ(rec(h).lastError().detail1, 3); }
            }
            // Data until the abort has surely arrived: the data call's result after it.
            short data = 0;
            if (c.kind == 0x15) {
                // After a failed start the first read gives 1 and the loop stops there with
                // nothing read.
                Bytes got = uploadAll(h, 512, data);
                // The call that meets the abort fails: what it had copied is not counted.
                const size_t sent = c.abortIn == emu::Phase::Data ? 1280u : prog.size();
                // With 1280 bytes sent and reads of 512, got must be over 768 and at most 1280.
                // Two full reads give 1024; the last 256 bytes count only if a call returned them
                // before the abort was met.
                if (c.startRc == 0) { EXPECT_TRUE(got.size() <= sent && got.size() + 512 > sent) << got.size(); }
            } else {
                long n = 1280;
                auto call = [&] {
                    // The call overwrites n, so each repeat has to set it again.
                    n = 1280;
                    return c.kind == 0x11 ? cnc_download4(h, &n, reinterpret_cast<const char*>(prog.data()))
                                          : cnc_dnc2(h, &n, reinterpret_cast<const char*>(prog.data()));
                };
                data = call();
                // The first call sends the bytes that cause the abort and may return before the
                // abort is back. The test waits until the emulator has the bytes, then repeats the
                // call until one reports the abort, for about a second at most.
                if (data == 0 && c.abortIn == emu::Phase::Data) {
                    ASSERT_TRUE(e.waitForTransferBytes(1280, 2000));
                    for (int i = 0; i < 200 && data == 0; ++i) {
                        plat::sleepMs(5);
                        data = call();
                    }
                }
            }
            EXPECT_EQ(data, c.dataRc);
            short end = c.kind == 0x11 ? cnc_dwnend4(h) : c.kind == 0x15 ? cnc_upend4(h) : cnc_dncend2(h, -1);
            EXPECT_EQ(end, c.endRc);
            // The detail must still be there after the end call, also where the data call had
            // already met the abort.
            if (c.endRc == 7) {
                TelmaDetail d{};
                cnc_getdtailerr(h, &d);
                EXPECT_EQ(d.detail1, 3);
            }
            EXPECT_FALSE(rec(h).fileLock.held());
            EXPECT_FALSE(rec(h).hasFlag(kFlagCircuitLost)) << "an abort keeps the connection";
            // The end call closes the transfer even when it reports an abort, so a further end
            // finds nothing open, whichever kind it was.
            EXPECT_EQ(cnc_dwnend4(h), 1);
            cnc_freelibhndl(h);
        }
    }
}

TEST_F(ProgramsTransfer, OtherKindsAbortDuringTheEndWaitIsRemembered) {
    emu::Emulator e;
    emu::TransferPlan plan;
    // The emulator sends this PDU ahead of its answer to the download end. It belongs to DNC, yet
    // its code 9 becomes the result of the end call. The log line gives both types in decimal: 19
    // is the end request 0x13, 28 is 0x1C.
    plan.endPrelude = 0x1C;
    plan.code = 9;
    e.setTransferPlan(plan);
    unsigned short h = open(e);
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    EXPECT_EQ(cnc_dwnend4(h), 9) << "the DNC abort before the end reply";
    EXPECT_TRUE(ringlog::contains(": Receive abort packet in request: 19: 28"));
}

TEST_F(ProgramsTransfer, UploadEndRules) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    // The text is far longer than the single 256-byte read below, so that much of the upload is
    // still outstanding when the end is called.
    const Bytes prog = programText(9, 30000);
    store.put(store.parse(prog));
    unsigned short h = open(e);
    char buf[1024];

    // Lengths: below 256 refused, others read in whole multiples of 256.
    ASSERT_EQ(cnc_upstart4(h, 0, "O0009"), 0);
    long n = 255;
    EXPECT_EQ(cnc_upload4(h, &n, buf), 2);
    n = 300;
    short rc = 10;
    // n is not set again between tries, so the loop relies on a result of 10 leaving it at 300.
    // The successful call then cuts it to 256.
    for (int i = 0; i < 1000 && rc == 10; ++i) rc = cnc_upload4(h, &n, buf);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(n, 256);
    // Ended while the controller still sends: the rest is abandoned with an abort.
    EXPECT_EQ(cnc_upend4(h), 0);
    ASSERT_TRUE(e.waitForTransfers(1, 100));
    for (int i = 0; i < 100 && !e.transfers().back().clientAbortCode; ++i) plat::sleepMs(5);
    EXPECT_EQ(e.transfers().back().clientAbortCode, 0);
    cnc_freelibhndl(h);

    // An announced size that is not reached: 5 with detail 144.
    emu::Emulator e2;
    emu::ProgramsModel store2(e2);
    store2.put(store2.parse(prog));
    emu::TransferPlan plan;
    // One byte more than the text really has. The reading still ends normally with the whole text,
    // and only the end call compares the sizes and fails.
    plan.announcedTotal = static_cast<uint32_t>(prog.size() + 1);
    e2.setTransferPlan(plan);
    unsigned short h2 = open(e2);
    ASSERT_EQ(cnc_upstart3_f(h2, 0x8003, "N:O0009", nullptr), 0);
    Bytes got = uploadAll(h2, 1024, rc);
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(got, prog);
    EXPECT_EQ(cnc_upend4(h2), 5);
    TelmaDetail d{};
    cnc_getdtailerr(h2, &d);
    EXPECT_EQ(d.detail1, 144);

    // A stray PDU in place of the end notice ends the reading with -2.
    plan = {};
    // The handle is used again after its failed end, which shows that the size error did not close
    // the connection. The stray type 0x12 is the 18 in the log line.
    plan.uploadStrayType = 0x12;
    e2.setTransferPlan(plan);
    ASSERT_EQ(cnc_upstart3(h2, 0, 9, 9), 0);
    got = uploadAll(h2, 1024, rc);
    EXPECT_EQ(rc, -2);
    EXPECT_TRUE(ringlog::contains("): unexpected packet, type = 18 dir = 4"));
}

// The thin forms run the same workers as the forms they stand beside: a whole transfer
// through each of them.
TEST_F(ProgramsTransfer, ThinFormsRunTheirWorkers) {
    using Data = short (*)(unsigned short, long*, const char*);
    using End = short (*)(unsigned short);
    // The data and end functions are held as pointers so that one loop can drive both pairs.
    // verify selects the start call and whether a second, changed text is sent.
    struct Case {
        const char* what;
        bool verify;
        Data data;
        End end;
    };
    const Case cases[] = {
        {"cnc_download3 and cnc_dwnend3", false, cnc_download3, cnc_dwnend3},
        {"cnc_verify4 and cnc_dwnend3", true, cnc_verify4, cnc_dwnend3},
    };
    const Bytes prog = programText(77, 3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emu::Emulator e;
        emu::ProgramsModel store(e);
        // A verify needs a stored program to compare with. The download has to create it, so there
        // the store starts empty.
        if (c.verify) store.put(store.parse(prog));
        unsigned short h = open(e);
        for (bool changed : {false, true}) {
            // Only a verify can refuse a changed text. A download would simply store it, and the
            // comparison with prog at the end would fail.
            if (changed && !c.verify) continue;
            Bytes text = prog;
            if (changed) text[100] ^= 1;
            ASSERT_EQ(c.verify ? cnc_vrfstart4(h, "O0077") : cnc_dwnstart4(h, 0, "O0077"), 0);
            size_t off = 0;
            short rc = 0;
            for (int i = 0; i < 10000 && off < text.size(); ++i) {
                long n = static_cast<long>(text.size() - off);
                rc = c.data(h, &n, reinterpret_cast<const char*>(text.data() + off));
                // Tries are limited, and running out of them shows as off falling short of the
                // text size below.
                if (rc == 10) continue;
                ASSERT_EQ(rc, 0);
                off += static_cast<size_t>(n);
            }
            EXPECT_EQ(off, text.size());
            EXPECT_EQ(c.end(h), changed ? 5 : 0);
            EXPECT_FALSE(rec(h).fileLock.held());
        }
        EXPECT_EQ(e.transfers().back().start.dataType, c.verify ? 0x8006 : 0);
        ASSERT_TRUE(store.find(77));
        // For the verify row this comes after the changed text was sent, so it also shows that a
        // verify leaves the stored program as it was.
        EXPECT_EQ(store.find(77)->text, prog);
        long n = 10;
        EXPECT_EQ(c.data(h, &n, "x"), 1) << "not started";
        EXPECT_EQ(c.end(h), 1);
        cnc_freelibhndl(h);
    }

    // cnc_upload3 and cnc_upend3.
    emu::Emulator e;
    emu::ProgramsModel store(e);
    store.put(store.parse(prog));
    unsigned short h = open(e);
    ASSERT_EQ(cnc_upstart4(h, 0, "O0077"), 0);
    Bytes got;
    char buf[1024];
    short rc = 0;
    for (int i = 0; i < 100000; ++i) {
        // n is both the room in buf and the count returned, so every pass has to start from the
        // full size again.
        long n = sizeof buf;
        rc = cnc_upload3(h, &n, buf);
        if (rc == 10) continue;
        if (rc != 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(got, prog);
    EXPECT_EQ(cnc_upend3(h), 0);
    EXPECT_FALSE(rec(h).hasFlag(kFlagUploadOpen));
    long n = 256;
    EXPECT_EQ(cnc_upload3(h, &n, buf), 1);
    EXPECT_EQ(cnc_upend3(h), 1);
}

// Command 213 by itself, and as the upload start of a FROM file named "SDEL:", which starts
// no transfer.
TEST_F(ProgramsTransfer, SystemFileProtectionIsReleasedByCommand213) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    unsigned short h = open(e);
    auto blocks213 = [&] { return e.blocksOf(213); };
    EXPECT_EQ(rel_sys_file_prot(h), 0);
    EXPECT_EQ(cnc_upstart3_f(h, 0x8002, "SDEL:", nullptr), 0);
    auto bs = blocks213();
    // One block comes from the direct call and one from the upload start with the special name.
    ASSERT_EQ(bs.size(), 2u);
    for (auto& b : bs) {
        EXPECT_EQ(b.cls, 1);
        EXPECT_EQ(b.path, 1);
        // The OR is zero only if all five arguments are zero.
        EXPECT_EQ(b.a1 | b.a2 | b.a3 | b.a4 | b.a5, 0);
    }
    EXPECT_EQ(ofType(e.received(), 0x15).size(), 0u) << "no upload started";
    EXPECT_FALSE(rec(h).hasFlag(kFlagUploadOpen));
    EXPECT_FALSE(rec(h).fileLock.held());

    emu::Resp refused;
    refused.result = 7;
    refused.d1 = 2;
    // Queued twice because each of the two calls below sends its own command and uses up one
    // reply.
    e.pushCommandReply(213, refused);
    e.pushCommandReply(213, refused);
    // Earlier calls may already have logged under this name, so the test compares the increase and
    // not the total.
    const int before = ringlog::count(": rel_sys_file_prot(");
    EXPECT_EQ(rel_sys_file_prot(h), 7);
    EXPECT_EQ(rec(h).detailAsErrObj(1).detail1, 2);
    EXPECT_EQ(cnc_upstart3_f(h, 0x8002, "SDEL:", nullptr), 7);
    EXPECT_EQ(ringlog::count(": rel_sys_file_prot("), before + 2) << "logged under its own name";

    // Only that type and that exact name.
    EXPECT_EQ(cnc_upstart3_f(h, 0x8003, "SDEL:", nullptr), 5) << "an upload start, refused: no such file";
    EXPECT_EQ(cnc_upstart3_f(h, 0x8002, "SDEL:X", nullptr), 5);
    // Both near misses went out as ordinary upload starts and were refused by the controller. The
    // number of 213 blocks stays at 4: two accepted and two refused.
    EXPECT_EQ(ofType(e.received(), 0x15).size(), 2u);
    EXPECT_EQ(blocks213().size(), 4u);
}

// A caller's long is its low 32 bits; a count the library gives back is written whole.
TEST_F(ProgramsTransfer, LongArgumentsAreTheirLow32Bits) {
    // With a 32-bit long there are no upper bits to ignore, and the constants below would not fit.
    if (sizeof(long) < 8) GTEST_SKIP() << "long is 32 bits here";
    const long upper = static_cast<long>(0xFFFFFFFF00000000ull);
    emu::Emulator e;
    emu::ProgramsModel store(e);
    const Bytes prog = programText(7, 2000);
    store.put(store.parse(prog));
    unsigned short h = open(e);
    const Bytes data(100, 'd');

    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    // As a 64-bit number this is -4294967196, but its low 32 bits are 100. A length check on the
    // whole long would refuse it.
    long n = upper | 100;
    short rc = 10;
    for (int i = 0; i < 1000 && rc == 10; ++i) rc = cnc_download4(h, &n, reinterpret_cast<const char*>(data.data()));
    EXPECT_EQ(rc, 0);
    // This holds only if the library wrote all 64 bits. Storing just the low half would leave the
    // upper ones set and n negative.
    EXPECT_EQ(n, 100);
    EXPECT_EQ(cnc_dwnend4(h), 0);
    EXPECT_EQ(e.transfers().back().data.size(), 100u);

    char text[64];
    ASSERT_EQ(cnc_dncstart2(h, text), 0);
    n = upper | 100;
    rc = 10;
    for (int i = 0; i < 1000 && rc == 10; ++i) rc = cnc_dnc2(h, &n, reinterpret_cast<const char*>(data.data()));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(cnc_dncend2(h, -1), 0);
    EXPECT_EQ(e.transfers().back().data.size(), 100u);

    // Each number is 2^32 + 7, so its low 32 bits are 7. The start name below shows that the upper
    // part was dropped before the name was built.
    ASSERT_EQ(cnc_upstart3(h, 0, (1L << 32) + 7, (1L << 32) + 7), 0);
    EXPECT_EQ(e.transfers().back().start.name1, "O7-O7");
    char buf[300];
    n = upper | 300;
    rc = 10;
    for (int i = 0; i < 1000 && rc == 10; ++i) rc = cnc_upload4(h, &n, buf);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(n, 256);
    EXPECT_EQ(cnc_upend4(h), 0);
}

// The stall rule on the injected clock: 10 until more than T whole seconds have passed with
// nothing moved, then the abort, -16 and every handle of the connection lost.
TEST_F(ProgramsTransfer, StallRuleFiresOnlyAfterMoreThanTWholeSeconds) {
    for (bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "upload");
        ClockScale fast(20);
        const int T = 2;
        emu::Emulator e;
        emu::ProgramsModel store(e);
        store.put(store.parse(programText(3, 2000)));
        emu::TransferPlan plan;
        // Not reading blocks the download and holding back the data blocks the upload, so one plan
        // serves both rounds.
        plan.stopReading = true;
        plan.uploadHold = true;
        e.setTransferPlan(plan);
        unsigned short h = open(e, 0, T);
        unsigned short other = open(e, 0, T);
        ASSERT_EQ(download ? cnc_dwnstart3(h, 0) : cnc_upstart3(h, 0, 3, 3), 0);
        // 65536 bytes a call fill the socket buffers quickly in the download round, and the stall
        // cannot begin before they are full.
        std::vector<char> big(1 << 16, 'x');
        auto call = [&] {
            long n = static_cast<long>(big.size());
            return download ? cnc_download4(h, &n, big.data()) : cnc_upload4(h, &n, big.data());
        };
        // A call that moves data starts the stall clock again; the loss may only come once
        // more than T whole seconds have passed since the first call of the last stall.
        const uint32_t limit = (T + 1) * 1000u;
        // With T = 2 the limit is 3000 ms: 2999 ms still count as 2 whole seconds, which is not
        // more than T.
        short rc = 0;
        bool stalled = false, sawLateTen = false;
        uint32_t stallBefore = 0, stallAfter = 0, before = 0, after = 0;
        for (int i = 0; i < 20000; ++i) {
            // The clock is read on both sides of the call because the library's own reading lies
            // somewhere between. The late check uses the shortest possible stall, before -
            // stallAfter, and the early check the longest, after - stallBefore, so a slow call
            // cannot cause a false failure.
            before = plat::tickMs();
            rc = call();
            after = plat::tickMs();
            if (rc == 0) {
                stalled = false;
                continue;
            }
            if (rc != 10) break;
            if (!stalled) {
                stalled = true;
                sawLateTen = false;
                stallBefore = before;
                stallAfter = after;
            } else {
                ASSERT_LT(before - stallAfter, limit) << "fired late";
                // A 10 at 2100 ms or later shows that the loss does not come as soon as T seconds
                // are over.
                if (before - stallAfter >= T * 1000u + 100) sawLateTen = true;
            }
            plat::sleepMs(50);
        }
        ASSERT_TRUE(stalled);
        EXPECT_GE(after - stallBefore, limit) << "fired early";
        EXPECT_TRUE(sawLateTen) << "still 10 after T whole seconds";
        EXPECT_EQ(rc, -16);
        // (The detail store may hold the abort's own send failure: a stored -16 stays.)
        ErrObj last = rec(h).lastError();
        EXPECT_EQ(last.code, -16);
        EXPECT_EQ(last.detail1, download ? 8 : 9);
        EXPECT_EQ(last.detail2, download ? 2 : 4);
        short v = 0;
        EXPECT_EQ(testRead(other, 1, &v), -16) << "every handle of the connection is lost";
        EXPECT_TRUE(ringlog::contains(download ? "cnc_dwnload3(" : "): 2"));
        // The end reports the lost connection too, but it must still release the file lock.
        EXPECT_EQ(download ? cnc_dwnend4(h) : cnc_upend4(h), -16);
        EXPECT_FALSE(rec(h).fileLock.held());
        cnc_freelibhndl(h);
        cnc_freelibhndl(other);
    }
}

TEST_F(ProgramsTransfer, NoStallTimeOutWithTimeOutZero) {
    ClockScale fast(50);
    emu::Emulator e;
    emu::TransferPlan plan;
    plan.stopReading = true;
    e.setTransferPlan(plan);
    unsigned short h = open(e, 0, 0);
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    std::vector<char> big(1 << 16, 'x');
    short rc = 0;
    // Fills the buffers until the first 10. From then on nothing much can move, and the time that
    // follows counts as a stall.
    for (int i = 0; i < 2000 && rc == 0; ++i) {
        long n = static_cast<long>(big.size());
        rc = cnc_download4(h, &n, big.data());
    }
    ASSERT_EQ(rc, 10);
    const uint32_t t0 = plat::tickMs();
    // Five seconds on the scaled clock without a loss, although the controller reads nothing. The
    // unsigned difference stays right if the tick counter wraps.
    while (plat::tickMs() - t0 < 5000) {
        long n = 10;
        short r = cnc_download4(h, &n, big.data());
        ASSERT_TRUE(r == 10 || r == 0) << r;   // the stack may take a few bytes more now and then
        if (r == 10) { EXPECT_EQ(n, 10) << "unchanged"; }
        plat::sleepMs(100);
    }
    EXPECT_FALSE(rec(h).hasFlag(kFlagCircuitLost));
    // The controller has to read again before the end call, since the end request queues behind
    // the data still waiting in the socket.
    plan.stopReading = false;
    e.setTransferPlan(plan);
    EXPECT_EQ(cnc_dwnend4(h), 0);
}

using ProgramsThreads = CoreTest;

// Waits (bounded) until the emulator has received a PDU of that type on the first socket.
bool waitForChannel1(const emu::Emulator& e, uint8_t type, int timeoutMs = 20000) {
    // The limit counts rounds of 20 ms, not elapsed time. A round that a new PDU cuts short still
    // counts in full, so the wait can end before timeoutMs.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        for (auto& r : e.received())
            if (r.type == type && r.channel == 1) return true;
        // A PDU that arrives between the scan and this call is already in the count, so the wait
        // may run its full 20 ms, and the next scan then finds it.
        e.waitForReceived(e.receivedCount() + 1, 20);
    }
    return false;
}

size_t indexOfChannel1(const std::vector<emu::Received>& rs, uint8_t type) {
    for (size_t i = 0; i < rs.size(); ++i)
        if (rs[i].type == type && rs[i].channel == 1) return i;
    // The size stands for "not found", so a loop that starts at this index runs zero times.
    return rs.size();
}

TEST_F(ProgramsThreads, SecondSocketRequestRunsDuringDownloadEndWait) {
    emu::Emulator e;
    emu::TransferPlan plan;
    plan.endHold = true;
    e.setTransferPlan(plan);
    unsigned short other = open(e);
    // 99 is the mark for "not returned yet". It stays there if the thread gives up early, too.
    std::atomic<short> endRc{99};
    std::thread t([&] {
        unsigned short h = open(e);
        if (cnc_dwnstart3(h, 0) != 0) return;
        Bytes prog = programText(1, 5000);
        if (downloadAll(h, prog) != 0) return;
        endRc = cnc_dwnend4(h);
        cnc_freelibhndl(h);
    });
    // Once the end request is at the emulator, its sender holds the I/O mutex until it waits
    // for the answer: a request that gets through runs in that wait's gaps.
    ASSERT_TRUE(waitForChannel1(e, 0x13)) << "the end request came";
    short v = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testRead(other, 1, &v), 0) << "runs in the end wait's gaps";
    EXPECT_EQ(endRc.load(), 99) << "the end is still waiting";
    auto rs = e.received();
    const size_t end = indexOfChannel1(rs, 0x13);
    size_t after = 0;
    // Only requests behind the end request in the order of arrival count. One sent before it would
    // prove nothing about the gaps in the wait.
    for (size_t i = end; i < rs.size(); ++i) after += rs[i].type == 0x21 && rs[i].channel == 2 ? 1 : 0;
    EXPECT_EQ(after, 3u) << "the requests came after the end request";
    // The answer must be released before the join, as the thread stays in cnc_dwnend4 until it
    // comes.
    e.releaseEnd();
    t.join();
    EXPECT_EQ(endRc.load(), 0);
}

// A connection lost while an end waits for its answer: the end's -16 is what the detail
// store holds afterwards, not an earlier call's error.
TEST_F(ProgramsThreads, ALostConnectionInTheEndWaitIsStored) {
    for (bool dnc : {false, true}) {
        SCOPED_TRACE(dnc ? "DNC" : "download");
        emu::Emulator e;
        emu::TransferPlan plan;
        plan.endHold = true;
        e.setTransferPlan(plan);
        unsigned short other = open(e);
        std::atomic<short> endRc{99};
        // The thread writes this without a lock. That works because the test reads it only after
        // the join.
        ErrObj stored(0, 0, 0, 1);
        std::thread t([&] {
            unsigned short h = open(e);
            // Puts a known older error into the store. If the end failed to record its own loss,
            // the 4 would still be found there.
            if (cnc_dwnstart3(h, 1) != 4) return;   // leaves (4, 0, 0) in the store
            char text[64];
            if ((dnc ? cnc_dncstart2(h, text) : cnc_dwnstart3(h, 0)) != 0) return;
            endRc = dnc ? cnc_dncend2(h, -1) : cnc_dwnend4(h);
            // Read before the handle is freed, because the detail is looked up through it.
            stored = rec(h).detailAsErrObj(1);
            cnc_freelibhndl(h);
        });
        const bool waiting = waitForChannel1(e, dnc ? 0x1B : 0x13);
        EXPECT_TRUE(waiting) << "the end request came";
        if (waiting) {
            // The next request on the second socket is answered by closing the connection. The
            // read on the other handle sets this off while the end is waiting on the first socket.
            e.pushReply(2, emu::closeConn());
            short v = 0;
            EXPECT_EQ(testRead(other, 1, &v), -16);
        } else {
            // Without the release, a thread that did reach the end call would keep waiting and the
            // join would not return.
            e.releaseEnd();
        }
        t.join();
        EXPECT_EQ(endRc.load(), -16);
        EXPECT_EQ(stored.code, -16);
        EXPECT_EQ(stored.detail1, 10);
        cnc_freelibhndl(other);
    }
}
