/*
 * Serves the laser and punch commands from raw bytes and words held in maps keyed by the read
 * command. A write command is translated to its read partner, so the next read returns what was
 * written. Small command tables drive both registration and dispatch for records, switch words and
 * lists, which keeps the two in step. A list needs an entry size from defineEntries before it
 * accepts writes. The public calls and the handler lock the same non-recursive mutex, and the list
 * and power helpers run with it already held.
 */
#include "model_ncdata_laser.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace emu {

namespace {

constexpr size_t kReplyRoom = 1432;

int16_t be16(const std::vector<uint8_t>& d, size_t at) {
    // A field that runs past the end reads as 0, so a short request is decoded without touching
    // bytes outside it.
    return at + 2 <= d.size() ? static_cast<int16_t>(rd16(d.data() + at)) : 0;
}

// Single records: read command -> its write command.
constexpr std::pair<uint16_t, uint16_t> kRecordWrites[] = {
    {587, 588}, {589, 590}, {591, 592}, {585, 586}, {593, 594},
};
// The commands from 351 on have no write partner in the table above, so their bytes change through
// setRecord alone.
constexpr uint16_t kRecordReads[] = {587, 589, 591, 585, 593, 351, 269, 270, 268, 624, 625, 267, 266};
constexpr std::pair<uint16_t, uint16_t> kWordWrites[] = {{597, 598}, {595, 596}, {601, 602}};
// 603 has no write command; setWord is the way to change it.
constexpr uint16_t kWordReads[] = {597, 595, 601, 603};
// Lists and tables: read command -> write command (0: none).
constexpr std::pair<uint16_t, uint16_t> kLists[] = {
    {352, 0}, {599, 600}, {349, 350}, {348, 0}, {258, 259}, {260, 261}, {262, 263}, {264, 265}, {583, 584},
};

}  // namespace

LaserModel::LaserModel(Emulator& e) {
    std::vector<uint16_t> cmds;
    for (auto c : kRecordReads) cmds.push_back(c);
    for (auto [r, w] : kRecordWrites) cmds.push_back(w);
    for (auto c : kWordReads) cmds.push_back(c);
    for (auto [r, w] : kWordWrites) cmds.push_back(w);
    for (auto [r, w] : kLists) {
        cmds.push_back(r);
        if (w) cmds.push_back(w);
    }
    for (uint16_t c : {653, 254, 255}) cmds.push_back(c);
    // The handlers hold a raw this, so the model must outlive the emulator's use of them;
    // attachLaserModel keeps its instances for that reason.
    for (uint16_t c : cmds) e.onCommand(c, [this](const ReqBlock& b) { return answer(b); });
    for (uint16_t c : kRecordReads) {
        std::vector<uint8_t> d(256);
        // The pattern is cut to a byte: 587 starts with 75, 78, 81, so a mixed-up record or a
        // shifted field shows in the values.
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(c + 3 * i);
        records_[c] = d;
    }
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 10; ++i) {
            power_[t].range1[i] = static_cast<int16_t>(1000 * t + i);
            power_[t].range2[i] = static_cast<int16_t>(1000 * t + 100 + i);
            // The digits give the position: table 2 at range 2 index 3 and range 1 index 4 holds
            // 2234. The largest value, 7299, fits int16_t.
            for (int j = 0; j < 10; ++j) power_[t].matrix[j][i] = static_cast<int16_t>(1000 * t + 200 + 10 * j + i);
        }
    axes_ = {11, -22, 33};
}

