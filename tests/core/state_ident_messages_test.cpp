// Operator messages in the three entry layouts, the chunked reader, the latest line, and
// messages of the application's own.
#include <gtest/gtest.h>

#include "core/unexported.h"
#include "state_ident_support.h"

using namespace statetest;
using namespace identtest;

namespace {
// Checks how operator messages get from the emulated controller into the caller's entries. Tests
// set up the model's first path under its lock, open a handle with a chosen profile, call a
// reader, and then compare both the caller's buffer and the requests the emulator recorded. The
// profile decides the way taken: protocol 3 reads through command 208 in chunks, while protocol 2
// sends a single command 52. For cnc_rdopmsg the class and machine type also select the entry
// layout. The last test covers the latest line, texts sent to the controller and the answer to
// them.
class IdentMessages : public IdentTest {
protected:
    // Number and text both carry the index i, so an entry found in the caller's buffer tells which
    // message it came from: message 11 has number 2011 and text "MSG 11".
    void messages(int n, uint32_t kind = 0) {
        // The lock is held until the helper returns, so the old list is cleared and the new one
        // filled as one change.
        auto l = model.lock();
        model.paths[0].messages.clear();
        for (int i = 0; i < n; ++i)
            model.paths[0].messages.push_back(emu::IdentMessage{static_cast<uint32_t>(2000 + i), kind, "MSG " + std::to_string(i)});
    }
};

// One request of the chunked reader: the first message index it asked for and how many, as sent in
// a1 and a3 of the block.
struct Chunk {
    int32_t start, count;
};
// Walks all requests recorded so far in the order received and drops other commands, so the
// opening exchange does not count. Call clearReceived first to see the chunks of a single read.
std::vector<Chunk> chunks(const emu::Emulator& e) {
    std::vector<Chunk> out;
    for (auto& r : e.received())
        for (auto& b : r.blocks)
            if (b.cmd == 208) out.push_back({b.a1, b.a3});
    return out;
}
}  // namespace

// Twelve messages are asked for as 0 to 4, 5 to 9 and 10 to 11. A refusal after the first chunk is
// turned into success with a smaller count, so a caller learns of a partial read only from the
// count.
TEST_F(IdentMessages, ChunksOfFiveWhereALaterRefusalKeepsWhatCame) {
    messages(12);
    unsigned short h = openWith();
    short count = 12;
    std::vector<OpMsgEntry> out(12);
    ASSERT_EQ(cnc_rdopmsg3(h, 0, &count, out.data()), 0);
    auto cs = chunks(e);
    // This must stop the test on a mismatch, because the lines below index the three chunks.
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0].start, 0);
    EXPECT_EQ(cs[0].count, 5);
    EXPECT_EQ(cs[1].start, 5);
    EXPECT_EQ(cs[2].start, 10);
    EXPECT_EQ(cs[2].count, 2);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(out[11].number, 2011);
    EXPECT_EQ(out[11].length, 6);
    EXPECT_EQ(std::string(out[11].text, 6), "MSG 11");

    // The second chunk refused: the first five and success, the error dropped.
    int calls = 0;
    // This handler answers command 208 itself. Each record's number is its absolute index, b.a1 +
    // i, so entry 4 reading 4 proves it came from the first chunk. The counter is shared with the
    // later part of the test.
    e.onCommand(208, [&](const emu::ReqBlock& b) {
        if (++calls == 2) return refuse(5, 9, 9);
        emu::Be be;
        for (int i = 0; i < b.a3; ++i) be.bytes(emu::opMessageRecord(emu::IdentMessage{static_cast<uint32_t>(b.a1 + i), 0, "X"}));
        return reply(be.b);
    });
    e.clearReceived();
    count = 12;
    std::vector<OpMsgEntry> again(12);
    // The 0xEE fill makes an unwritten entry recognisable: its 16-bit number still reads 0xEEEE.
    std::memset(again.data(), 0xEE, again.size() * sizeof(OpMsgEntry));
    ASSERT_EQ(cnc_rdopmsg3(h, 0, &count, again.data()), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(chunks(e).size(), 2u) << "the read ends at the refusal";
    EXPECT_EQ(again[4].number, 4);
    // Entry 5 would have been the first of the refused chunk, so it must still hold the fill.
    EXPECT_EQ(again[5].number, 0xEEEE);

    // The first refused: the controller's code.
    calls = 1;
    // With the counter set back to 1, the next request raises it to 2 and is refused at once. No
    // entry has arrived by then, so the code 5 is returned and the count stays 12.
    count = 12;
    EXPECT_EQ(cnc_rdopmsg3(h, 0, &count, again.data()), 5);
    EXPECT_EQ(count, 12);
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    // The detail of the refusal is kept for the handle when the read as a whole fails.
    EXPECT_EQ(d.detail1, 9);
}

