// The ring log file and its stream, and the POSIX files, directories and settings store under it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "support/registry.h"
#include "support/ringlog.h"

namespace fs = std::filesystem;

namespace {

// Slot 0 of the log file is a block of this size that holds the header, so message n starts at
// byte n * kRec and the first message is in slot 1.
constexpr int kRec = core::kLogRecordSize;

// A file that cannot be opened reads as an empty string, so comparing with an expected image fails
// cleanly instead of throwing.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// lstat reports on a link itself, not its target. The mask 07777 keeps the sticky bit, so a shared
// folder gives 01777, and -1 for a missing path equals no real mode.
int modeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// What a freshly created log holds: all spaces but for the first two bytes, which are the next
// slot to write, low byte first. Here that is 1.
std::string blankImage() {
    std::string image(core::kLogFileSize, ' ');
    image[0] = 1;
    image[1] = 0;
    return image;
}

// Each test gets folders of its own, so the tests also run together in one process.
class LogTest : public ::testing::Test {
protected:
    // Points the settings store and the three base folders at this test's own directory through
    // the environment, then resets the process-wide log state. Tests may change these variables
    // freely, because the next SetUp sets them all again.
    void SetUp() override {
        const char* base = std::getenv("TELMA_TEST_DIR");
        // A fatal failure here makes GoogleTest skip the test body, so nothing runs against an
        // unset base directory. TearDown still runs.
        ASSERT_NE(base, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterised tests contain '/', which would otherwise split the folder name
        // into nested directories.
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::string(base) + "/" + name;
        appdata_ = dir_ + "/appdata";
        windir_ = dir_ + "/windows";
        altdrive_ = dir_ + "/altdrive";
        for (const std::string& d : {appdata_, windir_, altdrive_}) fs::create_directories(d);
        setenv("TELMA_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
        setenv("TELMA_APPDATA", appdata_.c_str(), 1);
        setenv("TELMA_WINDIR", windir_.c_str(), 1);
        setenv("TELMA_ALTDRIVE", (altdrive_ + "/").c_str(), 1);
        core::resetLogForTests();
        plat::setClockScale(1);
    }
    // Puts the clock scale back to 1 even after a test that left early on a failed ASSERT.
    void TearDown() override {
        core::resetLogForTests();
        plat::setClockScale(1);
    }

    std::string defaultPath() const { return appdata_ + "/KORVA/Qzlib/QZLIBETH.LOG"; }
    // Stores the settings first and initialises the log afterwards, since initialising acts on
    // them. Tests that need a clean start call resetLogForTests before this.
    static void load(std::optional<int> level, std::optional<std::uint32_t> drive = std::nullopt) {
        testreg::set(level, drive);
        core::initLogFile();
    }
    // Reads the file afresh on each call. substr throws if the file ends before the slot starts,
    // so a missing file shows up as an exception rather than as an empty record.
    std::string record(int n) const { return readAll(defaultPath()).substr(std::size_t(n) * kRec, kRec); }
    int header() const { return ringlog::nextSlot(defaultPath()); }
    // Overwrites just the two header bytes, low byte first: 2001 is 0x07D1 and is stored as D1 07.
    // The file must already exist. A failed ASSERT leaves this helper only, not the calling test.
    void setHeader(int n) const {
        plat::File f = plat::File::openExisting(defaultPath().c_str());
        unsigned char h[2] = {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>(n >> 8)};
        ASSERT_EQ(f.writeAt(0, h, 2), 2);
    }

    std::string dir_, appdata_, windir_, altdrive_;
};

// ---- creation and location ----------------------------------------------------------------

TEST_F(LogTest, LoadCreatesMissingFileWhateverTheLevel) {
    mode_t old = umask(077);   // the directory and file stay usable by every user anyway
    for (int level : {0, -5, 4}) {
        SCOPED_TRACE(level);
        // Only the file goes, so the second and third rounds also cover creating it in a folder
        // that is already there.
        fs::remove(defaultPath());
        core::resetLogForTests();
        load(level, 0);
        // The level is kept as given, negative values included, and a level that silences logging
        // still gets its file.
        EXPECT_EQ(core::logLevel.load(), level);
        EXPECT_EQ(core::currentLogFilePath(), defaultPath());
        EXPECT_EQ(readAll(defaultPath()), blankImage());
        EXPECT_EQ(modeOf(defaultPath()), 0666);
        // 01777 lets every user create files in the folder, while the sticky bit keeps them from
        // removing each other's.
        EXPECT_EQ(modeOf(appdata_ + "/KORVA/Qzlib"), 01777);
        EXPECT_EQ(modeOf(appdata_ + "/KORVA"), 0755) << "every user reaches the shared folder";
    }
    umask(old);
    // Nothing but the log file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(appdata_ + "/KORVA/Qzlib"), fs::directory_iterator()), 1);
}

// Loading neither checks nor extends an existing file: these 9 bytes stay as they are. A bad
// header is dealt with when a record is written, as DamagedHeaderRestartsTheRingAtRecordOne shows.
TEST_F(LogTest, ExistingFileIsUsedUnchangedAtLoad) {
    fs::create_directories(appdata_ + "/KORVA/Qzlib");
    writeAll(defaultPath(), "not a log");
    load(1, 0);
    EXPECT_EQ(readAll(defaultPath()), "not a log");
}

TEST_F(LogTest, LocationFollowsAlternativeDrive) {
    struct Case {
        std::optional<std::uint32_t> drive;
        std::string expected;   // below the test folder; "" for no log file
        bool shared;
    };
    // No value and 0 both select the common folder, and 2 selects the alternative drive. The
    // values 1 and 3, on either side of 2, give no log at all.
    const Case cases[] = {
        {std::nullopt, "/appdata/KORVA/Qzlib/QZLIBETH.LOG", true},
        {0, "/appdata/KORVA/Qzlib/QZLIBETH.LOG", true},
        {2, "/altdrive/Qzlib/QZLIBETH.LOG", false},
        {1, "", false},
        {3, "", false},
    };
    mode_t old = umask(077);   // the rights hold whatever the creator's umask
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive ? int(*c.drive) : -1);
        // Both folders go before each case, so the cases without a log can tell that this load
        // created neither of them.
        fs::remove_all(appdata_ + "/KORVA");
        fs::remove_all(altdrive_ + "/Qzlib");
        core::resetLogForTests();
        load(1, c.drive);
        if (c.expected.empty()) {
            EXPECT_EQ(core::currentLogFilePath(), "");
            EXPECT_FALSE(fs::exists(appdata_ + "/KORVA"));
            EXPECT_FALSE(fs::exists(altdrive_ + "/Qzlib"));
            continue;
        }
        std::string path = dir_ + c.expected;
        EXPECT_EQ(core::currentLogFilePath(), path);
        EXPECT_EQ(fs::file_size(path), std::uintmax_t(core::kLogFileSize));
        // The folder in the common location is writable by everybody, while the one on the
        // alternative drive is writable by its owner alone.
        EXPECT_EQ(modeOf(fs::path(path).parent_path()), c.shared ? 01777 : 0755);
    }
    umask(old);
}

TEST_F(LogTest, WithoutCommonFolderTheWindowsDirectoryIsUsed) {
    // An empty variable plays the part of a system without a common folder. The log then goes
    // straight under Qzlib, without the KORVA level.
    setenv("TELMA_APPDATA", "", 1);
    load(1, 0);
    EXPECT_EQ(core::currentLogFilePath(), windir_ + "/Qzlib/QZLIBETH.LOG");
    EXPECT_TRUE(fs::exists(windir_ + "/Qzlib/QZLIBETH.LOG"));
    EXPECT_FALSE(fs::exists(windir_ + "/KORVA"));
}

TEST_F(LogTest, UnusableLocationIsRetriedForEachRecordButWritingNeverCreatesTheFile) {
    load(4, 1);
    EXPECT_EQ(core::currentLogFilePath(), "");
    // The setting changes without a new load, so the next record has to find the location by
    // itself. It creates the folder on the way, but the file is created at load only, and the
    // record is lost.
    testreg::set(4, 2);
    TELMA_LOG(1) << "dropped";
    EXPECT_EQ(core::currentLogFilePath(), altdrive_ + "/Qzlib/QZLIBETH.LOG");
    EXPECT_TRUE(fs::is_directory(altdrive_ + "/Qzlib"));
    EXPECT_FALSE(fs::exists(altdrive_ + "/Qzlib/QZLIBETH.LOG"));
}

TEST_F(LogTest, PathLongerThan255CharactersGivesNoLog) {
    // "/KORVA/Qzlib/QZLIBETH.LOG" adds 25 characters to the folder.
    for (std::size_t total : {std::size_t(255), std::size_t(256)}) {
        SCOPED_TRACE(total);
        // The length the base folder must have: 230 characters for a path of 255, and 231 for one
        // of 256.
        const std::size_t want = total - 25;
        std::string folder = dir_ + "/" + std::to_string(total);
        // Pads the folder to the exact length with names short enough for the file system's limit
        // on one path component. With 102 characters to go, a slash and 100 letters leave 1. A
        // slash alone would add no name, so that last character extends the previous name instead.
        while (folder.size() < want) {
            std::size_t rest = want - folder.size();
            if (rest == 1) folder += 'd';
            else folder += "/" + std::string(std::min<std::size_t>(rest - 1, 100), 'd');
        }
        // Fails if the test directory is itself too long, as the loop can add characters but not
        // take them away.
        ASSERT_EQ(folder.size(), want);
        fs::create_directories(folder);
        setenv("TELMA_APPDATA", folder.c_str(), 1);
        core::resetLogForTests();
        load(1, 0);
        if (total == 255) {
            EXPECT_EQ(core::currentLogFilePath().size(), 255u);
            EXPECT_TRUE(fs::exists(core::currentLogFilePath()));
        } else {
            EXPECT_EQ(core::currentLogFilePath(), "");
            // An overlong path is rejected before any folder is created, so no empty KORVA tree is
            // left behind.
            EXPECT_FALSE(fs::exists(folder + "/KORVA"));
        }
    }
}

TEST_F(LogTest, DeletedFileIsNotRecreatedByWriting) {
    load(1, 0);
    // Removes the file between load and write. The writer opens an existing file only, so the
    // record is dropped.
    fs::remove(defaultPath());
    TELMA_LOG(1) << "dropped";
    EXPECT_FALSE(fs::exists(defaultPath()));
}

TEST_F(LogTest, SymbolicLinkAtTheLogPathIsNotFollowed) {
    fs::create_directories(appdata_ + "/KORVA/Qzlib");
    std::string target = dir_ + "/victim";
    // The target is a valid blank log, so a write that went through the link would succeed and
    // change it. Its unchanged content therefore shows that the link was refused, not that the
    // header was bad.
    writeAll(target, blankImage());
    fs::create_symlink(target, defaultPath());
    load(4, 0);
    TELMA_LOG(1) << "through the link";
    EXPECT_EQ(readAll(target), blankImage());
    EXPECT_TRUE(fs::is_symlink(defaultPath()));
}

// ---- level --------------------------------------------------------------------------------

TEST_F(LogTest, LevelIsReadFromTheUserKeyAndDefaultsToOne) {
    struct Case {
        const char* text;   // nullptr: no registry file
        int level;
    };
    // Each text is a whole settings file with the level it must give. A malformed line voids the
    // complete file and the default 1 applies: "dword:000000004" has nine digits, one too many. A
    // value of another type also counts as absent, and ffffffff is read as the signed number -1.
    const Case cases[] = {
        {nullptr, 1},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\KORVA\\Qzlog]\n\"AlternativeDrive\"=dword:00000000\n", 1},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:00000004\n", 4},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:00000000\n", 0},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:ffffffff\n", -1},
        // The machine's key does not stand in for the user's.
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:00000004\n", 1},
        // CRLF, comments, blank lines, short hive name, other case, a trailing '\' on the key.
        {"\xEF\xBB\xBFregedit4\r\n\r\n; settings\r\n[hkcu\\SOFTWARE\\korva\\qzlibeth\\]\r\n"
         "\"loglevel\" = DWORD:3 ; trace off\r\n",
         3},
        // Other value types and a later line for the same value.
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"Name\"=\"text\"\n\"Data\"=hex:01,02,\\\n  03\n"
         "\"LogLevel\"=dword:00000002\n\"LogLevel\"=dword:00000003\n",
         3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=\"4\"\n", 1},
        // Malformed files cannot be read at all.
        {"[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:00000004\n", 1},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:000000004\n", 1},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\n\"LogLevel\"=dword:4x\n", 1},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth\n\"LogLevel\"=dword:00000004\n", 1},
        {"REGEDIT4\n\"LogLevel\"=dword:00000004\n", 1},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\KORVA\\QzlibEth]\nLogLevel=dword:00000004\n", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        if (c.text) testreg::writeRaw(c.text);
        else testreg::remove();
        // Calls the reader directly, so no log file is involved and each case sees the text just
        // written.
        EXPECT_EQ(core::readLogLevel(), c.level);
    }
}

