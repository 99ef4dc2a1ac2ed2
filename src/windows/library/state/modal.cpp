// Modal data of the program's blocks (G-code groups and the other modal values), G codes
// as texts, and commanded values.
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

// cnc_modal's types: each range goes to one worker with the type shifted by delta.
enum class Worker { None, GCodes, Aux };
struct ModalRoute {
    int low, high;
    Worker worker;
    int delta;
};
constexpr ModalRoute kModalRoutes[] = {
    {-5, -5, Worker::GCodes, 2},     // -3
    {-4, -4, Worker::GCodes, 2},     // -2
    {-3, -3, Worker::Aux, 1},        // -2
    {-2, -2, Worker::Aux, 1},        // -1: all aux items
    {-1, -1, Worker::GCodes, 0},
    {0, 99, Worker::GCodes, 0},
    {100, 199, Worker::Aux, -100},
    {200, 299, Worker::Aux, -100},   // 100 to 199, sent unchanged
    {300, 399, Worker::GCodes, -200},
};

const ModalRoute* routeOf(int type) {
    for (const ModalRoute& m : kModalRoutes)
        if (type >= m.low && type <= m.high) return &m;
    return nullptr;
}

// The order in which "all aux items" fills the record: entry i from reply item kAuxMap[i].
constexpr int kAuxMap[TELMA_MODAL_AUX] = {1, 3, 4, 5, 6, 10, 11, 21, 22, 20, 18, 19, 0, 2,
                                          7, 8, 9, 16, 17, 23, 24, 25, 26, 27, 28, 12, 13};
constexpr int kAuxItem = 8;
constexpr int kModalData = 4;   // the record's data after type and block

int auxItemCount(const Handle& r) {
    ByGeneration<int> count{TELMA_MODAL_AUX};
    count.pathW = 25;
    count.hasPathW = true;
    return count.pick(r);
}

// Value, then the low bytes of the item's two words; the entry's last two bytes stay.
void putAux(const BlockReader& d, int item, RecordWriter& out, int entry) {
    const int w = item * kAuxItem;
    const std::int64_t at = kModalData + std::int64_t(entry) * kAuxItem;
    out.i32(at, d.i32(w));
    out.u8(at + 4, d.u8(w + 5));
    out.u8(at + 5, d.u8(w + 7));
}

// "G%02d" of the code number with a point before the last `places` digits, cut to 7
// characters; the point never goes in front of the letter.
void formatGCode(std::int32_t code, std::uint32_t places, char out[8]) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "G%02d", static_cast<int>(code));
    char text[24] = {};
    if (places == 0) {
        std::memcpy(text, digits, static_cast<std::size_t>(n));
    } else {
        const int d = places < static_cast<std::uint32_t>(n - 1) ? static_cast<int>(places) : n - 1;
        std::memcpy(text, digits, static_cast<std::size_t>(n - d));
        text[n - d] = '.';
        std::memcpy(text + n - d + 1, digits + n - d, static_cast<std::size_t>(d));
    }
    std::memset(out, 0, 8);
    std::memcpy(out, text, std::strlen(text) < 7 ? std::strlen(text) : 7);
}

constexpr int kGCodeItem = 12;
constexpr int kCommandItem = 12;

}  // namespace
}  // namespace state

// No frame of its own: the record's head, then the worker that the type maps to.
short body::cnc_modal(unsigned short h, short type, short block, ModalRecord* rec) {
    if (rec != nullptr) {
        rec->type = type;
        rec->block = block;
    }
    const state::ModalRoute* m = state::routeOf(type);
    if (m == nullptr) return 3;
    const int sent = type + m->delta;
    if (m->worker == state::Worker::GCodes) return ::cnc_gmodal(h, static_cast<short>(sent), block, rec);
    return ::cnc_amodal(h, static_cast<unsigned short>(sent), static_cast<unsigned short>(block), rec);
}

short body::cnc_gmodal(Handle& r, short type, short block, ModalRecord* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 33, widen(type), widen(block));
    RecordWriter out(rec, sizeof *rec);
    int n = d.size() / 2;
    if (n > TELMA_MODAL_AUX * state::kAuxItem) n = TELMA_MODAL_AUX * state::kAuxItem;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t code = d.u8(2 * i);
        const bool given = (d.u8(2 * i + 1) & 1) != 0;
        out.u8(state::kModalData + i, static_cast<std::uint8_t>(given ? code | 0x80 : code));
    }
    return 0;
}

short body::cnc_amodal(Handle& r, unsigned short type, unsigned short block, ModalRecord* rec) {
    require(rec != nullptr, 2);
    const int count = state::auxItemCount(r);
    std::int32_t sent = widen(static_cast<std::int16_t>(type));
    if (type <= 99) {
        require(type < count, 3);
        sent = state::kAuxMap[type];
    }
    state::OneReply q;
    BlockReader d = q.ask(r, 34, sent, widen(block));
    RecordWriter out(rec, sizeof *rec);
    if (sent == -1) {
        for (int i = 0; i < count; ++i) state::putAux(d, state::kAuxMap[i], out, i);
        return 0;
    }
    int n = d.size() / state::kAuxItem;
    if (n > TELMA_MODAL_AUX) n = TELMA_MODAL_AUX;
    for (int i = 0; i < n; ++i) state::putAux(d, i, out, i);
    return 0;
}

short body::cnc_rdgcode(Handle& r, short type, short block, short* count, GCodeItem* items) {
    require(count != nullptr && *count >= 1 && items != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 150, widen(type), widen(block));
    int n = d.size() / state::kGCodeItem;
    if (n > *count) n = *count;
    *count = static_cast<short>(n);
    for (int i = 0; i < n; ++i) {
        const int w = i * state::kGCodeItem;
        GCodeItem item;
        item.group = d.u16(w);
        item.flag = d.u16(w + 2);
        state::formatGCode(d.i32(w + 4), d.u32(w + 8), item.code);
        std::memcpy(&items[i], &item, sizeof item);
    }
    return 0;
}

// More items than the caller's count refuse the whole reply.
short body::cnc_rdcommand(Handle& r, short type, unsigned short block, short* count, CommandItem* items) {
    require(count != nullptr && items != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 151, widen(type), widen(block));
    const int n = d.size() / state::kCommandItem;
    require(n <= *count, 2);
    *count = static_cast<short>(n);
    for (int i = 0; i < n; ++i) {
        const int w = i * state::kCommandItem;
        CommandItem item;
        item.address = static_cast<char>(d.u8(w));
        item.flag = static_cast<char>(d.u8(w + 1));
        item.kind = d.u16(w + 2);
        item.value = d.i32(w + 4);
        item.decimals = d.i32(w + 8);
        std::memcpy(&items[i], &item, sizeof item);
    }
    return 0;
}
