// Unsolicited messaging: the controller's parameter block of a message type in its two
// layouts, switching a message type on and off together with the message server on this PC,
// and reading a message that the server has published.
//
// The server is another program: it is found through the mapping that holds its window,
// given its parameters in mappings of fixed names and told of them by window messages. What
// it publishes is another program's memory: every length and count in it is bounded by the
// mapping's size.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/bodies.h"
#include "core/byteorder.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/sockpair.h"
#include "core/wire_real.h"
#include "platform/ipc.h"
#include "platform/net.h"

using namespace core;

namespace {

constexpr char kServerWindowMapping[] = "Korva Unsolicited Message Server - hWnd";
constexpr char kStartMapping[] = "Korva Unsolicited Message Function - Start Parameter";
constexpr char kStopMapping[] = "Korva Unsolicited Message Function - Stop Parameter";
constexpr char kClearMapping[] = "Korva Unsolicited Message Function - Clear Parameter";
constexpr char kMessageMapping[] = "Korva Unsolicited Message Server - Message%d";

constexpr std::uint32_t kMsgStart = 0x8196;
constexpr std::uint32_t kMsgStop = 0x83EA;
constexpr std::uint32_t kMsgClear = 0x8078;
constexpr std::uint32_t kServerTimeoutMs = 6000;
// Server answers from here up are refusals.
constexpr std::uint32_t kRefusals = 0x65000;
constexpr std::uint32_t kRefusedBusy = 0x65000;
constexpr std::uint32_t kRefusedHeld = 0x65001;
constexpr std::uint32_t kStopLeftToController = 0x65011;

constexpr std::uint32_t kMostMessageNumber = 16383;
constexpr std::int16_t kParamStopRule = 905;
constexpr std::uint8_t kStopRuleBit = 0x10;

constexpr std::uint16_t kCmdPmcRange = 0x8001;
constexpr std::uint16_t kCmdMacros = 167;
constexpr std::uint16_t kCmdRealtimeMacro = 479;
constexpr std::uint16_t kCmdRealtimeMacros = 476;

constexpr int kPrefix1 = 20;   // before the block count of 0x26
constexpr int kPrefix2 = 88;   // ... of 0x2A
constexpr int kReadCount1 = 24;   // the block count in the reply of 0x27
constexpr int kReadCount2 = 92;   // ... of 0x2B

// The parameter mappings have one name for every caller: the exchanges of this process that
// write one and tell the server of it take turns.
std::recursive_mutex& serverExchanges() {
    static std::recursive_mutex m;
    return m;
}

void checkType(unsigned short type) { require(type >= 1 && type <= 3, 3); }

// ---------------------------------------------------------------- the server

// 0 with the server's window, or 1 when it publishes none.
int findUnsolicitedServer(plat::WindowId& window) {
    plat::SharedMapping m;
    if (plat::SharedMapping::openRead(kServerWindowMapping, m) != plat::SharedMapping::Open::Mapped) return 1;
    if (m.size() < 4) return 1;
    std::memcpy(&window, m.data(), 4);
    return 0;
}

// Creates the mapping, fills it and gives the view up; the mapping stays until m closes.
bool publish(plat::SharedMapping& m, const char* name, const void* record, std::size_t size) {
    if (!m.create(name, size)) return false;
    std::memcpy(m.writable(), record, size);
    m.unmap();
    return true;
}

std::optional<std::uint32_t> tellServer(plat::WindowId server, std::uint32_t message) {
    const auto answer = plat::sendMessage(server, message, 1, 1, kServerTimeoutMs);
    if (!answer) return std::nullopt;
    return static_cast<std::uint32_t>(*answer);
}

// The connection's address and port in host order.
std::uint32_t hostAddress(const Handle& r) {
    const std::uint32_t ip = r.connection != nullptr ? r.connection->ip : 0;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&ip);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}
std::uint16_t hostPort(const Handle& r) { return r.connection != nullptr ? netOrder16(r.connection->port) : 0; }

template <class T>
void putHost(std::uint8_t* at, T v) {
    std::memcpy(at, &v, sizeof v);
}

