// Execution state: the executing text's length rule, the execution pointer's read-back rule,
// the 16-bit forms, decoding of short and long replies, and the MDI program.
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs.h"
#include "model_programs_mgmt.h"
#include "state_support.h"
#include "support/corefixture.h"

using namespace core;
using statetest::Guarded;
using statetest::lastRequest;
using statetest::refuse;
using statetest::requestCount;

namespace {

// Wraps prepared bytes as a reply with its other fields at their defaults. It lets a test choose
// the exact length of the answer, including lengths that stop in the middle of a field.
emu::Resp reply(const emu::Be& b) {
    emu::Resp r;
    r.data = b.b;
    return r;
}

// Lives in the unnamed namespace, so a helper of the same name in another source file does not
// clash with it when linking.
emu::StoredProgram program(uint32_t number, const std::string& text) {
    emu::StoredProgram p;
    p.number = number;
    p.text.assign(text.begin(), text.end());
    return p;
}

}  // namespace

using ProgramsExecution = CoreTest;

// The text fits the caller's length with its NUL, whatever the reply carries, and *length
// tells the characters delivered.
TEST_F(ProgramsExecution, ExecutingTextAsksAtMost1428AndEndsInANul) {
    // length is the caller's buffer size, replyChars what the answer carries. The two results
    // follow from them: asked is the smaller of length and 1428, delivered the smaller of
    // replyChars and length minus 1.
    struct Case {
        unsigned short length;
        int replyChars;
        int32_t asked;
        unsigned short delivered;
    };
    const std::string chars(1500, 'x');
    // 51 and 50 bracket the terminator: with 50 characters in the reply, a buffer of 51 takes them
    // all and one of 50 takes 49. Length 1 leaves room for the terminator alone. With 1500
    // characters in the reply, a buffer of 1428 gets 1427.
    for (const Case& c : {Case{2000, 50, 1428, 50}, Case{10, 50, 10, 9}, Case{51, 50, 51, 50}, Case{50, 50, 50, 49},
                          Case{1, 50, 1, 0}, Case{1428, 1500, 1428, 1427}, Case{100, 0, 100, 0}}) {
        emu::Emulator e;
        // The leading word has 3 in its high half and 7 in its low half, so delivering the wrong
        // half as the line number would show.
        e.pushCommandReply(32, reply(emu::Be().u32(0x00030007).bytes(chars.data(), c.replyChars)));
        unsigned short h = open(e);
        // Exactly as large as the length passed in, so a terminator placed one byte too far hits
        // the guard.
        Guarded text(c.length);
        unsigned short length = c.length, line = 0;
        ASSERT_EQ(cnc_rdexecprog(h, &length, &line, reinterpret_cast<char*>(text.data())), 0) << c.length;
        EXPECT_EQ(lastRequest(e)[0].a1, c.asked) << c.length;
        EXPECT_EQ(line, 7) << "the low half";
        EXPECT_EQ(length, c.delivered) << c.length;
        EXPECT_EQ(text.buf[c.delivered], 0) << c.length;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data())), chars.substr(0, c.delivered));
        EXPECT_TRUE(text.guardIntact()) << c.length;
        cnc_freelibhndl(h);
    }
}

TEST_F(ProgramsExecution, ExecutingTextEdges) {
    emu::Emulator e;
    e.pushCommandReply(32, reply(emu::Be().u16(9)));   // shorter than its line word
    unsigned short h = open(e);
    char text[16];
    // The fill shows how much is written: for an answer without text only the first byte becomes
    // NUL, and the second is still q.
    std::memset(text, 'q', sizeof text);
    unsigned short length = 16, line = 99;
    ASSERT_EQ(cnc_rdexecprog(h, &length, &line, text), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(line, 0) << "what the reply does not cover is 0";
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], 'q');

    const size_t before = requestCount(e);
    // Even an empty text needs one byte, so length 0 is an argument error. Like the null length
    // below it, it is caught before any request goes out.
    length = 0;
    EXPECT_EQ(cnc_rdexecprog(h, &length, &line, text), 2) << "no room for the NUL";
    EXPECT_EQ(text[1], 'q');
    EXPECT_EQ(cnc_rdexecprog(h, nullptr, &line, text), 2);
    EXPECT_EQ(requestCount(e), before);

    e.pushCommandReply(32, refuse(5, 3));
    length = 16;
    EXPECT_EQ(cnc_rdexecprog(h, &length, &line, text), 5);
    // length is input and output. It changes only on success, so a caller can repeat a refused
    // call without setting it again.
    EXPECT_EQ(length, 16) << "a refusal leaves the caller's length";
    cnc_freelibhndl(h);
}

