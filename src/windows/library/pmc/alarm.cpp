// PMC alarm messages: texts from the controller (protocol 3 on), or worked out from the
// alarm status bytes in area R and the alarm text table (older controllers).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/generation.h"
#include "core/pmc_request.h"
#include "core/range_reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "pmc/alarm_text_table.h"
#include "pmc/pmc_internal.h"

using namespace core;

namespace pmc {

namespace {

constexpr std::uint16_t kCmdAlarmTexts = 0x8010;
constexpr std::uint16_t kCmdAlarmStatus = 0x8019;
constexpr int kTextsPerReply = 11;   // 8 + 11 x 128 bytes fit one reply

constexpr PmcAlarmEntry kEntries[kAlarmEntries] = {
    {1, 9044, 0}, {1, 9045, 0}, {1, 9046, 0}, {1, 9047, 0}, {2, 9048, 0}, {3, 9049, 0},
    {0, 9050, 0}, {2, 9054, 0}, {3, 9055, 0}, {0, 9056, 0}, {1, 9084, 0}, {1, 9085, 0},
    {4, 9118, 0}, {1, 9052, 0}, {1, 9038, 0}, {1, 9039, 0}, {1, 9062, 0}, {1, 9063, 0},
    {1, 9064, 0}, {1, 9065, 0}, {1, 9092, 0}, {-1, 65535, 0},
};
constexpr int kStepTimerEntry = 12;

// Delivery of the walk: numbering, skipping up to start, stopping past the wanted count.
class Delivery {
public:
    Delivery(int start, int wanted, char* texts)
        : start_(start), wanted_(wanted), texts_(texts, std::int64_t(wanted) * kAlarmTextSize) {}

    // False when the walk is to stop.
    bool deliver(int slot, unsigned detail) {
        ++counter_;
        if (counter_ < start_) return true;
        const int pos = counter_ - start_ + 1;
        if (pos > wanted_) {
            --counter_;
            status_ = 1;
            return false;
        }
        const char* text = pmcAlarmText(slot);
        char formatted[kAlarmTextSize];
        formatAlarmText(text ? text : "", detail, formatted);
        texts_.bytes(std::int64_t(pos - 1) * kAlarmTextSize, formatted, std::int64_t(std::strlen(formatted)) + 1);
        return true;
    }
    int counter() const { return counter_; }
    std::uint16_t status() const { return status_; }

private:
    int start_, wanted_;
    RecordWriter texts_;
    int counter_ = 0;
    std::uint16_t status_ = 0;
};

}  // namespace

PmcAlarmStatus::PmcAlarmStatus() { std::memcpy(entries, kEntries, sizeof entries); }

void formatAlarmText(const char* text, unsigned detail, char* out) {
    const char* d = std::strstr(text, "%02d");
    const char* x = std::strstr(text, "%02x");
    const char* at = (d && (!x || d < x)) ? d : x;
    std::size_t n = 0;
    auto put = [&](const char* p, std::size_t len) {
        for (std::size_t i = 0; i < len && n < kAlarmTextSize - 1; ++i) out[n++] = p[i];
    };
    if (at == nullptr) {
        put(text, std::strlen(text));
    } else {
        char number[16];
        std::snprintf(number, sizeof number, at == d ? "%02u" : "%02x", detail);
        put(text, static_cast<std::size_t>(at - text));
        put(number, std::strlen(number));
        put(at + 4, std::strlen(at + 4));
    }
    out[n] = '\0';
}

AlarmWalkResult walkAlarms(const PmcAlarmStatus& s, int start, int wanted, char* texts) {
    Delivery out(start, wanted, texts);
    for (int i = 0; i < kAlarmEntries && s.entries[i].kind != -1; ++i) {
        const PmcAlarmEntry& e = s.entries[i];
        const int base = i * 8;
        const unsigned v = e.value;
        switch (e.kind) {
            case 1:
                for (int bit = 0; bit < 8; ++bit)
                    if ((v & (1u << bit)) != 0 && !out.deliver(base + bit, 0)) break;
                break;
            case 2: {
                int sub = -1;
                if (v == 0) {
                } else if (v == 0x40) {
                    const bool quiet = s.controllerClass == 0 && s.entries[7].value == 0 && s.entries[8].value == 1;
                    if (e.address == 9048 && !quiet) sub = 0;
                } else if (v == 0x20 || v == 0x30 || v == 0x50) {
                    sub = 1;
                } else {
                    sub = 2;
                }
                if (sub >= 0) out.deliver(base + sub, v & 15);
                break;
            }
            case 3: {
                const unsigned next = (i + 1 < kAlarmEntries) ? s.entries[i + 1].value : 0;
                int sub = -1;
                if (v == 2) sub = next <= 31 ? 0 : 1;
                else if (v == 3) sub = 2;
                else if (v == 4) sub = next <= 31 ? 3 : 4;
                if (sub >= 0) out.deliver(base + sub, next & 31);
                break;
            }
            case 4:
                if (v != 0) out.deliver(base, v);
                break;
            default:
                break;
        }
        if (out.status() != 0) break;
    }
    if (out.counter() == 0) return {0, 0xFFFF};
    const int count = out.counter() >= start ? out.counter() - start + 1 : 0;
    return {static_cast<std::int16_t>(count), out.status()};
}

namespace {

// Protocol 3 on: the controller's own texts, at most 11 per reply. Only texts that arrived
// and were asked for count; the numbering follows them, and *count holds the texts delivered
// even when a later reply is refused.
short readControllerTexts(Handle& r, short start, short* count, unsigned short* status, char* texts) {
    const int wanted = *count;
    std::uint32_t more = 0;
    *count = 0;
    RangeRead spec;
    spec.record = RecordWriter(texts, std::int64_t(wanted) * kAlarmTextSize);
    spec.itemBytes = kAlarmTextSize;
    spec.first = start;
    spec.last = std::int64_t(start) + wanted - 1;
    spec.perRequest = kTextsPerReply;
    spec.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        pdu.appendBlock(pmcRequest(r, kCmdAlarmTexts, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n)));
    };
    spec.count = [&](const BlockReader& b) {
        more = b.u32(4);   // the status of the last reply, also of one that brings no text
        const std::uint32_t arrived = b.size() > 8 ? static_cast<std::uint32_t>((b.size() - 8) / kAlarmTextSize) : 0;
        const std::uint32_t n = b.u32(0);
        return n < arrived ? n : arrived;
    };
    spec.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        for (std::uint32_t i = 0; i < k; ++i) {
            char text[kAlarmTextSize];
            reply.data.bytes(8 + int(i) * kAlarmTextSize, text, kAlarmTextSize);
            text[kAlarmTextSize - 1] = '\0';
            items.bytes(std::int64_t(i) * kAlarmTextSize, text, kAlarmTextSize);
        }
        *count = static_cast<short>(reply.got + k);
    };
    spec.stopOnShort = false;
    // "more" is an unsigned count of the texts left: only 0 ends the read (a next number
    // that does not advance ends it).
    spec.nextInReply = [&](const BlockReader&, std::int64_t next, std::uint32_t, std::uint32_t k) {
        return more == 0 ? next : next + k;
    };
    core::readPmcRange(r, spec);
    *status = static_cast<unsigned short>(more & 0xFFFF);
    return 0;
}

