// Reads the shared ring log file, so tests can check the lines that the library wrote.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ringlog {

struct Record {
    int slot;              // 1..2000
    std::string raw;       // the 256 bytes as stored
    std::string message;   // the text after the date and process prefix, trailing blanks removed
};

// The written records in ring order, oldest first and newest last; never-written (blank)
// records are left out. An empty path means core::currentLogFilePath().
std::vector<Record> records(const std::string& path = std::string());
std::vector<std::string> messages(const std::string& path = std::string());
// The records written since the header named `mark` as its next record (nextSlot() before),
// oldest first; empty when nothing was written since.
std::vector<Record> recordsSince(int mark, const std::string& path = std::string());

// The header's next record number (the raw value, unchecked), or -1 when the file cannot be read.
int nextSlot(const std::string& path = std::string());

// Whether some message contains the text; the first such message; how many contain it.
bool contains(const std::string& text);
std::optional<std::string> find(const std::string& text);
int count(const std::string& text);

// The message of one raw record: the "yyyy/mm/dd hh:mm:ss.mmm 0xPID " prefix cut off and
// the trailing blanks removed. A record without that prefix gives the trimmed raw text.
std::string messageOf(const std::string& raw);

}  // namespace ringlog
