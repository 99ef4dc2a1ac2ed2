// Run status, alarm status, alarm lists with their texts, and the cached system description.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "state/state_api.h"
#include "core/traits.h"

using namespace core;

namespace state {
namespace {

// A wire item is 16 bytes of numbers followed by its text, so 32 text characters give 48 bytes and
// 64 give 80.
constexpr int kAlarmWireItem = 48;
constexpr int kAlarmWireItemLong = 80;
// At this limit a reply carries 29 * 48 = 1392 bytes of items; the 64-character form stops at 17
// items, 17 * 80 = 1360 bytes.
constexpr int kAlarmMostItems = 29;

// Words 0 and 1 from 225 and 152 (0 when refused, not reported), then the status words.
int readStatus(Handle& r, std::uint16_t statusCommand, StatusRecord* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    pdu.appendBlock(cncRequest(r, statusCommand));
    pdu.appendBlock(cncRequest(r, 225));
    pdu.appendBlock(cncRequest(r, 152));
    r.transact(pdu, kTypeRequest);
    // The blocks for 225 and 152 are tested by result instead of through checkedBlock, so a
    // refusal of either leaves a 0 and the status is still delivered.
    for (int i = 0; i < 2; ++i) {
        out->word[i] = 0;
        if (pdu.result(1 + i) == 0) out->word[i] = BlockReader(pdu.block(1 + i)).u16(0);
    }
    BlockReader b(pdu.checkedBlock(0));
    // A reply shorter than the record leaves the remaining status words as the caller had them; a
    // longer one is cut at TELMA_STATUS_WORDS.
    int words = b.size() / 2;
    if (words > TELMA_STATUS_WORDS) words = TELMA_STATUS_WORDS;
    for (int i = 0; i < words; ++i) out->word[2 + i] = b.u16(2 * i);
    return 0;
}

std::uint32_t readAlarmStatus(Handle& r) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 26));
    return BlockReader(pdu.checkedBlock(0)).u32(0);
}

// cnc_rdalmmsg / cnc_rdalmmsg2: textLength 32 or 64.
int readAlarmMessages(Handle& r, std::int16_t kind, std::int16_t* number, void* rec, int textLength) {
    require(number != nullptr, 2);
    require(*number >= 1, 2);
    require(rec != nullptr, 2);
    const int most = textLength == 32 ? kAlarmMostItems : 17;
    const int wireItem = textLength == 32 ? kAlarmWireItem : kAlarmWireItemLong;
    const int entry = 12 + textLength;
    // On entry *number is the caller's room in entries. It is first cut to the count requested,
    // then replaced by the count received, so after a failed request it holds the cut value.
    const int count = *number < most ? *number : most;
    *number = static_cast<std::int16_t>(count);

    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 35, widen(kind), count, 2, textLength));
    // Result 2 is cleared before checkedBlock looks at it, so that the items that came with it are
    // still decoded.
    if (pdu.result(0) == 2) pdu.clearResult(0);
    BlockReader b(pdu.checkedBlock(0));
    int n = b.size() / wireItem;
    // The writer below spans exactly count entries, so a reply with more items must be cut here.
    if (n > count) n = count;
    *number = static_cast<std::int16_t>(n);
    RecordWriter out(rec, std::int64_t(count) * entry);
    for (int i = 0; i < n; ++i) {
        const int w = i * wireItem;
        const std::int64_t at = std::int64_t(i) * entry;
        // The number keeps its 32 bits, while the three words after it are narrowed to 16. With 32
        // characters, item 1 is read at byte 48 and written at byte 44.
        out.i32(at, b.i32(w));
        out.u16(at + 4, static_cast<std::uint16_t>(b.u32(w + 4)));
        out.u16(at + 6, static_cast<std::uint16_t>(b.u32(w + 8)));
        out.u16(at + 8, 0);
        out.u16(at + 10, static_cast<std::uint16_t>(b.u32(w + 12)));
        std::uint8_t text[64];
        b.bytes(w + 16, text, textLength);
        out.bytes(at + 12, text, textLength);
    }
    return 0;
}

// Size of one caller entry and of the mark that closes the list; both depend on the width of the
// axis field.
struct AlarmInfoLayout {
    int itemSize;
    int endMark;   // 2 or 4 bytes
};

