// Parameters, setting data and diagnosis data: thin entry points over eight shared workers.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/wire_real.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

// Used both as a command sent to the controller and, in extCodes and extAttributes, as a key that
// selects the layout of the information entry. Changing it here alone would leave those switches
// out of step.
constexpr std::uint16_t kInfoForm2Param = 160;
// A reply of 178 entries takes 8 + 178 * 8 = 1432 bytes: the two 32-bit numbers at its head, then
// 8 bytes an entry.
constexpr int kInfoPerRequest = 178;
// These entries are 20 bytes wide, so 71 of them behind the 8-byte head take 8 + 71 * 20 = 1428
// bytes.
constexpr int kInfo2PerRequest = 71;
// Upper bound on the data bytes of one write request. inter_wrparam checks its single entry
// against it, and inter_wrparas divides it by the entry size to get the batch size.
constexpr int kWriteDataRoom = 1420;

// Data types as the workers use them after any diagnosis recoding. 0 and 1 are stored and sent
// alike, as single bytes; a value outside this list has item size 0 and moves no data.
enum DataType { kByte = 0, kByte1 = 1, kWord = 2, kTwoWord = 3, kReal = 4 };

int slotCount(const Handle& r) { return maxAxisCount(r); }
int pathAxes(const Handle& r) { return pathWord(r, r.currentPath, 3); }
int pathSpindles(const Handle& r) { return pathWord(r, r.currentPath, 8); }

// Read and write codes of protocol 3 and of class-2 controllers.
std::uint16_t laterCode(std::uint16_t code) {
    // Codes without a later counterpart pass through unchanged, so an unlisted code is sent as it
    // stands.
    switch (code) {
        case 14: return 141;
        case 41: return 144;
        case 48: return 147;
        case 15: return 142;
        case 42: return 145;
        default: return code;
    }
}
// Takes an information code (16, 43, 49), not a read code. Callers that start from a read code go
// through plainInfoCode first, as extCodes does: 14 becomes 16, then 143.
std::uint16_t class2InfoCode(std::uint16_t code) {
    switch (code) {
        case 16: return 143;
        case 43: return 146;
        case 49: return 148;
        default: return code;
    }
}
// Everything but 14 and 41 is taken as diagnosis and gives 49, so a new read code needs its own
// case here.
std::uint16_t plainInfoCode(std::uint16_t readCode) {
    return readCode == 14 ? 16 : readCode == 41 ? 43 : 49;
}
// Tests the code actually sent, after laterCode may have turned 48 into 147. That is why both
// values are listed.
bool isDiagnosis(std::uint16_t code) { return code == 48 || code == 147; }

// The controller numbers diagnosis data types differently.
int recodeDiagnosis(int t) {
    // Maps 0, 1, 2 to 1, 2, 3, folds 3 and 4 into the byte type, and turns 5 into the real type. A
    // larger number such as 6 becomes 7, which has item size 0 and so yields a head without data.
    if (t == 3 || t == 4) return kByte;
    if (t == 5) return kReal;
    return t + 1;
}

// Bytes one caller item of this data type takes; 0 for types that carry nothing.
int callerItemSize(int dt) {
    switch (dt) {
        case kByte: case kByte1: return 1;
        case kWord: return 2;
        case kTwoWord: return 4;
        case kReal: return 8;
        default: return 0;
    }
}
// A real needs 8 bytes on any controller because it carries a second value beside the 32-bit one.
// Integers take 4 bytes in the plain form and 8 elsewhere.
int wireItemSize(const Handle& r, int dt) { return (dt == kReal || !plainForm(r)) ? 8 : 4; }


// Caller bytes that count items of data type dt take (padded to 4 in range records).
std::int64_t itemBytes(int dt, int count, bool padded) {
    // Widened to 64 bits before multiplying, so the length checks compare a true size and not an
    // overflowed one.
    std::int64_t n = std::int64_t(callerItemSize(dt)) * count;
    // Three words take 6 bytes and are padded to 8; three bytes are padded to 4. Two-word and real
    // items are multiples of 4 already, so they need no rounding.
    if (padded && (dt == kByte || dt == kByte1 || dt == kWord)) n = (n + 3) / 4 * 4;
    return n;
}

// Decodes count items of a wire entry's items (at itemsAt) into the caller's record at off.
void decodeItems(const Handle& r, const BlockReader& b, int itemsAt, int dt, int count, RecordWriter& out,
                 std::int64_t off) {
    int isz = wireItemSize(r, dt);
    for (int i = 0; i < count; ++i) {
        int at = itemsAt + i * isz;
        // The integer value sits in the first four bytes of both the 4-byte and the 8-byte wire
        // item, so one read serves both forms.
        std::int32_t v = b.i32(at);
        switch (dt) {
            case kByte: case kByte1: out.u8(off + i, static_cast<std::uint8_t>(v)); break;
            case kWord: out.i16(off + 2 * i, static_cast<std::int16_t>(v)); break;
            case kTwoWord: out.i32(off + 4 * i, v); break;
            case kReal:
                out.i32(off + 8 * i, v);
                // The word at +6 exists only in an 8-byte item, which wireItemSize guarantees for
                // reals. It is widened to 32 bits, so a caller's real is two 32-bit fields: value,
                // then this word.
                out.i32(off + 8 * i + 4, b.i16(at + 6));
                break;
            default: break;
        }
    }
}

