/*
 * Emulates the offset tables as maps of integers keyed by table, path and number, with the
 * tool-style values keyed by type as well. One handler locks the model and then walks a range of a
 * table, works on the work shift of a path or returns a fixed reply. Table reads stop at the first
 * gap and return what they have, while writes need data of exactly the right length and refuse at
 * a missing number. Tables start empty and are filled by the define calls; the work shifts are
 * there from construction.
 */
#include "model_ncdata_offsets.h"

#include <cstdlib>

namespace emu {

namespace {

// An integer item {value, form 0, scale -1}.
void item(Be& be, int32_t v) { be.i32(v).u16(0).u16(0xFFFF); }
// Just the leading value is taken; the form and scale words of an incoming item are ignored. A
// position past the end gives 0.
int32_t itemAt(const std::vector<uint8_t>& d, size_t at) {
    return at + 4 <= d.size() ? static_cast<int32_t>(rd32(d.data() + at)) : 0;
}

}  // namespace

OffsetModel::OffsetModel(Emulator& e, uint16_t slots) : slots_(slots) {
    for (uint16_t cmd : {8, 9, 10, 200, 124, 125, 126, 11, 12, 13, 201, 298, 299, 297, 99, 100, 101, 102, 202})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
    // Slot index 2 of kind 1 starts at 31. A path other than 1 or 2 gets an empty shift on first
    // access, so naming a slot there is refused with 4 and reading all slots answers no items.
    for (int path = 1; path <= 2; ++path)
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<int32_t> v;
            for (int s = 0; s < slots_; ++s) v.push_back(10 * (s + 1) + kind);
            shift_[{path, kind}] = v;
        }
}

void OffsetModel::defineValues(ValueTable t, int path, int32_t type, int32_t lo, int32_t hi, int v) {
    std::lock_guard g(m_);
    // The width is kept apart from the entries, because writeValues must check the data length
    // before it looks up a number.
    widths_[{t, path, type}] = v;
    for (int32_t n = lo; n <= hi; ++n) {
        std::vector<int32_t> x;
        // Number 3 of type -2 gets 3020, 3021 and so on. Type 2 starts with the same values but is
        // a separate entry.
        for (int i = 0; i < v; ++i) x.push_back(1000 * n + 10 * std::abs(type) + i);
        values_[{t, path, type, n}] = x;
    }
}
std::vector<int32_t> OffsetModel::values(ValueTable t, int path, int32_t type, int32_t number) const {
    std::lock_guard g(m_);
    auto it = values_.find({t, path, type, number});
    return it == values_.end() ? std::vector<int32_t>{} : it->second;
}
void OffsetModel::defineAxes(AxisTable t, int path, int32_t lo, int32_t hi) {
    std::lock_guard g(m_);
    for (int32_t n = lo; n <= hi; ++n) {
        std::vector<int32_t> x;
        for (int s = 0; s < slots_; ++s) x.push_back(100 * n + s);
        axes_[{t, path, n}] = x;
    }
}
std::vector<int32_t> OffsetModel::axes(AxisTable t, int path, int32_t number) const {
    std::lock_guard g(m_);
    auto it = axes_.find({t, path, number});
    return it == axes_.end() ? std::vector<int32_t>{} : it->second;
}
std::vector<int32_t> OffsetModel::workShift(int path, int kind) const {
    std::lock_guard g(m_);
    auto it = shift_.find({path, kind});
    return it == shift_.end() ? std::vector<int32_t>{} : it->second;
}

