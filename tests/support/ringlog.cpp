/*
 * Turns the ring log file back into records, oldest first. The file is an array of fixed-size
 * slots: slot 0 is the header, whose first two bytes give the next record number in little-endian
 * order, and slot n starts at n times the record size. Each query reads the file anew. records()
 * walks the whole ring and recordsSince() the part from a mark; the text searches go through
 * messages() and so through records().
 */
#include "support/ringlog.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "core/log.h"

namespace ringlog {

namespace {

std::string pathOr(const std::string& path) { return path.empty() ? core::currentLogFilePath() : path; }

// The first `most` bytes of the file (all of it by default), in one read.
bool readFile(const std::string& path, std::string& data, std::size_t most = std::string::npos) {
    if (path.empty()) return false;
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    if (size < 0) return false;
    std::size_t n = static_cast<std::size_t>(size);
    if (n > most) n = most;
    data.resize(n);
    f.seekg(0);
    f.read(data.data(), static_cast<std::streamsize>(n));
    // Keeps just the bytes that arrived, in case the read came up short.
    data.resize(static_cast<std::size_t>(f.gcount()));
    return true;
}

bool digitsAt(const std::string& s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t i = pos; i < pos + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

}  // namespace

// The checks run left to right and each proves the text long enough for the next, which matters
// because compare() throws when its start lies past the end. For "2024/01/02 03:04:05.678 0x1A4
// Hi" the hex scan runs from 26 to 29 and the result starts at 30.
std::string messageOf(const std::string& raw) {
    std::size_t end = raw.find_last_not_of(' ');
    std::string text = end == std::string::npos ? std::string() : raw.substr(0, end + 1);
    // "yyyy/mm/dd hh:mm:ss.mmm " is 24 characters, then "0x" + upper-case hex + ' '.
    bool dated = digitsAt(text, 0, 4) && text.compare(4, 1, "/") == 0 && digitsAt(text, 5, 2) &&
                 text.compare(7, 1, "/") == 0 && digitsAt(text, 8, 2) && text.compare(10, 1, " ") == 0 &&
                 digitsAt(text, 11, 2) && text.compare(13, 1, ":") == 0 && digitsAt(text, 14, 2) &&
                 text.compare(16, 1, ":") == 0 && digitsAt(text, 17, 2) && text.compare(19, 1, ".") == 0 &&
                 digitsAt(text, 20, 3) && text.compare(23, 3, " 0x") == 0;
    if (!dated) return text;
    std::size_t i = 26;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
    // An empty message loses its separating blank to the trimming, so a text that ends right after
    // the hex digits gives an empty message; other mismatches return the text uncut.
    if (i == 26 || i >= text.size() || text[i] != ' ') return i == text.size() && i > 26 ? std::string() : text;
    return text.substr(i + 1);
}

int nextSlot(const std::string& path) {
    std::string data;
    if (!readFile(pathOr(path), data, 2) || data.size() < 2) return -1;
    return static_cast<unsigned char>(data[0]) | (static_cast<unsigned char>(data[1]) << 8);
}

std::vector<Record> records(const std::string& path) {
    std::vector<Record> out;
    std::string data;
    if (!readFile(pathOr(path), data) || data.size() < 2) return out;
    int next = static_cast<unsigned char>(data[0]) | (static_cast<unsigned char>(data[1]) << 8);
    if (next < 1 || next > core::kLogRecordCount) next = 1;
    for (int k = 0; k < core::kLogRecordCount; ++k) {
        // The next slot to be written holds the oldest record once the ring has wrapped. With 2000
        // records and next 5 the walk is 5 to 2000, then 1 to 4.
        int slot = (next - 1 + k) % core::kLogRecordCount + 1;
        std::size_t off = static_cast<std::size_t>(slot) * core::kLogRecordSize;
        // Skips rather than stops: when the file is shorter than the full ring, lower slots still
        // follow after the wrap.
        if (off >= data.size()) continue;
        std::string raw = data.substr(off, core::kLogRecordSize);
        if (raw.find_first_not_of(' ') == std::string::npos) continue;
        out.push_back(Record{slot, raw, messageOf(raw)});
    }
    return out;
}

std::vector<Record> recordsSince(int mark, const std::string& path) {
    std::vector<Record> out;
    std::string data;
    if (!readFile(pathOr(path), data) || data.size() < 2) return out;
    const int next = static_cast<unsigned char>(data[0]) | (static_cast<unsigned char>(data[1]) << 8);
    // Catches -1 from a failed nextSlot() and a header out of range; the loop below ends when slot
    // equals next, so both must be real slots.
    if (mark < 1 || mark > core::kLogRecordCount || next < 1 || next > core::kLogRecordCount) return out;
    // With 2000 records, mark 1999 and next 2 visit slots 1999, 2000 and 1.
    for (int slot = mark; slot != next; slot = slot % core::kLogRecordCount + 1) {
        std::size_t off = static_cast<std::size_t>(slot) * core::kLogRecordSize;
        if (off >= data.size()) continue;
        std::string raw = data.substr(off, core::kLogRecordSize);
        if (raw.find_first_not_of(' ') == std::string::npos) continue;
        out.push_back(Record{slot, raw, messageOf(raw)});
    }
    return out;
}

std::vector<std::string> messages(const std::string& path) {
    std::vector<std::string> out;
    for (Record& r : records(path)) out.push_back(std::move(r.message));
    return out;
}

std::optional<std::string> find(const std::string& text) {
    for (std::string& m : messages())
        if (m.find(text) != std::string::npos) return std::move(m);
    return std::nullopt;
}

bool contains(const std::string& text) { return find(text).has_value(); }

int count(const std::string& text) {
    int n = 0;
    for (const std::string& m : messages())
        if (m.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace ringlog