// Under protocol 2 the reader sends the type, here -1, in one command 52 instead of splitting the
// count. The whole reply then has to fit the caller's room, whereas the chunked form simply asks
// for less.
TEST_F(IdentMessages, ReaderOfOneChunkOnOlderProtocolsAndItsBounds) {
    messages(3);
    unsigned short h = openWith(profile(2));
    short count = 5;
    Guarded g(5 * sizeof(OpMsgEntry));
    ASSERT_EQ(cnc_rdopmsg3(h, -1, &count, g.as<OpMsgEntry>()), 0);
    ASSERT_EQ(commands(lastRequest(e)), (std::vector<uint16_t>{52}));
    EXPECT_EQ(lastRequest(e)[0].a1, -1);
    EXPECT_EQ(requestCount(e), 2u) << "the opening's follow-up and one request";
    EXPECT_EQ(count, 3);

    // More entries than the room: 2, nothing past the room, the count as it was.
    Guarded small(2 * sizeof(OpMsgEntry));
    count = 2;
    // The model still holds three messages and the room is two. The call fails as a whole instead
    // of returning the first two.
    EXPECT_EQ(cnc_rdopmsg3(h, -1, &count, small.as<OpMsgEntry>()), 2);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(small.guardIntact());

    // Taken after the reads above, so an equal count at the end shows that a zero or negative
    // count is refused before anything is sent.
    const size_t before = requestCount(e);
    for (short bad : {0, -3}) {
        count = bad;
        EXPECT_EQ(cnc_rdopmsg3(h, -1, &count, g.as<OpMsgEntry>()), 2);
    }
    EXPECT_EQ(requestCount(e), before);
}

// A wire length or a text the entry cannot hold never writes past the caller's entries.
TEST_F(IdentMessages, EntriesCutTheWireRecordToTheirLayout) {
    {
        auto l = model.lock();
        // Every numeric field has bits above the low 16: 0x12007D1 keeps 0x07D1, which is 2001,
        // kind 0x10002 keeps 2, and the wire length 0x10100 keeps 0x100. The text of 300
        // characters is longer than the 256 compared below.
        model.paths[0].messages = {emu::IdentMessage{0x12007D1, 0x10002, std::string(300, 'T'), 0x10100}};
    }
    unsigned short h = openWith();
    short count = 1;
    Guarded g(sizeof(OpMsgEntry));
    ASSERT_EQ(cnc_rdopmsg3(h, -1, &count, g.as<OpMsgEntry>()), 0);
    const OpMsgEntry& m = *g.as<OpMsgEntry>();
    EXPECT_EQ(m.number, 0x07D1) << "the low 16 bits of each number";
    EXPECT_EQ(m.kind, 2);
    // The length comes from the record's own length field cut to 16 bits, not from counting the
    // 300 characters of text.
    EXPECT_EQ(m.length, 0x100);
    EXPECT_EQ(std::string(m.text, 256), std::string(256, 'T'));
    EXPECT_TRUE(g.guardIntact());

    Guarded g2(sizeof(OpMsgEntry2));
    ASSERT_EQ(cnc_rdopmsg2(h, -1, sizeof(OpMsgEntry2), g2.as<OpMsgEntry2>()), 0);
    // This layout tests the full 32-bit number against its range before cutting it, so 0x12007D1
    // gives 0 here, although the other layout reported 2001 for the same record.
    EXPECT_EQ(g2.as<OpMsgEntry2>()->number, 0) << "2001 only in its low bits";
    EXPECT_EQ(std::string(g2.as<OpMsgEntry2>()->text, 64), std::string(64, 'T'));
    EXPECT_TRUE(g2.guardIntact());
}

