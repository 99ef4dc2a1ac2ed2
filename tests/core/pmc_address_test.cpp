// Single PMC addresses and the address services: arguments as they travel, outputs from the
// first reply bytes, refusals that leave the outputs untouched, the entry list's batches and
// the DI/DO data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_pmc.h"
#include "model_pmc_address.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

using namespace core;

namespace {

// Exercises the PMC address calls against an emulated controller: each test calls a library
// function on the open handle, then looks at the request block that arrived, at the output
// argument and, after a refusal, at the stored detail or the log. Replies come from the address
// model, or from a queue filled with pushCommandReply when a test needs a reply of a chosen
// length. Emulator, models and handle belong to the fixture, which is built anew for each test, so
// memory contents, refusals and received blocks don't carry over. Within one test they do, and
// several expectations rely on what earlier calls stored.
class PmcAddress : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    std::vector<emu::ReqBlock> blocks(uint16_t cmd) const { return e.blocksOf(cmd); }
    emu::ReqBlock last(uint16_t cmd) const {
        auto b = blocks(cmd);
        // Calling back() on an empty vector is undefined, so a command that was never sent gives a
        // default block, and the comparisons in the test report it.
        return b.empty() ? emu::ReqBlock{} : b.back();
    }
    emu::Emulator e;
    // Members are built in the order they are declared: m takes e, and a takes both, so these
    // three lines can't change places.
    emu::PmcModel m{e};
    emu::PmcAddressModel a{e, m};
    unsigned short h = 0;
};

TEST_F(PmcAddress, WritersWidenTheValueByItsType) {
    const uint32_t at = emu::PmcAddressModel::addressOf('R', 10);
    // Each row pairs a writer with its command code and the 32-bit a2 it must produce. Row order
    // matters for the reads after the loop: the 32-bit writer comes last for each address space,
    // so its value is the one left in memory.
    struct Case {
        // The lambdas capture nothing, so they convert to this one pointer type although the
        // writers take values of different types.
        short (*call)(unsigned short, uint32_t);
        uint16_t cmd;
        // Signed bytes are sign-extended, so 0x80 arrives as -128. Bit and 16-bit values are
        // zero-extended, so 0x80 stays 128 and 0x8000 stays 32768. A 32-bit value keeps its bit
        // pattern.
        int32_t a2;
    } cases[] = {
        {[](unsigned short h, uint32_t x) { return pmc_write_pmc_address_uint8(h, x, static_cast<int8_t>(0x80)); }, 0x802B, -128},
        {[](unsigned short h, uint32_t x) { return pmc_write_pmc_address_bit(h, x, 0x80); }, 0x802C, 128},
        {[](unsigned short h, uint32_t x) { return pmc_write_pmc_address_uint16(h, x, 0x8000); }, 0x802A, 0x8000},
        {[](unsigned short h, uint32_t x) { return pmc_write_pmc_address_uint32(h, x, 0x89ABCDEFu); }, 0x8029, static_cast<int32_t>(0x89ABCDEFu)},
        {[](unsigned short h, uint32_t x) { return pmc_write_vio_address_uint8(h, x, static_cast<int8_t>(0xFF)); }, 0x8036, -1},
        {[](unsigned short h, uint32_t x) { return pmc_write_vio_address_bit(h, x, 0xFF); }, 0x8037, 255},
        {[](unsigned short h, uint32_t x) { return pmc_write_vio_address_uint16(h, x, 0xFFFF); }, 0x8035, 0xFFFF},
        {[](unsigned short h, uint32_t x) { return pmc_write_vio_address_uint32(h, x, 7); }, 0x8034, 7},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(h, at), 0) << std::hex << c.cmd;
        const emu::ReqBlock b = last(c.cmd);
        EXPECT_EQ(b.cls, 2);
        EXPECT_EQ(static_cast<uint32_t>(b.a1), at);
        EXPECT_EQ(b.a2, c.a2) << std::hex << c.cmd;
        // The OR is zero only if a3, a4 and a5 are all zero, so one check covers the three unused
        // arguments.
        EXPECT_EQ(b.a3 | b.a4 | b.a5, 0);
        EXPECT_TRUE(b.data.empty());
    }
    // The values arrived: read back through the readers of both spaces.
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    ASSERT_EQ(pmc_read_pmc_address_uint32(h, at, &v32), 0);
    EXPECT_EQ(v32, 0x89ABCDEFu);
    ASSERT_EQ(pmc_read_pmc_address_uint16(h, at, &v16), 0);
    // Memory is big-endian: 0x89ABCDEF is stored as 89 AB CD EF, so a 16-bit read at the same
    // address gives the first two bytes, and the byte read below gives 0x89.
    EXPECT_EQ(v16, 0x89AB);
    ASSERT_EQ(pmc_read_pmc_address_uint8(h, at, &v8), 0);
    EXPECT_EQ(v8, 0x89);
    ASSERT_EQ(pmc_read_pmc_address_bit(h, at, &v8), 0);
    // The bit reader returns what the bit writer sent, 0x80, and not the byte 0x89 written later
    // at the same address: the model keeps the two apart.
    EXPECT_EQ(v8, 0x80);
    ASSERT_EQ(pmc_read_vio_address_uint32(h, at, &v32), 0);
    EXPECT_EQ(v32, 7u);
    // The value 7 is stored as 00 00 00 07, so its low half lies at offset 2 and its low byte at
    // offset 3.
    ASSERT_EQ(pmc_read_vio_address_uint16(h, at + 2, &v16), 0);
    EXPECT_EQ(v16, 7);
    ASSERT_EQ(pmc_read_vio_address_uint8(h, at + 3, &v8), 0);
    EXPECT_EQ(v8, 7);
    ASSERT_EQ(pmc_read_vio_address_bit(h, at, &v8), 0);
    EXPECT_EQ(v8, 0xFF);
    EXPECT_EQ(blocks(0x8033).size(), 1u);
}

