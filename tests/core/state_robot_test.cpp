// Robot interface writers and machine-data files: argument checks before any exchange, the
// chunked writers and the controller's part-takes, the one-request signal definitions, and
// the texts that go out as copies and come back bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_state_robot.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

namespace {

using statetest::Guarded;

using Robot = OpenedTest<emu::RobotModel>;

// Checks the robot interface writers and the machine-data file calls by comparing return codes,
// received request blocks and the model's stored state. The writer tests first pass arguments that
// must be refused and confirm that no block of that command arrived, then send valid data and
// follow it into slots and chunks. The file tests seed the model with replies that are too long,
// too short or unterminated and look at what reaches the caller's buffers. Received blocks
// accumulate, so a test clears them before it counts a new round.
template <class T, size_t N>
std::vector<T> texts(size_t n, const char* prefix) {
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The text is written from the first byte of the record, so N must not exceed its size.
        // Clearing first makes whatever follows the text zero, which lets tests compare whole
        // records.
        std::memset(&v[i], 0, sizeof(T));
        std::snprintf(reinterpret_cast<char*>(&v[i]), N, "%s %zu", prefix, i);
    }
    return v;
}

TEST_F(Robot, AlarmMessagesAreCheckedThenSentToTheSlotsLeft) {
    auto msgs = texts<RoboAlarmMessage, 152>(4, "alarm");
    auto open = msgs;
    std::memset(open[2].text, 'x', sizeof open[2].text);
    // A start past slot 3 gives 3, a count outside 1 to 4 gives 2 and an unterminated text gives
    // 5. In the last row only one slot is left from start 3, yet the unterminated third message is
    // still refused: the texts are checked for the whole count before it is cut to the slots.
    struct Case {
        unsigned short start, count;
        const std::vector<RoboAlarmMessage>* messages;
        short rc;
    } cases[] = {
        {4, 1, &msgs, 3}, {0, 0, &msgs, 2}, {0, 5, &msgs, 2}, {0, 3, &open, 5}, {3, 3, &open, 5},
    };
    for (const auto& c : cases) {
        unsigned short count = c.count;
        EXPECT_EQ(cnc_robo_wralmmsg(h, c.start, &count, c.messages->data()), c.rc) << c.start << " " << c.count;
    }
    EXPECT_TRUE(blocksOf(561).empty());

    unsigned short count = 4;
    ASSERT_EQ(cnc_robo_wralmmsg(h, 1, &count, msgs.data()), 0);
    auto rq = blocksOf(561);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].a1, 1);
    // From start 1 only slots 1 to 3 are left, so three of the four messages go. The first one
    // lands in slot 1, which puts "alarm 2" in slot 3 and leaves slot 0 empty.
    EXPECT_EQ(rq[0].a2, 3);
    EXPECT_EQ(rq[0].data.size(), 3u * 152);
    EXPECT_EQ(count, 4) << "the caller's count is input only";
    {
        auto g = m.lock();
        EXPECT_TRUE(m.robot().alarms[0].empty());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.robot().alarms[3].data())), "alarm 2");
    }
    // All four slots fit one chunk of at most 9.
    e.clearReceived();
    ASSERT_EQ(cnc_robo_wralmmsg(h, 0, &count, msgs.data()), 0);
    rq = blocksOf(561);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].a1, 0);
    EXPECT_EQ(rq[0].a2, 4);
    EXPECT_EQ(std::memcmp(rq[0].data.data(), msgs.data(), 4 * 152), 0);
}

