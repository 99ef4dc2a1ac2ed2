// The tool-path graphic commands: switches, the command buffer with its bounded copy, the
// read pointer and the cancel flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_state_graphics.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

namespace {

class StateGraphics : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    // Returns the latest block with the given command, or null if there is none; the loop runs to
    // the end so that later matches replace earlier ones. The requests are copied into the member
    // rx because the pointer refers into it. The next call replaces that copy, so an earlier
    // result must not be kept.
    const emu::ReqBlock* last(uint16_t cmd) {
        const emu::ReqBlock* out = nullptr;
        rx = e.received();
        for (const auto& r : rx)
            for (const auto& b : r.blocks)
                if (b.cmd == cmd) out = &b;
        return out;
    }
    emu::Emulator e;
    // Built from the emulator, so it has to be declared after it.
    emu::GraphicsModel m{e};
    unsigned short h = 0;
    std::vector<emu::Received> rx;
};

TEST_F(StateGraphics, SwitchesAndBufferCommands) {
    EXPECT_EQ(cnc_startdrawpos(h), 0);
    EXPECT_TRUE(m.drawing());
    EXPECT_EQ(cnc_startdyngrph(h), 0);
    EXPECT_TRUE(m.dynamic());
    EXPECT_EQ(cnc_stopdrawpos(h), 0);
    EXPECT_FALSE(m.drawing());
    EXPECT_EQ(cnc_stopdyngrph(h), 0);
    EXPECT_FALSE(m.dynamic());

    m.setBuffer(std::vector<uint8_t>(100, 1));
    EXPECT_EQ(cnc_wrgrphcmdptr(h, 40), 0);
    EXPECT_EQ(m.pointer(), 40u);
    // A refused pointer: the controller's result, stored, and the line names the function.
    EXPECT_EQ(cnc_wrgrphcmdptr(h, -2), 3);
    // Finding the request shows that the negative pointer was sent and refused by the controller,
    // not stopped in the library. The check also protects the dereference that follows.
    ASSERT_NE(last(361), nullptr);
    EXPECT_EQ(last(361)->a1, -2) << "sign-extended";
    EXPECT_TRUE(ringlog::contains("cnc_wrgrphcmdptr(" + std::to_string(h) + " -2"));
    EXPECT_EQ(cnc_clrgrphcmd(h), 0);
    EXPECT_EQ(m.bufferSize(), 0u);
}

TEST_F(StateGraphics, ReadAsksForWholeWordsAtMost256) {
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    m.setBuffer(bytes);
    struct Case {
        short count;
        int32_t asked;
        short got;
    } cases[] = {{301, 256, 256}, {7, 6, 6}, {2, 2, 2}};
    size_t from = 0;
    for (const Case& c : cases) {
        Guarded out(static_cast<size_t>(c.count));
        short n = c.count;
        ASSERT_EQ(cnc_rdgrphcmd(h, &n, out.as<char>()), 0);
        ASSERT_NE(last(360), nullptr);
        EXPECT_EQ(last(360)->a1, c.asked);
        EXPECT_EQ(n, c.got);
        EXPECT_EQ(std::memcmp(out.buf.data(), bytes.data() + from, static_cast<size_t>(c.got)), 0);
        EXPECT_TRUE(out.intact());
        // The controller goes on from where the last read ended, so the expected offsets are 0,
        // 256 and 262.
        from += static_cast<size_t>(c.got);
    }
}

TEST_F(StateGraphics, ReplyBeyondTheAskIsCutAndAnEmptyOneLeavesTheBuffer) {
    m.setBuffer(std::vector<uint8_t>(600, 0x33));
    // The reply carries 400 bytes for a request of ten, so the copy has to be limited by the
    // request and not by the reply's length.
    m.setReplyBytes(400);
    Guarded out(10);
    short n = 10;
    ASSERT_EQ(cnc_rdgrphcmd(h, &n, out.as<char>()), 0);
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(out.intact());

    m.setReplyBytes(0);
    Guarded none(8);
    // A known fill lets the check below tell an untouched buffer from one that was cleared.
    std::memset(none.buf.data(), 0x77, 8);
    n = 8;
    ASSERT_EQ(cnc_rdgrphcmd(h, &n, none.as<char>()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(none.buf[0], 0x77);
    EXPECT_TRUE(none.intact());

    // A negative count stores nothing, whatever the reply brings.
    m.setReplyBytes(20);
    // The buffer has no usable bytes at all, so storing a single one of the twenty reply bytes
    // would damage the guard.
    Guarded neg(0);
    n = -4;
    ASSERT_EQ(cnc_rdgrphcmd(h, &n, neg.as<char>()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(neg.intact());
}

TEST_F(StateGraphics, CancelFlagIsTheFirstReplyWord) {
    // The two bytes differ, so reading them in the wrong order would give 0x0201. The -1 that
    // follows checks that the sign survives.
    m.setCancelFlag(0x0102);
    short flag = 0;
    ASSERT_EQ(cnc_rdgrphcanflg(h, &flag), 0);
    EXPECT_EQ(flag, 0x0102);
    m.setCancelFlag(-1);
    ASSERT_EQ(cnc_rdgrphcanflg(h, &flag), 0);
    EXPECT_EQ(flag, -1);
}

}  // namespace
