// Tool management tools: the controller's tool table in the base format (140 caller bytes,
// 156 on the wire) and in format 2 (220 and 236), read and registered in batches, written
// whole or one item at a time, and deleted.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"

using namespace core;

namespace tools {
namespace {

struct ToolFormat {
    int callerSize;
    int wireSize;
    int tailValues;   // 32-bit values from caller offset 60 and wire offset 76
    int cap;          // records per request (within 1420 bytes of request data)
    std::uint16_t readCmd, registerCmd, writeCmd;
};
constexpr ToolFormat kBase{140, 156, 20, 9, 331, 329, 332};
constexpr ToolFormat kFormat2{220, 236, 40, 6, 390, 389, 391};

// The head fields that travel in their own width: caller offset and width (1, 2 or 4 bytes;
// signed or not), wire offset and width. The wire word at 66 follows the option rule instead.
struct Field {
    int caller;
    int width;
    bool isSigned;
    int wire;
    int wireWidth;
};
constexpr Field kHead[] = {
    {0, 4, true, 0, 4},    {4, 4, true, 4, 4},    {8, 4, true, 8, 4},    {12, 4, true, 12, 4},
    {16, 1, false, 16, 4}, {17, 1, false, 20, 4}, {18, 2, false, 24, 4}, {20, 2, true, 28, 4},
    {22, 2, true, 32, 4},  {24, 4, true, 36, 4},  {28, 4, true, 40, 4},  {32, 2, true, 44, 4},
    {34, 2, true, 48, 4},  {36, 2, true, 52, 4},  {38, 2, true, 56, 4},  {40, 2, true, 60, 4},
    {42, 2, false, 64, 2}, {46, 2, true, 68, 4},  {48, 2, true, 72, 4},
};
constexpr int kOptionWire = 66, kOptionWord = 44, kOptionByte = 50;
constexpr int kTailCaller = 60, kTailWire = 76;

// Bit 0 of the tool-management option word: the wire word at 66 is the byte at caller 50.
bool optionByte(const Handle& r) { return (toolOptionWord(r) & 1u) != 0; }

// One wire record at `wire` into the caller record at `at`.
void decodeTool(const BlockReader& b, int wire, RecordWriter& out, std::int64_t at, const ToolFormat& f, bool opt) {
    for (const Field& fd : kHead) {
        const std::uint32_t v = fd.wireWidth == 4 ? b.u32(wire + fd.wire) : b.u16(wire + fd.wire);
        if (fd.width == 1) out.u8(at + fd.caller, static_cast<std::uint8_t>(v));
        else if (fd.width == 2) out.u16(at + fd.caller, static_cast<std::uint16_t>(v));
        else out.u32(at + fd.caller, v);
    }
    const std::uint16_t w66 = b.u16(wire + kOptionWire);
    out.u16(at + kOptionWord, opt ? 0 : w66);
    out.u8(at + kOptionByte, opt ? static_cast<std::uint8_t>(w66) : 0);
    for (int i = 0; i < f.tailValues; ++i) out.u32(at + kTailCaller + 4 * i, b.u32(wire + kTailWire + 4 * i));
}

// One caller record into its wire form at `wire` (f.wireSize bytes, zeroed by the caller).
void encodeTool(const std::uint8_t* rec, std::uint8_t* wire, const ToolFormat& f, bool opt) {
    for (const Field& fd : kHead) {
        std::uint32_t v;
        if (fd.width == 1) {
            v = rec[fd.caller];
        } else if (fd.width == 2) {
            std::uint16_t u;
            std::memcpy(&u, rec + fd.caller, 2);
            v = fd.isSigned ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(u))) : u;
        } else {
            std::memcpy(&v, rec + fd.caller, 4);
        }
        if (fd.wireWidth == 4) putBe32(wire + fd.wire, v);
        else putBe16(wire + fd.wire, static_cast<std::uint16_t>(v));
    }
    std::uint16_t w66;
    if (opt) {
        w66 = rec[kOptionByte];
    } else {
        std::memcpy(&w66, rec + kOptionWord, 2);
    }
    putBe16(wire + kOptionWire, w66);
    for (int i = 0; i < f.tailValues; ++i) {
        std::uint32_t v;
        std::memcpy(&v, rec + kTailCaller + 4 * i, 4);
        putBe32(wire + kTailWire + 4 * i, v);
    }
}

// k of a reply: word 0, never more than the batch asked for nor than the records that arrived.
std::uint32_t repliedCount(const BlockReader& b, std::uint32_t n, int wireSize) {
    const std::int32_t k = b.i32(0);
    if (k <= 0) return 0;
    std::uint32_t most = n;
    if (wireSize > 0) {
        const int present = b.size() > 4 ? (b.size() - 4) / wireSize : 0;
        if (static_cast<std::uint32_t>(present) < most) most = static_cast<std::uint32_t>(present);
    }
    return static_cast<std::uint32_t>(k) < most ? static_cast<std::uint32_t>(k) : most;
}