TEST_F(Robot, SignalNamesByTypeInChunksOf18) {
    auto names = texts<RoboSignalName, 76>(33, "name");
    // An unknown type gives 4, a start past the type's last index gives 3, and a count of 0 or
    // above the type's maximum gives 2. Type 1, for example, has indexes 0 to 23, so start 24 and
    // count 25 are both refused.
    struct Case {
        unsigned char type;
        unsigned short start, count;
        short rc;
    } refused[] = {
        {0, 0, 1, 4}, {7, 0, 1, 4}, {1, 24, 1, 3}, {3, 8, 1, 3}, {6, 232, 1, 3},
        {1, 0, 0, 2}, {1, 0, 25, 2}, {4, 0, 9, 2}, {5, 0, 33, 2},
    };
    for (const auto& c : refused) {
        unsigned short count = c.count;
        EXPECT_EQ(cnc_robo_wrsignalname(h, c.type, c.start, &count, names.data()), c.rc)
            << int(c.type) << " " << c.start << " " << c.count;
    }
    auto open = names;
    std::memset(open[5].name, 'y', sizeof open[5].name);
    unsigned short six = 6;
    // The unterminated name is the sixth, so a count of 6 is the smallest that includes it.
    EXPECT_EQ(cnc_robo_wrsignalname(h, 1, 0, &six, open.data()), 5);
    EXPECT_TRUE(blocksOf(560).empty());

    // A chunk is at most 18 names, so 32 go as 18 and 14. Type 6 ends at index 231, so from 220
    // only 12 of the 32 asked are sent.
    struct Sent {
        unsigned char type;
        unsigned short start, count;
        std::vector<std::pair<int32_t, int32_t>> requests;   // start, chunk
    } sent[] = {
        {5, 0, 32, {{0, 18}, {18, 14}}},
        {6, 220, 32, {{220, 12}}},   // the type's last index bounds it
        {1, 4, 20, {{4, 18}, {22, 2}}},
    };
    for (const auto& c : sent) {
        e.clearReceived();
        unsigned short count = c.count;
        ASSERT_EQ(cnc_robo_wrsignalname(h, c.type, c.start, &count, names.data()), 0);
        auto rq = blocksOf(560);
        ASSERT_EQ(rq.size(), c.requests.size());
        for (size_t i = 0; i < rq.size(); ++i) {
            EXPECT_EQ(rq[i].a1, c.type);
            EXPECT_EQ(rq[i].a2, c.requests[i].first);
            EXPECT_EQ(rq[i].a3, c.requests[i].second);
            EXPECT_EQ(rq[i].data.size(), static_cast<size_t>(c.requests[i].second) * 76);
        }
    }
    auto g = m.lock();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.robot().names[5][31].data())), "name 31");
    // The names start again at element 0 for index 220, so index 231 holds element 11.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.robot().names[6][231].data())), "name 11");
}

// The controller may take fewer than a chunk: the next one starts behind what it took. One
// that takes none ends the call instead of asking again forever.
TEST_F(Robot, PartTakesContinueAndNoTakeEnds) {
    auto names = texts<RoboSignalName, 76>(32, "n");
    {
        auto g = m.lock();
        m.robot().takeMost = 10;
    }
    unsigned short count = 32;
    ASSERT_EQ(cnc_robo_wrsignalname(h, 5, 0, &count, names.data()), 0);
    auto rq = blocksOf(560);
    // Each request offers the smaller of 18 and what is left, and the model takes at most 10. The
    // starts thus advance by 10 and the offers are 18, 18, then 32 - 20 = 12 and 32 - 30 = 2.
    const int32_t starts[] = {0, 10, 20, 30}, chunks[] = {18, 18, 12, 2};
    ASSERT_EQ(rq.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rq[i].a2, starts[i]);
        EXPECT_EQ(rq[i].a3, chunks[i]);
        // The data must move on with the start index, so the first name of each request carries
        // that index in its text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rq[i].data.data())), "n " + std::to_string(starts[i]));
    }
    {
        auto g = m.lock();
        m.robot().takeMost = 0;
        m.robot().takeNone = true;
    }
    e.clearReceived();
    EXPECT_EQ(cnc_robo_wrsignalname(h, 5, 0, &count, names.data()), 5);
    // One request and then error 5: the writer did not repeat the chunk that was not taken.
    EXPECT_EQ(blocksOf(560).size(), 1u);
    auto msgs = texts<RoboAlarmMessage, 152>(2, "m");
    unsigned short two = 2;
    EXPECT_EQ(cnc_robo_wralmmsg(h, 0, &two, msgs.data()), 5);
    EXPECT_EQ(blocksOf(561).size(), 1u);
    EXPECT_TRUE(ringlog::contains("cnc_robo_wralmmsg(" + std::to_string(h) + " 0 "));
    // A reply without data says nothing was taken either.
    e.pushCommandReply(561, emu::dataResp({}));
    EXPECT_EQ(cnc_robo_wralmmsg(h, 0, &two, msgs.data()), 5);
}