// Encodes count caller items as wire items into dst.
void encodeItems(const Handle& r, const void* in, int dt, int count, std::uint8_t* dst) {
    int isz = wireItemSize(r, dt);
    for (int i = 0; i < count; ++i) {
        std::uint8_t* at = dst + i * isz;
        std::int32_t v = 0;
        switch (dt) {
            // Bytes are sign-extended, so a caller's 0xFF goes out as -1. decodeItems narrows back
            // to 8 bits, which makes the same byte come back on a read.
            case kByte: case kByte1: v = static_cast<std::int8_t>(static_cast<const std::uint8_t*>(in)[i]); break;
            case kWord: v = callerI16(in, 2 * i); break;
            case kTwoWord: v = callerI32(in, 4 * i); break;
            case kReal:
                WireReal(callerI32(in, 8 * i), kFormDecimal, static_cast<std::int16_t>(callerI32(in, 8 * i + 4))).writeTo(at);
                // The real has already been written in its 8-byte form; falling through would
                // overwrite it with the integer 0 held in v.
                continue;
            // Leaves dst untouched for types that carry nothing. Both callers clear the entry
            // before encoding, so its slots stay zero.
            default: return;
        }
        if (plainForm(r)) putBe32(at, static_cast<std::uint32_t>(v));
        else WireReal(v).writeTo(at);
    }
}

// The command-160 query of one number: its 20-byte entry, or 3 with the caller's log line.
BlockReader infoForm2Entry(Handle& r, PduBuffer& pdu, std::uint16_t h, std::int16_t number, int wantSize,
                           std::uint16_t command, const char* caller) {
    requestOne(r, pdu, cncRequest(r, command, number, 1));
    BlockReader b(pdu.block(0));
    // The size is checked before a caller reads fixed offsets from the entry. 16 bytes are the
    // 8-byte head and an 8-byte entry; 28 are the same head and a 20-byte entry.
    if (b.size() != wantSize) {
        TELMA_LOG(1) << "Error: cnc_rdparainfo(" << h << ") in " << caller;
        throw ErrObj(3, 0, 0, 1);
    }
    return b;
}

}  // namespace

// Reads one number in two stages: decide whether per-axis data would be counted in spindles, then
// request the value and lay it out as a 4-byte head followed by the items. The spindle decision
// matters only if the reply turns out to be per-axis.
std::int16_t inter_rdparam(std::uint16_t h, std::int16_t number, std::int16_t axis, std::int16_t length,
                           TelmaParam* record, std::uint16_t code, std::int16_t mode) {
    return apiFrame("inter_rdparam", h, [&](Handle& r) {
        require(record != nullptr, 2);
        bool spindle = false;
        // Diagnosis codes and class-2 controllers skip this test, so their per-axis data is
        // counted in path axes.
        if ((code == 14 || code == 41) && !class2Form(r)) {
            if (number >= 4000 && number <= 4799) {
                // Numbers 4000 to 4799 are settled by range alone. From 4800 to 4999 a non-plain
                // controller is asked, at the price of one more request; on a plain one those
                // numbers count as axis data.
                spindle = true;
            } else if (!plainForm(r) && number >= 4800 && number <= 4999) {
                PduBuffer info;
                BlockReader e = infoForm2Entry(r, info, h, number, 28, kInfoForm2Param, "cnc_rdparam");
                // The word at 14 lies 6 bytes into the entry behind the 8-byte head. inter_wrparam
                // applies the same test to the 28-byte reply.
                spindle = e.u16(14) == 2;
            }
        }
        std::uint16_t cmd = plainForm(r) ? code : laterCode(code);
        PduBuffer pdu;
        // The number is given twice because the request takes a first and a last number; here the
        // range is a single one.
        requestOne(r, pdu, cncRequest(r, cmd, number, number, axis, 0, static_cast<std::uint16_t>(mode)));
        BlockReader b(pdu.checkedBlock(0));
        // Checked only once the reply has been accepted, so a request that fails reports its own
        // error even if the caller's length is too short as well.
        require(length >= 4, 2);

        RecordWriter out(record, length);
        std::uint16_t type = b.u16(4), dtWord = b.u16(6);
        out.i16(0, static_cast<std::int16_t>(b.u32(0)));
        // Class 2 packs both fields in one word: data type 2 and type 0x0001 give 0x0201. The
        // packed data type keeps the controller's numbering; for diagnosis it is recoded further
        // down, for decoding only.
        std::uint16_t shown = class2Form(r) ? static_cast<std::uint16_t>(((dtWord & 0xFF) << 8) | (type & 0xFF)) : type;
        out.i16(2, static_cast<std::int16_t>(shown));

        // Bit 0x8000 of the raw type marks per-axis data. It must be read from the reply, since
        // the packed word given to the caller keeps only the low byte of the type.
        int count = (type & 0x8000) ? (spindle ? pathSpindles(r) : pathAxes(r)) : 1;
        int dt = dtWord & 0xFF;
        if (isDiagnosis(cmd)) dt = recodeDiagnosis(dt);
        // The caller still gets number and type, and the call succeeds with those 4 bytes alone.
        if (callerItemSize(dt) == 0) return 0;
        // The record may be longer than needed, but not shorter: three axes of two-word data need
        // 4 + 3 * 4 = 16 bytes. Nothing is padded here, unlike in the range records.
        require(4 + itemBytes(dt, count, false) <= length, 2);
        decodeItems(r, b, 8, dt, count, out, 4);
        return 0;
    }, number, axis, length, record, static_cast<unsigned short>(code), mode);
}

