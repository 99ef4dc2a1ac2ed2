/*
 * Holds tool records, pots, magazine properties and names, and answers the commands that read and
 * write them. All requests pass through answer(), which keeps the mutex for the whole switch and
 * works directly on the State that tests reach through state(). Some commands store or report
 * data, others merely count the records sent, and the rest get an empty success reply.
 * mostPerReply and potsAcceptedPerRequest let a test make the model take fewer records than it was
 * sent, so that a caller has to cope with a partial count.
 */
#include "model_tools_mgmt.h"

#include <algorithm>

namespace emu {

namespace {

const uint16_t kCommands[] = {76,  78,  80,  81,  82,  83,  84,  85,  239, 329, 330, 331, 332, 333, 334,
                              335, 336, 337, 389, 390, 391, 414, 415, 416, 450, 451, 536, 537, 538, 539,
                              540, 541, 544, 547};

// Reading past the end gives 0, so a request with too little data is handled as if padded with
// zeros.
int32_t be32(const std::vector<uint8_t>& d, size_t at) {
    return at + 4 <= d.size() ? static_cast<int32_t>(rd32(d.data() + at)) : 0;
}
uint16_t be16(const std::vector<uint8_t>& d, size_t at) { return at + 2 <= d.size() ? rd16(d.data() + at) : 0; }

}  // namespace

std::vector<uint8_t> ToolMgmtModel::sampleTool(int wireSize, uint32_t seed) {
    Be b;
    for (int off = 0; off < wireSize;) {
        // Offset 64 holds two 16-bit fields where the rest of the record has 32-bit words. Values
        // are the seed plus the byte offset: seed 1000 gives 1000, 1004, 1008 and, at 64 and 66,
        // 1064 and 1066.
        if (off == 64) {
            b.u16(static_cast<uint16_t>(seed + 64)).u16(static_cast<uint16_t>(seed + 66));
            off += 4;
            continue;
        }
        b.u32(seed + static_cast<uint32_t>(off));
        off += 4;
    }
    return b.b;
}

void ToolMgmtModel::attach(Emulator& e) {
    for (uint16_t cmd : kCommands) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

Resp ToolMgmtModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    State& s = s_;
    // A negative mostPerReply means no limit; 0 makes a batch report nothing done.
    auto cap = [&](int32_t k) { return s.mostPerReply >= 0 ? std::min(k, s.mostPerReply) : k; };
    Be d;
    switch (b.cmd) {
        case 331:
        case 390: {   // read tools (start, n): the existing ones from start, in order
            auto& table = b.cmd == 331 ? s.tools : s.tools2;
            const int size = b.cmd == 331 ? 156 : 236;
            int32_t k = 0;
            Be recs;
            // Slots without a tool are sent as zero records, and reading ends at toolSlots: with
            // 64 slots, start 63 and count 5 give two records.
            for (int32_t i = 0; i < b.a2 && b.a1 + i <= s.toolSlots; ++i) {
                auto it = table.find(b.a1 + i);
                recs.bytes(it != table.end() ? it->second : std::vector<uint8_t>(size, 0));
                ++k;
            }
            k = cap(k);
            // Cuts the records to the capped count, so that count and data agree. This relies on
            // stored records having the size of their table.
            recs.b.resize(static_cast<size_t>(k) * size);
            d.i32(k).bytes(recs.b);
            return dataResp(d.b);
        }
        case 329:
        case 389: {   // register tools from start
            auto& table = b.cmd == 329 ? s.tools : s.tools2;
            const size_t size = b.cmd == 329 ? 156 : 236;
            // The division drops an incomplete record at the end; records past the cap are not
            // stored, and the reply tells how many were.
            int32_t k = cap(static_cast<int32_t>(b.data.size() / size));
            for (int32_t i = 0; i < k; ++i)
                table[b.a1 + i] = std::vector<uint8_t>(b.data.begin() + i * size, b.data.begin() + (i + 1) * size);
            d.i32(k);
            return dataResp(d.b);
        }
        case 332:
        case 391:
            (b.cmd == 332 ? s.tools : s.tools2)[b.a1] = b.data;
            return Resp{};
        case 333: s.groupWrites[333].push_back(static_cast<uint32_t>(be32(b.data, 0)));
                  s.groupWrites[333].push_back(static_cast<uint32_t>(be32(b.data, 4)));
                  return Resp{};
        case 330: {   // delete tools (first, count)
            int32_t k = 0;
            // erase returns 1 or 0, so the reply counts the tools that existed and not the numbers
            // asked for.
            for (int32_t i = 0; i < b.a2; ++i) k += static_cast<int32_t>(s.tools.erase(b.a1 + i));
            d.i32(k);
            return dataResp(d.b);
        }
        case 336:
        case 334:
        case 335: {   // magazine entries
            // An entry starts with the two key words; 334 and 336 entries have a third word, which
            // 334 stores cut to 16 bits and 336 ignores.
            const size_t size = b.cmd == 335 ? 8 : 12;
            const int32_t n = cap(static_cast<int32_t>(b.data.size() / size));
            Be out;
            for (int32_t i = 0; i < n; ++i) {
                const auto key = std::make_pair(be32(b.data, i * size), be32(b.data, i * size + 4));
                if (b.cmd == 334) s.pots[key] = static_cast<uint16_t>(be32(b.data, i * size + 8));
                if (b.cmd == 335) s.pots.erase(key);
                // The count check keeps a read from creating the pot; an unknown pot reports 0.
                if (b.cmd == 336) out.i32(key.first).i32(key.second).u32(s.pots.count(key) ? s.pots[key] : 0);
            }
            d.i32(n).bytes(out.b);
            return dataResp(d.b);
        }
        case 337: s.pots[{b.a1, b.a2}] = static_cast<uint16_t>(b.a3); return Resp{};
        case 536: {   // magazine properties of the numbers sent
            // -1 asks for all eight numbers, any other count is held to 0..8. Numbers missing from
            // the data read as 0.
            const int n = b.a1 == -1 ? 8 : std::clamp(b.a1, 0, 8);
            for (int i = 0; i < n; ++i) {
                const uint16_t m = be16(b.data, static_cast<size_t>(2 * i));
                auto it = s.magProperty.find(m);
                if (it != s.magProperty.end()) {
                    d.bytes(it->second);
                } else {
                    // An unknown magazine still gets a full 28-byte record, blank after its
                    // number, so the records after it keep their place.
                    d.u16(m).u16(0).zeros(4).u16(0).u16(0).zeros(16);
                }
            }
            return dataResp(d.b);
        }
        case 537:
        case 538: {
            const size_t size = b.cmd == 537 ? 28 : 4;
            // 538 has its 4-byte entries counted but changes nothing; 537 stores whole 28-byte
            // records under the magazine number in their first two bytes.
            const uint16_t n = static_cast<uint16_t>(b.data.size() / size);
            if (b.cmd == 537)
                for (uint16_t i = 0; i < n; ++i)
                    s.magProperty[be16(b.data, i * size)] =
                        std::vector<uint8_t>(b.data.begin() + i * size, b.data.begin() + (i + 1) * size);
            d.u16(n);
            return dataResp(d.b);
        }
        case 539: {   // pot properties (magazine, start, n)
            if (b.a2 < 1 || b.a2 > s.potsPerMagazine) return refusal(3);
            for (int32_t p = b.a2; p < b.a2 + b.a3 && p <= s.potsPerMagazine; ++p) {
                d.u16(static_cast<uint16_t>(b.a1)).u16(static_cast<uint16_t>(p)).zeros(4);
                // Made up from the pot number, not stored: pot 2 carries 2000 to 2009, after 8
                // bytes of header.
                for (int i = 0; i < 10; ++i) d.i32(1000 * p + i);
            }
            return dataResp(d.b);
        }
        case 540: {
            int32_t n = static_cast<int32_t>(b.data.size() / 48);
            // Only the count is limited and returned; the 48-byte records themselves are not kept.
            if (s.potsAcceptedPerRequest >= 0) n = std::min(n, s.potsAcceptedPerRequest);
            d.u16(static_cast<uint16_t>(n));
            return dataResp(d.b);
        }
        case 541: d.u16(static_cast<uint16_t>(b.a3)); return dataResp(d.b);
        // The sum depends on the data word and all three arguments, so a wrong one shows in the
        // reply; it wraps at 16 bits.
        case 239: d.u16(static_cast<uint16_t>(be16(b.data, 0) + b.a1 + b.a2 + b.a3)); return dataResp(d.b);
        case 414:
        case 415: {
            auto& names = b.cmd == 414 ? s.ctNames : s.toolNames;
            auto it = names.find(b.a1);
            if (it == names.end()) return refusal(3);
            d.bytes(it->second);
            return dataResp(d.b);
        }
        case 416: d.i32(s.next[0]).i32(s.next[1]); return dataResp(d.b);
        case 76:
        case 81:
        case 450:
        case 451:   // group writes (start, end): groups past the last do not exist
            // The start alone is checked against groups. Accepted words are appended, so several
            // requests build up one list per command.
            if (b.a1 > s.groups) return refusal(3);
            for (size_t i = 0; i + 4 <= b.data.size(); i += 4)
                s.groupWrites[b.cmd].push_back(static_cast<uint32_t>(be32(b.data, i)));
            return Resp{};
        default: return Resp{};   // 78, 80, 82..85, 544, 547: taken as sent
    }
}

}  // namespace emu
