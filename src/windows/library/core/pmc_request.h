// What every PMC function shares: the address and data types, the piece size of range
// reads, and the checking of class-2 reply blocks.
#pragma once
#include <cstdint>
#include <utility>

#include "core/errobj.h"
#include "core/frame.h"
#include "core/pdu.h"
#include "core/range_reader.h"

namespace core {

constexpr const char* kAreaLetters = "GFYXARTKCDMNE";
constexpr std::int16_t kAreaR = 5;

constexpr std::int16_t kTypeByte = 0;
constexpr std::int16_t kTypeWord = 1;
constexpr std::int16_t kTypeLong = 2;
constexpr std::int16_t kTypeFloat = 4;
constexpr std::int16_t kTypeDouble = 5;

constexpr std::uint16_t kCmdRangeRead = 0x8001;

// Largest reply data of one block that every controller accepts: 1450 - 2 - 16.
constexpr int kReplyDataLimit = 1432;
// Largest request data of one block: 1450 - 2 - 28.
constexpr int kRequestDataLimit = 1420;

// Bytes of one element; 0 for a code that is no data type.
constexpr int elementSize(std::uint16_t dataType) {
    switch (dataType) {
        case kTypeByte: return 1;
        case kTypeWord: return 2;
        case kTypeLong:
        case kTypeFloat: return 4;
        case kTypeDouble: return 8;
        default: return 0;
    }
}

// Block i of a PMC reply. A refusal always goes to the PMC detail store, whatever class
// word the controller put in its reply block.
inline core::ResponseBlock pmcBlock(const core::PduBuffer& pdu, int i) {
    core::ResponseBlock b = pdu.block(i);
    if (b.result() != 0) throw core::ErrObj(b.result(), b.detail1(), b.detail2(), 2);
    return b;
}

// One PMC block in one PDU, exchanged, its reply checked.
inline core::ResponseBlock pmcRequestOne(core::Handle& r, core::PduBuffer& pdu, const core::RequestBlock& block) {
    core::requestOne(r, pdu, block);
    return pmcBlock(pdu, 0);
}

// A batched read of PMC blocks on the range reader: every refusal fails the call through the
// PMC detail store, as pmcBlock does, and no result ends the read as a normal end.
inline core::RangeResult readPmcRange(core::Handle& r, core::RangeRead spec) {
    const core::PduBuffer* sent = nullptr;
    const int block = spec.itemBlock;
    auto build = std::move(spec.request);
    spec.request = [&](core::PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        sent = &pdu;
        build(pdu, next, n);
    };
    spec.endResults = {};
    spec.clearedResults = {};
    spec.fallback = [&](std::int16_t) -> bool {
        pmcBlock(*sent, block);
        return false;
    };
    return core::readRange(r, spec);
}

// The same for a batched write of PMC blocks.
inline core::RangeResult writePmcRange(core::Handle& r, core::RangeWrite spec) {
    const core::PduBuffer* sent = nullptr;
    const int block = spec.replyBlock;
    auto build = std::move(spec.request);
    spec.request = [&](core::PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        sent = &pdu;
        build(pdu, next, n, done);
    };
    spec.endResults = {};
    spec.fallback = [&](std::int16_t) -> bool {
        pmcBlock(*sent, block);
        return false;
    };
    return core::writeRange(r, spec);
}

}  // namespace core