// start, end and length are both input and output. The request range and record size are taken
// from them first; afterwards they receive the first number stored, the last number stored and the
// bytes used.
std::int16_t inter_rdparar(std::uint16_t h, std::int16_t* start, std::int16_t axis, std::int16_t* end,
                           std::int16_t* length, TelmaParam* records, std::uint16_t code) {
    return apiFrame("inter_rdparar", h, [&](Handle& r) {
        require(start && end && length && records, 2);
        require(*start <= *end, 3);
        std::uint16_t cmd = plainForm(r) ? code : laterCode(code);
        // Wire entries have a fixed width with room for every slot, whatever their type: 8 slots
        // in the plain form give 8 + 8 * 4 = 40 bytes. Caller records vary in length, so the two
        // sides advance by different steps.
        const int entrySize = 8 + slotCount(r) * (plainForm(r) ? 4 : 8);
        const int axisWord = axisCountWord(r);
        const std::int16_t endNo = *end;
        // Number of the latest entry stored. It steers the next request and becomes *end, which is
        // therefore 0 if no entry was stored.
        std::int64_t last = 0;
        // Caller bytes of an entry of the reply: its head and its items, padded to 4.
        auto entryBytes = [&](const BlockReader& b, int e) {
            // This size must agree with what store writes, as it also advances the write position
            // there. A word parameter on 3 axes takes 4 + 8 = 12 bytes, and a type without data
            // just the 4-byte head.
            int dt = b.u16(e + 6) & 0xFF;
            if (isDiagnosis(cmd)) dt = recodeDiagnosis(dt);
            int count = (b.u16(e + 4) & 0x8000) ? axisWord : 1;
            return 4 + itemBytes(dt, count, true);
        };

        RangeRead s;
        s.first = *start;
        s.last = endNo;
        s.perRequest = UINT32_MAX;   // each request asks for the whole rest; the controller cuts it
        // With an unlimited amount asked for, a reply shorter than the request is the normal case
        // and must not be taken as the end of the range.
        s.stopOnShort = false;
        s.clearedResults = {2};
        s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t) {
            pdu.appendBlock(cncRequest(r, cmd, static_cast<std::int32_t>(next), endNo, axis, 0, 0));
        };
        // The division drops an incomplete entry at the tail of a reply, so store does not see a
        // partial one.
        s.count = [&](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / entrySize); };
        s.record = RecordWriter(records, *length);
        // Gives the size of the first k entries by summing them, because their lengths differ with
        // type and axis count.
        s.bytesOf = [&](const BlockReader& b, std::uint32_t k) {
            std::int64_t n = 0;
            for (std::uint32_t i = 0; i < k; ++i) n += entryBytes(b, static_cast<int>(i) * entrySize);
            return n;
        };
        s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
            const BlockReader& b = reply.data;
            std::int64_t at = 0;
            for (std::uint32_t i = 0; i < k; ++i) {
                const int e = static_cast<int>(i) * entrySize;
                std::uint16_t type = b.u16(e + 4), dtWord = b.u16(e + 6);
                int dt = dtWord & 0xFF;
                if (isDiagnosis(cmd)) dt = recodeDiagnosis(dt);
                int count = (type & 0x8000) ? axisWord : 1;
                out.i16(at, static_cast<std::int16_t>(b.u32(e)));
                // Packed on any controller here, unlike in inter_rdparam. inter_wrparas unpacks
                // the same layout, so the two must change together.
                out.i16(at + 2, static_cast<std::int16_t>(((dtWord & 0xFF) << 8) | (type & 0xFF)));
                if (callerItemSize(dt) != 0) decodeItems(r, b, e + 8, dt, count, out, at + 4);
                at += entryBytes(b, e);
                last = b.i32(e);
            }
        };
        // Continues after the number received, not after the count, because numbers can have gaps:
        // a reply with 100, 101 and 105 leads to 106. It relies on store having updated last for
        // this reply.
        s.nextInReply = [&](const BlockReader&, std::int64_t, std::uint32_t, std::uint32_t) { return last + 1; };
        RangeResult got = readRange(r, s);

        *length = static_cast<std::int16_t>(got.bytes);
        // Reports the first number really found, which may lie above the one asked for. With
        // nothing stored, the caller's start stays as it was.
        if (got.got > 0) *start = s.record.getI16(0);
        *end = static_cast<std::int16_t>(last);
        return 0;
    }, start, axis, end, length, records, static_cast<unsigned short>(code));
}

