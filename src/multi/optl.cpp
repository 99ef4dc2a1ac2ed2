// Optical-link node queries, node memory access and the controller-series probe.
#include "multi/front.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/optlink.h"

namespace front {

namespace {

// Asks the optical-link driver about its nodes and works out which series group a controller
// belongs to. For a real node the probe attaches to the device, checks the link, finds the memory
// window and then follows a pointer chain through it. Node 9 runs the same chain over a shared
// memory view. Read faults inside the chain travel as exceptions and become return codes in
// probeSeries.
struct CodePair { std::uint32_t nt, legacy; };
// Rows stand in the order of the Request enum, because controlCode uses the enum value as the
// index.
constexpr CodePair kCodes[] = {
    {0x9C406004u, 0x01}, {0x9C406008u, 0x02}, {0x9C40600Cu, 0x03}, {0x9C406010u, 0x04},
    {0x9C406040u, 0x10}, {0x9C406044u, 0x11}, {0x9C406050u, 0x9C406050u}, {0x9C406058u, 0x14},
};

// 0 means not known yet. A count of zero is not stored, so the driver is asked again next time.
std::atomic<std::int32_t> nodeCountCache{0};

bool ask(plat::OptlDevice& d, bool nt, Request r, std::uint32_t node, void* out, std::uint32_t n) {
    return d.control(controlCode(r, nt), &node, sizeof node, out, n);
}

}  // namespace

std::uint32_t controlCode(Request r, bool nt) {
    const auto& c = kCodes[static_cast<int>(r)];
    return nt ? c.nt : c.legacy;
}

short cnc_rdnodecnt(std::int32_t* count) {
    if (const std::int32_t cached = nodeCountCache.load(std::memory_order_acquire)) {
        *count = cached;
        return kOk;
    }
    auto dev = plat::openOptlDevice();
    if (!dev) return kNoDriver;
    std::int32_t n = 0;
    if (!dev->control(controlCode(Request::NodeCount, plat::isNtGeneration()), nullptr, 0, &n, sizeof n))
        return kNoDriver;
    *count = n;
    if (n != 0) nodeCountCache.store(n, std::memory_order_release);
    return kOk;
}

// Takes a fresh count from the driver instead of the cached one to check the range. If a later
// request fails, the fields already read stay filled in.
short cnc_rdnoderec(std::int32_t node, NodeRecord* rec) {
    auto dev = plat::openOptlDevice();
    if (!dev) return kNoDriver;
    const bool nt = plat::isNtGeneration();
    std::int32_t count = 0;
    if (!dev->control(controlCode(Request::NodeCount, nt), nullptr, 0, &count, sizeof count)) return kNoDriver;
    if (node < 0 || node >= count) return kNotPresent;
    const auto n = static_cast<std::uint32_t>(node);
    rec->node = node;
    if (!ask(*dev, nt, Request::Attribute, n, &rec->attribute, 4)) return kNoDriver;
    if (!ask(*dev, nt, Request::NodeStatus, n, &rec->status, 4)) return kNoDriver;
    if (!ask(*dev, nt, Request::ControllerType, n, &rec->controllerType, 4)) return kNoDriver;
    if (!ask(*dev, nt, Request::NodeName, n, rec->name, sizeof rec->name)) return kNoDriver;
    return kOk;
}

std::uint32_t segmentedAddress(std::uint32_t segment, std::uint32_t offset) {
    // Segment 1 with offset 0x10 gives 0x84000010. The mask keeps the offset from carrying into
    // the segment bits.
    return ((segment + 32u) << 26) + (offset & 0x3FFFFFFu);
}

std::uint32_t windowAddress(std::uint32_t segment, std::uint32_t base, std::uint32_t o) {
    return segmentedAddress(segment, (o & 0xFFFFFu) + base);
}

int classifySeries(std::uint16_t code, std::uint8_t version, bool simulator) {
    // Packs two characters with the first in the high byte, so "J7" is 0x4A37, the layout
    // readAndClassify builds.
    auto is = [code](const char* s) { return code == ((static_cast<unsigned>(s[0]) << 8) | static_cast<unsigned char>(s[1])); };
    if (is("J7")) return version < 6 ? 1 : 0;
    for (const char* s : {"Q1", "Q2", "Q4", "Q6", "K2", "K3", "K5"})
        if (is(s)) return 0;
    if (is("R8") || is("R9")) return simulator ? kNoFunction : 0;
    return kNoFunction;
}

namespace {

// A window read whose all-ones value the link does not vouch for.
struct LinkReadFault {};
// A simulator read that would leave the published memory.
struct OutsideView {};

// attach must succeed before the other calls, which use dev_ unchecked, and prepareMemory must
// succeed before readWindow, which needs segment_ and base_.
class NodeProbe {
public:
    explicit NodeProbe(std::uint32_t node) : node_(node) {}
    ~NodeProbe() { detach(); }

