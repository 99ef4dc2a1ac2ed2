/*
 * Answers the emulator's requests for parameter, setting and diagnosis entries and for macro
 * variables from tables kept in memory. The constructor registers one handler for a list of
 * commands; each of these requests goes through answer, which takes the mutex, picks table and
 * form from the command number and calls a read, write or information method. The public setters
 * and getters take the same mutex, so tables can be changed while requests arrive. Requests write
 * only to entries and variables already defined. A read or write that finds no number is refused
 * with 3; a missing range, a missing macro block or the short form switched off is refused with 1.
 */
#include "model_ncdata.h"
#include "model_ncdata_offsets.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace emu {

namespace {

// Upper limit in bytes for the data a reply carries: with 8 slots, 35 narrow entries of 40 bytes
// or 19 wide ones of 72 fit.
constexpr size_t kReplyRoom = 1432;


// Item kind of an entry: the diagnosis set numbers its data types its own way.
int kindOf(NcDataModel::Set s, uint16_t dataType) {
    // The callers test only for kind 4, which makes an item 8 bytes wide. Parameters and settings
    // reach it with data type 4, diagnosis with 5, while diagnosis type 4 becomes kind 0.
    if (s != NcDataModel::Diag) return dataType;
    if (dataType == 3 || dataType == 4) return 0;
    if (dataType == 5) return 4;
    return dataType + 1;
}

// A field that runs past the end of the data reads as 0, so a short last block in a write counts
// as filled up with zeros.
int32_t rdI32(const std::vector<uint8_t>& d, size_t at) {
    return at + 4 <= d.size() ? static_cast<int32_t>(rd32(d.data() + at)) : 0;
}
int16_t rdI16(const std::vector<uint8_t>& d, size_t at) {
    return at + 2 <= d.size() ? static_cast<int16_t>(rd16(d.data() + at)) : 0;
}

}  // namespace

NcDataModel::NcDataModel(Emulator& e, uint16_t slots) : slots_(slots) {
    // The handler holds this, so the model must stay at its address for as long as the emulator
    // can call it. A new command needs a place in this list and, unless macroInfo_ answers it, a
    // case in answer.
    for (uint16_t cmd : {14, 141, 41, 144, 48, 147, 15, 142, 42, 145, 16, 143, 43, 146, 49, 148, 160, 161, 162, 17,
                         44, 50, 21, 22, 45, 46, 300, 301, 23, 47, 231})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
    // Replies until setMacroInfo replaces them: 8 bytes for 23, 30 bytes each for 47 and 231.
    macroInfo_[23] = Be().u32(33).u32(999).b;
    macroInfo_[47] = Be().zeros(12).u32(10000).u32(19999).u16(0).u16(1).zeros(6).b;
    macroInfo_[231] = Be().zeros(12).u32(10000).u32(20000).u32(200000).u16(1).u16(1).u16(1).b;
}

void NcDataModel::setEntry(int path, Set s, int32_t number, const Entry& e) {
    std::lock_guard g(m_);
    entries_[{path, s, number}] = e;
}
// Returns a copy made under the lock. An unknown number gives a default Entry, which can't be told
// from a stored default one.
NcDataModel::Entry NcDataModel::entry(int path, Set s, int32_t number) const {
    std::lock_guard g(m_);
    auto it = entries_.find({path, s, number});
    return it == entries_.end() ? Entry{} : it->second;
}
// The range is kept as given and not derived from the entries, so adding entries does not change
// the total.
void NcDataModel::setNumberRange(Set s, uint32_t lo, uint32_t hi, uint32_t total) {
    std::lock_guard g(m_);
    ranges_[s] = {lo, hi, total};
}
void NcDataModel::defineMacros(int path, bool pcode, int32_t lo, int32_t hi) {
    std::lock_guard g(m_);
    // try_emplace leaves an existing variable as it is, so setMacro may come before or after this
    // call.
    for (int32_t n = lo; n <= hi; ++n) macros_.try_emplace({path, pcode, n}, Macro{0, 10, 0});
}
void NcDataModel::setMacro(int path, bool pcode, int32_t number, const Macro& m) {
    std::lock_guard g(m_);
    macros_[{path, pcode, number}] = m;
}
NcDataModel::Macro NcDataModel::macro(int path, bool pcode, int32_t number) const {
    std::lock_guard g(m_);
    auto it = macros_.find({path, pcode, number});
    return it == macros_.end() ? Macro{} : it->second;
}
void NcDataModel::setShortItems(bool on) {
    std::lock_guard g(m_);
    shortItems_ = on;
}
void NcDataModel::setMacroInfo(uint16_t cmd, std::vector<uint8_t> data) {
    std::lock_guard g(m_);
    macroInfo_[cmd] = std::move(data);
}