TEST_F(LogTest, MessagesAboveTheLevelAreNeitherFormattedNorWritten) {
    int formatted = 0;
    // Counts its own evaluations. At level 1 the operands of the level 2 message are not evaluated
    // at all, so the next message reads "error 1"; otherwise it would read "error 2".
    auto piece = [&formatted] { return ++formatted; };
    load(1, 0);
    TELMA_LOG(2) << "socket call " << piece();
    TELMA_LOG(1) << "error " << piece();
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(ringlog::messages(), std::vector<std::string>{"error 1"});

    // Starts again with a blank file, because the first half left a record in it.
    fs::remove(defaultPath());
    core::resetLogForTests();
    load(0, 0);
    TELMA_LOG(1) << "error";
    EXPECT_EQ(readAll(defaultPath()), blankImage());
}

// ---- records ------------------------------------------------------------------------------

TEST_F(LogTest, RecordLayout) {
    load(1, 0);
    // Mixes signs, types and manipulators: std::hex and std::uppercase apply from where they
    // stand, so 42 stays decimal and 255 becomes FF.
    TELMA_LOG(1) << "Error: " << 42 << ' ' << -16 << ' ' << 65535u << " " << std::hex << std::uppercase << 255;
    std::string rec = record(1);
    ASSERT_EQ(rec.size(), std::size_t(kRec));
    std::smatch m;
    // Groups 1 to 7 are the date and time, 8 the process id in hexadecimal and 9 the message. The
    // trailing " *" accepts the spaces that fill the record up to its fixed size.
    ASSERT_TRUE(std::regex_match(rec, m, std::regex(R"((\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) 0x([0-9A-F]+) (Error: 42 -16 65535 FF) *)")))
        << rec;
    EXPECT_EQ(std::stoul(m[8].str(), nullptr, 16), plat::processId());
    // The process id is written without leading zeros, so the prefix has no fixed length and the
    // place where the message starts varies.
    EXPECT_NE(m[8].str()[0], '0');
    plat::LocalTime now = plat::localTime();
    EXPECT_EQ(std::stoi(m[1].str()), now.year);
    EXPECT_EQ(header(), 2);
    // The following slot is still blank, so the record did not run over its end.
    EXPECT_EQ(record(2), std::string(kRec, ' '));
    EXPECT_EQ(readAll(defaultPath()).size(), std::size_t(core::kLogFileSize));
}

