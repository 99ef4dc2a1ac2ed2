// The controller's timers and clock, A/D conversion values and axis load values: one request
// block each.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "platform/sys.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

// The controller's clock travels as six words: three for part 0, then three for part 1.
constexpr int kClockWords = 6;
constexpr int kPartWords = 3;
// The controller takes a moment to settle its clock after a write.
constexpr std::uint32_t kClockSettleMs = 64;

void requirePart(const ClockRecord* rec) {
    require(rec != nullptr, 2);
    require(rec->part == 0 || rec->part == 1, 3);
}

// cnc_adcnv's request arguments by kind: argument 1 fixed, argument 2 from the kind, the
// number or the number + 1, with the number's check.
enum class Arg2 { Zero, KindPlus1, Number, NumberPlus1 };
enum class Check { None, PathAxis, NotNegative };
struct AdcnvRule {
    std::int16_t kindLow, kindHigh;
    std::int32_t arg1;
    Arg2 arg2;
    Check check;
};
constexpr AdcnvRule kAdcnvClass2[] = {
    {0, 1, 0, Arg2::KindPlus1, Check::None},
    {100, 100, 3, Arg2::Zero, Check::None},
    {200, 200, 1, Arg2::Number, Check::PathAxis},
};
constexpr AdcnvRule kAdcnvOther[] = {
    {0, 0, 0, Arg2::NumberPlus1, Check::NotNegative},
    {2, 2, 1, Arg2::Number, Check::PathAxis},
};
struct AdcnvTable {
    const AdcnvRule* rules;
    int n;
};

const AdcnvRule* adcnvRule(const Handle& r, short kind) {
    ByGeneration<AdcnvTable> table{{kAdcnvOther, 2}};
    table.class2 = {kAdcnvClass2, 3};
    table.hasClass2 = true;
    const AdcnvTable& t = table.pick(r);
    for (int i = 0; i < t.n; ++i)
        if (kind >= t.rules[i].kindLow && kind <= t.rules[i].kindHigh) return &t.rules[i];
    return nullptr;
}

std::int32_t adcnvArg2(const AdcnvRule& rule, const Handle& r, short kind, short number) {
    switch (rule.check) {
        case Check::PathAxis: require(number >= 1 && number <= pathAxisLimit(r), 4); break;
        case Check::NotNegative: require(widen(number) + 1 >= 1, 4); break;
        default: break;
    }
    switch (rule.arg2) {
        case Arg2::KindPlus1: return widen(kind) + 1;
        case Arg2::Number: return widen(number);
        case Arg2::NumberPlus1: return widen(number) + 1;
        default: return 0;
    }
}

constexpr int kLoadWord = 4;

}  // namespace
}  // namespace state

short body::cnc_rdtimer(Handle& r, short type, TimerRecord* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 288, widen(type));
    rec->value[0] = d.i32(0);
    rec->value[1] = d.i32(4);
    return 0;
}

short body::cnc_wrtimer(Handle& r, short type, const TimerRecord* rec) {
    require(rec != nullptr, 2);
    RequestBlock block = cncRequest(r, 289, widen(type));
    putBe32(block.data(), static_cast<std::uint32_t>(rec->value[0]));
    putBe32(block.data() + 4, static_cast<std::uint32_t>(rec->value[1]));
    block.addData(8);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_gettimer(Handle& r, ClockRecord* rec) {
    state::requirePart(rec);
    const int part = rec->part;
    state::OneReply q;
    BlockReader d = q.ask(r, 69, part);
    for (int i = 0; i < state::kPartWords; ++i) rec->value[i] = d.u16(2 * (state::kPartWords * part + i));
    return 0;
}

// The part's three words in its half of the six, the other half zero.
short body::cnc_settimer(Handle& r, const ClockRecord* rec) {
    state::requirePart(rec);
    const int part = rec->part;
    RequestBlock block = cncRequest(r, 70, part);
    std::memset(block.data(), 0, 2 * state::kClockWords);
    for (int i = 0; i < state::kPartWords; ++i) putBe16(block.data() + 2 * (state::kPartWords * part + i), rec->value[i]);
    block.addData(2 * state::kClockWords);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    plat::sleepMs(state::kClockSettleMs);
    return 0;
}

short body::cnc_adcnv(Handle& r, short kind, short number, AdcnvRecord* rec) {
    require(rec != nullptr, 2);
    const state::AdcnvRule* rule = state::adcnvRule(r, kind);
    require(rule != nullptr, 3);
    const std::int32_t arg2 = state::adcnvArg2(*rule, r, kind, number);
    state::OneReply q;
    BlockReader d = q.ask(r, 51, rule->arg1, arg2);
    rec->kind = kind;
    rec->number = number;
    rec->value = state::low16(d.u32(0));
    return 0;
}

// Nothing is written unless the caller's length holds every value of the reply.
short body::cnc_loadtorq(Handle& r, short kind, short axis, short length, LoadRecord* rec) {
    require(axis <= pathAxisLimit(r), 4);
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 253, widen(kind), widen(axis));
    const int n = d.size() / state::kLoadWord;
    require(length >= 0 && length >= 4 + 2 * n, 2);
    RecordWriter out(rec, length);
    for (int i = 0; i < n; ++i) out.u16(4 + 2 * i, state::low16(d.u32(state::kLoadWord * i)));
    out.i16(0, kind);
    out.i16(2, axis);
    return 0;
}
