// PMC parameters (one block of up to 1024 bytes between a start and an end call) and the
// keep memory (bytes at an offset, in pieces that fit the smallest PDU body).
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace {

enum : std::uint16_t {
    kCmdKeepRead = 0x8008,
    kCmdKeepWrite = 0x8009,
    kCmdKeepSize = 0x800A,
    kCmdReadStart = 0x8051,
    kCmdReadParams = 0x8052,
    kCmdReadEnd = 0x8053,
    kCmdWriteStart = 0x8054,
    kCmdWriteParams = 0x8055,
    kCmdWriteEnd = 0x8056,
};

// The caller's parameter length, refused unless 1 to 1024 bytes.
std::int32_t paramLength(const long* length) {
    require(length != nullptr, 2);
    const std::int32_t n = core::low32(*length);
    require(n >= 1 && n <= PMC_PARAM_MAX_BYTES, 2);
    return n;
}

// The wire offset of byte `done` of a keep memory transfer: 32-bit, as the caller's offset.
std::int32_t keepOffset(unsigned long offset, std::int64_t done) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(core::low32(offset)) + static_cast<std::uint32_t>(done));
}

// Pieces are counted by the bytes asked for: a short reply leaves the rest of its piece as
// it was, and the next piece still goes to its own offset.
short readKeep(Handle& r, unsigned long offset, void* data, std::int32_t length) {
    if (length <= 0) return 0;
    require(data != nullptr, 2);
    auto* base = static_cast<std::uint8_t*>(data);
    RangeRead spec;
    spec.first = 0;
    spec.last = length - 1;
    spec.perRequest = core::kReplyDataLimit;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(pmcRequest(r, kCmdKeepRead, keepOffset(offset, next), static_cast<std::int32_t>(n)));
    };
    spec.count = [](const BlockReader&) { return UINT32_MAX; };
    spec.record = RecordWriter(base, length);
    spec.itemBytes = 1;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        const int n = reply.data.size() < static_cast<int>(k) ? reply.data.size() : static_cast<int>(k);
        std::uint8_t piece[core::kReplyDataLimit];
        reply.data.bytes(0, piece, n);
        items.bytes(0, piece, n);
    };
    spec.stopOnShort = false;
    core::readPmcRange(r, spec);
    return 0;
}

short writeKeep(Handle& r, unsigned long offset, const void* data, std::int32_t length) {
    if (length <= 0) return 0;
    require(data != nullptr, 2);
    const auto* base = static_cast<const std::uint8_t*>(data);
    RangeWrite spec;
    spec.first = 0;
    spec.last = length - 1;
    spec.perRequest = core::kRequestDataLimit;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        RequestBlock block = pmcRequest(r, kCmdKeepWrite, keepOffset(offset, next));
        std::memcpy(block.data(), base + done, n);
        block.addData(static_cast<int>(n));
        pdu.appendBlock(block);
    };
    core::writePmcRange(r, spec);
    return 0;
}

}  // namespace

short body::pmc_rdprmstart(Handle& r) { return pmc::command(r, kCmdReadStart); }
short body::pmc_rdprmend(Handle& r) { return pmc::command(r, kCmdReadEnd); }
short body::pmc_wrprmstart(Handle& r) { return pmc::command(r, kCmdWriteStart); }
short body::pmc_wrprmend(Handle& r) { return pmc::command(r, kCmdWriteEnd); }

// The length given back is the number of bytes stored, never more than the caller asked for.
short body::pmc_rdpmcparam(Handle& r, long* length, void* data) {
    const std::int32_t want = paramLength(length);
    require(data != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(core::pmcRequestOne(r, pdu, pmcRequest(r, kCmdReadParams, want)));
    const int n = b.size() < want ? b.size() : want;
    std::uint8_t bytes[PMC_PARAM_MAX_BYTES];
    b.bytes(0, bytes, n);
    RecordWriter(data, want).bytes(0, bytes, n);
    core::putLong(length, n);
    return 0;
}

short body::pmc_wrpmcparam(Handle& r, long* length, const void* data) {
    const std::int32_t n = paramLength(length);
    require(data != nullptr, 2);
    RequestBlock block = pmcRequest(r, kCmdWriteParams, n);
    std::memcpy(block.data(), data, static_cast<std::size_t>(n));
    block.addData(n);
    PduBuffer pdu;
    const BlockReader b(core::pmcRequestOne(r, pdu, block));
    core::putLong(length, b.size());
    return 0;
}

short body::pmc_kpmsiz(Handle& r, uint32_t* size) { return pmc::readWord(r, kCmdKeepSize, 0, size); }

short body::pmc_rdkpm2(Handle& r, unsigned long offset, void* data, long length) {
    return readKeep(r, offset, data, core::low32(length));
}
short body::pmc_rdkpm(Handle& r, unsigned long offset, void* data, unsigned short length) {
    return readKeep(r, offset, data, core::widen(length));
}
short body::pmc_wrkpm2(Handle& r, unsigned long offset, const void* data, long length) {
    return writeKeep(r, offset, data, core::low32(length));
}
short body::pmc_wrkpm(Handle& r, unsigned long offset, const void* data, unsigned short length) {
    return writeKeep(r, offset, data, core::widen(length));
}