namespace {

// The commands and the batch size for the paired information and data requests of
// inter_rdparam_ext.
struct ExtCodes { std::uint16_t data, info; int perPdu; int infoEntry; };

// Picks codes and batch size by controller form. The divisor grows with the slots, since a data
// block has one item per slot: 32 slots on class 2 give 1448 / (256 + 56) = 4 pairs, 8 slots in
// the plain form 1448 / (32 + 56) = 16.
ExtCodes extCodes(const Handle& r, std::uint16_t code) {
    const int s = slotCount(r);
    ExtCodes c{};
    if (class2Form(r)) {
        c = {laterCode(code), class2InfoCode(plainInfoCode(code)), 1448 / (8 * s + 56), 8};
    } else if (plainForm(r)) {
        c = {code, plainInfoCode(code), 1448 / (4 * s + 56), 8};
    } else {
        c = {laterCode(code), static_cast<std::uint16_t>(code == 14 ? 160 : code == 41 ? 161 : 162),
             2908 / (8 * s + 68), 20};
    }
    // With very many slots the division gives 0, and a batch of 0 could not advance through the
    // list.
    if (c.perPdu < 1) c.perPdu = 1;
    return c;
}

// The three attribute words of a list entry, from its information entry (at offset 8).
void extAttributes(std::uint16_t info, const BlockReader& b, std::uint16_t out[3]) {
    // The entry's number is at offset 8, so its attribute bits start at 12. Words 0 and 1 of w
    // cover the same four bytes as t; which view applies depends on the command.
    const std::uint32_t t = b.u32(12);
    auto w = [&](int i) { return static_cast<std::uint32_t>(b.u16(12 + 2 * i)); };
    std::uint32_t a1 = 0, a2 = 0, a3 = 0;
    switch (info) {
        case 16: case 43:
            // Bit 8 becomes 2 and bit 2 becomes 1, while bits 3 to 7 form the second word. For t =
            // 0x10C this gives a1 = 3 and a2 = 1.
            a1 = ((t >> 7) & 2) + ((t >> 2) & 1);
            a2 = (t >> 3) & 31;
            break;
        case 49: a1 = (t >> 2) & 1; break;
        case 143: case 146:
            // The same kind of attributes from other positions: bit 3 becomes 1, bit 9 becomes 2
            // and bit 10 becomes 4.
            a1 = ((t >> 3) & 1) + ((t >> 8) & 4) + ((t >> 8) & 2);
            a2 = (t >> 4) & 31;
            a3 = (t >> 11) & 31;
            break;
        case 148: {
            std::uint32_t f = t & 0xF00;
            // Field values 0, 1, 2 and 3 in bits 8 to 11 give 0, 1, 3 and 5, the same results that
            // command 162 gets from 2 * w(1) - 1.
            a1 = (f == 0x300 ? 4 : 0) + (f == 0x200 ? 2 : 0) + (f != 0 ? 1 : 0);
            a2 = (t >> 4) & 1;
            a3 = (t >> 12) & 15;
            break;
        }
        case 160: case 161:
            // Zero is handled apart because 2 * 0 - 1 would wrap around in unsigned arithmetic.
            a1 = w(1) == 0 ? 0 : 2 * w(1) - 1;
            // Gathers flags from two words: with w(4) = 1 and w(6) = 7 the sum is 4 * (4 + 2) + 2
            // + 1 = 27.
            a2 = (w(4) == 2 ? 4 : 0) + 4 * ((w(6) & 4) + (w(6) & 2)) + (w(4) == 1 ? 2 : 0) + (w(6) & 1);
            a3 = (w(3) << 2) | w(2);
            break;
        case 162:
            a1 = w(1) == 0 ? 0 : 2 * w(1) - 1;
            a2 = w(6) & 1;
            a3 = w(3);
            break;
        default: break;
    }
    out[0] = static_cast<std::uint16_t>(a1);
    out[1] = static_cast<std::uint16_t>(a2);
    out[2] = static_cast<std::uint16_t>(a3);
}

}  // namespace

std::int16_t inter_rdparam_ext(std::uint16_t h, const std::int32_t* numbers, std::int16_t count,
                               TelmaParamExt* records, std::uint16_t code) {
    return apiFrame("inter_rdparam_ext", h, [&](Handle& r) {
        require(numbers && records, 2);
        const ExtCodes c = extCodes(r, code);
        // The record holds 32 slots; a controller reporting more fills only those.
        const int slots = std::min(slotCount(r), TELMA_MAX_AXIS_ITEMS);
        const int isz = plainForm(r) ? 4 : 8;
        constexpr int kRec = static_cast<int>(sizeof(TelmaParamExt));
        // An empty or negative count succeeds without sending anything, once the pointers have
        // been checked.
        if (count < 1) return 0;

        // Items are the caller's list positions; each asks an information and a data block.
        RangeRead s;
        s.first = 0;
        s.last = count - 1;
        // The cap of 64 matches the missing array in store, which is indexed by the position
        // within a request. Raise both together.
        s.perRequest = static_cast<std::uint32_t>(std::min(c.perPdu, 64));
        s.itemBlock = -1;
        s.stopOnShort = false;
        s.endResults = {};
        s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t k) {
            // The order matters: item i has its information in block 2 * i and its data in block 2
            // * i + 1, and store finds them by that rule alone.
            for (std::uint32_t i = 0; i < k; ++i) {
                const std::int32_t n = numbers[next + i];
                pdu.appendBlock(cncRequest(r, c.info, n, 1, 0, 0, 0));
                pdu.appendBlock(cncRequest(r, c.data, n, n, -1, 0, 0));
            }
        };
        // No block of the reply tells how many items came back, so the count sets no limit and the
        // number requested decides.
        s.count = [](const BlockReader&) { return UINT32_MAX; };
        s.record = RecordWriter(records, std::int64_t(count) * kRec);
        s.itemBytes = kRec;
        s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
            const PduBuffer& pdu = reply.pdu;
            bool missing[64] = {};
            // Every block is checked before anything of the reply is stored.
            for (std::uint32_t i = 0; i < k; ++i) {
                const std::int32_t n = numbers[reply.next + i];
                const std::int16_t ri = pdu.result(2 * i), rd = pdu.result(2 * i + 1);
                // Result 3 on either block marks just this number as missing instead of failing
                // the whole list. Other errors are left to checkedBlock.
                missing[i] = ri == 3 || rd == 3;
                if (!missing[i]) {
                    BlockReader info(pdu.checkedBlock(2 * i));
                    pdu.checkedBlock(2 * i + 1);
                    // The information reply can name a number other than the one asked. Its data
                    // would then belong to something else, so the item counts as missing.
                    missing[i] = info.i32(8) != n;
                }
            }
            for (std::uint32_t i = 0; i < k; ++i) {
                const std::int64_t at = std::int64_t(kRec) * i;
                const std::int32_t n = numbers[reply.next + i];
                out.i32(at + offsetof(TelmaParamExt, number), n);
                if (missing[i]) {
                    // A type of -1 is the caller's sign that the number was not found. The
                    // attributes and data of that record are not written.
                    out.i16(at + offsetof(TelmaParamExt, type), -1);
                    continue;
                }
                BlockReader info(pdu.block(2 * i));
                BlockReader data(pdu.block(2 * i + 1));
                out.i16(at + offsetof(TelmaParamExt, type), static_cast<std::int16_t>(data.u16(6)));
                std::uint16_t attributes[3];
                extAttributes(c.info, info, attributes);
                out.bytes(at + offsetof(TelmaParamExt, attributes), attributes, sizeof attributes);
                for (int a = 0; a < slots; ++a) {
                    const std::int64_t d = at + offsetof(TelmaParamExt, data) + a * sizeof(TelmaParamExt::data[0]);
                    out.i32(d, data.i32(8 + a * isz));
                    // Only 8-byte items have the extra word at +6. The plain form has 4-byte
                    // items, where reading it would take bytes of the following slot, so 0 is
                    // stored.
                    out.i32(d + 4, plainForm(r) ? 0 : data.i16(8 + a * isz + 6));
                }
            }
        };
        readRange(r, s);
        return 0;
    }, numbers, count, records, static_cast<unsigned short>(code));
}