    short attach() {
        dev_ = plat::openOptlDevice();
        if (!dev_) return kNoDriver;
        nt_ = plat::isNtGeneration();
        std::uint32_t version = 0;
        std::uint32_t in = node_;
        // When the plain attach is refused, a second try sets bit 16 of the node number. That mode
        // needs the named mutex around reads, one mutex per node.
        if (!dev_->control(controlCode(Request::Attach, nt_), &in, 4, &version, 4)) {
            in = node_ | 0x10000u;
            version = 0;
            if (dev_->control(controlCode(Request::Attach, nt_), &in, 4, &version, 4)) {
                char name[48];
                std::snprintf(name, sizeof name, "Global\\KorvaOptlMemIOMutex%u", node_);
                mutex_ = plat::NamedMutex::create(name);
                if (!mutex_) {
                    dev_.reset();
                    return kNoDriver;
                }
            } else {
                version = 0;
            }
        }
        // Also catches two refused attaches, since version was reset to 0.
        if (version < 5) {
            detach();
            return kNoDriver;
        }
        return kOk;
    }

    void detach() {
        mutex_.reset();
        dev_.reset();
    }

    std::uint8_t statusByte() {
        unsigned char req[8] = {};
        std::memcpy(req, &node_, 4);
        const std::uint16_t selector = 9;
        std::memcpy(req + 4, &selector, 2);
        std::uint8_t s = 0;
        // A failed request reads as 0, so bit 0x40 is clear and the callers see a link that is
        // down.
        if (!dev_->control(controlCode(Request::LinkStatus, nt_), req, sizeof req, &s, 1)) return 0;
        return s;
    }

    // n bytes at a device address, preset to all ones, under the node's mutex when shared.
    std::uint32_t readRaw(std::uint32_t address, std::uint32_t n) {
        // If the read leaves the buffer untouched, the result is all ones, the value readWindow
        // treats as doubtful.
        unsigned char b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        {
            struct Hold {
                plat::NamedMutex* m;
                explicit Hold(plat::NamedMutex* mm) : m(mm) { if (m) m->wait(); }
                ~Hold() { if (m) m->release(); }
            } hold(mutex_.get());
            dev_->read(b, n, address, node_ | (mutex_ ? 0x10000u : 0u));
        }
        std::uint32_t v = 0;
        for (std::uint32_t i = n; i-- > 0;) v = (v << 8) | b[i];  // least significant first
        return v;
    }

    std::uint32_t readWindow(std::uint32_t offset, std::uint32_t n) {
        const std::uint32_t v = readRaw(windowAddress(segment_, base_, offset), n);
        // Four bytes are a separate case because shifting a 32-bit value by 32 is undefined. For n
        // = 2 this is 0xFFFF.
        const std::uint32_t ones = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
        // All ones can be real data, so it is accepted when the status has 0x40 set and 0x20
        // clear.
        if (v == ones && (statusByte() & 0x60) != 0x40) throw LinkReadFault{};
        return v;
    }

    // The status is taken after the word, so it tells whether the link was still up once the read
    // was done.
    std::uint16_t wordWithStatus(std::uint32_t address, std::uint8_t& status) {
        const auto w = static_cast<std::uint16_t>(readRaw(address, 2));
        status = statusByte();
        return w;
    }

    // Bit 0x40 is tested first, as the word means nothing without it. Status 0x60 with word 0x0001
    // gives -11.
    short checkLinkStatus() {
        std::uint8_t s = 0;
        const std::uint16_t w = wordWithStatus(0x400000, s);
        if (!(s & 0x40)) return -9;
        if (!(s & 0x20)) return (w & 0x0008) ? -5 : kOk;
        if (w & 0x3F00) return -4;
        return (w & 0x0001) ? -11 : -10;
    }