void LaserModel::setRecord(uint16_t c, std::vector<uint8_t> d) {
    std::lock_guard g(m_);
    records_[c] = std::move(d);
}
std::vector<uint8_t> LaserModel::record(uint16_t c) const {
    std::lock_guard g(m_);
    auto it = records_.find(c);
    return it == records_.end() ? std::vector<uint8_t>{} : it->second;
}
void LaserModel::setWord(uint16_t c, uint16_t v) {
    std::lock_guard g(m_);
    words_[c] = v;
}
uint16_t LaserModel::word(uint16_t c) const {
    std::lock_guard g(m_);
    auto it = words_.find(c);
    return it == words_.end() ? 0 : it->second;
}
void LaserModel::defineEntries(uint16_t c, int32_t lo, int32_t hi, size_t size) {
    std::lock_guard g(m_);
    entrySize_[c] = size;
    // Old entries of this command go first, so a narrower redefinition leaves no stale numbers.
    // erase returns the next iterator, which keeps the loop valid.
    for (auto it = entries_.begin(); it != entries_.end();) it = it->first.first == c ? entries_.erase(it) : std::next(it);
    for (int32_t n = lo; n <= hi; ++n) {
        std::vector<uint8_t> d(size);
        for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(n * 7 + i);
        entries_[{c, n}] = d;
    }
}
void LaserModel::setEntry(uint16_t c, int32_t n, std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    entries_[{c, n}] = std::move(bytes);
}
std::vector<uint8_t> LaserModel::entry(uint16_t c, int32_t n) const {
    std::lock_guard g(m_);
    auto it = entries_.find({c, n});
    return it == entries_.end() ? std::vector<uint8_t>{} : it->second;
}
void LaserModel::setTakenLimit(int n) {
    std::lock_guard g(m_);
    takenLimit_ = n;
}
void LaserModel::setAxisValues(std::vector<int32_t> v) {
    std::lock_guard g(m_);
    axes_ = std::move(v);
}
LaserModel::PowerTable LaserModel::power(int t) const {
    std::lock_guard g(m_);
    // The mask keeps the index within the eight tables: 8 wraps to 0 and -1 to 7.
    return power_[t & 7];
}
void LaserModel::setPower(int t, const PowerTable& p) {
    std::lock_guard g(m_);
    power_[t & 7] = p;
}
void LaserModel::setPowerReply(int a, int b, int c, int d, int k) {
    std::lock_guard g(m_);
    powerOverride_ = true;
    powerReply_[0] = a, powerReply_[1] = b, powerReply_[2] = c, powerReply_[3] = d, powerReply_[4] = k;
}

Resp LaserModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    for (uint16_t c : kRecordReads)
        if (b.cmd == c) return dataResp(records_[c]);
    for (auto [r, w] : kRecordWrites)
        if (b.cmd == w) {
            // The record is replaced whole, length included, so it need not stay at the initial
            // 256 bytes.
            records_[r] = b.data;
            return dataResp({});
        }
    // A word that was never set is created by operator[] and reads as 0.
    for (uint16_t c : kWordReads)
        if (b.cmd == c) return dataResp(Be().u16(words_[c]).b);
    for (auto [r, w] : kWordWrites)
        if (b.cmd == w) {
            words_[r] = static_cast<uint16_t>(b.a1);
            return dataResp({});
        }
    // Reads and writes share the entries stored under r. The test of w stops a request with
    // command 0 from matching a list that has no writer.
    for (auto [r, w] : kLists) {
        if (b.cmd == r) return readList(b, r);
        // Writers carry their count in argument 2, or none: the data holds it.
        if (w && b.cmd == w) return writeList(b, r, b.a1, b.a2);
    }
    if (b.cmd == 653) {
        Be out;
        for (int32_t v : axes_) out.i32(v).u16(0).u16(0xFFFF);
        return dataResp(out.b);
    }
    if (b.cmd == 254) return readPower(b);
    if (b.cmd == 255) return writePower(b);
    return refusal(1);
}

Resp LaserModel::readList(const ReqBlock& b, uint16_t c) {
    Be out;
    int32_t n = 0;
    for (int32_t i = 0; i < b.a2; ++i) {
        auto it = entries_.find({c, b.a1 + i});
        // An entry goes in whole or not at all: of ten 216-byte entries six fit (1296 bytes), as a
        // seventh would make 1512.
        if (it == entries_.end() || out.b.size() + it->second.size() > kReplyRoom) break;
        out.bytes(it->second);
        ++n;
    }
    if (n == 0) return refusal(3);
    return dataResp(out.b);
}