// Fills a record with a 6-byte head (entry count, previous number, next number) followed by 4-byte
// entries. Several requests may be needed, and the head is kept up to date after each accepted
// reply.
std::int16_t inter_rdparainfo(std::uint16_t h, std::int16_t start, std::uint16_t count, TelmaParaInfo* record,
                              std::uint16_t code) {
    return apiFrame("inter_rdparainfo", h, [&](Handle& r) {
        require(record != nullptr, 2);
        const std::uint16_t cmd = class2Form(r) ? class2InfoCode(code) : code;
        require(count != 0, 2);
        // The caller sized the record for count entries behind its head.
        RangeRead s;
        s.record = RecordWriter(record, 6 + 4 * std::int64_t(count));
        // Addresses the record from its very start, for the head. The writer handed to store
        // counts from the first entry of the current reply instead.
        RecordWriter& whole = s.record;
        // Preset so that a read that finds nothing leaves a count of 0 and the start number in
        // both neighbours.
        whole.u16(0, 0);
        whole.i16(2, start);
        whole.i16(4, start);
        bool first = true;

        s.first = start;
        // The last number is unknown, so the range is left open and maxItems limits the read to
        // the caller's count.
        s.last = INT64_MAX / 2;
        s.maxItems = count;
        s.perRequest = kInfoPerRequest;
        s.endResults = {};
        s.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
            pdu.appendBlock(cncRequest(r, cmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
        };
        s.count = [](const BlockReader& b) {
            // A reply too short for its 8-byte head counts as empty; without the test the
            // subtraction would go negative.
            return static_cast<std::uint32_t>(b.size() >= 8 ? (b.size() - 8) / 8 : 0);
        };
        s.headBytes = 6;
        s.itemBytes = 4;
        s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
            const BlockReader& b = reply.data;
            for (std::uint32_t i = 0; i < k; ++i) {
                const int e = 8 + 8 * static_cast<int>(i);
                const std::uint32_t t = b.u32(e + 4);
                std::uint32_t type = t;
                if (cmd == 143 || cmd == 146) {
                    // Moves bits 3 to 9 down by one and the three data type bits up to bits 9 to
                    // 11. For t = 0x0A that is 4 + 0x400 = 0x404.
                    type = ((t >> 1) & 0x1FC) + ((t & 7) << 9);
                } else if (cmd == 148) {
                    std::uint32_t d = t & 7;
                    // Undoes recodeDiagnosis for types 0 to 4, returning to the diagnosis
                    // numbering: 0 becomes 3, 1 to 3 drop by one, and 4 becomes 5.
                    d = d == 0 ? 3 : d == 4 ? 5 : d - 1;
                    // Bit 4 moves to bit 7 and the data type to bits 4 to 6. For t = 0x112 the
                    // type is 2, recoded to 1, so the result is 0x100 + (16 + 2) * 8 = 0x190, and
                    // the next line makes it 0x194.
                    type = (t & 0xFF00) + ((t & 16) + 2 * d) * 8;
                    if (t & 0xF00) type |= 4;
                }
                out.i16(4 * i, static_cast<std::int16_t>(b.u32(e)));
                out.i16(4 * i + 2, static_cast<std::int16_t>(type));
            }
            // The head follows every accepted reply: the first one's previous number, the
            // last one's next number.
            if (first) whole.i16(2, static_cast<std::int16_t>(b.u32(0)));
            first = false;
            whole.i16(4, static_cast<std::int16_t>(b.u32(4)));
            // reply.got covers the earlier replies and k this one, so the head holds the running
            // total.
            whole.u16(0, static_cast<std::uint16_t>(reply.got + k));
        };
        // The controller names where to go on, which steps over gaps in the numbering.
        s.nextInReply = [](const BlockReader& b, std::int64_t, std::uint32_t, std::uint32_t) {
            return static_cast<std::int64_t>(b.i32(4));
        };
        readRange(r, s);
        return 0;
    }, start, count, record, static_cast<unsigned short>(code));
}