// Each call works on the byte the one before it left. In the first space 0x3C & 0xF0 = 0x30, then
// | 0x01 = 0x31, then ^ 0xFF = 0xCE. In the second 0x0F | 0x80 = 0x8F, then & 0x0C = 0x0C, then ^
// 0x0C = 0.
TEST_F(PmcAddress, LogicFunctionsSendTheOperandSignExtendedAndGiveTheFirstReplyByte) {
    const uint32_t at = 0x50064;
    // Space 0 is the one the pmc functions work on, space 1 the one for the vio functions.
    // Different start values at the same address show up a call that reaches the wrong space.
    a.setByte(0, at, 0x3C);
    a.setByte(1, at, 0x0F);
    uint8_t out = 0;
    ASSERT_EQ(pmc_logical_and_pmc_address_uint8(h, at, static_cast<int8_t>(0xF0), &out), 0);
    // 0xF0 as a signed byte is -16, and it must travel as -16 and not as 240.
    EXPECT_EQ(last(0x802E).a2, -16);
    EXPECT_EQ(out, 0x30);
    ASSERT_EQ(pmc_logical_or_pmc_address_uint8(h, at, 0x01, &out), 0);
    EXPECT_EQ(out, 0x31);
    ASSERT_EQ(pmc_logical_xor_pmc_address_uint8(h, at, static_cast<int8_t>(0xFF), &out), 0);
    EXPECT_EQ(out, 0xCE);
    ASSERT_EQ(pmc_logical_or_vio_address_uint8(h, at, static_cast<int8_t>(0x80), &out), 0);
    EXPECT_EQ(last(0x8038).a2, -128);
    EXPECT_EQ(out, 0x8F);
    ASSERT_EQ(pmc_logical_and_vio_address_uint8(h, at, 0x0C, &out), 0);
    EXPECT_EQ(out, 0x0C);
    ASSERT_EQ(pmc_logical_xor_vio_address_uint8(h, at, 0x0C, &out), 0);
    EXPECT_EQ(out, 0x00);
    // The vio calls used the same address but left space 0 at the result of its own last
    // operation.
    EXPECT_EQ(a.byte(0, at), 0xCE);
}