Resp LaserModel::writeList(const ReqBlock& b, uint16_t c, int32_t first, int32_t n) {
    // setEntry does not record a size, so a list filled through it alone still refuses writes.
    const size_t size = entrySize_.count(c) ? entrySize_[c] : 0;
    if (size == 0) return refusal(1);
    const int32_t sent = static_cast<int32_t>(b.data.size() / size);
    if (n == 0) n = sent;   // the table writers give no count
    // A count of 5 with 64 bytes of 32-byte entries gives sent = 2 and taken = 2; a taken limit of
    // 1 lowers that to 1.
    int32_t taken = std::min(n, sent);
    if (takenLimit_ >= 0) taken = std::min(taken, takenLimit_);
    // Numbers outside the defined range are created here, not refused.
    for (int32_t i = 0; i < taken; ++i)
        entries_[{c, first + i}] = std::vector<uint8_t>(b.data.begin() + i * size, b.data.begin() + (i + 1) * size);
    return dataResp(Be().u16(static_cast<uint16_t>(taken)).b);
}

Resp LaserModel::readPower(const ReqBlock& b) {
    const auto& d = b.data;
    const int table = be16(d, 0);
    int r1a = be16(d, 4), r1b = be16(d, 6), r2a = be16(d, 8), r2b = be16(d, 10), n = be16(d, 12);
    if (table < 0 || table > 7) return refusal(3);
    // The count is cut at the last table: five tables from table 6 on give k = 2.
    int k = std::min(n, 8 - table);
    if (powerOverride_) r1a = powerReply_[0], r1b = powerReply_[1], r2a = powerReply_[2], r2b = powerReply_[3], k = powerReply_[4];
    Be out;
    out.u16(0).u16(0).u16(static_cast<uint16_t>(r1a)).u16(static_cast<uint16_t>(r1b));
    out.u16(static_cast<uint16_t>(r2a)).u16(static_cast<uint16_t>(r2b)).u16(static_cast<uint16_t>(k));
    // Asked or overridden indices can lie outside the stored range, so lookups wrap the table and
    // clamp the index. With table 7 and an overridden k of 2, the second table is labelled 8 but
    // carries the values of table 0.
    auto at = [&](int t) -> const PowerTable& { return power_[(table + t) & 7]; };
    auto ix = [](int i) { return std::clamp(i, 0, 9); };
    // After the 14-byte head come the table numbers, the range 1 parts, the range 2 parts and the
    // matrices, with range 1 running fastest. One table with two indices in each range takes 14 +
    // 2 + 4 + 4 + 8 = 32 bytes.
    for (int t = 0; t < k; ++t) out.u16(static_cast<uint16_t>(table + t));
    for (int t = 0; t < k; ++t)
        for (int i = r1a; i <= r1b; ++i) out.u16(static_cast<uint16_t>(at(t).range1[ix(i)]));
    for (int t = 0; t < k; ++t)
        for (int j = r2a; j <= r2b; ++j) out.u16(static_cast<uint16_t>(at(t).range2[ix(j)]));
    for (int t = 0; t < k; ++t)
        for (int j = r2a; j <= r2b; ++j)
            for (int i = r1a; i <= r1b; ++i) out.u16(static_cast<uint16_t>(at(t).matrix[ix(j)][ix(i)]));
    return dataResp(out.b);
}

Resp LaserModel::writePower(const ReqBlock& b) {
    if (b.a1 < 0 || b.a1 > 7) return refusal(3);
    // The 252 bytes are a 12-byte head that is not read, 20 bytes for each range and 200 for the
    // matrix. Row 3, column 4 lies at 52 + 60 + 8 = 120.
    if (b.data.size() != 252) return refusal(2);
    PowerTable& p = power_[b.a1];
    for (int i = 0; i < 10; ++i) p.range1[i] = be16(b.data, 12 + 2 * i);
    for (int i = 0; i < 10; ++i) p.range2[i] = be16(b.data, 32 + 2 * i);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) p.matrix[j][i] = be16(b.data, 52 + 20 * j + 2 * i);
    return dataResp({});
}

void attachLaserModel(Emulator& e) {
    static std::deque<std::unique_ptr<LaserModel>> kept;   // for the life of the process
    kept.push_back(std::make_unique<LaserModel>(e));
    LaserModel& m = *kept.back();
    // The last argument is also the stride by which writeList splits a request. Commands 258, 260,
    // 262 and 264 get no entries here, so on this instance their reads answer result 3 and their
    // writes result 1.
    m.defineEntries(352, 0, 9, 216);
    m.defineEntries(599, 0, 49, 32);
    m.defineEntries(349, 0, 199, 8);
    m.defineEntries(348, 0, 99, 20);
    m.defineEntries(583, 201, 220, 48);
}

}  // namespace emu
