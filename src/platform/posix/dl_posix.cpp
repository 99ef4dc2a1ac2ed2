// Backend libraries on POSIX: Windows file names mapped to shared objects, loaded locally, and
// lookups limited to the module's own definitions as GetProcAddress does.
#include "platform/dl.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <mutex>
#include <string>

namespace plat {

std::string sharedLibraryName(const char* windowsName) {
    std::string base(windowsName ? windowsName : "");
    const auto sep = base.find_last_of("\\/");
    if (sep != std::string::npos) base.erase(0, sep + 1);
    if (base.size() > 4) {
        std::string ext = base.substr(base.size() - 4);
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".dll") base.resize(base.size() - 4);
    }
    for (auto& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "lib" + base + ".so";
}

namespace {

void* openAt(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path(info.dli_fname);
    const auto sep = path.rfind('/');
    if (sep == std::string::npos || path[0] != '/') return {};  // a relative name would mean the cwd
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

void* loadLibrary(const char* windowsName) {
    const std::string file = sharedLibraryName(windowsName);
    if (file == "lib.so") return nullptr;
    if (const std::string dir = firstLibraryFolder(); !dir.empty() && dir[0] == '/') {
        if (void* m = openAt(dir + "/" + file)) return m;
    }
    if (const std::string own = ownFolder(); !own.empty()) {
        if (void* m = openAt(own + file)) return m;
    }
    // A bare name: the loader's own path (environment, run path, cache, system folders).
    return openAt(file);
}

void* findSymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    dlerror();
    void* sym = dlsym(module, name);
    if (sym == nullptr) return nullptr;
    // dlsym also searches the module's dependencies; keep only the module's own definitions.
    link_map* own = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return nullptr;
    Dl_info info{};
    link_map* where = nullptr;
    if (dladdr1(sym, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0 || where != own)
        return nullptr;
    return sym;
}

void freeLibrary(void* module) {
    if (module) dlclose(module);
}

}  // namespace plat
