#include "core/sockpair.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/byteorder.h"
#include "core/errobj.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/pdu.h"
#include "core/reader.h"
#include "platform/net.h"
#include "platform/sys.h"

namespace core {

namespace {
std::atomic<bool> g_unloading{false};
std::atomic<std::uint32_t> g_unloadStart{0};

constexpr std::uint16_t kTypeCodeT = 0x2054;   // " T"
constexpr std::uint16_t kCmdSystemRecord = 24;
constexpr std::uint16_t kCmdClass2Words = 140;
// Every close wait of an unload together ends within this time, whatever the handles'
// time-outs and the controllers: a close that would start later is not sent.
constexpr std::uint32_t kUnloadBoundMs = 4000;

void openChannel(Socket& s, int timeoutSeconds, PduBuffer& buf, std::uint16_t channel) {
    buf.setBodyLength(2);
    putBe16(buf.body(), channel);
    SockPair::exchange(s, timeoutSeconds, buf, kTypeOpen);
}

void closeChannel(Socket& s, int timeoutSeconds, PduBuffer& buf) {
    buf.setBodyLength(0);
    SockPair::exchange(s, timeoutSeconds, buf, kTypeClose);
}
}  // namespace

void setUnloading(bool on) {
    g_unloadStart.store(plat::tickMs());
    g_unloading.store(on);
}

std::optional<int> closeTimeout(int timeoutSeconds) {
    if (!g_unloading.load()) return timeoutSeconds;
    const std::uint32_t spent = plat::tickMs() - g_unloadStart.load();
    if (spent >= kUnloadBoundMs) return std::nullopt;
    // A wait of T seconds gives up once more than T whole seconds have passed: T + 1 at most.
    const int left = static_cast<int>((kUnloadBoundMs - spent) / 1000u) - 1;
    if (left < 1) return std::nullopt;
    return (timeoutSeconds <= 0 || timeoutSeconds > left) ? left : timeoutSeconds;
}

SockPair::SockPair(std::uint32_t ipNet, std::uint16_t portNet) : ip(ipNet), port(portNet) {}

SockPair::~SockPair() {
    try {
        deactivate(0);
    } catch (const ErrObj&) {
    }
}

void SockPair::createSyncObjects() {
    if (!ioMutex) ioMutex = std::make_unique<plat::RecursiveMutex>();
    if (!refMutex) refMutex = std::make_unique<plat::RecursiveMutex>();
    // A mutex the system refused would lock nothing: fail as when resources run out.
    if (!ioMutex->usable() || !refMutex->usable()) throw std::bad_alloc();
}

int SockPair::addRef() {
    Lock l(refMutex.get());
    return ++refCount;
}

int SockPair::release() {
    Lock l(refMutex.get());
    return --refCount;
}

void SockPair::exchange(Socket& socket, int timeoutSeconds, PduBuffer& buffer, std::uint8_t type) {
    buffer.send(socket, timeoutSeconds, type, kDirRequest);
    if (type != kTypeClose) {
        buffer.receive(socket, timeoutSeconds, type);
        return;
    }
    std::uint32_t start = plat::tickMs();
    std::uint32_t last = start;
    for (;;) {
        buffer.receive(socket, timeoutSeconds, 0);
        if (timeoutSeconds > 0 && static_cast<int>((last - start) / 1000u) > timeoutSeconds)
            throw ErrObj(-16, 9, 5, 1);
        last = plat::tickMs();
        if (buffer.type() == kTypeClose) return;
    }
}

void SockPair::activate(int timeoutSeconds) {
    // Only openings that fail while this user waits are reported to it, not older ones.
    const std::uint64_t failuresBefore = failedOpenings_.load();
    Lock io(ioMutex.get(), false);
    bool waited = false;
    if (!io.wait(0)) {
        io.wait(plat::kInfinite);
        waited = true;
    }
    if (active.load()) {
        TELMA_LOG(2) << "Socket has been opened at the activate time. (may be half-open)";
        return;
    }
    if (waited && failedOpenings_.load() != failuresBefore) {
        TELMA_LOG(1) << "Socket has been broken in another thread blocking here.";
        throw ErrObj(-16, 10, 0, 1);
    }
    try {
        PduBuffer buf;
        if (!sock1.create()) throw ErrObj(-16, 1, 0, 1);
        if (!sock2.create()) throw ErrObj(-16, 1, 0, 1);
        sock2.setNoDelay(1);
        if (!sock1.connect(ip, port, timeoutSeconds)) throw ErrObj(-16, 2, 0, 1);
        openChannel(sock1, timeoutSeconds, buf, 1);
        if (!sock2.connect(ip, port, timeoutSeconds)) throw ErrObj(-16, 2, 0, 1);
        openChannel(sock2, timeoutSeconds, buf, 2);
        active.store(true);
        protocolVersion = buf.version();
        if (protocolVersion < 3)
            decodeOldOpenReply(timeoutSeconds, buf);
        else
            decodeNewOpenReply(timeoutSeconds, buf);
        TELMA_LOG(1) << "Circuit is created:" << " IP = " << plat::inetNtoa(ip) << " port = " << netOrder16(port)
                     << " sock1 = " << sock1.printable() << " sock2 = " << sock2.printable();
    } catch (...) {
        if (active.load()) sendCloses(timeoutSeconds, false);
        active.store(false);
        failedOpenings_.fetch_add(1);
        sock1.close();
        sock2.close();
        throw;
    }
}

void SockPair::sendCloses(int timeoutSeconds, bool rethrow) {
    PduBuffer buf;
    try {
        // Each close gets what is left of the unload's bound; none is left: not sent.
        for (Socket* s : {&sock1, &sock2}) {
            const std::optional<int> t = closeTimeout(timeoutSeconds);
            if (!t) return;
            closeChannel(*s, *t, buf);
        }
    } catch (const ErrObj&) {
        if (rethrow) throw;
    }
}

bool SockPair::deactivate(int timeoutSeconds) {
    Lock ref(refMutex.get());
    if (refCount <= 0) return false;
    if (refCount > 1) {
        // Not the last user: the user goes here, under the count's mutex, so that of two
        // users leaving at once exactly one sees itself last and closes.
        --refCount;
        TELMA_LOG(2) << "Socket is not closed at the deactivate time. (may be half-open)";
        return false;
    }
    // The last user: take the I/O mutex, then let the count go, so that opens of other
    // controllers (which take the table mutex, then this count) never wait on the close I/O.
    // A new user that arrives meanwhile waits on the I/O mutex and then opens anew. The last
    // user's count is dropped by the table.
    Lock io(ioMutex.get());
    ref.release();
    bool failed = false;
    ErrObj error(0, 0, 0, 1);
    if (active.load()) {
        try {
            sendCloses(timeoutSeconds, true);
        } catch (const ErrObj& e) {
            failed = true;
            error = e;
        }
    }
    active.store(false);
    sock1.close();
    sock2.close();
    TELMA_LOG(1) << "Circuit was closed:" << " IP = " << plat::inetNtoa(ip) << " port = " << netOrder16(port);
    if (failed) throw error;
    return true;
}

void SockPair::followUp(int timeoutSeconds, int pathsInReply, bool withClass2Words) {
    PduBuffer req;
    for (int i = 0; i < pathsInReply; ++i) {
        if (controllerInfo.paths[i].pathTypeCode() == 0) continue;
        req.appendBlock(RequestBlock(1, static_cast<std::uint16_t>(i + 1), kCmdSystemRecord, 0, 0, 0, 0, 0, 0));
    }
    if (withClass2Words) req.appendBlock(RequestBlock(1, 1, kCmdClass2Words, 0, 0, 0, 0, 0, 0));
    exchange(sock2, timeoutSeconds, req, kTypeRequest);

    int k = 0;
    for (int i = 0; i < pathsInReply; ++i) {
        if (controllerInfo.paths[i].pathTypeCode() == 0) continue;
        BlockReader r(req.checkedBlock(k++));
        std::uint8_t* rec = pathSystemInfo[i].bytes;
        std::uint16_t w0 = r.u16(0), w1 = r.u16(2);
        std::memcpy(rec, &w0, 2);
        std::memcpy(rec + 2, &w1, 2);
        r.bytes(4, rec + 4, 14);
    }
    if (withClass2Words) {
        BlockReader r(req.checkedBlock(k));
        controllerInfo.head[8] = r.u16(0);
        controllerInfo.head[9] = r.u16(2);
    }
}

void SockPair::decodeOldOpenReply(int timeoutSeconds, const PduBuffer& reply) {
    controllerInfo = ControllerInfo{};
    for (auto& p : pathSystemInfo) p = PathSystemRecord{};
    auto w = [&](int i) { return reply.bodyWord(i); };
    int n = w(4) < kMaxPaths ? w(4) : kMaxPaths;   // the records hold 15 paths; the rest is not asked for
    std::uint16_t* h = controllerInfo.head;
    h[1] = w(1);
    h[3] = w(2);
    h[4] = w(3);
    h[5] = static_cast<std::uint16_t>(n);
    h[11] = w(5);
    h[14] = w(2);
    h[15] = w(6);
    h[16] = w(7);
    bool class2 = controllerInfo.controllerClass() == 2;
    for (int i = 0; i < n; ++i) {
        int e = 8 + 4 * i;
        if (w(e) == 0) continue;
        std::uint16_t* p = controllerInfo.paths[i].w;
        p[0] = w(e);
        p[1] = w(e) == kTypeCodeT ? 2 : 1;
        p[2] = w(e + 1);
        p[3] = w(e + 2);
        p[4] = w(e + 2);
        p[5] = w(e + 3);
        p[6] = class2 ? controllerInfo.maxAxisCount() : w(e + 2);
        p[8] = w(e + 3);
    }
    followUp(timeoutSeconds, n, class2);
}

void SockPair::decodeNewOpenReply(int timeoutSeconds, const PduBuffer& reply) {
    controllerInfo = ControllerInfo{};
    for (auto& p : pathSystemInfo) p = PathSystemRecord{};
    auto w = [&](int i) { return reply.bodyWord(i); };
    std::uint16_t* h = controllerInfo.head;
    h[2] = w(2);
    int level = h[2];
    int n = w(5) < kMaxPaths ? w(5) : kMaxPaths;
    for (int i : {1, 3, 4, 6, 8, 9, 10, 11, 12}) h[i] = w(i);
    h[5] = static_cast<std::uint16_t>(n);
    h[14] = w(3);
    h[17] = w(15);
    h[18] = level >= 3 ? w(16) : 0;
    for (int i = 0; i < n; ++i) {
        int e = 20 + 16 * i;
        if (w(e) == 0) continue;
        std::uint16_t* p = controllerInfo.paths[i].w;
        p[0] = w(e);
        p[1] = w(e + 1);
        p[2] = w(e + 2);
        p[3] = w(e + 3);
        p[4] = w(e + 3);
        p[5] = w(e + 5);
        p[6] = controllerInfo.maxAxisCount();
        p[8] = controllerInfo.maxSpindleCount();
        p[9] = w(e + 6);
        if (level >= 2) {
            p[13] = w(e + 10);
            p[14] = w(e + 11);
        }
    }
    followUp(timeoutSeconds, n, false);
}

// ---- the table ----

SockPair* SocketMgr::connect(const char* host, std::uint16_t portHost, int timeoutSeconds) {
    std::uint32_t ip = getInetAddr(host);
    SockPair* rec;
    {
        Lock table(&mutex_);
        auto it = circuits_.find(ip);
        if (it == circuits_.end()) {
            // Whole before it is seen: a record whose mutexes could not be made never enters.
            auto fresh = std::make_unique<SockPair>(ip, netOrder16(portHost));
            fresh->createSyncObjects();
            it = circuits_.emplace(ip, std::move(fresh)).first;
        }
        rec = it->second.get();
        rec->addRef();
    }
    try {
        rec->activate(timeoutSeconds);
    } catch (...) {
        dropUser(rec);
        throw;
    }
    return rec;
}

void SocketMgr::dropUser(SockPair* record) {
    Lock table(&mutex_);
    if (record->release() <= 0) circuits_.erase(record->ip);
}

void SocketMgr::disconnect(SockPair* record, int timeoutSeconds) {
    bool last;
    try {
        last = record->deactivate(timeoutSeconds);
    } catch (...) {
        dropUser(record);   // only the last user's close throws
        throw;
    }
    if (last) dropUser(record);
}

void SocketMgr::closeAll() {
    Lock table(&mutex_);
    while (!circuits_.empty()) circuits_.erase(circuits_.begin());
}

std::size_t SocketMgr::size() {
    Lock table(&mutex_);
    return circuits_.size();
}

SocketMgr& theSocketMgr() {
    static SocketMgr* mgr = new SocketMgr;   // lives to process end; tables are empty by then
    return *mgr;
}

}  // namespace core