// The block comes back only when the type is not 0 and the caller passed 0. Type 1 with block 0
// yields 3 from the model, type 1 with block 7 keeps 7, and type 0 with block 0 keeps 0. Type -1
// behaves like 1.
TEST_F(ProgramsExecution, WritePointerReadsTheBlockBackOnlyWhenAskedTo) {
    struct Case {
        short type;
        long block, after;
    };
    for (const Case& c : {Case{1, 0, 3}, Case{1, 7, 7}, Case{0, 0, 0}, Case{0, 7, 7}, Case{-1, 0, 3}}) {
        emu::Emulator e;
        emu::ProgramsModel store(e);
        emu::ProgramsMgmtModel m(e, store);
        store.put(program(12, "%\nO0012\nG00X0\nG01X1\nG01X2\nG01X3\nM30\n%"));
        unsigned short h = open(e);
        long block = c.block;
        ASSERT_EQ(cnc_wractpt(h, 12, c.type, &block), 0);
        // The last request is still the write itself, so the block read back comes from its own
        // answer and not from a second command.
        auto b = lastRequest(e)[0];
        EXPECT_EQ(b.a1, 12);
        EXPECT_EQ(b.a2, c.type);
        EXPECT_EQ(b.a3, c.block);
        EXPECT_EQ(block, c.after) << c.type << " " << c.block;
        long prog = 0, at = -1;
        ASSERT_EQ(cnc_rdactpt(h, &prog, &at), 0);
        EXPECT_EQ(prog, 12);
        // The position reported independently agrees with what the caller was left with, whether
        // or not it was read back.
        EXPECT_EQ(at, c.after);
        // Type 1 with block 0 is the combination that would be overwritten on success, so the 0
        // left afterwards shows that a refusal writes nothing.
        block = 0;
        EXPECT_EQ(cnc_wractpt(h, 13, 1, &block), 5) << "no such program";
        EXPECT_EQ(block, 0);
        EXPECT_EQ(cnc_wractpt(h, 12, 1, nullptr), 2);
        cnc_freelibhndl(h);
    }
}

// The 16-bit forms copy the low halves into their narrower records, and only after success:
// a failed read leaves the caller's record as it was.
TEST_F(ProgramsExecution, SixteenBitFormsCopyOnlyOnSuccess) {
    emu::Emulator e;
    unsigned short h = open(e);
    // Queued answers are used up by the next call of their command, so the reads further down get
    // the good replies.
    e.pushCommandReply(28, refuse(5));
    e.pushCommandReply(56, refuse(5));
    Guarded pn(sizeof(TelmaProgNum)), mp(sizeof(TelmaMdiPointer));
    EXPECT_EQ(cnc_rdprgnum(h, pn.as<TelmaProgNum>()), 5);
    EXPECT_EQ(cnc_rdmdipntr(h, mp.as<TelmaMdiPointer>()), 5);
    EXPECT_TRUE(pn.untouched(0, pn.buf.size()));
    EXPECT_TRUE(mp.untouched(0, mp.buf.size()));

    // Neither value fits its 16-bit field. 0x00012345 is cut to 0x2345, and 0xFFFF8000 to 0x8000,
    // which reads as -32768.
    e.pushCommandReply(28, reply(emu::Be().u32(0x00012345).u32(0xFFFF8000)));
    e.pushCommandReply(56, reply(emu::Be().u32(0x00054321).u32(0x00054322).u32(0xFFFE0003).u32(0x80000000)));
    ASSERT_EQ(cnc_rdprgnum(h, pn.as<TelmaProgNum>()), 0);
    EXPECT_EQ(pn.as<TelmaProgNum>()->first, 0x2345);
    EXPECT_EQ(pn.as<TelmaProgNum>()->second, -32768);
    EXPECT_TRUE(pn.untouched(0, 4));
    EXPECT_TRUE(pn.guardIntact());
    ASSERT_EQ(cnc_rdmdipntr(h, mp.as<TelmaMdiPointer>()), 0);
    const TelmaMdiPointer& p = *mp.as<TelmaMdiPointer>();
    EXPECT_EQ(p.first, 0x4321);
    // Only the first and third fields are narrow here. The second keeps all its bits, 0x54322, and
    // the fourth its sign.
    EXPECT_EQ(p.second, 0x54322);
    EXPECT_EQ(p.third, 3);
    EXPECT_EQ(p.fourth, INT32_MIN);
    // Bytes 2 to 3 and 10 to 11 are the gaps behind the two 16-bit fields. They stay as the caller
    // had them, so the record is filled field by field rather than copied as a block.
    EXPECT_TRUE(mp.untouched(2, 4));
    EXPECT_TRUE(mp.untouched(10, 12));
    EXPECT_TRUE(mp.guardIntact());
    EXPECT_EQ(cnc_rdprgnum(h, nullptr), 2);
    EXPECT_EQ(cnc_rdmdipntr(h, nullptr), 2);
    cnc_freelibhndl(h);
}

