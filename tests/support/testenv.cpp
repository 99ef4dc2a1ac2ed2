#include "support/testenv.h"

#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>

#include "platform/fs.h"
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "core/entry.h"

namespace testenv {

namespace {
std::string g_dir;
}

#ifdef _WIN32
// The log lies in the machine's common application-data folder and the registry values are
// the machine's own, so the Windows run goes one test process at a time; each starts with
// no log file, as a fresh folder gives on POSIX. The folder made here is for the tests' files.
void setUp() {
    char tmp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, tmp);
    g_dir = std::string(tmp) + "telma-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    std::error_code ec;
    std::filesystem::create_directories(g_dir, ec);
    for (const char* sub : {"appdata", "windows", "system", "altdrive"})
        std::filesystem::create_directories(g_dir + "\\" + sub, ec);
    _putenv_s("TELMA_TEST_DIR", g_dir.c_str());
    std::string common;
    if (plat::commonAppDataFolder(common)) {
        if (common.back() != '\\') common += '\\';
        DeleteFileA((common + "KORVA\\Qzlib\\QZLIBETH.LOG").c_str());
    }
}
#else
void setUp() {
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-test-XXXXXX";
    if (mkdtemp(g_dir.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    namespace fs = std::filesystem;
    for (const char* sub : {"appdata", "windows", "system", "altdrive"}) fs::create_directories(g_dir + "/" + sub);
    setenv("TELMA_TEST_DIR", g_dir.c_str(), 1);
    setenv("TELMA_REGISTRY", (g_dir + "/registry.reg").c_str(), 1);
    setenv("TELMA_APPDATA", (g_dir + "/appdata").c_str(), 1);
    setenv("TELMA_WINDIR", (g_dir + "/windows").c_str(), 1);
    setenv("TELMA_SYSDIR", (g_dir + "/system").c_str(), 1);
    setenv("TELMA_ALTDRIVE", (g_dir + "/altdrive/").c_str(), 1);
}
#endif

void tearDown() {
    if (!g_dir.empty() && !getenv("TELMA_KEEP_TEST_DIR")) {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }
}

std::string dir() { return g_dir; }

void attach() { core::processAttach(); }

#ifdef _WIN32
bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
bool underWine() { return false; }
#endif

}  // namespace testenv
