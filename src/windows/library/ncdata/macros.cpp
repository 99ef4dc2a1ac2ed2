// Custom and P-code macro variables: range and single readers and writers, the variable
// blocks a range may not cross, the extended P-code areas and the information queries.
#include <algorithm>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "core/wire_real.h"
#include "ncdata/ncdata.h"

using namespace core;

namespace ncdata {

namespace {

// Both rooms count bytes of item data. 1432 holds 179 plain items of eight bytes or 716 short
// ones; 1420 holds 177 or 710.
constexpr int kReadRoom = 1432;
constexpr int kWriteRoom = 1420;
constexpr int kItemSize = 8;     // one caller item and one WireReal
constexpr int kShortItem = 2;    // extended P-code items
constexpr std::uint16_t kCmdReadCustom = 21, kCmdWriteCustom = 22, kCmdInfoCustom = 23;
constexpr std::uint16_t kCmdReadPcode = 45, kCmdWritePcode = 46, kCmdInfoPcode = 47;
constexpr std::uint16_t kCmdReadExt = 300, kCmdWriteExt = 301, kCmdInfoPcode2 = 231;


struct Block { std::uint32_t lo, hi; };
// A range is cut at the end of the block its first number lies in: a read of 450 to 600 covers 450
// to 499, and the caller finds the lower end in the head it gets back.
constexpr Block kCustom[] = {{0, 99}, {100, 499}, {500, 999}};
constexpr Block kCustomClass2[] = {{0, 99}, {100, 199}, {200, 999}};
constexpr Block kPcode[] = {{0, 99}, {100, 499}, {500, 999}, {10000, 19999}, {20000, 99999},
                            {100000, 199999}, {200000, 986431}, {986432, 4999999}};
constexpr Block kPcodeClass2[] = {{0, 99}, {100, 199}, {200, 999}, {30000, 39999}, {40000, 99099},
                                  {99100, 99199}, {99200, 99999}};

// Returns the last number of the block, and 0 for none. The two cannot be confused while no block
// ends at 0, which a new table entry must respect.
template <std::size_t N>
std::uint32_t findBlock(const Block (&t)[N], std::uint32_t n) {
    for (const Block& b : t)
        if (n >= b.lo && n <= b.hi) return b.hi;
    return 0;
}

// Reads item i of a caller range record whose items start at itemsAt.
void readItem(const void* base, std::int64_t itemsAt, std::uint64_t i, std::int32_t& value, std::int16_t& scale) {
    // Item i counts from the start of the caller's range, not of the current batch. With items at
    // 12, item 177 lies at 12 + 8 * 177 = 1428. Nothing is checked here, so the caller must have
    // tested the length first.
    const auto* p = static_cast<const std::uint8_t*>(base) + itemsAt + kItemSize * static_cast<std::int64_t>(i);
    std::memcpy(&value, p, 4);
    std::memcpy(&scale, p + 4, 2);
}

// Extended (short-item) commands for a P-code range.
bool useShortItems(std::uint16_t h, Handle& r, std::int32_t start) {
    if (plainForm(r) && start >= 100000 && start <= 986431) return true;
    // The protocol test stands first because chk_pmacro_range may send a query to the controller.
    // Either way the first number decides for the entire range.
    return newProtocol(r) && chk_pmacro_range(h, start);
}

// The item form of one P-code range call: short items on the extended command where the
// controller has them, else plain items; a refusal (1) of the extended command turns the
// rest of the call to plain items.
struct PcodeItems {
    std::uint16_t cmd, plainCmd, extCmd;
    int size = kItemSize;
    int room;
    PcodeItems(std::uint16_t h, Handle& r, std::int32_t start, std::uint16_t plain, std::uint16_t ext, int bytes)
        : cmd(plain), plainCmd(plain), extCmd(ext), room(bytes) {
        if (useShortItems(h, r, start)) {
            cmd = ext;
            size = kShortItem;
        }
    }
    // Depends on the current size and has to be asked again after fallBack: 1432 bytes give 716
    // short items but 179 plain ones.
    std::uint32_t perRequest() const { return static_cast<std::uint32_t>(room / size); }
    // Returns true when the form has just changed. A second refusal finds cmd already plain and
    // returns false, so the switch happens at most once per call.
    bool fallBack(std::int16_t result) {
        if (cmd != extCmd || result != 1) return false;
        cmd = plainCmd;
        size = kItemSize;
        return true;
    }
};

// Clips end to start's block, or refuses a range without a block where the controller
// has none. Returns the clipped end.
std::int32_t clipToBlock(Handle& r, std::int32_t start, std::int32_t end, bool pcode, const char* noBlockLine) {
    std::uint32_t b = getMacroBlockEnd(r, static_cast<std::uint32_t>(start), pcode);
    if (b != 0) {
        // The end is lowered, never raised. A reversed range stays reversed, which is why the
        // callers compare start and end after this call.
        end = static_cast<std::int32_t>(std::min<std::int64_t>(end, b));
    } else if (plainForm(r) && start != end) {
        if (noBlockLine) {
            TELMA_LOG(1) << noBlockLine;
        }
        throw ErrObj(3, 0, 0, 1);
    }
    return end;
}

}  // namespace

// The class-2 tables replace the standard ones entirely, so that test comes first. Number 150
// gives 199 there and 499 elsewhere.
std::uint32_t getMacroBlockEnd(const Handle& r, std::uint32_t number, bool pcode) {
    if (class2Form(r)) return pcode ? findBlock(kPcodeClass2, number) : findBlock(kCustomClass2, number);
    if (pcode) return findBlock(kPcode, number);
    if (std::uint32_t b = findBlock(kCustom, number)) return b;
    if (pathW(r) && number >= 13000 && number <= 13999) return 13999;
    return 0;
}

// Tests the number first and queries second: a number outside both areas costs no traffic, and a
// failed query counts as not having the area.
bool chk_pmacro_range(std::uint16_t h, std::int32_t number) {
    bool low = number >= 20000 && number <= 85535;
    bool high = (number >= 200000 && number <= 986431) || (number >= 2000000 && number <= 4999999);
    if (!low && !high) return false;
    TelmaPmacroInfo2 info{};
    if (cnc_rdpmacroinfo2(h, &info) != 0) return false;
    return low ? info.info[1] > 1 : info.info[2] > 1;
}

}  // namespace ncdata

