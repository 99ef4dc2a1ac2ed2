// Log stream and the shared ring log file.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

namespace core {

// Configured log level, set once at load; 1 until then.
extern std::atomic<int> logLevel;

inline bool logOn(int level) { return logLevel.load(std::memory_order_relaxed) >= level; }

// Collects one message; sync writes the pending text as one 256-byte record and empties it.
class logStreambuf : public std::stringbuf {
public:
    ~logStreambuf() override = default;
    bool empty() const { return view().empty(); }
protected:
    int sync() override;
private:
    void writeRecord();
};

class logStream : public std::ostream {
public:
    logStream();
    ~logStream() override;
private:
    logStreambuf buf_;
};

// Ring file layout.
constexpr int kLogRecordSize = 256;
constexpr int kLogRecordCount = 2000;
constexpr int kLogFileSize = kLogRecordSize * (kLogRecordCount + 1);
constexpr std::size_t kLogPathMax = 255;   // characters, file name included

void initLogFile();                // at load: level, location, and the file when it is missing
int readLogLevel();                // "LogLevel", 1 when it cannot be read
int resolveLogFilePath();          // 1 when a location is set, 0 when none is usable
std::string currentLogFilePath();  // empty until a location has been resolved

// Writes a message of the given level: TELMA_LOG(1) << "text" << n;
#define TELMA_LOG(level) if (!::core::logOn(level)) {} else ::core::logStream()

// Prints a pointer the way the log texts show it: zero-filled upper-case hexadecimal,
// two digits per byte of a pointer, without "0x".
struct PtrText { const void* p; };
std::ostream& operator<<(std::ostream& os, PtrText p);

// For tests: forget the resolved location and the level so that a test can re-run the load steps.
void resetLogForTests();

}  // namespace core
