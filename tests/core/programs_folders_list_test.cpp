// Data-folder listings and the readers whose replies fill caller records by count.
#include <cstring>
#include <string>
#include <vector>

#include "programs_folders_support.h"
#include "support/guarded.h"

namespace {

// Pulls one argument word out of each block, in the order the blocks were sent, so a test can
// compare the whole sequence of batches with a single vector. 1, 2 and 3 pick a1, a2 and a3; any
// other value picks a4.
std::vector<int32_t> argsOf(const std::vector<emu::ReqBlock>& bs, int which) {
    std::vector<int32_t> out;
    for (auto& b : bs) out.push_back(which == 1 ? b.a1 : which == 2 ? b.a2 : which == 3 ? b.a3 : b.a4);
    return out;
}

// n wire entries of 128 (folder entries) or 40 bytes (sub-folders), numbered from 1.
std::vector<uint8_t> wireEntries(int n, bool entries) {
    emu::Be b;
    for (int i = 0; i < n; ++i) {
        // A folder entry is 2 + 18 + 4 + 4 + 100 = 128 bytes with its number at byte 20; a
        // sub-folder is 4 + 36 = 40 bytes with its number in front. The clamping test finds
        // records again by these numbers.
        if (entries) b.u16(1).zeros(18).u32(static_cast<uint32_t>(i + 1)).u32(7).zeros(100);
        else b.u32(static_cast<uint32_t>(i + 1)).zeros(36);
    }
    return b.b;
}

}  // namespace

using ProgramsFoldersList = FoldersTest;

// Checks how a long file listing is split into requests. One request asks for at most 20 entries;
// a2 carries the number asked for and a1 the index to go on from. The listing ends when the
// caller's count is filled, when a batch comes back short, or when a later batch answers 3.
TEST_F(ProgramsFoldersList, AllDirBatchesAtTheirLimits) {
    struct Case {
        int files;
        short count;
        std::vector<int32_t> asked;
        std::vector<int32_t> from;
        short read;
    };
    // Traced for 25 files and a count of 45: the first request gets 20 entries, the second asks
    // for min(45 - 20, 20) = 20 and gets 5, so no third one follows. With 21 files and a count of
    // 21 the second request asks for just the 1 that is left.
    const Case cases[] = {
        {45, 45, {20, 20, 5}, {0, 20, 40}, 45},
        {25, 45, {20, 20}, {0, 20}, 25},    // a short batch ends it
        {20, 45, {20, 20}, {0, 20}, 20},    // 3 after the first batch is the end
        {20, 20, {20}, {0}, 20},
        {21, 21, {20, 1}, {0, 20}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        // Both numbers go into the folder name because two cases have 20 files; each needs a
        // folder of its own.
        const std::string f = "//CNC_MEM/F" + std::to_string(c.files) + "_" + std::to_string(c.count) + "/";
        m().addFolder(f);
        fill(f, c.files);
        // Without this, sent(179) would also return the blocks of the cases before.
        e().clearReceived();
        // The buffer holds exactly count records, so a write past the last one shows up in
        // intact(). Its 0xA5 fill also reveals bytes inside a record that the reader left alone.
        Guarded g(sizeof(TelmaPdfEntry) * static_cast<size_t>(c.count));
        // The second and third words differ so that their places can be told apart: the request
        // carries the third word, 4, in a3 and the second, 9, in a4.
        const TelmaPdfQuery q = query(f, 0, 9, 4);
        short count = c.count;
        ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &q, g.as<TelmaPdfEntry>()), 0);
        EXPECT_EQ(count, c.read);
        const auto bs = sent(179);
        EXPECT_EQ(argsOf(bs, 2), c.asked);
        EXPECT_EQ(argsOf(bs, 1), c.from);
        for (auto& b : bs) {
            EXPECT_EQ(b.a3, 4) << "third word";
            EXPECT_EQ(b.a4, 9) << "second word";
            ASSERT_EQ(b.data.size(), 256u);
            EXPECT_EQ(fieldText(b.data, 0, 256), f);
        }
        EXPECT_TRUE(g.intact());
        // The last record comes from the final batch, so it is right only if the batches were
        // placed one behind the other. For 45 files it is index 44: size 10 + 44 = 54, comment
        // (C44).
        const TelmaPdfEntry& last = g.as<TelmaPdfEntry>()[c.read - 1];
        EXPECT_EQ(last.word[0], 1) << "a file";
        EXPECT_EQ(last.word[1], 2024);
        EXPECT_EQ(last.value1, 10 + c.read - 1) << "size";
        EXPECT_EQ(last.value2, 3) << "attribute";
        // Adding 100 and dropping the first digit pads the index to two digits: 44 becomes 144,
        // then "44", giving F044. This holds for indexes below 100.
        EXPECT_EQ(std::string(last.name), "F0" + std::to_string(c.read - 1 + 100).substr(1));
        EXPECT_EQ(std::string(last.text), "(C" + std::to_string(c.read - 1) + ")");
        EXPECT_EQ(std::string(last.text2), "24/05/17");
        for (char b : last.reserved) EXPECT_EQ(static_cast<unsigned char>(b), 0xA5) << "not written";
    }
}

