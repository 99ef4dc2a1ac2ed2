// What the controller keeps to restart an interrupted program (modal lists and positions),
// and the search for the restart point.
#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

// The five lists of command 67 (argument 1 = the list): where each lies in the record and
// how many values it has room for.
struct RestartList {
    std::int16_t at;
    std::int16_t room;
};
constexpr RestartList kRestartLists[5] = {{16, 1}, {20, 35}, {160, 2}, {168, 1}, {172, 1}};
constexpr int kCountsAt = 4;
constexpr int kPositionsAt = 176;
constexpr int kPositionEntry = 8;   // value and decimal places

// Position types of the restart point and of the block restart.
constexpr std::int32_t kProgramRestartTypes[2] = {13, 14};
constexpr std::int32_t kBlockRestartTypes[2] = {15, 16};

// Values of one position list: as many as the reply, the controller's axis count and the
// record's room for one list allow.
int positionCount(const Handle& r, const BlockReader& d) {
    int n = d.size() / kPositionEntry;
    const int bound = axisCountWord(r) < TELMA_MAX_AXIS ? axisCountWord(r) : TELMA_MAX_AXIS;
    return n < bound ? n : bound;
}

// Both position lists back to back from `at`, block by block.
void putPositions(const Handle& r, const PduBuffer& pdu, int firstBlock, RecordWriter& out, std::int64_t at) {
    for (int list = 0; list < 2; ++list) {
        BlockReader d(pdu.checkedBlock(firstBlock + list));
        const int n = positionCount(r, d);
        for (int k = 0; k < n; ++k) out.i32(at + 4 * k, d.i32(kPositionEntry * k));
        at += std::int64_t(4) * n;
    }
}

void askPositions(const Handle& r, PduBuffer& pdu, const std::int32_t (&types)[2]) {
    for (std::int32_t t : types) pdu.appendBlock(cncRequest(r, 38, t, -1));
}

}  // namespace
}  // namespace state

// Blocks in order; a refused one fails the call with the lists before it written.
short body::cnc_rdprstrinfo(Handle& r, RestartInfoRecord* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    pdu.init();
    for (int list = 0; list < 5; ++list) pdu.appendBlock(cncRequest(r, 67, list));
    state::askPositions(r, pdu, state::kProgramRestartTypes);
    r.transact(pdu, kTypeRequest);
    RecordWriter out(rec, sizeof *rec);
    for (int list = 0; list < 5; ++list) {
        BlockReader d(pdu.checkedBlock(list));
        const int n = d.size() / 4;
        out.i16(state::kCountsAt + 2 * list, static_cast<std::int16_t>(n));
        const state::RestartList& l = state::kRestartLists[list];
        for (int k = 0; k < n && k < l.room; ++k) out.i32(l.at + 4 * k, d.i32(4 * k));
    }
    state::putPositions(r, pdu, 5, out, state::kPositionsAt);
    return 0;
}

short body::cnc_rdbrstrinfo(Handle& r, RestartPositions* rec) {
    require(rec != nullptr, 2);
    PduBuffer pdu;
    pdu.init();
    state::askPositions(r, pdu, state::kBlockRestartTypes);
    r.transact(pdu, kTypeRequest);
    RecordWriter out(rec, sizeof *rec);
    state::putPositions(r, pdu, 0, out, 0);
    return 0;
}

// The data carries value 3 first, then values 1 and 2.
short body::cnc_rstrseqsrch2(Handle& r, long value1, long value2, short selector1, short selector2, long value3) {
    RequestBlock block = cncRequest(r, 68, widen(selector1), widen(selector2));
    putBe32(block.data(), static_cast<std::uint32_t>(low32(value3)));
    putBe32(block.data() + 4, static_cast<std::uint32_t>(low32(value1)));
    putBe32(block.data() + 8, static_cast<std::uint32_t>(low32(value2)));
    block.addData(12);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// Its failures are cnc_rstrseqsrch2's, logged under that name.
short body::cnc_rstrseqsrch(unsigned short h, long value1, long value2, short selector1, short selector2) {
    return ::cnc_rstrseqsrch2(h, value1, value2, selector1, selector2, 0);
}