using namespace ncdata;

// Reads by handing readRange a set of callbacks: request builds one batch, count tells how many
// items a reply holds, store converts them, and head fills in the start and the end reached.
short body::cnc_rdmacror(Handle& r, short start, short end, short length, TelmaMacroRange* record) {
    require(record != nullptr, 2);
    const std::int32_t s = start;
    const std::int32_t e = clipToBlock(r, s, end, false, "Error: cannot read from range of macro system variables");
    require(s <= e, 3);
    const bool form1 = r.hasFlag(kFlagMacroForm1);
    RangeRead spec;
    spec.first = s;
    spec.last = e;
    spec.perRequest = kReadRoom / kItemSize;   // 179
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(cncRequest(r, kCmdReadCustom, static_cast<std::int32_t>(next),
                                   static_cast<std::int32_t>(next + n - 1)));
    };
    spec.count = [](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / kItemSize); };
    spec.record = RecordWriter(record, length);
    spec.headBytes = 8;
    spec.itemBytes = kItemSize;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        for (std::uint32_t i = 0; i < k; ++i) {
            WireReal w = WireReal::read(reply.data, kItemSize * static_cast<int>(i));
            std::int32_t v = w.value(), sc = w.scale();
            // A pair is converted when the wire form and the caller's form differ: decimal on the
            // wire with the flag set goes to binary, and the reverse case goes to decimal.
            // Matching pairs are passed on untouched.
            if (w.form() == kFormDecimal && form1) decToBin(v, sc);
            else if (w.form() != kFormDecimal && !form1) binToDec(v, sc);
            out.i32(kItemSize * i, v);
            out.i16(kItemSize * i + 4, static_cast<std::int16_t>(sc));
        }
    };
    spec.head = [&](const RangeResult& res, RecordWriter& head) {
        head.i16(0, static_cast<std::int16_t>(s));
        // The end comes from the count received, not from the one asked for: start 100 with 5
        // items gives 104.
        head.i16(4, static_cast<std::int16_t>(s + static_cast<std::int64_t>(res.got) - 1));
    };
    readRange(r, spec);
    return 0;
}

