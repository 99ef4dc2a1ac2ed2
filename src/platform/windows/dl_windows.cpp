// Backend libraries on Windows: loaded by their file names, never from the current directory.
#include "platform/dl.h"

#include <windows.h>

#include <cctype>
#include <mutex>
#include <string>

namespace plat {

namespace {

// A library and the libraries it needs come from its own folder, the program's folder and
// the system folders; the current directory and PATH are never searched.
constexpr DWORD kSearchAbsolute = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
constexpr DWORD kSearchBare = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

bool isAbsolute(const std::string& p) {
    if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/'))
        return true;
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

std::string baseName(const char* windowsName) {
    std::string base(windowsName ? windowsName : "");
    const auto sep = base.find_last_of("\\/");
    if (sep != std::string::npos) base.erase(0, sep + 1);
    return base;
}

void* openAt(const std::string& path, DWORD flags) {
    return reinterpret_cast<void*>(LoadLibraryExA(path.c_str(), nullptr, flags));
}

// The folder of the module that holds this code, with a trailing separator.
std::string ownFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ownFolder), &self))
        return {};
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(self, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::string path(buf, n);
    const auto sep = path.find_last_of("\\/");
    if (sep == std::string::npos || !isAbsolute(path)) return {};
    return path.substr(0, sep + 1);
}

std::mutex firstFolderLock;
std::string firstFolder;

std::string firstLibraryFolder() {
    std::lock_guard<std::mutex> g(firstFolderLock);
    return firstFolder;
}

}  // namespace

void setFirstLibraryFolder(const std::string& dir) {
    std::lock_guard<std::mutex> g(firstFolderLock);
    firstFolder = dir;
}

std::string sharedLibraryName(const char* windowsName) { return baseName(windowsName); }

void* loadLibrary(const char* windowsName) {
    const std::string file = sharedLibraryName(windowsName);
    if (file.empty()) return nullptr;
    if (const std::string dir = firstLibraryFolder(); !dir.empty() && isAbsolute(dir)) {
        if (void* m = openAt(dir + "\\" + file, kSearchAbsolute)) return m;
    }
    if (const std::string own = ownFolder(); !own.empty()) {
        if (void* m = openAt(own + file, kSearchAbsolute)) return m;
    }
    return openAt(file, kSearchBare);
}

// GetProcAddress looks only at the module's own export table.
void* findSymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeLibrary(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace plat
