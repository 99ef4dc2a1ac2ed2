// Alarm history: counts, the four record forms with their heads and batches, the stop rules
// of the range read, the generation guards, and what a reply cannot make the readers write.
#include "ncdata_history_support.h"

using namespace histtest;
using emu::HistoryModel;

namespace {

// Checks the alarm history readers against the entries the model puts on the wire. The four record
// forms are rows of one table, so a single loop can test the batches, head and layout of them all,
// and expectRecord chooses its checks by record size. A range is read batch by batch and the head
// is filled last, so a failed call leaves it untouched even when earlier records are already
// stored. Replies and refusals queued for a command are used up by its next requests in order, so
// they must be queued in the order of the batches.
struct Form {
    const char* name;
    short (*read)(unsigned short, unsigned short, unsigned short, unsigned short, void*);
    std::uint16_t cmd;
    int batch, record, recordAt, lastAt;
    bool countArgs;
};

// The void pointer gives the four readers one signature, so that kForms can hold them; each
// wrapper casts the buffer back to the type its reader takes.
short rd1(unsigned short h, unsigned short f, unsigned short l, unsigned short n, void* b) { return cnc_rdalmhistry(h, f, l, n, static_cast<AlarmHistory*>(b)); }
short rd2(unsigned short h, unsigned short f, unsigned short l, unsigned short n, void* b) { return cnc_rdalmhistry2(h, f, l, n, static_cast<AlarmHistory2*>(b)); }
short rd4(unsigned short h, unsigned short f, unsigned short l, unsigned short n, void* b) { return cnc_rdalmhistry4(h, f, l, n, static_cast<AlarmHistory4*>(b)); }
short rd5(unsigned short h, unsigned short f, unsigned short l, unsigned short n, void* b) { return cnc_rdalmhistry5(h, f, l, n, static_cast<AlarmHistory5*>(b)); }

// The numbers are entries per request, bytes per record, offset of the first record and offset of
// the last entry's number in the head. The final flag marks the commands that also send the number
// of entries asked for.
const Form kForms[] = {
    {"cnc_rdalmhistry", rd1, 108, 23, 48, 8, 4, false},
    {"cnc_rdalmhistry2", rd2, 108, 23, 52, 4, 2, false},
    {"cnc_rdalmhistry4", rd4, 433, 14, 88, 4, 2, true},
    {"cnc_rdalmhistry5", rd5, 465, 2, 516, 4, 2, true},
};

// The record of entry i as each form must show it, from the model's wire entry.
void expectRecord(const Form& f, const std::uint8_t* rec, int i) {
    // The wire entry is big-endian and wider than the records. Its first two words change places
    // in the record, and each is cut to its low 16 bits.
    const std::vector<std::uint8_t> w = HistoryModel::alarmEntry(i);
    const std::string text = "ALARM " + std::to_string(i);
    EXPECT_EQ(u16(rec, 0), static_cast<std::uint16_t>(be32(w, 4)));
    EXPECT_EQ(u16(rec, 2), static_cast<std::uint16_t>(be32(w, 0)));
    if (f.record == 48) {
        EXPECT_EQ(u8(rec, 4), static_cast<std::uint8_t>(be32(w, 8)));
        // The first stamp word is the only one reduced modulo 100. A word of 2024 fits both short
        // forms: it gives 24 here, and as 0x7E8 its low byte 0xE8 becomes -24 in the 52-byte form.
        EXPECT_EQ(u8(rec, 5), 24) << "stamp word 1 modulo 100";
        for (int k = 1; k < 6; ++k) EXPECT_EQ(u8(rec, 5 + k), static_cast<std::uint8_t>(be16(w, 12 + 2 * k)));
        EXPECT_EQ(s16(rec, 12), static_cast<std::int8_t>(be32(w, 24) & 0xFF));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 14)), text);
    } else if (f.record == 52) {
        // This form also takes only the low byte of a value, but stores it sign-extended in 16
        // bits. A byte of 0x80 or more therefore reads as negative.
        EXPECT_EQ(s16(rec, 4), static_cast<std::int8_t>(be32(w, 8) & 0xFF));
        EXPECT_EQ(s16(rec, 6), -24) << "0xE8 sign-extended";
        EXPECT_EQ(s16(rec, 16), -1) << "stamp word 6 of 0xFF";
        EXPECT_EQ(s16(rec, 18), static_cast<std::int8_t>(be32(w, 24) & 0xFF));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 20)), text);
    } else {
        // The two wide forms keep 16 bits without sign extension, so the stamp words arrive whole.
        EXPECT_EQ(u16(rec, 4), static_cast<std::uint16_t>(be32(w, 8)));
        for (int k = 0; k < 6; ++k) EXPECT_EQ(u16(rec, 6 + 2 * k), be16(w, 12 + 2 * k));
        EXPECT_EQ(u16(rec, 18), static_cast<std::uint16_t>(be32(w, 24)));
        EXPECT_EQ(u16(rec, 20), be16(w, 28));
        if (f.record == 88) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 24)), text);
        } else {
            // Three more 16-bit values follow in this form, which moves the text from offset 24 to
            // 28.
            for (int k = 1; k < 4; ++k) EXPECT_EQ(u16(rec, 20 + 2 * k), be16(w, 28 + 2 * k));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 28)), text);
            // The groups: values then their bytes.
            EXPECT_EQ(u32(rec, 92), be32(w, 100));
            // From here on, each checked offset is 8 less than on the wire. Twice there are ten
            // words with ten bytes behind them, and the next word starts at a multiple of 4: 132 +
            // 10 = 142, so it is at 144.
            EXPECT_EQ(u32(rec, 128), be32(w, 136));
            EXPECT_EQ(std::memcmp(rec + 132, w.data() + 140, 10), 0);
            EXPECT_EQ(u32(rec, 144), be32(w, 152));
            EXPECT_EQ(std::memcmp(rec + 184, w.data() + 192, 10), 0);
            // The last two groups have 32 words and 32 bytes each: 196 + 128 = 324, 324 + 32 =
            // 356, 356 + 128 = 484, and 484 + 32 = 516 ends the record.
            EXPECT_EQ(u32(rec, 196), be32(w, 204));
            EXPECT_EQ(u32(rec, 320), be32(w, 328));
            EXPECT_EQ(std::memcmp(rec + 324, w.data() + 332, 32), 0);
            EXPECT_EQ(u32(rec, 356), be32(w, 364));
            EXPECT_EQ(std::memcmp(rec + 484, w.data() + 492, 32), 0);
        }
    }
}

