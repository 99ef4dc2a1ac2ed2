// Operator messages: the controller sends each as one 268-byte wire record, which the
// readers cut to the caller's entry layout; the latest message line, and messages of the
// application's own with the operator's answer.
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

constexpr int kWireRecord = 268;   // u32 number, u32 kind, u32 length, 256 text bytes
constexpr int kWireText = 12;

// A caller entry: three 16-bit numbers, then the text bytes it holds.
struct EntryShape {
    int size;
    int text;
};
constexpr EntryShape kEntry{static_cast<int>(sizeof(OpMsgEntry)), 256};
constexpr EntryShape kEntry2{static_cast<int>(sizeof(OpMsgEntry2)), 64};
constexpr EntryShape kEntryOld{static_cast<int>(sizeof(OpMsgEntryOld)), 130};
constexpr int kOldKind4Text = 34;

std::uint16_t wireKind(const BlockReader& d, int record) { return low16(d.u32(record * kWireRecord + 4)); }

void putEntry(const BlockReader& d, int record, RecordWriter& out, std::int64_t at, int textBytes,
              bool only2000s = false) {
    const int w = record * kWireRecord;
    std::uint32_t number = d.u32(w);
    if (only2000s && (number < 2000 || number > 2099)) number = 0;
    out.u16(at, low16(number));
    out.u16(at + 2, low16(d.u32(w + 4)));
    out.u16(at + 4, low16(d.u32(w + 8)));
    std::uint8_t text[256];
    d.bytes(w + kWireText, text, textBytes);
    out.bytes(at + 6, text, textBytes);
}

// cnc_rdopmsg3's requests: chunks of five by start on protocol 3 or later, else one
// request for whatever the controller has.
struct ChunkPlan {
    std::uint16_t command;
    bool chunked;
};
ByGeneration<ChunkPlan> chunkPlan() {
    ByGeneration<ChunkPlan> p{{52, false}};
    p.newer = {208, true};
    p.hasNewer = true;
    return p;
}
constexpr int kChunk = 5;

int readMessages3(Handle& r, short type, short* count, OpMsgEntry* rec) {
    require(count != nullptr && *count >= 1 && rec != nullptr, 2);
    const int room = *count;
    const ChunkPlan plan = chunkPlan().pick(r);
    RecordWriter out(rec, std::int64_t(room) * kEntry.size);
    int written = 0, start = 0, left = room;
    while (left > 0) {
        const int chunk = left < kChunk ? left : kChunk;
        OneReply q;
        const RequestBlock block =
            plan.chunked ? cncRequest(r, plan.command, start, widen(type), chunk) : cncRequest(r, plan.command, widen(type));
        requestOne(r, q.pdu, block);
        // A later chunk refused ends the read with what came so far.
        if (plan.chunked && q.pdu.result(0) != 0 && written > 0) break;
        BlockReader d(q.pdu.checkedBlock(0));
        const int n = d.size() / kWireRecord;
        require(written + n <= room, 2);
        for (int i = 0; i < n; ++i) putEntry(d, i, out, std::int64_t(written + i) * kEntry.size, kEntry.text);
        written += n;
        if (!plan.chunked) break;
        left -= chunk;
        start += chunk;
    }
    *count = static_cast<short>(written);
    return 0;
}

using OpMsgReader = int (*)(Handle&, short, short, OpMsgEntry*);

// Current controllers: the first message into one entry.
int readCurrentLayout(Handle& r, short type, short length, OpMsgEntry* rec) {
    require(length >= kEntry.size && rec != nullptr, 2);
    require(type == 0, 4);
    OneReply q;
    BlockReader d = q.ask(r, 52, 0);
    RecordWriter out(rec, kEntry.size);
    putEntry(d, 0, out, 0, kEntry.text);
    return 0;
}

// Old class-2 controllers: entries at 136-byte steps, 34 text bytes for a message of kind 4;
// an entry that would end past the caller's length is not written.
int readOldLayout(Handle& r, short type, short length, OpMsgEntry* rec) {
    const int need = type < 0 ? 584 : type == 4 ? 6 + kOldKind4Text : kEntryOld.size;
    require(length >= need && rec != nullptr, 2);
    OneReply q;
    BlockReader d = q.ask(r, 52, widen(type));
    RecordWriter out(rec, length);
    const int n = d.size() / kWireRecord;
    for (int i = 0; i < n; ++i) {
        const std::int64_t at = std::int64_t(i) * kEntryOld.size;
        const int text = wireKind(d, i) == 4 ? kOldKind4Text : kEntryOld.text;
        if (!out.fits(at, 6 + text)) break;
        putEntry(d, i, out, at, text);
    }
    return 0;
}

}  // namespace
}  // namespace state

// A " W" path reads through cnc_rdopmsg3, which logs under its own name; the other two
// ways log under this one.
short body::cnc_rdopmsg(unsigned short h, short type, short length, OpMsgEntry* rec) {
    Handle* found = theHandleMgr().lookup(h);
    if (found == nullptr) return -8;
    if (found->isMachineTypeW()) {
        short count = static_cast<short>(length > 0 ? length / state::kEntry.size : 0);
        return ::cnc_rdopmsg3(h, type, &count, rec);
    }
    ByGeneration<state::OpMsgReader> way{&state::readCurrentLayout};
    way.class2 = &state::readOldLayout;
    way.hasClass2 = true;
    return apiFrame(
        "cnc_rdopmsg", h, [&](Handle& r) { return way.pick(r)(r, type, length, rec); }, type, length, rec);
}

short body::cnc_rdopmsg2(Handle& r, short type, short length, OpMsgEntry2* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 52, widen(type));
    const int n = d.size() / state::kWireRecord;
    require(length >= 0 && length >= n * state::kEntry2.size, 2);
    RecordWriter out(rec, length);
    for (int i = 0; i < n; ++i) state::putEntry(d, i, out, std::int64_t(i) * state::kEntry2.size, state::kEntry2.text, true);
    return 0;
}

short body::cnc_rdopmsg3(Handle& r, short type, short* count, OpMsgEntry* rec) {
    return state::readMessages3(r, type, count, rec);
}

short body::cnc_rdlnopmsg(Handle& r, OpMsgLineRecord* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 227);
    const int n = d.size() < static_cast<int>(sizeof rec->bytes) ? d.size() : static_cast<int>(sizeof rec->bytes);
    std::uint8_t copy[sizeof rec->bytes];
    d.bytes(0, copy, n);
    std::memcpy(rec->bytes, copy, static_cast<std::size_t>(n));
    return 0;
}

// The text as far as its terminator, at most 400 bytes; no text is 400 blanks.
short body::cnc_dispoptmsg(Handle& r, const char* text) {
    constexpr int kMost = 400;
    std::uint8_t data[kMost];
    int n = 0;
    if (text == nullptr) {
        std::memset(data, 0x20, sizeof data);
        n = kMost;
    } else {
        while (n < kMost && text[n] != '\0') {
            data[n] = static_cast<std::uint8_t>(text[n]);
            ++n;
        }
    }
    RequestBlock block = cncRequest(r, 364);
    std::memcpy(block.data(), data, static_cast<std::size_t>(n));
    block.addData(n);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_optmsgans(Handle& r, unsigned short* answer) {
    require(answer != nullptr, 2);
    state::OneReply q;
    *answer = state::low16(q.ask(r, 365).u32(0));
    return 0;
}
