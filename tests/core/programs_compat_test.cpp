// The older transfer forms over the current ones, and the DNC diagnosis readers.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/unexported.h"
#include "model_programs.h"
#include "model_programs_compat.h"
#include "platform/sys.h"
#include "programs_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;
using namespace programs_test;

namespace {

// Pieces of at most 256 bytes through the blocking form.
template <class Send>
short inPieces(const Bytes& data, Send&& send) {
    // For 2000 bytes this makes seven pieces of 256 and a last one of 208; empty data makes no
    // call and gives 0.
    for (size_t off = 0; off < data.size(); off += 256) {
        const short n = static_cast<short>(std::min<size_t>(256, data.size() - off));
        // The first result other than 0 ends the sending and is handed back, so a caller that
        // expects 0 also knows that every piece was accepted.
        if (short rc = send(reinterpret_cast<const char*>(data.data() + off), n)) return rc;
    }
    return 0;
}

// The record of the old upload form with guard bytes behind 4 + length bytes.
struct OldUpload {
    // Both initializers read the parameter, not the member of the same name, so the declaration
    // order of the fields does not matter here.
    explicit OldUpload(size_t length) : bytes(4 + length + 64, 0xA5), length(length) {}
    TelmaUploadRecord* record() { return reinterpret_cast<TelmaUploadRecord*>(bytes.data()); }
    // Bytes 0 to 3 are checked as well as the 64 at the back, because the upload forms put their
    // data from byte 4 on and must leave the head alone. The limit is the room offered, not the
    // count returned: bytes between the two are not looked at.
    bool guardsIntact() const {
        for (size_t i = 0; i < 4; ++i)
            if (bytes[i] != 0xA5) return false;
        for (size_t i = 4 + length; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
    std::vector<uint8_t> bytes;
    size_t length;
};

}  // namespace

using ProgramsCompat = CoreTest;

// The steps build on each other: the download puts program 321 into the store, the verify compares
// against it, and the uploads read it back.
TEST_F(ProgramsCompat, OldFormsCarryAProgramThereAndBack) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    unsigned short h = open(e);
    const Bytes prog = programText(321, 2000, "OLD FORMS");

    ASSERT_EQ(cnc_dwnstart(h), 0);
    EXPECT_EQ(inPieces(prog, [&](const char* d, short n) { return cnc_download(h, d, n); }), 0);
    EXPECT_EQ(cnc_dwnend(h), 0);
    ASSERT_TRUE(store.find(321));
    EXPECT_EQ(store.find(321)->text, prog);
    for (auto& c : ofType(e.received(), 0x12)) EXPECT_LE(c.body.size(), 256u);

    // Verify: data type 0x8000, no name; a changed text is refused at the end.
    for (bool changed : {false, true}) {
        Bytes text = prog;
        // Flipping one bit keeps the length the same, so only the content can cause the refusal.
        // The pieces themselves are still expected to give 0; the 5 comes from cnc_vrfend.
        if (changed) text[50] ^= 1;
        ASSERT_EQ(cnc_vrfstart(h), 0);
        EXPECT_EQ(e.transfers().back().start.dataType, 0x8000);
        EXPECT_EQ(e.transfers().back().start.name1, "");
        EXPECT_EQ(inPieces(text, [&](const char* d, short n) { return cnc_verify(h, d, n); }), 0);
        EXPECT_EQ(cnc_vrfend(h), changed ? 5 : 0);
    }

    // Upload by number, the data from byte 4 of the record.
    ASSERT_EQ(cnc_upstart(h, 321), 0);
    EXPECT_EQ(e.transfers().back().start.name1, "O321-O321");
    Bytes got;
    short rc = 0;
    for (int i = 0; i < 100; ++i) {
        // A fresh record for each pass brings back the 0xA5 fill, so the guard check covers this
        // call alone.
        OldUpload rec(512);
        // The word is the room on the way in and the byte count on the way out, so it has to be
        // set again before each call.
        unsigned short n = 512;
        rc = cnc_upload(h, rec.record(), &n);
        // Any result but 0 leaves the loop; the check for -2 below tells the normal end from an
        // error.
        if (rc != 0) break;
        ASSERT_LE(n, 512);
        EXPECT_TRUE(rec.guardsIntact());
        got.insert(got.end(), rec.bytes.begin() + 4, rec.bytes.begin() + 4 + n);
    }
    EXPECT_EQ(rc, -2) << "the end";
    EXPECT_EQ(got, prog);
    EXPECT_EQ(cnc_upend(h), 0);

