// The request shapes that many PMC functions share.
#include <cstdint>
#include <cstring>

#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace pmc {

namespace {

// The caller supplies the PduBuffer, so it still exists while the returned reader is in use.
BlockReader exchange(Handle& r, PduBuffer& pdu, std::uint16_t cmd, std::int32_t a1) {
    return BlockReader(core::pmcRequestOne(r, pdu, pmcRequest(r, cmd, a1)));
}

}  // namespace

short command(Handle& r, std::uint16_t cmd, std::int32_t a1) {
    PduBuffer pdu;
    exchange(r, pdu, cmd, a1);
    return 0;
}

short readWord(Handle& r, std::uint16_t cmd, std::int32_t a1, std::uint32_t* out) {
    // Tested before the exchange, so a null pointer fails the call without a request being sent.
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = exchange(r, pdu, cmd, a1).u32(0);
    return 0;
}

// The word is fetched whole and then masked because it is big-endian on the wire: for 0x00012345
// the result is 0x2345, whereas the first two bytes alone would give 0x0001.
short readLowWord(Handle& r, std::uint16_t cmd, std::uint16_t* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    *out = static_cast<std::uint16_t>(exchange(r, pdu, cmd, 0).u32(0) & 0xFFFF);
    return 0;
}

short readBytes(Handle& r, std::uint16_t cmd, void* out, int count) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, cmd, 0);
    std::uint8_t bytes[16];   // the longest such answer is 12 bytes
    // A larger count is cut to the 16 bytes of the local buffer, and the caller's bytes behind
    // them stay untouched.
    if (count > static_cast<int>(sizeof bytes)) count = sizeof bytes;
    b.bytes(0, bytes, count);
    RecordWriter(out, count).bytes(0, bytes, count);
    return 0;
}

short readText(Handle& r, std::uint16_t cmd, std::int32_t a1, char* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = exchange(r, pdu, cmd, a1);
    // A reply without data gives the empty text.
    const int room = b.size() < 1 ? 1 : (b.size() < core::kReplyDataLimit ? b.size() : core::kReplyDataLimit);
    RecordWriter text(out, room);
    int n = 0;
    // The last byte of room is kept for the NUL: five data bytes without a NUL give four
    // characters, and "AB", NUL, "C" gives "AB". With an empty reply room is 1, so the loop does
    // not run and only the NUL is stored.
    while (n < room - 1 && b.u8(n) != 0) {
        text.u8(n, b.u8(n));
        ++n;
    }
    text.u8(n, 0);
    return 0;
}

}  // namespace pmc

namespace pmc {

void decodeLayout(const Layout& l, const BlockReader& b, RecordWriter& out) {
    for (int i = 0; i < l.count; ++i) {
        const Field& f = l.fields[i];
        switch (f.kind) {
            case FieldKind::Copy: {
                std::uint8_t tmp[256];
                // A Copy field may be longer than the local buffer and then moves in pieces: 300
                // bytes go as 256 and 44.
                for (int done = 0; done < f.n;) {
                    const int k = f.n - done < static_cast<int>(sizeof tmp) ? f.n - done : static_cast<int>(sizeof tmp);
                    b.bytes(f.d + done, tmp, k);
                    out.bytes(f.r + done, tmp, k);
                    done += k;
                }
                break;
            }
            case FieldKind::Be16: out.u16(f.r, b.u16(f.d)); break;
            case FieldKind::Be32: out.u32(f.r, b.u32(f.d)); break;
            case FieldKind::ByteS:
            // Signedness does not matter in this direction, since the low byte is the same: 0xFFFE
            // and 0x00FE both store 0xFE.
            case FieldKind::ByteU: out.u8(f.r, static_cast<std::uint8_t>(b.u16(f.d) & 0xFF)); break;
        }
    }
}

void encodeLayout(const Layout& l, const void* record, std::uint8_t* wire) {
    const auto* rec = static_cast<const std::uint8_t*>(record);
    for (int i = 0; i < l.count; ++i) {
        const Field& f = l.fields[i];
        switch (f.kind) {
            case FieldKind::Copy: std::memcpy(wire + f.d, rec + f.r, f.n); break;
            case FieldKind::Be16: {
                std::uint16_t v;
                // Values are lifted out with memcpy because the caller's record need not be
                // aligned for them.
                std::memcpy(&v, rec + f.r, 2);
                putBe16(wire + f.d, v);
                break;
            }
            case FieldKind::Be32: {
                std::uint32_t v;
                std::memcpy(&v, rec + f.r, 4);
                putBe32(wire + f.d, v);
                break;
            }
            case FieldKind::ByteS:
                // The casts extend the sign before widening: a record byte 0xFE is -2 and travels
                // as 0xFFFE, while ByteU sends it as 0x00FE.
                putBe16(wire + f.d, static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(rec[f.r]))));
                break;
            case FieldKind::ByteU: putBe16(wire + f.d, rec[f.r]); break;
        }
    }
}

ResponseBlock cncBlock(const PduBuffer& pdu, int i) {
    ResponseBlock b = pdu.block(i);
    // A refusal becomes an exception carrying the block's result and both details, so a block that
    // is returned has result 0.
    if (b.result() != 0) throw ErrObj(b.result(), b.detail1(), b.detail2(), 1);
    return b;
}

ResponseBlock cncRequestOne(Handle& r, PduBuffer& pdu, const RequestBlock& block) {
    // The exchange must come first, as block 0 is read from the same buffer the reply arrives in.
    requestOne(r, pdu, block);
    return cncBlock(pdu, 0);
}

}  // namespace pmc