// Like inter_rdparainfo but for 20-byte wire entries, with the head in separate variables instead
// of in the record. The code is sent unchanged on any controller, and flag goes out as the last
// request argument.
std::int16_t inter_rdparainfo2(std::uint16_t h, std::int16_t start, std::int16_t* count, std::int16_t* prev,
                               std::int16_t* next, TelmaParaInfo2* records, std::uint16_t code, std::uint16_t flag) {
    return apiFrame("inter_rdparainfo2", h, [&](Handle& r) {
        require(count && prev && next && records, 2);
        // *count is both the room offered and the result, so it is saved before being cleared.
        // After that, a failed call leaves it showing just the entries of accepted replies.
        const std::int16_t wanted = *count;
        require(wanted >= 1, 2);
        *count = 0;
        *prev = *next = start;
        bool first = true;

        RangeRead s;
        s.first = start;
        s.last = INT64_MAX / 2;
        s.maxItems = static_cast<std::uint64_t>(wanted);
        s.perRequest = kInfo2PerRequest;
        s.endResults = {};
        s.request = [&](PduBuffer& pdu, std::int64_t at, std::uint32_t n) {
            pdu.appendBlock(cncRequest(r, code, static_cast<std::int32_t>(at), static_cast<std::int32_t>(n), 0, 0, flag));
        };
        s.count = [](const BlockReader& b) {
            return static_cast<std::uint32_t>(b.size() >= 8 ? (b.size() - 8) / 20 : 0);
        };
        s.record = RecordWriter(records, std::int64_t(wanted) * sizeof(TelmaParaInfo2));
        s.itemBytes = sizeof(TelmaParaInfo2);
        s.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
            const BlockReader& b = reply.data;
            for (std::uint32_t i = 0; i < k; ++i) {
                const int e = 8 + 20 * static_cast<int>(i);
                const std::int64_t at = std::int64_t(sizeof(TelmaParaInfo2)) * i;
                out.u16(at, static_cast<std::uint16_t>(b.u32(e)));
                // Copies bytes 4 to 17 of the 20-byte entry word by word, behind the number
                // narrowed to 16 bits.
                for (int w = 0; w < 7; ++w) out.u16(at + 2 + 2 * w, b.u16(e + 4 + 2 * w));
            }
            // Only the first reply knows what precedes the caller's start; later ones would report
            // a number inside the range already read.
            if (first) *prev = static_cast<std::int16_t>(b.u32(0));
            first = false;
            *next = static_cast<std::int16_t>(b.u32(4));
            *count = static_cast<std::int16_t>(reply.got + k);
        };
        s.nextInReply = [](const BlockReader& b, std::int64_t, std::uint32_t, std::uint32_t) {
            return static_cast<std::int64_t>(b.i32(4));
        };
        readRange(r, s);
        return 0;
    }, start, count, prev, next, records, static_cast<unsigned short>(code), flag);
}

std::int16_t inter_rdparanum(std::uint16_t h, TelmaParaNum* record, std::uint16_t code) {
    return apiFrame("inter_rdparanum", h, [&](Handle& r) {
        require(record != nullptr, 2);
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, code));
        // Checked before the record is touched, so a refused request leaves the caller's three
        // fields as they were. They arrive as 32-bit values and are kept as 16-bit ones.
        BlockReader b(pdu.checkedBlock(0));
        record->firstNumber = static_cast<std::uint16_t>(b.u32(0));
        record->lastNumber = static_cast<std::uint16_t>(b.u32(4));
        record->total = static_cast<std::uint16_t>(b.u32(8));
        return 0;
    }, record, static_cast<unsigned short>(code));
}

