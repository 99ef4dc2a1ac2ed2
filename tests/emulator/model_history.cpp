/*
 * Plays the history commands of the controller from a few counts and stored byte vectors. The
 * constructor registers one handler for all its commands; answer() takes the mutex, serves the
 * simple ones itself and passes the rest to alarms(), operations(), messages() or measures().
 * Setters and getters take the same mutex, so a test can change the model while requests are being
 * served. Most entries are computed from their number by static functions, which lets a test work
 * out the expected bytes itself. The handlers hold a pointer to the model, so it must live as long
 * as they can be called.
 */
#include "model_history.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace emu {

namespace {

// Overwrites in place, so v must already reach at + 4 bytes.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 24); v[at + 1] = uint8_t(x >> 16); v[at + 2] = uint8_t(x >> 8); v[at + 3] = uint8_t(x);
}
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { v[at] = uint8_t(x >> 8); v[at + 1] = uint8_t(x); }
// Copies at most size - 1 characters and writes no terminator: the field must be zeroed beforehand
// for the text to end in a NUL.
void text(std::vector<uint8_t>& v, size_t at, size_t size, const std::string& s) {
    for (size_t k = 0; k < s.size() && k + 1 < size; ++k) v[at + k] = uint8_t(s[k]);
}

}  // namespace

HistoryModel::HistoryModel(Emulator& e) {
    for (uint16_t cmd : {107, 214, 108, 433, 465, 103, 104, 105, 215, 106, 290, 432, 109, 698, 112, 113, 114, 436,
                         115, 437, 116, 110, 111, 434, 435, 570, 571, 572, 573, 574, 575, 576, 577, 578, 579, 580,
                         581})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
    nc_ = pattern(1524, 5);
    put16(nc_, 0, 3);
    put16(nc_, 2, 2);
    // Clears the pattern from the name field, so that the text written next is NUL-terminated.
    std::memset(nc_.data() + 1172, 0, 248);
    text(nc_, 1172, 248, "MEASURE NC");
}

std::vector<uint8_t> HistoryModel::pattern(int size, int seed) {
    std::vector<uint8_t> v(static_cast<size_t>(size));
    // Seed 5 starts with 36, 49, 62. Only the low byte is kept, so the bytes repeat every 256
    // positions and seeds 256 apart give the same pattern.
    for (int k = 0; k < size; ++k) v[static_cast<size_t>(k)] = uint8_t((seed * 7 + k * 13 + 1) & 0xFF);
    return v;
}

void HistoryModel::setAlarms(int n) { std::lock_guard g(m_); alarms_ = n; }
void HistoryModel::setMessages(int n) { std::lock_guard g(m_); messages_ = n; }
void HistoryModel::setMeasurements(int n) { std::lock_guard g(m_); measurements_ = n; }
void HistoryModel::setOperations(std::vector<OpEntry> entries) { std::lock_guard g(m_); ops_ = std::move(entries); }
void HistoryModel::setOperationsPerReply(int n) { std::lock_guard g(m_); perReply432_ = n; }
void HistoryModel::setNcData(std::vector<uint8_t> d) { std::lock_guard g(m_); nc_ = std::move(d); }
std::vector<uint8_t> HistoryModel::ncData() const { std::lock_guard g(m_); return nc_; }
std::vector<uint8_t> HistoryModel::signals(int form) const {
    std::lock_guard g(m_);
    // Uses find() because operator[] would insert a missing form, which a const method cannot do.
    auto it = signals_.find(form);
    return it == signals_.end() ? std::vector<uint8_t>{} : it->second;
}
void HistoryModel::setSignals(int form, std::vector<uint8_t> wire) { std::lock_guard g(m_); signals_[form] = std::move(wire); }
std::vector<int32_t> HistoryModel::switched(uint16_t cmd) const {
    std::lock_guard g(m_);
    auto it = switched_.find(cmd);
    return it == switched_.end() ? std::vector<int32_t>{} : it->second;
}