Resp NcDataModel::answer(const ReqBlock& b) {
    // Held for the whole request. The methods called below use the maps directly and must not call
    // the public setters or getters, since one thread can't lock a std::mutex twice.
    std::lock_guard g(m_);
    switch (b.cmd) {
        case 14: return readData(b, Param, false);
        case 141: return readData(b, Param, true);
        case 41: return readData(b, Setting, false);
        case 144: return readData(b, Setting, true);
        case 48: return readData(b, Diag, false);
        case 147: return readData(b, Diag, true);
        case 15: return writeData(b, Param, false);
        case 142: return writeData(b, Param, true);
        case 42: return writeData(b, Setting, false);
        case 145: return writeData(b, Setting, true);
        case 16: case 143: return info(b, Param, false);
        case 43: case 146: return info(b, Setting, false);
        case 49: case 148: return info(b, Diag, false);
        case 160: return info(b, Param, true);
        case 161: return info(b, Setting, true);
        case 162: return info(b, Diag, true);
        case 17: case 44: case 50: {
            Set s = b.cmd == 17 ? Param : b.cmd == 44 ? Setting : Diag;
            auto it = ranges_.find(s);
            if (it == ranges_.end()) return refusal(1);
            auto [lo, hi, total] = it->second;
            return dataResp(Be().u32(lo).u32(hi).u32(total).b);
        }
        case 21: return readMacros(b, false, false);
        case 45: return readMacros(b, true, false);
        case 300: return shortItems_ ? readMacros(b, true, true) : refusal(1);
        case 22: return writeMacros(b, false, false);
        case 46: return writeMacros(b, true, false);
        case 301: return shortItems_ ? writeMacros(b, true, true) : refusal(1);
        default: {
            auto it = macroInfo_.find(b.cmd);
            return it == macroInfo_.end() ? refusal(1) : dataResp(it->second);
        }
    }
}

std::vector<uint8_t> NcDataModel::encodeEntry(int32_t number, const Entry& e, int axis) const {
    // axis 1..n picks one axis of a per-axis number; 0 and -1 give every slot.
    bool one = e.perAxis && axis >= 1;
    // The top bit says that all slots follow: with typeLow 0, a per-axis entry gives 0x8000 for
    // axis 0 or -1, but 0 for axis 2.
    uint16_t type = static_cast<uint16_t>((e.perAxis && !one ? 0x8000 : 0) | (e.typeLow & 0xFF));
    Be w;
    w.i32(number).u16(type).u16(e.dataType);
    return w.b;
}