    // The unexported start by a long number: its low 32 bits.
    const long number = sizeof(long) < 8 ? 321L : static_cast<long>(0xFFFFFFFF00000141ull);
    ASSERT_EQ(cnc_upstarto8(h, number), 0);
    EXPECT_EQ(e.transfers().back().start.name1, "O321-O321");
    EXPECT_EQ(cnc_upend(h), 0);

    // The handle first, whatever the other arguments are.
    const unsigned short invalid = 0x7000;
    EXPECT_EQ(cnc_upstart(invalid, 1), -8);
    EXPECT_EQ(cnc_cdownload(invalid, nullptr, 300), -8);
    EXPECT_EQ(cnc_cverify(invalid, nullptr, 300), -8);
    EXPECT_EQ(cnc_cupload(invalid, nullptr, nullptr), -8);
    EXPECT_EQ(cnc_cdnc(invalid, nullptr, 50000), -8);
    EXPECT_EQ(cnc_dncstart(invalid), -8);
    EXPECT_EQ(cnc_dncend(invalid), -8);
}

TEST_F(ProgramsCompat, ChunkFormsTakeAtMost256Bytes) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    const Bytes prog = programText(9, 3000);
    store.put(store.parse(prog));
    unsigned short h = open(e);
    const Bytes data(300, 'p');
    auto cd = reinterpret_cast<const char*>(data.data());

    ASSERT_EQ(cnc_dwnstart(h), 0);
    // Counted after the start, so that the comparison below sees only what the data calls sent.
    const size_t before = ofType(e.received(), 0x12).size();
    EXPECT_EQ(cnc_cdownload(h, cd, 257), 2);
    // The open transfer is a download, yet the verify form also answers 2: the length decides.
    EXPECT_EQ(cnc_cverify(h, cd, 257), 2);
    EXPECT_EQ(cnc_download(h, cd, 257), 2);
    short rc = 10;
    // 10 means the call took nothing and is to be repeated; rc starts at 10 so that the loop is
    // entered.
    for (int i = 0; i < 1000 && rc == 10; ++i) rc = cnc_cdownload(h, cd, 256);
    EXPECT_EQ(rc, 0);
    // The emulator receives on its own time. Without this wait the list of received frames could
    // be read before the chunk is in it.
    ASSERT_TRUE(e.waitForTransferBytes(256, 2000));
    auto chunks = ofType(e.received(), 0x12);
    ASSERT_EQ(chunks.size(), before + 1) << "257 bytes sent nothing";
    EXPECT_EQ(chunks.back().body.size(), 256u);
    EXPECT_EQ(cnc_cdownload(h, cd, 0), 2) << "the current form's own check";
    EXPECT_EQ(cnc_dwnend(h), 0);

    // The old upload chunk: at least 256; *length 1000 reads whole multiples of 256.
    ASSERT_EQ(cnc_upstart(h, 9), 0);
    OldUpload small(255);
    unsigned short n = 255;
    EXPECT_EQ(cnc_cupload(h, small.record(), &n), 2);
    // A refused call leaves the caller's length as it was.
    EXPECT_EQ(n, 255);
    EXPECT_EQ(cnc_cupload(h, nullptr, &n), 2);
    EXPECT_EQ(cnc_cupload(h, small.record(), nullptr), 2);
    OldUpload rec(1000);
    n = 1000;
    rc = 10;
    for (int i = 0; i < 1000 && rc == 10; ++i) rc = cnc_cupload(h, rec.record(), &n);
    EXPECT_EQ(rc, 0);
    // 1000 is rounded down to three blocks of 256, which is 768; the remaining 232 bytes of room
    // stay unused.
    EXPECT_EQ(n, 768);
    EXPECT_TRUE(rec.guardsIntact()) << "bytes 0 to 3 and everything past 4 + *length are the caller's";
    EXPECT_EQ(Bytes(rec.bytes.begin() + 4, rec.bytes.begin() + 4 + n), Bytes(prog.begin(), prog.begin() + n));
    // The upload is ended after 768 bytes, without reading on to the -2 that marks the end, and
    // the end still gives 0.
    EXPECT_EQ(cnc_upend(h), 0);
}