TEST_F(LogTest, MessageIsCutAtItsNulAndAtTheRecordEnd) {
    load(1, 0);
    // The explicit length 12 (6 + 1 + 5) takes the NUL and the text after it into the string.
    // Without it the constructor would stop at the NUL itself and the test would prove nothing.
    TELMA_LOG(1) << std::string("before\0after", 12);
    EXPECT_EQ(ringlog::messageOf(record(1)), "before");

    std::string longText;
    // Running digits instead of one repeated letter, so a shifted or lost character shows in the
    // comparison.
    for (int i = 0; longText.size() < 300; ++i) longText += std::to_string(i % 10);
    TELMA_LOG(1) << longText;
    std::string rec = record(2);
    // Finds the start of the message: first the "0x" of the process id, then the space after its
    // last digit. The message gets what is left of the record from there.
    std::size_t prefix = rec.find(" 0x") + 1;
    prefix = rec.find(' ', prefix) + 1;
    EXPECT_EQ(rec.substr(prefix), longText.substr(0, kRec - prefix));
    // The surplus text is discarded. It neither spills into the next slot nor takes a second one,
    // so the header moves on by one.
    EXPECT_EQ(record(3), std::string(kRec, ' '));
    EXPECT_EQ(header(), 3);

    { core::logStream nothing; }
    // A stream destroyed without any text writes no record and uses no slot.
    EXPECT_EQ(header(), 3);
}

