// The table of memory windows that the checked PMC memory functions may reach: read from
// "semem.cfg" in the qzlib folder of the Windows directory, or the seven built-in windows
// when there is no such file. The process-wide table is filled on first use and never
// changes afterwards, so its readers take no lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "telma_pmc.h"

namespace pmc {

constexpr const char* kSememFolder = "qzlib";
constexpr const char* kSememFileName = "semem.cfg";
constexpr int kSememMaxWindows = PMC_SEMEM_MAX_WINDOWS;
constexpr std::uint32_t kSememMaxLength = 0x10000;

struct MemoryWindow {
    std::uint32_t start;
    std::uint32_t length;
};

struct SememRangeTable {
    int count = 0;
    MemoryWindow windows[kSememMaxWindows] = {};
};

SememRangeTable builtinSememRangeTable();
// The windows of a file's bytes: lines ended by LF (a CR anywhere dropped), each
// "start,length" in hexadecimal (an optional 0x, white space before each item, anything
// after the length ignored); lines that do not parse, lengths of 0 and values above 32 bits
// are skipped, lengths are cut to 0x10000, and at most 32 windows are taken.
SememRangeTable parseSememRangeTable(const char* bytes, std::size_t n);
// The table from the file at path; the built-in windows when it cannot be opened.
SememRangeTable loadSememRangeTable(const std::string& path);
// <windows dir>[separator]qzlib<separator>semem.cfg; empty when the folder is unknown.
std::string sememFilePath(const std::string& windowsDir);

// The process-wide table, filled by the first call from the file as it is then.
const SememRangeTable& sememRangeTable();
// Fills the process-wide table again from the file as it is now (the tests' hook: the
// library itself fills it once).
void reloadSememRangeTable();

// 0 when count units of (1 << unitCode) bytes at address lie inside one window: 4 for a unit
// code above 2, 3 when no window holds the first unit, 2 when the run leaves that window.
// Computed in 64 bits, so no count or address can wrap past a window's end.
short checkMemoryWindow(const SememRangeTable& t, std::uint16_t unitCode, std::uint32_t address, std::int32_t count);

}  // namespace pmc
