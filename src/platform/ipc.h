// Platform layer: how the library meets other programs on the same PC. Named shared
// mappings (read-only views of what another program publishes, and read-write records the
// library publishes for one) and window messages to another program's window.
//
// Where there is no window system (POSIX), mappings are POSIX shared-memory objects of mode
// 0600 and window messages travel on an in-process channel: a window is an endpoint that a
// component of the same process opened, and no window is a real one (isWindow is false).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat {

class SharedMapping {
public:
    enum class Open { Mapped, Absent, NoView };

    SharedMapping() = default;
    ~SharedMapping() { close(); }
    SharedMapping(SharedMapping&& o) noexcept { take(o); }
    SharedMapping& operator=(SharedMapping&& o) noexcept {
        if (this != &o) {
            close();
            take(o);
        }
        return *this;
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    // Opens the mapping of that name for reading and maps all of it: Absent when no such
    // mapping exists, NoView when it exists but cannot be mapped.
    static Open openRead(const std::string& name, SharedMapping& out);
    // Creates the mapping of that name (or opens the one that exists) read-write, at least
    // size bytes, and maps size bytes for writing. False when either step fails.
    bool create(const std::string& name, std::size_t size);

    bool mapped() const { return view_ != nullptr; }
    const std::uint8_t* data() const { return view_; }
    std::uint8_t* writable() { return writable_ ? view_ : nullptr; }
    // The bytes the view makes readable: nothing past them may be read.
    std::size_t size() const { return size_; }
    // Gives the view up and keeps the mapping itself, so that it stays there for another program.
    void unmap();
    // Gives the view and the mapping up. A mapping this object created disappears with it.
    void close();

private:
    void take(SharedMapping& o) noexcept {
        view_ = o.view_;
        size_ = o.size_;
        writable_ = o.writable_;
        handle_ = o.handle_;
        created_ = o.created_;
        name_ = std::move(o.name_);
        o.view_ = nullptr;
        o.size_ = 0;
        o.writable_ = false;
        o.handle_ = kNoHandle;
        o.created_ = false;
    }
    static constexpr std::intptr_t kNoHandle = -1;
    std::uint8_t* view_ = nullptr;
    std::size_t size_ = 0;
    bool writable_ = false;
    std::intptr_t handle_ = kNoHandle;   // the mapping object (a descriptor or a kernel handle)
    bool created_ = false;               // this object made it (POSIX: it removes the name again)
    std::string name_;
};

// For tests: a prefix put before every mapping name, so that test programs running at the
// same time keep apart. Empty by default.
void setMappingPrefixForTests(const std::string& prefix);
// For tests: called with the name before every attempt of SharedMapping::openRead.
void setMappingOpenHookForTests(void (*hook)(const std::string& name));

// A window as programs publish it to each other: its handle's 32 bits.
using WindowId = std::uint32_t;

// True when the system knows the handle as a window.
bool isWindow(WindowId w);
// Sends the message to that one window and waits for the answer up to timeoutMs, the calling
// thread handling nothing else meanwhile (SMTO_BLOCK). Nothing when the message could not be
// delivered or no answer came in time; the broadcast handle is no window.
std::optional<std::intptr_t> sendMessage(WindowId w, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam, std::uint32_t timeoutMs);
// Shows the window in the given way (the show codes of ShowWindow); its answer is not wanted.
void showWindow(WindowId w, int showCode);

#if !defined(_WIN32)
// The in-process channel: an endpoint answers every message sent to its id, on the sender's
// thread. Ids are never 0 and never reused while the process lives.
using MessageEndpoint = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;
WindowId openMessageEndpoint(MessageEndpoint answer);
void closeMessageEndpoint(WindowId w);
#endif

}  // namespace plat