TEST_F(LogTest, RingWrapsAfterRecord2000) {
    load(1, 0);
    // Jumps to the last but one slot instead of writing 1998 records first. Slot 1999 takes "a",
    // slot 2000 takes "b" and sends the header back to 1, not 0, because slot 0 is the header
    // block.
    setHeader(1999);
    TELMA_LOG(1) << "a";
    EXPECT_EQ(header(), 2000);
    TELMA_LOG(1) << "b";
    EXPECT_EQ(header(), 1);
    TELMA_LOG(1) << "c";
    EXPECT_EQ(header(), 2);
    EXPECT_EQ(ringlog::messageOf(record(1999)), "a");
    EXPECT_EQ(ringlog::messageOf(record(2000)), "b");
    EXPECT_EQ(ringlog::messageOf(record(1)), "c");
    // The messages come back in the order written, although "c" lies in slot 1, ahead of the other
    // two in the file.
    EXPECT_EQ(ringlog::messages(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(readAll(defaultPath()).size(), std::size_t(core::kLogFileSize));
}

TEST_F(LogTest, DamagedHeaderRestartsTheRingAtRecordOne) {
    // 0 would put the record over the header block, 2001 is the first slot past the end of the
    // file, and 0xFFFF is the largest value two bytes can hold.
    for (int bad : {0, 2001, 0xFFFF}) {
        SCOPED_TRACE(bad);
        fs::remove(defaultPath());
        core::resetLogForTests();
        load(1, 0);
        setHeader(bad);
        TELMA_LOG(1) << "repaired";
        EXPECT_EQ(ringlog::messageOf(record(1)), "repaired");
        EXPECT_EQ(header(), 2);
        // The unchanged size shows that the bad slot number was not used as an offset, which would
        // have made the file grow.
        EXPECT_EQ(readAll(defaultPath()).size(), std::size_t(core::kLogFileSize));
    }
    // A file too short to hold a header.
    writeAll(defaultPath(), "x");
    TELMA_LOG(1) << "short";
    // The short file grows just as far as needed: the header block and one record, not the full
    // ring.
    EXPECT_EQ(readAll(defaultPath()).size(), std::size_t(2 * kRec));
    EXPECT_EQ(header(), 2);
    EXPECT_EQ(ringlog::messageOf(record(1)), "short");
}

TEST_F(LogTest, RecordIsDroppedWhenTheHeaderStaysLocked) {
    load(1, 0);
    plat::setClockScale(1000);   // the 301 tries pass in a few milliseconds
    // A separate open of the same file locks the header block, standing in the writer's way as
    // another process would.
    plat::File holder = plat::File::openExisting(defaultPath().c_str());
    ASSERT_TRUE(holder.tryLock(0, kRec));
    TELMA_LOG(1) << "dropped";
    // The writer gave up without moving the header, so the lost message leaves no gap in the ring.
    EXPECT_EQ(header(), 1);
    holder.unlock(0, kRec);
    TELMA_LOG(1) << "written";
    // The dropped record is not kept for later: after the unlock only the new one is there.
    EXPECT_EQ(ringlog::messages(), std::vector<std::string>{"written"});
}

// Checks a log that several writers shared. The layout finds records mixed from two writers, the
// insert finds duplicates, and the final comparison finds lost ones. The path must hold a ring
// that began empty and has not wrapped, since the next slot is taken as the count plus one: 320
// records give 321.
void expectWholeDistinctRecords(const std::string& path, const std::set<std::string>& expected) {
    const std::regex layout(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} 0x[0-9A-F]+ w\d+ \d+ *)");
    std::set<std::string> seen;
    for (const ringlog::Record& r : ringlog::records(path)) {
        EXPECT_TRUE(std::regex_match(r.raw, layout)) << r.raw;
        EXPECT_TRUE(seen.insert(r.message).second) << "twice: " << r.message;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ringlog::nextSlot(path), int(expected.size()) + 1);
    EXPECT_EQ(readAll(path).size(), std::size_t(core::kLogFileSize));
}

TEST_F(LogTest, ConcurrentThreadsWriteWholeDistinctRecords) {
    load(1, 0);
    // 8 threads with 40 records each make 320, well below the 2000 slots, so no record overwrites
    // another.
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kEach; ++k) TELMA_LOG(1) << "w" << t << ' ' << k;
        });
    // All writers must be done before the file is read, or the last records could be missing from
    // it.
    for (std::thread& th : threads) th.join();
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kEach; ++k) expected.insert("w" + std::to_string(t) + " " + std::to_string(k));
    expectWholeDistinctRecords(defaultPath(), expected);
}