// Fields a short reply does not cover read as zero, never as what the buffer held before.
TEST_F(ProgramsExecution, ShortRepliesDecodeAsZero) {
    emu::Emulator e;
    unsigned short h = open(e);
    // A long reply first, so that the buffer holds data where the short one ends.
    TelmaExecProgName name;
    std::string long40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ";
    e.pushCommandReply(207, reply(emu::Be().u32(4711).str(long40)));
    ASSERT_EQ(cnc_exeprgname(h, &name), 0);
    // The name field takes 36 of the 40 characters and then has no terminator, so it must be read
    // with an explicit length.
    EXPECT_EQ(std::string(name.name, 36), long40.substr(0, 36));
    EXPECT_EQ(name.number, 4711);
    e.pushCommandReply(207, reply(emu::Be().u32(12).str("O12")));
    ASSERT_EQ(cnc_exeprgname(h, &name), 0);
    // The 33 bytes after "O12" held letters from the previous answer, and both the reply and the
    // caller's record could have leaked them.
    EXPECT_EQ(std::string(name.name, 36), std::string("O12") + std::string(33, '\0'));
    EXPECT_EQ(name.number, 12);

    TelmaProgNumO8 pn{};
    // The 77 stands in a field that the four-byte reply does not reach; it must be replaced by 0,
    // not left in place.
    pn.second = 77;
    e.pushCommandReply(28, reply(emu::Be().u32(5)));
    ASSERT_EQ(cnc_rdprgnumo8(h, &pn), 0);
    EXPECT_EQ(pn.first, 5);
    EXPECT_EQ(pn.second, 0);

    Guarded uv(sizeof(TelmaUvPointer));
    // Covers only the first 100 bytes of the record. The remainder must be written as zero,
    // neither skipped nor filled from earlier data.
    std::vector<uint8_t> raw(100, 0x11);
    e.pushCommandReply(652, reply(emu::Be().bytes(raw)));
    ASSERT_EQ(cnc_rduvactpt2(h, uv.as<TelmaUvPointer>()), 0);
    EXPECT_EQ(uv.buf[99], 0x11);
    for (size_t i = 100; i < sizeof(TelmaUvPointer); ++i) ASSERT_EQ(uv.buf[i], 0) << i;
    EXPECT_TRUE(uv.guardIntact());
    emu::Be full;
    // This reply reaches the fields after the first 248 bytes. 0xFFFFFFFE must arrive as -2 and
    // 0x8004 as a negative 16-bit value, so both widths keep their sign.
    full.bytes(std::vector<uint8_t>(248, 0x22)).u32(1).u32(0xFFFFFFFE).u32(3).u16(0x8004).u16(5);
    e.pushCommandReply(652, reply(full));
    ASSERT_EQ(cnc_rduvactpt2(h, uv.as<TelmaUvPointer>()), 0);
    EXPECT_EQ(uv.buf[247], 0x22);
    EXPECT_EQ(uv.as<TelmaUvPointer>()->value2, -2);
    EXPECT_EQ(uv.as<TelmaUvPointer>()->word1, static_cast<int16_t>(0x8004));
    EXPECT_EQ(uv.as<TelmaUvPointer>()->word2, 5);

    // Starting from 9 shows a partial write: where long has 64 bits, storing just 32 of them would
    // not give -1. The reply has two words, so c must become 0.
    long a = 9, b = 9, c = 9;
    e.pushCommandReply(368, reply(emu::Be().u32(0xFFFFFFFF).u32(2)));
    ASSERT_EQ(cnc_rduvactpt(h, &a, &b, &c), 0);
    EXPECT_EQ(a, -1) << "a long is written whole";
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 0);

    // A path text without its NUL stays inside the caller's 256 bytes.
    Guarded path(256);
    e.pushCommandReply(252, reply(emu::Be().str(std::string(300, 'p'))));
    ASSERT_EQ(cnc_exeprgname2(h, reinterpret_cast<char*>(path.data())), 0);
    // The 300 characters are cut to the full 256 with no terminator added, so a caller must not
    // treat such a path as a C string.
    EXPECT_EQ(path.buf[255], 'p');
    EXPECT_TRUE(path.guardIntact());
    cnc_freelibhndl(h);
}

