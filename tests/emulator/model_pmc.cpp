/*
 * Emulates the PMC commands from one object that holds byte-addressed memory per unit and area,
 * alarm texts, timer types and the selected unit, PMC and ladder. A request first passes the
 * planned refusals, then a switch that checks its arguments and builds the reply. Memory is kept
 * in wire byte order, so the word, long and double setters encode first and hand over to setBytes;
 * that call takes the non-recursive mutex, so they must not hold it. attachPmcModel loads sample
 * contents, adds a PmcDataModel on the same emulator and keeps both for the rest of the process.
 */
#include "model_pmc.h"

#include <cstring>
#include <deque>
#include <memory>

#include "model_pmc_data.h"

namespace emu {

namespace {

// This covers the full uint16_t address range, so a start address is valid by itself and just the
// offsets added to it need a test.
constexpr size_t kAreaSize = 65536;
constexpr size_t kReplyDataLimit = 1432;   // what one block of the smallest body can carry
constexpr int kTextSize = 128;
// Eleven texts of 128 bytes and the 8-byte head make 1416 bytes, within the limit; a twelfth would
// make 1544.
constexpr int kTextsPerReply = 11;

}  // namespace

PmcModel::PmcModel(Emulator& e) {
    // The handler keeps a raw this, so the model must outlive its use by the emulator.
    for (uint16_t cmd : {0x8001, 0x800C, 0x800E, 0x800F, 0x8010, 0x8011, 0x8012, 0x8017, 0x8018, 0x8019, 0x804A,
                         0x804B, 0x805C, 0x805D, 0x805E, 0x805F})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

int PmcModel::area(char letter) {
    const char* p = std::strchr(kLetters, letter);
    // strchr also finds the terminator, so '\0' needs its own test or it would give an index past
    // the last letter.
    return (letter != '\0' && p) ? static_cast<int>(p - kLetters) : -1;
}

std::vector<uint8_t>& PmcModel::mem(unsigned unit, int area) {
    // Just the low byte of the unit counts, so 0x101 and 1 share memory. The caller must hold the
    // mutex.
    auto& v = memory_[{unit & 0xFF, area}];
    // An area gets its full size on first use, so later code can index up to kAreaSize without a
    // size test.
    if (v.empty()) v.assign(kAreaSize, 0);
    return v;
}

void PmcModel::setBytes(unsigned unit, int area, uint16_t addr, const std::vector<uint8_t>& bytes) {
    std::lock_guard g(m_);
    auto& v = mem(unit, area);
    // Bytes past the end of the area are dropped and do not wrap: three bytes at 65534 store two.
    for (size_t i = 0; i < bytes.size() && addr + i < kAreaSize; ++i) v[addr + i] = bytes[i];
}

void PmcModel::setWords(unsigned unit, int area, uint16_t addr, const std::vector<uint16_t>& words) {
    Be e;
    for (uint16_t w : words) e.u16(w);
    setBytes(unit, area, addr, e.b);
}

void PmcModel::setLongs(unsigned unit, int area, uint16_t addr, const std::vector<uint32_t>& longs) {
    Be e;
    for (uint32_t w : longs) e.u32(w);
    setBytes(unit, area, addr, e.b);
}

void PmcModel::setDoubles(unsigned unit, int area, uint16_t addr, const std::vector<double>& values) {
    Be e;
    for (double d : values) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        e.u32(static_cast<uint32_t>(bits >> 32)).u32(static_cast<uint32_t>(bits));
    }
    setBytes(unit, area, addr, e.b);
}

std::vector<uint8_t> PmcModel::bytes(unsigned unit, int area, uint16_t addr, size_t n) const {
    std::lock_guard g(m_);
    std::vector<uint8_t> out(n, 0);
    auto it = memory_.find({unit & 0xFF, area});
    // find is used because a const read cannot create the area. An untouched area reads as zeros,
    // as does the part of a request past the end.
    if (it == memory_.end()) return out;
    for (size_t i = 0; i < n && addr + i < kAreaSize; ++i) out[i] = it->second[addr + i];
    return out;
}

void PmcModel::fillPattern(unsigned unit, int area, uint8_t seed) {
    std::lock_guard g(m_);
    auto& v = mem(unit, area);
    // With seed 1, address 40 holds 281 cut to 25. As 7 is odd, 256 addresses in a row all differ,
    // so a read from a wrong offset shows.
    for (size_t a = 0; a < kAreaSize; ++a) v[a] = static_cast<uint8_t>(a * 7 + seed);
}

void PmcModel::setHasR9118(bool on) {
    std::lock_guard g(m_);
    hasR9118_ = on;
}

void PmcModel::setAlarmTexts(std::vector<std::string> texts) {
    std::lock_guard g(m_);
    alarmTexts_ = std::move(texts);
}

void PmcModel::setAlarmStatusWord(uint32_t argument, uint32_t value) {
    std::lock_guard g(m_);
    alarmStatus_[argument] = value;
}

void PmcModel::setUnitTypes(std::vector<uint32_t> types) {
    std::lock_guard g(m_);
    unitTypes_ = std::move(types);
}

void PmcModel::setLadderCount(uint32_t n) {
    std::lock_guard g(m_);
    ladderCount_ = n;
}

void PmcModel::setTimerTypes(unsigned unit, uint16_t first, const std::vector<uint16_t>& types) {
    std::lock_guard g(m_);
    for (size_t i = 0; i < types.size(); ++i) timers_[{unit & 0xFF, static_cast<uint16_t>(first + i)}] = types[i];
}

std::vector<uint16_t> PmcModel::timerTypes(unsigned unit, uint16_t first, size_t n) const {
    std::lock_guard g(m_);
    std::vector<uint16_t> out(n, 0);
    for (size_t i = 0; i < n; ++i) {
        auto it = timers_.find({unit & 0xFF, static_cast<uint16_t>(first + i)});
        if (it != timers_.end()) out[i] = it->second;
    }
    return out;
}

uint32_t PmcModel::selectedUnit() const {
    std::lock_guard g(m_);
    return unit_;
}
uint32_t PmcModel::selectedLadder() const {
    std::lock_guard g(m_);
    return ladder_;
}
uint32_t PmcModel::selectedPmc() const {
    std::lock_guard g(m_);
    return pmc_;
}

void PmcModel::refuse(uint16_t cmd, int nth, int16_t result, uint16_t d1, uint16_t d2) {
    std::lock_guard g(m_);
    refusals_.push_back({cmd, nth, result, d1, d2});
}

Resp PmcModel::rangeRead(const ReqBlock& b) {
    const int32_t first = b.a1, last = b.a2;
    if (b.a3 < 0 || b.a3 > 12) return pmcRefusal(3, 1);
    // The type argument is checked but does not scale the range: last is the address of the final
    // byte, whatever the width of the values.
    if (b.a4 < 0 || b.a4 == 3 || b.a4 > 5) return pmcRefusal(4);
    // This must precede the subtraction below; after it the length lies between 1 and 65536.
    if (first < 0 || last > 65535 || first > last) return pmcRefusal(3, 2);
    const size_t n = static_cast<size_t>(last - first + 1);
    if (n > kReplyDataLimit) return pmcRefusal(2, static_cast<uint16_t>(n));   // the reply would not fit
    // One missing address fails the whole request: 9100 to 9130 is refused, while 9100 to 9117 is
    // answered.
    if (!hasR9118_ && b.a3 == 5 && first <= 9118 && last >= 9118) return pmcRefusal(3);
    auto& v = mem(b.path, b.a3);
    return pmcReply(std::vector<uint8_t>(v.begin() + first, v.begin() + first + static_cast<long>(n)));
}

Resp PmcModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
        // A plan counts the requests for its command, so 3 lets two pass and refuses the third.
        // The loop returns at the first plan that runs out, before later ones are counted: two
        // plans of 1 for one command refuse two requests in a row.
        if (it->cmd == b.cmd && --it->remaining == 0) {
            // The reply is built before the erase, which invalidates the iterator it reads from.
            Resp r = pmcRefusal(it->result, it->d1, it->d2);
            refusals_.erase(it);
            return r;
        }
    }
    const unsigned unit = b.path & 0xFF;
    // As unsigned, a negative argument becomes very large, so the upper bound tests on a1 below
    // reject it too.
    const uint32_t a1 = static_cast<uint32_t>(b.a1);
    switch (b.cmd) {
        case 0x8001: return rangeRead(b);
        case 0x800C:
            if (a1 < 1 || a1 > unitTypes_.size()) return pmcRefusal(3);
            unit_ = a1;
            return pmcReply();
        case 0x800E: return pmcReply(Be().u32(static_cast<uint32_t>(unitTypes_.size())).b);
        case 0x800F: {
            Be e;
            for (uint32_t t : unitTypes_) e.u32(t);
            return pmcReply(e.b);
        }
        case 0x8010: {
            // {n, more, n texts}: texts from number a1 on, at most a2 and 11 of them.
            Be e;
            // Text numbers start at 1, and 0 is treated as a start past the end. With 30 texts, a
            // start of 5 and a count of 20, 26 are left, which is cut to 20 and then to 11, and
            // more is 30 - 4 - 11 = 15.
            const size_t from = a1 >= 1 ? a1 - 1 : alarmTexts_.size();
            size_t n = 0;
            if (from < alarmTexts_.size()) n = alarmTexts_.size() - from;
            const size_t cap = b.a2 > 0 ? static_cast<size_t>(b.a2) : 0;
            if (n > cap) n = cap;
            if (n > static_cast<size_t>(kTextsPerReply)) n = kTextsPerReply;
            const size_t more = alarmTexts_.size() > from + n ? alarmTexts_.size() - from - n : 0;
            e.u32(static_cast<uint32_t>(n)).u32(static_cast<uint32_t>(more));
            for (size_t i = 0; i < n; ++i) {
                // The cut at 127 characters leaves room for at least one zero byte; a 20-character
                // text gets 108.
                std::string t = alarmTexts_[from + i].substr(0, kTextSize - 1);
                e.str(t).zeros(kTextSize - t.size());
            }
            return pmcReply(e.b);
        }
        case 0x8011:
            // Stored without a range test, unlike the unit and ladder selections, and returned as
            // given by 0x8012.
            pmc_ = a1;
            return pmcReply();
        case 0x8012: return pmcReply(Be().u32(pmc_).b);
        case 0x8017:
            if (a1 < 1 || a1 > unitTypes_.size()) return pmcRefusal(3);
            return pmcReply(Be().u32(unitTypes_[a1 - 1]).b);
        case 0x8018:
            // This is the inverse of 0x8017: with types 4 and 9, asking for 9 answers 2. If a type
            // occurs twice, the first position wins.
            for (size_t i = 0; i < unitTypes_.size(); ++i)
                if (unitTypes_[i] == a1) return pmcReply(Be().u32(static_cast<uint32_t>(i + 1)).b);
            return pmcRefusal(3);
        case 0x8019: {
            auto it = alarmStatus_.find(a1);
            return pmcReply(Be().u32(it == alarmStatus_.end() ? 0 : it->second).b);
        }
        case 0x804A: {
            if (b.a1 < 1 || b.a2 < b.a1 || b.a2 > 65535) return pmcRefusal(3);
            // At two bytes each, 716 timers fill the limit exactly and 717 are refused.
            if (static_cast<size_t>(b.a2 - b.a1 + 1) * 2 > kReplyDataLimit) return pmcRefusal(2);
            Be e;
            for (int32_t t = b.a1; t <= b.a2; ++t) {
                auto it = timers_.find({unit, static_cast<uint16_t>(t)});
                e.u16(it == timers_.end() ? 0 : it->second);
            }
            return pmcReply(e.b);
        }
        case 0x804B: {
            if (b.a1 < 1 || b.a2 < b.a1 || b.a2 > 65535) return pmcRefusal(3);
            const size_t n = static_cast<size_t>(b.a2 - b.a1 + 1);
            // The loop reads the data through raw pointers, so the length must match the range
            // first.
            if (b.data.size() != 2 * n) return pmcRefusal(2);
            for (size_t i = 0; i < n; ++i)
                timers_[{unit, static_cast<uint16_t>(b.a1 + static_cast<int32_t>(i))}] = rd16(&b.data[2 * i]);
            return pmcReply();
        }
        case 0x805C:
            if (a1 < 1 || a1 > ladderCount_) return pmcRefusal(3);
            ladder_ = a1;
            return pmcReply();
        case 0x805D: return pmcReply(Be().u32(ladder_).b);
        case 0x805E: return pmcReply(Be().u32(ladderCount_).b);
        case 0x805F: {
            Be e;
            for (uint32_t l = 1; l <= ladderCount_; ++l) e.u32(l);
            return pmcReply(e.b);
        }
        default: return pmcRefusal(1);
    }
}