// Sub-folders are asked for in batches of up to 72. The folder holds 80 of them, and D001 gets one
// file so that its entry count differs from that of D000.
TEST_F(ProgramsFoldersList, SubDirBatchesAndTheEmptyFolder) {
    m().addFolder("//CNC_MEM/MANY/");
    fill("//CNC_MEM/MANY/", 80, true);
    m().addFile("//CNC_MEM/MANY/D001/X", "x");
    struct Case {
        short count;
        std::vector<int32_t> asked;
        short read;
    };
    // A count of 73 needs a second request for 1. A count of 100 asks for 72 and then 28, but 8
    // remain, so the call succeeds with 80 and the count tells the caller how many records are
    // valid.
    for (const Case& c : {Case{72, {72}, 72}, Case{73, {72, 1}, 73}, Case{100, {72, 28}, 80}}) {
        SCOPED_TRACE(c.count);
        e().clearReceived();
        Guarded g(sizeof(TelmaPdfSubdir) * static_cast<size_t>(c.count));
        const TelmaPdfQuery q = query("//CNC_MEM/MANY/", 0, 9, 4);
        short count = c.count;
        ASSERT_EQ(cnc_rdpdf_subdir(h, &count, &q, g.as<TelmaPdfSubdir>()), 0);
        EXPECT_EQ(count, c.read);
        const auto bs = sent(178);
        EXPECT_EQ(argsOf(bs, 2), c.asked);
        // The query still holds 9 and 4 here, so a zero a3 shows that its words are left out of
        // this command.
        EXPECT_EQ(argsOf(bs, 3), std::vector<int32_t>(bs.size(), 0)) << "no words for sub-folders";
        EXPECT_TRUE(g.intact());
        const TelmaPdfSubdir* d = g.as<TelmaPdfSubdir>();
        EXPECT_EQ(std::string(d[1].name), "D001");
        EXPECT_EQ(d[1].word, 1) << "entries inside";
        EXPECT_EQ(d[0].word, 0);
        EXPECT_EQ(static_cast<uint16_t>(d[0].reserved), 0xA5A5) << "not written";
    }

    // An empty folder: count 0 and the first word of the first record zeroed, nothing more.
    m().addFolder("//CNC_MEM/EMPTY/");
    Guarded g(sizeof(TelmaPdfSubdir) * 2);
    const TelmaPdfQuery q = query("//CNC_MEM/EMPTY/");
    short count = 2;
    ASSERT_EQ(cnc_rdpdf_subdir(h, &count, &q, g.as<TelmaPdfSubdir>()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g.i16(0), 0);
    // Bytes 0 and 1 were zeroed; everything from byte 2 on must still hold the fill, including the
    // rest of the first record.
    for (size_t i = 2; i < g.buf.size(); ++i) ASSERT_EQ(g.buf[i], 0xA5) << i;
}

TEST_F(ProgramsFoldersList, ListingErrors) {
    fill(kFolder, 3);
    TelmaPdfEntry recs[4];
    // Index 500 lies far behind the 3 files, so the very first batch answers 3. That is an error
    // for the caller, while the same answer after a full batch is a normal end.
    TelmaPdfQuery q = query(kFolder, 500);
    short count = 4;
    EXPECT_EQ(cnc_rdpdf_alldir(h, &count, &q, recs), 3) << "3 on the first batch fails";
    count = 0;
    // The index is made valid again so that the zero count is the one thing wrong; the count is
    // then restored for the null checks in the same way.
    q.index = 0;
    EXPECT_EQ(cnc_rdpdf_alldir(h, &count, &q, recs), 2);
    count = 4;
    EXPECT_EQ(cnc_rdpdf_alldir(h, &count, nullptr, recs), 2);
    EXPECT_EQ(cnc_rdpdf_subdir(h, &count, &q, nullptr), 2);
    // A query path without its NUL inside the record is refused before anything is sent.
    std::memset(q.path, 'A', sizeof q.path);
    e().clearReceived();
    EXPECT_EQ(cnc_rdpdf_alldir(h, &count, &q, recs), 5);
    EXPECT_TRUE(sent(179).empty());
    // A folder the controller refuses: its code and details.
    emu::Resp r;
    r.result = 5;
    r.d1 = 12;
    r.d2 = 34;
    // The queued reply answers the next 178 request in place of the folder model, which makes the
    // code and both details known in advance.
    e().pushCommandReply(178, r);
    q = query(kFolder);
    EXPECT_EQ(cnc_rdpdf_subdir(h, &count, &q, reinterpret_cast<TelmaPdfSubdir*>(recs)), 5);
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 12);
    EXPECT_EQ(d.detail2, 34);
}

