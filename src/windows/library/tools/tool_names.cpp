// Tool texts and values by number.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/reader.h"

using namespace core;

namespace tools {
namespace {

// The name readers get no buffer size: a copy never goes past the reply's data nor past the
// largest reply data one block carries, so a caller's buffer of that size always holds it.
int nameBytes(const BlockReader& b) { return b.size() < kReplyDataLimit ? b.size() : kReplyDataLimit; }

BlockReader nameReply(Handle& r, PduBuffer& pdu, std::uint16_t cmd, short number) {
    requestOne(r, pdu, cncRequest(r, cmd, number));
    return BlockReader(pdu.checkedBlock(0));
}

}  // namespace
}  // namespace tools

short body::cnc_rdctname(Handle& r, short number, char* name) {
    require(name != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = tools::nameReply(r, pdu, 414, number);
    b.bytes(0, name, tools::nameBytes(b));
    return 0;
}

short body::cnc_rdtlname(Handle& r, short number, char* name) {
    require(name != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = tools::nameReply(r, pdu, 415, number);
    const int most = tools::nameBytes(b);
    int n = 0;
    while (n < most && b.u8(n) != 0) ++n;
    b.bytes(0, name, n);   // no terminator: the caller's bytes behind the name stay as they were
    return 0;
}

short body::cnc_rdhdnxt(Handle& r, int32_t* first, int32_t* second) {
    require(first != nullptr && second != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 416));
    const BlockReader b(pdu.checkedBlock(0));
    *first = b.i32(0);
    *second = b.i32(4);
    return 0;
}
