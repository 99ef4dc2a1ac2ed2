// Named file mappings (session namespace, default security) and window messages.
#include "platform/ipc.h"

#include <windows.h>

#include "platform/ipc_internal.h"

namespace plat {

namespace {
// A published handle is the window's 32 bits; wider handles are their sign extension.
HWND toHwnd(WindowId w) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(w))); }

// The window functions come from user32, loaded the first time a window is spoken to: a
// process that never does so does not carry the window system's library.
struct User32 {
    decltype(&IsWindow) isWindow = nullptr;
    decltype(&SendMessageTimeoutA) sendMessageTimeout = nullptr;
    decltype(&ShowWindow) showWindow = nullptr;
};
const User32& user32() {
    static const User32 fns = [] {
        User32 f;
        HMODULE m = LoadLibraryA("user32.dll");
        if (m == nullptr) return f;
        f.isWindow = reinterpret_cast<decltype(&IsWindow)>(reinterpret_cast<void*>(GetProcAddress(m, "IsWindow")));
        f.sendMessageTimeout = reinterpret_cast<decltype(&SendMessageTimeoutA)>(
            reinterpret_cast<void*>(GetProcAddress(m, "SendMessageTimeoutA")));
        f.showWindow =
            reinterpret_cast<decltype(&ShowWindow)>(reinterpret_cast<void*>(GetProcAddress(m, "ShowWindow")));
        return f;
    }();
    return fns;
}

// What a view really makes readable: its region, whole pages.
std::size_t viewSize(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) == 0) return 0;
    return static_cast<std::size_t>(info.RegionSize);
}
}  // namespace

SharedMapping::Open SharedMapping::openRead(const std::string& name, SharedMapping& out) {
    out.close();
    detail::noteMappingOpen(name);
    const std::string n = detail::mappingName(name);
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, n.c_str());
    if (h == nullptr) return Open::Absent;
    void* v = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    const std::size_t size = v != nullptr ? viewSize(v) : 0;
    if (v == nullptr || size == 0) {
        if (v != nullptr) UnmapViewOfFile(v);
        CloseHandle(h);
        return Open::NoView;
    }
    out.view_ = static_cast<std::uint8_t*>(v);
    out.size_ = size;
    out.handle_ = reinterpret_cast<std::intptr_t>(h);
    return Open::Mapped;
}

bool SharedMapping::create(const std::string& name, std::size_t size) {
    close();
    if (size == 0 || size > 0xFFFFFFFFu) return false;
    const std::string n = detail::mappingName(name);
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                  n.c_str());
    if (h == nullptr) return false;
    void* v = MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, size);
    if (v == nullptr) {
        CloseHandle(h);
        return false;
    }
    view_ = static_cast<std::uint8_t*>(v);
    size_ = size;
    writable_ = true;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    created_ = true;
    name_ = n;
    return true;
}

void SharedMapping::unmap() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
    size_ = 0;
    writable_ = false;
}

void SharedMapping::close() {
    unmap();
    // The mapping goes when its last handle, this one or another program's, is closed.
    if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
    created_ = false;
    name_.clear();
}

bool isWindow(WindowId w) { return w != 0 && user32().isWindow != nullptr && user32().isWindow(toHwnd(w)) != FALSE; }

std::optional<std::intptr_t> sendMessage(WindowId w, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam, std::uint32_t timeoutMs) {
    // A published word is one window: never every window at once.
    if (w == 0 || toHwnd(w) == HWND_BROADCAST || user32().sendMessageTimeout == nullptr) return std::nullopt;
    DWORD_PTR answer = 0;
    if (user32().sendMessageTimeout(toHwnd(w), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam),
                            SMTO_BLOCK, timeoutMs, &answer) == 0)
        return std::nullopt;
    return static_cast<std::intptr_t>(answer);
}

void showWindow(WindowId w, int showCode) {
    if (user32().showWindow != nullptr) user32().showWindow(toHwnd(w), showCode);
}

}  // namespace plat
