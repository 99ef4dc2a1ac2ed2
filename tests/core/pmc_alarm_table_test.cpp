// The PMC alarm text table and the private-profile reader it is filled with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/profile.h"
#include "pmc/alarm_text_table.h"

namespace fs = std::filesystem;

namespace {

// Checks the table of alarm texts in slots 0 to 175 and the INI reader that supplies its
// replacements. The table starts from built-in texts, and values found under a slot's key in the
// OTHERS section of a file override them. pmcAlarmText reads one table shared by the whole
// process, so a test first puts its files in place, then calls initPmcAlarmTextTable, and only
// then looks at texts. The reader tests call readProfileString directly on files in scratch
// folders and don't touch the shared table.
std::string scratch(const std::string& name) {
    const char* base = std::getenv("TELMA_TEST_DIR");
    std::string dir = std::string(base ? base : "/tmp") + "/pmcalm/" + name;
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps CR LF pairs, NULs and other raw bytes as given. The stream closes on return,
// so the content is in the file before a reader opens it.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

std::string qzlibFile() {
    return plat::windowsDirectory() + "/Qzlib/" + pmc::kAlarmTextFileName;
}

std::string systemFile() { return plat::systemDirectory() + "/" + pmc::kAlarmTextFileName; }

// Starts and ends without alarm text files in the platform's folders.
class PmcAlarmFiles : public testing::Test {
protected:
    // Clearing on both sides keeps a leftover file from deciding a test's result. Only the files
    // go: the shared table keeps its texts until it is filled again.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        // With an error code, remove doesn't throw when there is nothing to delete.
        std::error_code ec;
        fs::remove(qzlibFile(), ec);
        fs::remove(systemFile(), ec);
    }
};

std::string readValue(const std::string& path, const char* section, const char* key, std::size_t size = 128) {
    // The filler is not NUL, so the length check below fails if the reader doesn't end its text
    // itself.
    std::string out(size, '\x7f');
    std::size_t n = plat::readProfileString(section, key, "DEF", out.data(), size, path.c_str());
    EXPECT_EQ(n, std::strlen(out.c_str()));
    // Converting from the C string drops the filler behind the NUL.
    return out.c_str();
}

}  // namespace