TEST_F(Robot, SignalDefinitionsGoInOneRequest) {
    std::vector<RoboSignalDef> defs(62);
    for (size_t i = 0; i < defs.size(); ++i) {
        defs[i].kind[0] = static_cast<uint8_t>(i);
        defs[i].kind[1] = 0xEE;
        // Distinct high and low bytes let the check on the wire tell a big-endian number from one
        // copied as it lies in memory.
        defs[i].number = static_cast<uint16_t>(0x1200 + i);
        std::memset(defs[i].text, 0, sizeof defs[i].text);
        std::snprintf(defs[i].text, sizeof defs[i].text, "sig%zu", i);
    }
    std::memset(defs[1].text, 'Z', sizeof defs[1].text);   // no terminator: 73 characters go
    const auto before = defs;
    // 61 definitions is the most one call takes. With no chunking here, one more is refused before
    // anything is sent.
    EXPECT_EQ(cnc_robo_wrsignals2(h, 2, 7, 62, defs.data()), 2);
    EXPECT_TRUE(blocksOf(690).empty());

    ASSERT_EQ(cnc_robo_wrsignals2(h, 2, 7, 61, defs.data()), 0);
    auto rq = blocksOf(690);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].a1, 2);
    EXPECT_EQ(rq[0].a2, 7);
    EXPECT_EQ(rq[0].a3, 61);
    // A definition is 80 bytes on the wire: two kind bytes, the number, up to 73 characters of
    // text and zero fill.
    ASSERT_EQ(rq[0].data.size(), 61u * 80);
    const uint8_t* d0 = rq[0].data.data();
    EXPECT_EQ(d0[0], 0);
    EXPECT_EQ(d0[1], 0xEE);
    EXPECT_EQ(emu::rd16(d0 + 2), 0x1200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d0 + 4)), "sig0");
    // "sig0" fills bytes 4 to 7, so everything from byte 8 must be zero.
    for (int i = 4 + 4; i < 80; ++i) EXPECT_EQ(d0[i], 0) << i;
    const uint8_t* d1 = d0 + 80;
    for (int i = 4; i < 77; ++i) EXPECT_EQ(d1[i], 'Z') << i;
    for (int i = 77; i < 80; ++i) EXPECT_EQ(d1[i], 0) << i;
    EXPECT_EQ(emu::rd16(d0 + 60 * 80 + 2), 0x1200 + 60);
    // The conversion works on a copy, so the caller's records stay as they were, including the
    // unterminated one.
    EXPECT_EQ(std::memcmp(before.data(), defs.data(), defs.size() * sizeof(RoboSignalDef)), 0);
}

TEST_F(Robot, ComSettingClearAndRefusals) {
    RoboComSetting s;
    std::memset(&s, 0, sizeof s);
    // The fields are chosen so that their big-endian image counts from 1 to 24. A field that is
    // swapped, misplaced or sent in host order breaks the sequence.
    s.byte0 = 1;
    s.byte1 = 2;
    s.value2 = 0x0304;
    s.byte4 = 5;
    s.byte5 = 6;
    s.value6 = 0x0708;
    s.byte8 = 9;
    s.byte9 = 10;
    s.value10 = 0x0B0C;
    const uint8_t b12[4] = {13, 14, 15, 16};
    std::memcpy(s.bytes12, b12, 4);
    s.value16 = 0x1112;
    s.value18 = 0x1314;
    const uint8_t b20[4] = {21, 22, 23, 24};
    std::memcpy(s.bytes20, b20, 4);
    ASSERT_EQ(cnc_robo_wrcomsetting(h, -3, &s), 0);
    {
        auto g = m.lock();
        EXPECT_EQ(m.robot().comSelector, -3);
        std::vector<uint8_t> want;
        for (int i = 1; i <= 24; ++i) want.push_back(static_cast<uint8_t>(i));
        EXPECT_EQ(m.robot().comSetting, want);
    }
    ASSERT_EQ(cnc_robo_clrsignals(h), 0);
    {
        auto g = m.lock();
        EXPECT_EQ(m.robot().clears, 1);
    }
    e.pushCommandReply(691, emu::refusal(7, 2, 3));
    EXPECT_EQ(cnc_robo_clrsignals(h), 7);
    EXPECT_EQ(detail().detail1, 2);
    EXPECT_TRUE(ringlog::contains("cnc_robo_clrsignals(" + std::to_string(h) + "): 7 2 3"));
}

TEST_F(Robot, FileInformationIsBoundedAndZeroFilled) {
    emu::Be info;
    info.u32(0x01020304).u8(5).u8(6).u8(7).u8(8).u16(0x090A).u8(11).u8(12);
    info.str(std::string(24, 'T'));   // no terminator within the field
    {
        auto g = m.lock();
        m.files().info[3] = info.b;
        // The text starts behind 12 bytes, here the 4-byte value and eight zeros. Entry 5 then
        // ends right after the value, so it has no text at all.
        m.files().info[4] = emu::Be().u32(9).zeros(8).str("short").b;
        m.files().info[5] = emu::Be().u32(0x11).b;
    }
    Guarded rec(sizeof(McdFileInfo));
    ASSERT_EQ(cnc_rdmcdfinfo(h, 3, rec.as<McdFileInfo>()), 0);
    auto rq = blocksOf(727);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].a1, 0);
    EXPECT_EQ(rq[0].a2, 3);
    const McdFileInfo* f = rec.as<McdFileInfo>();
    EXPECT_EQ(f->value, 0x01020304u);
    EXPECT_EQ(f->byte4, 5);
    EXPECT_EQ(f->bytes5[2], 8);
    EXPECT_EQ(f->value8, 0x090A);
    EXPECT_EQ(f->byte10, 11);
    EXPECT_EQ(f->byte11, 12);
    // The field is 20 bytes and may come back full, without a terminator, so it has to be read
    // with its length.
    EXPECT_EQ(std::string(f->text, 20), std::string(20, 'T'));
    EXPECT_TRUE(rec.guardIntact());
    ASSERT_EQ(cnc_rdmcdfinfo(h, 4, rec.as<McdFileInfo>()), 0);
    EXPECT_EQ(std::string(f->text), "short");
    // The record still held 20 letters from the first call, so zeros here show that the tail is
    // cleared.
    for (size_t i = 5; i < 20; ++i) EXPECT_EQ(f->text[i], 0) << i;
    // A reply shorter than the record: the rest is zero, never the caller's old bytes.
    ASSERT_EQ(cnc_rdmcdfinfo(h, 5, rec.as<McdFileInfo>()), 0);
    EXPECT_EQ(f->value, 0x11u);
    EXPECT_EQ(f->value8, 0);
    EXPECT_EQ(f->text[0], 0);
    EXPECT_EQ(cnc_rdmcdfinfo(h, 9, rec.as<McdFileInfo>()), 3);
    ASSERT_EQ(cnc_canmcdfinfo(h), 0);
    // Command 727 carries the operation in its first argument: 0 reads the information, 1 cancels,
    // 2 checks a file and 3 deletes one.
    EXPECT_EQ(blocksOf(727).back().a1, 1);
    auto g = m.lock();
    EXPECT_EQ(m.files().cancels, 1);
}