// The results that the old forms give other codes, and some that pass unchanged.
TEST_F(ProgramsCompat, ResultMappingTable) {
    // The trace below prints the form as its number, from 0 for DwnStart to 7 for UpEnd.
    enum Form { DwnStart, VrfStart, UpStart, CDownload, CVerify, DwnEnd, CUpload, UpEnd };
    struct Case {
        Form form;
        uint16_t code;
        short want;
    };
    // The same code maps differently by form: 9 becomes -6 for a download start but passes for an
    // upload start, and 2 does the reverse. 13 is -1 from a start but -6 from a data or end call.
    // The verify start and verify chunk rows pass their codes through.
    const Case cases[] = {
        {DwnStart, 4, -6},  {DwnStart, 6, -6},  {DwnStart, 9, -6},  {DwnStart, 12, -1}, {DwnStart, 13, -1},
        {DwnStart, 15, -1}, {DwnStart, 5, 5},   {DwnStart, 2, 2},   {VrfStart, 4, 4},   {VrfStart, 12, 12},
        {UpStart, 2, -6},   {UpStart, 4, -6},   {UpStart, 6, -6},   {UpStart, 12, -1},  {UpStart, 13, -1},
        {UpStart, 15, -1},  {UpStart, 5, 5},    {UpStart, 9, 9},    {CDownload, 13, -6}, {CDownload, 15, -6},
        {CDownload, 7, 7},  {CVerify, 13, 13},  {DwnEnd, 13, -6},   {DwnEnd, 15, -6},   {DwnEnd, 7, 7},
        {CUpload, 13, -6},  {CUpload, 15, -6},  {CUpload, 7, 7},    {UpEnd, 15, -6},    {UpEnd, 7, 7},
    };
    const Bytes prog = programText(4, 1500);
    const Bytes piece(200, 'q');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.form) + " code " + std::to_string(c.code));
        emu::Emulator e;
        emu::ProgramsModel store(e);
        store.put(store.parse(prog));
        emu::TransferPlan plan;
        plan.code = c.code;
        // The plan puts the refusal into the phase of the call under test: the start is answered
        // with a notice, a data call meets an abort in the data phase, and an end call meets it in
        // the end phase.
        if (c.form == DwnStart || c.form == VrfStart || c.form == UpStart) plan.start = emu::TransferPlan::StartAnswer::Notice;
        if (c.form == CDownload || c.form == CVerify || c.form == CUpload) plan.abortIn = emu::Phase::Data;
        if (c.form == DwnEnd || c.form == UpEnd) plan.abortIn = emu::Phase::End;
        // For the upload chunk the abort waits for 256 bytes, the smallest amount the old form
        // reads.
        plan.abortAfter = c.form == CUpload ? 256 : 1;
        e.setTransferPlan(plan);
        unsigned short h = open(e);
        const auto pd = reinterpret_cast<const char*>(piece.data());
        short got = 0;
        switch (c.form) {
            case DwnStart: got = cnc_dwnstart(h); break;
            case VrfStart: got = cnc_vrfstart(h); break;
            case UpStart: got = cnc_upstart(h, 4); break;
            case CDownload:
            case CVerify: {
                ASSERT_EQ(c.form == CVerify ? cnc_vrfstart(h) : cnc_dwnstart(h), 0);
                auto chunk = [&] { return c.form == CVerify ? cnc_cverify(h, pd, 200) : cnc_cdownload(h, pd, 200); };
                got = chunk();
                ASSERT_TRUE(e.waitForTransferBytes(1, 2000));
                // A chunk can still be accepted, or answered with 10, before the abort has reached
                // the library, so both are tried again, for up to 400 times 5 ms, until the mapped
                // code shows.
                for (int i = 0; i < 400 && (got == 0 || got == 10); ++i) {
                    plat::sleepMs(5);
                    got = chunk();
                }
                break;
            }
            case DwnEnd:
                ASSERT_EQ(cnc_dwnstart(h), 0);
                ASSERT_EQ(cnc_download(h, pd, 200), 0);
                got = cnc_dwnend(h);
                break;
            case CUpload:
            case UpEnd: {
                ASSERT_EQ(cnc_upstart(h, 4), 0);
                // The braces of this case keep the local name away from the function rec(h) that
                // is called after the switch.
                OldUpload rec(256);
                for (int i = 0; i < 1000; ++i) {
                    unsigned short n = 256;
                    got = cnc_upload(h, rec.record(), &n);
                    if (got != 0) break;
                }
                if (c.form == UpEnd) got = cnc_upend(h);   // the remembered abort
                break;
            }
        }
        EXPECT_EQ(got, c.want);
        // A refused start must not keep the file lock, or the handle could open no further
        // transfer.
        if (c.form == DwnStart || c.form == VrfStart || c.form == UpStart) { EXPECT_FALSE(rec(h).fileLock.held()); }
        cnc_freelibhndl(h);
    }
}