TEST(PmcAlarmTextTable, BuiltInTexts) {
    // A table of its own, built with an empty path, holds the built-in texts whatever the shared
    // table has loaded.
    pmc::PmcAlarmTextTable table{std::string()};
    struct Case { int slot; const char* key; const char* text; };
    // Key and text are separate data, and one can't be derived from the other: slot 119 has the
    // key WN08 but a text that starts with ER08.
    const Case cases[] = {
        {0, "ER00", "Undefine Alarm(ER00)"},
        {1, "ER01", "ER01 Program Data Error"},
        {9, "ER09", "ER09 PMC Label Check Error. (Please Clear PMC SRAM)"},
        {34, "ER34_1", "ER34 SLC Error(%02d)"},
        {35, "NULL", "No Message"},
        {56, "NULL", "No Message"},
        {57, "ER33_2", "ER33 SLC Error(CH2)"},
        {83, "ER43_1", "Undefine Alarm(ER43_1)"},
        {96, "ER48", "ER48 Step Sequence Time Over (%02xH)"},
        {103, "NULL", "No Message"},
        {106, "ER97", "Undefine Alarm(ER97)"},
        {119, "WN08", "ER08 Object Unmatch"},
        {155, "WN44", "WN44 C-LIbrary Version Error"},
        {159, "WN48", "WN48 Unavail Language by CNC Unmatch"},
        {167, "WN56", "Undefine Alarm(WN56)"},
        {175, "NULL", "No Message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_STREQ(pmc::pmcAlarmKey(c.slot), c.key);
        EXPECT_STREQ(table.text(c.slot), c.text);
    }

    // Every keyed slot has its own key and a text; keyless slots have none.
    int keyless = 0;
    std::set<std::string> keys;
    for (int slot = 0; slot < pmc::kAlarmTextSlots; ++slot) {
        SCOPED_TRACE(slot);
        const char* builtin = pmc::pmcAlarmBuiltinText(slot);
        // A slot without a key is marked by the string "NULL", not by a null pointer; its built-in
        // text, however, is a null pointer and table.text puts "No Message" in its place.
        if (std::strcmp(pmc::pmcAlarmKey(slot), "NULL") == 0) {
            ++keyless;
            EXPECT_EQ(builtin, nullptr);
            EXPECT_STREQ(table.text(slot), "No Message");
        } else {
            ASSERT_NE(builtin, nullptr);
            // insert reports false for a key already in the set. Two slots with one key would both
            // take the same line of the file.
            EXPECT_TRUE(keys.insert(pmc::pmcAlarmKey(slot)).second);
            EXPECT_STREQ(table.text(slot), builtin);
        }
    }
    // 176 slots less 48 without a key leave 128 with a text of their own.
    EXPECT_EQ(keyless, 48);

    // The nearest indexes outside the table give null from all three lookups, so callers have to
    // check before using the result.
    for (int slot : {-1, 176}) {
        EXPECT_EQ(table.text(slot), nullptr);
        EXPECT_EQ(pmc::pmcAlarmKey(slot), nullptr);
        EXPECT_EQ(pmc::pmcAlarmText(slot), nullptr);
    }
}

TEST_F(PmcAlarmFiles, FileInWindowsQzlibFolderOverridesKeys) {
    const std::string longText(300, 'x');
    // Section and key names match in any case, blanks around a value and a pair of quotes are
    // dropped, and an empty value replaces the text with an empty one. A line for NULL must not
    // reach the slots without a key.
    writeFile(qzlibFile(),
              "[others]\n"
              "er01 = Replaced text  \n"
              "ER02=\n"
              "ER00=\"Quoted one\"\n"
              "ER03=" + longText + "\n"
              "NULL=not for keyless slots\n"
              "[OTHER2]\n"
              "ER04=wrong section\n");
    pmc::initPmcAlarmTextTable();

    EXPECT_STREQ(pmc::pmcAlarmText(1), "Replaced text");
    EXPECT_STREQ(pmc::pmcAlarmText(2), "");
    EXPECT_STREQ(pmc::pmcAlarmText(0), "Quoted one");
    // An entry holds 127 characters and its NUL, so 300 are cut to 127.
    EXPECT_EQ(pmc::pmcAlarmText(3), std::string(127, 'x'));
    EXPECT_STREQ(pmc::pmcAlarmText(4), "ER04 PMC Type Unmatch");
    EXPECT_STREQ(pmc::pmcAlarmText(35), "No Message");
    EXPECT_STREQ(pmc::pmcAlarmText(119), "ER08 Object Unmatch");
}

TEST_F(PmcAlarmFiles, MissingFileOrSectionLeavesBuiltIns) {
    pmc::initPmcAlarmTextTable();   // no file anywhere
    EXPECT_STREQ(pmc::pmcAlarmText(1), "ER01 Program Data Error");
    EXPECT_STREQ(pmc::pmcAlarmText(0), "Undefine Alarm(ER00)");

    // The file is found this time, but its key stands in another section and has no effect.
    writeFile(qzlibFile(), "[PMC]\nER01=elsewhere\n");
    pmc::initPmcAlarmTextTable();
    EXPECT_STREQ(pmc::pmcAlarmText(1), "ER01 Program Data Error");
}

// The table fills itself on its first use; readers that meet it at once all see it whole.
// Run in a process of its own, this is that first use.
TEST_F(PmcAlarmFiles, FirstUseFromManyThreadsSeesOneFullTable) {
    constexpr int kThreads = 8;
    std::vector<std::vector<std::string>> seen(kThreads);
    // Each thread counts itself in and then spins until all eight have, so their first lookups
    // fall as close together as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // Each thread fills only its own vector, so no lock is needed, and the texts are
            // copied into strings for the comparison after the join.
            for (int slot = 0; slot < pmc::kAlarmTextSlots; ++slot) seen[t].push_back(pmc::pmcAlarmText(slot));
        });
    for (auto& th : threads) th.join();
    EXPECT_STREQ(pmc::pmcAlarmText(35), "No Message") << "filled, whatever file it met";
    for (int slot = 0; slot < pmc::kAlarmTextSlots; ++slot) {
        for (int t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t][static_cast<size_t>(slot)], pmc::pmcAlarmText(slot)) << slot;
    }
}

