// POSIX files, directories, settings store and folders.
//
// The settings store stands in for the Windows registry: a read-only text file in the
// REGEDIT4 form, at /etc/telma/registry.reg unless TELMA_REGISTRY names another file:
//
//   REGEDIT4
//   ; comment
//   [HKEY_CURRENT_USER\Software\KORVA\QzlibEth]
//   "LogLevel"=dword:00000004
//   [HKEY_LOCAL_MACHINE\Software\KORVA\Qzlog]
//   "AlternativeDrive"=dword:00000000
//
// Hive names may be written HKCU / HKLM. Key and value names compare without regard to
// case. Values of other types are accepted in the file but cannot be read as a dword.
// The file is parsed on every read; a missing or malformed file cannot be read at all.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

namespace {

int toFd(std::intptr_t fd) { return static_cast<int>(fd); }

// Opens without following a final symbolic link and without blocking on a FIFO or device,
// then keeps the descriptor only for a regular file.
int openRegular(const char* path, int accessFlags) {
    if (path == nullptr || *path == '\0') return -1;
    int fd;
    do {
        fd = ::open(path, accessFlags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool ofdLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
    if (fd < 0) return false;
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(offset);
    l.l_len = static_cast<off_t>(length);
    l.l_pid = 0;   // required for open-file-description locks
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &l);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? std::string(v) : std::string(fallback);
}

// ---- settings store -------------------------------------------------------------------

constexpr std::size_t kMaxRegistryBytes = 1u << 20;

struct DwordEntry {
    std::string key;     // "HKEY_CURRENT_USER\SOFTWARE\..." upper-cased, no trailing '\'
    std::string value;   // upper-cased; "" is the default value "@"
    std::optional<std::uint32_t> dword;   // empty: a value of another type
};

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> canonicalKey(std::string_view k) {
    std::string key = upper(trim(k));
    std::size_t slash = key.find('\\');
    std::string hive = key.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : key.substr(slash);
    if (hive == "HKCU") hive = "HKEY_CURRENT_USER";
    if (hive == "HKLM") hive = "HKEY_LOCAL_MACHINE";
    if (hive.empty() || hive.find_first_of("[]\"") != std::string::npos) return std::nullopt;
    key = hive + rest;
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// Parses a quoted name at the start of s; returns the name and moves s past the quote.
std::optional<std::string> quotedName(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string name;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            name += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return name;
        } else {
            name += c;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseDword(std::string_view v) {
    // Allows a trailing comment after the digits.
    std::size_t semi = v.find(';');
    if (semi != std::string_view::npos) v = trim(v.substr(0, semi));
    if (v.empty() || v.size() > 8) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        n = (n << 4) | static_cast<std::uint32_t>(d);
    }
    return n;
}

std::optional<std::vector<DwordEntry>> parseRegistry(std::string_view text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
    std::vector<DwordEntry> entries;
    bool sawHeader = false;
    bool continued = false;   // inside a value that goes on over several lines ("hex:" data)
    std::optional<std::string> section;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

        if (continued) {
            continued = !line.empty() && line.back() == '\\';
            continue;
        }
        if (line.empty() || line.front() == ';') continue;
        if (!sawHeader) {
            if (upper(line) != "REGEDIT4") return std::nullopt;
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') return std::nullopt;
            section = canonicalKey(line.substr(1, line.size() - 2));
            if (!section) return std::nullopt;
            continue;
        }
        if (!section) return std::nullopt;   // a value outside any key

        std::string name;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else {
            auto q = quotedName(line);
            if (!q) return std::nullopt;
            name = *q;
        }
        line = trim(line);
        if (line.empty() || line.front() != '=') return std::nullopt;
        line = trim(line.substr(1));
        DwordEntry e{*section, upper(name), std::nullopt};
        if (line.size() >= 6 && upper(line.substr(0, 6)) == "DWORD:") {
            e.dword = parseDword(trim(line.substr(6)));
            if (!e.dword) return std::nullopt;
        } else if (!line.empty() && line.back() == '\\') {
            continued = true;
        } else if (line.empty()) {
            return std::nullopt;
        }
        entries.push_back(std::move(e));
    }
    if (!sawHeader) return std::nullopt;
    return entries;
}

std::optional<std::string> readSmallFile(const char* path) {
    File f = File::openRead(path);
    if (!f.valid()) return std::nullopt;
    std::string data;
    char chunk[4096];
    std::uint64_t off = 0;
    for (;;) {
        int n = f.readAt(off, chunk, sizeof chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
        off += static_cast<std::uint64_t>(n);
        if (data.size() > kMaxRegistryBytes) return std::nullopt;
    }
    return data;
}

}  // namespace

// ---- File ---------------------------------------------------------------------------------


File File::openExisting(const char* path) { return File(openRegular(path, O_RDWR)); }

File File::openRead(const char* path) { return File(openRegular(path, O_RDONLY)); }

File File::createNew(const char* path) {
    if (path == nullptr || *path == '\0') return File();
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return File();
    // Every user of the machine writes into the same file, whatever the creator's umask.
    ::fchmod(fd, 0666);
    return File(fd);
}

bool File::tryLock(std::uint64_t offset, std::uint64_t length) { return ofdLock(toFd(fd_), F_WRLCK, offset, length); }

void File::unlock(std::uint64_t offset, std::uint64_t length) { ofdLock(toFd(fd_), F_UNLCK, offset, length); }

namespace {
// Moves count bytes at offset with pread or pwrite, going on after partial transfers.
template <class Op>
int transferAt(std::intptr_t fd, std::uint64_t offset, int count, const void* buf, Op op) {
    if (fd < 0 || count < 0 || (count > 0 && buf == nullptr)) return -1;
    int done = 0;
    while (done < count) {
        ssize_t n = op(done, static_cast<std::size_t>(count - done), static_cast<off_t>(offset + std::uint64_t(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}
}  // namespace

int File::readAt(std::uint64_t offset, void* buf, int count) {
    return transferAt(fd_, offset, count, buf, [&](int done, std::size_t n, off_t at) {
        return ::pread(toFd(fd_), static_cast<char*>(buf) + done, n, at);
    });
}

int File::writeAt(std::uint64_t offset, const void* buf, int count) {
    return transferAt(fd_, offset, count, buf, [&](int done, std::size_t n, off_t at) {
        return ::pwrite(toFd(fd_), static_cast<const char*>(buf) + done, n, at);
    });
}

void File::close() {
    if (fd_ >= 0) {
        ::close(toFd(fd_));
        fd_ = -1;
    }
}

bool renameNoReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // File systems without the flag: a hard link also fails when anything, a symbolic link
    // included, already has the new name.
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

bool removeFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

// ---- directories ------------------------------------------------------------------------

int makeDirectory(const char* path, bool sharedByAll) {
    if (path == nullptr || *path == '\0') return ENOENT;
    const mode_t mode = sharedByAll ? 01777 : 0755;
    if (::mkdir(path, mode) != 0) {
        int err = errno;
        return err == EEXIST ? kAlreadyExists : (err != 0 ? err : EIO);
    }
    // Shared: writable by all, with the sticky bit so that only owners remove or rename
    // entries. Otherwise open to all for reading, so that the shared folder below it stays
    // reachable. Set through a descriptor of the directory just made, whatever the umask.
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, mode);
        ::close(fd);
    }
    return 0;
}

// The mode was set when the directory was made; nothing further to grant.
bool grantSharedAccess(const char* dir) { return dir != nullptr; }

char pathSeparator() { return '/'; }

// ---- settings store -----------------------------------------------------------------------

bool registryReadDword(Hive hive, const char* key, const char* value, std::uint32_t& out) {
    if (key == nullptr || value == nullptr) return false;
    std::string path = envOr("TELMA_REGISTRY", "/etc/telma/registry.reg");
    auto text = readSmallFile(path.c_str());
    if (!text) return false;
    auto entries = parseRegistry(*text);
    if (!entries) return false;
    std::string prefix = hive == Hive::CurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\";
    auto wantedKey = canonicalKey(prefix + key);
    if (!wantedKey) return false;
    std::string wantedValue = upper(value);
    std::optional<std::uint32_t> found;
    bool seen = false;
    for (const DwordEntry& e : *entries) {
        if (e.key == *wantedKey && e.value == wantedValue) {
            found = e.dword;   // a later line for the same value wins
            seen = true;
        }
    }
    if (!seen || !found) return false;
    out = *found;
    return true;
}

// ---- folders ------------------------------------------------------------------------------

bool commonAppDataFolder(std::string& out) {
    const char* v = std::getenv("TELMA_APPDATA");
    if (v != nullptr && *v == '\0') return false;   // set but empty: no such folder here
    out = v != nullptr ? std::string(v) : std::string("/var/tmp");
    return true;
}

std::string windowsDirectory() { return envOr("TELMA_WINDIR", "/etc/telma"); }

std::string systemDirectory() { return envOr("TELMA_SYSDIR", "/usr/share/telma"); }

std::string alternativeDriveRoot() { return envOr("TELMA_ALTDRIVE", "/var/opt/"); }

std::string executableFolder() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    std::string exe(buf.data(), static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return std::string();
    return exe.substr(0, slash + 1);
}

}  // namespace plat