TEST_F(ProgramsCompat, DeferredDncStartIsSentWithTheFirstPieceAndRetriedOn13) {
    emu::Emulator e;
    emu::Profile prof = e.profile();
    unsigned short h = open(e);
    const Bytes text = programText(5, 3000);
    const auto td = reinterpret_cast<const char*>(text.data());

    EXPECT_EQ(cnc_cdnc(h, td, 10), 1) << "no old start";
    EXPECT_EQ(cnc_dncend(h), 1);
    ASSERT_EQ(cnc_dncstart(h), 0);
    EXPECT_EQ(cnc_dncstart(h), -1);
    EXPECT_TRUE(ringlog::contains(std::to_string(h) + ": Old DNC start has been called in this handle."));
    EXPECT_EQ(ofType(e.received(), 0x19).size(), 0u) << "nothing is sent by the start";
    EXPECT_EQ(cnc_dncend(h), 1) << "the start was never sent: DNC is not open";
    // Although it answered 1, the end withdrew the waiting start. That is why the next
    // cnc_dncstart gives 0 and not -1.
    EXPECT_FALSE(rec(h).hasFlag(kFlagOldDncRequested | kFlagOldDncPending));

    // The controller is not ready three times, then takes the start and the text.
    ASSERT_EQ(cnc_dncstart(h), 0);
    // A length refused here does not use up the waiting start, which goes out with the valid piece
    // below.
    EXPECT_EQ(cnc_cdnc(h, td, 40960), 2);
    // Three refusals with 13 are queued; with the accepted attempt that makes the four 0x19 frames
    // counted below, all within one cnc_cdnc call.
    for (int i = 0; i < 3; ++i)
        e.pushReply(1, emu::bytes(emu::pdu(prof.version, 0x19, 3, emu::noticeBody(0, 13, 0, 0))));
    EXPECT_EQ(cnc_cdnc(h, td, 1000), 0);
    EXPECT_EQ(ofType(e.received(), 0x19).size(), 4u) << "retried on 13";
    EXPECT_FALSE(rec(h).hasFlag(kFlagOldDncPending));
    EXPECT_TRUE(rec(h).hasFlag(kFlagDncOpen));
    EXPECT_EQ(cnc_dnc(h, td + 1000, static_cast<unsigned short>(text.size() - 1000)), 0);
    // An empty piece is accepted here, unlike in cnc_cdownload, and adds nothing to the text
    // compared below.
    EXPECT_EQ(cnc_cdnc(h, td, 0), 0);
    EXPECT_EQ(cnc_dncend(h), 0);
    // Of the three cnc_dncend calls so far only this last one had an open transfer, so one end
    // frame was sent.
    EXPECT_EQ(ofType(e.received(), 0x1B).size(), 1u);
    // Equality also shows that the retries did not send the first piece twice.
    EXPECT_EQ(e.transfers().back().data, text);
    EXPECT_FALSE(rec(h).hasFlag(kFlagOldDncRequested | kFlagOldDncPending | kFlagDncOpen));

    // A start refused otherwise is -2, the store keeps the real error; the start stays due.
    ASSERT_EQ(cnc_dncstart(h), 0);
    e.pushReply(1, emu::bytes(emu::pdu(prof.version, 0x19, 3, emu::noticeBody(0, 5, 77, 0))));
    EXPECT_EQ(cnc_cdnc(h, td, 10), -2);
    EXPECT_EQ(rec(h).detailAsErrObj(1).code, 5);
    EXPECT_EQ(rec(h).detailAsErrObj(1).detail1, 77);
    EXPECT_TRUE(rec(h).hasFlag(kFlagOldDncPending));
    // No new cnc_dncstart is needed, because the pending flag survived the refusal.
    EXPECT_EQ(cnc_cdnc(h, td, 10), 0) << "sent with the next piece";
    EXPECT_EQ(cnc_dncend(h), 0);
}