// The single forms run the range forms, whose failures log under the range form's name; the
// single form's own checks log under its own.
short body::cnc_rdmacro(unsigned short h, short number, short length, TelmaMacro* record) {
    return apiFrame("cnc_rdmacro", h, [&](Handle&) {
        require(record != nullptr, 2);
        require(length >= 10, 2);
        union { TelmaMacroRange range; std::uint8_t bytes[48]; } own{};
        // Equal start and end make a range of one, which the block check lets through even where
        // the number has no block.
        const std::int16_t rc = cnc_rdmacror(h, number, number, 48, &own.range);
        if (rc != 0) return rc;
        // Ten bytes: the caller's record may be no larger.
        RecordWriter out(record, 10);
        out.i16(0, own.range.start);
        out.i32(4, own.range.data[0].value);
        out.i16(8, own.range.data[0].scale);
        return std::int16_t{0};
    }, number, length, record);
}

short body::cnc_rdpmacror(Handle& r, long start, long end, unsigned short length, TelmaPmacroRange* record) {
    const std::uint16_t h = r.number;
    require(record != nullptr, 2);
    const std::int32_t s = low32(start);
    std::int32_t e = clipToBlock(r, s, low32(end), true,
                                 "Error: cannot read from range of p-macro system variables");
    // Built after the clipping, so that a range refused there causes no query.
    PcodeItems items(h, r, s, kCmdReadPcode, kCmdReadExt, kReadRoom);
    require(s <= e, 3);
    const bool form1 = r.hasFlag(kFlagPmacroForm1);

    RangeRead spec;
    spec.first = s;
    spec.last = e;
    spec.perRequest = items.perRequest();
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(
            cncRequest(r, items.cmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1)));
    };
    spec.fallback = [&](std::int16_t result) {
        if (!items.fallBack(result)) return false;
        // The batch size must follow the item size. Left at 716, a plain request would ask for
        // 5728 bytes, four times the room.
        spec.perRequest = items.perRequest();
        return true;
    };
    spec.count = [&](const BlockReader& b) { return static_cast<std::uint32_t>(b.size() / items.size); };
    spec.record = RecordWriter(record, length);
    spec.headBytes = 12;
    spec.itemBytes = kItemSize;
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& out) {
        const BlockReader& b = reply.data;
        for (std::uint32_t i = 0; i < k; ++i) {
            std::int32_t v, sc;
            if (items.size == kShortItem) {
                v = b.i16(kShortItem * static_cast<int>(i));
                sc = 0;
            } else {
                WireReal w = WireReal::read(b, kItemSize * static_cast<int>(i));
                v = w.value();
                sc = w.scale();
                // Binary pairs with scale 0 are whole numbers and mean the same in both forms, so
                // they skip the conversion that the custom reader makes.
                if (w.form() == kFormDecimal && form1) decToBin(v, sc);
                else if (w.form() != kFormDecimal && !form1 && sc != 0) binToDec(v, sc);
            }
            out.i32(kItemSize * i, v);
            out.i16(kItemSize * i + 4, static_cast<std::int16_t>(sc));
        }
    };
    spec.head = [&](const RangeResult& res, RecordWriter& head) {
        head.i32(0, s);
        head.i32(8, static_cast<std::int32_t>(s + static_cast<std::int64_t>(res.got) - 1));
    };
    readRange(r, spec);
    return 0;
}

short body::cnc_rdpmacro(unsigned short h, long number, TelmaPmacro* record) {
    return apiFrame("cnc_rdpmacro", h, [&](Handle&) {
        require(record != nullptr, 2);
        union { TelmaPmacroRange range; std::uint8_t bytes[52]; } own{};
        const std::int16_t rc = cnc_rdpmacror(h, number, number, 52, &own.range);
        if (rc != 0) return rc;
        RecordWriter out(record, sizeof(TelmaPmacro));
        out.i32(0, own.range.start);
        out.i32(8, own.range.data[0].value);
        out.i16(12, own.range.data[0].scale);
        return std::int16_t{0};
    }, number, record);
}

