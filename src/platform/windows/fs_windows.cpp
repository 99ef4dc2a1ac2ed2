// Windows files, directories, registry and folders.
#include "platform/fs.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>

namespace plat {

namespace {

// An open file is kept as an integer, and a negative value means not open, which matches
// INVALID_HANDLE_VALUE being -1.
HANDLE toHandle(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

// System libraries are taken from the system folder only.
HMODULE systemLibrary(const char* name) { return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

// A null module yields a null pointer, so callers need to test only the function pointer. Fn must
// match the export's real signature, WINAPI included, because the casts hide any mismatch from the
// compiler.
template <class Fn>
Fn procOf(HMODULE m, const char* name) {
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// Opens without following a final reparse point (symbolic link, junction) and keeps the
// handle only for a regular disk file; devices, pipes and directories are refused.
std::intptr_t openRegular(const char* path, DWORD access, DWORD disposition) {
    if (path == nullptr || *path == '\0') return -1;
    // Without FILE_SHARE_DELETE in the sharing mode, other processes can read and write the file
    // but cannot delete or rename it while this handle is open.
    HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    // The checks run on the opened handle rather than on the path, so the object examined is the
    // one that will be used. A link was opened as itself, so it shows its reparse attribute here
    // and is refused.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(h);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(h);
}

// Locks or unlocks a byte range through one helper, so both directions split the 64-bit values in
// the same way. Locking is exclusive and never waits: a range held through another handle makes it
// return false at once.
bool lockRange(HANDLE h, std::uint64_t offset, std::uint64_t length, bool lock) {
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED ov{};
    // The Windows calls take each 64-bit value as two 32-bit halves: offset 0x100000005 gives
    // Offset 5 and OffsetHigh 1.
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto lo = static_cast<DWORD>(length);
    const auto hi = static_cast<DWORD>(length >> 32);
    if (lock) return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, lo, hi, &ov) != 0;
    return UnlockFileEx(h, 0, lo, hi, &ov) != 0;
}

// An empty string stays empty, so that an unknown folder does not turn into the root of the
// current drive.
std::string withSeparator(std::string s) {
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

}  // namespace

// ---- File ---------------------------------------------------------------------------------


File File::openExisting(const char* path) { return File(openRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)); }

File File::openRead(const char* path) { return File(openRegular(path, GENERIC_READ, OPEN_EXISTING)); }

// Who may write it comes from the folder's inheritable access entries.
File File::createNew(const char* path) { return File(openRegular(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW)); }

bool File::tryLock(std::uint64_t offset, std::uint64_t length) { return fd_ >= 0 && lockRange(toHandle(fd_), offset, length, true); }

// The range must be the same offset and length that tryLock was given, since Windows does not
// release part of a locked range or two adjacent ones together.
void File::unlock(std::uint64_t offset, std::uint64_t length) {
    if (fd_ >= 0) lockRange(toHandle(fd_), offset, length, false);
}

// Loops until count bytes are read or the file ends, and returns the bytes obtained. Asking for
// 100 bytes where 60 remain returns 60; starting at or past the end returns 0. The result is -1
// for bad arguments or when the first read fails, while a failure after some progress returns the
// shorter count.
int File::readAt(std::uint64_t offset, void* buf, int count) {
    if (fd_ < 0 || count < 0 || (count > 0 && buf == nullptr)) return -1;
    int done = 0;
    while (done < count) {
        const std::uint64_t at = offset + static_cast<std::uint64_t>(done);
        // The position travels in the OVERLAPPED structure, so no separate seek is needed. The
        // handle was opened without FILE_FLAG_OVERLAPPED, so the call still completes before it
        // returns.
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!ReadFile(toHandle(fd_), static_cast<char*>(buf) + done, static_cast<DWORD>(count - done), &n, &ov)) {
            // Reading at or beyond the end with an explicit offset is reported as this error
            // rather than as a zero-byte success, so it has to be told apart from a real failure.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

// A result below count means that the write stopped early with part of the data already in the
// file, so callers must compare it with count and not just test for -1.
int File::writeAt(std::uint64_t offset, const void* buf, int count) {
    if (fd_ < 0 || count < 0 || (count > 0 && buf == nullptr)) return -1;
    int done = 0;
    while (done < count) {
        const std::uint64_t at = offset + static_cast<std::uint64_t>(done);
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!WriteFile(toHandle(fd_), static_cast<const char*>(buf) + done, static_cast<DWORD>(count - done), &n, &ov))
            return done > 0 ? done : -1;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

void File::close() {
    if (fd_ >= 0) {
        CloseHandle(toHandle(fd_));
        // Marks the object as closed, so a second close does nothing and later reads and writes
        // return -1 instead of using a handle value that Windows may have given to another object.
        fd_ = -1;
    }
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING fails when anything has the new name.
bool renameNoReplace(const char* from, const char* to) {
    // Flags of 0 also leave out MOVEFILE_COPY_ALLOWED, so moving a file to another volume fails
    // rather than becoming a copy and a delete.
    return from != nullptr && to != nullptr && MoveFileExA(from, to, 0) != 0;
}

bool removeFile(const char* path) { return path != nullptr && DeleteFileA(path) != 0; }

// ---- directories ------------------------------------------------------------------------

// The access of a shared directory is set by grantSharedAccess.
int makeDirectory(const char* path, bool /*sharedByAll*/) {
    if (path == nullptr || *path == '\0') return ERROR_PATH_NOT_FOUND;
    if (CreateDirectoryA(path, nullptr)) return 0;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS) return kAlreadyExists;
    // Zero means success to the caller, so a failure that left no error code is turned into a
    // general one.
    return err != 0 ? static_cast<int>(err) : ERROR_GEN_FAILURE;
}

// One inheritable entry for the machine's users: read, write and traverse, so that every
// user's processes can create and write the log. Deleting, changing the access list or the
// owner is not granted, and the entries inherited from the parent stay in force.
bool grantSharedAccess(const char* dir) {
    if (dir == nullptr || *dir == '\0') return false;
    using AllocSid = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                   DWORD, PSID*);
    using AddAce = BOOL(WINAPI*)(PACL, DWORD, DWORD, DWORD, PSID);
    using InitAcl = BOOL(WINAPI*)(PACL, DWORD, DWORD);
    using SetNamed = DWORD(WINAPI*)(LPSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
    using FreeSidFn = PVOID(WINAPI*)(PSID);

    HMODULE adv = systemLibrary("advapi32.dll");
    auto allocSid = procOf<AllocSid>(adv, "AllocateAndInitializeSid");
    auto addAce = procOf<AddAce>(adv, "AddAccessAllowedAceEx");
    auto initAcl = procOf<InitAcl>(adv, "InitializeAcl");
    auto setNamed = procOf<SetNamed>(adv, "SetNamedSecurityInfoA");
    auto freeSid = procOf<FreeSidFn>(adv, "FreeSid");
    // A library that failed to load leaves all five pointers null, so this one test covers both
    // cases. It comes before the SID is allocated, so there is nothing to free yet.
    if (!allocSid || !addAce || !initAcl || !setNamed || !freeSid) return false;

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    if (!allocSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users)) return false;

    constexpr DWORD kSidLength = 8 + 4 * 2;   // revision, count, authority, two sub-authorities
    // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, so that is subtracted before
    // the full SID length is added: 8 + 12 - 4 + 16 = 32 bytes, and the buffer adds 8 spare ones.
    // A SID with more sub-authorities or a second entry needs this sum changed.
    constexpr DWORD kAclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + kSidLength;
    alignas(DWORD) unsigned char aclBuf[kAclSize + 8] = {};
    auto* acl = reinterpret_cast<PACL>(aclBuf);
    constexpr DWORD kMask = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;
    bool ok = initAcl(acl, sizeof aclBuf, ACL_REVISION) &&
              addAce(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, kMask, users);
    if (ok) {
        // SetNamedSecurityInfoA takes a non-const string, hence the local copy. The list replaces
        // the directory's own explicit entries rather than being merged with them.
        std::string path(dir);
        ok = setNamed(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr) ==
             ERROR_SUCCESS;
    }
    freeSid(users);
    return ok;
}

char pathSeparator() { return '\\'; }

// ---- registry -------------------------------------------------------------------------------

// Opened for querying only: the library never writes the registry. Only REG_DWORD values
// are taken; a value of another type does not count as set.
bool registryReadDword(Hive hive, const char* key, const char* value, std::uint32_t& out) {
    // out is written only on success, so a caller can preset its default and ignore a false
    // result.
    if (key == nullptr || value == nullptr) return false;
    HKEY root = hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) return false;
    out = data;
    return true;
}

// ---- folders ------------------------------------------------------------------------------

bool commonAppDataFolder(std::string& out) {
    OSVERSIONINFOA vi{};
    // GetVersionExA fails unless the structure's size is filled in first.
    vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const bool recent = GetVersionExA(&vi) && vi.dwMajorVersion >= 6;
#pragma GCC diagnostic pop
    if (!recent) return false;
    using GetFolder = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    // Stays loaded: the lookup may be needed again while no location is resolved.
    auto getFolder = procOf<GetFolder>(systemLibrary("Shell32.dll"), "SHGetFolderPathA");
    if (!getFolder) return false;
    char buf[MAX_PATH + 1] = {};
    if (getFolder(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0 /* SHGFP_TYPE_CURRENT */, buf) != S_OK) return false;
    buf[MAX_PATH] = '\0';
    out = buf;
    return !out.empty();
}

std::string windowsDirectory() {
    char buf[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryA(buf, MAX_PATH);
    // On success n excludes the terminating NUL; when the buffer is too small it is the size
    // required. The upper bound therefore rejects a path that did not fit instead of building a
    // string from it.
    return n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string();
}

std::string systemDirectory() {
    char buf[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryA(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string();
}

std::string alternativeDriveRoot() { return "D:\\"; }

std::string executableFolder() {
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // GetModuleFileNameA cuts a long path and returns the buffer size, so n equal to MAX_PATH
    // means a truncated name, whose folder could be wrong.
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string exe(buf, n);
    std::size_t sep = exe.find_last_of("\\/");
    if (sep == std::string::npos) return std::string();
    // The cut drops the separator and withSeparator puts back a backslash: "C:\run.exe" becomes
    // "C:" and then "C:\".
    return withSeparator(exe.substr(0, sep));
}

}  // namespace plat