std::vector<uint8_t> HistoryModel::alarmEntry(int i) {
    std::vector<uint8_t> v = pattern(528, i);
    put32(v, 0, 0x50000u + uint32_t(i));          // value 1
    put32(v, 4, 0x20000u + uint32_t(1000 + i));   // value 2
    put32(v, 8, 0x300u + uint32_t(i % 200));      // value 3
    // The remainders keep month, day and hour valid for every entry: entry 12 gets month 1, day
    // 13, hour 12. Days stop at 28, which every month has.
    const uint16_t stamp[6] = {2024, uint16_t(1 + i % 12), uint16_t(1 + i % 28), uint16_t(i % 24), 30, 0xFF};
    for (int k = 0; k < 6; ++k) put16(v, 12 + 2 * size_t(k), stamp[k]);
    put32(v, 24, 0x1F0u + uint32_t(i % 16));       // value 4: low byte 0xF0.. (negative)
    // Zeroes the values and the text field (36 to 99) before they are filled; from byte 100 on the
    // pattern stays.
    std::fill(v.begin() + 28, v.begin() + 100, 0);
    put16(v, 28, uint16_t(700 + i));               // value 5 (433, 465)
    // Entry 1 gets 811, 821 and 831 at bytes 30, 32 and 34.
    for (int k = 1; k < 4; ++k) put16(v, 28 + 2 * size_t(k), uint16_t(800 + 10 * k + i));
    return v;
}

HistoryModel::OpEntry HistoryModel::defaultOperation(int i, uint32_t type) {
    OpEntry e{type, {}};
    // 516 bytes fill the largest entry of 432, which is 520 with its type word.
    for (int k = 0; k < 516; ++k) e.data.push_back(uint8_t((i * 7 + k) & 0xFF));
    return e;
}

int HistoryModel::wire432(uint32_t type) {
    // Indexed by type; each size includes the 4-byte type word.
    static const int sizes[] = {20, 40, 36, 32, 28, 32, 276, 40, 36, 456, 520, 28, 16};
    if (type < 13) return sizes[type];
    if (type == 0xFFFF) return 4;
    return 0;
}

// Takes the mutex itself, so it must not be called from operations(), which runs with the mutex
// held and therefore has its own copy of this layout. An entry number out of range gives all
// zeros; size must be at least 4.
std::vector<uint8_t> HistoryModel::operationWire(int i, int size) const {
    std::lock_guard g(m_);
    std::vector<uint8_t> v(static_cast<size_t>(size), 0);
    if (i < 1 || static_cast<size_t>(i) > ops_.size()) return v;
    const OpEntry& e = ops_[static_cast<size_t>(i - 1)];
    put32(v, 0, e.type);
    for (size_t k = 0; k + 4 < v.size() && k < e.data.size(); ++k) v[4 + k] = e.data[k];
    return v;
}

std::vector<uint8_t> HistoryModel::messageEntry(int i) {
    std::vector<uint8_t> v(276, 0);
    put32(v, 0, 0x70000u + uint32_t(i));
    const uint16_t stamp[6] = {2024, 5, uint16_t(1 + i % 28), 12, 34, 56};
    for (int k = 0; k < 6; ++k) put16(v, 4 + 2 * size_t(k), stamp[k]);
    put32(v, 16, 0xDEADBEEF);   // not read
    text(v, 20, 256, "MESSAGE " + std::to_string(i));
    return v;
}

std::vector<uint8_t> HistoryModel::messageEntry2(int i) {
    std::vector<uint8_t> v(272, 0);
    // Entry 1 yields 2100, 101, 102 and so on up to 107.
    for (int k = 0; k < 8; ++k) put16(v, 2 * size_t(k), uint16_t(i * 100 + k + (k == 0 ? 2000 : 0)));
    text(v, 16, 256, "MESSAGE2 " + std::to_string(i));
    return v;
}

std::vector<uint8_t> HistoryModel::measureInfo(int i) {
    std::vector<uint8_t> v = pattern(12, i);
    put16(v, 0, uint16_t(0x8000 + i));
    return v;
}