// Writes one number: find its data type and item count, check the caller's length against them,
// then send an entry cleared to full slot width. Most controllers are asked for the type first, so
// one write can cost two requests.
std::int16_t inter_wrparam(std::uint16_t h, std::int16_t length, TelmaParam* record, std::uint16_t code,
                           std::int16_t mode) {
    return apiFrame("inter_wrparam", h, [&](Handle& r) {
        require(record != nullptr, 2);
        // The number and type word are read from the record only when it holds them.
        require(length >= 4, 2);
        const std::int16_t number = record->number;
        const std::uint16_t recType = static_cast<std::uint16_t>(record->type);
        // The data type and spindle rule come from the parameter information, for parameters
        // and settings alike: command 16 (16-byte reply) below protocol 3 on a standard-class
        // controller, 160 (28 bytes) from protocol 3 on; class 2 takes them from the record.
        struct TypeQuery { std::uint16_t command; int replySize; };
        static const ByGeneration<TypeQuery> kTypeQuery{{16, 16}, {160, 28}, {0, 0}, {}, true, true, false};
        const TypeQuery q = kTypeQuery.pick(r);
        int dt;
        bool spindle = false;
        // No query for this controller form: the data type is the high byte of the record's type
        // word, where inter_rdparam put it.
        if (q.command == 0) {
            dt = static_cast<std::int8_t>(recType >> 8);
        } else {
            PduBuffer info;
            BlockReader e = infoForm2Entry(r, info, h, number, q.replySize, q.command, "cnc_wrparam");
            if (q.replySize == 16) {
                std::uint32_t t = e.u32(12);
                // The short reply packs both facts in one word: t = 0x102 means data type 2 with
                // spindle data. Two bits cannot express the real type 4, which takes the longer
                // reply.
                dt = static_cast<int>(t & 3);
                spindle = ((t >> 8) & 1) != 0;
            } else {
                dt = static_cast<std::int16_t>(e.u16(12));
                spindle = e.u16(14) == 2;
            }
        }
        const std::uint16_t cmd = plainForm(r) ? code : laterCode(code);
        // The low byte is sign-extended to restore the per-axis mark lost in packing: 0x80 becomes
        // 0xFF80, which has bit 0x8000 set again for the test below.
        const std::uint16_t sentType =
            class2Form(r) ? static_cast<std::uint16_t>(static_cast<std::int8_t>(recType & 0xFF)) : recType;
        int count = 1;
        if (sentType & 0x8000) {
            // The spindle count is used only if the path's axes differ in number from the
            // controller's slots; if they are equal, the axis count stands for spindle data too.
            count = (spindle && pathAxes(r) != slotCount(r)) ? pathSpindles(r) : pathAxes(r);
        }
        const int csz = callerItemSize(dt);
        // A write needs the exact length, where a read accepts a longer record. Three axes of byte
        // data make 4 + 3 = 7, without padding.
        if (csz != 0) require(length == 4 + csz * count, 2);

        const int slotWire = plainForm(r) ? 4 : 8;
        const int items = csz != 0 ? count : 0;
        // The entry spans all slots even for a single value. Reals can need more than that in the
        // plain form: 6 reals on 8 slots take 8 + max(32, 48) = 56 bytes.
        const int dataLen = 8 + std::max(slotCount(r) * slotWire, items * wireItemSize(r, dt));
        require(dataLen <= kWriteDataRoom, 2);
        RequestBlock blk = cncRequest(r, cmd, 0, 0, 0, 0, static_cast<std::uint16_t>(mode));
        std::uint8_t* d = blk.data();
        // Slots beyond the encoded items must go out as zero. The room check above has to come
        // first, as this already writes dataLen bytes into the block.
        std::memset(d, 0, static_cast<std::size_t>(dataLen));
        putBe32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(number)));
        putBe16(d + 4, sentType);
        // Sends the data type found above, so where the controller was asked, its answer replaces
        // whatever the record's type word says.
        putBe16(d + 6, static_cast<std::uint16_t>(dt));
        encodeItems(r, reinterpret_cast<const std::uint8_t*>(record) + 4, dt, items, d + 8);
        blk.addData(dataLen);
        PduBuffer pdu;
        requestOne(r, pdu, blk);
        // Called for its check alone: a refusal by the controller becomes the error of this call.
        pdu.checkedBlock(0);
        return 0;
    }, length, record, static_cast<unsigned short>(code), mode);
}

std::int16_t inter_wrparas(std::uint16_t h, std::int16_t length, TelmaParam* records, std::uint16_t code) {
    return apiFrame("inter_wrparas", h, [&](Handle& r) {
        require(records != nullptr, 2);
        const std::uint16_t cmd = plainForm(r) ? code : laterCode(code);
        const int entrySize = 8 + slotCount(r) * (plainForm(r) ? 4 : 8);
        require(entrySize <= kWriteDataRoom, 2);
        // The check above guarantees at least one entry per request. With 40-byte entries 35 fit,
        // with 264-byte entries 5.
        const int perRequest = kWriteDataRoom / entrySize;
        const int axisWord = axisCountWord(r);
        const auto* in = reinterpret_cast<const std::uint8_t*>(records);

        struct Rec { std::int64_t at; int dt; int count; std::uint16_t type; };
        // Reads a record's head without asking the controller: the types come from the packed word
        // that inter_rdparar writes. The sign extension brings back the per-axis bit, as in
        // inter_wrparam.
        auto describe = [&](std::int64_t at) {
            Rec x{at, 0, 1, 0};
            std::uint16_t packed = static_cast<std::uint16_t>(callerI16(in, at + 2));
            x.type = static_cast<std::uint16_t>(static_cast<std::int8_t>(packed & 0xFF));
            x.dt = static_cast<std::int8_t>(packed >> 8);
            if (x.type & 0x8000) x.count = axisWord;
            return x;
        };
        // Walk the whole caller area first: a length that does not match sends nothing.
        std::int64_t nRecords = 0;
        for (std::int64_t at = 0; at < length; ++nRecords) {
            // The head must fit before describe reads it. With a length of 10 and a first record
            // of 8 bytes, the second head would end at 12 and the call stops here.
            require(at + 4 <= length, 2);
            Rec x = describe(at);
            at += 4 + itemBytes(x.dt, x.count, true);
            require(at <= length, 2);
        }
        // Byte position of the next record, carried from one request to the next. Records vary in
        // length, so it cannot be worked out from an index; request must run once per batch and in
        // order.
        std::int64_t offset = 0;
        RangeWrite w;
        w.first = 0;
        w.last = nRecords - 1;
        w.perRequest = static_cast<std::uint32_t>(perRequest);
        w.endResults = {};
        w.request = [&](PduBuffer& pdu, std::int64_t, std::uint32_t n, std::uint64_t) {
            RequestBlock blk = cncRequest(r, cmd);
            std::uint8_t* d = blk.data();
            // Clears the whole batch first, since entries with fewer items than slots leave their
            // tail unwritten. n stays within perRequest, which keeps this inside the write room.
            std::memset(d, 0, static_cast<std::size_t>(entrySize) * n);
            for (std::uint32_t i = 0; i < n; ++i) {
                Rec x = describe(offset);
                std::uint8_t* e = d + i * entrySize;
                putBe32(e, static_cast<std::uint32_t>(static_cast<std::int32_t>(callerI16(in, x.at))));
                putBe16(e + 4, x.type);
                putBe16(e + 6, static_cast<std::uint16_t>(x.dt));
                // An entry holds the slots the controller reserves, never more.
                int fit = (entrySize - 8) / wireItemSize(r, x.dt);
                if (callerItemSize(x.dt) != 0) encodeItems(r, in + x.at + 4, x.dt, std::min(x.count, fit), e + 8);
                // Advances by the caller's padded size, computed as in the first walk, so both
                // passes see the same record boundaries.
                offset += 4 + itemBytes(x.dt, x.count, true);
            }
            blk.addData(entrySize * static_cast<int>(n));
            pdu.appendBlock(blk);
        };
        writeRange(r, w);
        return 0;
    }, length, records, static_cast<unsigned short>(code));
}

}  // namespace ncdata