PmcModel& attachPmcModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<PmcModel>> kept;
    // Guards both lists of kept models when emulators are attached from several threads. The
    // unique_ptr elements keep the returned reference valid as the lists grow.
    std::lock_guard g(m);
    kept.push_back(std::make_unique<PmcModel>(e));
    PmcModel& p = *kept.back();
    const int r = PmcModel::area('R');
    p.setBytes(1, r, 0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    p.setWords(1, PmcModel::area('D'), 0, {100, 200, 300, 400});
    p.setBytes(1, r, 9044, {0x05});   // ER00 and ER02 for clients that read the status bytes
    p.setAlarmTexts({"ER01 PROGRAM DATA ERROR", "WN06 TASK STOPPED BY DEBUG FUNCTION"});
    p.setTimerTypes(1, 1, {0, 1, 2, 1});

    static std::deque<std::unique_ptr<PmcDataModel>> keptData;
    keptData.push_back(std::make_unique<PmcDataModel>(e));
    PmcDataModel& d = *keptData.back();
    d.setAreas(1, 0, {{'G', 0, 0, 767}, {'F', 0, 0, 767}, {'R', 1, 0, 7999}, {'D', 1, 0, 9999}});
    d.setControlEntries(1, 0, 64);
    d.setKeepSize(1, 4096);
    return p;
}

}  // namespace emu
