/*
 * Decides whether a run of PMC memory lies inside a permitted window, using a table parsed from a
 * text file or copied from a built-in list. File bytes pass in chunks through a parser that joins
 * them into lines and appends a window for each line it can read. One process-wide table is built
 * on first use and handed out by reference, and a reload overwrites that same object. The range
 * check itself takes its table as an argument and touches no shared state.
 */
#include "pmc/semem_table.h"

#include "platform/fs.h"

namespace pmc {

namespace {

// The first four windows adjoin but are not merged, and a run must stay in one of them: two bytes
// from 0x50FFFF are refused with 2.
constexpr MemoryWindow kBuiltin[] = {
    {0x500000, 0x10000}, {0x510000, 0x10000}, {0x520000, 0x10000}, {0x530000, 0x10000},
    {0x800000, 0x10000}, {0x832000, 0x8000},  {0x9F0000, 0x10000},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skipBlanks(const std::string& s, std::size_t& i) {
    while (i < s.size() && isBlank(s[i])) ++i;
}

// A hexadecimal number of at most 32 bits after optional white space and "0x".
bool readHex(const std::string& s, std::size_t& i, std::uint32_t& out) {
    skipBlanks(s, i);
    // The prefix is skipped only when a hex digit follows. In "0x,10" the number is therefore the
    // single 0, and the line is dropped because an x stands where the comma should be.
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hexDigit(s[i + 2]) >= 0) i += 2;
    std::uint64_t v = 0;
    bool any = false, tooLarge = false;
    for (; i < s.size() && hexDigit(s[i]) >= 0; ++i) {
        any = true;
        v = (v << 4) | static_cast<std::uint64_t>(hexDigit(s[i]));
        if (v > 0xFFFFFFFFu) {
            tooLarge = true;
            // Masking keeps the shift within 64 bits however long the number is, while the loop
            // still consumes its remaining digits.
            v &= 0xFFFFFFFFu;
        }
    }
    out = static_cast<std::uint32_t>(v);
    return any && !tooLarge;
}

// Collects lines from bytes as they come and appends the windows they give.
class Parser {
public:
    bool full() const { return t_.count >= kSememMaxWindows; }
    // A line may be split between two calls; its first part waits in line_ until the LF arrives.
    void feed(const char* p, std::size_t n) {
        for (std::size_t k = 0; k < n && !full(); ++k) {
            if (p[k] == '\r') continue;
            if (p[k] == '\n') {
                line();
                continue;
            }
            line_.push_back(p[k]);
        }
    }
    SememRangeTable finish() {
        // The last line of a file may lack its LF and would otherwise be lost.
        if (!line_.empty()) line();
        return t_;
    }

private:
    void line() {
        if (!full() && !line_.empty()) {
            std::size_t i = 0;
            std::uint32_t start = 0, length = 0;
            if (readHex(line_, i, start)) {
                skipBlanks(line_, i);
                if (i < line_.size() && line_[i] == ',') {
                    ++i;
                    // A line "5000,20000" gives start 0x5000 and a length cut from 0x20000 to
                    // 0x10000.
                    if (readHex(line_, i, length) && length != 0)
                        t_.windows[t_.count++] = {start, length < kSememMaxLength ? length : kSememMaxLength};
                }
            }
        }
        // Cleared for rejected lines too, or their text would run into the next line.
        line_.clear();
    }
    SememRangeTable t_;
    std::string line_;
};

struct ProcessTable {
    SememRangeTable table;
    ProcessTable() { load(); }
    void load() { table = loadSememRangeTable(sememFilePath(plat::windowsDirectory())); }
};

ProcessTable& processTable() {
    static ProcessTable t;
    return t;
}

}  // namespace

SememRangeTable builtinSememRangeTable() {
    SememRangeTable t;
    for (const MemoryWindow& w : kBuiltin) t.windows[t.count++] = w;
    return t;
}

SememRangeTable parseSememRangeTable(const char* bytes, std::size_t n) {
    Parser p;
    p.feed(bytes, n);
    return p.finish();
}

// The built-in windows stand in only for a file that cannot be opened. One that opens but yields
// no window gives an empty table, with which checkMemoryWindow answers 3 for unit codes 0 to 2.
SememRangeTable loadSememRangeTable(const std::string& path) {
    if (path.empty()) return builtinSememRangeTable();
    plat::File f = plat::File::openRead(path.c_str());
    if (!f.valid()) return builtinSememRangeTable();
    Parser p;
    char chunk[4096];
    std::uint64_t off = 0;
    while (!p.full()) {
        const int got = f.readAt(off, chunk, sizeof chunk);
        // End of file and a failed read both end the loop, and the windows gathered so far are
        // kept.
        if (got <= 0) break;
        p.feed(chunk, static_cast<std::size_t>(got));
        off += static_cast<std::uint64_t>(got);
    }
    return p.finish();
}

std::string sememFilePath(const std::string& windowsDir) {
    if (windowsDir.empty()) return std::string();
    const char sep = plat::pathSeparator();
    std::string path = windowsDir;
    if (path.back() != sep) path += sep;
    return path + kSememFolder + sep + kSememFileName;
}

const SememRangeTable& sememRangeTable() { return processTable().table; }

void reloadSememRangeTable() { processTable().load(); }

short checkMemoryWindow(const SememRangeTable& t, std::uint16_t unitCode, std::uint32_t address, std::int32_t count) {
    if (unitCode > 2) return 4;
    if (t.count < 1) return 3;
    const std::int64_t unit = std::int64_t(1) << unitCode;
    const std::int64_t a = address;
    for (int i = 0; i < t.count && i < kSememMaxWindows; ++i) {
        const std::int64_t start = t.windows[i].start;
        const std::int64_t end = start + t.windows[i].length;   // one past the window
        // The first window that holds the whole first unit decides; a later overlapping one is not
        // tried. With unit code 2 and address 0x839FFC, the built-in window ending at 0x83A000
        // accepts a count of 1 and refuses 2.
        if (a < start || a + unit > end) continue;
        return a + std::int64_t(count) * unit <= end ? 0 : 2;
    }
    return 3;
}

}  // namespace pmc
