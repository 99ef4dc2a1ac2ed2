// What the controller executes: program numbers and names, the executing text, sequence
// number, block counter, B-axis data and the execution pointers; the MDI program with its
// pointers and state.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "programs/commands.h"

using namespace core;

namespace {

using programs::Thin;

constexpr std::uint16_t kCmdExecName = 207;
constexpr std::uint16_t kCmdExecPath = 252;
constexpr std::uint16_t kCmdProgramNumbers = 28;
constexpr std::uint16_t kCmdSequenceNumber = 29;
constexpr std::uint16_t kCmdBlockCount = 53;
constexpr std::uint16_t kCmdReadPointer = 354;
constexpr std::uint16_t kCmdWritePointer = 355;
constexpr std::uint16_t kCmdUvPointer = 368;
constexpr std::uint16_t kCmdUvPointer2 = 652;
constexpr std::uint16_t kCmdExecText = 32;
constexpr std::uint16_t kCmdBAxis = 127;
constexpr std::uint16_t kCmdMdiPointers = 56;
constexpr Thin kWriteMdiPointer{57};
constexpr std::uint16_t kCmdReadMdi = 54;
constexpr std::uint16_t kCmdWriteMdi = 55;
constexpr std::uint16_t kCmdMdiState = 672;

constexpr int kExecNameField = 36;
constexpr int kExecPathField = 256;
// The executing text asked for at most: what one reply of every controller carries.
constexpr std::uint16_t kExecTextMost = 1428;
constexpr int kBAxisWire = 20;
constexpr std::uint16_t kBAxisMarked = 0x1000;
constexpr int kUvRaw = 248;

// A text field of the reply into a caller's field of `bound` bytes: up to its NUL, the rest of
// the field zeros (also what a short reply does not cover).
void copyText(const BlockReader& b, int off, char* dst, int bound) {
    int n = 0;
    while (n < bound && b.has(off + n, 1) && b.u8(off + n) != 0) ++n;
    b.bytes(off, dst, n);
    std::memset(dst + n, 0, static_cast<std::size_t>(bound - n));
}

BlockReader ask(Handle& r, PduBuffer& pdu, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0,
                std::int32_t a3 = 0) {
    return programs::runThin(r, pdu, Thin{command}, a1, a2, a3);
}

}  // namespace

short body::cnc_exeprgname(Handle& r, TelmaExecProgName* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdExecName);
    copyText(b, 4, out->name, kExecNameField);
    out->number = b.i32(0);
    return 0;
}

short body::cnc_exeprgname2(Handle& r, char* path) {
    require(path != nullptr, 2);
    PduBuffer pdu;
    copyText(ask(r, pdu, kCmdExecPath), 0, path, kExecPathField);
    return 0;
}

short body::cnc_rdprgnumo8(Handle& r, TelmaProgNumO8* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdProgramNumbers);
    out->first = b.i32(0);
    out->second = b.i32(4);
    return 0;
}

// The 16-bit forms read through the 32-bit ones (whose names their error lines carry) and
// copy only what a successful read gave.
short body::cnc_rdprgnum(unsigned short h, TelmaProgNum* out) {
    TelmaProgNumO8 full{};
    const short rc = ::cnc_rdprgnumo8(h, out != nullptr ? &full : nullptr);
    if (rc != 0) return rc;
    out->first = static_cast<std::int16_t>(full.first);
    out->second = static_cast<std::int16_t>(full.second);
    return 0;
}

short body::cnc_rdmdipntro8(Handle& r, TelmaMdiPointerO8* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdMdiPointers);
    out->first = b.i32(0);
    out->second = b.i32(4);
    out->third = b.i32(8);
    out->fourth = b.i32(12);
    return 0;
}

short body::cnc_rdmdipntr(unsigned short h, TelmaMdiPointer* out) {
    TelmaMdiPointerO8 full{};
    const short rc = ::cnc_rdmdipntro8(h, out != nullptr ? &full : nullptr);
    if (rc != 0) return rc;
    out->first = static_cast<std::int16_t>(full.first);
    out->second = full.second;
    out->third = static_cast<std::int16_t>(full.third);
    out->fourth = full.fourth;
    return 0;
}

