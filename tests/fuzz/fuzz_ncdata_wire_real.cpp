// NC data: the numeric items that replies carry, read through the bounded reader from a
// received reply, and the decimal/binary conversions applied to what was read.
#include "harness.h"
#include "core/reader.h"
#include "core/wire_real.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reply reply(data, size);
    if (!reply.ok()) return 0;
    core::PduBuffer& pdu = reply.pdu();
    if (pdu.direction() != core::kDirReply) return 0;   // only replies carry checked blocks
    for (int i = 0; i < pdu.blockCount(); ++i) {
        core::BlockReader r(pdu.block(i));
        for (int off = -8; off <= r.size(); off += 4) {
            core::WireReal w = core::WireReal::read(r, off);
            std::int32_t m = w.value(), s = w.scale();
            core::decToBin(m, s);
            std::int32_t bm = r.i32(off), be = r.i16(off + 4);
            core::binToDec(bm, be);
            std::uint8_t wire[8];
            r.bytes(off, wire, 8);
            volatile double d = core::ntohDouble(wire);
            (void)d;
            core::BinFloat x(r.i32(off)), y(r.i32(off + 4));
            x *= y;
            x += y;
            x /= y;
            (void)x.compare(y);
            (void)x.toLong();
        }
    }
    return 0;
}