class AlarmHistoryTest : public HistoryTest {};

}  // namespace

TEST_F(AlarmHistoryTest, CountsKeepTheLow16Bits) {
    start();
    m.setAlarms(12);
    unsigned short n = 0;
    ASSERT_EQ(cnc_rdalmhisno(h, &n), 0);
    EXPECT_EQ(n, 12) << "the reply says 0x1000C";
    n = 0;
    ASSERT_EQ(cnc_rdalmhisno3(h, &n), 0);
    EXPECT_EQ(n, 12);
    auto s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 107);
    EXPECT_EQ(s[1].cmd, 214);
    EXPECT_EQ(s[0].a1, 0);

    // The error line shows the value count points to.
    refuse(107, 5, 1, 2);
    // A refused call must leave the caller's value alone, and 77 makes it recognisable in the log
    // line as well.
    n = 77;
    EXPECT_EQ(cnc_rdalmhisno(h, &n), 5);
    EXPECT_EQ(n, 77);
    EXPECT_TRUE(ringlog::contains(": cnc_rdalmhisno(" + std::to_string(h) + " 77): 5 1 2"));
}

// Entries 1..30 in every form: the batches, the head, every record, the exact length, and
// nothing written behind it.
TEST_F(AlarmHistoryTest, FormsBatchesAndHeads) {
    start();
    m.setAlarms(40);
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        e.clearReceived();
        // The head size differs by form. The largest need is 4 + 30 x 516 = 15484 bytes, which
        // still fits the 16-bit length argument.
        const size_t need = static_cast<size_t>(f.recordAt + 30 * f.record);
        Guarded g(need);
        ASSERT_EQ(f.read(h, 1, 30, static_cast<unsigned short>(need), g.buf.data()), 0);
        EXPECT_TRUE(g.intact());
        EXPECT_EQ(u16(g.buf.data(), 0), 1);
        EXPECT_EQ(u16(g.buf.data(), static_cast<size_t>(f.lastAt)), 30);
        if (f.lastAt == 4) {
            EXPECT_EQ(u16(g.buf.data(), 2), 0xA5A5) << "bytes 2-3 of the wide head are not written";
        }
        // The step of 29 picks entries 1 and 30: the first record of the first batch and the last
        // record of the last one.
        for (int i = 1; i <= 30; i += 29) expectRecord(f, g.buf.data() + f.recordAt + (i - 1) * f.record, i);
        auto s = sent();
        // Rounded up: 30 entries take 2 requests at 23 each, 3 at 14 and 15 at 2.
        const size_t batches = static_cast<size_t>((30 + f.batch - 1) / f.batch);
        ASSERT_EQ(s.size(), batches);
        for (size_t b = 0; b < s.size(); ++b) {
            // With batches of 14 the ranges are 1 to 14, 15 to 28 and 29 to 30; the last one is
            // cut at the end of the range.
            const int from = 1 + static_cast<int>(b) * f.batch, to = std::min(30, from + f.batch - 1);
            EXPECT_EQ(s[b].cmd, f.cmd);
            EXPECT_EQ(s[b].a1, from);
            EXPECT_EQ(s[b].a2, to);
            // Command 108 sends the constants 1 and 0 here, while the newer forms send the number
            // of entries in the batch and 1.
            EXPECT_EQ(s[b].a3, f.countArgs ? to - from + 1 : 1);
            EXPECT_EQ(s[b].a4, f.countArgs ? 1 : 0);
        }
    }
}

