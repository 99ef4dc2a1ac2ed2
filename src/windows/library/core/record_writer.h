// Bounded writer of a caller's record: the counterpart of the bounded reply reader. The
// capacity is what the caller's length or count allows; a field that would lie (partly)
// past it is not written, so no reply can make a reader write past the caller's record.
#pragma once
#include <cstdint>
#include <cstring>

namespace core {

class RecordWriter {
public:
    RecordWriter(void* record, std::int64_t capacity)
        : p_(static_cast<std::uint8_t*>(record)), n_(capacity > 0 ? capacity : 0) {}

    std::int64_t capacity() const { return n_; }
    bool fits(std::int64_t off, std::int64_t count) const { return off >= 0 && count >= 0 && off + count <= n_; }

    void u16(std::int64_t off, std::uint16_t v) { put(off, &v, 2); }
    void i16(std::int64_t off, std::int16_t v) { put(off, &v, 2); }
    void u32(std::int64_t off, std::uint32_t v) { put(off, &v, 4); }
    void i32(std::int64_t off, std::int32_t v) { put(off, &v, 4); }
    void u8(std::int64_t off, std::uint8_t v) { put(off, &v, 1); }
    void bytes(std::int64_t off, const void* src, std::int64_t count) {
        if (count > 0) put(off, src, count);
    }
    // The part off .. off + count of this record as a writer of its own (empty when it does
    // not lie wholly inside), so that a decoder handed a part cannot reach the rest.
    RecordWriter window(std::int64_t off, std::int64_t count) const {
        if (!fits(off, count)) return RecordWriter(nullptr, 0);
        return RecordWriter(p_ + off, count);
    }
    // What an earlier field holds (0 when it lies past the capacity).
    std::int16_t getI16(std::int64_t off) const { std::int16_t v = 0; get(off, &v, 2); return v; }
    std::int32_t getI32(std::int64_t off) const { std::int32_t v = 0; get(off, &v, 4); return v; }

private:
    void put(std::int64_t off, const void* src, std::int64_t count) {
        if (fits(off, count)) std::memcpy(p_ + off, src, static_cast<std::size_t>(count));
    }
    void get(std::int64_t off, void* dst, std::int64_t count) const {
        if (fits(off, count)) std::memcpy(dst, p_ + off, static_cast<std::size_t>(count));
    }
    std::uint8_t* p_;
    std::int64_t n_;
};

}  // namespace core
