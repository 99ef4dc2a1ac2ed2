// FL-net data: CNC requests (class-1 blocks on the current CNC path). Records move through
// layout tables; messages come in batches and the interface's SRAM in pieces.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "pmc/pmc_internal.h"
#include "telma_pmc.h"

using namespace core;
using pmc::Field;
using pmc::FieldKind;
using pmc::Layout;

namespace {

// Fetches, writes and clears FL-net records, and moves messages and SRAM bytes that may need
// several exchanges. The fixed-size reads meet in readRecord: a body function picks the command,
// its arguments and a layout, and the reply is converted through that layout into the caller's
// memory. The clear calls go through cncCommand. The node and parameter readers take a handle
// number and open their own apiFrame, while the other bodies are given a Handle. The message and
// SRAM loops reuse one PduBuffer and stop early on a short answer.
enum : std::uint16_t {
    kCmdParam = 498, kCmdWrParam = 499, kCmdEntry = 500, kCmdNode = 501, kCmdNetwork = 502,
    kCmdClrNetwork = 503, kCmdLog = 504, kCmdClrLog = 505, kCmdMsg = 506, kCmdClrMsg = 507,
    kCmdParam2 = 617, kCmdNode2 = 618, kCmdNetwork2 = 619, kCmdLog2 = 620,
    kCmdSramRead = 245, kCmdSramWrite = 246,
};

constexpr Field kNetwork[] = {{0, 0, FieldKind::Copy, 2}, {2, 2, FieldKind::Be16}, {4, 4, FieldKind::Be16},
                              {6, 6, FieldKind::Be16}, {8, 8, FieldKind::Be16}};
// The last number must match the rows of kNetwork: one copy and four words make 5. The sizes
// follow from the same rows, 2 + 4 * 2 = 10 bytes.
constexpr Layout kNetworkLayout{10, 10, kNetwork, 5};

constexpr Field kNode[] = {{0, 0, FieldKind::Copy, 36}, {36, 36, FieldKind::Be16}, {38, 38, FieldKind::Be16},
                           {40, 40, FieldKind::Be16}, {42, 42, FieldKind::Be16}, {44, 44, FieldKind::Be16},
                           {46, 46, FieldKind::Be16}, {48, 48, FieldKind::Copy, 4}};
// 36 copied bytes, six 16-bit words and 4 copied bytes give 52, in 8 rows. A row added to kNode
// has to change these numbers too.
constexpr Layout kNodeLayout{52, 52, kNode, 8};

constexpr Field kEntry[] = {{0, 0, FieldKind::Copy, 4},   {4, 4, FieldKind::Be32},   {8, 8, FieldKind::Be32},
                            {12, 12, FieldKind::Be32}, {16, 16, FieldKind::Be32}, {20, 20, FieldKind::Be32},
                            {24, 24, FieldKind::Be32}, {28, 28, FieldKind::Be32}, {32, 32, FieldKind::Be32}};
// 4 copied bytes and eight 32-bit words give 36, in 9 rows.
constexpr Layout kEntryLayout{36, 36, kEntry, 9};

// The parameter block: bytes unchanged, its 16-bit fields swapped; `shift` places the block
// inside a larger record (16 in the record read).
std::vector<Field> paramFields(std::uint16_t shift) {
    // The offsets must be in ascending order, because `at` marks the end of what is already
    // covered and the gaps are worked out from it.
    static constexpr std::uint16_t words[] = {FLNT_PARAM_WORDS};
    std::vector<Field> f;
    if (shift > 0) f.push_back({0, 0, FieldKind::Copy, shift});
    std::uint16_t at = 0;
    for (std::uint16_t w : words) {
        // Bytes between the last word and this one are copied as they are. With `at` 2 and w 6,
        // the row covers bytes 2 to 5; when w equals `at` there is no gap and no row.
        if (w > at) f.push_back({std::uint16_t(shift + at), std::uint16_t(shift + at), FieldKind::Copy, std::uint16_t(w - at)});
        f.push_back({std::uint16_t(shift + w), std::uint16_t(shift + w), FieldKind::Be16});
        at = std::uint16_t(w + 2);
    }
    // The tail after the last word, so that the rows together reach the block's full 132 bytes.
    if (at < 132) f.push_back({std::uint16_t(shift + at), std::uint16_t(shift + at), FieldKind::Copy, std::uint16_t(132 - at)});
    return f;
}

const Layout& paramRecordLayout() {
    // The layout keeps a bare pointer into this vector, so the vector is static as well, is built
    // before the layout and must not change afterwards. The size 148 is the 16 leading bytes plus
    // the 132-byte block.
    static const std::vector<Field> f = paramFields(16);
    static const Layout l{148, 148, f.data(), static_cast<int>(f.size())};
    return l;
}

// The block without the 16 leading bytes, as flnt_wrparam encodes it; the record readers use
// paramRecordLayout instead.
const Layout& paramBlockLayout() {
    static const std::vector<Field> f = paramFields(0);
    static const Layout l{132, 132, f.data(), static_cast<int>(f.size())};
    return l;
}

std::vector<Field> logFields(bool form2) {
    std::vector<Field> f;
    // Seventeen 32-bit words fill bytes 0 to 67. The second form adds a 16-bit word at 68 and two
    // unconverted bytes at 70, which makes 72.
    for (std::uint16_t i = 0; i < 17; ++i) f.push_back({std::uint16_t(4 * i), std::uint16_t(4 * i), FieldKind::Be32});
    if (form2) {
        f.push_back({68, 68, FieldKind::Be16});
        f.push_back({70, 70, FieldKind::Copy, 2});
    }
    return f;
}

const Layout& logLayout(bool form2) {
    // Both forms are built on the first call, whichever is asked for, and must stay alive because
    // the layouts point into them.
    static const std::vector<Field> f1 = logFields(false), f2 = logFields(true);
    static const Layout l1{68, 68, f1.data(), static_cast<int>(f1.size())};
    static const Layout l2{72, 72, f2.data(), static_cast<int>(f2.size())};
    return form2 ? l2 : l1;
}

// One CNC request whose reply fills a record by its layout.
short readRecord(Handle& r, std::uint16_t cmd, std::int32_t a1, std::int32_t a2, const Layout& l, void* out) {
    // A null record is refused here, before a request is sent.
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(pmc::cncRequestOne(r, pdu, cncRequest(r, cmd, a1, a2)));
    // The writer's limit comes from the layout and not from the caller, so `out` must point to at
    // least recordBytes bytes.
    RecordWriter w(out, l.recordBytes);
    pmc::decodeLayout(l, b, w);
    return 0;
}

// For commands whose reply data is of no interest. It returns 0 whenever cncRequestOne returns, so
// a failure can reach the caller only as an exception.
short cncCommand(Handle& r, std::uint16_t cmd) {
    PduBuffer pdu;
    pmc::cncRequestOne(r, pdu, cncRequest(r, cmd));
    return 0;
}

// The shared steps of the node-information and parameter readers, under their own names.
short nodeInfo(unsigned short h, std::uint16_t cmd, short extra, std::uint8_t node, FlntNodeInfo* info) {
    // The node number is the first request argument and `extra` the second. The null check on
    // `info` runs inside the frame, as part of readRecord.
    return core::apiFrame(
        "inter_flnt_rdnodeinfo", h,
        [&](Handle& r) { return readRecord(r, cmd, node, extra, kNodeLayout, info); }, extra, node, info);
}

short param(unsigned short h, std::uint16_t cmd, short extra, FlntParamRecord* record) {
    // Here `extra` is the first request argument, unlike in nodeInfo, where it comes second.
    return core::apiFrame(
        "inter_flnt_rdparam", h,
        [&](Handle& r) { return readRecord(r, cmd, extra, 0, paramRecordLayout(), record); }, extra, record);
}

// One message is a 16-bit word followed by 38 plain bytes, the same size in the reply and in the
// caller's list.
constexpr int kMsgBytes = 40;
constexpr int kMsgHead = 16;

}  // namespace