TEST_F(AlarmHistoryTest, LengthIsCheckedPerReplyAndKeepsEarlierRecords) {
    start();
    m.setAlarms(40);
    // 23 entries need 8 + 23 x 48 = 1112 bytes.
    Guarded exact(1112);
    ASSERT_EQ(cnc_rdalmhistry(h, 1, 23, 1112, exact.as<AlarmHistory>()), 0);
    EXPECT_TRUE(exact.intact());
    Guarded small(1111);
    EXPECT_EQ(cnc_rdalmhistry(h, 1, 23, 1111, small.as<AlarmHistory>()), 2);
    EXPECT_EQ(u16(small.buf.data(), 0), 0xA5A5) << "no head on failure";
    EXPECT_EQ(u8(small.buf.data(), 8), 0xA5) << "nothing of the reply that did not fit";

    // 1..30 in the 52-byte form: the second reply does not fit 1563 bytes; the first reply's
    // 23 records stay, the head is not written.
    Guarded g(1563);
    // 30 records need 4 + 30 x 52 = 1564 bytes, one more than given, while the first 23 need only
    // 1200. The length is tested against the replies as they come and not against the whole range
    // up front.
    EXPECT_EQ(cnc_rdalmhistry2(h, 1, 30, 1563, g.as<AlarmHistory2>()), 2);
    EXPECT_TRUE(g.intact());
    EXPECT_EQ(u16(g.buf.data(), 0), 0xA5A5);
    // Entry 23 is at index 22, the last record of the first reply. The byte behind it still holds
    // the fill.
    expectRecord(kForms[1], g.buf.data() + 4 + 22 * 52, 23);
    EXPECT_EQ(u8(g.buf.data(), 4 + 23 * 52), 0xA5);

    // A later request refused by the controller: the same.
    std::vector<std::uint8_t> batch;
    // An entry for command 108 takes 60 bytes, so the longer entry the model builds is cut to that
    // before the 23 are joined.
    for (int i = 1; i <= 23; ++i) {
        auto w = HistoryModel::alarmEntry(i);
        w.resize(60);
        batch.insert(batch.end(), w.begin(), w.end());
    }
    // The first request takes this full batch, which makes the reader go on, and the second one
    // meets the refusal.
    reply(108, batch);
    refuse(108, 5, 7, 8);
    Guarded f(1564);
    EXPECT_EQ(cnc_rdalmhistry2(h, 1, 30, 1564, f.as<AlarmHistory2>()), 5);
    EXPECT_EQ(u16(f.buf.data(), 0), 0xA5A5);
    // The entry's first wire word is 0x50000 + 23, of which the low 16 bits, 23, are kept.
    EXPECT_EQ(u16(f.buf.data(), 4 + 22 * 52 + 2), static_cast<std::uint16_t>(0x50000 + 23));
    EXPECT_EQ(u8(f.buf.data(), 4 + 23 * 52), 0xA5);
    TelmaDetail d{};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 7);
    EXPECT_EQ(d.detail2, 8);
}

