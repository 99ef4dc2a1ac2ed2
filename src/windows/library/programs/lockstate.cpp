// Lock and protection bits of the connection's two channels, and the controller's operation
// level and password protection.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/locks.h"
#include "core/record_writer.h"
#include "programs/programs.h"

using namespace core;

namespace {

constexpr std::uint8_t kTypeProtBits1 = 0x1E;   // first socket
constexpr std::uint8_t kTypeProtBits2 = 0x25;   // second socket
constexpr int kPasswordLength = 12;

// The caller's 4 bytes, least significant first.
std::uint32_t readLsbFirst(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void writeLsbFirst(unsigned char* p, std::uint32_t v) {
    RecordWriter out(p, 4);
    for (int i = 0; i < 4; ++i) out.u8(i, static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t lockExchange(Handle& r, std::uint8_t type, const std::uint8_t* body, int length) {
    PduBuffer pdu;
    std::memcpy(pdu.body(), body, static_cast<std::size_t>(length));
    pdu.setBodyLength(static_cast<std::uint16_t>(length));
    r.transact(pdu, type);
    return programs::lockAnswer(pdu);
}

// The same body to the first channel and then to the second, under a hold of the call's own
// on the connection (-1 while a transfer or another lock-state call has it); the union of the
// two answers.
std::uint32_t bothChannels(Handle& r, std::uint8_t first, std::uint8_t second, const std::uint8_t* body, int length) {
    require(r.hasFlag(kFlagProtocolAbove1), 1);
    FileLock hold(r.connection);
    require(hold.wait(0) == 1, -1);
    const std::uint32_t a1 = lockExchange(r, first, body, length);
    const std::uint32_t a2 = lockExchange(r, second, body, length);
    return a1 | a2;
}

// One protection request: its arguments and data; the reply's data.
BlockReader protRequest(Handle& r, PduBuffer& pdu, std::uint16_t command, std::int32_t a1 = 0, std::int32_t a2 = 0,
                        std::int32_t a3 = 0, const void* data = nullptr, int length = 0) {
    RequestBlock block = cncRequest(r, command, a1, a2, a3, 0, 0, static_cast<std::uint16_t>(length));
    if (length > 0) std::memcpy(block.data(), data, static_cast<std::size_t>(length));
    requestOne(r, pdu, block);
    return BlockReader(pdu.checkedBlock(0));
}

}  // namespace

namespace programs {

std::uint32_t lockAnswer(const PduBuffer& reply) {
    const ResponseBlock b = reply.block(0);
    // The block's class word is the answer's upper half, not a class: a refusal is the CNC's.
    if (b.result() != 0) throw ErrObj(b.result(), b.detail1(), b.detail2(), 1);
    return BlockReader(reply.body(), std::min<int>(reply.bodyLength(), kPduMaxBody)).u32(4);
}

}  // namespace programs

short body::cnc_getlockstat(Handle& r, unsigned short kind, unsigned char* state) {
    require(state != nullptr, 2);
    std::uint8_t body[4];
    putBe32(body, kind);
    writeLsbFirst(state, bothChannels(r, kTypeLockState1, kTypeLockState2, body, sizeof body));
    return 0;
}

short body::cnc_chgprotbit(Handle& r, unsigned short kind, unsigned char* bits, std::uint32_t value) {
    require(bits != nullptr, 2);
    std::uint8_t body[12];
    putBe32(body, kind);
    putBe32(body + 4, readLsbFirst(bits));
    putBe32(body + 8, value);
    writeLsbFirst(bits, bothChannels(r, kTypeProtBits1, kTypeProtBits2, body, sizeof body));
    return 0;
}

short body::cnc_rdope_lvl(Handle& r, short* level) {
    require(level != nullptr, 2);
    PduBuffer pdu;
    *level = protRequest(r, pdu, 192).i16(0);
    return 0;
}

short body::cnc_prot_pswinp(Handle& r, const TelmaPassword* password) {
    require(password != nullptr, 2);
    HiddenSends secret;
    PduBuffer pdu;
    protRequest(r, pdu, 193, 0, 0, 0, password->text, kPasswordLength);
    return 0;
}

short body::cnc_prot_pswcan(Handle& r) {
    PduBuffer pdu;
    protRequest(r, pdu, 194);
    return 0;
}

short body::cnc_prot_pswchg(Handle& r, short level, const TelmaPassword* first, const TelmaPassword* second,
                            const TelmaPassword* third) {
    require(first != nullptr && second != nullptr && third != nullptr, 2);
    HiddenSends secret;
    std::uint8_t data[3 * kPasswordLength];
    std::memcpy(data, first->text, kPasswordLength);
    std::memcpy(data + kPasswordLength, second->text, kPasswordLength);
    std::memcpy(data + 2 * kPasswordLength, third->text, kPasswordLength);
    PduBuffer pdu;
    protRequest(r, pdu, 195, level, 0, 0, data, sizeof data);
    return 0;
}

short body::cnc_prot_pswinit(Handle& r, short level) {
    PduBuffer pdu;
    protRequest(r, pdu, 196, level);
    return 0;
}

short body::cnc_rdprt_lvl(Handle& r, short kind, short* first, short* second) {
    require(first != nullptr && second != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = protRequest(r, pdu, 197, kind);
    *first = b.i16(0);
    *second = b.i16(2);
    return 0;
}

short body::cnc_wrprt_lvl(Handle& r, short kind, short first, short second) {
    PduBuffer pdu;
    protRequest(r, pdu, 198, kind, first, second);
    return 0;
}

short body::cnc_rdprt_data(Handle& r, short kind, short* data) {
    require(data != nullptr, 2);
    PduBuffer pdu;
    *data = protRequest(r, pdu, 199, kind).i16(0);
    return 0;
}
