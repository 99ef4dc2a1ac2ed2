/*
 * Answers a set of machine-state commands from public fields and stores what the write commands
 * bring. attach() registers one handler per command, and each handler leads to answer(), which
 * holds the lock for the whole request. Reads append big-endian values to a buffer that becomes
 * the reply at the end, while refusals return early and carry no data. Reads and writes share the
 * same fields, so a written timer, clock, panel or item shows up in the next read.
 */
#include "model_state_misc.h"

#include <algorithm>

namespace emu {

namespace {

// Each value is followed by a 32-bit word 3, its decimals, so 1300 stands for 1.300.
void entries8(Be& be, const std::vector<int32_t>& values) {
    for (int32_t v : values) be.i32(v).u32(3);
}


// Items from 1-based start, at most n; past the last one the controller refuses with 3.
Resp readItems(const std::vector<std::vector<uint8_t>>& items, int32_t start, int32_t n, size_t size) {
    // Start 0 must be caught here, because start - 1 would wrap to a huge index. An empty list
    // refuses every start.
    if (start < 1 || static_cast<size_t>(start) > items.size() || n < 1) return refusal(3);
    Be be;
    // The loop stops at n items or at the end of the list: with 30 items, start 29 and n 5 give
    // items 29 and 30.
    for (size_t i = static_cast<size_t>(start - 1); i < items.size() && static_cast<int32_t>(i) - (start - 1) < n; ++i) {
        // The item is copied so that padding or cutting it to the wire size leaves the stored one
        // unchanged.
        std::vector<uint8_t> item = items[i];
        item.resize(size);
        be.bytes(item);
    }
    Resp r;
    r.data = be.b;
    return r;
}

// Cuts data into pieces of size bytes and stores them from 1-based start on, growing the list as
// needed. With 30 items, start 31 and 124 bytes of 62-byte items, the list grows to 32.
Resp writeItems(std::vector<std::vector<uint8_t>>& items, int32_t start, const std::vector<uint8_t>& data, size_t size) {
    if (start < 1 || start > 1000) return refusal(3);
    for (size_t k = 0; (k + 1) * size <= data.size(); ++k) {
        const size_t at = static_cast<size_t>(start - 1) + k;
        // Items skipped by a start beyond the end stay empty, and readItems pads them with zeros.
        if (items.size() <= at) items.resize(at + 1);
        items[at].assign(data.begin() + static_cast<long>(k * size), data.begin() + static_cast<long>((k + 1) * size));
    }
    return Resp{};
}

}  // namespace

// Each word names its own place in the reply: command 279 (0x117) with 28 bytes gives seven words,
// the last 0x01170018.
std::vector<uint8_t> MiscStateModel::patternWords(uint16_t cmd, size_t bytes) {
    Be be;
    for (size_t off = 0; off + 4 <= bytes; off += 4) be.u32((uint32_t(cmd) << 16) | static_cast<uint32_t>(off));
    return be.b;
}

MiscStateModel::MiscStateModel() {
    for (uint32_t i = 0; i < fiveAxisManual.size(); ++i) fiveAxisManual[i] = 0x50000 + i;
    for (int32_t i = 0; i < 40; ++i) fiveAxisOverlap.push_back(500 + i);
    timers[0] = {60, 30};
    timers[1] = {120, 0};
    // Sizes are reply lengths in bytes. They must be multiples of 4, since patternWords writes
    // whole words only.
    const std::pair<uint16_t, size_t> sizes[] = {{279, 28}, {280, 4 + 8 * 3}, {281, 72}, {282, 36},
                                                 {283, 128}, {284, 8 + 8 * 3}, {285, 4 + 16 * 3},
                                                 {286, 40}, {710, 4}};
    for (auto& [cmd, n] : sizes) offsets[cmd] = patternWords(cmd, n);
    restartPositions[13] = {1300, 1301, 1302};
    restartPositions[14] = {1400, 1401, 1402};
    restartPositions[15] = {1500, 1501, 1502};
    restartPositions[16] = {1600, 1601, 1602};
    MiscPanel p;
    for (size_t i = 0; i < p.signals.size(); ++i) p.signals[i] = static_cast<uint16_t>(0x100 + i);
    p.general = 0x00F3;
    p.names = {"CYCLE", "FEEDHOLD", "SPINDLE"};
    // Only selectors 0 and 200 exist at first; reading another is refused until a write creates
    // it.
    panel[0] = p;
    panel[200] = p;
    for (int i = 0; i < 30; ++i) {
        cncItems.push_back(std::vector<uint8_t>(62, static_cast<uint8_t>(i + 1)));
        machineItems.push_back(std::vector<uint8_t>(62, static_cast<uint8_t>(0x40 + i)));
        std::vector<uint8_t> ex(80, static_cast<uint8_t>(0x80 + i));
        Be counters;
        counters.i32(i).i32(-i).i32(1000 * i).i32(7);
        // The counters overwrite bytes 64 to 79, so the item must already have its 80 bytes. The
        // third item gets 2, -2, 2000 and 7.
        std::copy(counters.b.begin(), counters.b.end(), ex.begin() + 64);
        exItems.push_back(ex);
    }
}

void MiscStateModel::attach(Emulator& e, bool positions) {
    std::vector<uint16_t> cmds = {51, 63, 67, 68, 69, 70, 93, 94, 95, 96, 97, 98, 188, 189, 190, 191,
                                  203, 204, 205, 211, 253, 272, 273, 274, 275, 276, 277, 278, 279, 280,
                                  281, 282, 283, 284, 285, 286, 288, 289, 710};
    if (positions) cmds.push_back(38);
    for (uint16_t cmd : cmds) e.onCommand(cmd, [this, cmd](const ReqBlock& b) { return answer(cmd, b); });
}

// The lock is held until the reply is built, so a test must not wait for one of these replies
// while it holds lock() itself.
Resp MiscStateModel::answer(uint16_t cmd, const ReqBlock& b) {
    std::lock_guard<std::mutex> g(m_);
    Resp r;
    Be be;
    switch (cmd) {
        case 272: case 273: case 274: case 275: {
            if (b.a1 < 1 || b.a1 > 2) return refusal(3);
            // A set number outside 1 and 2 gets 3, but a valid number whose set is absent gets 6.
            if (static_cast<size_t>(b.a1) > sets.size()) return refusal(6);
            const Misc3dSet& s = sets[static_cast<size_t>(b.a1 - 1)];
            if (cmd == 272)
                for (uint16_t a : s.axes) be.u16(a);
            else
                entries8(be, cmd == 274 ? s.overlap : cmd == 273 ? s.tooltip : s.pulses);
            break;
        }
        case 276: cleared3d.emplace_back(b.a1, b.a2); break;
        case 205: cleared5axis.push_back(b.a1); break;
        case 63: cancelled.push_back(b.a1); break;
        case 203:
            for (uint32_t w : fiveAxisManual) be.u32(w);
            break;
        case 204:
            for (int32_t v : fiveAxisOverlap) be.i32(v);
            break;
        case 288: {
            auto it = timers.find(b.a1);
            if (it == timers.end()) return refusal(3);
            be.i32(it->second[0]).i32(it->second[1]);
            break;
        }
        case 289:
            // The length is checked before the two words are read. A type not yet in the map is
            // added, and command 288 can then read it.
            if (b.data.size() != 8) return refusal(5);
            timers[b.a1] = {static_cast<int32_t>(rd32(b.data.data())), static_cast<int32_t>(rd32(b.data.data() + 4))};
            break;
        case 69:
            if (b.a1 != 0 && b.a1 != 1) return refusal(3);
            for (uint16_t w : clock) be.u16(w);
            break;
        case 70:
            if ((b.a1 != 0 && b.a1 != 1) || b.data.size() != 12) return refusal(5);
            for (size_t i = 0; i < 3; ++i) {
                // The request carries all six words, but only the half chosen by argument 1 is
                // taken. With argument 1 = 1, words 3 to 5 come from bytes 6 to 11, and the other
                // half of the clock stays as it was.
                const size_t w = static_cast<size_t>(b.a1) * 3 + i;
                clock[w] = rd16(b.data.data() + 2 * w);
            }
            break;
        case 51: {
            auto it = adValues.find({b.a1, b.a2});
            // Without an entry, arguments 2 and 5 give 2005.
            be.u32(it != adValues.end() ? it->second : static_cast<uint32_t>(b.a1 * 1000 + b.a2));
            break;
        }
        case 253:
            if (b.a2 == -1) {
                for (uint32_t v : loads) be.u32(v);
            } else if (b.a2 >= 1 && static_cast<size_t>(b.a2) <= loads.size()) {
                be.u32(loads[static_cast<size_t>(b.a2 - 1)]);
            } else {
                return refusal(4);
            }
            break;
        case 279: case 280: case 281: case 282: case 283: case 284: case 285: case 286: case 710:
            // If a test has erased the entry, the lookup adds an empty one and the reply has no
            // data.
            be.bytes(offsets[cmd]);
            break;
        case 67:
            if (b.a1 < 0 || b.a1 > 4) return refusal(3);
            for (int32_t v : restartLists[static_cast<size_t>(b.a1)]) be.i32(v);
            break;
        case 38: {
            auto it = restartPositions.find(b.a1);
            if (it == restartPositions.end()) return refusal(4);
            entries8(be, it->second);
            break;
        }
        // The whole request is kept, so a test can check its arguments and data.
        case 68: lastSearch = b; break;
        case 93: case 95: case 97: {
            auto it = panel.find(b.a1);
            if (it == panel.end()) return refusal(3);
            const MiscPanel& p = it->second;
            if (cmd == 93)
                for (uint16_t w : p.signals) be.u16(w);
            else if (cmd == 95)
                be.u16(p.general);
            else
                for (const std::string& n : p.names) {
                    // Names take exactly 8 bytes: CYCLE gets three zeros, while FEEDHOLD fills the
                    // field and has no terminator.
                    std::string t = n.substr(0, 8);
                    be.str(t).zeros(8 - t.size());
                }
            break;
        }
        case 94: case 96: case 98: {
            // The lookup creates the panel of a new selector, so a write makes that selector
            // readable.
            MiscPanel& p = panel[b.a1];
            if (cmd == 94) {
                // The request holds 16 words, of which the first 13 are kept; bytes 26 to 31 are
                // ignored.
                if (b.data.size() != 32) return refusal(5);
                for (size_t i = 0; i < p.signals.size(); ++i) p.signals[i] = rd16(b.data.data() + 2 * i);
            } else if (cmd == 96) {
                if (b.data.size() != 2) return refusal(5);
                p.general = rd16(b.data.data());
            } else {
                // Empty data passes this check and leaves the panel without names.
                if (b.data.size() % 8 != 0) return refusal(5);
                p.names.clear();
                for (size_t i = 0; i + 8 <= b.data.size(); i += 8) {
                    std::string n(reinterpret_cast<const char*>(b.data.data() + i), 8);
                    // The name ends at its first zero byte; without one, find returns npos and all
                    // 8 characters stay.
                    p.names.push_back(n.substr(0, n.find('\0')));
                }
            }
            break;
        }
        case 277: be.u32(menuSwitch); break;
        case 278:
            if (b.data.size() != 4) return refusal(5);
            menuWrites[b.a1] = static_cast<int32_t>(rd32(b.data.data()));
            break;
        case 211: return readItems(cncItems, b.a1, b.a2, 62);
        case 188: return readItems(machineItems, b.a1, b.a2, 62);
        case 190: return readItems(exItems, b.a1, b.a2, 80);
        case 189: return writeItems(machineItems, b.a1, b.data, 62);
        case 191:
            // The selector is noted before the write is checked, so refused writes are listed too.
            exSelectors.push_back(b.a2);
            return writeItems(exItems, b.a1, b.data, 80);
        default: break;
    }
    r.data = be.b;
    return r;
}

}  // namespace emu
