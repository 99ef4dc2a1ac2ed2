// Laser and punch data that only dedicated commands carry: single records and numbered lists.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "ncdata/laser.h"
#include "ncdata/ncdata.h"

using namespace core;
using namespace ncdata::laser;

namespace {

// Each Field gives a width in bytes, a repeat count, the offset in the caller's record and the
// offset on the wire; each Layout adds the number of fields, the record size and the wire size.
// Here 11 shorts end at byte 22, the 41 longs start aligned at 24, and 24 + 41 * 4 gives 188.
constexpr Field kDischargeF[] = {{2, 11, 0, 0}, {4, 41, 24, 24}};
constexpr Layout kDischarge{kDischargeF, 2, 188, 188};
constexpr Field kLcmmtF[] = {{1, 25, 0, 0}};
constexpr Layout kLcmmt{kLcmmtF, 1, 25, 25};
constexpr Field kLdsplc2F[] = {{2, 1, 0, 0}, {4, 1, 4, 4}, {2, 1, 8, 8}, {1, 1, 10, 10}, {2, 4, 12, 12}};
constexpr Layout kLdsplc2{kLdsplc2F, 5, 20, 20};
constexpr Field kLhsstateF[] = {{4, 2, 0, 0}, {2, 3, 8, 8}, {1, 6, 14, 14}};
constexpr Layout kLhsstate{kLhsstateF, 3, 20, 20};
constexpr Field kLpoweroffsetF[] = {{2, 6, 0, 0}};
constexpr Layout kLpoweroffset{kLpoweroffsetF, 1, 12, 12};
// The four counters travel as 32-bit values of which the record keeps the low words.
constexpr Field kLactnumF[] = {{2, 1, 0, 2}, {2, 1, 2, 6}, {2, 1, 4, 10}, {2, 1, 6, 14}};
constexpr Layout kLactnum{kLactnumF, 4, 8, 16};

constexpr Field kDischrgalmF[] = {{2, 6, 0, 0},   {4, 2, 12, 12},  {2, 4, 20, 20},  {4, 1, 28, 28},
                                  {2, 4, 32, 32}, {4, 40, 40, 40}, {2, 8, 200, 200}};
// The last two shorts sit at record offset 28 but at wire offset 24, so the two sides cannot be
// copied as one block even though both are 32 bytes long.
constexpr Field kLpscdpwrctlF[] = {{2, 7, 0, 0}, {1, 2, 14, 14}, {4, 1, 16, 16}, {2, 2, 20, 20}, {2, 2, 28, 24}};
constexpr Field kMngtimeF[] = {{4, 2, 0, 0}};
constexpr Field kPwofsthisF[] = {{4, 2, 0, 0}, {2, 6, 8, 8}};

// A numbered list of one request: its command, entry layout and limit per request.
struct List {
    std::uint16_t command;
    Layout layout;
    // Larger counts are cut to this value, so a caller who wants more entries has to call again
    // with a higher first.
    int limit;
};
// The limits are the whole entries that fit in 1432 bytes: 1432 / 216 gives 6 here, 1432 / 32
// gives 44 and 1432 / 8 gives 179. A change of wire size therefore changes the limit too.
const List kDischrgalm{352, {kDischrgalmF, 7, 216, 216}, 6};
const List kLpscdpwrctl{599, {kLpscdpwrctlF, 5, 32, 32}, 44};
const List kLpscdpwrctlWrite{600, {kLpscdpwrctlF, 5, 32, 32}, 44};
const List kMngtime{349, {kMngtimeF, 1, 8, 8}, 179};
const List kPwofsthis{348, {kPwofsthisF, 2, 20, 20}, 71};

// first < 0: 3; count <= 0: 2; one request (first, n); the count becomes the entries the
// reply carries, never more than were asked for.
std::int32_t readList(Handle& r, const List& l, std::int32_t first, std::int32_t count, void* entries) {
    requireLaserPath(r);
    require(entries != nullptr, 2);
    require(first >= 0, 3);
    require(count > 0, 2);
    const int n = std::min<std::int32_t>(count, l.limit);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, l.command, first, n));
    BlockReader b(pdu.checkedBlock(0));
    // Whole entries only: a partial entry at the end of the reply is dropped by the division, and
    // a reply longer than the request is cut to n.
    const int k = std::min(b.size() / l.layout.wireSize, n);
    // The writer spans n entries, not the caller's full count, because one request cannot deliver
    // more than that.
    RecordWriter out(entries, std::int64_t(n) * l.layout.recordSize);
    for (int i = 0; i < k; ++i) decode(l.layout, b, i * l.layout.wireSize, out, std::int64_t(i) * l.layout.recordSize);
    return k;
}

short readLongList(Handle& r, const List& l, long first, long* count, void* entries) {
    // The path is checked here as well as in readList, so that a wrong path is reported before a
    // null count.
    requireLaserPath(r);
    require(count != nullptr, 2);
    // The count is replaced only after readList has returned; a call that throws leaves the
    // caller's value as it was.
    putLong(count, readList(r, l, low32(first), low32(*count), entries));
    return 0;
}

// The dedicated one-record and one-word exchanges, on a laser or punch path.
short readLaser(Handle& r, std::uint16_t command, const Layout& l, void* rec) {
    requireLaserPath(r);
    readRecord(r, command, l, rec);
    return 0;
}
short writeLaser(Handle& r, std::uint16_t command, const Layout& l, const void* rec) {
    requireLaserPath(r);
    writeRecord(r, command, l, rec);
    return 0;
}
// The path check comes before the pointer check, as in the other calls here, so the error a caller
// sees first stays the same across them.
short readLaserWord(Handle& r, std::uint16_t command, unsigned short* out) {
    requireLaserPath(r);
    require(out != nullptr, 2);
    *out = readWord(r, command);
    return 0;
}

}  // namespace

