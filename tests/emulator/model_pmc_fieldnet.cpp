/*
 * Serves a group of emulator commands from tables in memory, so a test can preload what reads
 * return and inspect what writes left behind. The constructor routes each command number to
 * answer(), which checks the request's class, then stores the data of the paired writers, then
 * runs the commands that have their own argument rules. Whatever remains is a plain lookup of
 * data_ by command number. One mutex guards the setters, the getters and answer(), so tables may
 * change between requests.
 */
#include "model_pmc_fieldnet.h"

#include <algorithm>
#include <string>

namespace emu {

namespace {

// The class defaults to 1 because the refusals after the class check all belong to class 1
// commands. The class check itself passes the request's own class instead.
Resp refuse(int16_t result, uint16_t d1 = 0, uint16_t d2 = 0, uint16_t cls = 1) {
    Resp r;
    r.result = result;
    r.d1 = d1;
    r.d2 = d2;
    r.cls = cls;
    return r;
}

// Fieldbus writers store under their reader.
const std::map<uint16_t, uint16_t> kWriterOf = {{0x175, 0x174}, {0x177, 0x176}, {0x179, 0x178}, {0x17B, 0x17A},
                                                {0x17E, 0x17D}, {0x180, 0x17F}, {0x182, 0x181}, {0x184, 0x183}};

}  // namespace

FieldNetModel::FieldNetModel(Emulator& e) {
    auto on = [&](uint16_t cmd) { e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); }); };
    for (uint16_t c = 0x172; c <= 0x184; ++c) on(c);
    for (uint16_t c : {0x1BD, 0x1BE}) on(c);
    for (uint16_t c = 498; c <= 507; ++c) on(c);
    for (uint16_t c : {617, 618, 619, 620, 621, 622, 623, 245, 246, 681, 230}) on(c);
}

void FieldNetModel::setVersion(uint16_t w0, uint16_t w1) {
    std::lock_guard g(m_);
    w0_ = w0;
    w1_ = w1;
}

void FieldNetModel::setData(uint16_t cmd, std::vector<uint8_t> data) {
    std::lock_guard g(m_);
    data_[cmd] = std::move(data);
}

// A command with nothing stored gives an empty vector, so the caller can't tell it from one stored
// empty.
std::vector<uint8_t> FieldNetModel::data(uint16_t cmd) const {
    std::lock_guard g(m_);
    auto it = data_.find(cmd);
    return it == data_.end() ? std::vector<uint8_t>{} : it->second;
}

void FieldNetModel::setMessages(std::vector<std::vector<uint8_t>> messages) {
    std::lock_guard g(m_);
    messages_ = std::move(messages);
}

void FieldNetModel::setSram(std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    sram_ = std::move(bytes);
}

std::vector<uint8_t> FieldNetModel::sram() const {
    std::lock_guard g(m_);
    return sram_;
}

Resp FieldNetModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    Resp r;
    r.cls = b.cls;
    const bool fieldbus = (b.cmd >= 0x172 && b.cmd <= 0x184) || b.cmd == 0x1BD || b.cmd == 0x1BE;
    if (fieldbus && b.cls != 2) return refuse(1, 0, 0, b.cls);
    if (!fieldbus && b.cls != 1) return refuse(1, 0, 0, b.cls);
    if (b.cmd == 0x172) {
        Be w;
        w.u16(w0_).u16(w1_).u16(0x0102).u16(0x0304);
        r.data = w.b;
        return r;
    }
    // A writer's data lands under its reader's number: what 0x175 sends is what the next 0x174
    // returns through the default case. The writer's own reply carries no data.
    if (auto w = kWriterOf.find(b.cmd); w != kWriterOf.end()) {
        data_[w->second] = b.data;
        return r;
    }
    switch (b.cmd) {
        case 0x1BE: {
            // Leaves two bytes for a later 0x1BD and answers a1 + 1. With a1 = 3 it stores 0, 3
            // and replies 4; a larger a1 keeps its low byte alone in the table.
            data_[0x1BD] = {0, static_cast<uint8_t>(b.a1)};
            Be w;
            w.u16(static_cast<uint16_t>(b.a1 + 1));
            r.data = w.b;
            return r;
        }
        case 506: {
            // a2: the first message number, a3: how many.
            if (b.a3 < 1 || b.a3 > 35) return refuse(5, 2, 303);
            // Message numbers start at 1, so a2 equal to the message count is still valid. With 10
            // messages, a2 = 8 and a3 = 5, first is 7 and n is cut to 3.
            if (b.a2 < 1 || static_cast<size_t>(b.a2) > messages_.size()) return refuse(5, 2, 302);
            const size_t first = static_cast<size_t>(b.a2) - 1;
            const size_t n = std::min(static_cast<size_t>(b.a3), messages_.size() - first);
            Be w;
            w.u16(static_cast<uint16_t>(n)).zeros(14);
            for (size_t i = 0; i < n; ++i) w.bytes(messages_[first + i]);
            r.data = w.b;
            return r;
        }
        case 245: {
            // Going through uint32_t turns a negative offset into a huge one, which the range
            // check below then refuses.
            const size_t pos = static_cast<uint32_t>(b.a2);
            if (b.a3 < 1 || b.a3 > 1432) return refuse(2, 3);
            if (pos >= sram_.size()) return refuse(3, 2);
            const size_t n = std::min(static_cast<size_t>(b.a3), sram_.size() - pos);
            r.data.assign(sram_.begin() + static_cast<long>(pos), sram_.begin() + static_cast<long>(pos + n));
            return r;
        }
        case 246: {
            const size_t pos = static_cast<uint32_t>(b.a2);
            if (b.data.empty() || b.data.size() > 1420) return refuse(2, 3);
            if (pos >= sram_.size()) return refuse(3, 2);
            // A write that runs over the end is cut, and the reply tells how much was kept: 20
            // bytes at offset 90 of a 100 byte SRAM store 10 and answer 10.
            const size_t n = std::min(b.data.size(), sram_.size() - pos);
            std::copy(b.data.begin(), b.data.begin() + static_cast<long>(n), sram_.begin() + static_cast<long>(pos));
            Be w;
            w.u32(static_cast<uint32_t>(n));
            r.data = w.b;
            return r;
        }
        case 622:
            // Drops the first 28 bytes and keeps the rest for 621. The min keeps the iterator in
            // range, so shorter data stores an empty vector.
            data_[621] = std::vector<uint8_t>(b.data.begin() + std::min<size_t>(28, b.data.size()), b.data.end());
            return r;
        case 681:
            if (b.data.size() < 9 || std::string(b.data.begin(), b.data.begin() + 4) != "PCLD") return refuse(5, 1);
            return r;
        case 230:
            return refuse(1);   // not looked at by the ladder screen request
        default: {
            // A command without stored data gets an empty reply, not a refusal.
            auto it = data_.find(b.cmd);
            if (it != data_.end()) r.data = it->second;
            return r;
        }
    }
}

}  // namespace emu
