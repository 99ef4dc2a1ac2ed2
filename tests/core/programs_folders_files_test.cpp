// Data-folder requests: the text fields, the tree operations, lines, search, the execution
// pointer and the program information.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "programs_folders_support.h"
#include "support/guarded.h"
#include "support/ringlog.h"

using ProgramsFoldersFiles = FoldersTest;

namespace {

// kFolder ends in a slash, so names are appended to it directly.
const std::string kFile = std::string(kFolder) + "O1000";
const std::string kText = "O1000(PART)\nG01X10.\nG01Y20.\nM30\n";

}  // namespace

TEST_F(ProgramsFoldersFiles, TextsThatDoNotFitTheirFieldAreRefusedBeforeSending) {
    // "//CNC_MEM/" has 10 characters, which makes this path exactly 255, the longest that fits a
    // 256-byte field with its NUL. p256 is one character too long.
    const std::string p255 = "//CNC_MEM/" + std::string(255 - 10, 'A');
    const std::string p256 = p255 + "B";
    const std::string p300(300, 'Q');
    // Each call is wrapped in a function so that it runs inside the loop, after the request list
    // has been cleared, and not while the table is built.
    struct Case {
        const char* what;
        std::function<short()> call;
        short rc;
        uint16_t detail1;
    };
    // Most limits follow one rule: a text as long as its field leaves no place for the NUL and is
    // refused. So 36 fails for a name, 256 for a path, 12 for a drive, 244 for a search path and
    // 34 for a search word. A text that is too long gives 5 with detail 0, a null pointer 5 with
    // detail 2. A negative line length is an argument error of its own and gives 2.
    const Case cases[] = {
        {"path of 300", [&] { return cnc_pdf_add(h, p300.c_str()); }, 5, 0},
        {"path of 256", [&] { return cnc_pdf_del(h, p256.c_str()); }, 5, 0},
        {"null path", [&] { return cnc_pdf_cond(h, nullptr); }, 5, 2},
        {"null lock path", [&] { return cnc_setpdf_pglock(h, nullptr); }, 5, 2},
        {"null unlock path", [&] { return cnc_resetpdf_pglock(h, nullptr); }, 5, 2},
        {"lock path of 256", [&] { return cnc_setpdf_pglock(h, p256.c_str()); }, 5, 0},
        {"new name of 36", [&] { return cnc_pdf_rename(h, kFile.c_str(), std::string(36, 'N').c_str()); }, 5, 0},
        {"copy target of 256", [&] { return cnc_pdf_copy(h, kFile.c_str(), p256.c_str()); }, 5, 0},
        {"move source null", [&] { return cnc_pdf_move(h, nullptr, kFolder); }, 5, 2},
        {"drive of 12", [&] {
             TelmaPdfInfo inf;
             return cnc_rdpdf_inf(h, "ABCDEFGHIJKL", 0, &inf);
         }, 5, 0},
        {"search path of 244", [&] { return cnc_pdf_searchword(h, std::string(244, 'S').c_str(), 1, 0, 0, 9, "X"); }, 5, 0},
        {"search word of 34", [&] { return cnc_pdf_searchword(h, kFile.c_str(), 1, 0, 0, 9, std::string(34, 'W').c_str()); }, 5, 0},
        {"pointer path over 1419", [&] {
             long block = 0;
             return cnc_pdf_wractpt(h, std::string(1420, 'P').c_str(), 0, &block);
         }, 5, 0},
        {"line text over 4664", [&] { return cnc_wrpdf_line(h, kFile.c_str(), 1, std::string(4665, 'L').c_str(), 4665); }, 5, 0},
        {"negative line length", [&] { return cnc_wrpdf_line(h, kFile.c_str(), 1, "X", -1); }, 2, 0},
        {"null line text", [&] { return cnc_wrpdf_line(h, kFile.c_str(), 1, nullptr, 3); }, 5, 2},
        {"program-information path of 244", [&] {
             // The path is filled to its last byte, so there is no NUL inside the field and its
             // end has to be found by the field's size.
             TelmaPdfProgQuery q;
             std::memset(q.path, 'I', sizeof q.path);
             q.word1 = q.word2 = 0;
             TelmaPdfProgInfo out;
             return cnc_rdpdf_prginf(h, &q, &out);
         }, 5, 0},
        {"line2 name of 256", [&] {
             char buf[16];
             uint32_t first = 1, length = sizeof buf;
             return cnc_rdpdf_line2(h, p256.c_str(), 1, buf, &first, &length);
         }, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing here lets the zero count below speak for this one call.
        e().clearReceived();
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_EQ(e().receivedCount(), 0u) << "nothing sent";
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        EXPECT_EQ(d.detail1, c.detail1);
    }
    // The longest that fits goes out whole, with its NUL, in its field.
    m().addFolder(p255.substr(0, p255.rfind('/') + 1));
    // The only slashes in p255 belong to "//CNC_MEM/", so that is the parent folder prepared for
    // this call.
    EXPECT_EQ(cnc_pdf_add(h, p255.c_str()), 0);
    const auto bs = sent(181);
    ASSERT_EQ(bs.size(), 1u);
    ASSERT_EQ(bs[0].data.size(), 256u);
    EXPECT_EQ(std::string(bs[0].data.begin(), bs[0].data.begin() + 255), p255);
    EXPECT_EQ(bs[0].data[255], 0);
    EXPECT_TRUE(m().exists(p255));
}

TEST_F(ProgramsFoldersFiles, TreeOperations) {
    m().addFile(kFile, kText, "(PART)");
    const std::string sub = std::string(kFolder) + "SUB/";
    ASSERT_EQ(cnc_pdf_add(h, sub.c_str()), 0);
    // The same code 5 also reports a text that does not fit, but there nothing is sent. Here the
    // request goes out and the controller answers that the folder already exists.
    EXPECT_EQ(cnc_pdf_add(h, sub.c_str()), 5) << "the controller's refusal";

    // Rename: the path field and the 36-byte name field, 292 bytes; a 35-character name whole.
    const std::string name35(35, 'R');
    // 35 characters are the longest name for the 36-byte field, and byte 291, the last of the
    // request, must still be its NUL.
    ASSERT_EQ(cnc_pdf_rename(h, kFile.c_str(), name35.c_str()), 0);
    auto rn = sent(183);
    ASSERT_EQ(rn.size(), 1u);
    ASSERT_EQ(rn[0].data.size(), 292u);
    EXPECT_EQ(fieldText(rn[0].data, 0, 256), kFile);
    EXPECT_EQ(fieldText(rn[0].data, 256, 36), name35);
    EXPECT_EQ(rn[0].data[291], 0);
    // Rename takes a bare name and not a path, so the file stays in its folder.
    const std::string renamed = std::string(kFolder) + name35;
    EXPECT_TRUE(m().exists(renamed));
    // The old name is restored because the steps below go on using kFile.
    ASSERT_EQ(cnc_pdf_rename(h, renamed.c_str(), "O1000"), 0);

    // Copy and move: two path fields, 512 bytes.
    ASSERT_EQ(cnc_pdf_copy(h, kFile.c_str(), sub.c_str()), 0);
    ASSERT_EQ(cnc_pdf_move(h, (sub + "O1000").c_str(), "//CNC_MEM/SYSTEM/O1001"), 0);
    EXPECT_EQ(sent(392).at(0).data.size(), 512u);
    EXPECT_EQ(fieldText(sent(393).at(0).data, 256, 256), "//CNC_MEM/SYSTEM/O1001");
    EXPECT_TRUE(m().exists("//CNC_MEM/SYSTEM/O1001"));
    EXPECT_FALSE(m().exists(sub + "O1000"));

    // Presetting -1 makes a counter that was not filled in stand out.
    TelmaPdfCounts counts{{-1, -1}};
    ASSERT_EQ(cnc_rdpdf_subdirn(h, kFolder, &counts), 0);
    // The copy in SUB has been moved away by now, so the folder itself holds one subfolder and one
    // file.
    EXPECT_EQ(counts.count[0], 1) << "SUB";
    EXPECT_EQ(counts.count[1], 1) << "O1000";

    const TelmaPdfAttr attr{{0x12, 0xFF}};
    // The two values of the attribute go out as arguments 1 and 2, without conversion.
    ASSERT_EQ(cnc_wrpdf_attr(h, kFile.c_str(), &attr), 0);
    EXPECT_EQ(sent(184).at(0).a1, 0x12);
    EXPECT_EQ(sent(184).at(0).a2, 0xFF);
    EXPECT_EQ(m().node(kFile)->attr, 0x12u);
    EXPECT_EQ(cnc_wrpdf_attr(h, kFile.c_str(), nullptr), 2);

    // Current folder and main program.
    ASSERT_EQ(cnc_wrpdf_curdir(h, 1, sub.c_str()), 0);
    EXPECT_EQ(sent(177).at(0).a1, 1);
    char path[TELMA_PDF_PATH];
    ASSERT_EQ(cnc_rdpdf_curdir(h, 1, path), 0);
    EXPECT_EQ(std::string(path), sub);
    // Setting the current folder with argument 1 leaves the one kept under 0 as it was.
    EXPECT_EQ(m().currentFolder(0), kFolder);
    ASSERT_EQ(cnc_pdf_slctmain(h, kFile.c_str()), 0);
    ASSERT_EQ(cnc_pdf_rdmain(h, path), 0);
    EXPECT_EQ(std::string(path), kFile);
    EXPECT_EQ(cnc_pdf_rdmain(h, nullptr), 2);

    ASSERT_EQ(cnc_pdf_cond(h, kFolder), 0);
    EXPECT_EQ(m().condensed(), 1);

    TelmaPdfInfo inf{};
    ASSERT_EQ(cnc_rdpdf_inf(h, "CNC_MEM", -2, &inf), 0);
    EXPECT_EQ(sent(175).at(0).a1, -2) << "the kind widened with its sign";
    EXPECT_EQ(sent(175).at(0).data.size(), 12u);
    // The files are O1000 and the moved O1001. The folder SUB is not counted.
    EXPECT_EQ(inf.value[0], 2u) << "files on the drive";

    // Delete all the files of a folder (argument 1 is 1, argument 2 the type), then delete one.
    ASSERT_EQ(cnc_pdf_delall(h, 7, "//CNC_MEM/SYSTEM/"), 0);
    EXPECT_EQ(sent(243).at(0).a1, 1);
    EXPECT_EQ(sent(243).at(0).a2, 7);
    EXPECT_FALSE(m().exists("//CNC_MEM/SYSTEM/O1001"));
    // SUB can go last because its only file was moved out earlier. Deleting it a second time is
    // refused by the controller with 5.
    ASSERT_EQ(cnc_pdf_del(h, sub.c_str()), 0);
    EXPECT_FALSE(m().exists(sub));
    EXPECT_EQ(cnc_pdf_del(h, sub.c_str()), 5);
}

TEST_F(ProgramsFoldersFiles, LineReaderCountsLineEndsAndPercent) {
    // A 7-byte and a 4-byte line, "%" and more: 12 bytes, 3 lines.
    emu::Resp r;
    r.data = emu::Be().str("G01X1.\nM30\n%MORE").b;
    e().pushCommandReply(240, r);
    char buf[100];
    std::memset(buf, '#', sizeof buf);
    // lines and length work both ways: they go in as the lines wanted and the buffer size, and
    // come back as what was really copied. The 2 sent here returns as 3 because the percent sign
    // counts as a line.
    uint32_t lines = 2, length = 100;
    ASSERT_EQ(cnc_rdpdf_line(h, kFile.c_str(), 5, buf, &lines, &length), 0);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(lines, 3u);
    // The copy stops with the percent sign, so "MORE" is not passed on.
    EXPECT_EQ(std::string(buf, 12), "G01X1.\nM30\n%");
    EXPECT_EQ(buf[12], '#') << "no terminator added";
    const auto bs = sent(240);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].a1, 5);
    EXPECT_EQ(bs[0].a2, 2);
    EXPECT_EQ(fieldText(bs[0].data, 0, 256), kFile);

    // Bounded by the caller's length; a NUL ends the copy after it.
    struct Case {
        std::vector<uint8_t> data;
        uint32_t room;
        uint32_t length, lines;
    };
    // Traced: with room for 4, "AB\nC" is copied and holds one line end. In the second case the
    // NUL is the third and last byte copied, and no line end came before it. An empty reply and a
    // buffer of zero bytes both give 0 and 0 and still succeed.
    const Case cases[] = {
        {emu::Be().str("AB\nCD\n%").b, 4, 4, 1},
        {emu::Be().str("AB").u8(0).str("CD\n").b, 50, 3, 0},
        {{}, 50, 0, 0},
        {emu::Be().str("ABC").b, 0, 0, 0},
    };
    for (const Case& c : cases) {
        emu::Resp rr;
        rr.data = c.data;
        e().pushCommandReply(240, rr);
        // The buffer is exactly as large as the length passed in, so one byte too many would
        // damage the guard.
        Guarded g(c.room);
        // The 9 matters in the cases that expect 0: it shows that the count is written even when
        // nothing is copied.
        uint32_t ls = 9, len = c.room;
        ASSERT_EQ(cnc_rdpdf_line(h, kFile.c_str(), 1, g.as<char>(), &ls, &len), 0);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(ls, c.lines);
        EXPECT_TRUE(g.intact());
    }

    // Against the model: lines 2 on, all of them.
    m().addFile(kFile, kText);
    // A line count of 0 asks for all the lines from the given one on.
    uint32_t all = 0, room = sizeof buf;
    ASSERT_EQ(cnc_rdpdf_line(h, kFile.c_str(), 2, buf, &all, &room), 0);
    EXPECT_EQ(std::string(buf, room), "G01X10.\nG01Y20.\nM30\n%");
    // Three line ends and the closing percent sign that the model adds behind the text.
    EXPECT_EQ(all, 4u);
    EXPECT_EQ(cnc_rdpdf_line(h, kFile.c_str(), 2, nullptr, &all, &room), 2);
}

