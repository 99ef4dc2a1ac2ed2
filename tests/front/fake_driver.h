// An optical-link driver for tests: a node table with per-node memory, scripted status bytes,
// versions and refusals, and a log of every request and read it received.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "multi/front.h"
#include "platform/optlink.h"

namespace fake {

using front::Request;

// One simulated node: scripted answers for Device::control and the memory that Device::read
// serves. The defaults describe a present node that refuses nothing.
struct Node {
    std::int32_t attribute = 0x11;
    std::int32_t status = 1;
    std::int32_t type = 1;
    char name[20] = "node";
    bool refusePlain = false;
    bool refuseShared = false;
    std::uint32_t version = 7;
    std::uint32_t window = (2u << 26) | 0x100000u;   // segment 2, base 0x100000
    std::map<std::uint32_t, std::uint8_t> mem;       // by device address
    std::deque<std::uint8_t> statusBytes;            // next answers, then defaultStatus
    std::uint8_t defaultStatus = 0x40;

    // Stores the low n bytes of value, lowest byte first: 0x000F over two bytes gives 0x0F, then
    // 0x00.
    void put(std::uint32_t address, std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) mem[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void putWindow(std::uint32_t offset, std::uint32_t value, int n) {
        // Splits the window word into a 5-bit segment and a 26-bit base. The default 0x08100000
        // gives segment 2 and base 0x100000. The current window is used, so change it before
        // writing through it.
        put(front::windowAddress((window >> 26) & 0x1F, window & 0x3FFFFFF, offset), value, n);
    }
    // Registers of a healthy node whose memory is ready.
    void ready() {
        // The zero is written out because a read leaves bytes without a map entry untouched in the
        // caller's buffer.
        put(0x400000, 0, 2);
        put(0x400006, 0x000F, 2);
        put(0x400002, 0x0001, 2);
        putWindow(0xD0004, 0x0008, 2);
    }
};

struct Entry {
    bool isRead;
    std::uint32_t code;     // request code, or the device address of a read
    std::uint32_t in;       // first input word, or the read's OffsetHigh
    // Input length of a request, or the number of bytes a read asked for.
    std::uint32_t n;
    bool lockHeld;          // for reads: the node's shared-access mutex was held
};

// State shared by the tests and every open Device. Device, open() and requests() lock m, but tests
// set the fields directly, so they should do so while no other thread is using the driver.
struct Driver {
    std::mutex m;
    bool present = true;
    std::int32_t count = 8;
    std::set<Request> failing;
    std::map<std::uint32_t, Node> nodes;
    std::vector<Entry> log;
    int opened = 0;
    int closed = 0;