Resp HistoryModel::answer(const ReqBlock& b) {
    // Held until the reply is built. The methods called from here rely on it and must not lock
    // again, since std::mutex is not recursive.
    std::lock_guard g(m_);
    switch (b.cmd) {
        // The count sits in the low half under a fixed 1: 12 alarms are sent as 00 01 00 0C.
        case 107: case 214: return dataResp(Be().u32(0x10000u + uint32_t(alarms_)).b);
        case 108: case 433: case 465: return alarms(b);
        case 105: case 215: return dataResp(Be().u32(0x10000u + uint32_t(ops_.size())).b);
        case 106: case 290: case 432: return operations(b);
        case 114: return dataResp(Be().u32(0x10001).u32(0x20002).u32(0x30003).b);
        case 436: return dataResp(Be().u16(uint16_t(messages_)).u16(0xFFFF).b);
        case 115: case 437: return messages(b);
        case 110: case 434: return dataResp(signals_[b.cmd == 110 ? 1 : 3]);
        case 111: case 435: {
            // Replaces the whole stored selection, so the next 110 or 434 returns exactly these
            // bytes. 110 and 111 share form 1, 434 and 435 form 3.
            signals_[b.cmd == 111 ? 1 : 3] = b.data;
            switched_[b.cmd].push_back(b.a1);
            return dataResp({});
        }
        // The entries really go: the next 105 reports 0 and 106 is refused with 3.
        case 109: ops_.clear(); switched_[b.cmd].push_back(b.a1); return dataResp({});
        case 116: messages_ = 0; switched_[b.cmd].push_back(b.a1); return dataResp({});
        case 698: switched_[b.cmd].push_back(b.a1); return dataResp({});
        case 103: case 104: case 112: case 113: switched_[b.cmd].push_back(b.a1); return dataResp({});
        default: return measures(b);
    }
}

Resp HistoryModel::alarms(const ReqBlock& b) {
    // Only the start is checked. With 12 alarms, 10 to 20 returns entries 10 to 12, while an end
    // before the start is accepted and returns no entries.
    if (b.a1 < 1 || b.a1 > alarms_) return refusal(3);
    const int wire = b.cmd == 108 ? 60 : b.cmd == 433 ? 96 : 528;
    const int textSize = b.cmd == 108 ? 32 : 64;
    Be be;
    // 433 alone has a leading word, so two entries make 4 + 2 * 96 = 196 bytes.
    if (b.cmd == 433) be.u32(0x4444);
    for (int i = b.a1; i <= std::min(b.a2, alarms_); ++i) {
        std::vector<uint8_t> e = alarmEntry(i);
        if (wire != 528) {
            std::vector<uint8_t> t(static_cast<size_t>(wire), 0);
            std::copy(e.begin(), e.begin() + 28, t.begin());
            const size_t textAt = wire == 60 ? 28 : 32;
            // The 96-byte form also carries value 5 at bytes 28 and 29; bytes 30 and 31 stay zero
            // and the text begins at 32.
            if (wire == 96) { t[28] = e[28]; t[29] = e[29]; }
            text(t, textAt, size_t(textSize), "ALARM " + std::to_string(i));
            e = t;
        } else {
            text(e, 36, 64, "ALARM " + std::to_string(i));
        }
        be.bytes(e);
    }
    return dataResp(be.b);
}

Resp HistoryModel::operations(const ReqBlock& b) {
    const int count = static_cast<int>(ops_.size());
    if (b.a1 < 1 || b.a1 > count) return refusal(3);
    const int last = std::min(b.a2, count);
    auto wire = [&](int i, int size) {
        std::vector<uint8_t> v(static_cast<size_t>(size), 0);
        const OpEntry& e = ops_[static_cast<size_t>(i - 1)];
        put32(v, 0, e.type);
        for (size_t k = 0; k + 4 < v.size() && k < e.data.size(); ++k) v[4 + k] = e.data[k];
        return v;
    };
    Be be;
    if (b.cmd != 432) {
        for (int i = b.a1; i <= last; ++i) be.bytes(wire(i, b.cmd == 106 ? 16 : 24));
        return dataResp(be.b);
    }
    Be entries;
    int n = 0, i = b.a1;
    for (; i <= last && n < perReply432_; ++i, ++n) {
        const int size = wire432(ops_[static_cast<size_t>(i - 1)].type);
        const int at = size > 0 ? size : 16;   // an unknown type: 16 bytes
        // Stops before the reply would pass 1432 bytes, its 8 leading bytes included. Of entries
        // of type 10 (520 bytes) two fit, 1048 bytes in all; a third would make 1568.
        if (8 + entries.b.size() + static_cast<size_t>(at) > 1432) break;
        entries.bytes(wire(i, at));
    }
    // i is now the first entry not sent, and the first word compares it with the requested range,
    // not the whole history. With 20 small entries and 10 per reply, asking for 1 to 20 gives 1
    // and 10, and the client goes on from 11.
    be.u32(i <= last ? 1 : 0).u32(uint32_t(n)).bytes(entries.b);
    return dataResp(be.b);
}