TEST_F(AlarmHistoryTest, StopRules) {
    start();
    m.setAlarms(10);
    // A first reply of 10 entries where 23 were asked: no second request.
    Guarded g(4 + 30 * 52);
    ASSERT_EQ(cnc_rdalmhistry2(h, 1, 30, static_cast<unsigned short>(g.n), g.as<AlarmHistory2>()), 0);
    EXPECT_EQ(sent().size(), 1u);
    // The head names the last entry received, 10, and not the 30 asked for, so a caller can tell
    // how many records are valid.
    EXPECT_EQ(u16(g.buf.data(), 2), 10);

    // 23 entries, then result 3 on the second request: success with the first 23.
    m.setAlarms(23);
    // All 23 entries of the first batch exist, so the reader cannot know that the list has ended
    // and must ask again.
    e.clearReceived();
    ASSERT_EQ(cnc_rdalmhistry2(h, 1, 30, static_cast<unsigned short>(g.n), g.as<AlarmHistory2>()), 0);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(u16(g.buf.data(), 2), 23);

    // Result 3 on the first request fails with the controller's details.
    e.clearReceived();
    refuse(108, 3, 4, 5);
    Guarded f(4 + 52);
    EXPECT_EQ(cnc_rdalmhistry2(h, 1, 1, static_cast<unsigned short>(f.n), f.as<AlarmHistory2>()), 3);
    EXPECT_EQ(u16(f.buf.data(), 0), 0xA5A5);
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 4);
    EXPECT_EQ(d.detail2, 5);
    // The 56 is the length passed in: a 4-byte head and one record of 52.
    EXPECT_TRUE(ringlog::contains(": cnc_rdalmhistry2(" + std::to_string(h) + " 1 1 56 "));
    EXPECT_TRUE(ringlog::contains("): 3 4 5"));
}