TEST_F(LogTest, ConcurrentProcessesCreateAndWriteWholeDistinctRecords) {
    // The file is missing: every process creates it at load while the others already write.
    testreg::set(1, 0);
    constexpr int kProcesses = 4, kEach = 50;
    // A pipe used as a starting gate. No byte is ever written: the children wait in read() until
    // the last write end is closed and read() returns 0.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child must close its inherited write end. While one is open anywhere, read()
            // sees no end of file and the children would wait for ever.
            close(gate[1]);
            char c;
            // A negative result, such as an interrupted call, is tried again, while the end of
            // file gives 0 and lets the child go on.
            while (read(gate[0], &c, 1) < 0) {
            }
            core::initLogFile();
            for (int k = 0; k < kEach; ++k) TELMA_LOG(1) << "w" << p << ' ' << k;
            // _exit skips the exit handlers and the buffered output copied from the parent, so the
            // child does not finish the test program a second time.
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);   // opens the gate for all at once
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status shows only that no child crashed. What they wrote is checked below, from
        // the file.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> expected;
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kEach; ++k) expected.insert("w" + std::to_string(p) + " " + std::to_string(k));
    expectWholeDistinctRecords(defaultPath(), expected);
    // Several processes may try to create the file, but one of them wins. The others must leave
    // nothing of their attempts in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(appdata_ + "/KORVA/Qzlib"), fs::directory_iterator()), 1);
}