short body::flnt_rdnetwork(Handle& r, FlntNetworkStatus* status) {
    return readRecord(r, kCmdNetwork, 0, 0, kNetworkLayout, status);
}
short body::flnt_rdnetwork2(Handle& r, short extra, FlntNetworkStatus* status) {
    return readRecord(r, kCmdNetwork2, extra, 0, kNetworkLayout, status);
}
short body::flnt_rdnodeinfo(unsigned short h, uint8_t node, FlntNodeInfo* info) {
    return nodeInfo(h, kCmdNode, 0, node, info);
}
short body::flnt_rdnodeinfo2(unsigned short h, short extra, uint8_t node, FlntNodeInfo* info) {
    return nodeInfo(h, kCmdNode2, extra, node, info);
}
short body::flnt_rdparam(unsigned short h, FlntParamRecord* record) { return param(h, kCmdParam, 0, record); }
short body::flnt_rdparam2(unsigned short h, short extra, FlntParamRecord* record) {
    return param(h, kCmdParam2, extra, record);
}
short body::flnt_rdentry(Handle& r, FlntEntryTable* table) {
    return readRecord(r, kCmdEntry, 0, 0, kEntryLayout, table);
}
short body::flnt_rdlog(Handle& r, FlntLog* log) { return readRecord(r, kCmdLog, 0, 0, logLayout(false), log); }
// Needs the 72-byte record: logLayout(true) writes four bytes more than the layout behind
// flnt_rdlog.
short body::flnt_rdlog2(Handle& r, short extra, FlntLog2* log) {
    return readRecord(r, kCmdLog2, extra, 0, logLayout(true), log);
}
short body::flnt_clrnetwork(Handle& r) { return cncCommand(r, kCmdClrNetwork); }
short body::flnt_clrlog(Handle& r) { return cncCommand(r, kCmdClrLog); }
short body::flnt_clrmsg(Handle& r) { return cncCommand(r, kCmdClrMsg); }