short body::cnc_rdseqnum(Handle& r, TelmaSeqNum* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    out->number = ask(r, pdu, kCmdSequenceNumber).i32(0);
    return 0;
}

short body::cnc_rdblkcount(Handle& r, long* count) { return programs::readWord(r, kCmdBlockCount, count); }
short body::cnc_rdmdiprgstat(Handle& r, short* state) { return programs::readWord(r, kCmdMdiState, state); }
short body::cnc_wrmdipntr(Handle& r, long pointer) { return programs::thin(r, kWriteMdiPointer, low32(pointer)); }

short body::cnc_rdactpt(Handle& r, long* program, long* block) {
    require(program != nullptr && block != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdReadPointer);
    putLong(program, b.i32(0));
    putLong(block, b.i32(4));
    return 0;
}

// With a type and no block of its own, the caller learns the block the controller chose;
// otherwise its block stays as it gave it.
short body::cnc_wractpt(Handle& r, long program, short type, long* block) {
    require(block != nullptr, 2);
    const std::int32_t given = low32(*block);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdWritePointer, low32(program), widen(type), given);
    if (type != 0 && given == 0) putLong(block, b.i32(0));
    return 0;
}

short body::cnc_rduvactpt(Handle& r, long* first, long* second, long* third) {
    require(first != nullptr && second != nullptr && third != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdUvPointer);
    putLong(first, b.i32(0));
    putLong(second, b.i32(4));
    putLong(third, b.i32(8));
    return 0;
}

short body::cnc_rduvactpt2(Handle& r, TelmaUvPointer* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdUvPointer2);
    b.bytes(0, out->data, kUvRaw);
    out->value1 = b.i32(248);
    out->value2 = b.i32(252);
    out->value3 = b.i32(256);
    out->word1 = b.i16(260);
    out->word2 = b.i16(262);
    return 0;
}

// The text always ends in a NUL inside the caller's *length bytes, and *length then counts the
// characters delivered. A length of 0 leaves no room even for the NUL.
short body::cnc_rdexecprog(Handle& r, unsigned short* length, unsigned short* line, char* text) {
    require(length != nullptr && line != nullptr && text != nullptr, 2);
    const unsigned short room = *length;
    require(room >= 1, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdExecText, std::min(room, kExecTextMost));
    *line = static_cast<unsigned short>(b.u32(0));
    int n = std::max(0, b.size() - 4);
    if (n >= room) n = room - 1;
    b.bytes(4, text, n);
    text[n] = '\0';
    *length = static_cast<unsigned short>(n);
    return 0;
}

// As many entries as the reply holds, never more than a full reply block carries.
short body::cnc_rdbaxis(Handle& r, TelmaBAxisEntry* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdBAxis);
    const int n = std::min(b.size() / kBAxisWire, TELMA_BAXIS_MAX);
    for (int i = 0; i < n; ++i) {
        const int w = i * kBAxisWire;
        TelmaBAxisEntry& e = out[i];
        e.word0 = static_cast<std::int16_t>(b.u8(w));
        e.word1 = static_cast<std::int16_t>(b.u16(w + 2) | (b.u8(w + 1) != 0 ? kBAxisMarked : 0));
        e.word2 = static_cast<std::int16_t>(b.u32(w + 4));
        e.value = b.i32(w + 12);
    }
    return 0;
}

// The whole MDI program or nothing: a caller's length below it fails with the text untouched.
short body::cnc_rdmdiprog(Handle& r, short* length, char* text) {
    require(length != nullptr && text != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = ask(r, pdu, kCmdReadMdi);
    require(*length >= b.size(), 2);
    *length = static_cast<short>(b.size());
    b.bytes(0, text, b.size());
    return 0;
}

// A text the request block cannot hold is refused before anything is sent.
short body::cnc_wrmdiprog(Handle& r, short length, const char* text) {
    require(length >= 0 && length <= kRequestMaxData, 2);
    require(text != nullptr || length == 0, 2);
    RequestBlock block = cncRequest(r, kCmdWriteMdi, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(length));
    if (length > 0) std::memcpy(block.data(), text, static_cast<std::size_t>(length));
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}
