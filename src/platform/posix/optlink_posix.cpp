// Optical-link port on POSIX. There is no driver here, so the device never opens unless a
// test plugs one in; the node mutex is an open-file-description lock on a private file, and
// the simulator memory a POSIX shared-memory object mapped read-only.
#include "platform/internal.h"
#include "platform/optlink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace plat {

namespace {


// Windows object names carry a namespace ("Global\"); the rest becomes a file name.
std::string plainName(const char* name) {
    std::string s(name ? name : "");
    if (const auto sep = s.rfind('\\'); sep != std::string::npos) s.erase(0, sep + 1);
    for (auto& c : s)
        if (c == '/') c = '_';
    return objectNamePrefix() + s;
}

bool privateDir(const std::string& dir) {
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A directory that only this user can enter: the session's runtime dir, else one under /tmp.
std::string runtimeDir() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/' && privateDir(x)) return x;
    const std::string dir = "/tmp/telma-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateDir(dir) ? dir : std::string();
}

class FileLockMutex final : public NamedMutex {
public:
    explicit FileLockMutex(int fd) : fd_(fd) {}
    ~FileLockMutex() override { ::close(fd_); }
    void wait() override {
        struct flock fl = whole(F_WRLCK);
        while (fcntl(fd_, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
        }
    }
    bool tryWait() override {
        struct flock fl = whole(F_WRLCK);
        return fcntl(fd_, F_OFD_SETLK, &fl) == 0;
    }
    void release() override {
        struct flock fl = whole(F_UNLCK);
        fcntl(fd_, F_OFD_SETLK, &fl);
    }
private:
    static struct flock whole(short type) {
        struct flock fl{};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        return fl;
    }
    int fd_;
};

class MappedView final : public SharedView {
public:
    MappedView(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}
    ~MappedView() override { munmap(const_cast<unsigned char*>(p_), n_); }
    const unsigned char* data() const override { return p_; }
    std::size_t size() const override { return n_; }
private:
    const unsigned char* p_;
    std::size_t n_;
};

}  // namespace

std::unique_ptr<OptlDevice> openOptlDevice() {
    if (OptlDriverOpen open = detail::pluggedOptlDriver()) return open();
    return nullptr;
}


bool isNtGeneration() { return true; }


std::unique_ptr<NamedMutex> NamedMutex::create(const char* name) {
    const std::string dir = runtimeDir();
    if (dir.empty()) return nullptr;
    const std::string path = dir + "/" + plainName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileLockMutex>(fd);
}

std::unique_ptr<SharedView> SharedView::openReadOnly(const char* name) {
    const std::string shm = "/" + plainName(name);
    const int fd = shm_open(shm.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const auto n = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    return std::make_unique<MappedView>(static_cast<const unsigned char*>(p), n);
}

}  // namespace plat
