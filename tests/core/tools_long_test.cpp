// Tool numbers and group numbers declared long: their low 32 bits, sign-extended, whatever
// the platform's width.
#include <gtest/gtest.h>

#include <vector>

#include "support/corefixture.h"

namespace {

// SetUp connects each test to a fresh emulator on its default profile; replies are queued per
// command where a test needs fixed content.
class ToolsLongTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    // Blocks come back in arrival order, and only those of type 0x21 requests sent on channel 2.
    std::vector<emu::ReqBlock> sent(std::uint16_t cmd) const {
        std::vector<emu::ReqBlock> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd == cmd) v.push_back(b);
        return v;
    }
    emu::Emulator e;
    unsigned short h = 0;
};

TEST_F(ToolsLongTest, LongArgumentsTravelAsTheirLow32Bits) {
    if (sizeof(long) < 8) GTEST_SKIP() << "long is 32 bits here";
    // 2^32 has all its low 32 bits clear, so high + 5 must arrive as 5 and high + 9 as 9.
    const long high = static_cast<long>(0x100000000LL);
    e.pushCommandReply(71, emu::Resp{0, 0, 0, 1, emu::Be().i32(3).b, {}});
    TelmaToolGroupId2 id{};
    ASSERT_EQ(cnc_rdgrpid2(h, high + 5, &id), 0);
    ASSERT_EQ(sent(71).size(), 1u);
    EXPECT_EQ(sent(71)[0].a1, 5);
    EXPECT_EQ(id.number, 5);
    EXPECT_EQ(id.group, 3);

    // 2^31 + 7 is negative as a 32-bit value: refused as a first number below 1.
    short count = 2;
    // 0x80000007 cut to 32 bits is -2147483641, hence result 4.
    TelmaToolEntry tools[2]{};
    EXPECT_EQ(cnc_rdtltool(h, 1, static_cast<long>(0x80000007LL), &count, tools), 4);
    // Six words form the reply; only the tool number in the request is examined.
    e.pushCommandReply(79, emu::Resp{0, 0, 0, 1, emu::Be().i32(2).i32(9).i32(9).i32(1).i32(2).i32(3).b, {}});
    TelmaToolLifeData2 d{};
    ASSERT_EQ(cnc_rd1tlifedat2(h, 2, high + 9, &d), 0);
    EXPECT_EQ(sent(79).at(0).a2, 9);
}

}  // namespace
