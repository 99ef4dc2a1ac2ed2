// The controller's tool-path graphic: drawing and dynamic-graphic start and stop, the graphic
// command buffer, its read pointer and its cancel flag. One request block each.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace {

// The buffer travels in whole 16-bit words, at most 256 bytes a request.
constexpr std::int16_t kGraphicBytesMax = 256;

short command(Handle& r, std::uint16_t cmd, std::int32_t a1 = 0) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd, a1));
    pdu.checkedBlock(0);
    return 0;
}

}  // namespace

short body::cnc_startdrawpos(Handle& r) { return command(r, 356); }
short body::cnc_stopdrawpos(Handle& r) { return command(r, 357); }
short body::cnc_startdyngrph(Handle& r) { return command(r, 358); }
short body::cnc_stopdyngrph(Handle& r) { return command(r, 359); }
short body::cnc_wrgrphcmdptr(Handle& r, short pointer) { return command(r, 361, widen(pointer)); }
short body::cnc_clrgrphcmd(Handle& r) { return command(r, 363); }

// The copy is bounded by what was asked as well as by the reply: a longer reply is cut, so
// nothing lands behind the caller's count.
short body::cnc_rdgrphcmd(Handle& r, short* count, char* buffer) {
    require(count != nullptr, 2);
    std::int16_t n = static_cast<std::int16_t>(*count & ~1);
    if (n > kGraphicBytesMax) n = kGraphicBytesMax;
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 360, widen(n)));
    const BlockReader data(pdu.checkedBlock(0));
    int k = data.size();
    if (k > n) k = n > 0 ? n : 0;
    if (k > 0) {
        require(buffer != nullptr, 2);
        data.bytes(0, buffer, k);
    }
    *count = static_cast<short>(k);
    return 0;
}

short body::cnc_rdgrphcanflg(Handle& r, short* flag) {
    require(flag != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 362));
    const BlockReader data(pdu.checkedBlock(0));
    *flag = data.i16(0);
    return 0;
}