TEST_F(ProgramsFoldersFiles, LineWritesDeletesAndTheSecondReader) {
    m().addFile(kFile, kText);
    const std::string line = "G00Z5.\n";
    ASSERT_EQ(cnc_wrpdf_line(h, kFile.c_str(), 2, line.c_str(), static_cast<long>(line.size())), 0);
    const auto w = sent(241);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].a1, 2);
    ASSERT_EQ(w[0].data.size(), 256u + line.size());
    EXPECT_EQ(std::string(w[0].data.begin() + 256, w[0].data.end()), line);
    EXPECT_EQ(m().node(kFile)->text, "O1000(PART)\nG00Z5.\nG01X10.\nG01Y20.\nM30\n");
    ASSERT_EQ(cnc_pdf_delline(h, kFile.c_str(), 2, 2), 0);
    EXPECT_EQ(sent(242).at(0).a2, 2);
    EXPECT_EQ(m().node(kFile)->text, "O1000(PART)\nG01Y20.\nM30\n");

    // The second reader: the first line's number, then at most the caller's length.
    Guarded g(10);
    // first has two meanings: it goes out as 3 in argument 2 and comes back as 2, the number of
    // the first line returned.
    uint32_t first = 3, length = 10;
    ASSERT_EQ(cnc_rdpdf_line2(h, kFile.c_str(), 2, g.as<char>(), &first, &length), 0);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(length, 10u);
    // The cut is by bytes and not by lines: "G01Y20.\n" takes 8 of the 10, and the rest is the
    // start of M30.
    EXPECT_EQ(std::string(g.as<char>(), 10), "G01Y20.\nM3");
    EXPECT_TRUE(g.intact());
    const auto l2 = sent(694);
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2[0].a1, 2);
    EXPECT_EQ(l2[0].a2, 3);
    EXPECT_EQ(l2[0].a3, 10);
    EXPECT_EQ(l2[0].data.size(), 256u);
    // A reply longer than the caller's length, and one shorter than its head.
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>(200, 'Z'), std::vector<uint8_t>{0, 0}}) {
        emu::Resp r;
        r.data = data;
        e().pushCommandReply(694, r);
        Guarded g2(8);
        first = 1;
        length = 8;
        ASSERT_EQ(cnc_rdpdf_line2(h, kFile.c_str(), 1, g2.as<char>(), &first, &length), 0);
        // The reply starts with a 4-byte head. 200 bytes leave 196 of text, cut to the 8 that fit.
        // Two bytes do not even fill the head, so the length is 0 and the call still succeeds.
        EXPECT_EQ(length, data.size() > 4 ? 8u : 0u);
        EXPECT_TRUE(g2.intact());
    }
}