TEST_F(ProgramsFoldersList, RepliesWithMoreEntriesThanAskedAreClamped) {
    for (bool entries : {true, false}) {
        SCOPED_TRACE(entries ? "alldir" : "subdir");
        emu::Resp r;
        // 22 and 70 entries arrive although 3 were asked for. The reader has to go by its own
        // count, since the buffer has room for 3 records and no more.
        r.data = wireEntries(entries ? 22 : 70, entries);
        e().pushCommandReply(entries ? 179 : 178, r);
        const size_t size = entries ? sizeof(TelmaPdfEntry) : sizeof(TelmaPdfSubdir);
        Guarded g(size * 3);
        const TelmaPdfQuery q = query(kFolder);
        short count = 3;
        const short rc = entries ? cnc_rdpdf_alldir(h, &count, &q, g.as<TelmaPdfEntry>())
                                 : cnc_rdpdf_subdir(h, &count, &q, g.as<TelmaPdfSubdir>());
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(g.intact());
        // The third record must carry number 3, read at byte 20 of a folder entry or from the
        // first word of a sub-folder.
        EXPECT_EQ(entries ? g.i32(2 * size + 20) : g.i16(2 * size), 3);
    }
}

TEST_F(ProgramsFoldersList, ShortEntriesReadAsZeroFromTheReply) {
    // One whole entry and half of another: the half does not count, and nothing stale shows.
    emu::Resp r;
    r.data = wireEntries(1, true);
    // The reply is 188 bytes, and 188 / 128 gives 1 whole entry. The 0x77 filler would be visible
    // in the second record if the half entry were copied.
    r.data.resize(128 + 60, 0x77);
    e().pushCommandReply(179, r);
    Guarded g(sizeof(TelmaPdfEntry) * 2);
    const TelmaPdfQuery q = query(kFolder);
    short count = 2;
    ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &q, g.as<TelmaPdfEntry>()), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(g.as<TelmaPdfEntry>()[0].value1, 1);
    for (size_t i = 128; i < g.buf.size(); ++i) ASSERT_EQ(g.buf[i], 0xA5) << i;
}

TEST_F(ProgramsFoldersList, DrivesAndLocksByCount) {
    TelmaPdfDrives* drives = new TelmaPdfDrives;
    // The pattern makes untouched bytes recognisable: the reserved word and the slots behind the
    // last drive must keep it.
    std::memset(drives, 0x5A, sizeof *drives);
    ASSERT_EQ(cnc_rdpdf_drive(h, drives), 0);
    EXPECT_EQ(drives->count, 2);
    EXPECT_EQ(std::string(drives->drive[0]), "CNC_MEM");
    EXPECT_EQ(std::string(drives->drive[1]), "USB");
    EXPECT_EQ(drives->drive[0][11], 0) << "zero-filled behind the name";
    EXPECT_EQ(static_cast<uint16_t>(drives->reserved), 0x5A5A) << "not written";
    EXPECT_EQ(static_cast<unsigned char>(drives->drive[2][0]), 0x5A) << "only what arrived";
    // A drive name of 12 characters stays within its 12 bytes; a short last entry is not one.
    emu::Resp r;
    // 12 + 2 = 14 bytes hold one whole name. That name fills its field with no room for a NUL, so
    // it is compared below by length and not as a C string.
    r.data = emu::Be().str("ABCDEFGHIJKL").str("XY").b;
    e().pushCommandReply(174, r);
    ASSERT_EQ(cnc_rdpdf_drive(h, drives), 0);
    EXPECT_EQ(drives->count, 1);
    EXPECT_EQ(std::string(drives->drive[0], 12), "ABCDEFGHIJKL");
    delete drives;

    for (const char* p : {"//CNC_MEM/USER/PATH1/A", "//CNC_MEM/USER/PATH1/B"}) {
        m().addFile(p, "x");
        ASSERT_EQ(cnc_setpdf_pglock(h, p), 0);
    }
    TelmaPdfLocks* locks = new TelmaPdfLocks;
    std::memset(locks, 0x5A, sizeof *locks);
    long count = -1;
    ASSERT_EQ(cnc_rdpdf_pglockstat(h, &count, locks), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(locks->path[1]), "//CNC_MEM/USER/PATH1/B");
    EXPECT_EQ(static_cast<unsigned char>(locks->path[2][0]), 0x5A);
    ASSERT_EQ(cnc_resetpdf_pglock(h, "//CNC_MEM/USER/PATH1/A"), 0);
    EXPECT_EQ(m().locked(), std::vector<std::string>{"//CNC_MEM/USER/PATH1/B"});
    delete locks;
}