TEST_F(PmcAddress, ARefusalLeavesTheOutputAndNamesTheSharedStep) {
    // 0x7777 is 30583 in decimal, which is how the address appears in the log lines checked below.
    const uint32_t bad = 0x7777;
    a.refuseAddress(bad);
    uint32_t v32 = 0xDEADBEEF;
    EXPECT_EQ(pmc_read_pmc_address_uint32(h, bad, &v32), 3);
    EXPECT_EQ(v32, 0xDEADBEEFu);
    int16_t code;
    uint16_t d1, d2;
    // The result code and both detail words of the refusal are kept with the handle, so they can
    // be read after the call has returned.
    rec(h).getPmcDetail(code, d1, d2);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(d1, 7);
    EXPECT_EQ(d2, 1);
    EXPECT_TRUE(ringlog::contains(": pmc_read_pmc_address_uint32(" + std::to_string(h) + " 30583 "));

    EXPECT_EQ(pmc_write_pmc_address_uint8(h, bad, -2), 3);
    // Writers and logic functions log under the name of the step they share, with the widened
    // operand, while the reader above logs under its own name. The line ends with the result code
    // and the two detail words.
    EXPECT_TRUE(ringlog::contains(": inter_write_address_data(" + std::to_string(h) + " 30583 -2): 3 7 1"));
    uint8_t out = 0x55;
    EXPECT_EQ(pmc_logical_xor_vio_address_uint8(h, bad, 1, &out), 3);
    EXPECT_EQ(out, 0x55);
    EXPECT_TRUE(ringlog::contains(": inter_logical_address_data(" + std::to_string(h) + " 30583 1 "));
    EXPECT_FALSE(ringlog::contains("pmc_write_pmc_address_uint8("));

    const size_t before = e.receivedCount();
    // A null output pointer gives result 2 before anything is sent, which the unchanged receive
    // count proves.
    EXPECT_EQ(pmc_read_pmc_address_uint8(h, 0, nullptr), 2);
    EXPECT_EQ(pmc_logical_or_pmc_address_uint8(h, 0, 1, nullptr), 2);
    EXPECT_EQ(e.receivedCount(), before);
}

TEST_F(PmcAddress, TextsAndConversions) {
    uint32_t address = 0;
    uint8_t kind = 0;
    ASSERT_EQ(pmc_parse_string_into_pmc_address(h, "D1234", &address, &kind), 0);
    EXPECT_EQ(address, emu::PmcAddressModel::addressOf('D', 1234));
    EXPECT_EQ(kind, 9);
    // The terminating NUL is part of the request data, so five characters make six bytes.
    EXPECT_EQ(last(0x803B).data, (std::vector<uint8_t>{'D', '1', '2', '3', '4', 0}));
    EXPECT_EQ(pmc_parse_string_into_pmc_address(h, "Q1", &address, &kind), 3);
    // A text that with its NUL does not fit one request block is refused before sending.
    const std::string longest(1419, 'R'), tooLong(1420, 'R');
    EXPECT_EQ(pmc_parse_string_into_pmc_address(h, longest.c_str(), &address, &kind), 3) << "sent: the model refuses it";
    EXPECT_EQ(last(0x803B).data.size(), 1420u);
    const size_t before = e.receivedCount();
    EXPECT_EQ(pmc_parse_string_into_pmc_address(h, tooLong.c_str(), &address, &kind), 2);
    EXPECT_EQ(e.receivedCount(), before);

    // This local hides the rec(h) helper used in the other tests, so the stored detail can't be
    // read that way from here on.
    Guarded rec(sizeof(PmcAddressRecord));
    ASSERT_EQ(pmc_convert_from_string_to_address(h, "R100", rec.as<PmcAddressRecord>()), 0);
    const std::vector<uint8_t> sent = a.lastTextRequest();
    ASSERT_EQ(sent.size(), 84u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 5), (std::vector<uint8_t>{'R', '1', '0', '0', 0}));
    // The text field has a fixed size: 5 bytes of text and NUL plus 79 zeros make 84, so no
    // leftover bytes of a buffer are sent.
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 5, sent.end()), std::vector<uint8_t>(79, 0));
    const PmcAddressRecord* r = rec.as<PmcAddressRecord>();
    EXPECT_EQ(r->word1, 5);
    EXPECT_EQ(r->word2, 0x0102);
    EXPECT_EQ(r->address, emu::PmcAddressModel::addressOf('R', 100));
    EXPECT_EQ(r->word3, 0xA1B2);
    EXPECT_EQ(r->word4, 0xC3D4);
    EXPECT_TRUE(rec.intact());
    // A long text is cut to 83 characters and its NUL.
    const std::string big(200, '7');
    EXPECT_EQ(pmc_convert_from_string_to_address(h, big.c_str(), rec.as<PmcAddressRecord>()), 3);
    ASSERT_EQ(a.lastTextRequest().size(), 84u);
    EXPECT_EQ(a.lastTextRequest()[82], '7');
    EXPECT_EQ(a.lastTextRequest()[83], 0);

    char text[64];
    // The fill byte shows where writing stopped: "G7" and its NUL take indexes 0 to 2, so index 3
    // must still hold it.
    std::memset(text, 0x5A, sizeof text);
    ASSERT_EQ(pmc_convert_pmc_address_to_string(h, emu::PmcAddressModel::addressOf('G', 7), 2, 3, 4, text), 0);
    EXPECT_STREQ(text, "G7");
    EXPECT_EQ(text[3], 0x5A) << "the reply data only";
    EXPECT_EQ(last(0x803C).a4, 4);
    // However long the reply, no more than one reply block's data is copied.
    e.pushCommandReply(0x803C, emu::pmcReply(std::vector<uint8_t>(2000, 'x')));
    // The buffer holds exactly the most that may be copied, so even a NUL added behind the data
    // would damage the guard.
    Guarded big1432(1432);
    ASSERT_EQ(pmc_convert_pmc_address_to_string(h, 0, 0, 0, 0, big1432.as<char>()), 0);
    EXPECT_TRUE(big1432.intact());

    uint32_t vio1 = 0, vio2 = 0, back = 0;
    ASSERT_EQ(pmc_convert_address_pmc_to_vio(h, 0x1234, &vio1, &vio2), 0);
    EXPECT_EQ(vio1, 0x10001234u);
    EXPECT_EQ(vio2, 0x1234u ^ 0xFFFFu);
    ASSERT_EQ(pmc_convret_address_vio_to_pmc(h, vio1, 0, &back), 0);
    EXPECT_EQ(back, 0x1234u);
    EXPECT_EQ(last(0x8023).a1, 0x10001234);
    ASSERT_EQ(pmc_convert_pmc_address_to_sync(h, 5, &back), 0);
    EXPECT_EQ(back, 0x80000005u);
    ASSERT_EQ(pmc_convert_pmc_address_from_sync(h, 0x80000005u, &back), 0);
    EXPECT_EQ(back, 5u);
    // a1 is signed and 0x80000005 has its top bit set, so it is compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(last(0x803E).a1), 0x80000005u);
    ASSERT_EQ(pmc_convert_vio_address_to_sync(h, 6, &back), 0);
    EXPECT_EQ(back, 0x80000006u);
    ASSERT_EQ(pmc_convert_vio_address_from_sync(h, 0x80000006u, &back), 0);
    EXPECT_EQ(back, 6u);
}