Resp OffsetModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    switch (b.cmd) {
        case 8: return readValues(b, ToolOffsets);
        case 9: return writeValues(b, ToolOffsets);
        case 124: return readValues(b, Btofs);
        case 125: return writeValues(b, Btofs);
        case 11: return readAxes(b, ZeroOffsets);
        case 12: return writeAxes(b, ZeroOffsets);
        case 298: return readAxes(b, FixtureOffsets);
        case 299: return writeAxes(b, FixtureOffsets);
        case 10: return dataResp(Be().u32(0x10064).u16(400).u16(7).b);      // {u32, u16 at 4, u16 at 6}
        case 13: return dataResp(Be().u32(0x20030).b);
        case 126: return dataResp(Be().u32(0x30011).u32(0x40022).u16(9).b);
        case 200: case 201: case 202: {
            // The three items echo the arguments.
            Be be;
            // With a1 = 3 and a3 = 4 the items are 3, 4 and 7, which shows the field each argument
            // travelled in.
            item(be, b.a1);
            item(be, b.a3);
            item(be, b.a1 + b.a3);
            return dataResp(be.b);
        }
        case 297: {
            Be be;
            be.u32(0x70036);   // the active number 54 in the low half
            // A positive argument moves the values: slot 3 gives 523 for argument 2 and 503 for 0
            // or a negative one.
            for (int s = 0; s < slots_; ++s) item(be, 500 + s + (b.a1 > 0 ? 10 * b.a1 : 0));
            return dataResp(be.b);
        }
        case 99: case 101: {
            const auto& v = shift_[{b.path, b.cmd == 99 ? 0 : 1}];
            Be be;
            // A negative argument means all slots, and a single slot is counted from 1, so 0 is
            // refused.
            if (b.a1 < 0) {
                for (int32_t x : v) item(be, x);
            } else if (b.a1 >= 1 && static_cast<size_t>(b.a1) <= v.size()) {
                item(be, v[static_cast<size_t>(b.a1 - 1)]);
            } else {
                return refusal(4);
            }
            return dataResp(be.b);
        }
        case 100: case 102: {
            auto& v = shift_[{b.path, b.cmd == 100 ? 0 : 1}];
            if (b.a1 < 0) {
                // The length is tested before the loop because itemAt turns missing items into 0,
                // which would clear shifts without an error.
                if (b.data.size() != 8u * slots_) return refusal(2);
                for (size_t s = 0; s < v.size(); ++s) v[s] = itemAt(b.data, 8 * s);
            } else if (b.a1 >= 1 && static_cast<size_t>(b.a1) <= v.size()) {
                if (b.data.size() != 8) return refusal(2);
                v[static_cast<size_t>(b.a1 - 1)] = itemAt(b.data, 0);
            } else {
                return refusal(4);
            }
            return dataResp({});
        }
        default: return refusal(1);
    }
}

Resp OffsetModel::readValues(const ReqBlock& b, ValueTable t) {
    Be be;
    int found = 0;
    for (int32_t n = b.a1; n <= b.a2; ++n) {
        auto it = values_.find({t, b.path, b.a3, n});
        // With numbers 1 to 3 defined, a read of 2 to 5 answers two entries. Result 3 is left for
        // the case where nothing was found, a range with its end before its start included.
        if (it == values_.end()) break;   // the table ends here
        for (int32_t v : it->second) item(be, v);
        ++found;
    }
    if (found == 0) return refusal(3);
    return dataResp(be.b);
}

Resp OffsetModel::writeValues(const ReqBlock& b, ValueTable t) {
    auto w = widths_.find({t, b.path, b.a3});
    if (w == widths_.end()) return refusal(3);
    const size_t v = static_cast<size_t>(w->second);
    // Numbers 1 to 2 with three values each need 8 x 3 x 2 = 48 bytes.
    if (b.data.size() != 8 * v * static_cast<size_t>(b.a2 - b.a1 + 1)) return refusal(2);
    size_t at = 0;
    for (int32_t n = b.a1; n <= b.a2; ++n) {
        auto it = values_.find({t, b.path, b.a3, n});
        if (it == values_.end()) return refusal(3);
        for (size_t i = 0; i < v; ++i, at += 8) it->second[i] = itemAt(b.data, at);
    }
    return dataResp({});
}

Resp OffsetModel::readAxes(const ReqBlock& b, AxisTable t) {
    Be be;
    int found = 0;
    for (int32_t n = b.a1; n <= b.a2; ++n) {
        auto it = axes_.find({t, b.path, n});
        if (it == axes_.end()) break;
        if (b.a3 < 0) {
            for (int32_t v : it->second) item(be, v);
        } else {
            // Slots count from 1, and 0 is taken as slot 1. A slot beyond the entry still sends an
            // item with value 0, so the reply keeps one item per number.
            const size_t s = b.a3 >= 1 ? static_cast<size_t>(b.a3 - 1) : 0;
            item(be, s < it->second.size() ? it->second[s] : 0);
        }
        ++found;
    }
    if (found == 0) return refusal(3);
    return dataResp(be.b);
}

Resp OffsetModel::writeAxes(const ReqBlock& b, AxisTable t) {
    // A negative axis argument covers all slots: two numbers with eight slots need 128 bytes, but
    // 16 when one slot is named.
    const size_t per = b.a3 < 0 ? slots_ : 1;
    if (b.data.size() != 8 * per * static_cast<size_t>(b.a2 - b.a1 + 1)) return refusal(2);
    size_t at = 0;
    for (int32_t n = b.a1; n <= b.a2; ++n) {
        auto it = axes_.find({t, b.path, n});
        if (it == axes_.end()) return refusal(3);
        if (b.a3 < 0) {
            for (size_t s = 0; s < per; ++s, at += 8) it->second[s] = itemAt(b.data, at);
        } else {
            const size_t s = b.a3 >= 1 ? static_cast<size_t>(b.a3 - 1) : 0;
            // A slot beyond the entry is not stored, yet its eight bytes are consumed so the next
            // number reads its own item.
            if (s < it->second.size()) it->second[s] = itemAt(b.data, at);
            at += 8;
        }
    }
    return dataResp({});
}

}  // namespace emu
