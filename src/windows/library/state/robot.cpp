// Robot interface writers: alarm messages, signal names and signal definitions of a connected
// robot, its communication setting, and the clearing of its signals.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/traits.h"

using namespace core;

namespace {

// The writers that the controller may take in parts: items of a fixed size, sent in chunks,
// each reply telling how many items the controller took.
struct ChunkedWrite {
    std::uint16_t command;
    int itemBytes;
    int chunkMost;
};
constexpr ChunkedWrite kAlarmMessages{561, 152, 9};
constexpr ChunkedWrite kSignalNames{560, 76, 18};

constexpr int kAlarmSlots = 4;

// Signal names by type 1 to 6: the highest index + 1, and the most names one call may carry.
struct SignalNameRange {
    int end;
    int most;
};
constexpr SignalNameRange kSignalNameRanges[] = {{24, 24}, {24, 24}, {8, 8}, {8, 8}, {216, 32}, {232, 32}};

constexpr int kDefinitionBytes = 80;
constexpr int kDefinitionText = 73;
// Definitions one request block can carry (80 bytes each).
constexpr int kDefinitionsMost = kRequestMaxData / kDefinitionBytes;
constexpr int kComSettingBytes = 24;

// Each of the n items holds a text that ends within the item.
void requireTerminated(const void* items, int itemBytes, int n) {
    const auto* p = static_cast<const char*>(items);
    for (int i = 0; i < n; ++i)
        require(std::memchr(p + i * itemBytes, 0, static_cast<std::size_t>(itemBytes)) != nullptr, 5);
}

// Sends `left` items from start on, in chunks; the type is argument 1 when the writer has
// one. The controller tells how many it took of each chunk; one that takes none would leave
// the loop where it was, so that ends the call as refused data.
void writeChunked(Handle& r, const ChunkedWrite& w, const int* type, int start, int left, const void* items) {
    const auto* from = static_cast<const std::uint8_t*>(items);
    int done = 0;
    while (left > 0) {
        const int chunk = left < w.chunkMost ? left : w.chunkMost;
        RequestBlock block = type != nullptr ? cncRequest(r, w.command, *type, start, chunk)
                                             : cncRequest(r, w.command, start, chunk);
        std::memcpy(block.data(), from + static_cast<std::size_t>(done) * w.itemBytes,
                    static_cast<std::size_t>(chunk) * w.itemBytes);
        block.addData(chunk * w.itemBytes);
        PduBuffer pdu;
        requestOne(r, pdu, block);
        const int taken = BlockReader(pdu.checkedBlock(0)).u16(0);
        if (taken == 0) throw ErrObj(5, 0, 0, 1);
        start += taken;
        left -= taken;
        done += taken;
    }
}

}  // namespace

short body::cnc_robo_clrsignals(Handle& r) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 691));
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_robo_wralmmsg(Handle& r, unsigned short start, unsigned short* count,
                              const RoboAlarmMessage* messages) {
    require(start < kAlarmSlots, 3);
    require(count != nullptr && *count >= 1 && *count <= kAlarmSlots, 2);
    require(messages != nullptr, 2);
    requireTerminated(messages, kAlarmMessages.itemBytes, *count);
    const int left = *count < kAlarmSlots - start ? *count : kAlarmSlots - start;
    writeChunked(r, kAlarmMessages, nullptr, start, left, messages);
    return 0;
}

short body::cnc_robo_wrsignalname(Handle& r, unsigned char type, unsigned short start, unsigned short* count,
                                  const RoboSignalName* names) {
    require(type >= 1 && type <= 6, 4);
    const SignalNameRange& range = kSignalNameRanges[type - 1];
    require(start < range.end, 3);
    require(count != nullptr && *count >= 1 && *count <= range.most, 2);
    require(names != nullptr, 2);
    requireTerminated(names, kSignalNames.itemBytes, *count);
    const int left = *count < range.end - start ? *count : range.end - start;
    const int argType = type;
    writeChunked(r, kSignalNames, &argType, start, left, names);
    return 0;
}

// One request carries them all, so more than one block holds is refused before sending.
short body::cnc_robo_wrsignals2(Handle& r, unsigned char type, unsigned short start, unsigned short count,
                                const RoboSignalDef* defs) {
    require(count <= kDefinitionsMost, 2);
    require(count == 0 || defs != nullptr, 2);
    RequestBlock block = cncRequest(r, 690, type, start, count);
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = block.data() + i * kDefinitionBytes;
        std::memset(out, 0, kDefinitionBytes);
        out[0] = defs[i].kind[0];
        out[1] = defs[i].kind[1];
        putBe16(out + 2, defs[i].number);
        for (int c = 0; c < kDefinitionText && defs[i].text[c] != '\0'; ++c)
            out[4 + c] = static_cast<std::uint8_t>(defs[i].text[c]);
    }
    block.addData(count * kDefinitionBytes);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_robo_wrcomsetting(Handle& r, short selector, const RoboComSetting* setting) {
    require(setting != nullptr, 2);
    RequestBlock block = cncRequest(r, 562, widen(selector));
    std::uint8_t* out = block.data();
    out[0] = setting->byte0;
    out[1] = setting->byte1;
    putBe16(out + 2, setting->value2);
    out[4] = setting->byte4;
    out[5] = setting->byte5;
    putBe16(out + 6, setting->value6);
    out[8] = setting->byte8;
    out[9] = setting->byte9;
    putBe16(out + 10, setting->value10);
    std::memcpy(out + 12, setting->bytes12, 4);
    putBe16(out + 16, setting->value16);
    putBe16(out + 18, setting->value18);
    std::memcpy(out + 20, setting->bytes20, 4);
    block.addData(kComSettingBytes);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}