namespace {

// The form and pair a custom write sends for one caller item.
void customWireItem(Handle& r, std::int32_t start, std::int32_t value, std::int16_t scale, std::uint8_t* dst) {
    // The caller's 16-bit scale has to fit a signed byte; other scales are refused with 5 before
    // any conversion.
    require(scale >= -128 && scale <= 127, 5);
    const bool form1 = r.hasFlag(kFlagMacroForm1);
    std::int32_t v = value, sc = scale;
    std::uint16_t form = kFormDecimal;
    if (!plainForm(r)) {
        if (form1) binToDec(v, sc);
    } else if (start < 1000 || (pathW(r) && start >= 13000 && start <= 13999)) {
        // These numbers go out as binary pairs. The choice rests on the first number of the range,
        // so the items of one call share a form.
        form = kFormBinary;
        if (!form1) decToBin(v, sc);
    } else {
        // The remaining numbers go out decimal with trailing zeros removed: 1500 with scale 3
        // becomes 150 with 2, then 15 with 1, where the loop ends.
        if (form1) binToDec(v, sc);
        // Zero must be kept out, since it stays divisible by ten and the loop would not end. Once
        // started, the loop does not stop at scale 0: 1000 with scale 1 ends as 1 with scale -2.
        if (v != 0 && sc != 0)
            while (v % 10 == 0) {
                v /= 10;
                --sc;
            }
    }
    WireReal(v, form, static_cast<std::int16_t>(sc)).writeTo(dst);
}

}  // namespace

short body::cnc_wrmacror(Handle& r, short length, TelmaMacroRange* record) {
    require(record != nullptr, 2);
    require(length >= 8, 2);
    const std::int32_t s = record->start;
    const std::int32_t e = clipToBlock(r, s, record->end, false, nullptr);
    // Numbers below 100 are refused except on W paths. Testing the start is enough, because the
    // end may not lie before it.
    if (s < 100 && !pathW(r)) {
        TELMA_LOG(1) << "Error: cannot write to macro local variables";
        throw ErrObj(3, 0, 0, 1);
    }
    require(s <= e, 3);
    const auto* in = reinterpret_cast<const std::uint8_t*>(record);

    RangeWrite spec;
    spec.first = s;
    spec.last = e;
    spec.perRequest = kWriteRoom / kItemSize;   // 177
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        // Checked as each batch is built and before its items are read: a second batch of 177
        // needs 8 + 8 * 354 = 2840 bytes.
        require(8 + kItemSize * static_cast<std::int64_t>(done + n) <= length, 2);
        RequestBlock blk = cncRequest(r, kCmdWriteCustom, static_cast<std::int32_t>(next),
                                      static_cast<std::int32_t>(next + n - 1));
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t v;
            std::int16_t sc;
            readItem(in, 8, done + i, v, sc);
            customWireItem(r, s, v, sc, blk.data() + kItemSize * i);
        }
        blk.addData(kItemSize * static_cast<int>(n));
        pdu.appendBlock(blk);
    };
    writeRange(r, spec);
    return 0;
}

short body::cnc_wrmacro(unsigned short h, short number, short length, long value, short scale) {
    return apiFrame("cnc_wrmacro", h, [&](Handle&) {
        require(length >= 10, 2);
        union { TelmaMacroRange range; std::uint8_t bytes[48]; } own{};
        own.range.start = own.range.end = number;
        own.range.data[0].value = low32(value);
        own.range.data[0].scale = scale;
        return cnc_wrmacror(h, 48, &own.range);
    }, number, length, value, scale);
}

short body::cnc_wrpmacror(Handle& r, short length, TelmaPmacroRange* record) {
    const std::uint16_t h = r.number;
    require(record != nullptr, 2);
    require(length >= 12, 2);
    const std::int32_t s = record->start;
    const std::int32_t e = clipToBlock(r, s, record->end, true,
                                       "Error: cannot write to range of p-macro system variables");
    if (s < 100) {
        TELMA_LOG(1) << "Error: cannot write to p-macro local variables";
        throw ErrObj(3, 0, 0, 1);
    }
    PcodeItems items(h, r, s, kCmdWritePcode, kCmdWriteExt, kWriteRoom);
    require(s <= e, 3);
    const bool form1 = r.hasFlag(kFlagPmacroForm1);
    const auto* in = reinterpret_cast<const std::uint8_t*>(record);

    RangeWrite spec;
    spec.first = s;
    spec.last = e;
    spec.perRequest = items.perRequest();
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n, std::uint64_t done) {
        // Counted in caller items of eight bytes even when the wire carries two per item.
        require(12 + kItemSize * static_cast<std::int64_t>(done + n) <= length, 2);
        RequestBlock blk = cncRequest(r, items.cmd, static_cast<std::int32_t>(next), static_cast<std::int32_t>(next + n - 1));
        std::uint8_t* d = blk.data();
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t v;
            std::int16_t sc;
            readItem(in, 12, done + i, v, sc);
            if (items.size == kShortItem) {
                // The low 16 bits go out; the scale is neither sent nor checked.
                putBe16(d + kShortItem * i, static_cast<std::uint16_t>(v));
                continue;
            }
            require(sc >= -128 && sc <= 127, 5);
            std::int32_t wv = v, ws = sc;
            std::uint16_t form = kFormDecimal;
            if (!plainForm(r)) {
                if (form1) binToDec(wv, ws);
            } else {
                form = kFormBinary;
                if (!form1) decToBin(wv, ws);
            }
            WireReal(wv, form, static_cast<std::int16_t>(ws)).writeTo(d + kItemSize * i);
        }
        blk.addData(items.size * static_cast<int>(n));
        pdu.appendBlock(blk);
    };
    // The request callback reads the item form afresh on each call, so requests built after a
    // switch carry plain items. The batch size has to drop with it, from 710 to 177.
    spec.fallback = [&](std::int16_t result) {
        if (!items.fallBack(result)) return false;
        spec.perRequest = items.perRequest();
        return true;
    };
    writeRange(r, spec);
    return 0;
}