TEST_F(ProgramsFoldersFiles, SearchSendsItsFieldsAndTheResultComesBack) {
    m().addFile(kFile, kText);
    ASSERT_EQ(cnc_pdf_searchword(h, kFile.c_str(), 2, -1, 7, 0x01020304, "Y20"), 0);
    const auto bs = sent(463);
    ASSERT_EQ(bs.size(), 1u);
    const auto& d = bs[0].data;
    // The fixed layout adds up to 4 + 2 + 2 + 4 + 4 + 244 + 34 = 294 bytes, with the path field at
    // 16 and the word field at 260.
    ASSERT_EQ(d.size(), 294u);
    EXPECT_EQ(emu::rd32(d.data()), 2u);
    // The -1 travels as its 16-bit pattern.
    EXPECT_EQ(emu::rd16(d.data() + 4), 0xFFFF);
    EXPECT_EQ(emu::rd16(d.data() + 6), 7);
    EXPECT_EQ(emu::rd32(d.data() + 8), 0x01020304u);
    EXPECT_EQ(emu::rd32(d.data() + 12), 3u) << "the word's length without its NUL";
    EXPECT_EQ(fieldText(d, 16, 244), kFile);
    EXPECT_EQ(fieldText(d, 260, 34), "Y20");
    EXPECT_EQ(d[263], 0);
    long result = 0;
    ASSERT_EQ(cnc_pdf_searchresult(h, &result), 0);
    EXPECT_EQ(result, 3);
    // A search that finds nothing still returns 0. The miss shows only in the result that is
    // fetched afterwards.
    ASSERT_EQ(cnc_pdf_searchword(h, kFile.c_str(), 1, 0, 0, 0, "NOWHERE"), 0);
    ASSERT_EQ(cnc_pdf_searchresult(h, &result), 0);
    EXPECT_EQ(result, -1) << "sign-extended";
    EXPECT_EQ(cnc_pdf_searchresult(h, nullptr), 2);
}