short body::flnt_wrparam(Handle& r, const uint8_t* prefix, const FlntParamBlock* block) {
    require(prefix != nullptr && block != nullptr, 2);
    // The data area is 164 bytes: the prefix from byte 0 and the 132-byte block from byte 32.
    constexpr int kBlockAt = 32;
    RequestBlock req = cncRequest(r, kCmdWrParam, 0, 0, 0, 0, 0, kBlockAt + 132);
    // Zeroing must come before both copies; it gives a fixed value to any byte between the end of
    // the prefix and byte 32.
    std::memset(req.data(), 0, kBlockAt + 132);
    std::memcpy(req.data(), prefix, FLNT_PARAM_PREFIX_BYTES);
    pmc::encodeLayout(paramBlockLayout(), block, req.data() + kBlockAt);
    PduBuffer pdu;
    pmc::cncRequestOne(r, pdu, req);
    return 0;
}

// The reply's count is signed and untrusted: a batch stores at most what it asked for and
// what its data holds, a count of 0 or below ends the read, and the count never moves back.
short body::flnt_rdmsg(Handle& r, short kind, unsigned short start, short count, FlntMessageList* list) {
    // Checked before the list pointer, so a count of 0 with a null list gives this error and not
    // the null one.
    if (count < 1) throw ErrObj(5, 2, 303, 1);
    require(list != nullptr, 2);
    // The list must have room for the whole count asked for, even if fewer messages come. The
    // count is widened so that the size is worked out in 64 bits.
    RecordWriter out(list, FLNT_MSG_LIST_BYTES(static_cast<std::int64_t>(count)));
    int done = 0;
    // Held in 32 bits so that a start near 65535 can advance without wrapping.
    std::int32_t next = start;
    int remaining = count;
    PduBuffer pdu;
    while (remaining >= 1) {
        const int n = remaining < FLNT_MSG_PER_REQUEST ? remaining : FLNT_MSG_PER_REQUEST;
        requestOne(r, pdu, cncRequest(r, kCmdMsg, kind, next, n));
        // Once messages are stored, this refusal is the normal end of the list. On the first batch
        // it is not excused and goes on to cncBlock.
        if (done > 0 && pdu.result(0) == 5 && pdu.detail1(0) == 2 && pdu.detail2(0) == 302) break;
        const BlockReader b(pmc::cncBlock(pdu, 0));
        const int got = b.i16(0);
        // Whole messages that arrived after the 16-byte head. With n 3, an announced 5 and 100
        // data bytes, (100 - 16) / 40 gives 2, so k becomes 2.
        const int inData = b.size() > kMsgHead ? (b.size() - kMsgHead) / kMsgBytes : 0;
        int k = got < n ? got : n;
        if (k > inData) k = inData;
        if (k < 0) k = 0;
        for (int i = 0; i < k; ++i) {
            const int d = kMsgHead + kMsgBytes * i;
            // Counts on from earlier batches: with 2 messages stored, i = 1 lands at 16 + 40 * 3 =
            // 136, while its source offset starts again with each reply.
            const std::int64_t at = kMsgHead + static_cast<std::int64_t>(kMsgBytes) * (done + i);
            std::uint8_t bytes[38];
            b.bytes(d + 2, bytes, 38);
            out.u16(at, b.u16(d));
            out.bytes(at + 2, bytes, 38);
        }
        done += k;
        // Fewer announced than asked for means there are no more; 0 and negative counts end here
        // as well.
        if (got < n) break;
        next += n;
        remaining -= n;
    }
    // Written last, when the total is known. It fits 16 bits because `done` cannot pass `count`,
    // itself a short.
    out.i16(0, static_cast<std::int16_t>(done));
    return 0;
}