// The length must cover the messages the controller holds: two entries need 140 bytes and 139 is
// refused. A number outside the range becomes 0, but its kind and text are still delivered.
TEST_F(IdentMessages, SecondFormNumbersAndLength) {
    unsigned short h = openWith();
    std::vector<OpMsgEntry2> out(2);
    std::memset(out.data(), 0xEE, 2 * sizeof(OpMsgEntry2));
    ASSERT_EQ(cnc_rdopmsg2(h, -1, 140, out.data()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 52);
    EXPECT_EQ(out[0].number, 2001);
    EXPECT_EQ(out[1].number, 0) << "3005 is outside 2000 to 2099";
    EXPECT_EQ(out[1].kind, 1);
    EXPECT_EQ(std::string(out[1].text, 13), "CHECK COOLANT");

    std::memset(out.data(), 0xEE, 2 * sizeof(OpMsgEntry2));
    // One byte short and a negative length give the same result, and the fill shows that not even
    // the first entry, which would have fitted, is written.
    for (short bad : {139, -1}) {
        EXPECT_EQ(cnc_rdopmsg2(h, -1, bad, out.data()), 2) << bad;
        EXPECT_EQ(out[0].number, 0xEEEE) << "nothing written";
    }
    {
        auto l = model.lock();
        model.paths[0].messages.clear();
    }
    EXPECT_EQ(cnc_rdopmsg2(h, -1, -1, out.data()), 2) << "a negative length is too small";
    // With no messages there is nothing to store, so a length of 0 is enough.
    EXPECT_EQ(cnc_rdopmsg2(h, -1, 0, out.data()), 0);
}

// On protocol 3 a path of type " W" turns the byte length into an entry count and hands over to
// the chunked reader. Its failures are therefore logged under cnc_rdopmsg3.
TEST_F(IdentMessages, FirstWayAPathOfTypeWReadsThroughTheChunkedReader) {
    messages(4);
    unsigned short h = openWith(profile(3, 2, " W"));
    std::vector<OpMsgEntry> out(3);
    // 786 bytes are three entries of 262, so three messages are requested although the model has
    // four.
    ASSERT_EQ(cnc_rdopmsg(h, 0, 786, out.data()), 0);
    auto cs = chunks(e);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].start, 0);
    EXPECT_EQ(cs[0].count, 3);
    EXPECT_EQ(out[2].number, 2002);

    e.pushCommandReply(208, refuse(5));
    EXPECT_EQ(cnc_rdopmsg(h, 0, 262, out.data()), 5);
    EXPECT_TRUE(ringlog::contains(": cnc_rdopmsg3(" + std::to_string(h) + " 0 "));
    const size_t before = requestCount(e);
    // 261 / 262 leaves no whole entry, and a negative length is refused as well; neither causes a
    // request.
    EXPECT_EQ(cnc_rdopmsg(h, 0, 261, out.data()), 2) << "no room for one entry";
    EXPECT_EQ(cnc_rdopmsg(h, 0, -262, out.data()), 2);
    EXPECT_EQ(requestCount(e), before);

    // The old class-2 layout does not win over " W".
    cnc_freelibhndl(h);
    // The profile is set before the handle is opened, so the other combination of protocol, class
    // and machine type gets its own emulator and handle.
    emu::Emulator em;
    emu::IdentModel md;
    md.attach(em);
    em.setProfile(profile(2, 2, " W"));
    unsigned short h2 = open(em);
    ASSERT_EQ(cnc_rdopmsg(h2, -1, 786, out.data()), 0);
    // The second message is found at a stride of 262 bytes. In the old class-2 layout entries lie
    // 136 bytes apart, and this field would read something else.
    EXPECT_EQ(out[1].number, 3005) << "262-byte entries";
    EXPECT_EQ(commands(lastRequest(em)), (std::vector<uint16_t>{52}));
}