TEST_F(PmcAlarmFiles, FileLocationFallbackOrder) {
    // The exe folder is passed with its trailing slash, the other two without one.
    const std::string win = scratch("win"), exe = scratch("exe") + "/", sys = scratch("sys");
    const std::string winFile = win + "/Qzlib/qzpmcalm.ini", exeFile = exe + "qzpmcalm.ini";
    const std::string sysFile = sys + "/qzpmcalm.ini";

    // The last candidate is returned without a check that it exists, so a returned path doesn't
    // mean there is a file.
    EXPECT_EQ(pmc::pmcAlarmTextFilePath(win, exe, sys), sysFile);   // nothing there: untested
    // An empty file is enough, since the choice depends on existence and not on content.
    writeFile(exeFile, "");
    EXPECT_EQ(pmc::pmcAlarmTextFilePath(win, exe, sys), exeFile);
    writeFile(winFile, "");
    EXPECT_EQ(pmc::pmcAlarmTextFilePath(win, exe, sys), winFile);
    EXPECT_EQ(pmc::pmcAlarmTextFilePath(win + "/", exe, sys + "/"), winFile);   // no doubled separator
    fs::remove(exeFile);
    fs::remove(winFile);
    EXPECT_EQ(pmc::pmcAlarmTextFilePath(win, exe, sys + "/"), sysFile);

    // An unknown folder is never read as the file system root.
    EXPECT_EQ(pmc::pmcAlarmTextFilePath("", "", ""), "");

    // The platform's own folders: the system folder is the last resort.
    writeFile(systemFile(), "[OTHERS]\nER05=from system\n");
    pmc::initPmcAlarmTextTable();
    EXPECT_STREQ(pmc::pmcAlarmText(5), "from system");
    // The system file is still there, so this shows that the Windows folder goes first and not
    // merely that it is read.
    writeFile(qzlibFile(), "[OTHERS]\nER05=from windows\n");
    pmc::initPmcAlarmTextTable();
    EXPECT_STREQ(pmc::pmcAlarmText(5), "from windows");
}

