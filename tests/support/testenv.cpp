#include "support/testenv.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/entry.h"

namespace testenv {

namespace {
std::string g_dir;
}

void setUp() {
    char tmpl[] = "/tmp/telma-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_dir = tmpl;
    namespace fs = std::filesystem;
    for (const char* sub : {"appdata", "windows", "system", "altdrive"}) fs::create_directories(g_dir + "/" + sub);
    setenv("TELMA_TEST_DIR", g_dir.c_str(), 1);
    setenv("TELMA_REGISTRY", (g_dir + "/registry.reg").c_str(), 1);
    setenv("TELMA_APPDATA", (g_dir + "/appdata").c_str(), 1);
    setenv("TELMA_WINDIR", (g_dir + "/windows").c_str(), 1);
    setenv("TELMA_SYSDIR", (g_dir + "/system").c_str(), 1);
    setenv("TELMA_ALTDRIVE", (g_dir + "/altdrive/").c_str(), 1);
}

void tearDown() {
    if (!g_dir.empty() && !getenv("TELMA_KEEP_TEST_DIR")) {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }
}

std::string dir() { return g_dir; }

void attach() { core::processAttach(); }

}  // namespace testenv