Resp HistoryModel::messages(const ReqBlock& b) {
    if (b.a1 < 1 || b.a1 > messages_) return refusal(3);
    const int last = std::min(b.a2, messages_);
    Be be;
    // The second word is the number of the last entry sent, not a count: 2 to 9 with 3 messages
    // gives 3.
    if (b.cmd == 437) be.u16(0).u16(uint16_t(last));
    for (int i = b.a1; i <= last; ++i) be.bytes(b.cmd == 115 ? messageEntry(i) : messageEntry2(i));
    return dataResp(be.b);
}

Resp HistoryModel::measures(const ReqBlock& b) {
    switch (b.cmd) {
        case 570: case 571: case 579: switched_[b.cmd].push_back(b.a1); return dataResp({});
        case 572: return dataResp(Be().u16(uint16_t(measurements_)).u16(0xEEEE).b);
        case 580: return dataResp(Be().u16(4).u16(0xEEEE).b);
        case 577: return dataResp(Be().u32(0x10000u + uint32_t(b.a1 + 20)).b);
        case 573: {
            if (b.a1 < 1 || b.a1 > measurements_) return refusal(3);
            Be be;
            // Here a2 is a count, not the last entry: a1 = 4 and a2 = 10 with 5 measurements gives
            // entries 4 and 5.
            for (int i = b.a1; i < b.a1 + b.a2 && i <= measurements_; ++i) be.bytes(measureInfo(i));
            return dataResp(be.b);
        }
        // Both arguments enter the seed, so a reply shows which were received: 1 and 2 give seed
        // 12.
        case 574: case 581: return dataResp(pattern(204, b.a1 * 10 + b.a2));
        case 575: {
            switched_[b.cmd].push_back(b.a1);
            // The mask changes no byte of the pattern, which depends on the low byte of the seed
            // only, but keeps the multiplication in pattern() small.
            return dataResp(pattern(48, b.a1 & 0xFF));
        }
        case 576: return dataResp(nc_);
        case 578: {
            // Kind a1, entries a2 .. a3: types cycle 0..3.
            if (b.a2 < 1 || b.a2 > measurements_) return refusal(3);
            Be be;
            for (int i = b.a2; i <= std::min(b.a3, measurements_); ++i) {
                std::vector<uint8_t> v = pattern(32, i + b.a1);
                // The kind shifts the pattern, but not the type word: entries 1 to 5 carry types
                // 1, 2, 3, 0, 1 for any a1.
                put32(v, 0, uint32_t(i % 4));
                be.bytes(v);
            }
            return dataResp(be.b);
        }
        default: return refusal(1);
    }
}

void attachHistoryModel(Emulator& e) {
    // Owns each model until the process ends, because the handlers registered in e keep pointing
    // at it. Every call adds another model.
    static std::deque<std::unique_ptr<HistoryModel>> kept;
    kept.push_back(std::make_unique<HistoryModel>(e));
    HistoryModel& m = *kept.back();
    m.setAlarms(12);
    std::vector<HistoryModel::OpEntry> ops;
    for (int i = 1; i <= 20; ++i) ops.push_back(HistoryModel::defaultOperation(i, uint32_t(i % 4)));
    m.setOperations(ops);
    m.setMessages(3);
    m.setMeasurements(5);
}

}  // namespace emu