TEST(ProfileReader, LinesSectionsAndValues) {
    const std::string path = scratch("ini") + "/a.ini";
    // The byte order mark and CR LF line ends must not become part of a name or value.
    writeFile(path,
              "\xEF\xBB\xBF; leading comment\r\n"
              "Top=outside any section\r\n"
              "[ Alpha ]\r\n"
              "  Key1  =  spaced value \t\r\n"
              "; Key2=commented out\r\n"
              "Key3\r\n"
              "quoted=\"  kept blanks  \"\r\n"
              "single='x'\r\n"
              "half=\"open\r\n"
              "semi=a;b\r\n"
              "eq=a=b\r\n"
              "dup=first\r\n"
              "dup=second\r\n"
              "[Beta]\r\n"
              "Key1=beta\r\n");
    struct Case { const char* section; const char* key; const char* want; };
    // The value starts after the first '=', so eq gives "a=b". Quotes are dropped only as a
    // matching pair, so half keeps its opening one. A semicolon starts a comment only at the front
    // of a line, and of two equal keys the first counts.
    const Case cases[] = {
        {"ALPHA", "KEY1", "spaced value"},
        {"alpha", "key2", "DEF"},            // comment line
        {"Alpha", "Key3", "DEF"},            // no '='
        {"Alpha", "quoted", "  kept blanks  "},
        {"Alpha", "single", "x"},
        {"Alpha", "half", "\"open"},
        {"Alpha", "semi", "a;b"},
        {"Alpha", "eq", "a=b"},
        {"Alpha", "dup", "first"},
        {"Beta", "key1", "beta"},
        {"Gamma", "Key1", "DEF"},
        {"Alpha", "Top", "DEF"},
        {"Alpha", "missing", "DEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(readValue(path, c.section, c.key), c.want);
    }
    EXPECT_EQ(readValue(scratch("ini") + "/none.ini", "Alpha", "Key1"), "DEF");
}

TEST(ProfileReader, BoundsOfBufferAndFile) {
    const std::string dir = scratch("bounds");

    // Cut to size - 1; a size of 0 stores nothing.
    writeFile(dir + "/a.ini", "[S]\nk=abcdef\n");
    EXPECT_EQ(readValue(dir + "/a.ini", "S", "k", 4), "abc");
    EXPECT_EQ(readValue(dir + "/a.ini", "S", "k", 1), "");
    // The default text is cut by the same rule as a value: size 3 leaves two characters of "DEF".
    EXPECT_EQ(readValue(dir + "/a.ini", "S", "missing", 3), "DE");
    char untouched = 'z';
    EXPECT_EQ(plat::readProfileString("S", "k", "DEF", &untouched, 0, (dir + "/a.ini").c_str()), 0u);
    EXPECT_EQ(untouched, 'z');

    // A line of several hundred kilobytes, then the key.
    writeFile(dir + "/long.ini", "[S]\njunk=" + std::string(600000, 'q') + "\nk=after\nbig=" +
                                     std::string(5000, 'v') + "\n");
    EXPECT_EQ(readValue(dir + "/long.ini", "S", "k"), "after");
    // 127 comes from readValue's default buffer of 128 bytes, not from a limit on the line.
    EXPECT_EQ(readValue(dir + "/long.ini", "S", "big"), std::string(127, 'v'));

    // Only the first MiB is read.
    writeFile(dir + "/huge.ini", "[S]\nk=early\n" + std::string(plat::kProfileReadLimit, ';') + "\nlate=x\n");
    EXPECT_EQ(readValue(dir + "/huge.ini", "S", "k"), "early");
    EXPECT_EQ(readValue(dir + "/huge.ini", "S", "late"), "DEF");

    // Binary content, a value with a NUL, a file ending without a newline.
    std::string binary;
    // 131 is odd, so the low byte runs through all 256 values in each 256 steps. NULs, line ends
    // and brackets are therefore among the bytes the reader has to get past.
    for (int i = 0; i < 4096; ++i) binary += char((i * 131 + 7) & 0xFF);
    // The NUL is added as a string of length 1, because a literal would end at it. The value read
    // back stops there, at "ab".
    writeFile(dir + "/bin.ini", binary + "\n[S]\nnul=ab" + std::string(1, '\0') + "cd\nend=last");
    EXPECT_EQ(readValue(dir + "/bin.ini", "S", "nul"), "ab");
    EXPECT_EQ(readValue(dir + "/bin.ini", "S", "end"), "last");
    EXPECT_EQ(readValue(dir + "/bin.ini", "S", "none"), "DEF");
}

TEST(ProfileReader, OnlyRegularFilesAreRead) {
    const std::string dir = scratch("special");
    writeFile(dir + "/real.ini", "[S]\nk=real\n");
    ASSERT_EQ(::symlink((dir + "/real.ini").c_str(), (dir + "/link.ini").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo.ini").c_str(), 0600), 0);   // opening must not wait for a writer
    fs::create_directories(dir + "/folder.ini");

    // Reading the real file first shows that the link's target has the key, so the default given
    // for the link comes from its being a link.
    EXPECT_EQ(readValue(dir + "/real.ini", "S", "k"), "real");
    for (const char* name : {"/link.ini", "/fifo.ini", "/folder.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readValue(dir + name, "S", "k"), "DEF");
    }
}