TEST_F(PmcAddress, QuestionsAreAnsweredByTheResultCode) {
    const uint32_t yes = 0x50000, no = 0x50001;
    // Each command accepts just the one address, so its neighbour 0x50001 gets the answer no.
    for (uint16_t cmd : {0x801E, 0x801F, 0x8020, 0x8021}) a.accept(cmd, yes);
    short (*const asks[])(unsigned short, uint32_t) = {pmc_is_effective_pmc_address, pmc_is_writable_pmc_address,
                                                       pmc_is_bit_accessible_pmc_address, pmc_is_visible_pmc_address};
    for (auto ask : asks) {
        EXPECT_EQ(ask(h, yes), 0);
        EXPECT_EQ(ask(h, no), 3);
        int16_t code;
        uint16_t d1, d2;
        rec(h).getPmcDetail(code, d1, d2);
        EXPECT_EQ(code, 3) << "the answer no is stored like any failure";
        EXPECT_EQ(d1, 0x21);
    }
    // The loop asks about the refused address last, so that is the one in the latest block.
    EXPECT_EQ(last(0x801F).a1, static_cast<int32_t>(no));
    a.setPermission(7, 8, 9);
    EXPECT_EQ(pmc_check_permission(h, 7, 8, 9), 0);
    EXPECT_EQ(pmc_check_permission(h, 7, 8, 10), 5);
    EXPECT_EQ(last(0x8050).a3, 10);
}