// The batched loop of the readers and the registrars: batches of at most f.cap records from
// `first`, each advancing by the k the controller reports; k = 0 ends the call with what was
// done. Any refusal, 3 included, fails the call; *count then holds the earlier batches.
short toolBatches(Handle& r, short first, short* count, const void* in, void* out, const ToolFormat& f) {
    require(count != nullptr, 2);
    require(first >= 1, 3);
    const int wanted = *count;
    require(wanted < 1 || (in != nullptr || out != nullptr), 2);
    *count = 0;
    if (wanted < 1) return 0;
    const bool opt = optionByte(r);
    RangeRead spec;
    if (out != nullptr) {
        spec.record = RecordWriter(out, std::int64_t(wanted) * f.callerSize);
        spec.itemBytes = f.callerSize;
    }
    spec.first = first;
    spec.last = std::int64_t(first) + wanted - 1;
    spec.maxItems = static_cast<std::uint64_t>(wanted);
    spec.perRequest = static_cast<std::uint32_t>(f.cap);
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        if (out != nullptr) {
            pdu.appendBlock(cncRequest(r, f.readCmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
            return;
        }
        RequestBlock blk = cncRequest(r, f.registerCmd, static_cast<std::int32_t>(next));
        const auto* src = static_cast<const std::uint8_t*>(in) + (next - first) * f.callerSize;
        std::uint8_t* d = blk.data();
        std::memset(d, 0, static_cast<std::size_t>(n) * f.wireSize);
        for (std::uint32_t i = 0; i < n; ++i) encodeTool(src + i * f.callerSize, d + i * f.wireSize, f, opt);
        blk.addData(static_cast<int>(n) * f.wireSize);
        pdu.appendBlock(blk);
    };
    spec.count = [&](const BlockReader& b) {
        // A registrar's reply carries the count only; a reader's, the count and the records.
        return repliedCount(b, spec.perRequest, out != nullptr ? f.wireSize : 0);
    };
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        if (out != nullptr)
            for (std::uint32_t i = 0; i < k; ++i)
                decodeTool(reply.data, 4 + static_cast<int>(i) * f.wireSize, items, std::int64_t(i) * f.callerSize, f,
                           opt);
        *count = static_cast<short>(reply.got + k);
    };
    spec.nextInReply = [](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) { return next + k; };
    spec.stopOnShort = false;
    spec.endResults = ResultSet{};
    readRange(r, spec);
    return 0;
}

short writeTool(Handle& r, short number, const void* rec, const ToolFormat& f) {
    require(number >= 1, 3);
    require(rec != nullptr, 2);
    RequestBlock blk = cncRequest(r, f.writeCmd, number);
    std::memset(blk.data(), 0, static_cast<std::size_t>(f.wireSize));
    encodeTool(static_cast<const std::uint8_t*>(rec), blk.data(), f, optionByte(r));
    blk.addData(f.wireSize);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

// The width of an item's value in cnc_wrtool2's record: 1, 2 or 4 bytes.
int itemWidth(int item) {
    if (item == 5 || item == 6 || item == 19 || item == 79 || item == 80) return 1;
    if ((item >= 7 && item <= 9) || (item >= 12 && item <= 18)) return 2;
    return 4;
}

}  // namespace
}  // namespace tools

short body::cnc_rdtool(Handle& r, short first, short* count, TelmaToolMgmt* records) {
    return tools::toolBatches(r, first, count, nullptr, records, tools::kBase);
}

short body::cnc_rdtool_f2(Handle& r, short first, short* count, TelmaToolMgmt2* records) {
    return tools::toolBatches(r, first, count, nullptr, records, tools::kFormat2);
}

short body::cnc_regtool(Handle& r, short first, short* count, const TelmaToolMgmt* records) {
    return tools::toolBatches(r, first, count, records, nullptr, tools::kBase);
}

short body::cnc_regtool_f2(Handle& r, short first, short* count, const TelmaToolMgmt2* records) {
    return tools::toolBatches(r, first, count, records, nullptr, tools::kFormat2);
}

short body::cnc_wrtool(Handle& r, short number, const TelmaToolMgmt* record) {
    return tools::writeTool(r, number, record, tools::kBase);
}

short body::cnc_wrtool_f2(Handle& r, short number, const TelmaToolMgmt2* record) {
    return tools::writeTool(r, number, record, tools::kFormat2);
}

short body::cnc_wrtool2(Handle& r, short number, const TelmaToolItem* item) {
    require(number >= 1, 3);
    require(item != nullptr, 2);
    std::uint32_t value;
    switch (tools::itemWidth(item->item)) {
        case 1: value = item->value.u8; break;
        case 2: value = static_cast<std::uint32_t>(static_cast<std::int32_t>(item->value.i16)); break;
        default: value = static_cast<std::uint32_t>(item->value.i32); break;
    }
    RequestBlock blk = cncRequest(r, 333, number);
    putBe32(blk.data(), static_cast<std::uint32_t>(static_cast<std::int32_t>(item->item)));
    putBe32(blk.data() + 4, value);
    blk.addData(8);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_deltool(Handle& r, short first, short* count) {
    require(count != nullptr, 2);
    // From protocol 3 on the controller judges the number itself.
    static const ByGeneration<bool> kChecksFirst{true, false, true, true, true};
    if (kChecksFirst.pick(r)) require(first >= 1, 3);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 330, first, *count));
    *count = static_cast<short>(BlockReader(pdu.checkedBlock(0)).i32(0));
    return 0;
}