TEST_F(ProgramsFoldersFiles, ExecutionPointer) {
    m().addFile(kFile, kText);
    long block = 42;
    ASSERT_EQ(cnc_pdf_wractpt(h, kFile.c_str(), 3, &block), 0);
    const auto bs = sent(443);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].a1, 3);
    EXPECT_EQ(bs[0].a2, 42);
    // This path has no fixed field: the request is only as long as the text and its NUL, which is
    // why paths far above 255 characters are accepted here.
    EXPECT_EQ(bs[0].data.size(), kFile.size() + 1) << "the path and its NUL";
    EXPECT_EQ(block, 42);
    char path[TELMA_PDF_PATH];
    // Cleared so that the 42 checked below must come from the reply.
    block = 0;
    ASSERT_EQ(cnc_pdf_rdactpt(h, path, &block), 0);
    EXPECT_EQ(block, 42);
    EXPECT_EQ(std::string(path), kFile);
    // A reply without data: the block reads 0 from it.
    e().pushCommandReply(443, emu::Resp{});
    // block is overwritten by each successful call, even when the reply is empty: the 9 becomes 0.
    block = 9;
    ASSERT_EQ(cnc_pdf_wractpt(h, kFile.c_str(), 0, &block), 0);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(cnc_pdf_wractpt(h, kFile.c_str(), 0, nullptr), 2);
}

