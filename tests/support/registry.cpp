#include "support/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace testreg {

std::string path() {
    const char* p = std::getenv("TELMA_REGISTRY");
    return p != nullptr ? std::string(p) : std::string();
}

void writeRaw(const std::string& text) {
    std::ofstream f(path(), std::ios::binary | std::ios::trunc);
    f << text;
}

void set(std::optional<std::int32_t> logLevel, std::optional<std::uint32_t> alternativeDrive) {
    std::string text = "REGEDIT4\n";
    char hex[16];
    if (logLevel) {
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

}  // namespace testreg
