// A caller record inside a larger buffer: the bytes behind the record's stated size carry a
// pattern that a call must leave as it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct Guarded {
    explicit Guarded(size_t bytes) : buf(bytes + 64, 0xA5), n(bytes) {}
    template <class T> T* as() { return reinterpret_cast<T*>(buf.data()); }
    bool intact() const {
        for (size_t i = n; i < buf.size(); ++i)
            if (buf[i] != 0xA5) return false;
        return true;
    }
    int32_t i32(size_t off) const { int32_t v; std::memcpy(&v, buf.data() + off, 4); return v; }
    int16_t i16(size_t off) const { int16_t v; std::memcpy(&v, buf.data() + off, 2); return v; }
    std::vector<uint8_t> buf;
    size_t n;
};