TEST_F(ProgramsExecution, BAxisEntriesWithTheirMark) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    emu::ExecutionState st = m.state();
    // Builds one 20-byte entry of the reply. The values 0xEEEEEEEE and 0xDDDDDDDD fill the two
    // places that have no counterpart in the caller's record, so they would stand out if an offset
    // were wrong.
    auto entry = [](uint8_t b0, uint8_t b1, uint16_t w2, uint32_t v4, uint32_t v12) {
        std::array<uint8_t, 20> a{};
        emu::Be be;
        be.u8(b0).u8(b1).u16(w2).u32(v4).u32(0xEEEEEEEE).u32(v12).u32(0xDDDDDDDD);
        std::copy(be.b.begin(), be.b.end(), a.begin());
        return a;
    };
    // The second byte controls the mark 0x1000 in word1: with 0 the first entry keeps 0x0123, with
    // 1 the second turns 0x0203 into 0x1203. The third already has the bit and stays 0x1004, where
    // adding instead of setting it would give 0x2004.
    st.bAxis = {entry(0xFF, 0, 0x0123, 0x00018002, 100), entry(1, 1, 0x0203, 7, 0xFFFFFFFF),
                entry(2, 9, 0x1004, 8, 5)};
    m.setState(st);
    unsigned short h = open(e);
    Guarded g(3 * sizeof(TelmaBAxisEntry));
    ASSERT_EQ(cnc_rdbaxis(h, g.as<TelmaBAxisEntry>()), 0);
    const TelmaBAxisEntry* out = g.as<TelmaBAxisEntry>();
    // The byte 0xFF is widened without sign and gives 255, not -1.
    EXPECT_EQ(out[0].word0, 255);
    EXPECT_EQ(out[0].word1, 0x0123);
    // Only the low half of 0x00018002 is kept, and it is read as signed.
    EXPECT_EQ(out[0].word2, static_cast<int16_t>(0x8002));
    EXPECT_EQ(out[0].value, 100);
    EXPECT_EQ(out[1].word1, 0x1203) << "marked";
    EXPECT_EQ(out[1].value, -1);
    EXPECT_EQ(out[2].word1, 0x1004) << "already set, still set";
    // Each 20-byte entry becomes a 12-byte record. Bytes 6 and 7 of every record lie between its
    // fields and are not written.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.untouched(12 * i + 6, 12 * i + 8)) << i;
    EXPECT_TRUE(g.guardIntact()) << "as many entries as the reply holds";
    cnc_freelibhndl(h);
}