    short prepareMemory() {
        std::uint8_t s = 0;
        std::uint16_t w = wordWithStatus(0x400006, s);
        if (!(s & 0x40)) return -9;
        if (!(w & 0x000F)) return -1;
        w = wordWithStatus(0x400002, s);
        if (!(s & 0x40)) return -9;
        if (!(w & 0x0001)) return -1;
        std::uint32_t window = 0;
        if (!ask(*dev_, nt_, Request::Window, node_, &window, 4) || window == 0) return kNoDriver;
        // Window 0x84100000 gives segment 1 and base 0x100000; segmentedAddress adds the 32 back,
        // which restores the top bit.
        segment_ = (window >> 26) & 0x1F;
        base_ = window & 0x3FFFFFFu;
        // Reads through readRaw rather than readWindow, because the status is tested here and
        // gives its own code.
        w = wordWithStatus(windowAddress(segment_, base_, 0xD0004), s);
        if (!(s & 0x40)) return -9;
        if (!(w & 0x0008)) return -1;
        return kOk;
    }

private:
    std::uint32_t node_;
    bool nt_ = true;
    std::unique_ptr<plat::OptlDevice> dev_;
    std::unique_ptr<plat::NamedMutex> mutex_;
    std::uint32_t segment_ = 0;
    std::uint32_t base_ = 0;
};

class SimulatorProbe {
public:
    explicit SimulatorProbe(const plat::SharedView& v) : v_(v) {}
    std::uint32_t read(std::uint32_t address, std::uint32_t n) const {
        // Addresses below 0x40000 lie 0x200000 further on in the view, so 0x0C is read at
        // 0x20000C. The 64-bit sum cannot wrap past the size check.
        const std::uint64_t off = address < 0x40000u ? 0x200000ull + address : address;
        if (off + n > v_.size()) throw OutsideView{};
        std::uint32_t v = 0;
        for (std::uint32_t i = n; i-- > 0;) v = (v << 8) | v_.data()[off + i];
        return v;
    }
private:
    // A reference only: the view must outlive the probe.
    const plat::SharedView& v_;
};

// The pointer chain to the series code and version; 32-bit arithmetic throughout.
template <class Read>
int readAndClassify(Read read, bool simulator) {
    const std::uint32_t p1 = read(0x0Cu, 4);
    const std::uint32_t p2 = read(p1 + 0x104u, 4);
    const std::uint32_t p3 = read(p2 + 4u, 4);
    const auto code = static_cast<std::uint16_t>((read(p3 + 4u, 1) << 8) | read(p3 + 5u, 1));
    // The version is the high byte of a little-endian word, so a word of 0x0612 gives version 6.
    const auto version = static_cast<std::uint8_t>(read(p3 + 0x28u, 2) >> 8);
    return classifySeries(code, version, simulator);
}

}  // namespace

// group is written only when a group was found; otherwise the caller's starting value stays.
short probeSeries(std::uint32_t node, int& group) {
    if (node == 9) {
        auto view = plat::SharedView::openReadOnly("OPTL_LNKMEM");
        if (!view) return kNoDriver;
        SimulatorProbe sim(*view);
        try {
            const int g = readAndClassify([&](std::uint32_t a, std::uint32_t n) { return sim.read(a, n); }, true);
            if (g < 0) return static_cast<short>(g);
            group = g;
            return kOk;
        } catch (const OutsideView&) {
            return kNoFunction;
        }
    }
    NodeProbe probe(node);
    if (const short r = probe.attach()) return r;
    try {
        if (const short r = probe.checkLinkStatus()) return r;
        if (const short r = probe.prepareMemory()) return r;
        const int g = readAndClassify([&](std::uint32_t a, std::uint32_t n) { return probe.readWindow(a, n); }, false);
        if (g < 0) return static_cast<short>(g);
        group = g;
        return kOk;
    } catch (const LinkReadFault&) {
        // The link is checked again to find the reason for the fault. If it now looks good, this
        // returns kOk with group still unset, which the callers turn into kNoFunction.
        return probe.checkLinkStatus();
    }
}

}  // namespace front