    int requests(Request r) {
        std::lock_guard<std::mutex> g(m);
        int k = 0;
        // Refused requests count too, since control() logs before it decides. The code is built
        // with the same second argument as in control(), so both recognise the same requests.
        for (auto& e : log) k += !e.isRead && e.code == front::controlCode(r, true);
        return k;
    }
};

inline Driver& driver() {
    static Driver d;
    return d;
}

// Keeps no state of its own: all devices act on the one driver(), so what a test scripts applies
// to handles already open.
class Device final : public plat::OptlDevice {
public:
    ~Device() override {
        std::lock_guard<std::mutex> g(driver().m);
        ++driver().closed;
    }
    bool control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out, std::uint32_t) override {
        Driver& d = driver();
        std::lock_guard<std::mutex> g(d.m);
        std::uint32_t word = 0;
        // The word stays 0 when there is no input or fewer than four bytes.
        if (in && inLength >= 4) std::memcpy(&word, in, 4);
        d.log.push_back({false, code, word, inLength, false});
        Request r{};
        bool known = false;
        // Finds the request by trying each enumerator from 0 up to Window, so a value added after
        // Window would be refused as unknown.
        for (int i = 0; i <= static_cast<int>(Request::Window); ++i)
            if (front::controlCode(static_cast<Request>(i), true) == code) r = static_cast<Request>(i), known = true;
        if (!known || d.failing.count(r)) return false;
        // Answered before the node lookup, because the count belongs to no node.
        if (r == Request::NodeCount) return put32(out, static_cast<std::uint32_t>(d.count));
        // The low 16 bits are the node and bit 16 asks for shared access: 0x10003 is node 3,
        // shared.
        auto it = d.nodes.find(word & 0xFFFF);
        if (it == d.nodes.end()) return false;
        Node& n = it->second;
        switch (r) {
        case Request::NodeStatus: return put32(out, static_cast<std::uint32_t>(n.status));
        case Request::Attribute: return put32(out, static_cast<std::uint32_t>(n.attribute));
        case Request::ControllerType: return put32(out, static_cast<std::uint32_t>(n.type));
        case Request::NodeName: std::memcpy(out, n.name, 20); return true;
        case Request::Attach:
            if (word & 0x10000 ? n.refuseShared : n.refusePlain) return false;
            return put32(out, n.version);
        case Request::Window: return put32(out, n.window);
        case Request::LinkStatus: {
            std::uint8_t s = n.defaultStatus;
            // Each request uses up one scripted byte: with 0x10 queued the answers are 0x10, then
            // 0x40 from then on.
            if (!n.statusBytes.empty()) s = n.statusBytes.front(), n.statusBytes.pop_front();
            *static_cast<std::uint8_t*>(out) = s;
            return true;
        }
        default: return false;
        }
    }
    void read(void* buffer, std::uint32_t n, std::uint32_t offset, std::uint32_t offsetHigh) override {
        const std::uint32_t node = offsetHigh & 0xFFFF;
        bool held = false;
        // For a shared read, checks that the caller holds the node's mutex by trying to take it
        // through a second object. Failure to get it means it is held; if it is obtained, it is
        // released at once so that the probe leaves no lock behind. Plain reads log false.
        if (offsetHigh & 0x10000) {
            char name[48];
            std::snprintf(name, sizeof name, "Global\\KorvaOptlMemIOMutex%u", node);
            auto other = plat::NamedMutex::create(name);
            held = other && !other->tryWait();
            if (other && !held) other->release();
        }
        Driver& d = driver();
        std::lock_guard<std::mutex> g(d.m);
        d.log.push_back({true, offset, offsetHigh, n, held});
        auto it = d.nodes.find(node);
        if (it == d.nodes.end()) return;
        // Bytes with no map entry are skipped, so the caller's buffer keeps what it had there.
        for (std::uint32_t i = 0; i < n; ++i)
            if (auto b = it->second.mem.find(offset + i); b != it->second.mem.end())
                static_cast<std::uint8_t*>(buffer)[i] = b->second;
    }
private:
    static bool put32(void* out, std::uint32_t v) {
        std::memcpy(out, &v, 4);
        return true;
    }
};

inline std::unique_ptr<plat::OptlDevice> open() {
    Driver& d = driver();
    std::lock_guard<std::mutex> g(d.m);
    if (!d.present) return nullptr;
    // Counted only on success, so opened and closed match once every device has been destroyed.
    ++d.opened;
    return std::make_unique<Device>();
}

// The series chain: p1 at 0x0C, p2 at p1+0x104, p3 at p2+4, the code at p3+4/5, the version
// in the high byte of the word at p3+0x28.
template <class Put>
void writeChain(Put put, std::uint32_t p1, const char* code, std::uint8_t version) {
    // With p1 = 0x1000, p2 is 0x1200 and p3 is 0x1400: the word at 0x1104 holds 0x1200, the one at
    // 0x1204 holds 0x1400, and the code bytes land at 0x1404 and 0x1405.
    const std::uint32_t p2 = p1 + 0x200, p3 = p1 + 0x400;
    put(0x0C, p1, 4);
    put(p1 + 0x104, p2, 4);
    put(p2 + 4, p3, 4);
    put(p3 + 4, static_cast<std::uint8_t>(code[0]), 1);
    put(p3 + 5, static_cast<std::uint8_t>(code[1]), 1);
    // Version 3 is written as 0x0300, so with the low byte first it lands at p3+0x29.
    put(p3 + 0x28, static_cast<std::uint32_t>(version) << 8, 2);
}

}  // namespace fake
