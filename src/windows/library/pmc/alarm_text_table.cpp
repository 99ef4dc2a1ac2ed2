/*
 * Turns an alarm slot number into the text shown to operators. A constant table gives each slot a
 * lookup key and a default text, and an optional profile file may replace the defaults key by key.
 * The path search picks that file, fill() merges it with the defaults into a PmcAlarmTextTable,
 * and the process-wide copy is loaded from such a table on first use. Readers then get pointers
 * straight into that shared copy. A reload rewrites the same buffers in place without a lock, so
 * it must not overlap with readers.
 */
#include "pmc/alarm_text_table.h"

#include <cstring>

#include "platform/fs.h"
#include "platform/profile.h"

namespace pmc {

namespace {

// The position in kSlots is the slot number, so rows must not be moved or removed. Status entry 4
// with bit or sub-case 1 gives 4 x 8 + 1 = 33, "ER33 SLC Error"; entry 7 with the same sub-case
// gives 57, the CH2 variant.
struct SlotDef {
    // Used as the key name in the file. The suffixes _1 and _2 keep apart alarms that show the
    // same number, such as ER33 in slots 33 and 57. "NULL" repeats across the unused slots, so a
    // key cannot be mapped back to one slot.
    const char* key;
    // May hold one %02d or %02x, which formatAlarmText() replaces with the alarm's detail. Slot 34
    // with detail 5 reads "ER34 SLC Error(05)", and slot 96 with value 0x1F reads "ER48 Step
    // Sequence Time Over (1fH)".
    const char* text;   // nullptr: the slot has no alarm of its own
};

// Slot = status entry x 8 + bit. The texts are shown to operators as they are.
constexpr SlotDef kSlots[kAlarmTextSlots] = {
    /*   0 */ {"ER00", "Undefine Alarm(ER00)"},
    /*   1 */ {"ER01", "ER01 Program Data Error"},
    /*   2 */ {"ER02", "ER02 Program Size Over"},
    /*   3 */ {"ER03", "ER03 Program Size Error(Option)"},
    /*   4 */ {"ER04", "ER04 PMC Type Unmatch"},
    /*   5 */ {"ER05", "ER05 PMC Module Type Error"},
    /*   6 */ {"ER06", "ER06 PMC Control Software Type Unmatch"},
    /*   7 */ {"ER07", "ER07 NO Option(Ladder Step)"},
    /*   8 */ {"ER08", "ER08 Object Unmatch"},
    /*   9 */ {"ER09", "ER09 PMC Label Check Error. (Please Clear PMC SRAM)"},
    /*  10 */ {"ER10", "ER10 Option Area Nothing"},
    /*  11 */ {"ER11", "ER11 Option Area Nothing"},
    /*  12 */ {"ER12", "ER12 Option Area Error"},
    /*  13 */ {"ER13", "ER13 Option Area Error"},
    /*  14 */ {"ER14", "ER14 Option Area Version Error"},
    /*  15 */ {"ER15", "ER15 Option Area Version Error"},
    /*  16 */ {"ER16", "ER16 RAM Check Error(Program RAM)"},
    /*  17 */ {"ER17", "ER17 Program Parity"},
    /*  18 */ {"ER18", "ER18 Program Data Error by I/O"},
    /*  19 */ {"ER19", "ER19 Ladder Data Error"},
    /*  20 */ {"ER20", "ER20 Symbol/Comment Data Error"},
    /*  21 */ {"ER21", "ER21 Message Data Error"},
    /*  22 */ {"ER22", "ER22 NO Program"},
    /*  23 */ {"ER23", "ER23 Please Turn Off Power"},
    /*  24 */ {"ER24", "ER24 Ladder,Language Area Overlap"},
    /*  25 */ {"ER25", "ER25 Software Version Error"},
    /*  26 */ {"ER26", "ER26 PMC Control Module Error"},
    /*  27 */ {"ER27", "ER27 Ladder Function Parameter is Out of Range"},
    /*  28 */ {"ER28", "ER28 NO Option(I/O Chain Expansion)"},
    /*  29 */ {"ER29", "ER29 NO Support Hardware(I/O Chain 2CH)"},
    /*  30 */ {"ER30", "Undefine Alarm(ER30)"},
    /*  31 */ {"ER31", "Undefine Alarm(ER31)"},
    /*  32 */ {"ER32", "ER32 NO I/O Device"},
    /*  33 */ {"ER33_1", "ER33 SLC Error"},
    /*  34 */ {"ER34_1", "ER34 SLC Error(%02d)"},
    /*  35 */ {"NULL", nullptr},
    /*  36 */ {"NULL", nullptr},
    /*  37 */ {"NULL", nullptr},
    /*  38 */ {"NULL", nullptr},
    /*  39 */ {"NULL", nullptr},
    /*  40 */ {"ER35_1", "ER35 Too Much Output Data in Group(%02d)"},
    /*  41 */ {"ER36_1", "ER36 Too Much Input Data in Group(%02d)"},
    /*  42 */ {"ER37_1", "ER37 Too Much Slot in Base"},
    /*  43 */ {"ER38_1", "ER38 Max. Setting Output Data Over(%02d)"},
    /*  44 */ {"ER39_1", "ER39 Max. Setting Input Data Over(%02d)"},
    /*  45 */ {"NULL", nullptr},
    /*  46 */ {"NULL", nullptr},
    /*  47 */ {"NULL", nullptr},
    /*  48 */ {"NULL", nullptr},
    /*  49 */ {"NULL", nullptr},
    /*  50 */ {"NULL", nullptr},
    /*  51 */ {"NULL", nullptr},
    /*  52 */ {"NULL", nullptr},
    /*  53 */ {"NULL", nullptr},
    /*  54 */ {"NULL", nullptr},
    /*  55 */ {"NULL", nullptr},
    /*  56 */ {"NULL", nullptr},
    /*  57 */ {"ER33_2", "ER33 SLC Error(CH2)"},
    /*  58 */ {"ER34_2", "ER34 SLC Error(CH2 %02d)"},
    /*  59 */ {"NULL", nullptr},
    /*  60 */ {"NULL", nullptr},
    /*  61 */ {"NULL", nullptr},
    /*  62 */ {"NULL", nullptr},
    /*  63 */ {"NULL", nullptr},
    /*  64 */ {"ER35_2", "ER35 Too Much Output Data in Group(CH2 %02d)"},
    /*  65 */ {"ER36_2", "ER36 Too Much Input Data in Group(CH2 %02d)"},
    /*  66 */ {"ER37_2", "ER37 Too Much Slot in Base(CH2)"},
    /*  67 */ {"ER38_2", "ER38 Max. Setting Output Data Over(CH2 %02d)"},
    /*  68 */ {"ER39_2", "ER39 Max. Setting Input Data Over(CH2 %02d)"},
    /*  69 */ {"NULL", nullptr},
    /*  70 */ {"NULL", nullptr},
    /*  71 */ {"NULL", nullptr},
    /*  72 */ {"NULL", nullptr},
    /*  73 */ {"NULL", nullptr},
    /*  74 */ {"NULL", nullptr},
    /*  75 */ {"NULL", nullptr},
    /*  76 */ {"NULL", nullptr},
    /*  77 */ {"NULL", nullptr},
    /*  78 */ {"NULL", nullptr},
    /*  79 */ {"NULL", nullptr},
    /*  80 */ {"ER40_1", "ER40 I/O Chain-II Setting Error(CH1)"},
    /*  81 */ {"ER41_1", "ER41 I/O Chain-II Mode Error(CH1)"},
    /*  82 */ {"ER42_1", "ER42 I/O Chain-II Station No. Error(CH1)"},
    /*  83 */ {"ER43_1", "Undefine Alarm(ER43_1)"},
    /*  84 */ {"ER44_1", "Undefine Alarm(ER44_1)"},
    /*  85 */ {"ER45_1", "Undefine Alarm(ER45_1)"},
    /*  86 */ {"ER46_1", "Undefine Alarm(ER46_1)"},
    /*  87 */ {"ER47_1", "Undefine Alarm(ER47_1)"},
    /*  88 */ {"ER40_2", "ER40 I/O Chain-II Setting Error(CH2)"},
    /*  89 */ {"ER41_2", "ER41 I/O Chain-II Mode Error(CH2)"},
    /*  90 */ {"ER42_2", "ER42 I/O Chain-II Station No. Error(CH2)"},
    /*  91 */ {"ER43_2", "Undefine Alarm(ER43_2)"},
    /*  92 */ {"ER44_2", "Undefine Alarm(ER44_2)"},
    /*  93 */ {"ER45_2", "Undefine Alarm(ER45_2)"},
    /*  94 */ {"ER46_2", "Undefine Alarm(ER46_2)"},
    /*  95 */ {"ER47_2", "Undefine Alarm(ER47_2)"},
    /*  96 */ {"ER48", "ER48 Step Sequence Time Over (%02xH)"},
    /*  97 */ {"NULL", nullptr},
    /*  98 */ {"NULL", nullptr},
    /*  99 */ {"NULL", nullptr},
    /* 100 */ {"NULL", nullptr},
    /* 101 */ {"NULL", nullptr},
    /* 102 */ {"NULL", nullptr},
    /* 103 */ {"NULL", nullptr},
    /* 104 */ {"ER99", "ER99 X,Y96-127 are Allocated"},
    /* 105 */ {"ER98", "ER98 Illegal Laser Connection"},
    /* 106 */ {"ER97", "Undefine Alarm(ER97)"},
    /* 107 */ {"ER96", "Undefine Alarm(ER96)"},
    /* 108 */ {"ER95", "Undefine Alarm(ER95)"},
    /* 109 */ {"ER94", "Undefine Alarm(ER94)"},
    /* 110 */ {"ER93", "Undefine Alarm(ER93)"},
    /* 111 */ {"ER92", "Undefine Alarm(ER92)"},
    /* 112 */ {"WN01", "WN01 Ladder Max. Size Error"},
    /* 113 */ {"WN02", "WN02 Operate Panel Address Error"},
    /* 114 */ {"WN03", "WN03 Abort NC-Portal/EXIN"},
    /* 115 */ {"WN04", "Undefine Alarm(WN04)"},
    /* 116 */ {"WN05", "WN05 PMC Type NO Conversion"},
    /* 117 */ {"WN06", "WN06 Task Stopped by Debug Function"},
    /* 118 */ {"WN07", "WN07 Ladder SP Error(Stack)"},
    /* 119 */ {"WN08", "ER08 Object Unmatch"},
    /* 120 */ {"WN09", "WN09 Sequence Program is not Written to Flash ROM"},
    /* 121 */ {"WN10", "Undefine Alarm(WN10)"},
    /* 122 */ {"WN11", "Undefine Alarm(WN11)"},
    /* 123 */ {"WN12", "Undefine Alarm(WN12)"},
    /* 124 */ {"WN13", "WN13 Option Area Error"},
    /* 125 */ {"WN14", "WN14 Option Area Error"},
    /* 126 */ {"WN15", "WN15 Option Area Version Error"},
    /* 127 */ {"WN16", "WN16 Option Area Version Error"},
    /* 128 */ {"WN17", "WN17 NO Option(Language)"},
    /* 129 */ {"WN18", "WN18 Origin Address Error"},
    /* 130 */ {"WN19", "WN19 GDT Error(Base,Limit)"},
    /* 131 */ {"WN20", "WN20 Common Memory Count Over"},
    /* 132 */ {"WN21", "WN21 Common Memory Entry Error"},
    /* 133 */ {"WN22", "WN22 Ladder 3 Priority Error"},
    /* 134 */ {"WN23", "WN23 Task Count Over"},
    /* 135 */ {"WN24", "WN24 Task Entry Address Error"},
    /* 136 */ {"WN25", "WN25 Data Segment Entry Error"},
    /* 137 */ {"WN26", "WN26 User Task Priority Error"},
    /* 138 */ {"WN27", "WN27 Code Segment Type Error"},
    /* 139 */ {"WN28", "WN28 Data Segment Type Error"},
    /* 140 */ {"WN29", "WN29 Common Memory Segment Type Error"},
    /* 141 */ {"WN30", "WN30 Impossible Allocate Memory"},
    /* 142 */ {"WN31", "WN31 Impossible Execute Library"},
    /* 143 */ {"WN32", "WN32 LNK Control Data Error"},
    /* 144 */ {"WN33", "WN33 LNK Control Version Error"},
    /* 145 */ {"WN34", "WN34 Load Module Count Over"},
    /* 146 */ {"WN35", "WN35 Code Area Out of Range"},
    /* 147 */ {"WN36", "WN36 Language Size Error(Option)"},
    /* 148 */ {"WN37", "WN37 Program Data Error(Language)"},
    /* 149 */ {"WN38", "WN38 RAM Check Error(Language)"},
    /* 150 */ {"WN39", "WN39 Program Parity(Language)"},
    /* 151 */ {"WN40", "WN40 Program Data Error by I/O(Language)"},
    /* 152 */ {"WN41", "WN41 Language Type Unmatch"},
    /* 153 */ {"WN42", "WN42 Undefine Language Origin Address"},
    /* 154 */ {"WN43", "WN43 S-RAM Size Error(Language)"},
    /* 155 */ {"WN44", "WN44 C-LIbrary Version Error"},
    /* 156 */ {"WN45", "Undefine Alarm(WN45)"},
    /* 157 */ {"WN46", "Undefine Alarm(WN46)"},
    /* 158 */ {"WN47", "Undefine Alarm(WN47)"},
    /* 159 */ {"WN48", "WN48 Unavail Language by CNC Unmatch"},
    /* 160 */ {"WN49", "WN49 NO Option(SUB90,91)"},
    /* 161 */ {"WN50", "WN50 NO User Program"},
    /* 162 */ {"WN51", "WN51 User Program Duplicate"},
    /* 163 */ {"WN52", "Undefine Alarm(WN52)"},
    /* 164 */ {"WN53", "Undefine Alarm(WN53)"},
    /* 165 */ {"WN54", "Undefine Alarm(WN54)"},
    /* 166 */ {"WN55", "Undefine Alarm(WN55)"},
    /* 167 */ {"WN56", "Undefine Alarm(WN56)"},
    /* 168 */ {"NULL", nullptr},
    /* 169 */ {"NULL", nullptr},
    /* 170 */ {"NULL", nullptr},
    /* 171 */ {"NULL", nullptr},
    /* 172 */ {"NULL", nullptr},
    /* 173 */ {"NULL", nullptr},
    /* 174 */ {"NULL", nullptr},
    /* 175 */ {"NULL", nullptr},
};

// The empty test has to come first, because back() on an empty string is undefined.
bool hasSeparatorAtEnd(const std::string& dir) {
    return !dir.empty() && dir.back() == plat::pathSeparator();
}

// An empty folder would come back as a lone separator, which is the file system root, so callers
// rule out empty folders before they call this.
std::string withSeparator(const std::string& dir) {
    return hasSeparatorAtEnd(dir) ? dir : dir + plat::pathSeparator();
}

// Tests by really opening the file for reading, so one that exists but cannot be read counts as
// absent and the search goes on to the next folder.
bool canOpen(const std::string& path) { return plat::File::openRead(path.c_str()).valid(); }

// The process-wide texts, filled on first use: the function-local static is initialised
// exactly once, and every later reader only passes its initialised guard, without a lock.
struct ProcessTexts {
    // pmcAlarmText() returns pointers into this array. It is part of a static object and is never
    // reallocated, so those pointers keep their address across a reload, although the characters
    // behind them can change.
    char texts[kAlarmTextSlots][kAlarmTextSize] = {};
    // Runs inside the initialisation of the static in processTexts(), so threads that arrive
    // during the first fill wait until every slot is loaded.
    ProcessTexts() { load(); }
    // Reads the file into a separate table first and copies afterwards, so the shared buffers are
    // not touched during the slow file look-ups. The copy itself is still not atomic for a
    // concurrent reader.
    void load() {
        // This local takes 176 x 128 = 22,528 bytes of stack, which matters when the first call
        // comes from a thread with a small stack.
        const PmcAlarmTextTable table;
        // The loop stays within the slot range, so text() cannot return nullptr to memcpy here.
        // Whole 128-byte buffers are copied, terminator included.
        for (int slot = 0; slot < kAlarmTextSlots; ++slot) std::memcpy(texts[slot], table.text(slot), kAlarmTextSize);
    }
};

// Readers and the reload share this entry. If the reload is the very first call, the table is
// loaded twice: once by the constructor and once by the explicit load().
ProcessTexts& processTexts() {
    static ProcessTexts texts;
    return texts;
}

}  // namespace

// Two kinds of miss look different here: slot 176 gives a null pointer, while the unused slot 35
// gives the string "NULL".
const char* pmcAlarmKey(int slot) {
    return (slot >= 0 && slot < kAlarmTextSlots) ? kSlots[slot].key : nullptr;
}

// Gives the default without any replacement from the file and with its placeholder still in it. A
// null result does not tell an unused slot from one out of range.
const char* pmcAlarmBuiltinText(int slot) {
    return (slot >= 0 && slot < kAlarmTextSlots) ? kSlots[slot].text : nullptr;
}

// The order is the precedence: a readable file in an earlier folder hides those in later ones. The
// files are not merged, so keys missing from the chosen file fall back to the built-in texts and
// not to the next file.
std::string pmcAlarmTextFilePath(const std::string& windowsDir, const std::string& exeFolder,
                                 const std::string& systemDir) {
    // An unknown folder must not turn into a look-up at the file system root.
    if (!windowsDir.empty()) {
        // With a backslash as separator, C:\Windows gives C:\Windows\Qzlib\qzpmcalm.ini, whether
        // or not the folder already ends in a separator.
        std::string path = withSeparator(windowsDir) + "Qzlib" + plat::pathSeparator() + kAlarmTextFileName;
        if (canOpen(path)) return path;
    }
    if (!exeFolder.empty()) {
        // Joined without adding a separator, unlike the other two folders, so exeFolder must
        // already end in one.
        std::string path = exeFolder + kAlarmTextFileName;
        if (canOpen(path)) return path;
    }
    // The empty path stands for "no file" and is handed on to fill() as it is.
    if (systemDir.empty()) return std::string();
    return withSeparator(systemDir) + kAlarmTextFileName;
}

// The candidates are tried again on each call, so a reload can pick up a file that has since
// appeared in a folder of higher precedence.
std::string pmcAlarmTextFilePath() {
    return pmcAlarmTextFilePath(plat::windowsDirectory(), plat::executableFolder(), plat::systemDirectory());
}

// Nothing is shared between instances: each construction searches for the file and looks up the
// keys again.
PmcAlarmTextTable::PmcAlarmTextTable() { fill(pmcAlarmTextFilePath()); }

PmcAlarmTextTable::PmcAlarmTextTable(const std::string& path) { fill(path); }

// Writes each slot exactly once, so no buffer keeps its initial zeros.
void PmcAlarmTextTable::fill(const std::string& path) {
    for (int slot = 0; slot < kAlarmTextSlots; ++slot) {
        const SlotDef& def = kSlots[slot];
        char* out = texts_[slot];
        // Unused slots must not reach the look-up below: there is no default text to pass, and a
        // file entry named NULL would otherwise give its text to every one of them.
        if (def.text == nullptr || std::strcmp(def.key, "NULL") == 0) {
            std::strcpy(out, kNoMessage);
            continue;
        }
        // The default applies when the file has no such key. A text from the file replaces the
        // default entirely, placeholder included, so one written without %02d or %02x shows the
        // alarm without its detail number. The size argument counts the terminator.
        plat::readProfileString(kAlarmTextSection, def.key, def.text, out, kAlarmTextSize, path.c_str());
    }
}

// The pointer leads into this object and is valid only as long as the object lives, which is why
// load() copies the characters instead of keeping pointers.
const char* PmcAlarmTextTable::text(int slot) const {
    return (slot >= 0 && slot < kAlarmTextSlots) ? texts_[slot] : nullptr;
}

// Pointers handed out earlier stay valid but show the new texts afterwards. Call it only while no
// other thread is reading alarm texts.
void initPmcAlarmTextTable() { processTexts().load(); }

// The range is checked before processTexts() is called, so a bad slot number does not trigger the
// first fill. An unused slot in range gives "No Message", not nullptr.
const char* pmcAlarmText(int slot) {
    return (slot >= 0 && slot < kAlarmTextSlots) ? processTexts().texts[slot] : nullptr;
}

}  // namespace pmc
