// The screen view program's window: its lookup through the mapping named after the
// controller's address (polled on the test clock), the checks made once it is found, and the
// messages and the show request it gets. Without a window system no published handle is a
// window: the functions answer 1 there once the arguments passed. Under Windows the test's
// own hidden window stands in for the program's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/unexported.h"
#include "platform/ipc.h"
#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/ringlog.h"
#include "support/test_window.h"

namespace {

// 127.0.0.1, its bytes taken least significant first.
constexpr char kMapping[] = "Korva CNC Panoview - IP 0100007F";
constexpr std::uint32_t kClose = 0x0010, kShowWindow = 0x0018;

std::atomic<int> g_attempts{0};
std::atomic<std::uint64_t> g_publishAfterMs{0};
std::uint64_t g_sleptAtStart = 0;
std::atomic<plat::WindowId> g_lateWindow{0};
plat::SharedMapping* g_late = nullptr;

// Counts the lookup's attempts; publishes the late window once the lookup has slept that long.
void onOpen(const std::string& name) {
    if (name != kMapping) return;
    ++g_attempts;
    if (g_late != nullptr && !g_late->mapped() && g_publishAfterMs > 0 &&
        plat::sleptMsForTests() - g_sleptAtStart >= g_publishAfterMs) {
        const plat::WindowId w = g_lateWindow;
        if (g_late->create(kMapping, 4)) std::memcpy(g_late->writable(), &w, 4);
    }
}

class ScreenView : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        plat::setMappingPrefixForTests("telma-sv-" + std::to_string(plat::processId()) + "-");
        g_attempts = 0;
        g_publishAfterMs = 0;
        g_late = &late_;
        plat::setMappingOpenHookForTests(&onOpen);
        h_ = open(e_);
    }
    void TearDown() override {
        plat::setMappingOpenHookForTests(nullptr);
        g_late = nullptr;
        plat::setClockScale(1);
        CoreTest::TearDown();
        plat::setMappingPrefixForTests("");
    }
    // The program publishes this window word for the emulator's address.
    void publish(plat::WindowId w) {
        ASSERT_TRUE(published_.create(kMapping, 4));
        std::memcpy(published_.writable(), &w, 4);
    }
    size_t screenRequests() const {
        size_t n = 0;
        for (auto& r : e_.received())
            for (auto& b : r.blocks) n += b.cmd == 230 ? 1 : 0;
        return n;
    }
    std::int16_t storedCode() {
        std::int16_t c;
        std::uint16_t d1, d2;
        rec(h_).getCncDetail(c, d1, d2);
        return c;
    }

    emu::Emulator e_;
    unsigned short h_ = 0;
    plat::SharedMapping published_, late_;
};

TEST_F(ScreenView, WithoutTheMappingATimeOutOfZeroIsOneAttempt) {
    const std::uint64_t slept = plat::sleptMsForTests();
    EXPECT_EQ(cnc_pnvstatchg(h_, 1, 3, 1, 0), 1);
    EXPECT_EQ(g_attempts, 1);
    EXPECT_EQ(plat::sleptMsForTests(), slept);
    EXPECT_EQ(screenRequests(), 0u);
    EXPECT_EQ(storedCode(), 1);
    EXPECT_TRUE(ringlog::contains("cnc_pnvstatchg(" + std::to_string(h_) + " 1 3 1 0): 1 0 0"));
}

TEST_F(ScreenView, TheLookupPollsEvery32MsUpToItsTimeOut) {
    plat::setClockScale(32);   // a 32 ms pause lasts 1 ms
    const std::uint64_t slept = plat::sleptMsForTests();
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 1, 0, 0), 1);   // its own 3000 ms
    const std::uint64_t waited = plat::sleptMsForTests() - slept;
    EXPECT_GT(waited, 0u);
    EXPECT_LE(waited, 3000u + 32u);
    EXPECT_EQ(waited % 32, 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(g_attempts), waited / 32 + 1);
}

// The argument checks come once the window was found, and before it is used.
TEST_F(ScreenView, ArgumentsAreCheckedAfterTheLookup) {
    publish(0x1234);
    EXPECT_EQ(cnc_pnvstatchg(h_, 3, 0, 0, 0), 4);
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 2, 0, 0), 4);
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 1, 0, 16384), 3);
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 1, 0, -1), 3);   // the second argument as unsigned
    EXPECT_EQ(storedCode(), 3);
    EXPECT_TRUE(ringlog::contains("cnc_pnvmnghwnd(" + std::to_string(h_) + " 1 0 16384): 3 0 0"));
    EXPECT_EQ(screenRequests(), 0u);
}