// Pieces of the SRAM; a result 3 once bytes were moved is its end.
short body::cnc_rdflnetsram(Handle& r, short kind, uint32_t offset, uint32_t* length, void* data) {
    require(length != nullptr, 2);
    const std::uint32_t want = *length;
    // A zero length succeeds without an exchange and before `data` is checked, so a null pointer
    // is accepted in that case.
    if (want < 1) return 0;
    require(data != nullptr, 2);
    RecordWriter out(data, want);
    std::uint32_t total = 0, remaining = want, position = offset;
    PduBuffer pdu;
    while (remaining >= 1) {
        const std::uint32_t n = remaining < FLNT_SRAM_READ_PIECE ? remaining : FLNT_SRAM_READ_PIECE;
        requestOne(r, pdu, cncRequest(r, kCmdSramRead, kind, static_cast<std::int32_t>(position),
                                      static_cast<std::int32_t>(n)));
        // Result 3 on the first piece is not taken as the end; it goes on to cncBlock like any
        // other result.
        if (total > 0 && pdu.result(0) == 3) break;
        const BlockReader b(pmc::cncBlock(pdu, 0));
        // The smaller of what arrived and what was asked for, which also keeps the copy inside
        // `piece`.
        const std::uint32_t m = static_cast<std::uint32_t>(b.size()) < n ? static_cast<std::uint32_t>(b.size()) : n;
        std::uint8_t piece[FLNT_SRAM_READ_PIECE];
        b.bytes(0, piece, static_cast<int>(m));
        out.bytes(total, piece, m);
        total += m;
        if (m < n) break;
        position += n;
        remaining -= n;
    }
    *length = total;
    // A short transfer also returns 0, so callers must compare *length with what they asked for.
    // An exception on the way leaves *length as it was, though earlier pieces are already in
    // `data`.
    return 0;
}

// The controller's count of bytes taken is held to the piece it was sent.
short body::cnc_wrflnetsram(Handle& r, short kind, uint32_t offset, uint32_t* length, const void* data) {
    require(length != nullptr, 2);
    const std::uint32_t want = *length;
    if (want < 1) return 0;
    require(data != nullptr, 2);
    const auto* base = static_cast<const std::uint8_t*>(data);
    std::uint32_t total = 0, remaining = want, position = offset;
    PduBuffer pdu;
    while (remaining >= 1) {
        const std::uint32_t n = remaining < FLNT_SRAM_WRITE_PIECE ? remaining : FLNT_SRAM_WRITE_PIECE;
        // The byte count travels as the size of the block's data, not as an argument as in the
        // read. It is cast to 16 bits, so the piece size must stay below 65536.
        RequestBlock req = cncRequest(r, kCmdSramWrite, kind, static_cast<std::int32_t>(position), 0, 0, 0,
                                      static_cast<std::uint16_t>(n));
        // `remaining` drops only after a piece is taken in full, so this is the number of bytes
        // already written: with 1000 wanted and 600 remaining, the piece starts at byte 400.
        std::memcpy(req.data(), base + (want - remaining), n);
        requestOne(r, pdu, req);
        if (total > 0 && pdu.result(0) == 3) break;
        const BlockReader b(pmc::cncBlock(pdu, 0));
        std::uint32_t m = b.u32(0);
        if (m > n) m = n;
        total += m;
        // A piece taken in part ends the write; *length then tells the caller where it stopped.
        if (m < n) break;
        position += n;
        remaining -= n;
    }
    *length = total;
    return 0;
}
