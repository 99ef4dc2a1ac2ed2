/*
 * Sets up the two registry values that tests control, by one of two routes picked at compile time.
 * On Windows the real registry is edited through reg.exe child processes; elsewhere the same keys
 * are written as REGEDIT4 text to the file named by TELMA_REGISTRY. Both routes replace the
 * earlier state instead of merging with it, so a value left out of a set() call is absent
 * afterwards.
 */
#include "support/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testreg {

#ifdef _WIN32
// Real registry values, written with the system's own reg command.
namespace {

constexpr const char* kUserKey = "HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth";
constexpr const char* kMachineKey = "HKEY_LOCAL_MACHINE\\Software\\KORVA\\Qzlog";

int runReg(const std::string& args) {
    std::string cmd = "reg.exe " + args;
    // The TRUE makes the NUL handle inheritable; without it the child could not use it for its
    // standard streams, which keeps reg.exe's output out of the test output.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    // Stays 1, a failure code, when the process cannot be started.
    DWORD code = 1;
    if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        // Waiting keeps the steps in sequence: a delete has ended before the add or import after
        // it starts.
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    return static_cast<int>(code);
}

std::string importFile() {
    char dir[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "telma-reg-" + std::to_string(GetCurrentProcessId()) + ".reg";
}

// Both keys go first, so the registry holds exactly what the text says, as the file does.
void importText(const std::string& text) {
    runReg(std::string("delete \"") + kUserKey + "\" /f");
    runReg(std::string("delete \"") + kMachineKey + "\" /f");
    const std::string file = importFile();
    {
        // The inner block closes the stream, so the text is written out before reg.exe opens the
        // file.
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << text;
    }
    runReg("import \"" + file + "\"");
    std::remove(file.c_str());
}

}  // namespace

std::string path() { return importFile(); }

void writeRaw(const std::string& text) { importText(text); }

void set(std::optional<std::int32_t> logLevel, std::optional<std::uint32_t> alternativeDrive) {
    char hex[16];
    if (!logLevel && !alternativeDrive) {
        remove();
        return;
    }
    runReg(std::string("delete \"") + kUserKey + "\" /f");
    runReg(std::string("delete \"") + kMachineKey + "\" /f");
    if (logLevel) {
        // reg add reads plain digits as decimal, and a negative level goes in as its unsigned
        // bits: -1 becomes 4294967295.
        std::snprintf(hex, sizeof hex, "%u", static_cast<unsigned>(*logLevel));
        runReg(std::string("add \"") + kUserKey + "\" /v LogLevel /t REG_DWORD /d " + hex + " /f");
    }
    if (alternativeDrive) {
        std::snprintf(hex, sizeof hex, "%u", static_cast<unsigned>(*alternativeDrive));
        runReg(std::string("add \"") + kMachineKey + "\" /v AlternativeDrive /t REG_DWORD /d " + hex + " /f");
    }
}

void remove() {
    runReg(std::string("delete \"") + kUserKey + "\" /f");
    runReg(std::string("delete \"") + kMachineKey + "\" /f");
}

#else
std::string path() {
    const char* p = std::getenv("TELMA_REGISTRY");
    return p != nullptr ? std::string(p) : std::string();
}

void writeRaw(const std::string& text) {
    std::ofstream f(path(), std::ios::binary | std::ios::trunc);
    f << text;
}

void set(std::optional<std::int32_t> logLevel, std::optional<std::uint32_t> alternativeDrive) {
    // Written even when neither value is given, which leaves a file without keys.
    std::string text = "REGEDIT4\n";
    char hex[16];
    if (logLevel) {
        // The dword form is eight hexadecimal digits, so 16 is written as 00000010.
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(*logLevel));
        text += "\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:" + std::string(hex) + "\n";
    }
    if (alternativeDrive) {
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(*alternativeDrive));
        text += "\n[HKEY_LOCAL_MACHINE\\Software\\KORVA\\Qzlog]\n\"AlternativeDrive\"=dword:" + std::string(hex) + "\n";
    }
    writeRaw(text);
}

void remove() { std::remove(path().c_str()); }
#endif

}  // namespace testreg