using namespace ncdata;

// The codes come in three families of read, write, information and count: 14, 15, 16, 17 for
// parameters, 41, 42, 43, 44 for settings, and 48, 49, 50 for diagnosis, which has no write. The
// workers translate the read, write and information codes where the controller needs it.
short body::cnc_rdparam(unsigned short h, short number, short axis, short length, TelmaParam* record) {
    return inter_rdparam(h, number, axis, length, record, 14, 0);
}
short body::cnc_rdparam3(unsigned short h, short number, short axis, short length, short mode, TelmaParam* record) {
    // Any nonzero mode is sent as 1, so the worker sees just 0 or 1.
    return inter_rdparam(h, number, axis, length, record, 14, mode != 0 ? 1 : 0);
}
short body::cnc_rdset(unsigned short h, short number, short axis, short length, TelmaParam* record) {
    return inter_rdparam(h, number, axis, length, record, 41, 0);
}
short body::cnc_diagnoss(unsigned short h, short number, short axis, short length, TelmaParam* record) {
    return inter_rdparam(h, number, axis, length, record, 48, 0);
}
short body::cnc_rdparar(unsigned short h, short* start, short axis, short* end, short* length, TelmaParam* records) {
    return inter_rdparar(h, start, axis, end, length, records, 14);
}
short body::cnc_rdsetr(unsigned short h, short* start, short axis, short* end, short* length, TelmaParam* records) {
    return inter_rdparar(h, start, axis, end, length, records, 41);
}
short body::cnc_diagnosr(unsigned short h, short* start, short axis, short* end, short* length, TelmaParam* records) {
    return inter_rdparar(h, start, axis, end, length, records, 48);
}
short body::cnc_rdparam_ext(unsigned short h, const int32_t* numbers, short count, TelmaParamExt* records) {
    return inter_rdparam_ext(h, numbers, count, records, 14);
}
short body::cnc_rddiag_ext(unsigned short h, const int32_t* numbers, short count, TelmaParamExt* records) {
    return inter_rdparam_ext(h, numbers, count, records, 48);
}
short body::cnc_rdparainfo(unsigned short h, short start, unsigned short count, TelmaParaInfo* record) {
    return inter_rdparainfo(h, start, count, record, 16);
}
short body::cnc_rdsetinfo(unsigned short h, short start, unsigned short count, TelmaParaInfo* record) {
    return inter_rdparainfo(h, start, count, record, 43);
}
short body::cnc_rddiaginfo(unsigned short h, short start, unsigned short count, TelmaParaInfo* record) {
    return inter_rdparainfo(h, start, count, record, 49);
}
short body::cnc_rdparainfo3(unsigned short h, short start, short* count, short* prev, short* next,
                             TelmaParaInfo2* records) {
    // Differs from cnc_rdparainfo2 only in the flag of 1.
    return inter_rdparainfo2(h, start, count, prev, next, records, 160, 1);
}
short body::cnc_rdparainfo2(unsigned short h, short start, short* count, short* prev, short* next,
                             TelmaParaInfo2* records) {
    return inter_rdparainfo2(h, start, count, prev, next, records, 160, 0);
}
short body::cnc_rdsetinfo2(unsigned short h, short start, short* count, short* prev, short* next,
                            TelmaParaInfo2* records) {
    return inter_rdparainfo2(h, start, count, prev, next, records, 161, 0);
}
short body::cnc_rddiaginfo2(unsigned short h, short start, short* count, short* prev, short* next,
                             TelmaParaInfo2* records) {
    return inter_rdparainfo2(h, start, count, prev, next, records, 162, 0);
}
// The count codes go out as given here, without a translation for later controllers.
short body::cnc_rdparanum(unsigned short h, TelmaParaNum* record) { return inter_rdparanum(h, record, 17); }
short body::cnc_rdsetnum(unsigned short h, TelmaParaNum* record) { return inter_rdparanum(h, record, 44); }
short body::cnc_rddiagnum(unsigned short h, TelmaParaNum* record) { return inter_rdparanum(h, record, 50); }
short body::cnc_wrparam(unsigned short h, short length, TelmaParam* record) {
    return inter_wrparam(h, length, record, 15, 0);
}
short body::cnc_wrparam3(unsigned short h, short length, short mode, TelmaParam* record) {
    return inter_wrparam(h, length, record, 15, mode != 0 ? 1 : 0);
}
short body::cnc_wrset(unsigned short h, short length, TelmaParam* record) {
    return inter_wrparam(h, length, record, 42, 0);
}
short body::cnc_wrparas(unsigned short h, short length, TelmaParam* records) {
    return inter_wrparas(h, length, records, 15);
}
short body::cnc_wrsets(unsigned short h, short length, TelmaParam* records) {
    return inter_wrparas(h, length, records, 42);
}