TEST_F(ProgramsFoldersList, ListsAsLargeAsAReplyCanCarry) {
    emu::Profile p = e().profile();
    p.version = 5;
    e().setProfile(p);
    unsigned short h5 = open(e(), 0);
    emu::Resp r;
    // 19 * 256 + 68 = 4932 bytes. The count must stop at TELMA_PDF_LOCK_MAX and the guard behind
    // the record must survive. The handle was opened after the profile change, and the lock list
    // is answered under command 697 here.
    r.data.assign(4932, 'L');   // 19 entries and 68 bytes of a 20th
    e().pushCommandReply(697, r);
    Guarded g(sizeof(TelmaPdfLocks));
    long count = 0;
    ASSERT_EQ(cnc_rdpdf_pglockstat(h5, &count, g.as<TelmaPdfLocks>()), 0);
    EXPECT_EQ(count, TELMA_PDF_LOCK_MAX);
    EXPECT_TRUE(g.intact());

    r.data.assign(4932, 'D');   // 411 drive names of 12 bytes
    e().pushCommandReply(174, r);
    Guarded d(sizeof(TelmaPdfDrives));
    ASSERT_EQ(cnc_rdpdf_drive(h5, d.as<TelmaPdfDrives>()), 0);
    EXPECT_EQ(d.as<TelmaPdfDrives>()->count, TELMA_PDF_DRIVE_MAX);
    // The last slot is compared by length because its 12 bytes are all text.
    EXPECT_EQ(std::string(d.as<TelmaPdfDrives>()->drive[TELMA_PDF_DRIVE_MAX - 1], 12), std::string(12, 'D'));
    EXPECT_TRUE(d.intact());
    cnc_freelibhndl(h5);
}

TEST_F(ProgramsFoldersList, FolderTextsAreBoundedAndTerminated) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::string want;
    };
    const std::string longText(300, 'P');
    const Case cases[] = {
        {"as sent", emu::Be().str("//CNC_MEM/USER/").u8(0).str("junk").b, "//CNC_MEM/USER/"},
        {"no NUL, 300 bytes", emu::Be().str(longText).b, std::string(255, 'P')},
        {"empty reply", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint16_t cmd : {176, 185, 442}) {
            emu::Resp r;
            // The reply to 442 has a 4-byte block number in front of the text, so its reader must
            // start the text at byte 4. The empty case still delivers the number 77.
            r.data = cmd == 442 ? emu::Be().u32(77).bytes(c.data).b : c.data;
            e().pushCommandReply(cmd, r);
            Guarded g(TELMA_PDF_PATH);
            std::memset(g.buf.data(), 0x5A, TELMA_PDF_PATH);
            long block = -5;
            char* path = g.as<char>();
            const short rc = cmd == 176 ? cnc_rdpdf_curdir(h, 1, path)
                             : cmd == 185 ? cnc_pdf_rdmain(h, path)
                                          : cnc_pdf_rdactpt(h, path, &block);
            ASSERT_EQ(rc, 0) << cmd;
            EXPECT_EQ(std::string(path), c.want) << cmd;
            // The rest of the buffer must be zero, not merely terminated. Of the 300 characters
            // 255 are kept, which leaves byte 255 for the NUL.
            for (size_t i = c.want.size(); i < TELMA_PDF_PATH; ++i) ASSERT_EQ(g.buf[i], 0) << cmd << " " << i;
            EXPECT_TRUE(g.intact()) << cmd;
            if (cmd == 442) EXPECT_EQ(block, 77);
        }
    }
    auto bs = sent(176);
    ASSERT_FALSE(bs.empty());
    EXPECT_EQ(bs[0].a1, 1) << "the kind";
}
