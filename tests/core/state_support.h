// Helpers of the state tests: the last request's blocks, and caller records inside guard bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator.h"

namespace statetest {

// Reads back what the emulator received and prepares caller records and replies for the state
// tests. The request helpers look at messages of type 0x21 on channel 2, so other traffic changes
// neither the last request nor the count.
inline std::vector<emu::ReqBlock> lastRequest(const emu::Emulator& e) {
    auto rs = e.received();
    // The index is tested before it is decremented, so an empty list ends the loop at once.
    for (size_t i = rs.size(); i-- > 0;)
        if (rs[i].type == 0x21 && rs[i].channel == 2) return rs[i].blocks;
    return {};
}
inline size_t requestCount(const emu::Emulator& e) {
    size_t n = 0;
    for (auto& r : e.received()) n += (r.type == 0x21 && r.channel == 2) ? 1 : 0;
    return n;
}
inline std::vector<uint16_t> commands(const std::vector<emu::ReqBlock>& bs) {
    std::vector<uint16_t> c;
    for (auto& b : bs) c.push_back(b.cmd);
    return c;
}

// A caller record of `size` bytes followed by guard bytes that no call may touch.
struct Guarded {
    static constexpr uint8_t kPattern = 0xA5;
    // Record and guard start with the same pattern, so gaps inside the record can be checked too.
    explicit Guarded(size_t size, size_t guard = 64) : n(size), buf(size + guard, kPattern) {}
    template <class T> T* as() { return reinterpret_cast<T*>(buf.data()); }
    uint8_t* data() { return buf.data(); }
    bool guardIntact() const {
        for (size_t i = n; i < buf.size(); ++i)
            if (buf[i] != kPattern) return false;
        return true;
    }
    // The range excludes `to` and may reach into the guard.
    bool untouched(size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i)
            if (buf[i] != kPattern) return false;
        return true;
    }
    size_t n;
    std::vector<uint8_t> buf;
};

inline emu::Resp refuse(int16_t code, uint16_t d1 = 0, uint16_t d2 = 0) {
    emu::Resp r;
    r.result = code;
    r.d1 = d1;
    r.d2 = d2;
    return r;
}
// Words are stored big-endian, as on the wire.
inline emu::Resp words(std::initializer_list<uint16_t> ws) {
    emu::Be be;
    for (auto w : ws) be.u16(w);
    emu::Resp r;
    r.data = be.b;
    return r;
}

}  // namespace statetest
