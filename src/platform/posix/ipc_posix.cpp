// Named mappings as POSIX shared-memory objects, and the in-process message channel that
// stands in for window messages where there is no window system.
#include "platform/ipc.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ipc_internal.h"

namespace plat {

namespace {
// Object names are one path component after the slash.
std::string objectName(const std::string& name) {
    // The loop below starts at 1 to keep the leading slash; later slashes become underscores, so a
    // mapped name of "a/b" ends up as "/a_b".
    std::string n = "/" + detail::mappingName(name);
    for (std::size_t i = 1; i < n.size(); ++i)
        if (n[i] == '/') n[i] = '_';
    return n;
}
}  // namespace

// Absent covers every failure to open the object by name; NoView means it was there but was empty
// or could not be mapped. Because out is closed first, it stays empty on both failures, and since
// created_ stays false, closing a reader does not remove the name.
SharedMapping::Open SharedMapping::openRead(const std::string& name, SharedMapping& out) {
    out.close();
    detail::noteMappingOpen(name);
    const std::string n = objectName(name);
    const int fd = ::shm_open(n.c_str(), O_RDONLY, 0);
    if (fd < 0) return Open::Absent;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return Open::NoView;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* v = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (v == MAP_FAILED) {
        ::close(fd);
        return Open::NoView;
    }
    out.view_ = static_cast<std::uint8_t*>(v);
    out.size_ = size;
    out.handle_ = fd;
    return Open::Mapped;
}

bool SharedMapping::create(const std::string& name, std::size_t size) {
    close();
    if (size == 0) return false;
    const std::string n = objectName(name);
    bool made = true;
    // O_EXCL shows whether this call made the object. That decides who removes the name later: an
    // object that already existed is only opened, and is left in place on failure and on close.
    int fd = ::shm_open(n.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::shm_open(n.c_str(), O_RDWR, 0);
    }
    if (fd < 0) return false;
    struct stat st {};
    // An object is grown but not shrunk, since cutting it would take pages away from others who
    // have it mapped. With 4096 bytes present and 1000 asked for, it stays at 4096 and only the
    // first 1000 are mapped.
    if (::fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) < size &&
                                   ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        ::close(fd);
        if (made) ::shm_unlink(n.c_str());
        return false;
    }
    void* v = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (v == MAP_FAILED) {
        ::close(fd);
        if (made) ::shm_unlink(n.c_str());
        return false;
    }
    view_ = static_cast<std::uint8_t*>(v);
    size_ = size;
    writable_ = true;
    handle_ = fd;
    created_ = made;
    name_ = n;
    return true;
}

// Drops only the view; the descriptor, the name and the duty to remove it stay until close().
void SharedMapping::unmap() {
    if (view_ != nullptr) ::munmap(view_, size_);
    view_ = nullptr;
    size_ = 0;
    writable_ = false;
}

void SharedMapping::close() {
    unmap();
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = kNoHandle;
    // A POSIX object outlives its last descriptor: the one who made it takes the name away.
    if (created_) ::shm_unlink(name_.c_str());
    created_ = false;
    name_.clear();
}

// ---------------------------------------------------------------- the message channel

namespace {
struct Channel {
    std::mutex m;
    std::map<WindowId, std::shared_ptr<MessageEndpoint>> endpoints;
    WindowId next = 0x10010;
};
Channel& channel() {
    // The mutex guards both the map and the next id.
    static Channel* c = new Channel;   // lives to the very end: endpoints may close at exit
    return *c;
}
}  // namespace

bool isWindow(WindowId) { return false; }

std::optional<std::intptr_t> sendMessage(WindowId w, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam, std::uint32_t) {
    std::shared_ptr<MessageEndpoint> e;
    {
        Channel& c = channel();
        std::lock_guard g(c.m);
        auto it = c.endpoints.find(w);
        if (it == c.endpoints.end()) return std::nullopt;
        // The handler is copied out under the lock and called after it, on the sender's thread. It
        // may therefore send, open or close endpoints itself without deadlock, and it stays alive
        // if its endpoint is closed meanwhile.
        e = it->second;
    }
    return (*e)(message, wParam, lParam);
}

void showWindow(WindowId, int) {}

WindowId openMessageEndpoint(MessageEndpoint answer) {
    Channel& c = channel();
    std::lock_guard g(c.m);
    const WindowId id = c.next;
    // Ids go up in steps of 4, 0x10010 and then 0x10014, and closing an endpoint does not give its
    // id back.
    c.next += 4;
    c.endpoints[id] = std::make_shared<MessageEndpoint>(std::move(answer));
    return id;
}

// An unknown id is ignored. A handler already running is not waited for.
void closeMessageEndpoint(WindowId w) {
    Channel& c = channel();
    std::lock_guard g(c.m);
    c.endpoints.erase(w);
}

}  // namespace plat
