// pbm parameters in seven kinds of record, and the pbm mode: CNC requests whose records have
// the same layout in the caller's memory and on the wire (offsets equal).
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "pmc/pmc_internal.h"
#include "telma_pmc.h"

using namespace core;
using pmc::Field;
using pmc::FieldKind;
using pmc::Layout;

namespace {

enum : std::uint16_t { kCmdRead = 621, kCmdWrite = 622, kCmdMode = 623 };

// The record offset and the wire offset are the same number here, so one argument fills both; C
// moves bytes unchanged, while W and L swap a 16-bit or 32-bit value in place.
constexpr Field C(std::uint16_t at, std::uint16_t n) { return {at, at, FieldKind::Copy, n}; }
constexpr Field W(std::uint16_t at) { return {at, at, FieldKind::Be16}; }
constexpr Field L(std::uint16_t at) { return {at, at, FieldKind::Be32}; }

// Kind 0 leaves bytes 10 and 11 alone on both sides.
constexpr Field kKind0[] = {C(0, 2), W(2), W(4), W(6), C(8, 2), L(12), C(16, 4), W(20), W(22), W(24), C(26, 38), W(64), C(66, 62)};
constexpr Field kKind1[] = {C(0, 2), W(2), C(4, 2)};
constexpr Field kKind20[] = {C(0, 4)};
// The fields follow each other without a gap: C(26, 202) ends at byte 228, where the next swapped
// word starts, and the last copy ends at byte 390. A changed length shifts the offset of each
// field behind it.
constexpr Field kKind21[] = {C(0, 20), W(20), C(22, 2), W(24), C(26, 202), W(228), C(230, 128), W(358), C(360, 30)};
constexpr Field kKind22[] = {C(0, 4), W(4), C(6, 2)};
constexpr Field kKind40[] = {C(0, 2), W(2), C(4, 128)};
constexpr Field kKind41[] = {C(0, 6), W(6), W(8), C(10, 4)};

// The field count comes from the array type, so a field added to a list is picked up without a
// second edit.
template <std::size_t N>
constexpr Layout layout(int bytes, const Field (&f)[N]) { return {bytes, bytes, f, static_cast<int>(N)}; }

struct Kind {
    short kind;
    Layout l;
};
constexpr Kind kKinds[] = {
    {0, layout(PBM_KIND0_BYTES, kKind0)},    {1, layout(PBM_KIND1_BYTES, kKind1)},
    {20, layout(PBM_KIND20_BYTES, kKind20)}, {21, layout(PBM_KIND21_BYTES, kKind21)},
    {22, layout(PBM_KIND22_BYTES, kKind22)}, {40, layout(PBM_KIND40_BYTES, kKind40)},
    {41, layout(PBM_KIND41_BYTES, kKind41)},
};

// The reference points into the constant table and stays valid after the return. A kind outside
// the table leaves by exception, so callers need no check.
const Layout& kindLayout(short kind) {
    for (const Kind& k : kKinds)
        if (k.kind == kind) return k.l;
    throw ErrObj(5, 3, 2, 1);
}

constexpr Field kMode[] = {C(0, 2), W(2)};
constexpr Layout kModeLayout = layout(4, kMode);

}  // namespace

short body::pbm_chg_mode(Handle& r, uint8_t mode, PbmModeRecord* result) {
    require(result != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(pmc::cncRequestOne(r, pdu, cncRequest(r, kCmdMode, mode)));
    RecordWriter out(result, sizeof *result);
    pmc::decodeLayout(kModeLayout, b, out);
    return 0;
}

// The kind is looked at only when the reply is converted: an unknown kind is still sent.
short body::pbm_rd_param(Handle& r, short kind, const void* key, void* record) {
    require(key != nullptr && record != nullptr, 2);
    RequestBlock req = cncRequest(r, kCmdRead, kind, 0, 0, 0, 0, PBM_READ_KEY_BYTES);
    // The key travels as the data of the request block, behind the arguments that name the kind.
    std::memcpy(req.data(), key, PBM_READ_KEY_BYTES);
    PduBuffer pdu;
    const BlockReader b(pmc::cncRequestOne(r, pdu, req));
    const Layout& l = kindLayout(kind);
    RecordWriter out(record, l.recordBytes);
    pmc::decodeLayout(l, b, out);
    return 0;
}

short body::pbm_wr_param(Handle& r, short kind, const void* key, const void* record) {
    // The lookup comes first because the layout gives the size of the request; an unknown kind
    // therefore fails before anything is sent, unlike in pbm_rd_param.
    const Layout& l = kindLayout(kind);
    require(key != nullptr && record != nullptr, 2);
    const int n = PBM_WRITE_KEY_BYTES + l.wireBytes;
    RequestBlock req = cncRequest(r, kCmdWrite, kind, 0, 0, 0, 0, static_cast<std::uint16_t>(n));
    // encodeLayout writes just the mapped fields, so without this the gaps would carry leftover
    // bytes; for kind 0, record bytes 10 and 11 go out as zeros.
    std::memset(req.data(), 0, static_cast<std::size_t>(n));
    std::memcpy(req.data(), key, PBM_WRITE_KEY_BYTES);
    // Wire offsets count from the end of the key: a field at offset 2 lands at PBM_WRITE_KEY_BYTES
    // + 2 of the block's data.
    pmc::encodeLayout(l, record, req.data() + PBM_WRITE_KEY_BYTES);
    PduBuffer pdu;
    pmc::cncRequestOne(r, pdu, req);
    return 0;
}
