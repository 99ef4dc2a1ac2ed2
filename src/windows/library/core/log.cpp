#include "core/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/sys.h"

namespace core {

std::atomic<int> logLevel{1};

namespace {

constexpr const char* kUserKey = "Software\\KORVA\\QzlibEth";
constexpr const char* kMachineKey = "Software\\KORVA\\Qzlog";
constexpr const char* kFileName = "QZLIBETH.LOG";
constexpr int kLockTries = 301;
constexpr std::uint32_t kLockRetryMs = 10;

// Set once by the first resolution that succeeds; readers in other threads take a copy.
std::mutex g_pathMutex;
char g_logFilePath[kLogPathMax + 1] = {};   // constant-initialised: usable before any static initialiser runs

void publishPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    if (g_logFilePath[0] == 0 && path.size() <= kLogPathMax) std::memcpy(g_logFilePath, path.c_str(), path.size() + 1);
}

void appendSeparator(std::string& path) {
    if (path.empty() || path.back() != plat::pathSeparator()) path += plat::pathSeparator();
}

void putHeader(char* header, int next) {
    std::memset(header, ' ', kLogRecordSize);
    header[0] = static_cast<char>(next & 0xFF);
    header[1] = static_cast<char>((next >> 8) & 0xFF);
}

// The file appears under its name only when complete, so a writer in another process never
// sees, or has its record blanked by, a file that is still being filled.
void createLogFile(const std::string& path) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%X.%X.new", static_cast<unsigned>(plat::processId()),
                  static_cast<unsigned>(plat::tickMs()));
    std::string temp = path + suffix;
    plat::File f = plat::File::createNew(temp.c_str());
    if (!f.valid()) return;
    std::vector<char> image(kLogFileSize, ' ');
    putHeader(image.data(), 1);
    bool written = f.writeAt(0, image.data(), kLogFileSize) == kLogFileSize;
    f.close();
    // When another process got there first, its file is the one in use.
    if (!written || !plat::renameNoReplace(temp.c_str(), path.c_str())) plat::removeFile(temp.c_str());
}

}  // namespace

int readLogLevel() {
    std::uint32_t v = 0;
    if (!plat::registryReadDword(plat::Hive::CurrentUser, kUserKey, "LogLevel", v)) return 1;
    return static_cast<std::int32_t>(v);
}

int resolveLogFilePath() {
    if (!currentLogFilePath().empty()) return 1;

    std::uint32_t drive = 0;
    if (!plat::registryReadDword(plat::Hive::LocalMachine, kMachineKey, "AlternativeDrive", drive)) drive = 0;

    std::string folder;
    bool commonFolder = false;
    if (drive == 0) {
        commonFolder = plat::commonAppDataFolder(folder);
        if (!commonFolder) folder = plat::windowsDirectory();
    } else if (drive == 2) {
        folder = plat::alternativeDriveRoot();
    } else {
        return 0;
    }
    if (folder.empty()) return 0;
    appendSeparator(folder);

    const std::string sep(1, plat::pathSeparator());
    std::string korva = commonFolder ? folder + "KORVA" : std::string();
    std::string qzlib = (commonFolder ? korva + sep : folder) + "Qzlib";
    std::string path = qzlib + sep + kFileName;
    // Checked before any directory is made: a path that does not fit gives no log at all.
    if (path.size() > kLogPathMax) return 0;

    if (commonFolder) plat::makeDirectory(korva.c_str(), false);   // its failure shows at the next step
    int rc = plat::makeDirectory(qzlib.c_str(), commonFolder);
    if (rc != 0 && rc != plat::kAlreadyExists) return 0;
    if (commonFolder) plat::grantSharedAccess(qzlib.c_str());

    publishPath(path);
    return 1;
}

std::string currentLogFilePath() {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    return g_logFilePath;
}

void initLogFile() {
    logLevel.store(readLogLevel());
    if (currentLogFilePath().empty() && resolveLogFilePath() == 0) return;
    std::string path = currentLogFilePath();
    // An existing file is used as it is, whatever its size or content.
    if (plat::File::openExisting(path.c_str()).valid()) return;
    createLogFile(path);
}

void resetLogForTests() {
    logLevel.store(1);
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_logFilePath[0] = 0;
}

int logStreambuf::sync() {
    try {
        writeRecord();
    } catch (...) {
        // The log never reports its own failures.
    }
    str(std::string());
    return 0;
}

void logStreambuf::writeRecord() {
    std::string_view text = view();
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);

    std::string path = currentLogFilePath();
    if (path.empty()) {
        if (resolveLogFilePath() == 0) return;
        path = currentLogFilePath();
    }
    // Never created here: a file deleted after load stays away until the next load.
    plat::File f = plat::File::openExisting(path.c_str());
    if (!f.valid()) return;

    bool locked = false;
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (f.tryLock(0, kLogRecordSize)) {
            locked = true;
            break;
        }
        if (attempt + 1 < kLockTries) plat::sleepMs(kLockRetryMs);
    }
    if (!locked) return;

    unsigned char header[kLogRecordSize];
    int got = f.readAt(0, header, kLogRecordSize);
    int n = got >= 2 ? header[0] | (header[1] << 8) : 0;
    // A damaged or foreign header restarts the ring at record 1.
    if (n < 1 || n > kLogRecordCount) n = 1;

    char record[kLogRecordSize];
    std::memset(record, ' ', sizeof record);
    plat::LocalTime t = plat::localTime();
    char prefix[64];
    int len = std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d.%03d 0x%X ", t.year, t.month, t.day,
                            t.hour, t.minute, t.second, t.millisecond, static_cast<unsigned>(plat::processId()));
    std::size_t used = 0;
    if (len > 0) {
        used = std::min<std::size_t>(static_cast<std::size_t>(len), sizeof record);
        std::memcpy(record, prefix, used);
    }
    std::size_t room = sizeof record - used;
    std::memcpy(record + used, text.data(), std::min(room, text.size()));

    f.writeAt(static_cast<std::uint64_t>(n) * kLogRecordSize, record, kLogRecordSize);
    char next[kLogRecordSize];
    putHeader(next, n < kLogRecordCount ? n + 1 : 1);
    f.writeAt(0, next, kLogRecordSize);
    f.unlock(0, kLogRecordSize);
}

logStream::logStream() : std::ostream(nullptr) { rdbuf(&buf_); }

logStream::~logStream() {
    try {
        if (!buf_.empty()) buf_.pubsync();
    } catch (...) {
    }
}

std::ostream& operator<<(std::ostream& os, PtrText p) {
    char text[2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p.p)));
    return os << text;
}

}  // namespace core
