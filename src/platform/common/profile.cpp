// Private-profile values, read with the same rules on every platform; the file is read
// through the platform's regular-file open, which refuses links, devices and pipes.
#include "platform/profile.h"

#include "platform/fs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace plat {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Reads at most kProfileReadLimit bytes of a regular file; false when it cannot be read.
bool readBounded(const char* path, std::string& data) {
    File f = File::openRead(path);
    if (!f.valid()) return false;
    data.clear();
    char chunk[4096];
    while (data.size() < kProfileReadLimit) {
        const std::size_t want = std::min(sizeof chunk, kProfileReadLimit - data.size());
        const int n = f.readAt(data.size(), chunk, static_cast<int>(want));
        if (n <= 0) break;
        data.append(chunk, std::size_t(n));
    }
    return true;
}

// Finds the key in the first section of that name.
bool findValue(std::string_view data, std::string_view section, std::string_view key,
               std::string_view& value) {
    if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    bool inSection = false;
    bool sectionSeen = false;
    while (!data.empty()) {
        std::size_t end = data.find_first_of("\r\n");
        std::string_view line = data.substr(0, end);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);

        line = trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            std::size_t close = line.rfind(']');
            if (close == std::string_view::npos) continue;
            if (sectionSeen) return false;
            inSection = equalNoCase(trim(line.substr(1, close - 1)), section);
            sectionSeen = inSection;
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!equalNoCase(trim(line.substr(0, eq)), key)) continue;
        value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return true;
    }
    return false;
}

// Copies up to size - 1 characters, ending early at a NUL.
std::size_t copyText(std::string_view text, char* out, std::size_t size) {
    std::size_t n = 0;
    while (n < text.size() && n + 1 < size && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
    return n;
}

}  // namespace

std::size_t readProfileString(const char* section, const char* key, const char* defaultValue,
                              char* out, std::size_t size, const char* path) {
    if (out == nullptr || size == 0) return 0;
    if (section != nullptr && key != nullptr && path != nullptr && *path != '\0') {
        std::string data;
        std::string_view value;
        if (readBounded(path, data) && findValue(data, section, key, value))
            return copyText(value, out, size);
    }
    if (defaultValue == nullptr) defaultValue = "";
    // The default is bounded by the buffer, not by its length.
    std::size_t n = 0;
    while (n + 1 < size && defaultValue[n] != '\0') {
        out[n] = defaultValue[n];
        ++n;
    }
    out[n] = '\0';
    return n;
}

}  // namespace plat