// In this layout kinds 0 to 3 take 136 bytes, a 6-byte head and 130 of text, and kind 4 takes 40,
// a 6-byte head and 34 of text. All five together need 4 * 136 + 40 = 584 bytes.
TEST_F(IdentMessages, SecondWayTheOldClass2LayoutBoundsEachEntryByTheLength) {
    {
        auto l = model.lock();
        model.paths[0].messages.clear();
        // Each kind gets its own letter, A to E, and 200 characters, more than either text size,
        // so a cut in the wrong place shows up.
        for (uint32_t k = 0; k < 5; ++k)
            model.paths[0].messages.push_back(emu::IdentMessage{2000 + k, k, std::string(200, static_cast<char>('A' + k))});
    }
    unsigned short h = openWith(profile(2, 2));
    Guarded g(40);
    ASSERT_EQ(cnc_rdopmsg(h, 4, 40, g.as<OpMsgEntry>()), 0);
    EXPECT_EQ(lastRequest(e)[0].a1, 4);
    const auto* old = reinterpret_cast<const OpMsgEntryOld*>(g.data());
    EXPECT_EQ(old->kind, 4);
    EXPECT_EQ(std::string(old->text, 34), std::string(34, 'E'));
    EXPECT_TRUE(g.guardIntact());

    Guarded all(584);
    ASSERT_EQ(cnc_rdopmsg(h, -1, 584, all.as<OpMsgEntry>()), 0);
    const auto* e4 = reinterpret_cast<const OpMsgEntryOld*>(all.data());
    EXPECT_EQ(e4[3].number, 2003);
    EXPECT_EQ(std::string(e4[3].text, 130), std::string(130, 'D'));
    // Entry 4 starts at 4 * 136 = 544, and 544 + 6 + 34 = 584. Only 34 characters may be compared,
    // since the buffer ends there even though the struct type is longer.
    EXPECT_EQ(std::string(e4[4].text, 34), std::string(34, 'E')) << "the kind-4 entry ends at byte 584";
    EXPECT_TRUE(all.guardIntact());

    // A length that ends inside an entry: that entry is not written.
    {
        auto l = model.lock();
        // Now two messages have kind 0. The first fills bytes 0 to 135; the second would need 136
        // to 271 and the length is 200, so it is left out and the call still succeeds.
        model.paths[0].messages[1].kind = 0;
    }
    Guarded part(200);
    ASSERT_EQ(cnc_rdopmsg(h, 0, 200, part.as<OpMsgEntry>()), 0);
    EXPECT_EQ(reinterpret_cast<const OpMsgEntryOld*>(part.data())->number, 2000);
    EXPECT_TRUE(part.untouched(136, 200));
    EXPECT_TRUE(part.guardIntact());

    const size_t before = requestCount(e);
    struct Need {
        short type, length;
    } needs[] = {{-1, 583}, {4, 39}, {0, 135}, {3, 135}};
    // Each length is one byte less than its type needs: 584 for -1, 40 for kind 4 and 136 for the
    // others.
    for (const Need& n : needs) EXPECT_EQ(cnc_rdopmsg(h, n.type, n.length, all.as<OpMsgEntry>()), 2) << n.type;
    EXPECT_EQ(requestCount(e), before);
    // The refusal is logged under the outer name with type and length, even though nothing was
    // sent.
    EXPECT_TRUE(ringlog::contains(": cnc_rdopmsg(" + std::to_string(h) + " 3 135 "));
}

