// The ladder screen request: a small "PCLD" command text, built before any exchange, sent
// with a fixed second block whose result is not looked at.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "pmc/pmc_internal.h"
#include "telma_pmc.h"

using namespace core;

namespace {

// Builds the screen command from a mode, an optional search and an optional head, then sends it.
// ladderText does the checking and composing without touching the handle and reports a bad
// argument by throwing BuildError. cnc_pmclad_screen turns that into an ErrObj, or else wraps the
// text in its block and exchanges it together with the show block.
enum : std::uint16_t { kCmdText = 681, kCmdShow = 230 };
constexpr std::int32_t kShowLadder = 3075;
constexpr std::size_t kScreenFieldMost = 255;
constexpr std::size_t kSearchTextMost = 128;
constexpr char kFormFeed = 0x0C;

// Unnamed outside this file, so cnc_pmclad_screen is where it has to be caught by type.
struct BuildError {
    int number;
};

[[noreturn]] void fail(int number) { throw BuildError{number}; }

// "/" when free; else the first unused printable character; else a line feed. A character
// outside 32..126 in the text leaves no delimiter at all.
char delimiter(const std::string& text) {
    bool used[128] = {};
    for (unsigned char c : text) {
        if (c < 32 || c > 126) fail(7);
        used[c] = true;
    }
    if (!used[static_cast<unsigned char>('/')]) return '/';
    // Starts at 33, so a space is not chosen. For the text "A/B" the result is '!'.
    for (int c = 33; c <= 126; ++c)
        if (!used[c]) return static_cast<char>(c);
    return '\n';
}

// Stops at the NUL or after 128 characters, so longer text is cut without an error.
std::string boundedText(const char* text) {
    std::string s;
    while (s.size() < kSearchTextMost && text[s.size()] != '\0') s.push_back(text[s.size()]);
    return s;
}

}  // namespace

namespace pmc {

// The command text without its 8-byte head and its NUL; throws BuildError.
std::string ladderText(std::uint32_t mode, const void* search, const PmcLadderScreenHead* head) {
    if (mode > 2) fail(1);
    if (mode != 0 && search == nullptr) fail(2);
    std::int32_t unit = 0, program = 0;
    std::string find;
    if (mode == 1) {
        const auto* a = static_cast<const PmcLadderAddressSearch*>(search);
        // The type indexes kAreaLetters below, so the range check has to come first.
        if (a->type < 0 || a->type > 12) fail(5);
        if (a->number < 0) fail(6);
        char buf[40];
        // A bit outside 0 to 7 is no error; it means the address has no bit part. Number 100 gives
        // "100.3" after the letter for bit 3, and "100" for bit -1.
        if (a->bit >= 0 && a->bit <= 7)
            std::snprintf(buf, sizeof buf, "%c%d.%d", kAreaLetters[a->type], static_cast<int>(a->number), static_cast<int>(a->bit));
        else
            std::snprintf(buf, sizeof buf, "%c%d", kAreaLetters[a->type], static_cast<int>(a->number));
        find = buf;
        unit = a->unit;
        program = a->program;
    } else if (mode == 2) {
        const auto* t = static_cast<const PmcLadderTextSearch*>(search);
        if (t->text == nullptr) fail(2);
        find = boundedText(t->text);
        unit = t->unit;
        program = t->program;
    }
    std::string out;
    if (head != nullptr) {
        // The head is checked in mode 0 too, where it is the whole command.
        if (head->line < 1 || head->line > 8) fail(8);
        if (head->column < 0 || head->column > 15 || head->background < 0 || head->background > 15) fail(9);
        char buf[64];
        std::snprintf(buf, sizeof buf, "MLN=%d;CL=%d;BG=%d\n", static_cast<int>(head->line),
                      static_cast<int>(head->column), static_cast<int>(head->background));
        std::string field = buf;
        // The limit of 255 includes the numbers in front: "MLN=1;CL=2;BG=0" and its line feed take
        // 16, leaving 239 for the caption.
        for (const char* c = head->caption; c != nullptr && *c != '\0' && field.size() < kScreenFieldMost; ++c)
            field.push_back(*c);
        out += field;
    }
    // Without a search the text may be empty, and unit and program are not checked.
    if (mode == 0) return out;
    if (!((unit >= 1 && unit <= 5) || unit == 9)) fail(3);
    if (program < -4) fail(4);
    const char delim = delimiter(find);
    out += kFormFeed;
    out += 'U';
    out += unit == 9 ? 'S' : static_cast<char>('0' + unit);
    out += kFormFeed;
    out += 'P';
    // Program 0 gives "PG", 3 gives "P3", -2 gives "PL2" and -4 gives "PC".
    if (program == 0) out += 'G';
    else if (program > 0) out += std::to_string(program);
    else if (program == -4) out += 'C';
    else out += "L" + std::to_string(-program);
    out += kFormFeed;
    out += program == -4 ? 'C' : 'S';
    out += delim;
    out += find;
    out += delim;
    // Text "ABC" with unit 1 and program 0 ends up as U1, PG and S/ABC/GWT, each after a form
    // feed.
    if (program != -4) out += "GWT";
    return out;
}

}  // namespace pmc

short body::cnc_pmclad_screen(Handle& r, uint32_t mode, const void* search, const PmcLadderScreenHead* head) {
    std::string text;
    try {
        text = pmc::ladderText(mode, search, head);
    } catch (const BuildError& e) {
        throw ErrObj(2, static_cast<std::uint16_t>(e.number), 0, 1);
    }
    const int n = 8 + static_cast<int>(text.size()) + 1;
    RequestBlock req = cncRequest(r, kCmdText, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(n));
    // The zeros supply the closing NUL and bytes 4 to 7 of the head.
    std::memset(req.data(), 0, static_cast<std::size_t>(n));
    std::memcpy(req.data(), "PCLD", 4);
    std::memcpy(req.data() + 8, text.data(), text.size());
    PduBuffer pdu;
    pdu.init();
    pdu.appendBlock(req);
    pdu.appendBlock(cncRequest(r, kCmdShow, kShowLadder));
    r.transact(pdu, kTypeRequest);
    // Block 0 alone is checked; the reader that comes back is dropped because no reply data is
    // needed.
    pmc::cncBlock(pdu, 0);
    return 0;
}
