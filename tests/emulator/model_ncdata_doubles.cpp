/*
 * Answers the macro-variable commands from an in-memory map keyed by family and number, carrying
 * each value as an eight-byte double with the high word first. The constructor routes its command
 * codes to one handler, which takes the mutex once and then goes through the shared read and write
 * paths or builds the reply in place. The map has to be filled by define before a transfer finds
 * anything, since writes change existing numbers and do not create new ones. The mutex is not
 * recursive, so code running under the handler must not call the public accessors.
 */
#include "model_ncdata_doubles.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {


}  // namespace

void putDouble(Be& be, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    // 1.0 is 0x3FF0000000000000 and travels as 3F F0 and six zero bytes, whatever the host byte
    // order.
    be.u32(static_cast<uint32_t>(u >> 32)).u32(static_cast<uint32_t>(u));
}
double getDouble(const uint8_t* p) {
    const uint64_t u = (uint64_t(rd32(p)) << 32) | rd32(p + 4);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

MacroDoubleModel::MacroDoubleModel(Emulator& e) {
    // The handlers capture this, so the model must stay alive for as long as the emulator can
    // dispatch to it.
    for (uint16_t cmd : {167, 168, 169, 170, 629, 671, 475, 476, 477, 478, 479, 480})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void MacroDoubleModel::define(Family f, int32_t lo, int32_t hi) {
    std::lock_guard g(m_);
    for (int32_t n = lo; n <= hi; ++n) values_[{f, n}] = n + 0.5;
}
double MacroDoubleModel::value(Family f, int32_t number) const {
    std::lock_guard g(m_);
    auto it = values_.find({f, number});
    return it == values_.end() ? -1 : it->second;
}
uint16_t MacroDoubleModel::lastKind() const {
    std::lock_guard g(m_);
    return kind_;
}
void MacroDoubleModel::reportWrittenAtMost(uint32_t n) {
    std::lock_guard g(m_);
    writtenAtMost_ = n;
}
void MacroDoubleModel::name(const std::string& text, int32_t number, int16_t sub) {
    std::lock_guard g(m_);
    names_[text] = {number, sub};
}

Resp MacroDoubleModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    switch (b.cmd) {
        case 167: return read(b, Custom, true);
        case 169: return read(b, Pcode, true);
        case 479: return read(b, RealTime, true);
        case 476: return read(b, RealTimes, true);
        case 168: return write(b, Custom);
        case 170: return write(b, Pcode);
        case 480: return write(b, RealTime);
        case 477: return write(b, RealTimes);
        case 478: return dataResp(Be().u32(4800).b);
        case 475: return dataResp(Be().u32(4750).b);
        case 629: {
            // k doubles, then a field for each variable that exists, up to the first missing.
            Be be, fields;
            int n = 0;
            bool on = true;
            for (int32_t i = 0; i < b.a2; ++i) {
                auto it = values_.find({Custom, b.a1 + i});
                putDouble(be, it == values_.end() ? 0.0 : it->second);
                // A missing number sends 0.0 to keep the count of doubles at a2, but it ends the
                // fields for good. With 100 and 102 defined, three variables from 100 give three
                // doubles and one field.
                on = on && it != values_.end();
                if (!on) continue;
                std::string f = "field " + std::to_string(b.a1 + i);
                f.resize(32, '\0');
                fields.bytes(f.data(), 32);
                ++n;
            }
            if (n == 0) return refusal(3);
            return dataResp(be.bytes(fields.b).b);
        }
        case 671: {
            if (b.data.size() != 64) return refusal(2);
            // strnlen bounds the scan, because a name may fill all 64 bytes with no terminator.
            std::string text(reinterpret_cast<const char*>(b.data.data()), strnlen(reinterpret_cast<const char*>(b.data.data()), 64));
            auto it = names_.find(text);
            if (it == names_.end()) return refusal(3);
            Be be;
            // Argument 1 is added to the stored number: a name bound to 500 and asked with 2
            // answers 502.
            be.i32(it->second.first + b.a1).u16(static_cast<uint16_t>(it->second.second));
            return dataResp(be.b);
        }
        default: return refusal(1);
    }
}

Resp MacroDoubleModel::read(const ReqBlock& b, Family f, bool) {
    // Set before the lookup, so a refused request changes lastKind too; the real-time families
    // leave it alone.
    if (f == Custom || f == Pcode) kind_ = static_cast<uint16_t>(b.a3);
    Be be;
    int n = 0;
    for (int32_t i = 0; i < b.a2; ++i) {
        auto it = values_.find({f, b.a1 + i});
        if (it == values_.end()) break;
        putDouble(be, it->second);
        ++n;
    }
    if (n == 0) return refusal(3);
    return dataResp(be.b);
}

Resp MacroDoubleModel::write(const ReqBlock& b, Family f) {
    if (f == Custom || f == Pcode) kind_ = static_cast<uint16_t>(b.a3);
    uint32_t n = 0;
    // Trailing bytes short of a full double are ignored. n is both the count stored and the offset
    // from the first number.
    for (size_t at = 0; at + 8 <= b.data.size(); at += 8) {
        auto it = values_.find({f, b.a1 + static_cast<int32_t>(n)});
        if (it == values_.end()) break;
        it->second = getDouble(b.data.data() + at);
        ++n;
    }
    if (n == 0) return refusal(3);
    // With five values stored and a cap of 3, the reply says 3 while all five keep their new
    // values.
    return dataResp(Be().u32(std::min(n, writtenAtMost_)).b);
}

}  // namespace emu
