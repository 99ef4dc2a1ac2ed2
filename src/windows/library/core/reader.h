// Bounded reader of a response block's data: every field is big-endian on the wire, and a
// field that lies (partly) past the data that arrived reads as 0.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/pdu.h"

namespace core {

class BlockReader {
public:
    BlockReader(const std::uint8_t* data, int size) : p_(data), n_(size > 0 ? size : 0) {}
    explicit BlockReader(const ResponseBlock& b) : BlockReader(b.data(), b.dataLength()) {}

    int size() const { return n_; }
    bool has(int offset, int count) const { return offset >= 0 && count >= 0 && offset <= n_ - count; }

    std::uint8_t u8(int off) const { return has(off, 1) ? p_[off] : 0; }
    std::uint16_t u16(int off) const { return has(off, 2) ? getBe16(p_ + off) : 0; }
    std::int16_t i16(int off) const { return static_cast<std::int16_t>(u16(off)); }
    std::uint32_t u32(int off) const { return has(off, 4) ? getBe32(p_ + off) : 0; }
    std::int32_t i32(int off) const { return static_cast<std::int32_t>(u32(off)); }
    float f32(int off) const {
        std::uint32_t v = u32(off);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    double f64(int off) const {
        std::uint64_t v = (std::uint64_t(u32(off)) << 32) | u32(off + 4);
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    // Copies count bytes from offset; what lies past the data is filled with zeros.
    void bytes(int off, void* dst, int count) const {
        if (count <= 0) return;
        auto* out = static_cast<std::uint8_t*>(dst);
        int avail = (off >= 0 && off < n_) ? n_ - off : 0;
        int take = avail < count ? avail : count;
        if (take > 0) std::memcpy(out, p_ + off, static_cast<std::size_t>(take));
        std::memset(out + take, 0, static_cast<std::size_t>(count - take));
    }

private:
    const std::uint8_t* p_;
    int n_;
};

}  // namespace core