// An entry takes 12 bytes, so 119 entries make 1428 bytes and fit in the 1432 of one reply; 120
// would need 1440.
TEST_F(PmcAddress, EntryListInBatchesOf119) {
    a.setEntryCount(300);
    uint32_t n = 0;
    ASSERT_EQ(pmc_get_number_of_address_entries(h, &n), 0);
    EXPECT_EQ(n, 300u);

    Guarded list(250 * sizeof(PmcAddressEntry));
    ASSERT_EQ(pmc_get_address_entry(h, 1, 250, list.as<PmcAddressEntry>()), 0);
    auto rq = blocks(0x801B);
    ASSERT_EQ(rq.size(), 3u);
    // Start number and count of each batch: 119 + 119 + 12 = 250, and each start is the previous
    // start plus 119.
    const int32_t want[3][2] = {{1, 119}, {120, 119}, {239, 12}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rq[i].a1, want[i][0]);
        EXPECT_EQ(rq[i].a2, want[i][1]);
    }
    const PmcAddressEntry* es = list.as<PmcAddressEntry>();
    for (uint32_t i = 0; i < 250; ++i) {
        // Entry numbers start at 1 and array indexes at 0. The model derives the fields from the
        // number, so an entry in the wrong place is noticed: number 2 has long1 0x20002.
        const uint32_t k = i + 1;
        ASSERT_EQ(es[i].word1, k) << i;
        ASSERT_EQ(es[i].word2, 0xAB);
        ASSERT_EQ(es[i].long1, k * 0x10001u);
        ASSERT_EQ(es[i].long2, ~k);
    }
    EXPECT_TRUE(list.intact());

    // A reply with more entries than asked fills no more than asked; a short one leaves the
    // rest, and the next batch still goes to its own place.
    e.clearReceived();
    e.pushCommandReply(0x801B, emu::pmcReply(std::vector<uint8_t>(12 * 119, 0x11)));
    e.pushCommandReply(0x801B, emu::pmcReply(std::vector<uint8_t>(12 * 2, 0x22)));
    Guarded few(121 * sizeof(PmcAddressEntry));
    ASSERT_EQ(pmc_get_address_entry(h, 1, 121, few.as<PmcAddressEntry>()), 0);
    EXPECT_EQ(blocks(0x801B).size(), 2u);
    EXPECT_EQ(few.buf[119 * 12 - 1], 0x11);
    // Byte 119 * 12 = 1428 is the first one of the second batch.
    EXPECT_EQ(few.buf[119 * 12], 0x22);
    EXPECT_TRUE(few.intact());
    e.pushCommandReply(0x801B, emu::pmcReply(std::vector<uint8_t>(12 * 119, 0x33)));
    Guarded one(sizeof(PmcAddressEntry));
    // One entry is asked for and 119 arrive; only 12 bytes may reach the buffer.
    ASSERT_EQ(pmc_get_address_entry(h, 5, 1, one.as<PmcAddressEntry>()), 0);
    EXPECT_TRUE(one.intact());

    e.clearReceived();
    EXPECT_EQ(pmc_get_address_entry(h, 1, 0, nullptr), 0);
    // A count of zero or less is a success with nothing to do, so the null list is accepted here.
    EXPECT_EQ(pmc_get_address_entry(h, 1, -3, nullptr), 0);
    EXPECT_EQ(e.receivedCount(), 0u);
    EXPECT_EQ(pmc_get_address_entry(h, 0, 5, few.as<PmcAddressEntry>()), 3) << "the model refuses number 0";
}

TEST_F(PmcAddress, CncDidoDataBothWays) {
    std::vector<uint8_t> bytes(300);
    // The pattern wraps at 256, as in index 86, where 258 becomes 2. Neighbouring bytes differ, so
    // shifted data is noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    ASSERT_EQ(pmc_write_cnc_dido(h, -1, 2, 16, 300, bytes.data()), 0);
    const emu::ReqBlock w = last(0x801D);
    EXPECT_EQ(w.a1, -1);
    EXPECT_EQ(w.a2, 2);
    EXPECT_EQ(w.a3, 16);
    EXPECT_EQ(w.a4, 300);
    EXPECT_EQ(w.data, bytes);
    EXPECT_EQ(a.dido(16, 300), bytes);

    Guarded out(300);
    ASSERT_EQ(pmc_read_cnc_dido(h, -2, 3, 16, 300, out.buf.data()), 0);
    EXPECT_EQ(last(0x801C).a1, -2);
    EXPECT_EQ(last(0x801C).a4, 300);
    // The guarded buffer is longer than the 300 bytes of data, so only its front part is compared.
    EXPECT_EQ(std::vector<uint8_t>(out.buf.begin(), out.buf.begin() + 300), bytes);
    EXPECT_TRUE(out.intact());
    // A reply longer than the length asked for fills no more than the length.
    e.pushCommandReply(0x801C, emu::pmcReply(std::vector<uint8_t>(1432, 0x44)));
    Guarded small(10);
    ASSERT_EQ(pmc_read_cnc_dido(h, 0, 0, 0, 10, small.buf.data()), 0);
    EXPECT_TRUE(small.intact());

    std::vector<uint8_t> big(1421, 1);
    const size_t before = e.receivedCount();
    // 1421 bytes are one too many for a request block and are refused unsent, as is a null
    // pointer; 1420 go through below.
    EXPECT_EQ(pmc_write_cnc_dido(h, 0, 0, 0, 1421, big.data()), 2);
    EXPECT_EQ(pmc_write_cnc_dido(h, 0, 0, 0, 5, nullptr), 2);
    EXPECT_EQ(e.receivedCount(), before);
    ASSERT_EQ(pmc_write_cnc_dido(h, 0, 0, 0, 1420, big.data()), 0);
    EXPECT_EQ(last(0x801D).data.size(), 1420u);
}

}  // namespace