// Takes a registration back; nothing of it may fail the call that needs it.
void undoRegistration(std::uint16_t id) {
    try {
        std::lock_guard turn(serverExchanges());
        plat::SharedMapping m;
        if (!publish(m, kClearMapping, &id, sizeof id)) return;
        plat::WindowId server = 0;
        if (findUnsolicitedServer(server) != 0) return;
        tellServer(server, kMsgClear);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- parameter blocks

[[noreturn]] void refuseField(std::uint16_t d1, std::uint16_t d2 = 0) { throw ErrObj(5, d1, d2, 1); }

// The stored request blocks of a parameter reply, at most the record's items: each one's
// header lies inside the reply, and its length word reaches no further than the reply.
template <class Item>
void walkStoredBlocks(const BlockReader& b, int countAt, int& items, Item&& item) {
    const int count = b.u16(countAt);
    items = std::min(count, static_cast<int>(UNSOLICITED_MAX_ITEMS));
    int at = countAt + 2;
    for (int i = 0; i < items; ++i) {
        const int length = b.u16(at);
        if (!b.has(at, kRequestHeader) || length < kRequestHeader || !b.has(at, length)) throw ErrObj(-17, 7, 4, 1);
        item(i, b.u16(at + 4), b.u16(at + 6), b.u32(at + 8), b.u32(at + 12), b.u32(at + 16));
        at += length;
    }
}

// The reply body of a parameter read as a bounded reader.
BlockReader readParameters(Handle& r, PduBuffer& pdu, unsigned short type, std::uint8_t pduType) {
    putBe16(pdu.body(), type);
    pdu.setBodyLength(2);
    r.transact(pdu, pduType);
    return BlockReader(pdu.body(), std::min<int>(pdu.bodyLength(), kPduMaxBody));
}

// ---------------------------------------------------------------- published messages

// Reads a message mapping in the host's order; nothing past the mapping is read.
class MappingReader {
public:
    MappingReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool has(std::size_t off, std::size_t count) const { return off <= n_ && count <= n_ - off; }
    std::uint16_t u16(std::size_t off) const {
        std::uint16_t v = 0;
        if (has(off, 2)) std::memcpy(&v, p_ + off, 2);
        return v;
    }
    const std::uint8_t* at(std::size_t off) const { return p_ + off; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

struct MessageItem {
    std::uint16_t kind;
    std::uint16_t attribute;
    std::uint16_t length;
    const std::uint8_t* bytes;
};

// Walks the message published under id: at most the record's entries, ending at an item of
// length 0; each item that is there whole goes to entry(i, item, format).
template <class Entry>
short readMessage(const char* name, unsigned short h, void* record, Entry&& entry) {
    const short id = static_cast<short>(h);
    try {
        require(record != nullptr, 2);
        char mapping[80];
        std::snprintf(mapping, sizeof mapping, kMessageMapping, static_cast<int>(id));
        plat::SharedMapping m;
        if (plat::SharedMapping::openRead(mapping, m) != plat::SharedMapping::Open::Mapped) throw ErrObj(5, 0, 0, 1);
        const MappingReader in(m.data(), m.size());
        if (!in.has(0, 4)) throw ErrObj(-17, 7, 4, 1);
        const std::uint16_t count = in.u16(0), format = in.u16(2);
        // The count as the record holds it: never more entries than it has.
        const int entries = std::min<int>(count, UNSOLICITED_MAX_ITEMS);
        RecordWriter(record, 2).u16(0, static_cast<std::uint16_t>(entries));
        const std::size_t head = format == 1 ? 4 : 6;
        std::size_t at = 4;
        for (int i = 0; i < entries; ++i) {
            if (!in.has(at, head)) throw ErrObj(-17, 7, 4, 1);
            MessageItem item{in.u16(at), format == 1 ? std::uint16_t(1) : in.u16(at + 2), in.u16(at + head - 2),
                             nullptr};
            at += head;
            if (item.length == 0) break;
            if (!in.has(at, item.length)) throw ErrObj(-17, 7, 4, 1);
            item.bytes = in.at(at);
            entry(i, item, format);
            at += item.length;
        }
        return 0;
    } catch (const ErrObj& e) {
        if (logOn(1)) {
            logStream ls;
            ls << "Error: " << name << "(" << id << " " << PtrText{record} << "): " << e;
        }
        return e.code;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

}  // namespace

// ---------------------------------------------------------------- registration

short body::cnc_unsolicstart(Handle& r, unsigned short type, void* window, uint32_t number, short count,
                             unsigned short* id) {
    require(id != nullptr, 2);
    *id = 0;
    checkType(type);
    require(number <= kMostMessageNumber, 4);
    require(count >= 1, 5);

    std::uint8_t start[20] = {};
    putHost(start + 0, hostAddress(r));
    putHost(start + 4, hostPort(r));
    putHost(start + 6, static_cast<std::uint16_t>(type));
    putHost(start + 8, static_cast<std::uint16_t>(count));
    putHost(start + 12, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)));
    putHost(start + 16, number);

    std::uint32_t answer = 0;
    {
        std::lock_guard turn(serverExchanges());
        plat::SharedMapping param;
        require(publish(param, kStartMapping, start, sizeof start), -6);
        plat::WindowId server = 0;
        require(findUnsolicitedServer(server) == 0, 1);
        const auto told = tellServer(server, kMsgStart);
        require(told.has_value(), 1);
        answer = *told;
    }
    if (answer >= kRefusals) {
        require(answer != kRefusedBusy, 10);
        require(answer != kRefusedHeld, -1);
        throw ErrObj(-6, 0, 0, 1);
    }

    // Registered: from here on a failure takes the registration back, whatever the id.
    const auto registered = static_cast<std::uint16_t>(answer);
    *id = registered;
    try {
        PduBuffer pdu;
        putBe16(pdu.body(), registered);
        putBe16(pdu.body() + 2, type);
        pdu.setBodyLength(4);
        r.transact(pdu, kTypeUnsolicStart);
    } catch (const ErrObj& e) {
        // The controller holds the type already: the registration stands.
        if (e.code == -1) {
            r.setDetail(0, 0, 0, 1);
            return 0;
        }
        undoRegistration(registered);
        throw;
    }
    return 0;
}

short body::cnc_unsolicstop(Handle& r, unsigned short type) {
    checkType(type);
    std::uint8_t stop[8] = {};
    putHost(stop + 0, hostAddress(r));
    putHost(stop + 4, hostPort(r));
    putHost(stop + 6, static_cast<std::uint16_t>(type));

    std::uint32_t answer = 0;
    std::uint8_t stopRule = 0;
    {
        std::lock_guard turn(serverExchanges());
        plat::SharedMapping param;
        require(publish(param, kStopMapping, stop, sizeof stop), -6);
        plat::WindowId server = 0;
        require(findUnsolicitedServer(server) == 0, 1);
        // The controller's rule for a stop the server leaves to it; unread, it does not allow it.
        TelmaParam p{};
        if (::cnc_rdparam(r.number, kParamStopRule, 0, 5, &p) == 0) stopRule = static_cast<std::uint8_t>(p.u.byteValue);
        const auto told = tellServer(server, kMsgStop);
        require(told.has_value(), 1);
        answer = *told;
    }
    if (answer >= kRefusals && answer != kStopLeftToController) throw ErrObj(-6, 0, 0, 1);

    PduBuffer pdu;
    putBe16(pdu.body(), type);
    pdu.setBodyLength(2);
    r.transact(pdu, kTypeUnsolicStop);
    if (answer == kStopLeftToController) require((stopRule & kStopRuleBit) != 0, 1);
    return 0;
}

// ---------------------------------------------------------------- parameter blocks

short body::cnc_wrunsolicprm(Handle& r, unsigned short type, const UnsolicitedParams* params) {
    checkType(type);
    require(params != nullptr, 2);
    const UnsolicitedParams& p = *params;
    if (p.signalArea != 5 && p.signalArea != 12) refuseField(3);
    if (p.signalAddress < 0) refuseField(4);
    if (p.settingA < 0) refuseField(5);
    if (p.settingB < 1) refuseField(6);
    if (p.settingC < 1 || p.settingC > p.settingB) refuseField(7);
    if (p.itemCount < 1 || p.itemCount > UNSOLICITED_MAX_ITEMS) refuseField(8);
    int total = 0;
    for (int i = 0; i < p.itemCount; ++i) {
        const UnsolicitedItem& it = p.items[i];
        if (it.kind != 1) refuseField(9);
        if (it.addressType < 0 || it.addressType > 12) refuseField(10);
        if (it.start < 0) refuseField(11);
        if (it.size < 0) refuseField(12);
        total += it.size;
    }
    if (total > 1430 - 16 * (p.itemCount - 1)) refuseField(12);
    // A text that is no dotted address is refused, never sent as the conversion's error value.
    char text[sizeof p.address + 1] = {};
    std::memcpy(text, p.address, sizeof p.address);
    std::uint32_t ipNet = 0;
    if (!plat::inetParse(text, ipNet)) refuseField(1);

    PduBuffer pdu;
    std::uint8_t* b = pdu.body();
    putBe16(b + 0, type);
    std::memcpy(b + 2, &ipNet, 4);   // network order: the first octet first
    putBe16(b + 6, p.port);
    putBe16(b + 8, p.signalArea);
    putBe32(b + 10, static_cast<std::uint32_t>(static_cast<std::int32_t>(p.signalAddress)));
    putBe16(b + 14, static_cast<std::uint16_t>(p.settingA));
    putBe16(b + 16, static_cast<std::uint16_t>(p.settingB));
    putBe16(b + 18, static_cast<std::uint16_t>(p.settingC));
    for (int i = 0; i < p.itemCount; ++i) {
        const UnsolicitedItem& it = p.items[i];
        pdu.appendBlock(RequestBlock(2, 1, kCmdPmcRange, it.start, it.start + it.size - 1, it.addressType, 0, 0, 0),
                        kPrefix1);
    }
    r.transact(pdu, kTypeUnsolicWrite);
    return 0;
}

short body::cnc_wrunsolicprm2(Handle& r, unsigned short type, const UnsolicitedParams2* params) {
    checkType(type);
    require(params != nullptr, 2);
    const UnsolicitedParams2& p = *params;
    if (p.signalKind < 1 || p.signalKind > 4) refuseField(2, 6);
    if (p.itemCount < 1 || p.itemCount > UNSOLICITED_MAX_ITEMS) refuseField(2, 14);

    PduBuffer pdu;
    std::uint8_t* b = pdu.body();
    putBe16(b + 0, type);
    std::memcpy(b + 2, p.address, sizeof p.address);
    putBe16(b + 66, static_cast<std::uint16_t>(p.port));
    putBe16(b + 68, p.settingA);
    putBe16(b + 70, p.settingB);
    putBe16(b + 72, p.settingC);
    putBe16(b + 74, p.signalKind);
    putBe16(b + 76, p.signalWord1);
    putBe16(b + 78, p.signalKind <= 2 ? p.signalWord2 : 0);
    putBe32(b + 80, p.valueA);
    putBe32(b + 84, p.valueB);
    for (int i = 0; i < p.itemCount; ++i) {
        const UnsolicitedItem2& it = p.items[i];
        const auto start = static_cast<std::int32_t>(it.start), count = static_cast<std::int32_t>(it.count);
        switch (it.kind) {
            case 1:
            case 2:
                pdu.appendBlock(RequestBlock(2, it.path, kCmdPmcRange, start,
                                             static_cast<std::int32_t>(it.start + it.count - 1), it.addressType, 0, 0, 0),
                                kPrefix2);
                break;
            case 3: pdu.appendBlock(RequestBlock(1, it.path, kCmdMacros, start, count, 0, 0, 0, 0), kPrefix2); break;
            case 4: pdu.appendBlock(RequestBlock(1, it.path, kCmdRealtimeMacro, start, count, 0, 0, 0, 0), kPrefix2); break;
            case 5: pdu.appendBlock(RequestBlock(1, it.path, kCmdRealtimeMacros, start, count, 0, 0, 0, 0), kPrefix2); break;
            default: refuseField(2, 15);
        }
    }
    r.transact(pdu, kTypeUnsolicWrite2);
    return 0;
}

// The readers decode into a copy of the caller's record and hand it over whole once the reply
// has proved readable: a refused reply leaves the record as it was.
short body::cnc_rdunsolicprm(Handle& r, unsigned short type, UnsolicitedParams* out) {
    checkType(type);
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = readParameters(r, pdu, type, kTypeUnsolicRead);
    UnsolicitedParams p = *out;
    const std::uint32_t ip = b.u32(2);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 0xFF),
                                int((ip >> 8) & 0xFF), int(ip & 0xFF));
    std::memcpy(p.address, text, static_cast<std::size_t>(n) + 1);
    p.port = b.u16(6);
    p.signalArea = b.u16(8);
    p.signalAddress = static_cast<std::int16_t>(b.u32(10));
    p.settingA = b.i16(14);
    p.settingB = b.i16(16);
    p.settingC = b.i16(18);
    int items = 0;
    walkStoredBlocks(b, kReadCount1, items, [&](int i, std::uint16_t, std::uint16_t cmd, std::uint32_t a1,
                                                 std::uint32_t a2, std::uint32_t a3) {
        if (cmd != kCmdPmcRange) throw ErrObj(9, 0, 0, 1);
        UnsolicitedItem& it = p.items[i];
        it.kind = 1;
        it.addressType = static_cast<std::int16_t>(a3);
        it.start = static_cast<std::int16_t>(a1);
        it.size = static_cast<std::int16_t>(a2 - a1 + 1);
    });
    p.itemCount = static_cast<std::int16_t>(items);
    *out = p;
    return 0;
}

short body::cnc_rdunsolicprm2(Handle& r, unsigned short type, UnsolicitedParams2* out) {
    checkType(type);
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = readParameters(r, pdu, type, kTypeUnsolicRead2);
    UnsolicitedParams2 p = *out;
    b.bytes(2, p.address, sizeof p.address);
    p.port = b.u16(66);
    p.settingA = b.u16(68);
    p.settingB = b.u16(70);
    p.settingC = b.u16(72);
    p.signalKind = b.u16(78);
    p.signalWord1 = b.u16(80);
    if (p.signalKind == 1 || p.signalKind == 2) p.signalWord2 = b.u16(82);
    p.valueA = b.u32(84);
    p.valueB = b.u32(88);
    int items = 0;
    walkStoredBlocks(b, kReadCount2, items, [&](int i, std::uint16_t path, std::uint16_t cmd, std::uint32_t a1,
                                                 std::uint32_t a2, std::uint32_t a3) {
        UnsolicitedItem2& it = p.items[i];
        it.path = path;
        it.start = a1;
        switch (cmd) {
            case kCmdPmcRange:
                it.kind = 1;
                it.addressType = static_cast<std::int16_t>(a3);
                it.count = a2 - a1 + 1;
                break;
            case kCmdMacros: it.kind = 3; it.count = a2; break;
            case kCmdRealtimeMacro: it.kind = 4; it.count = a2; break;
            case kCmdRealtimeMacros: it.kind = 5; it.count = a2; break;
            default: throw ErrObj(9, 0, 0, 1);
        }
    });
    p.itemCount = static_cast<std::uint16_t>(items);
    *out = p;
    return 0;
}

// ---------------------------------------------------------------- published messages

short body::cnc_rdunsolicmsg(unsigned short id, UnsolicitedMessage* message) {
    return readMessage("cnc_rdunsolicmsg", id, message, [&](int i, const MessageItem& item, std::uint16_t format) {
        // Bytes only: kind 1 in the short item form, kind 2 in the long one.
        require(item.kind == (format == 1 ? 1 : 2), 4);
        UnsolicitedMessageEntry& e = message->entries[i];
        require(e.data != nullptr, 2);
        e.length = item.length;
        std::memcpy(e.data, item.bytes, item.length);
    });
}

short body::cnc_rdunsolicmsg2(unsigned short id, UnsolicitedMessage2* message) {
    return readMessage("cnc_rdunsolicmsg2", id, message, [&](int i, const MessageItem& item, std::uint16_t format) {
        UnsolicitedMessageEntry2& e = message->entries[i];
        const bool bytes = format == 1 ? item.kind == 1 : item.kind == 2;
        require(bytes || (format != 1 && item.kind >= 3 && item.kind <= 5), 4);
        require(e.data != nullptr, 2);
        e.attribute = item.attribute;
        if (bytes) {
            e.kind = 1;
            e.length = item.length;
            std::memcpy(e.data, item.bytes, item.length);
            return;
        }
        e.kind = item.kind;
        e.length = item.length / 8u;
        auto* values = static_cast<std::uint8_t*>(e.data);
        for (std::uint32_t k = 0; k < e.length; ++k) {
            const double v = ntohDouble(item.bytes + 8 * k);
            std::memcpy(values + sizeof(double) * k, &v, sizeof v);
        }
    });
}