TEST_F(AlarmHistoryTest, ArgumentsAndGuardsBeforeAnyExchange) {
    start(Layout::Class2);
    m.setAlarms(10);
    Guarded g(4 + 10 * 516 + 8);
    // 200 bytes are enough for two records in both short forms, so the 1 comes from the layout and
    // not from the length.
    EXPECT_EQ(cnc_rdalmhistry(h, 1, 2, 200, g.as<AlarmHistory>()), 1);
    EXPECT_EQ(cnc_rdalmhistry2(h, 1, 2, 200, g.as<AlarmHistory2>()), 0) << "class 2 speaks the 52-byte form";
    // The successful read above has sent a request; without clearing it, the check for an empty
    // list would fail.
    e.clearReceived();
    EXPECT_EQ(cnc_rdalmhistry2(h, 3, 2, 200, g.as<AlarmHistory2>()), 3);
    EXPECT_EQ(cnc_rdalmhistry5(h, 0, 2, 2000, g.as<AlarmHistory5>()), 3);
    EXPECT_EQ(cnc_rdalmhistry5(h, 5, 4, 2000, g.as<AlarmHistory5>()), 3);
    EXPECT_EQ(cnc_rdalmhistry4(h, 0, 2, 2000, g.as<AlarmHistory4>()), 3);
    EXPECT_TRUE(sent().empty());
    // Both details are 0, because the range was refused on this side and no controller reply
    // supplied them.
    EXPECT_TRUE(ringlog::contains(": cnc_rdalmhistry5(" + std::to_string(h) + " 5 4 2000): 3 0 0"));

    restart(Layout::Old);
    // With the old layout the two short forms change roles: the 52-byte form gives 1 and the
    // 48-byte form works.
    EXPECT_EQ(cnc_rdalmhistry2(h, 1, 2, 200, g.as<AlarmHistory2>()), 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(cnc_rdalmhistry(h, 1, 2, 200, g.as<AlarmHistory>()), 0);

    // 3..7 in the 516-byte form: (3, 4, 2, 1), (5, 6, 2, 1), (7, 7, 1, 1).
    restart(Layout::New);
    ASSERT_EQ(cnc_rdalmhistry5(h, 3, 7, static_cast<unsigned short>(4 + 5 * 516), g.as<AlarmHistory5>()), 0);
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ((std::vector<std::int32_t>{s[2].a1, s[2].a2, s[2].a3, s[2].a4}), (std::vector<std::int32_t>{7, 7, 1, 1}));
    EXPECT_EQ(s[1].a1, 5);
    EXPECT_EQ(u16(g.buf.data(), 0), 3);
    EXPECT_EQ(u16(g.buf.data(), 2), 7);
}

// A reply with more entries than its batch asked stores only the batch; entries a reply
// does not wholly carry read as zero, not as what the buffer held.
TEST_F(AlarmHistoryTest, RepliesCannotWriteBeyondTheirBatch) {
    start();
    // Twenty entries answer a request for two, and the buffer has room for exactly two.
    std::vector<std::uint8_t> many;
    for (int i = 1; i <= 20; ++i) {
        auto w = HistoryModel::alarmEntry(i);
        w.resize(60);
        many.insert(many.end(), w.begin(), w.end());
    }
    reply(108, many);
    Guarded g(4 + 2 * 52);
    ASSERT_EQ(cnc_rdalmhistry2(h, 1, 2, static_cast<unsigned short>(g.n), g.as<AlarmHistory2>()), 0);
    EXPECT_TRUE(g.intact());
    EXPECT_EQ(u16(g.buf.data(), 2), 2);

    // 433 with its 4-byte head: a reply of 96 bytes is one entry whose last 4 bytes are missing.
    auto w = HistoryModel::alarmEntry(1);
    std::vector<std::uint8_t> d(96, 0);
    // The first 28 bytes go behind the 4-byte head. The text starts at offset 32 of the entry,
    // which is 36 in the reply, so 60 of its bytes arrive.
    std::copy(w.begin(), w.begin() + 28, d.begin() + 4);
    std::fill(d.begin() + 36, d.end(), 'x');
    reply(433, d);
    Guarded one(4 + 88);
    ASSERT_EQ(cnc_rdalmhistry4(h, 1, 1, static_cast<unsigned short>(one.n), one.as<AlarmHistory4>()), 0);
    // Index 59 is the last text byte the reply carries and index 60 the first one it lacks.
    EXPECT_EQ(u8(one.buf.data(), 4 + 24 + 59), 'x');
    EXPECT_EQ(u8(one.buf.data(), 4 + 24 + 60), 0) << "past the reply: zero";
    EXPECT_EQ(u8(one.buf.data(), 4 + 22), 0xA5) << "bytes 22-23 are not written";
    EXPECT_TRUE(one.intact());
}
