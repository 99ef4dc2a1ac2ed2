#pragma once
#include <string>

namespace testenv {
// Makes a fresh temporary folder and points TELMA_REGISTRY, TELMA_APPDATA, TELMA_WINDIR,
// TELMA_SYSDIR and TELMA_ALTDRIVE into it; TELMA_TEST_DIR names it.
void setUp();
void tearDown();
std::string dir();
// Runs the library's load steps (log file, socket start-up) as the loader would.
void attach();
// True when the Windows build runs under Wine, which plays a few socket events otherwise.
bool underWine();
}  // namespace testenv
