// The PMC alarm text table: texts of the alarms that older controllers report only as status bits.
#pragma once
#include <string>

namespace pmc {

constexpr int kAlarmTextSlots = 176;     // 22 status entries of 8 alarms
constexpr int kAlarmTextSize = 128;      // NUL-terminated, at most 127 characters

constexpr const char* kAlarmTextFileName = "qzpmcalm.ini";
constexpr const char* kAlarmTextSection = "OTHERS";
constexpr const char* kNoMessage = "No Message";

class PmcAlarmTextTable {
public:
    // Fills every slot from the alarm text file found by pmcAlarmTextFilePath(), or from the
    // built-in texts. Writes no log line and never fails.
    PmcAlarmTextTable();
    // Same, from the file at `path` (empty: no file).
    explicit PmcAlarmTextTable(const std::string& path);

    // nullptr when the slot is out of range.
    const char* text(int slot) const;

private:
    void fill(const std::string& path);
    char texts_[kAlarmTextSlots][kAlarmTextSize] = {};
};

// The slot's key in the file ("NULL" for slots that have none) and its built-in text
// (nullptr for those); nullptr when the slot is out of range.
const char* pmcAlarmKey(int slot);
const char* pmcAlarmBuiltinText(int slot);

// Where the alarm text file is looked for: <windows dir>/Qzlib/<file> when it can be opened,
// else <executable folder><file> when it can be opened, else <system dir>/<file> untested.
// An empty folder is skipped; when the system folder is empty too the result is empty.
std::string pmcAlarmTextFilePath(const std::string& windowsDir, const std::string& exeFolder,
                                 const std::string& systemDir);
// The same from the platform's folder lookups.
std::string pmcAlarmTextFilePath();

// Rebuilds the process-wide table from the file as it is now (the tests' hook: the library
// itself only fills it once).
void initPmcAlarmTextTable();

// Text of a slot of the process-wide table, which the first call fills (file or built-in
// texts) before it returns; it never changes afterwards, so readers take no lock. nullptr
// when the slot is out of range.
const char* pmcAlarmText(int slot);

}  // namespace pmc
