// Names of the current path's axes and spindles, figures of data kinds, the number of
// coordinate systems, the display language and the axis count of a kind.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

constexpr int kWireName = 4;

// The commands by kind (0 axes, 1 spindles) and form (0, 1).
constexpr std::uint16_t kNameCommand[2][2] = {{137, 394}, {138, 395}};

// Names in reply order, as many as the reply, the path's limit of that kind and the
// caller's count allow; each entry is the first entryBytes of the wire item.
int readNames(Handle& r, int kind, int form, short* count, void* names, int entryBytes) {
    require(count != nullptr && *count >= 1 && names != nullptr, 2);
    require(kind >= 0 && kind < 2 && form >= 0 && form < 2, 4);
    const int limit = kind == 1 ? pathSpindleLimit(r) : pathAxisLimit(r);
    OneReply q;
    BlockReader d = q.ask(r, kNameCommand[kind][form]);
    int n = d.size() / kWireName;
    if (n > limit) n = limit;
    if (n > *count) n = *count;
    *count = static_cast<short>(n);
    RecordWriter out(names, std::int64_t(n) * entryBytes);
    std::uint8_t item[kWireName];
    for (int i = 0; i < n; ++i) {
        d.bytes(i * kWireName, item, kWireName);
        out.bytes(std::int64_t(i) * entryBytes, item, entryBytes);
    }
    return 0;
}

// Data kinds 0 to 6 as the controller numbers them; negative kinds go as they are.
constexpr std::int16_t kFigureKind[7] = {0, 1, 2, 5, 6, 3, 4};

// Low 16 bits of the reply's first 32-bit word.
short readLow16(Handle& r, std::uint16_t command, short* out) {
    require(out != nullptr, 2);
    OneReply q;
    *out = static_cast<short>(low16(q.ask(r, command).u32(0)));
    return 0;
}

}  // namespace
}  // namespace state

short body::cnc_rdaxisname(Handle& r, short* count, AxisName* names) {
    return state::readNames(r, 0, 0, count, names, sizeof(AxisName));
}
short body::cnc_rdspdlname(Handle& r, short* count, ExAxisName* names) {
    return state::readNames(r, 1, 0, count, names, sizeof(ExAxisName));
}
short body::cnc_exaxisname(Handle& r, unsigned short kind, short* count, ExAxisName* names) {
    return state::readNames(r, kind, 0, count, names, sizeof(ExAxisName));
}
short body::cnc_exaxisname2(Handle& r, unsigned short kind, unsigned short form, short* count, ExAxisName* names) {
    return state::readNames(r, kind, form, count, names, sizeof(ExAxisName));
}

// The count, then the pairs into the two arrays, at most as many as they hold.
short body::cnc_getfigure(Handle& r, short kind, unsigned short* count, unsigned short* first,
                          unsigned short* second) {
    require(kind <= 6, 4);
    require(count != nullptr && first != nullptr && second != nullptr, 2);
    const std::int16_t sent = kind < 0 ? kind : state::kFigureKind[kind];
    state::OneReply q;
    BlockReader d = q.ask(r, 27, widen(sent));
    *count = state::low16(d.u32(0));
    int n = d.size() >= 4 ? (d.size() - 4) / 4 : 0;
    if (n > TELMA_FIGURE_ITEMS) n = TELMA_FIGURE_ITEMS;
    for (int i = 0; i < n; ++i) {
        first[i] = d.u16(4 + 4 * i);
        second[i] = d.u16(6 + 4 * i);
    }
    return 0;
}

short body::cnc_rdcoordnum(Handle& r, short* number) { return state::readLow16(r, 347, number); }

short body::cnc_getlanguage(Handle& r, short* language) {
    require(language != nullptr, 2);
    state::OneReply q;
    *language = q.ask(r, 221).i16(0);
    return 0;
}

short body::cnc_axisnum(Handle& r, short kind, short* number) {
    require(number != nullptr, 2);
    state::OneReply q;
    *number = q.ask(r, 164, widen(kind)).i16(0);
    return 0;
}

// The language is a signed byte; the table passes it in a 16-bit slot.
short body::cnc_chglang(Handle& r, short language) {
    state::OneReply q;
    q.ask(r, 244, static_cast<std::int8_t>(language));
    return 0;
}