TEST(LogPointerText, IsZeroFilledUpperCaseHex) {
    std::ostringstream os;
    os << core::PtrText{reinterpret_cast<const void*>(std::uintptr_t(0xab12))} << ' ' << core::PtrText{nullptr};
    // Two digits per pointer byte, less the four of AB12. With 8-byte pointers that is 12 zeros
    // before AB12, and 16 zeros for the null pointer.
    std::string digits = std::string(2 * sizeof(void*) - 4, '0');
    EXPECT_EQ(os.str(), digits + "AB12 " + std::string(2 * sizeof(void*), '0'));
}

// ---- POSIX files and directories ----------------------------------------------------------

class PosixFsTest : public LogTest {};

TEST_F(PosixFsTest, OpenAcceptsOnlyRegularFilesAndNeverFollowsLinks) {
    std::string regular = dir_ + "/regular", fifo = dir_ + "/fifo", link = dir_ + "/link";
    writeAll(regular, "data");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);   // must not block either open
    fs::create_symlink(regular, link);
    // Both ways of opening obey the same rules. The link is refused although it leads to a regular
    // file, and the directory although it exists.
    for (auto open : {&plat::File::openExisting, &plat::File::openRead}) {
        EXPECT_TRUE(open(regular.c_str()).valid());
        for (const std::string& bad : {fifo, link, dir_, dir_ + "/missing"}) {
            SCOPED_TRACE(bad);
            EXPECT_FALSE(open(bad.c_str()).valid());
        }
    }
}