// Whatever a program publishes is used only when the system knows it as a window.
TEST_F(ScreenView, APublishedWordThatIsNoWindowIsNotFound) {
    publish(0x7FFF0001);
    for (unsigned short mode : {0, 1, 2}) EXPECT_EQ(cnc_pnvstatchg(h_, mode, 1, 1, 0), 1) << mode;
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 0, 5, 6), 1);
    EXPECT_EQ(screenRequests(), 0u);
}

TEST_F(ScreenView, CurrentScreenNeedsNoWindow) {
    EXPECT_EQ(cnc_setcurscrn(h_, -2), 0);
    ASSERT_EQ(screenRequests(), 1u);
    for (auto& r : e_.received())
        for (auto& b : r.blocks)
            if (b.cmd == 230) {
                EXPECT_EQ(b.a1, -2);
            }
    e_.pushCommandReply(230, emu::refusal(5, 7));
    EXPECT_EQ(cnc_setcurscrn(h_, 4), 5);
}

// A window that appears while the lookup waits: the lookup has taken more than 32 ms.
TEST_F(ScreenView, AWindowFoundLateIsShownAfterAPause) {
    TestWindow w([](std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; });
    g_lateWindow = TestWindow::kRealWindows ? w.id() : 0x1234;
    g_sleptAtStart = plat::sleptMsForTests();
    g_publishAfterMs = 100;
    std::atomic<int> shownAtRequest{-1};
    e_.onCommand(230, [&](const emu::ReqBlock&) {
        shownAtRequest = w.visible() ? 1 : 0;
        return emu::dataResp();
    });
    plat::setClockScale(32);   // a 32 ms pause lasts 1 ms
    const short rc = cnc_pnvstatchg(h_, 1, 7, 5 /* SW_SHOW */, 10);
    const std::uint64_t waited = plat::sleptMsForTests() - g_sleptAtStart;
    EXPECT_EQ(g_attempts, 5);   // after 0, 32, 64 and 96 ms of waiting: not yet
    if (!TestWindow::kRealWindows) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(waited, 128u);
        EXPECT_EQ(screenRequests(), 0u);
        return;
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(waited, 128u + 500u);
    ASSERT_EQ(screenRequests(), 1u);
    EXPECT_EQ(shownAtRequest, 0) << "the screen request comes before the window is shown";
    EXPECT_TRUE(w.got(kShowWindow));
    EXPECT_TRUE(w.visible());
}

TEST_F(ScreenView, WindowMessagesAndTheirAnswers) {
    if (!TestWindow::kRealWindows) GTEST_SKIP() << "no window system";
    std::intptr_t closeAnswer = 1;
    TestWindow w([&](std::uint32_t m, std::uintptr_t, std::intptr_t) { return m == kClose ? closeAnswer : 0; });
    publish(w.id());
    const std::uint64_t slept = plat::sleptMsForTests();

    // Found at once: shown without the pause.
    EXPECT_EQ(cnc_pnvstatchg(h_, 1, 2, 5, 1), 0);
    EXPECT_EQ(plat::sleptMsForTests(), slept);
    EXPECT_EQ(screenRequests(), 1u);

    EXPECT_EQ(cnc_pnvstatchg(h_, 2, 0, -3, 1), 0);
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 1, 11, 16383), 0);
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 0, 12, 0), 0);
    std::vector<TestWindow::Seen> ours;
    for (auto& s : w.seen())
        if (s.message >= 0x8000) ours.push_back(s);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0].message, 0x80C8u);
    EXPECT_EQ(ours[0].wParam, 0xFFFFFFFDu);
    EXPECT_EQ(ours[0].lParam, 0);
    EXPECT_EQ(ours[1].message, 0x8065u);
    EXPECT_EQ(ours[1].wParam, 11u);
    EXPECT_EQ(ours[1].lParam, 16383);
    EXPECT_EQ(ours[2].message, 0x8064u);

    // A window that refuses to close: 1, and it stays.
    EXPECT_EQ(cnc_pnvstatchg(h_, 0, 0, 0, 1), 1);
    EXPECT_TRUE(w.exists());
    closeAnswer = 0;
    EXPECT_EQ(cnc_pnvstatchg(h_, 0, 0, 0, 1), 0);
    EXPECT_FALSE(w.exists());
    // Gone: the word left in the mapping names no window any more.
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 0, 0, 0), 1);
}

TEST_F(ScreenView, AnAnswerOtherThanZeroFails) {
    if (!TestWindow::kRealWindows) GTEST_SKIP() << "no window system";
    TestWindow w([](std::uint32_t, std::uintptr_t, std::intptr_t) { return 2; });
    publish(w.id());
    EXPECT_EQ(cnc_pnvstatchg(h_, 2, 0, 1, 0), 1);
    EXPECT_EQ(cnc_pnvmnghwnd(h_, 1, 0, 0), 1);
    EXPECT_EQ(storedCode(), 1);
}

}  // namespace
