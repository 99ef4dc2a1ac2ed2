// Program management by number: delete, renumber, copy, condense, select, rewind, sequence and
// word search, the program save bracket, buffer and protection state, system folders.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "platform/sys.h"
#include "programs/commands.h"

using namespace core;

namespace programs {

// Sends one request and hands back a reader over block 0 of the reply. The PDU is the caller's, so
// the reply bytes are still there when the caller reads them after this returns.
BlockReader runThin(Handle& r, PduBuffer& pdu, const Thin& t, std::int32_t a1, std::int32_t a2, std::int32_t a3) {
    requestOne(r, pdu, cncRequest(r, t.command, a1, a2, a3));
    BlockReader b(pdu.checkedBlock(0));
    // The pause comes after the reply is in and checkedBlock has returned, so an exception skips
    // it. For kSequenceSearch it holds the calling thread 64 ms.
    if (t.pauseMs > 0) plat::sleepMs(t.pauseMs);
    return b;
}

// For commands whose reply data nobody needs. The only value returned here is 0, so a refusal
// reaches the caller as an exception out of runThin.
short thin(Handle& r, const Thin& t, std::int32_t a1, std::int32_t a2) {
    PduBuffer pdu;
    runThin(r, pdu, t, a1, a2);
    return 0;
}

// The type of `out` picks the overload: short* reads 16 bits at reply offset 0, long* reads 32.
// Null is refused with 2 before anything is sent.
short readWord(Handle& r, std::uint16_t command, short* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = runThin(r, pdu, Thin{command}).i16(0);
    return 0;
}

short readWord(Handle& r, std::uint16_t command, long* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    // The reply's field is 32 bits whatever the width of long on the platform, hence i32 and
    // putLong rather than a copy of sizeof(long) bytes.
    putLong(out, runThin(r, pdu, Thin{command}).i32(0));
    return 0;
}

}  // namespace programs

namespace {

using programs::Thin;

constexpr Thin kDeleteAll{4};
constexpr Thin kDelete{5};
constexpr Thin kRename{455};
constexpr Thin kCopy{454};
constexpr Thin kCondense{456};
constexpr Thin kSearch{3};
constexpr Thin kRewind{31};
// The controller needs a moment after a sequence search before the next request.
constexpr Thin kSequenceSearch{30, 64};
constexpr Thin kSaveStart{556};

constexpr std::uint16_t kCmdSearchWord = 461;
constexpr std::uint16_t kCmdSearchResult = 462;
constexpr std::uint16_t kCmdSaveEnd = 557;
constexpr std::uint16_t kCmdBufferState = 59;
constexpr std::uint16_t kCmdProtection = 444;
constexpr std::uint16_t kCmdSystemFolders = 692;

// The word search's request data: always 54 bytes, the word in its 34-byte field.
constexpr int kSearchWordData = 54;
// The field starts at data offset 20 and ends the data exactly: 20 + 34 = 54. With its NUL, a word
// can have at most 33 characters.
constexpr int kSearchWordField = 34;
// Request data every controller takes in one block (1450 - 2 - 28).
constexpr int kTextDataMost = 1420;

}  // namespace

short body::cnc_delall(Handle& r) { return programs::thin(r, kDeleteAll); }
short body::cnc_deleteo8(Handle& r, long number) { return programs::thin(r, kDelete, low32(number)); }
// Only the handle's number is at hand here, not a Handle, so the call goes through the exported
// function, which takes the number.
short body::cnc_delete(unsigned short h, short number) { return ::cnc_deleteo8(h, number); }
short body::cnc_renameprog(Handle& r, long from, long to) { return programs::thin(r, kRename, low32(from), low32(to)); }
short body::cnc_copyprog(Handle& r, long from, long to) { return programs::thin(r, kCopy, low32(from), low32(to)); }
short body::cnc_condense(Handle& r, short type, long number) {
    return programs::thin(r, kCondense, widen(type), low32(number));
}
short body::cnc_searcho8(Handle& r, long number) { return programs::thin(r, kSearch, low32(number)); }
short body::cnc_search(unsigned short h, short number) { return ::cnc_searcho8(h, number); }
short body::cnc_rewind(Handle& r) { return programs::thin(r, kRewind); }
short body::cnc_seqsrch(Handle& r, long sequence) { return programs::thin(r, kSequenceSearch, low32(sequence)); }
short body::cnc_saveprog_start(Handle& r) { return programs::thin(r, kSaveStart); }
// A null `result` fails with 2 before the request goes out, so such a call does not end the save
// on the controller.
short body::cnc_saveprog_end(Handle& r, short* result) { return programs::readWord(r, kCmdSaveEnd, result); }
short body::cnc_searchresult(Handle& r, long* result) { return programs::readWord(r, kCmdSearchResult, result); }
short body::cnc_getsysfolder_num(Handle& r, short* count) { return programs::readWord(r, kCmdSystemFolders, count); }

// A word longer than its field would be searched cut short, for another word: it is refused.
short body::cnc_searchword(Handle& r, long first, long second, short third, short fourth, long fifth,
                           const char* word) {
    require(word != nullptr, 2);
    // strnlen stops at 34, so an unterminated array is not read further. A result of 34 means no
    // NUL within the field and gives 5; 33 still passes.
    const std::size_t n = strnlen(word, kSearchWordField);
    require(n < kSearchWordField, 5);
    RequestBlock block = cncRequest(r, kCmdSearchWord, 0, 0, 0, 0, 0, kSearchWordData);
    std::uint8_t* d = block.data();
    // The zeros supply the word's NUL and the padding behind it, since only the n characters are
    // copied below.
    std::memset(d, 0, kSearchWordData);
    putBe32(d, static_cast<std::uint32_t>(low32(first)));
    putBe32(d + 4, static_cast<std::uint32_t>(low32(second)));
    putBe16(d + 8, static_cast<std::uint16_t>(third));
    putBe16(d + 10, static_cast<std::uint16_t>(fourth));
    putBe32(d + 12, static_cast<std::uint32_t>(low32(fifth)));
    // The count includes the NUL: "G01" is sent as 4. It fills offsets 16 to 19, right before the
    // word.
    putBe32(d + 16, static_cast<std::uint32_t>(n + 1));
    std::memcpy(d + 20, word, n);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_buff(Handle& r, TelmaBufferState* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    // Only the low 16 bits of the reply's 32-bit word are kept, read as signed: 0x0000FFFF is
    // stored as -1.
    out->state = static_cast<std::int16_t>(programs::runThin(r, pdu, Thin{kCmdBufferState}).u32(0));
    return 0;
}

// The name goes with its NUL; one longer than a block every controller takes is refused.
short body::cnc_rdprotect(Handle& r, short kind, const char* name, unsigned short* state) {
    require(name != nullptr && state != nullptr, 2);
    const std::size_t n = strnlen(name, kTextDataMost);
    // 1419 characters and the NUL make exactly 1420 and pass; strnlen's cap of 1420 stands for
    // anything longer and is refused.
    require(n + 1 <= kTextDataMost, 5);
    RequestBlock block = cncRequest(r, kCmdProtection, widen(kind), 0, 0, 0, 0, static_cast<std::uint16_t>(n + 1));
    std::memcpy(block.data(), name, n);
    block.data()[n] = 0;
    PduBuffer pdu;
    requestOne(r, pdu, block);
    BlockReader b(pdu.checkedBlock(0));
    // Two words are written, so the caller's `state` must have room for two unsigned shorts.
    state[0] = b.u16(0);
    state[1] = b.u16(2);
    return 0;
}
