/*
 * Serves memory requests from one BlockState that tests fill and inspect under the same mutex the
 * emulator's handlers take. The constructor registers a single entry point, which picks the
 * handler by command number, and what a write stores is what later reads return. Requests outside
 * the accepted ranges are refused with a numbered result, while block and EDM reads that run past
 * the stored bytes come back shortened. The registered handlers hold a pointer to the model, so it
 * must live as long as they can be called.
 */
#include "model_state_blocks.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace emu {

namespace {

constexpr size_t kReplyBudget = 1432;   // reply data of one block in the smallest body

// Bytes [at, at + n) of mem, as far as they exist.
std::vector<uint8_t> slice(const std::vector<uint8_t>& mem, size_t at, size_t n) {
    // A start at or past the end gives no bytes, which also keeps the subtraction below from
    // wrapping. With 10 bytes stored, at 8 and n 5 give two bytes.
    if (at >= mem.size()) return {};
    n = std::min(n, mem.size() - at);
    return std::vector<uint8_t>(mem.begin() + static_cast<long>(at), mem.begin() + static_cast<long>(at + n));
}

void put(std::vector<uint8_t>& mem, size_t at, const std::vector<uint8_t>& data) {
    // Grows the memory with zeros to the end of the write: 4 bytes put at 10 into an empty vector
    // leave it 14 long.
    if (mem.size() < at + data.size()) mem.resize(at + data.size(), 0);
    std::copy(data.begin(), data.end(), mem.begin() + static_cast<long>(at));
}

}  // namespace

BlockModel::BlockModel(Emulator& e) {
    for (uint16_t cmd : {209, 210, 563, 564, 626, 627, 628, 550, 551, 427, 233, 235})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

std::vector<uint8_t> BlockModel::item(uint16_t itemSize, uint16_t number, uint16_t second,
                                      const std::vector<uint8_t>& values) {
    Be be;
    be.u16(number).u16(second).bytes(values);
    // With itemSize 8 the two words take 4 bytes and leave 4 for the values; longer values are
    // cut, shorter ones zero-filled.
    be.b.resize(itemSize, 0);
    return be.b;
}

Resp BlockModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    switch (b.cmd) {
        case 209:
        case 563: {
            const bool typed = b.cmd == 563;
            const int32_t offset = typed ? b.a2 : b.a1, chunk = typed ? b.a3 : b.a2;
            if (offset < 0 || chunk < 1 || static_cast<size_t>(chunk) > kReplyBudget) return refusal(3);
            // A type not written before is created empty here, so reading it answers no bytes
            // instead of a refusal.
            const auto& mem = typed ? s_.typed[b.a1] : s_.block;
            return dataResp(slice(mem, static_cast<size_t>(offset),
                                  std::min(static_cast<size_t>(chunk), s_.mostPerReply)));
        }
        case 210:
        case 564: {
            const bool typed = b.cmd == 564;
            const int32_t offset = typed ? b.a2 : b.a1;
            if (offset < 0 || b.data.empty() || b.data.size() > 1420) return refusal(3);
            put(typed ? s_.typed[b.a1] : s_.block, static_cast<size_t>(offset), b.data);
            return dataResp();
        }
        case 626:
        case 627:
        case 628: return params(b);
        case 550:
        case 551: return edm(b);
        default: return sram(b);
    }
}

Resp BlockModel::params(const ReqBlock& b) {
    if (b.cmd == 628) {
        Be be;
        be.u16(static_cast<uint16_t>(s_.paramType)).u16(s_.paramSecond).u16(s_.itemSize);
        return dataResp(be.b);
    }
    // 628 is answered ahead of this check, so the expected second word can be learned there before
    // it has to be sent in a4.
    if (static_cast<uint16_t>(b.a4) != s_.paramSecond) return refusal(5, 1);
    if (b.cmd == 627) {
        if (s_.itemSize == 0 || b.data.size() % s_.itemSize != 0 || b.data.size() > 1420) return refusal(2);
        for (size_t at = 0; at < b.data.size(); at += s_.itemSize) {
            const int number = rd16(b.data.data() + at);
            if (number < b.a1 || number > b.a3) return refusal(3);
            s_.items[number] = std::vector<uint8_t>(b.data.begin() + static_cast<long>(at),
                                                    b.data.begin() + static_cast<long>(at + s_.itemSize));
        }
        return dataResp();
    }
    std::vector<uint8_t> out;
    // The map is ordered, so items go out by ascending number and gaps are skipped: with 5, 7 and
    // 9 stored, a range of 5 to 8 sends 5 and 7.
    for (auto it = s_.items.lower_bound(b.a1); it != s_.items.end() && it->first <= b.a3; ++it)
        out.insert(out.end(), it->second.begin(), it->second.end());
    if (out.empty()) return refusal(3);
    return dataResp(out);
}

Resp BlockModel::edm(const ReqBlock& b) {
    if (b.a2 < 0 || b.a2 > 2) return refusal(4);
    const size_t at = static_cast<uint32_t>(b.a1);
    if (b.cmd == 551) {
        // Unlike the general block, this memory keeps its size: the end is checked before put()
        // could grow it.
        if (at + b.data.size() > s_.edm.size()) return refusal(3);
        put(s_.edm, at, b.data);
        return dataResp();
    }
    // a2 is the unit size as a power of two, so 10 units with a2 = 2 are 40 bytes. A count of -1
    // turns into a huge unsigned one and fails the budget check.
    const size_t want = static_cast<size_t>(static_cast<uint32_t>(b.a3)) << b.a2;
    if (want > kReplyBudget) return refusal(2, 99);
    Resp r = dataResp(slice(s_.edm, at, want));
    if (r.data.size() < want) r.result = 2;
    return r;
}

Resp BlockModel::sram(const ReqBlock& b) {
    if (b.cmd == 427) {
        auto it = s_.info.find(b.a1);
        if (it == s_.info.end()) return refusal(5);
        Be be;
        be.i32(it->second.first).i32(it->second.second);
        return dataResp(be.b);
    }
    // An entry is a 2-byte number and 30 or 64 bytes of text, so the budget admits at most 44 or
    // 21 entries.
    const size_t entry = b.cmd == 233 ? 32 : 66;
    if (b.a1 < 0 || b.a2 < 1 || static_cast<size_t>(b.a2) * entry > kReplyBudget) return refusal(2);
    const size_t start = static_cast<size_t>(b.a1);
    if (start >= s_.status.size()) return refusal(3);
    Be be;
    for (size_t i = start; i < s_.status.size() && i < start + static_cast<size_t>(b.a2); ++i) {
        std::vector<uint8_t> text(s_.status[i].second.begin(), s_.status[i].second.end());
        text.resize(entry - 2, 0);
        be.u16(s_.status[i].first).bytes(text);
    }
    return dataResp(be.b);
}

void attachBlockModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<BlockModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<BlockModel>(e));
}

}  // namespace emu