// A piece is never half reported: once part of it went, the rest follows in the same call.
// The controller stops reading until the sender is stuck on a full socket, which happens in
// the middle of a piece as a rule.
TEST_F(ProgramsCompat, APieceOfDncTextGoesWhole) {
    emu::Emulator e;
    emu::TransferPlan plan;
    plan.stopReading = true;
    e.setTransferPlan(plan);
    // Up to 2000 pieces of 40959 bytes, about 82 MB, may pass; the test compares only the byte
    // count in moved.
    e.recordTransferData(false);
    const Bytes text(40959, 'T');
    std::atomic<int> pieces{0};
    std::atomic<bool> resumed{false};
    // 99 stays if the sender leaves before cnc_dncend, which fails the check after the join.
    std::atomic<short> endRc{99};
    std::thread sender([&] {
        unsigned short h = open(e);
        if (cnc_dncstart(h) != 0) return;
        while (!resumed && pieces < 2000) {
            if (cnc_dnc(h, reinterpret_cast<const char*>(text.data()), static_cast<unsigned short>(text.size())) != 0)
                break;
            // Counted only after the call returned 0, so a piece stuck in the socket is not
            // included until it has gone whole.
            ++pieces;
        }
        endRc = cnc_dncend(h);
        cnc_freelibhndl(h);
    });
    // Stuck: no piece has come back for half a second while nothing is read.
    int last = -1;
    for (int quiet = 0; quiet < 500 && pieces < 2000;) {
        plat::sleepMs(10);
        const int now = pieces;
        // Each 10 ms poll without a new piece adds 10 and a new piece resets the count, so 500
        // takes 50 quiet polls in a row.
        quiet = now == last ? quiet + 10 : 0;
        last = now;
    }
    EXPECT_EQ(e.transfers().back().moved, 0u);
    // Set before the emulator reads again: the stuck call then completes its piece, and the sender
    // sees the flag before starting another.
    resumed = true;
    plan.stopReading = false;
    e.setTransferPlan(plan);
    sender.join();
    EXPECT_EQ(endRc.load(), 0);
    EXPECT_LT(pieces.load(), 2000) << "the socket never filled";
    // A piece cut short would leave a total that is not pieces times 40959.
    EXPECT_EQ(e.transfers().back().moved, static_cast<size_t>(pieces.load()) * text.size());
}