TEST_F(ProgramsExecution, MdiProgramWriteReadAndPointers) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    unsigned short h = open(e);
    ASSERT_EQ(cnc_wrmdiprog(h, 6, "G00X1;"), 0);
    EXPECT_EQ(m.state().mdi, "G00X1;");
    // The length argument alone decides how much is sent: six characters, no terminator.
    EXPECT_EQ(lastRequest(e)[0].data.size(), 6u);

    // One byte too small for the stored text. Unlike the executing text, the MDI program is not
    // cut to fit: the call fails with 2 and changes neither the length nor the buffer.
    Guarded text(5);
    short length = 5;
    EXPECT_EQ(cnc_rdmdiprog(h, &length, reinterpret_cast<char*>(text.data())), 2);
    EXPECT_EQ(length, 5);
    EXPECT_TRUE(text.untouched(0, text.buf.size()));
    // An exact fit is enough because no terminator is written; the caller has to use the returned
    // length.
    Guarded fits(6);
    length = 6;
    ASSERT_EQ(cnc_rdmdiprog(h, &length, reinterpret_cast<char*>(fits.data())), 0);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fits.data()), 6), "G00X1;");
    EXPECT_TRUE(fits.guardIntact()) << "no NUL added";

    ASSERT_EQ(cnc_wrmdipntr(h, 4), 0);
    TelmaMdiPointerO8 p{};
    ASSERT_EQ(cnc_rdmdipntro8(h, &p), 0);
    EXPECT_EQ(p.first, 9000);
    EXPECT_EQ(p.second, 4);
    short state = 0;
    ASSERT_EQ(cnc_rdmdiprgstat(h, &state), 0);
    EXPECT_EQ(state, 1);

    // The largest program accepted, 4920 bytes in a single request. At 4921 the call returns 2
    // without sending, so it must not read past the end of this string.
    const std::string most(4920, 'A');
    ASSERT_EQ(cnc_wrmdiprog(h, 4920, most.c_str()), 0);
    EXPECT_EQ(m.state().mdi, most);
    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_wrmdiprog(h, 4921, most.c_str()), 2) << "more than a request block holds";
    EXPECT_EQ(cnc_wrmdiprog(h, -1, most.c_str()), 2);
    EXPECT_EQ(cnc_wrmdiprog(h, 3, nullptr), 2);
    EXPECT_EQ(requestCount(e), before);
    // With length 0 there is nothing to read, so a null text is allowed here, though it is refused
    // with length 3. The request is sent and empties the MDI program.
    ASSERT_EQ(cnc_wrmdiprog(h, 0, nullptr), 0);
    EXPECT_EQ(m.state().mdi, "");
    cnc_freelibhndl(h);
}

// Selecting a program shows it as the executing one, by number, name and path.
TEST_F(ProgramsExecution, TheSelectedProgramIsTheExecutingOne) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    store.put(program(4711, "%\nO4711(DEMO)\nG90G00X0Y0\nM30\n%"));
    unsigned short h = open(e);
    ASSERT_EQ(cnc_search(h, 4711), 0);
    TelmaExecProgName name{};
    ASSERT_EQ(cnc_exeprgname(h, &name), 0);
    EXPECT_STREQ(name.name, "O4711");
    EXPECT_EQ(name.number, 4711);
    char path[256];
    ASSERT_EQ(cnc_exeprgname2(h, path), 0);
    EXPECT_STREQ(path, "//CNC_MEM/USER/PATH1/O4711");
    TelmaProgNum pn{};
    ASSERT_EQ(cnc_rdprgnum(h, &pn), 0);
    EXPECT_EQ(pn.first, 4711);
    EXPECT_EQ(pn.second, 4711);
    // Type 0 sets the position without reading it back. Block 2 is the G90G00X0Y0 line when the
    // opening % counts as 0.
    long block = 2;
    ASSERT_EQ(cnc_wractpt(h, 4711, 0, &block), 0);
    char text[32];
    unsigned short length = sizeof text, line = 0;
    ASSERT_EQ(cnc_rdexecprog(h, &length, &line, text), 0);
    EXPECT_EQ(line, 2);
    // The text runs on into the following lines, so only the first 11 characters, the block and
    // its line feed, are compared.
    EXPECT_EQ(std::string(text, 11), "G90G00X0Y0\n");
    emu::ExecutionState st = m.state();
    // The top bit is set to check the sign: the counter must arrive as -2147483647 even where long
    // is wider than 32 bits, not as a large positive number.
    st.blockCounter = 0x80000001;
    m.setState(st);
    long count = 0;
    ASSERT_EQ(cnc_rdblkcount(h, &count), 0);
    EXPECT_EQ(count, static_cast<long>(INT32_MIN + 1));
    cnc_freelibhndl(h);
}
