// Platform layer: files with byte-range locks, directories, registry values and folders.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

constexpr int kAlreadyExists = 183;    // ERROR_ALREADY_EXISTS

class File {
public:
    File() = default;
    ~File();
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading and writing, shared; never follows a symbolic link.
    static File openExisting(const char* path);
    // Creates a new file exclusively (fails when it exists); shared by all users.
    static File createNew(const char* path);
    // Opens a file for reading only; never follows a symbolic link.
    static File openRead(const char* path);

    bool valid() const { return fd_ >= 0; }
    // Byte-range lock that excludes other handles in this and other processes; one try.
    bool tryLock(std::uint64_t offset, std::uint64_t length);
    void unlock(std::uint64_t offset, std::uint64_t length);
    int readAt(std::uint64_t offset, void* buf, int count);
    int writeAt(std::uint64_t offset, const void* buf, int count);
    void close();
private:
    explicit File(std::intptr_t fd) : fd_(fd) {}
    std::intptr_t fd_ = -1;
};

// 0 created; kAlreadyExists; another code on failure. sharedByAll: writable by every user,
// with only owners able to remove or rename entries; otherwise every user may enter it and
// read it and only its owner writes in it, as a folder under the machine's common folders
// inherits. Either holds whatever the creator's umask; an existing directory keeps its rights.
int makeDirectory(const char* path, bool sharedByAll);

// Gives a file a new name only when nothing (not even a symbolic link) has that name yet.
bool renameNoReplace(const char* from, const char* to);
// Removes a directory entry; a symbolic link itself, never its target.
bool removeFile(const char* path);

char pathSeparator();

enum class Hive { CurrentUser, LocalMachine };
// Read-only registry read of a 4-byte value. POSIX: a REGEDIT4 text file named by
// TELMA_REGISTRY (default /etc/telma/registry.reg), parsed on each read.
bool registryReadDword(Hive hive, const char* key, const char* value, std::uint32_t& out);

// Folder lookups of the log location.
// false: not available (on POSIX when TELMA_APPDATA is set but empty; unset gives "/var/tmp").
bool commonAppDataFolder(std::string& out);
std::string windowsDirectory();
std::string systemDirectory();
std::string alternativeDriveRoot();           // "D:\" on Windows
std::string executableFolder();               // the running program's folder, with a trailing separator

}  // namespace plat

namespace plat {
// Lets every user of the machine write into a log directory that this library made.
// Returns true when applied.
bool grantSharedAccess(const char* dir);
}  // namespace plat