int readAlarmInfo(Handle& r, std::int16_t form, std::int16_t kind, std::int16_t length, AlarmInfoRecord* rec) {
    const bool narrow = axisCountWord(r) < 17;
    const bool shortForm = form == 0;
    const AlarmInfoLayout L = narrow ? AlarmInfoLayout{shortForm ? 4 : 38, 2} : AlarmInfoLayout{shortForm ? 8 : 40, 4};
    // Room for the end mark is set aside before the entries are counted. For a narrow long form
    // and length 100, room is 98, which holds 2 entries of 38 bytes, and the mark lands at byte
    // 76.
    const std::int16_t room = static_cast<std::int16_t>(length - L.endMark);
    require(room > 0, 2);
    const int capacity = room / L.itemSize;
    require(capacity > 0, 2);
    require(rec != nullptr, 2);
    const int count = capacity < kAlarmMostItems ? capacity : kAlarmMostItems;

    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 35, widen(kind), count, widen(form), 32));
    bool pending = false;
    if (pdu.result(0) == 2) {
        pdu.clearResult(0);
        // Result 2 is reported later if the caller's room set the count; with the full 29
        // requested it is dropped.
        pending = count < kAlarmMostItems;
    }
    BlockReader b(pdu.checkedBlock(0));
    int n = b.size() / kAlarmWireItem;
    if (n > count) n = count;

    RecordWriter out(rec, std::int64_t(room) + L.endMark);
    // The offset outlives the loop because it then gives the place of the end mark, which is byte
    // 0 for an empty list.
    std::int64_t at = 0;
    for (int i = 0; i < n; ++i, at += L.itemSize) {
        const int w = i * kAlarmWireItem;
        const std::uint16_t number = static_cast<std::uint16_t>(b.u32(w));
        const std::uint16_t axis = static_cast<std::uint16_t>(b.u32(w + 8));
        const std::uint16_t textLength = static_cast<std::uint16_t>(b.u32(w + 12));
        std::uint8_t text[32];
        b.bytes(w + 16, text, 32);
        if (narrow) {
            out.u16(at, axis);
            out.u16(at + 2, number);
            if (!shortForm) {
                out.u16(at + 4, textLength);
                out.bytes(at + 6, text, 32);
            }
        } else {
            // The wide axis field is the low 16 bits of the wire word, sign-extended: 0xFFFF
            // becomes -1.
            out.i32(at, static_cast<std::int16_t>(axis));
            out.u16(at + 4, number);
            if (!shortForm) {
                out.u16(at + 6, textLength);
                out.bytes(at + 8, text, 32);
            }
        }
    }
    // The mark has the width of the axis field and stands where the next entry's axis would be.
    if (narrow)
        out.u16(at, 0xFFFF);
    else
        out.i32(at, -1);
    // Thrown last, so the caller already has the entries and the end mark when the error arrives.
    if (pending) throw ErrObj(2, 0, 0, 1);
    return 0;
}

}  // namespace
}  // namespace state

short body::cnc_statinfo(Handle& r, StatusRecord* out) { return state::readStatus(r, 25, out); }
short body::cnc_statinfo2(Handle& r, StatusRecord* out) { return state::readStatus(r, 226, out); }

short body::cnc_alarm(Handle& r, AlarmStatus* out) {
    require(out != nullptr, 2);
    // Keeps the low 16 bits of the status word; cnc_alarm2 hands out all 32.
    out->status = static_cast<std::uint16_t>(state::readAlarmStatus(r));
    return 0;
}

short body::cnc_alarm2(Handle& r, std::uint32_t* out) {
    require(out != nullptr, 2);
    *out = state::readAlarmStatus(r);
    return 0;
}

short body::cnc_rdalminfo(Handle& r, short form, short kind, short length, AlarmInfoRecord* rec) {
    return state::readAlarmInfo(r, form, kind, length, rec);
}

short body::cnc_rdalmmsg(Handle& r, short kind, short* number, AlarmMessageRecord* rec) {
    return state::readAlarmMessages(r, kind, number, rec, 32);
}

short body::cnc_rdalmmsg2(Handle& r, short kind, short* number, AlarmMessageRecord2* rec) {
    return state::readAlarmMessages(r, kind, number, rec, 64);
}

short body::cnc_clralm(Handle& r, short kind) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 135, core::widen(kind)));
    // The reply's data is not used; the call is made for its check of the result.
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_pwoff_alarm(Handle& r) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 426));
    pdu.checkedBlock(0);
    return 0;
}

// The system readers copy what the opening cached: a valid handle is all they need.
short body::cnc_sysinfo(Handle& r, SystemInfoRecord* out) {
    if (out == nullptr) return 2;
    std::uint8_t copy[18];
    // The change below is made in a local copy, so the cached record keeps its underscore.
    std::memcpy(copy, core::currentSystemRecord(r).bytes, sizeof copy);
    // The cache keeps "_W", so that the " W" tests of the readers do not match it.
    if (copy[6] == '_' && copy[7] == 'W') copy[6] = ' ';
    std::memcpy(out, copy, sizeof copy);
    return 0;
}

short body::cnc_sysinfo_ex(Handle& r, SystemInfoExRecord* out) {
    if (out == nullptr) return 2;
    static constexpr int kHeadWords[10] = {3, 4, 5, 6, 8, 9, 10, 11, 12, 17};
    core::RecordWriter w(out, sizeof *out);
    for (int i = 0; i < 10; ++i) w.u16(2 * i, core::infoWord(r, kHeadWords[i]));
    int paths = core::pathCount(r);
    // At least 10 path blocks are filled, even when the controller has fewer paths, and at most
    // kMaxPaths.
    if (paths < 10) paths = 10;
    if (paths > kMaxPaths) paths = kMaxPaths;
    static constexpr int kPathWords[7] = {0, 1, 2, 3, 4, 5, 9};
    // Path blocks start at byte 24 and are 16 bytes apart, with seven words in the first 14. Word
    // 6 of path 2 goes to 24 + 16 + 12 = 52.
    for (int p = 1; p <= paths; ++p)
        for (int i = 0; i < 7; ++i) w.u16(24 + 16 * (p - 1) + 2 * i, core::pathWord(r, p, kPathWords[i]));
    return 0;
}