Resp NcDataModel::readData(const ReqBlock& b, Set s, bool wide) {
    const size_t itemWidth = wide ? 8 : 4;
    const size_t entrySize = 8 + slots_ * itemWidth;
    Be out;
    size_t n = 0;
    // Keys sort by path, set and number, so the wanted entries lie together and the first key
    // outside them ends the walk. Numbers missing between a1 and a2 are skipped.
    for (auto it = entries_.lower_bound({b.path, s, b.a1}); it != entries_.end(); ++it) {
        auto [path, set, number] = it->first;
        if (path != b.path || set != s || number > b.a2) break;
        // A full reply ends early without an error; the caller has to ask for the rest.
        if (out.b.size() + entrySize > kReplyRoom) break;
        const Entry& e = it->second;
        const int kind = kindOf(s, e.dataType);
        size_t at = out.b.size();
        out.bytes(encodeEntry(number, e, b.a3));
        bool one = e.perAxis && b.a3 >= 1;
        size_t count = e.perAxis && !one ? slots_ : 1;
        for (size_t i = 0; i < count; ++i) {
            // a3 counts axes from 1, so a3 = 2 takes items[1]. A slot with no stored item reads as
            // zero.
            size_t src = one ? static_cast<size_t>(b.a3 - 1) : i;
            Item v = src < e.items.size() ? e.items[src] : Item{};
            if (kind == 4) out.i32(v.value).u16(10).u16(static_cast<uint16_t>(v.dec));
            else if (wide) out.i32(v.value).u16(0).u16(0xFFFF);
            else out.i32(v.value);
        }
        // A header and one 4-byte value take 12 bytes, which grow with zeros to 40 for 8 slots.
        // This lets a client step by a fixed size, as writeData does.
        out.b.resize(at + entrySize);   // the entry's reserved room, whatever its items took
        ++n;
    }
    if (n == 0) return refusal(3);
    return dataResp(out.b);
}

Resp NcDataModel::writeData(const ReqBlock& b, Set s, bool wide) {
    const size_t itemWidth = wide ? 8 : 4;
    const size_t entrySize = 8 + slots_ * itemWidth;
    // Entries are changed as they are reached, so a refusal at an unknown number leaves the ones
    // before it written.
    for (size_t at = 0; at + 8 <= b.data.size(); at += entrySize) {
        int32_t number = rdI32(b.data, at);
        auto it = entries_.find({b.path, s, number});
        if (it == entries_.end()) return refusal(3);
        Entry& e = it->second;
        uint16_t type = static_cast<uint16_t>(rdI16(b.data, at + 4));
        // Count and width follow the type words in the request; the stored entry keeps its own
        // type fields.
        const int kind = kindOf(s, static_cast<uint16_t>(rdI16(b.data, at + 6)));
        size_t count = (type & 0x8000) ? slots_ : 1;
        e.items.resize(std::max(e.items.size(), count));
        size_t width = kind == 4 ? 8 : itemWidth;
        for (size_t i = 0; i < count; ++i) {
            size_t p = at + 8 + i * width;
            e.items[i].value = rdI32(b.data, p);
            e.items[i].dec = kind == 4 ? rdI16(b.data, p + 6) : 0;
        }
    }
    return dataResp({});
}

Resp NcDataModel::info(const ReqBlock& b, Set s, bool form2) {
    const size_t per = form2 ? 20 : 8;
    // The 8 bytes of prev and next are taken off first, which leaves 178 entries of the first form
    // or 71 of the second. An a2 of 0 or less gives none.
    const size_t most = std::min<size_t>(b.a2 > 0 ? static_cast<size_t>(b.a2) : 0, (kReplyRoom - 8) / per);
    int32_t prev = 0;
    // The walk goes upwards, so the last hit is the nearest number below a1; 0 stands when there
    // is none.
    for (auto& [key, e] : entries_) {
        auto [path, set, number] = key;
        if (path == b.path && set == s && number < b.a1) prev = number;
    }
    Be body;
    int32_t last = b.a1, next = b.a1;
    size_t n = 0;
    bool more = false;
    for (auto it = entries_.lower_bound({b.path, s, b.a1}); it != entries_.end(); ++it) {
        auto [path, set, number] = it->first;
        if (path != b.path || set != s) break;
        // Tested only when a further entry exists, so next names a real number to go on from. With
        // 1851 and 6711 stored, a1 = 1851 and a2 = 1 return 1851 with next = 6711; asking from
        // 6711 gives next = 6711 again, which marks the end.
        if (n == most) {
            more = true;
            next = number;
            break;
        }
        const Entry& e = it->second;
        body.i32(number);
        if (form2) {
            body.u16(e.dataType).u16(e.spindle ? 2 : e.perAxis ? 1 : 0).zeros(12);   // w2..w6 and 2 spare bytes
        } else {
            // A nonzero infoType replaces the computed word; without it a per-axis entry of data
            // type 3 gives 0x83.
            uint32_t t = e.infoType ? e.infoType : (e.dataType & 3u) | (e.perAxis ? 0x80u : 0u) |
                                                   (e.spindle ? 0x100u : 0u);
            body.u32(t);
        }
        last = number;
        ++n;
    }
    if (!more) next = last;   // the end: the next number does not advance
    return dataResp(Be().i32(prev).i32(next).bytes(body.b).b);
}