TEST_F(PosixFsTest, CreateNewIsExclusiveAndWritableByAll) {
    // With this umask a plain creation with 0666 would end as 0600, so the mode below shows that
    // the rights do not depend on the umask.
    mode_t old = umask(077);
    std::string path = dir_ + "/new";
    plat::File f = plat::File::createNew(path.c_str());
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(modeOf(path), 0666);
    EXPECT_FALSE(plat::File::createNew(path.c_str()).valid());
    // Not through a dangling link either.
    std::string link = dir_ + "/dangling";
    // The target does not exist, so a creation that followed the link would make the file
    // "elsewhere".
    fs::create_symlink(dir_ + "/elsewhere", link);
    EXPECT_FALSE(plat::File::createNew(link.c_str()).valid());
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere"));
    umask(old);

    // Renaming into place never replaces anything, a link included.
    std::string other = dir_ + "/other";
    writeAll(other, "x");
    // Neither refusal may harm the source: the third rename still finds it and moves its content.
    EXPECT_FALSE(plat::renameNoReplace(other.c_str(), path.c_str()));
    EXPECT_FALSE(plat::renameNoReplace(other.c_str(), link.c_str()));
    EXPECT_TRUE(plat::renameNoReplace(other.c_str(), (dir_ + "/moved").c_str()));
    EXPECT_EQ(readAll(dir_ + "/moved"), "x");
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(PosixFsTest, MakeDirectorySharesOnlyWhatItCreates) {
    mode_t old = umask(077);
    std::string shared = dir_ + "/shared", existing = dir_ + "/existing";
    EXPECT_EQ(plat::makeDirectory(shared.c_str(), true), 0);
    EXPECT_EQ(modeOf(shared), 01777);
    EXPECT_EQ(plat::makeDirectory(shared.c_str(), true), plat::kAlreadyExists);
    fs::create_directory(existing);
    // A mode unlike either of those that makeDirectory gives, so any change to the existing folder
    // would show.
    chmod(existing.c_str(), 0700);
    EXPECT_EQ(plat::makeDirectory(existing.c_str(), true), plat::kAlreadyExists);
    EXPECT_EQ(modeOf(existing), 0700);
    EXPECT_EQ(plat::makeDirectory((dir_ + "/plain").c_str(), false), 0);
    EXPECT_EQ(modeOf(dir_ + "/plain"), 0755) << "a parent of the shared folder stays reachable";
    int rc = plat::makeDirectory((dir_ + "/missing/child").c_str(), false);
    EXPECT_NE(rc, 0);
    // A missing parent must be told apart from a folder that exists already, which a caller can go
    // on using.
    EXPECT_NE(rc, plat::kAlreadyExists);
    umask(old);
}

TEST_F(PosixFsTest, LockExcludesOtherOpensAndOtherProcesses) {
    std::string path = dir_ + "/locked";
    writeAll(path, std::string(512, ' '));
    plat::File a = plat::File::openExisting(path.c_str());
    // A second open in the same process. Classic POSIX record locks belong to the process and
    // would let b in, so the lock has to belong to the open file.
    plat::File b = plat::File::openExisting(path.c_str());
    ASSERT_TRUE(a.tryLock(0, 256));
    EXPECT_FALSE(b.tryLock(0, 256));
    EXPECT_TRUE(b.tryLock(256, 256));   // only the range is held
    // b gives back its own range only. The child's attempt below shows that the lock of a on the
    // first 256 bytes is still held.
    b.unlock(256, 256);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens the file itself, because an inherited descriptor shares the parent's
        // open file and could share its lock too. It exits with 1 if it gets the lock.
        plat::File c = plat::File::openExisting(path.c_str());
        _exit(c.tryLock(0, 256) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process got the lock";
    a.unlock(0, 256);
    EXPECT_TRUE(b.tryLock(0, 256));
}

TEST_F(PosixFsTest, SettingsStoreMatchesHiveKeyAndValue) {
    // The same key and value name in both hives with different data, so a lookup in the wrong hive
    // gives the wrong number instead of passing unnoticed.
    testreg::writeRaw(
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\KORVA\\Qzlog]\r\n\"AlternativeDrive\"=dword:00000002\r\n"
        "[HKEY_CURRENT_USER\\Software\\KORVA\\Qzlog]\r\n\"AlternativeDrive\"=dword:00000007\r\n");
    std::uint32_t v = 0;
    EXPECT_TRUE(plat::registryReadDword(plat::Hive::LocalMachine, "software\\korva\\QZLOG", "alternativedrive", v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(plat::registryReadDword(plat::Hive::CurrentUser, "Software\\KORVA\\Qzlog", "AlternativeDrive", v));
    EXPECT_EQ(v, 7u);
    // A key does not answer for its subkeys: the value lies one level below, in Qzlog.
    EXPECT_FALSE(plat::registryReadDword(plat::Hive::LocalMachine, "Software\\KORVA", "AlternativeDrive", v));
    EXPECT_FALSE(plat::registryReadDword(plat::Hive::LocalMachine, "Software\\KORVA\\Qzlog", "Other", v));
    // Read afresh each time.
    testreg::remove();
    EXPECT_FALSE(plat::registryReadDword(plat::Hive::LocalMachine, "Software\\KORVA\\Qzlog", "AlternativeDrive", v));
}

}  // namespace
