// Caller fields placed by a table: where each field of a caller record lies and which wire
// field it comes from, for the records whose fields move between wire and caller offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/pdu.h"
#include "core/reader.h"
#include "core/record_writer.h"

namespace tools {

// A caller field of `width` bytes (1, 2 or 4) at `caller` from the wire field of `wireWidth`
// bytes at `wire`: a narrower caller field keeps the low bytes of the wire value.
struct WireField {
    int caller;
    int width;
    int wire;
    int wireWidth;
};

struct FieldList {
    const WireField* p = nullptr;
    std::size_t n = 0;
    constexpr FieldList() = default;
    template <std::size_t N>
    constexpr FieldList(const WireField (&a)[N]) : p(a), n(N) {}
    const WireField* begin() const { return p; }
    const WireField* end() const { return p + n; }
};

inline std::uint32_t wireValue(const core::BlockReader& b, int at, int width) {
    return width == 4 ? b.u32(at) : width == 2 ? b.u16(at) : b.u8(at);
}

// The fields of the wire entry at `wire` into the caller entry at `at`; the bytes no field
// names stay as they are.
inline void decodeFields(FieldList fields, const core::BlockReader& b, int wire, core::RecordWriter& out,
                         std::int64_t at) {
    for (const WireField& f : fields) {
        const std::uint32_t v = wireValue(b, wire + f.wire, f.wireWidth);
        if (f.width == 1) out.u8(at + f.caller, static_cast<std::uint8_t>(v));
        else if (f.width == 2) out.u16(at + f.caller, static_cast<std::uint16_t>(v));
        else out.u32(at + f.caller, v);
    }
}

}  // namespace tools