Resp NcDataModel::readMacros(const ReqBlock& b, bool pcode, bool shortItems) {
    Be out;
    const size_t width = shortItems ? 2 : 8;
    // n has 64 bits so that stepping past an a2 of INT32_MAX can't overflow. The run ends at the
    // first undefined variable or when the reply is full, at 179 long or 716 short items.
    for (int64_t n = b.a1; n <= b.a2 && out.b.size() + width <= kReplyRoom; ++n) {
        auto it = macros_.find({b.path, pcode, static_cast<int32_t>(n)});
        if (it == macros_.end()) break;
        if (shortItems) out.u16(static_cast<uint16_t>(it->second.value));
        else out.i32(it->second.value).u16(it->second.form).u16(static_cast<uint16_t>(it->second.scale));
    }
    if (out.b.empty()) return refusal(3);
    return dataResp(out.b);
}

Resp NcDataModel::writeMacros(const ReqBlock& b, bool pcode, bool shortItems) {
    const size_t width = shortItems ? 2 : 8;
    int64_t n = b.a1;
    // Ends at a2 or when the data runs out, whichever comes first. Variables ahead of an undefined
    // one stay written.
    for (size_t at = 0; at + width <= b.data.size() && n <= b.a2; at += width, ++n) {
        auto it = macros_.find({b.path, pcode, static_cast<int32_t>(n)});
        if (it == macros_.end()) return refusal(3);
        // A short item carries the value alone, so form and scale go back to 10 and 0.
        if (shortItems) it->second = Macro{rdI16(b.data, at), 10, 0};
        else
            it->second = Macro{rdI32(b.data, at), static_cast<uint16_t>(rdI16(b.data, at + 4)), rdI16(b.data, at + 6)};
    }
    return dataResp({});
}

void attachNcDataModel(Emulator& e) {
    // The registered handlers point to these models. unique_ptr keeps each address fixed while the
    // deque grows.
    static std::deque<std::unique_ptr<NcDataModel>> kept;   // for the life of the process
    kept.push_back(std::make_unique<NcDataModel>(e));
    NcDataModel* m = kept.back().get();
    NcDataModel::Entry backlash;
    backlash.perAxis = true;
    backlash.dataType = 3;
    backlash.items = {{10, 0}, {20, 0}, {30, 0}};
    m->setEntry(1, NcDataModel::Param, 1851, backlash);
    NcDataModel::Entry one;
    one.dataType = 3;
    one.items = {{1234, 0}};
    m->setEntry(1, NcDataModel::Param, 6711, one);
    // The total of 2 stands for the two parameters set above and has to be kept in step by hand.
    m->setNumberRange(NcDataModel::Param, 0, 19999, 2);
    m->defineMacros(1, false, 1, 999);
    m->setMacro(1, false, 100, {12345, 10, 3});
    m->defineMacros(1, true, 10000, 10999);
    static std::deque<std::unique_ptr<OffsetModel>> offsets;
    offsets.push_back(std::make_unique<OffsetModel>(e));
    offsets.back()->defineValues(OffsetModel::ToolOffsets, 1, 1000, 1, 64, 1);
    offsets.back()->defineAxes(OffsetModel::ZeroOffsets, 1, 1, 6);
}

}  // namespace emu