// Protocol 2 with class 1 accepts only type 0 and stores a single 262-byte entry. The length is
// checked before the type, so when both are wrong the result is 2 and not 4.
TEST_F(IdentMessages, ThirdWayOneEntryOfTypeZero) {
    unsigned short h = openWith(profile(2, 1));
    Guarded g(sizeof(OpMsgEntry));
    ASSERT_EQ(cnc_rdopmsg(h, 0, sizeof(OpMsgEntry), g.as<OpMsgEntry>()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 52);
    EXPECT_EQ(lastRequest(e)[0].a1, 0);
    EXPECT_EQ(g.as<OpMsgEntry>()->number, 2001);
    EXPECT_EQ(std::string(g.as<OpMsgEntry>()->text, 9), "DOOR OPEN");
    EXPECT_TRUE(g.guardIntact()) << "one entry, however many messages";

    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_rdopmsg(h, 0, 261, g.as<OpMsgEntry>()), 2);
    EXPECT_EQ(cnc_rdopmsg(h, 1, 262, g.as<OpMsgEntry>()), 4);
    EXPECT_EQ(cnc_rdopmsg(h, 1, 0, g.as<OpMsgEntry>()), 2) << "the length first";
    EXPECT_EQ(requestCount(e), before);

    // No message: the entry reads as zeros.
    {
        auto l = model.lock();
        model.paths[0].messages.clear();
    }
    // The buffer still holds "DOOR OPEN" from the first read, so the zeros below prove that an
    // empty reply overwrites the entry.
    ASSERT_EQ(cnc_rdopmsg(h, 0, 262, g.as<OpMsgEntry>()), 0);
    EXPECT_EQ(g.as<OpMsgEntry>()->number, 0);
    EXPECT_EQ(g.as<OpMsgEntry>()->text[0], 0);
}

// The line is copied as raw bytes. A text sent to the controller is limited to 400 bytes, and a
// null pointer stands for a blank text of that size.
TEST_F(IdentMessages, LatestLineAndMessagesOfTheApplication) {
    unsigned short h = openWith();
    OpMsgLineRecord line;
    std::memset(&line, 0xEE, sizeof line);
    ASSERT_EQ(cnc_rdlnopmsg(h, &line), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.bytes)), "LINE");
    // "LINE" and its terminator take bytes 0 to 4, so byte 5 is the first that must keep the fill.
    EXPECT_EQ(line.bytes[5], 0xEE) << "the reply's length, no more";
    {
        auto l = model.lock();
        model.paths[0].line.assign(1000, 0x31);
    }
    Guarded g(sizeof(OpMsgLineRecord));
    ASSERT_EQ(cnc_rdlnopmsg(h, g.as<OpMsgLineRecord>()), 0);
    EXPECT_TRUE(g.guardIntact());

    ASSERT_EQ(cnc_dispoptmsg(h, std::string(500, 'x').c_str()), 0);
    EXPECT_EQ(lastRequest(e)[0].cmd, 364);
    EXPECT_EQ(lastRequest(e)[0].data, std::vector<uint8_t>(400, 'x'));
    ASSERT_EQ(cnc_dispoptmsg(h, nullptr), 0);
    EXPECT_EQ(lastRequest(e)[0].data, std::vector<uint8_t>(400, ' '));
    ASSERT_EQ(cnc_dispoptmsg(h, "HELLO"), 0);
    // A short text is sent with its own length, without terminator or padding; only the null
    // pointer yields 400 blanks.
    EXPECT_EQ(lastRequest(e)[0].data, (std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O'}));
    // A text without a terminator inside its first 400 bytes is not read past them.
    std::vector<char> unterminated(400, 'u');
    ASSERT_EQ(cnc_dispoptmsg(h, unterminated.data()), 0);
    EXPECT_EQ(lastRequest(e)[0].data.size(), 400u);

    {
        auto l = model.lock();
        // The answer is cut to its low 16 bits: 0x00050003 reads as 3.
        model.answer = 0x00050003;
    }
    unsigned short ans = 0;
    ASSERT_EQ(cnc_optmsgans(h, &ans), 0);
    EXPECT_EQ(ans, 3);
}
