// A window of the test's own that other code can send messages to: a real hidden window on
// Windows (message-only, created on the test's thread, so that messages sent from that thread
// reach it directly), an endpoint of the platform's in-process message channel elsewhere.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ipc.h"

class TestWindow {
public:
    struct Seen {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    // The answer to each message; WM_CLOSE answered 0 closes a real window as usual.
    using Answer = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

    explicit TestWindow(Answer answer);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    plat::WindowId id() const { return id_; }
    // The messages the window got, in order (on Windows the system's own among them).
    std::vector<Seen> seen() const { return seen_; }
    bool got(std::uint32_t message) const;
    bool exists() const;    // Windows: the window was not destroyed
    bool visible() const;   // Windows: shown (its own visible state)

    static constexpr bool kRealWindows =
#if defined(_WIN32)
        true;
#else
        false;
#endif

    // What the window procedure calls; not for tests.
    std::intptr_t deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, bool& answered);

private:
    Answer answer_;
    plat::WindowId id_ = 0;
    void* hwnd_ = nullptr;
    std::vector<Seen> seen_;
};
