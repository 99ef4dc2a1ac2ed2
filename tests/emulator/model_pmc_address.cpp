/*
 * Answers requests on single PMC addresses, address texts, range writes and DI/DO data, mostly
 * from in-memory maps. The constructor routes each command to answer, which hands range writes on
 * to PmcModel and serves the others from one switch while holding m_. The public setters and
 * getters of the stored state take the same lock, so a caller can prepare or inspect it between
 * requests. The pmc and vio spaces share their code: the command number picks the space, which is
 * part of the key in bytes_ and bits_.
 */
#include "model_pmc_address.h"

#include <cstring>
#include <deque>
#include <memory>

#include "model_pmc_memory.h"

namespace emu {

namespace {

// Requests for more reply data than this are refused with 2 by 0x801B and 0x801C, not cut short.
constexpr size_t kReplyDataLimit = 1432;

// Gives 0 for an unknown type, such as 3, which rangeWrite turns into a refusal.
int elementBytes(int32_t type) {
    switch (type) {
        case 0: return 1;
        case 1: return 2;
        case 2:
        case 4: return 4;
        case 5: return 8;
        default: return 0;
    }
}

// Cuts at the first zero byte, so padding behind the text is dropped; without a zero the whole
// data is the text.
std::string textOf(const std::vector<uint8_t>& data) {
    size_t n = 0;
    while (n < data.size() && data[n] != 0) ++n;
    return std::string(data.begin(), data.begin() + static_cast<long>(n));
}

}  // namespace

PmcAddressModel::PmcAddressModel(Emulator& e, PmcModel& ranges) : ranges_(ranges) {
    // 0x8028 falls inside this run of numbers but is served by PmcDataModel, so it is left out
    // here.
    for (uint16_t cmd = 0x801A; cmd <= 0x8040; ++cmd)
        if (cmd != 0x8028) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
    for (uint16_t cmd : {0x8002, 0x8050, 0x805B, 0x8061}) e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void PmcAddressModel::setByte(int space, uint32_t address, uint8_t v) {
    std::lock_guard g(m_);
    bytes_[{space, address}] = v;
}
uint8_t PmcAddressModel::byte(int space, uint32_t address) const {
    std::lock_guard g(m_);
    // Looking up with find keeps a read from adding an entry; a byte that was never set reads as
    // 0.
    auto it = bytes_.find({space, address});
    return it == bytes_.end() ? 0 : it->second;
}
void PmcAddressModel::setBit(int space, uint32_t address, uint8_t v) {
    std::lock_guard g(m_);
    bits_[{space, address}] = v;
}
uint8_t PmcAddressModel::bit(int space, uint32_t address) const {
    std::lock_guard g(m_);
    auto it = bits_.find({space, address});
    return it == bits_.end() ? 0 : it->second;
}
void PmcAddressModel::refuseAddress(uint32_t address) {
    std::lock_guard g(m_);
    refused_.insert(address);
}
void PmcAddressModel::accept(uint16_t cmd, uint32_t address) {
    std::lock_guard g(m_);
    accepted_[cmd].insert(address);
}
void PmcAddressModel::setPermission(uint32_t a1, uint32_t a2, uint32_t a3) {
    std::lock_guard g(m_);
    perm_[0] = a1;
    perm_[1] = a2;
    perm_[2] = a3;
}
void PmcAddressModel::setEntryCount(uint32_t n) {
    std::lock_guard g(m_);
    entries_ = n;
}
void PmcAddressModel::setDido(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard g(m_);
    // Offsets not covered by bytes keep their earlier values.
    for (size_t i = 0; i < bytes.size(); ++i) dido_[offset + static_cast<uint32_t>(i)] = bytes[i];
}
std::vector<uint8_t> PmcAddressModel::dido(uint32_t offset, size_t n) const {
    std::lock_guard g(m_);
    std::vector<uint8_t> out(n, 0);
    for (size_t i = 0; i < n; ++i) {
        auto it = dido_.find(offset + static_cast<uint32_t>(i));
        if (it != dido_.end()) out[i] = it->second;
    }
    return out;
}
// R is at position 5 of kLetters, so R100 becomes (5 << 16) | 100 = 0x50064. The letter must be
// one of kLetters: the -1 of any other would fill the upper half with ones.
uint32_t PmcAddressModel::addressOf(char letter, uint32_t number) {
    return (static_cast<uint32_t>(PmcModel::area(letter)) << 16) | (number & 0xFFFF);
}
std::vector<uint8_t> PmcAddressModel::lastTextRequest() const {
    std::lock_guard g(m_);
    return lastText_;
}

// Needs a known letter and at least one digit, and sets address and area only on success. Leading
// zeros are accepted, so R007 and R7 give the same address.
bool PmcAddressModel::parseText(const std::string& text, uint32_t& address, uint8_t& area) {
    if (text.size() < 2 || PmcModel::area(text[0]) < 0) return false;
    uint32_t n = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        // Checking n before the multiplication keeps it from overflowing, however many digits
        // follow: n is at most 65535 here, so the next value is at most 655359.
        if (text[i] < '0' || text[i] > '9' || n > 65535) return false;
        n = n * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    // Catches a number that leaves the range with its last digit, such as D65536, which the check
    // inside the loop no longer sees.
    if (n > 65535) return false;
    area = static_cast<uint8_t>(PmcModel::area(text[0]));
    address = addressOf(text[0], n);
    return true;
}

// Checks area, type, range and length in that order, so the first failure decides the result code.
// Nothing is stored unless all of them pass.
Resp PmcAddressModel::rangeWrite(const ReqBlock& b) {
    if (b.a3 < 0 || b.a3 > 12) return pmcRefusal(3, 1);
    if (elementBytes(b.a4) == 0) return pmcRefusal(4);
    // Both ends are inclusive byte addresses. After this check they lie in 0..65535, so the cast
    // to uint16_t below loses nothing.
    if (b.a1 < 0 || b.a2 > 65535 || b.a1 > b.a2) return pmcRefusal(3, 2);
    const size_t n = static_cast<size_t>(b.a2 - b.a1 + 1);
    // A range of 10 to 13 needs exactly 4 bytes of data; the refusal carries the length that
    // arrived.
    if (b.data.size() != n) return pmcRefusal(2, static_cast<uint16_t>(b.data.size()));
    ranges_.setBytes(b.path, b.a3, static_cast<uint16_t>(b.a1), b.data);
    return pmcReply();
}

Resp PmcAddressModel::answer(const ReqBlock& b) {
    // Range writes go out before m_ is taken: they use only the request and ranges_, none of the
    // state m_ guards.
    if (b.cmd == 0x8002 || b.cmd == 0x8061) return rangeWrite(b);
    std::lock_guard g(m_);
    const uint32_t a1 = static_cast<uint32_t>(b.a1);
    const bool single = (b.cmd >= 0x8024 && b.cmd <= 0x803A);
    // Only the commands that read or change a single address honour refuseAddress, and they do so
    // before anything is stored. Conversions and address questions ignore it.
    if (single && refused_.count(a1)) return pmcRefusal(3, 7, 1);
    // Among the single-address commands, 0x8024 to 0x802F work on space 0 and 0x8030 to 0x803A on
    // space 1.
    const int space = b.cmd >= 0x8030 ? 1 : 0;
    auto get = [&](uint32_t a) {
        auto it = bytes_.find({space, a});
        return it == bytes_.end() ? uint8_t{0} : it->second;
    };
    auto put = [&](uint32_t a, uint8_t v) { bytes_[{space, a}] = v; };
    switch (b.cmd) {
        case 0x801A: return pmcReply(Be().u32(entries_).b);
        case 0x801B: {
            if (b.a1 < 1 || b.a2 < 1) return pmcRefusal(3);
            // An entry takes 12 bytes, so 119 entries (1428 bytes) pass and 120 (1440 bytes) are
            // refused.
            if (static_cast<size_t>(b.a2) * 12 > kReplyDataLimit) return pmcRefusal(2);
            Be e;
            // The list ends at entries_ without an error: with 40 entries, asking for 5 from
            // number 39 returns entries 39 and 40. A start past the end gives an empty reply.
            for (uint32_t k = a1; k < a1 + static_cast<uint32_t>(b.a2) && k <= entries_; ++k)
                e.u16(static_cast<uint16_t>(k)).u16(0xAB).u32(k * 0x10001u).u32(~k);
            return pmcReply(e.b);
        }
        case 0x801C: {
            // A negative length turns into a huge unsigned one and fails the limit check below.
            const uint32_t n = static_cast<uint32_t>(b.a4);
            if (n > kReplyDataLimit) return pmcRefusal(2);
            Be e;
            for (uint32_t i = 0; i < n; ++i) {
                auto it = dido_.find(static_cast<uint32_t>(b.a3) + i);
                e.u8(it == dido_.end() ? 0 : it->second);
            }
            return pmcReply(e.b);
        }
        case 0x801D:
            if (b.data.size() != static_cast<size_t>(static_cast<uint32_t>(b.a4))) return pmcRefusal(2);
            for (size_t i = 0; i < b.data.size(); ++i) dido_[static_cast<uint32_t>(b.a3) + static_cast<uint32_t>(i)] = b.data[i];
            return pmcReply();
        case 0x801E:
        case 0x801F:
        case 0x8020:
        // Each command has its own set of accepted addresses, so a yes for 0x801F says nothing
        // about 0x8020. A command without any accepted address refuses them all.
        case 0x8021: return accepted_[b.cmd].count(a1) ? pmcReply() : pmcRefusal(3, 0x21, 4);
        case 0x8022: return pmcReply(Be().u32(a1 + 0x10000000u).u32(a1 ^ 0xFFFFu).b);
        // Takes back the offset added by 0x8022: 0x50064 becomes 0x10050064 there and 0x50064
        // again here when argument 2 is 0. Any other argument 2 is XORed in, so it shows in the
        // reply.
        case 0x8023: return pmcReply(Be().u32((a1 - 0x10000000u) ^ static_cast<uint32_t>(b.a2)).b);
        case 0x8024: return pmcReply(Be().u8(get(a1)).u8(get(a1 + 1)).u8(get(a1 + 2)).u8(get(a1 + 3)).b);
        case 0x8025:
        case 0x8031: return pmcReply(Be().u8(get(a1)).u8(get(a1 + 1)).b);
        case 0x8026:
        case 0x8032: return pmcReply(Be().u8(get(a1)).u8(0xEE).b);   // a second byte the readers leave alone
        case 0x8027:
        case 0x8033: {
            auto it = bits_.find({space, a1});
            return pmcReply(Be().u8(it == bits_.end() ? 0 : it->second).u8(0xEE).b);
        }
        case 0x8030: return pmcReply(Be().u8(get(a1)).u8(get(a1 + 1)).u8(get(a1 + 2)).u8(get(a1 + 3)).b);
        case 0x8029:
        case 0x8034: {
            const uint32_t v = static_cast<uint32_t>(b.a2);
            // Highest byte first: 0x12345678 puts 0x12 at a1 and 0x78 at a1 + 3, the order in
            // which 0x8024 and 0x8030 read them back.
            for (int i = 0; i < 4; ++i) put(a1 + static_cast<uint32_t>(i), static_cast<uint8_t>(v >> (24 - 8 * i)));
            return pmcReply();
        }
        case 0x802A:
        case 0x8035:
            if (b.a2 < 0 || b.a2 > 0xFFFF) return pmcRefusal(5, 2);
            put(a1, static_cast<uint8_t>(b.a2 >> 8));
            put(a1 + 1, static_cast<uint8_t>(b.a2));
            return pmcReply();
        case 0x802B:
        case 0x8036:
            if (b.a2 < -128 || b.a2 > 127) return pmcRefusal(5, 2);   // a signed byte
            put(a1, static_cast<uint8_t>(b.a2));
            return pmcReply();
        case 0x802C:
        case 0x8037:
            if (b.a2 < 0 || b.a2 > 0xFF) return pmcRefusal(5, 2);
            bits_[{space, a1}] = static_cast<uint8_t>(b.a2);
            return pmcReply();
        case 0x802D:
        case 0x802E:
        case 0x802F:
        case 0x8038:
        case 0x8039:
        case 0x803A: {
            if (b.a2 < -128 || b.a2 > 127) return pmcRefusal(5, 2);
            const auto op = static_cast<uint8_t>(b.a2);
            // Counts from the first command of the space's group: 0 is OR, 1 is AND, 2 is XOR. For
            // example, 0x802E gives 1, and 0x12 & 0x03 stores and returns 0x02.
            const int kind = (b.cmd - (space ? 0x8038 : 0x802D));
            uint8_t v = get(a1);
            v = kind == 0 ? static_cast<uint8_t>(v | op) : kind == 1 ? static_cast<uint8_t>(v & op) : static_cast<uint8_t>(v ^ op);
            put(a1, v);
            return pmcReply(Be().u8(v).u8(0xEE).b);
        }
        case 0x803B: {
            // The text must arrive with its terminating zero.
            if (b.data.empty() || b.data.back() != 0) return pmcRefusal(2);
            uint32_t address;
            uint8_t area;
            if (!parseText(textOf(b.data), address, area)) return pmcRefusal(3);
            return pmcReply(Be().u32(address).u8(area).zeros(3).b);
        }
        case 0x803C: {
            const uint32_t area = a1 >> 16;
            // kLetters has 13 letters, so 12 is the last valid index. 0x50064 passes with area 5
            // and gives R100, the reverse of 0x803B.
            if (area > 12) return pmcRefusal(3);
            std::string t = std::string(1, PmcModel::kLetters[area]) + std::to_string(a1 & 0xFFFF);
            return pmcReply(Be().str(t).u8(0).b);
        }
        case 0x803D:
        case 0x803F: return pmcReply(Be().u32(a1 | 0x80000000u).b);
        case 0x803E:
        case 0x8040: return pmcReply(Be().u32(a1 & 0x7FFFFFFFu).b);
        case 0x8050:
            return (a1 == perm_[0] && static_cast<uint32_t>(b.a2) == perm_[1] && static_cast<uint32_t>(b.a3) == perm_[2])
                       ? pmcReply()
                       : pmcRefusal(5, 1, 0);
        case 0x805B: {
            // Stored before the checks, so lastTextRequest also shows a request that is then
            // refused.
            lastText_ = b.data;
            if (b.data.size() != 84) return pmcRefusal(2);
            uint32_t address;
            uint8_t area;
            if (!parseText(textOf(b.data), address, area)) return pmcRefusal(3);
            return pmcReply(Be().u16(area).u16(0x0102).u32(address).u16(0xA1B2).u16(0xC3D4).b);
        }
        default: return pmcRefusal(1);
    }
}

void attachPmcMemoryModels(Emulator& e, PmcModel& ranges) {
    static std::mutex m;
    // The handlers hold a pointer to their model, so each one is kept for good on the heap, where
    // growth of the deque cannot move it.
    static std::deque<std::unique_ptr<PmcAddressModel>> kept;
    std::lock_guard g(m);
    kept.push_back(std::make_unique<PmcAddressModel>(e, ranges));
    PmcAddressModel& a = *kept.back();
    a.setEntryCount(40);
    a.setByte(0, PmcAddressModel::addressOf('R', 0), 0x12);
    // Makes R0 a yes for 0x801F alone; the other address questions still refuse it.
    a.accept(0x801F, PmcAddressModel::addressOf('R', 0));
    attachControllerMemoryModel(e);
}

}  // namespace emu
