// Leaving the process with a handle open to a controller that never answers the close: the
// thread that ends the process releases nothing of its own, and the unload's bounded closes
// end it, whatever the handle's time-out.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/entry.h"
#include "platform/sys.h"
#include "support/corefixture.h"

using namespace core;

namespace {
// A slow scale: what the child's scheduling costs in real time counts four times on its
// clock, so a loaded machine (or a sanitizer) keeps a margin of about 0.4 s of real time.
constexpr std::uint32_t kClockScale = 4;
// The unload's bound (4 s) and that margin, still well below the 6 s that a handle's own
// 5 s time-out took before the bound covered the whole exit.
constexpr std::uint32_t kLeaveBoundMs = 5500;

std::uint32_t g_leaveStart = 0;

// Registered first, so it runs last: how long leaving took, on the child's clock.
void reportLeave() {
    const std::uint32_t took = plat::tickMs() - g_leaveStart;
    std::_Exit(took <= kLeaveBoundMs ? 0 : 3);
}
// The shared library's unload runs after the thread-exit work of the thread that calls exit().
void unloadLibrary() { processDetach(); }
}  // namespace

using Exit = CoreTest;

TEST_F(Exit, LeavingTheProcessTakesAtMostTheUnloadBound) {
    for (long timeout : {0L, 5L}) {
        SCOPED_TRACE(testing::Message() << "time-out " << timeout);
        emu::Emulator e;
        e.setFault(emu::Step::Close1, emu::Fault::Silence);
        e.setFault(emu::Step::Close2, emu::Fault::Silence);
        const std::string host = e.host();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            plat::setClockScale(kClockScale);
            unsigned short h = 0;
            if (cnc_allclibhndl3(host.c_str(), e.port(), timeout, &h) != 0) std::_Exit(2);
            std::atexit(reportLeave);
            std::atexit(unloadLibrary);
            g_leaveStart = plat::tickMs();
            std::exit(0);   // as a return from main does
        }
        // A generous real bound: the child needs about 1 s; one that hangs is stopped.
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 3000 && done == 0; ++i) {
            done = waitpid(pid, &status, WNOHANG);
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "leaving hangs";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the open failed, 3: leaving took longer than the bound";
        EXPECT_GE(countType(e.received(), 0x02, 1), 1u) << "the close was sent";
    }
}

#ifdef TELMA_EXIT_CHILD
// The same through the shared library in a program of its own, which returns from main,
// ends the process from another thread, or unloads the library, with a real clock: the unload
// bound is 4 s, a child that hangs is stopped after 20 s.
TEST_F(Exit, ProgramsOnTheSharedLibraryLeaveWithinTheUnloadBound) {
    struct Case {
        const char* mode;
        long timeout;
    } cases[] = {{"return", 0}, {"return", 5}, {"return", 60}, {"thread", 0}, {"unload", 0}};
    constexpr int kCases = sizeof cases / sizeof cases[0];
    emu::Emulator e(kCases);
    struct Child {
        pid_t pid = -1;
        int status = 0;
        bool done = false;
        std::chrono::steady_clock::duration took{};
    } children[kCases];
    // The children's environment: this one's, without leak checking at their exit (the
    // library's tables are meant to outlive it, and a leak check from a second thread fails).
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** v = environ; *v != nullptr; ++v) {
        if (std::strncmp(*v, "ASAN_OPTIONS=", 13) == 0)
            asan = std::string(*v) + ":detect_leaks=0";
        else
            env.emplace_back(*v);
    }
    env.push_back(asan);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCases; ++i) {
        e.setFault(emu::Step::Close1, emu::Fault::Silence, {}, i);
        e.setFault(emu::Step::Close2, emu::Fault::Silence, {}, i);
        const std::string host = e.host(i), port = std::to_string(e.port()), t = std::to_string(cases[i].timeout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execle(TELMA_EXIT_CHILD, TELMA_EXIT_CHILD, TELMA_E1_LIBRARY, host.c_str(), port.c_str(), t.c_str(),
                   cases[i].mode, static_cast<char*>(nullptr), envp.data());
            std::_Exit(127);
        }
        children[i].pid = pid;
    }
    for (int left = kCases; left > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
        for (Child& c : children) {
            if (c.done || waitpid(c.pid, &c.status, WNOHANG) != c.pid) continue;
            c.done = true;
            c.took = std::chrono::steady_clock::now() - start;
            --left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < kCases; ++i) {
        Child& c = children[i];
        SCOPED_TRACE(testing::Message() << cases[i].mode << ", time-out " << cases[i].timeout);
        if (!c.done) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &c.status, 0);
            ADD_FAILURE() << "leaving hangs";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << "status " << c.status;
        EXPECT_LT(c.took, std::chrono::seconds(15));
    }
    const auto got = e.received();
    for (int i = 0; i < kCases; ++i) {
        size_t closes = 0;
        for (const auto& r : got) closes += r.addr == i && r.type == 0x02 && r.channel == 1 ? 1 : 0;
        EXPECT_EQ(closes, 1u) << cases[i].mode << ": the close was sent";
    }
}
#endif
#endif