TEST_F(ProgramsCompat, DncDiagnosisRecords) {
    emu::Emulator e;
    unsigned short h = open(e);
    std::string name(64, '\0');
    // All 64 bytes are filled with no terminator, so the names below are compared by explicit
    // length.
    for (int i = 0; i < 64; ++i) name[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
    emu::Resp r;
    // The reply is two 16-bit words, the name and four 32-bit values. The first three values end
    // up as 16 bits: 0x00012345 becomes 0x2345 and 0xFFFF8001 becomes -32767. The fourth keeps its
    // 32 bits.
    r.data = emu::Be().u16(0xFFFE).u16(7).bytes(name.data(), 64).u32(0x00012345).u32(0xFFFF8001).u32(3).u32(0x80000002).b;
    // Queued twice, one reply for each of the two readers.
    e.pushCommandReply(58, r);
    e.pushCommandReply(58, r);
    struct {
        TelmaDncDiag rec;
        unsigned char guard[32];
    } g1;
    std::memset(&g1, 0xA5, sizeof g1);
    ASSERT_EQ(cnc_rddncdgndt(h, &g1.rec), 0);
    EXPECT_EQ(g1.rec.word1, -2);
    EXPECT_EQ(g1.rec.word2, 7);
    // This record takes the first 16 characters of the name; cnc_rddncdgndt2 below takes all 64.
    EXPECT_EQ(std::string(g1.rec.name, 16), name.substr(0, 16));
    EXPECT_EQ(g1.rec.value1, 0x2345);
    EXPECT_EQ(g1.rec.value2, -32767);
    EXPECT_EQ(g1.rec.value3, 3);
    EXPECT_EQ(static_cast<uint16_t>(g1.rec.reserved), 0xA5A5) << "not written";
    EXPECT_EQ(g1.rec.value4, static_cast<int32_t>(0x80000002));
    for (unsigned char b : g1.guard) ASSERT_EQ(b, 0xA5);

    struct {
        TelmaDncDiag2 rec;
        unsigned char guard[32];
    } g2;
    std::memset(&g2, 0xA5, sizeof g2);
    ASSERT_EQ(cnc_rddncdgndt2(h, &g2.rec), 0);
    EXPECT_EQ(std::string(g2.rec.name, 64), name);
    EXPECT_EQ(g2.rec.value1, 0x2345);
    EXPECT_EQ(static_cast<uint16_t>(g2.rec.reserved), 0xA5A5);
    EXPECT_EQ(g2.rec.value4, static_cast<int32_t>(0x80000002));
    for (unsigned char b : g2.guard) ASSERT_EQ(b, 0xA5);

    // A short reply: what it does not cover is zero, never the caller's old bytes.
    emu::Resp shortReply;
    shortReply.data = emu::Be().u16(1).u16(2).str("AB").b;
    e.pushCommandReply(58, shortReply);
    // Filled again so that a zero found afterwards must have been written by this call.
    std::memset(&g2, 0xA5, sizeof g2);
    ASSERT_EQ(cnc_rddncdgndt2(h, &g2.rec), 0);
    EXPECT_EQ(g2.rec.word2, 2);
    EXPECT_EQ(std::string(g2.rec.name, 3), std::string("AB\0", 3));
    EXPECT_EQ(g2.rec.name[63], 0);
    EXPECT_EQ(g2.rec.value3, 0);
    EXPECT_EQ(g2.rec.value4, 0);

    EXPECT_EQ(cnc_rddncdgndt(h, nullptr), 2);
    // Every diagnosis request sent so far must carry five zero arguments; the OR is 0 only if each
    // of them is.
    for (auto& rcv : e.received())
        for (auto& b : rcv.blocks)
            if (b.cmd == 58) EXPECT_EQ(b.a1 | b.a2 | b.a3 | b.a4 | b.a5, 0);

    emu::Resp refused;
    refused.result = 6;
    e.pushCommandReply(58, refused);
    EXPECT_EQ(cnc_rddncdgndt2(h, &g2.rec), 6);
    EXPECT_TRUE(ringlog::contains(": cnc_rddncdgndt2(" + std::to_string(h) + " "));
}

// The emulator's diagnosis follows a running DNC operation.
TEST_F(ProgramsCompat, DncDiagnosisOfARunningOperation) {
    emu::Emulator e;
    emu::attachDncDiagnosis(e);
    unsigned short h = open(e);
    TelmaDncDiag d{};
    ASSERT_EQ(cnc_rddncdgndt(h, &d), 0);
    EXPECT_EQ(d.word1, 0);
    ASSERT_EQ(cnc_dncstart(h), 0);
    const Bytes text(500, 'x');
    // The start was deferred, so this piece is what opens the operation that the diagnosis then
    // reports.
    ASSERT_EQ(cnc_dnc(h, reinterpret_cast<const char*>(text.data()), 500), 0);
    // The byte count in value4 is read next, so all 500 bytes must have arrived first.
    ASSERT_TRUE(e.waitForTransferBytes(500, 2000));
    ASSERT_EQ(cnc_rddncdgndt(h, &d), 0);
    EXPECT_EQ(d.word1, 1);
    EXPECT_EQ(std::string(d.name), "DNC");
    EXPECT_EQ(d.value4, 500);
    EXPECT_EQ(cnc_dncend(h), 0);
}