TEST_F(ProgramsFoldersFiles, ProgramInformation) {
    m().addFile(kFile, kText, "(PART)", 5);
    // word2 is sent as a yes-or-no value turned around: 5 goes out as 0, and 0 goes out as 1. Both
    // directions are checked.
    for (short word2 : {5, 0}) {
        SCOPED_TRACE(word2);
        e().clearReceived();
        TelmaPdfProgQuery q;
        std::memset(&q, 0, sizeof q);
        std::strcpy(q.path, kFile.c_str());
        q.word1 = -3;
        q.word2 = word2;
        // The guarded buffer has exactly the size of the structure, so a field written beyond its
        // end is noticed.
        Guarded g(sizeof(TelmaPdfProgInfo));
        ASSERT_EQ(cnc_rdpdf_prginf(h, &q, g.as<TelmaPdfProgInfo>()), 0);
        const auto bs = sent(689);
        ASSERT_EQ(bs.size(), 1u);
        EXPECT_EQ(bs[0].a1, -3);
        EXPECT_EQ(bs[0].a2, word2 == 0 ? 1 : 0);
        EXPECT_EQ(bs[0].data.size(), 244u);
        const TelmaPdfProgInfo& info = *g.as<TelmaPdfProgInfo>();
        EXPECT_EQ(info.word1, -3);
        EXPECT_EQ(info.word2, word2 == 0 ? 1 : 0);
        EXPECT_EQ(info.words[0], 2024);
        EXPECT_EQ(info.words[3], 10);
        EXPECT_EQ(info.value1, static_cast<int32_t>(kText.size()));
        // The 5 is the last argument given to addFile above.
        EXPECT_EQ(info.value2, 5);
        EXPECT_EQ(std::string(info.text), "(PART)");
        EXPECT_EQ(std::string(info.text2), "24/05/17") << "from reply bytes 56 to 67";
        EXPECT_TRUE(g.intact());
    }
    // A short reply: what it does not cover reads as zero.
    emu::Resp r;
    // Four bytes cover only word1 and word2.
    r.data = emu::Be().u16(1).u16(2).b;
    e().pushCommandReply(689, r);
    TelmaPdfProgQuery q{};
    std::strcpy(q.path, kFile.c_str());
    TelmaPdfProgInfo info;
    // With the structure prefilled, the zeros checked below must have been written by the call, up
    // to the last byte of text2.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(cnc_rdpdf_prginf(h, &q, &info), 0);
    EXPECT_EQ(info.word2, 2);
    EXPECT_EQ(info.value2, 0);
    EXPECT_EQ(info.text2[11], 0);
}

TEST_F(ProgramsFoldersFiles, ErrorLinesNameTheFunctionAndStoreTheDetails) {
    emu::Resp r;
    r.result = 7;
    r.d1 = 21;
    r.d2 = 22;
    e().pushCommandReply(242, r);
    // The negative count passes through unchanged and is logged with its sign. The controller's
    // result 7 and its details 21 and 22 end the log line, and the details can also be read back
    // through the handle.
    EXPECT_EQ(cnc_pdf_delline(h, kFile.c_str(), 4, -2), 7);
    EXPECT_TRUE(ringlog::contains(": cnc_pdf_delline(" + std::to_string(h) + " " + kFile + " 4 -2): 7 21 22"));
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 21);
    EXPECT_EQ(d.detail2, 22);
    // A call refused before sending is logged too. Its path of 300 characters is longer than a
    // record, so only the first 100 are looked for.
    EXPECT_EQ(cnc_pdf_del(h, std::string(300, 'D').c_str()), 5);
    EXPECT_TRUE(ringlog::contains(": cnc_pdf_del(" + std::to_string(h) + " " + std::string(100, 'D')))
        << "a log record holds the line's start";
}