short body::cnc_rddischarge(Handle& r, DischargeRecord* rec) { return readLaser(r, 351, kDischarge, rec); }
short body::cnc_rdlactnum(Handle& r, LactnumRecord* rec) { return readLaser(r, 269, kLactnum, rec); }
short body::cnc_rdlcmmt(Handle& r, LcmmtRecord* rec) { return readLaser(r, 270, kLcmmt, rec); }
short body::cnc_rdldsplc2(Handle& r, Ldsplc2Record* rec) { return readLaser(r, 593, kLdsplc2, rec); }
short body::cnc_wrldsplc2(Handle& r, Ldsplc2Record* rec) { return writeLaser(r, 594, kLdsplc2, rec); }
short body::cnc_rdlhsstate(Handle& r, LhsstateRecord* rec) { return readLaser(r, 624, kLhsstate, rec); }
short body::cnc_rdlpoweroffset(Handle& r, LpoweroffsetRecord* rec) { return readLaser(r, 625, kLpoweroffset, rec); }

short body::cnc_rdlagingmode(Handle& r, unsigned short* mode) { return readLaserWord(r, 601, mode); }
short body::cnc_wrlagingmode(Handle& r, short mode) {
    requireLaserPath(r);
    writeWordArg(r, 602, mode);
    return 0;
}
short body::cnc_rdlagingtime(Handle& r, unsigned short* time) { return readLaserWord(r, 603, time); }
// The reply holds a 32-bit value at byte 36 of which the caller receives the low 16 bits;
// 0x00012345 would arrive as 0x2345.
short body::cnc_rdlerrz(Handle& r, unsigned short* value) {
    requireLaserPath(r);
    require(value != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 268));
    *value = static_cast<std::uint16_t>(BlockReader(pdu.checkedBlock(0)).u32(36));
    return 0;
}

// Reads one value per axis into a record whose size the caller states in length. The reply has 8
// bytes per axis, and the first four of each are kept.
short body::cnc_rdlnzlmcn(Handle& r, short axis, short length, LnzlmcnRecord* rec) {
    requireLaserPath(r);
    require(rec != nullptr, 2);
    const int axes = pathAxisCount(r);
    // Only the upper bound is tested here; zero and negative numbers go to the controller
    // unchanged.
    require(axis <= axes, 4);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 653, axis));
    BlockReader b(pdu.checkedBlock(0));
    const int k = std::min(b.size() / 8, axes);
    // The space needed depends on the reply, so length can be checked only now. Three axes need 4
    // + 4 * 3 = 16 bytes; a smaller length fails with 2 before anything is written.
    require(length >= 4 + 4 * k, 2);
    RecordWriter out(rec, length);
    out.i16(2, axis);
    for (int i = 0; i < k; ++i) out.u32(4 + 4 * i, b.u32(8 * i));
    return 0;
}

short body::cnc_rddischrgalm(Handle& r, long first, long* count, DischrgalmEntry* entries) {
    return readLongList(r, kDischrgalm, first, count, entries);
}
short body::cnc_rdmngtime(Handle& r, long first, long* count, MngtimeEntry* entries) {
    return readLongList(r, kMngtime, first, count, entries);
}
short body::cnc_rdpwofsthis(Handle& r, long first, long* count, PwofsthisEntry* entries) {
    return readLongList(r, kPwofsthis, first, count, entries);
}
// Same read as readLongList with a short count; the limit of 44 keeps the result well within a
// short.
short body::cnc_rdlpscdpwrctl(Handle& r, short first, short* count, LpscdpwrctlEntry* entries) {
    requireLaserPath(r);
    require(count != nullptr, 2);
    *count = static_cast<short>(readList(r, kLpscdpwrctl, first, *count, entries));
    return 0;
}

// Sends at most 44 entries in one request. When the returned count is below the caller's, the rest
// has to be sent by another call.
short body::cnc_wrlpscdpwrctl(Handle& r, short first, short* count, LpscdpwrctlEntry* entries) {
    requireLaserPath(r);
    require(count != nullptr && entries != nullptr, 2);
    require(first >= 0, 3);
    require(*count > 0, 2);
    const List& l = kLpscdpwrctlWrite;
    const int n = std::min<int>(*count, l.limit);
    // The data length must be given up front because encode writes straight into the block; 44 *
    // 32 = 1408 bytes is the largest case.
    RequestBlock blk = cncRequest(r, l.command, first, n, 0, 0, 0, static_cast<std::uint16_t>(n * l.layout.wireSize));
    for (int i = 0; i < n; ++i)
        encode(l.layout, reinterpret_cast<const std::uint8_t*>(entries) + i * l.layout.recordSize,
               blk.data() + i * l.layout.wireSize);
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    // The controller reports the entries it took; never more than were sent.
    *count = static_cast<short>(std::min<int>(BlockReader(pdu.checkedBlock(0)).u16(0), n));
    return 0;
}

// Writes a single entry, so there is no count to return; the 8 data bytes are one kMngtime entry.
short body::cnc_wrmngtime(Handle& r, long first, MngtimeEntry* entry) {
    requireLaserPath(r);
    require(entry != nullptr, 2);
    require(low32(first) >= 0, 3);
    RequestBlock blk = cncRequest(r, 350, low32(first), 0, 0, 0, 0, 8);
    encode(kMngtime.layout, entry, blk.data());
    PduBuffer pdu;
    requestOne(r, pdu, blk);
    // The reply data is not used; the call is made for its check of the controller's result.
    pdu.checkedBlock(0);
    return 0;
}
