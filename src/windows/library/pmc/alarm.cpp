// PMC alarm messages: texts from the controller (protocol 3 on), or worked out from the
// alarm status bytes in area R and the alarm text table (older controllers).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/frame.h"
#include "windows/library/pmc/alarm_text_table.h"
#include "core/pmc_request.h"
#include "windows/library/pmc/pmc_internal.h"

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
    Delivery(int start, int wanted, char* texts) : start_(start), wanted_(wanted), texts_(texts) {}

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
        formatAlarmText(text ? text : "", detail, texts_ + (pos - 1) * kAlarmTextSize);
        return true;
    }
    int counter() const { return counter_; }
    std::uint16_t status() const { return status_; }

private:
    int start_, wanted_;
    char* texts_;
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

// Protocol 3 on: the controller's own texts, at most 11 per reply.
void readControllerTexts(Handle& r, int start, short* count, unsigned short* status, char* texts) {
    int wanted = *count;
    std::int32_t next = start;
    int delivered = 0;
    std::uint32_t last = 0;
    *count = 0;
    PduBuffer pdu;
    while (wanted > 0) {
        const int ask = wanted < kTextsPerReply ? wanted : kTextsPerReply;
        BlockReader b(pmcRequestOne(r, pdu, pmcRequest(r, kCmdAlarmTexts, next, ask)));
        const std::uint32_t n = b.u32(0);
        last = b.u32(4);
        // Only texts that arrived and were asked for count; the numbering follows them.
        const int arrived = b.size() > 8 ? (b.size() - 8) / kAlarmTextSize : 0;
        int take = n < static_cast<std::uint32_t>(ask) ? static_cast<int>(n) : ask;
        if (take > arrived) take = arrived;
        for (int i = 0; i < take; ++i) {
            char* dst = texts + (delivered + i) * kAlarmTextSize;
            b.bytes(8 + i * kAlarmTextSize, dst, kAlarmTextSize);
            dst[kAlarmTextSize - 1] = '\0';
        }
        delivered += take;
        wanted -= take;
        next += take;
        *count = static_cast<short>(delivered);
        if (take == 0 || static_cast<std::int32_t>(last) < 1) break;
    }
    *status = static_cast<unsigned short>(last & 0xFFFF);
}

// Older controllers: the status bytes R9038..R9092 and R9118 in one PDU.
PmcAlarmStatus readAlarmStatus(Handle& r) {
    PduBuffer pdu;
    pdu.appendBlock(pmcRequest(r, kCmdRangeRead, kAlarmStatusFirst, kAlarmStatusLast, kAreaR, kTypeByte));
    pdu.appendBlock(pmcRequest(r, kCmdRangeRead, kAlarmStepTimer, kAlarmStepTimer, kAreaR, kTypeByte));
    r.transact(pdu, kTypeRequest);
    BlockReader bytes(pmcBlock(pdu, 0));
    PmcAlarmStatus s;
    s.controllerClass = r.controllerInfo.controllerClass();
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

}  // namespace

}  // namespace pmc

TELMA_EXPORT pmc_rdalmmsg(unsigned short h, short start, short* count, unsigned short* status, char* texts) {
    return apiFrame("pmc_rdalmmsg", h, [&](Handle& r) {
        require(start >= 1, 3);
        require(count != nullptr && *count >= 1, 5);
        require(status != nullptr && texts != nullptr, 2);
        if (r.hasFlag(kFlagNewProtocol)) {
            pmc::readControllerTexts(r, start, count, status, texts);
            return 0;
        }
        const pmc::PmcAlarmStatus s = pmc::readAlarmStatus(r);
        const pmc::AlarmWalkResult w = pmc::walkAlarms(s, start, *count, texts);
        *count = w.count;
        *status = w.status;
        return 0;
    }, start, count, status, texts);
}

TELMA_EXPORT pmc_get_alarm_status(unsigned short h, unsigned long argument, uint32_t* value) {
    return apiFrame("pmc_get_alarm_status", h, [&](Handle& r) {
        require(value != nullptr, 2);
        PduBuffer pdu;
        BlockReader b(core::pmcRequestOne(
            r, pdu, pmcRequest(r, pmc::kCmdAlarmStatus, static_cast<std::int32_t>(static_cast<std::uint32_t>(argument)))));
        *value = b.u32(0);
        return 0;
    }, argument, value);
}