TEST_F(Robot, FileNamesGoAsTerminatedCopies) {
    const std::string longName(40, 'L');
    {
        auto g = m.lock();
        m.files().files["O100"] = emu::McdFile{3, emu::Be().str("first comment").u8(0).str("junk").b};
        // The key is the 31-character form of a 40-character name, so the comment is found only if
        // the name is cut to 31 characters plus the terminator.
        m.files().files[std::string(31, 'L')] = emu::McdFile{1, std::vector<uint8_t>(70, 'C')};
    }
    unsigned char state = 0xAA;
    ASSERT_EQ(cnc_chkmcdfile(h, "O100", &state), 0);
    EXPECT_EQ(state, 3);
    auto rq = blocksOf(727);
    ASSERT_EQ(rq.size(), 1u);
    EXPECT_EQ(rq[0].a1, 2);
    std::vector<uint8_t> want(32, 0);
    std::memcpy(want.data(), "O100", 4);
    EXPECT_EQ(rq[0].data, want);

    std::vector<char> name(longName.begin(), longName.end());
    name.push_back('\0');
    const auto before = name;
    Guarded comment(64);
    ASSERT_EQ(cnc_rdmcdprgcmnt(h, name.data(), comment.as<char>()), 0);
    EXPECT_EQ(name, before) << "the caller's name is not cut";
    {
        auto g = m.lock();
        EXPECT_EQ(m.files().lastName.size(), 32u);
        EXPECT_EQ(m.files().lastName[30], 'L');
        EXPECT_EQ(m.files().lastName[31], 0);
    }
    // 70 characters are cut to the 64 of the buffer and no terminator is added, so a full comment
    // is not a C string.
    EXPECT_EQ(std::string(comment.as<char>(), 64), std::string(64, 'C'));
    EXPECT_TRUE(comment.guardIntact());
    ASSERT_EQ(cnc_rdmcdprgcmnt(h, "O100", comment.as<char>()), 0);
    EXPECT_EQ(std::string(comment.as<char>()), "first comment");
    // The text ends at its terminator after 13 characters. What follows it in the reply is dropped
    // and the rest of the buffer is zeroed over the earlier letters.
    for (size_t i = 13; i < 64; ++i) EXPECT_EQ(comment.buf[i], 0) << i;

    ASSERT_EQ(cnc_delmcdfile(h, "O100"), 0);
    EXPECT_EQ(blocksOf(727).back().a1, 3);
    EXPECT_EQ(cnc_delmcdfile(h, "O100"), 5);
    // A missing file is no error for the check, which succeeds with state 0, whereas deleting it
    // again gives 5.
    EXPECT_EQ(cnc_chkmcdfile(h, "O100", &state), 0);
    EXPECT_EQ(state, 0);
}

TEST_F(Robot, DeleteByNumberIsNotAvailable) {
    const size_t before = e.receivedCount();
    // Answers 1 without asking the controller, yet still sets the details to zero and writes a log
    // line.
    EXPECT_EQ(cnc_delmcdfilebynum(h, 12), 1);
    EXPECT_EQ(e.receivedCount(), before);
    EXPECT_EQ(detail().detail1, 0);
    EXPECT_EQ(detail().detail2, 0);
    EXPECT_TRUE(ringlog::contains("cnc_delmcdfilebynum(" + std::to_string(h) + " 12): 1 0 0"));
}

}  // namespace
