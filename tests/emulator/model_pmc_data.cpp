/*
 * Serves the PMC's per-unit data: control tables, keep memory, parameters, titles, languages and
 * sequence program. Each request passes through answer, which first checks the planned refusals,
 * then picks the unit from the request's path and works on that unit's record. Setters fill the
 * same records and getters read them back, so a test can seed a unit, run requests and compare.
 * One mutex guards all of it; answer holds it while calling readControl and writeControl, which
 * therefore must not lock it again.
 */
#include "model_pmc_data.h"

#include <algorithm>

#include "model_pmc.h"

namespace emu {

namespace {

constexpr size_t kReplyDataLimit = 1432;     // what one block of the smallest body can carry
// Limit on the data of one write request, checked by writeControl and 0x8009.
constexpr size_t kRequestDataLimit = 1420;
// The same title is sent in two lengths: 0x800B uses the first, 0x8060 the second.
constexpr size_t kTitleBytes = 246, kTitle2Bytes = 256;

// Returns exactly n bytes: longer input is cut, shorter input is filled up with zeros.
std::vector<uint8_t> padded(const std::vector<uint8_t>& v, size_t n) {
    std::vector<uint8_t> out(v.begin(), v.begin() + static_cast<long>(std::min(v.size(), n)));
    out.resize(n, 0);
    return out;
}

// Adds a terminating zero, so an empty title is still one byte long. An unknown number gives no
// bytes at all, which is why answer checks for it first and refuses.
std::vector<uint8_t> text(const std::map<uint32_t, std::string>& texts, uint32_t number) {
    auto it = texts.find(number);
    if (it == texts.end()) return {};
    std::vector<uint8_t> out(it->second.begin(), it->second.end());
    out.push_back(0);
    return out;
}

}  // namespace

PmcDataModel::PmcDataModel(Emulator& e) {
    for (uint16_t cmd : {0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008, 0x8009, 0x800A, 0x800B, 0x8013, 0x8014,
                         0x8015, 0x8016, 0x8028, 0x804C, 0x8051, 0x8052, 0x8053, 0x8054, 0x8055, 0x8056, 0x8057,
                         0x8058, 0x8059, 0x805A, 0x8060, 0x8062, 0x8063})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void PmcDataModel::setAreas(unsigned u, int32_t kind, std::vector<Area> areas) {
    std::lock_guard g(m_);
    unit(u).areas[kind] = std::move(areas);
}
void PmcDataModel::setTitle(unsigned u, std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    unit(u).title = std::move(bytes);
}
void PmcDataModel::setIoConfigTitle(unsigned u, uint32_t number, std::string t) {
    std::lock_guard g(m_);
    unit(u).ioTitles[number] = std::move(t);
}
void PmcDataModel::setMessageTitle(unsigned u, uint32_t number, std::string t) {
    std::lock_guard g(m_);
    unit(u).messageTitles[number] = std::move(t);
}
void PmcDataModel::setSoftwareVersion(unsigned u, std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    unit(u).version = std::move(bytes);
}
void PmcDataModel::setSeqProgram(unsigned u, std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    unit(u).seqProgram = std::move(bytes);
}
void PmcDataModel::setSeqStatus(unsigned u, uint8_t status) {
    std::lock_guard g(m_);
    unit(u).seqStatus = status;
}
void PmcDataModel::setSystemLanguage(unsigned u, uint32_t language) {
    std::lock_guard g(m_);
    unit(u).systemLanguage = language;
}
uint32_t PmcDataModel::language(unsigned u) const {
    std::lock_guard g(m_);
    return unit(u).language;
}

void PmcDataModel::setControlEntries(unsigned u, int table, uint16_t count) {
    std::lock_guard g(m_);
    // Shrinking drops the entries at the end; growing keeps the existing ones and adds zero
    // entries. Only the lowest bit of table counts, so the index stays 0 or 1.
    unit(u).control[table & 1].resize(count, {0, 0, 0, 0});
}
void PmcDataModel::setControlEntry(unsigned u, int table, uint16_t number, std::array<uint16_t, 4> words) {
    std::lock_guard g(m_);
    auto& c = unit(u).control[table & 1];
    // The setter grows the table to reach number, whereas a write request must stay inside the
    // existing size.
    if (number >= c.size()) c.resize(size_t(number) + 1, {0, 0, 0, 0});
    c[number] = words;
}
std::array<uint16_t, 4> PmcDataModel::controlEntry(unsigned u, int table, uint16_t number) const {
    std::lock_guard g(m_);
    const auto& c = unit(u).control[table & 1];
    return number < c.size() ? c[number] : std::array<uint16_t, 4>{0, 0, 0, 0};
}
uint16_t PmcDataModel::groups(unsigned u, int table) const {
    std::lock_guard g(m_);
    return unit(u).groups[table & 1];
}
void PmcDataModel::setGroups(unsigned u, int table, uint16_t groups) {
    std::lock_guard g(m_);
    unit(u).groups[table & 1] = groups;
}

void PmcDataModel::setParams(unsigned u, std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    unit(u).params = std::move(bytes);
}
std::vector<uint8_t> PmcDataModel::params(unsigned u) const {
    std::lock_guard g(m_);
    return unit(u).params;
}
int PmcDataModel::paramStarts(unsigned u) const {
    std::lock_guard g(m_);
    return unit(u).starts;
}
int PmcDataModel::paramEnds(unsigned u) const {
    std::lock_guard g(m_);
    return unit(u).ends;
}

void PmcDataModel::setKeepSize(unsigned u, uint32_t size) {
    std::lock_guard g(m_);
    unit(u).keep.resize(size, 0);
}
void PmcDataModel::setKeep(unsigned u, uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard g(m_);
    auto& k = unit(u).keep;
    // Bytes that would land past the end are dropped; the size changes only through setKeepSize.
    for (size_t i = 0; i < bytes.size() && offset + i < k.size(); ++i) k[offset + i] = bytes[i];
}
std::vector<uint8_t> PmcDataModel::keep(unsigned u, uint32_t offset, size_t n) const {
    std::lock_guard g(m_);
    const auto& k = unit(u).keep;
    std::vector<uint8_t> out;
    // The result is shorter than n when the range runs past the end, and empty when it starts
    // there.
    for (size_t i = 0; i < n && offset + i < k.size(); ++i) out.push_back(k[offset + i]);
    return out;
}

void PmcDataModel::refuse(uint16_t cmd, int nth, int16_t result, uint16_t d1, uint16_t d2) {
    std::lock_guard g(m_);
    // nth is stored as a countdown that answer lowers on matching blocks, so 1 hits the next one.
    refusals_.push_back({cmd, nth, result, d1, d2});
}

Resp PmcDataModel::readControl(Unit& u, int table, const ReqBlock& b) {
    // Entry numbers travel sign-extended: their low 16 bits.
    const uint16_t first = static_cast<uint16_t>(b.a1), last = static_cast<uint16_t>(b.a2);
    const auto& c = u.control[table];
    // Only the start has to exist. An empty table therefore refuses every read.
    if (first > last || first >= c.size()) return pmcRefusal(3);
    // A range running past the table is cut to it: 0 to 65535 on a table of 10 entries returns 10
    // entries, 80 bytes. At 8 bytes each, up to 179 entries fit the reply limit.
    const size_t n = std::min<size_t>(size_t(last) - first + 1, c.size() - first);
    if (n * 8 > kReplyDataLimit) return pmcRefusal(2, static_cast<uint16_t>(n));   // the reply would not fit
    Be e;
    for (size_t k = 0; k < n; ++k)
        for (uint16_t w : c[first + k]) e.u16(w);
    return pmcReply(e.b);
}

// Unlike a read, a write is not cut to the table: the whole range must exist. All checks come
// before the first store, so a refused write leaves the table as it was.
Resp PmcDataModel::writeControl(Unit& u, int table, const ReqBlock& b) {
    const uint16_t first = static_cast<uint16_t>(b.a1), last = static_cast<uint16_t>(b.a2);
    if (first > last) return pmcRefusal(3);
    const size_t n = size_t(last) - first + 1;
    // The limit allows 177 entries (1416 bytes) in one write.
    if (b.data.size() != n * 8 || b.data.size() > kRequestDataLimit) return pmcRefusal(2);
    auto& c = u.control[table];
    if (first + n > c.size()) return pmcRefusal(3);
    for (size_t k = 0; k < n; ++k)
        for (int w = 0; w < 4; ++w) c[first + k][w] = rd16(&b.data[8 * k + 2 * w]);
    return pmcReply();
}

Resp PmcDataModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
        // The command is compared first, so blocks of other commands do not use up the countdown.
        if (it->cmd == b.cmd && --it->remaining == 0) {
            // The reply is built before the erase because it reads the entry. Returning right
            // after it matters too, as the erase invalidates the iterator.
            Resp r = pmcRefusal(it->result, it->d1, it->d2);
            refusals_.erase(it);
            return r;
        }
    }
    Unit& u = unit(b.path);
    const uint32_t a1 = static_cast<uint32_t>(b.a1);
    switch (b.cmd) {
        case 0x8003: {
            auto it = u.areas.find(b.a1);
            if (it == u.areas.end()) return pmcRefusal(3);
            Be e;
            e.u32(static_cast<uint32_t>(it->second.size()));
            // Each area adds 12 bytes behind the 4-byte count, so two areas make a reply of 28
            // bytes.
            for (const Area& a : it->second) e.u16(a.letter).u16(a.attribute).u32(a.first).u32(a.last);
            return pmcReply(e.b);
        }
        case 0x8004: return readControl(u, 0, b);
        case 0x8057: return readControl(u, 1, b);
        case 0x8005: return writeControl(u, 0, b);
        case 0x8058: return writeControl(u, 1, b);
        case 0x8006: return pmcReply(Be().u32(u.groups[0]).b);
        case 0x8059: return pmcReply(Be().u32(u.groups[1]).b);
        // Only the low 16 bits of the argument are kept, while 0x8006 returns the value as 32
        // bits.
        case 0x8007: u.groups[0] = static_cast<uint16_t>(b.a1); return pmcReply();
        case 0x805A: u.groups[1] = static_cast<uint16_t>(b.a1); return pmcReply();
        case 0x800A: return pmcReply(Be().u32(static_cast<uint32_t>(u.keep.size())).b);
        case 0x8008: {
            const size_t n = static_cast<size_t>(static_cast<uint32_t>(b.a2));
            if (n > kReplyDataLimit) return pmcRefusal(2, static_cast<uint16_t>(n));
            if (a1 >= u.keep.size()) return pmcRefusal(3);
            // A read across the end is shortened: with 100 bytes kept, 10 bytes from offset 96
            // return 4. A start at or past the end has already been refused.
            const size_t take = std::min(n, u.keep.size() - a1);
            return pmcReply(std::vector<uint8_t>(u.keep.begin() + a1, u.keep.begin() + static_cast<long>(a1 + take)));
        }
        case 0x8009: {
            if (b.a2 != 0 || b.data.size() > kRequestDataLimit) return pmcRefusal(2);
            // Writes are all or nothing: 10 bytes at offset 96 of 100 are refused and nothing is
            // stored.
            if (a1 + b.data.size() > u.keep.size()) return pmcRefusal(3);
            std::copy(b.data.begin(), b.data.end(), u.keep.begin() + a1);
            return pmcReply();
        }
        case 0x800B: return pmcReply(padded(u.title, kTitleBytes));
        case 0x8060: return pmcReply(padded(u.title, kTitle2Bytes));
        case 0x8062: return u.ioTitles.count(a1) ? pmcReply(text(u.ioTitles, a1)) : pmcRefusal(3);
        case 0x8063: return u.messageTitles.count(a1) ? pmcReply(text(u.messageTitles, a1)) : pmcRefusal(3);
        case 0x8013: return pmcReply(Be().u32(u.systemLanguage).b);
        // Changes only the unit's current language; the system language returned by 0x8013 stays
        // as it was set.
        case 0x8014: u.language = a1; return pmcReply();
        case 0x8015: return pmcReply(Be().u32(u.language).b);
        case 0x8016: return pmcReply(u.version);
        case 0x804C: return pmcReply(u.seqProgram);
        case 0x8028: return pmcReply({u.seqStatus});
        case 0x8051:
        // Both start commands share one counter, as both end commands do below. The counters only
        // record the calls for paramStarts and paramEnds; the transfers themselves do not check
        // them.
        case 0x8054: ++u.starts; return pmcReply();
        case 0x8053:
        case 0x8056: ++u.ends; return pmcReply();
        case 0x8052: {
            if (b.a1 < 1 || b.a1 > 1024) return pmcRefusal(2);
            // Reads from the first byte on, with no position kept between requests. Asking for
            // more than is stored returns what there is.
            const size_t n = std::min(static_cast<size_t>(b.a1), u.params.size());
            return pmcReply(std::vector<uint8_t>(u.params.begin(), u.params.begin() + static_cast<long>(n)));
        }
        case 0x8055: {
            if (b.a1 < 1 || b.a1 > 1024 || b.data.size() != static_cast<size_t>(b.a1)) return pmcRefusal(2);
            // Replaces the whole parameter block, so writing 10 bytes over 200 leaves 10. The
            // reply echoes the data received.
            u.params = b.data;
            return pmcReply(b.data);
        }
        default: return pmcRefusal(1);
    }
}

}  // namespace emu