short body::cnc_wrpmacro(unsigned short h, long number, long value, short scale) {
    return apiFrame("cnc_wrpmacro", h, [&](Handle&) {
        union { TelmaPmacroRange range; std::uint8_t bytes[52]; } own{};
        own.range.start = own.range.end = low32(number);
        own.range.data[0].value = low32(value);
        own.range.data[0].scale = scale;
        return cnc_wrpmacror(h, 52, &own.range);
    }, number, value, scale);
}

short body::cnc_rdmacroinfo(Handle& r, TelmaMacroInfo* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdInfoCustom));
    BlockReader b(pdu.checkedBlock(0));
    std::uint16_t w0 = static_cast<std::uint16_t>(b.u32(0));
    std::uint16_t w1 = static_cast<std::uint16_t>(b.u32(4));
    // Two cases rewrite the second word: 3 becomes 2 in the first, and on W paths 5 becomes 1 and
    // 6 becomes 2. The first case wins when both hold.
    if (infoWord(r, 1) == 1 && w1 == 3) w1 = 2;
    else if (pathW(r) && w1 >= 5) w1 = static_cast<std::uint16_t>(w1 - 4);
    record->info[0] = w0;
    record->info[1] = w1;
    return 0;
}

short body::cnc_rdpmacroinfo(Handle& r, TelmaPmacroInfo* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdInfoPcode));
    BlockReader b(pdu.checkedBlock(0));
    record->info[0] = static_cast<std::uint16_t>(b.u32(12));
    // Has to be stored before info[1], whose handling depends on it. With 70000 at offset 16, a
    // value of 1 here gives 4464 and a value of 2 gives 65535.
    record->info[2] = b.u16(22);
    // From 2 on the word at 16 may not fit 16 bits: it saturates.
    std::uint32_t w1 = b.u32(16);
    record->info[1] = record->info[2] < 2 ? static_cast<std::uint16_t>(w1)
                                          : static_cast<std::uint16_t>(std::min<std::uint32_t>(w1, 0xFFFF));
    return 0;
}

short body::cnc_rdpmacroinfo2(Handle& r, TelmaPmacroInfo2* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdInfoPcode2));
    BlockReader b(pdu.checkedBlock(0));
    record->words[0] = b.u32(12);
    record->words[1] = b.u32(16);
    record->words[2] = b.u32(20);
    record->info[0] = b.u16(24);
    // chk_pmacro_range reads this word and the next to decide on short items, so a changed offset
    // here also alters the format of P-code reads and writes.
    record->info[1] = b.u16(26);
    record->info[2] = b.u16(28);
    return 0;
}

namespace {

// Touches the handle alone and sends nothing; later calls on the same handle work in the new form.
// A type other than 0 or 1 is refused before the flag changes.
std::int16_t setForm(Handle& r, short type, std::uint32_t bit) {
    require(type == 0 || type == 1, 4);
    if (type == 1) r.setFlag(bit);
    else r.clearFlag(bit);
    return 0;
}

}  // namespace

// The two flags are independent: this one governs the custom variables, the next one the P-code
// variables.
short body::cnc_setmactype(Handle& r, short type) { return setForm(r, type, kFlagMacroForm1); }
short body::cnc_setpmactype(Handle& r, short type) { return setForm(r, type, kFlagPmacroForm1); }