// Older controllers: the status bytes R9038..R9092 and R9118 in one PDU.
PmcAlarmStatus readAlarmStatus(Handle& r) {
    PduBuffer pdu;
    pdu.appendBlock(pmcRequest(r, kCmdRangeRead, kAlarmStatusFirst, kAlarmStatusLast, kAreaR, kTypeByte));
    pdu.appendBlock(pmcRequest(r, kCmdRangeRead, kAlarmStepTimer, kAlarmStepTimer, kAreaR, kTypeByte));
    r.transact(pdu, kTypeRequest);
    BlockReader bytes(pmcBlock(pdu, 0));
    PmcAlarmStatus s;
    s.controllerClass = core::controllerClass(r);
    for (int i = 0; i < kAlarmEntries - 1; ++i) {
        PmcAlarmEntry& e = s.entries[i];
        if (i == kStepTimerEntry) continue;
        e.value = bytes.u8(e.address - kAlarmStatusFirst);
    }
    PmcAlarmEntry& timer = s.entries[kStepTimerEntry];
    const std::int16_t rc = pdu.result(1);
    if (rc == 0) {
        timer.value = BlockReader(pdu.block(1)).u8(0);
    } else if (rc == 3) {
        timer.kind = 0;   // the controller has no R9118
    }   // any other refusal carries no data: no step-time alarm
    return s;
}

// Controllers before protocol 3 report alarms only as status bytes.
short readStatusTexts(Handle& r, short start, short* count, unsigned short* status, char* texts) {
    const PmcAlarmStatus s = readAlarmStatus(r);
    const AlarmWalkResult w = walkAlarms(s, start, *count, texts);
    *count = w.count;
    *status = w.status;
    return 0;
}

using AlarmReader = short (*)(Handle&, short, short*, unsigned short*, char*);
const core::ByGeneration<AlarmReader> kAlarmReaders{
    .standard = &readStatusTexts, .newer = &readControllerTexts, .hasNewer = true};

}  // namespace

}  // namespace pmc

short body::pmc_rdalmmsg(Handle& r, short start, short* count, unsigned short* status, char* texts) {
    require(start >= 1, 3);
    require(count != nullptr && *count >= 1, 5);
    require(status != nullptr && texts != nullptr, 2);
    return pmc::kAlarmReaders.pick(r)(r, start, count, status, texts);
}

short body::pmc_get_alarm_status(Handle& r, unsigned long argument, uint32_t* value) {
    return pmc::readWord(r, pmc::kCmdAlarmStatus, core::low32(argument), value);
}
