/*
 * Collects the messages sent to a test's own window and lets the test choose the replies. Both
 * builds lead into deliver(), which records first and then asks the answer function: on Windows
 * through a window procedure that finds the object in the window's user data, elsewhere through an
 * endpoint callback. Either route holds the object's address from the constructor until the
 * destructor withdraws it.
 */
#include "support/test_window.h"

#if defined(_WIN32)
#include <windows.h>
#endif

bool TestWindow::got(std::uint32_t message) const {
    for (auto& s : seen_)
        if (s.message == message) return true;
    return false;
}

std::intptr_t TestWindow::deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, bool& answered) {
    // Recorded before the filter below, so seen_ also holds system messages that the test does not
    // answer.
    seen_.push_back({message, wParam, lParam});
    answered = false;
#if defined(_WIN32)
    // Only the messages a test speaks of get its answer; the system's own go their usual way.
    if (message != WM_CLOSE && message < WM_USER) return 0;
#endif
    answered = true;
    return answer_ ? answer_(message, wParam, lParam) : 0;
}

#if defined(_WIN32)

namespace {
constexpr char kClass[] = "TelmaTestWindow";

// user32 is loaded by the first test window, as the library loads it: programs that never
// make one keep without it.
struct User32 {
    // Must stay the first member: the pointers below are initialised in declaration order and are
    // looked up in it.
    HMODULE m = LoadLibraryA("user32.dll");
    template <class F> F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    }
    decltype(&RegisterClassA) registerClass = get<decltype(&RegisterClassA)>("RegisterClassA");
    decltype(&CreateWindowExA) createWindow = get<decltype(&CreateWindowExA)>("CreateWindowExA");
    decltype(&DestroyWindow) destroyWindow = get<decltype(&DestroyWindow)>("DestroyWindow");
    decltype(&DefWindowProcA) defWindowProc = get<decltype(&DefWindowProcA)>("DefWindowProcA");
    decltype(&SetWindowLongPtrA) setLongPtr = get<decltype(&SetWindowLongPtrA)>("SetWindowLongPtrA");
    decltype(&GetWindowLongPtrA) getLongPtr = get<decltype(&GetWindowLongPtrA)>("GetWindowLongPtrA");
    decltype(&GetWindowLongA) getLong = get<decltype(&GetWindowLongA)>("GetWindowLongA");
    decltype(&IsWindow) isWindow = get<decltype(&IsWindow)>("IsWindow");
};
const User32& user32() {
    static const User32 u;
    return u;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The pointer is null while the window is being created and again while the destructor
    // destroys it; messages at those times get the default handling.
    auto* self = reinterpret_cast<TestWindow*>(user32().getLongPtr(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        bool answered = false;
        const std::intptr_t a = self->deliver(msg, wp, lp, answered);
        // A close answered with 0 goes on to DefWindowProc, which destroys the window; a non-zero
        // answer leaves it open.
        if (answered && !(msg == WM_CLOSE && a == 0)) return a;
    }
    return user32().defWindowProc(hwnd, msg, wp, lp);
}

void registerClass() {
    // The static makes the registration run once per process, however many windows are made, since
    // a class name cannot be registered twice.
    static const bool done = [] {
        WNDCLASSA c{};
        c.lpfnWndProc = windowProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = kClass;
        return user32().registerClass(&c) != 0;
    }();
    (void)done;
}
}  // namespace

TestWindow::TestWindow(Answer answer) : answer_(std::move(answer)) {
    registerClass();
    // A message-only window: it needs no display, and it is never seen.
    HWND h = user32().createWindow(0, kClass, "telma test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (h != nullptr) user32().setLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    hwnd_ = h;
    id_ = static_cast<plat::WindowId>(reinterpret_cast<std::uintptr_t>(h));
}

TestWindow::~TestWindow() {
    HWND h = static_cast<HWND>(hwnd_);
    // A WM_CLOSE may have destroyed the window already.
    if (user32().isWindow(h)) {
        // Cleared first, because DestroyWindow sends messages to the window procedure, which would
        // otherwise call into an object being destroyed.
        user32().setLongPtr(h, GWLP_USERDATA, 0);
        user32().destroyWindow(h);
    }
}

bool TestWindow::exists() const { return user32().isWindow(static_cast<HWND>(hwnd_)) != FALSE; }
// Shown by its own state: a message-only window's parent is never visible.
bool TestWindow::visible() const {
    return exists() && (user32().getLong(static_cast<HWND>(hwnd_), GWL_STYLE) & WS_VISIBLE) != 0;
}

#else

TestWindow::TestWindow(Answer answer) : answer_(std::move(answer)) {
    // There is no default procedure to fall back on here, so the answered flag is dropped.
    id_ = plat::openMessageEndpoint([this](std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
        bool answered = false;
        return deliver(m, wp, lp, answered);
    });
}

TestWindow::~TestWindow() { plat::closeMessageEndpoint(id_); }

bool TestWindow::exists() const { return true; }
bool TestWindow::visible() const { return false; }

#endif
