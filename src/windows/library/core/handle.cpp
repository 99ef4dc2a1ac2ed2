/*
 * Runs a handle's exchanges with its controller and keeps the process-wide table that owns the
 * handle records. The exchange methods pass their socket work to onConnection, which holds the
 * connection's I/O mutex, refuses a lost connection, and stores a failure before throwing it on. A
 * -16 met there goes to circuitLost, which marks the handles on the same IP, so that their later
 * exchanges stop before any I/O. Where both locks are needed, the I/O mutex is taken first and the
 * table's critical section inside it; the reverse order could deadlock.
 */
#include "core/handle.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/byteorder.h"
#include "core/log.h"
#include "core/pdu.h"
#include "platform/net.h"
#include "platform/sys.h"

namespace core {

namespace {
constexpr std::size_t kHandleCount = 1024;
// Numbers run from 0x8001 to 0x8400 (0x8001 + 1023), so 0 is never a handle and allocate can
// return it for a full table.
constexpr std::uint16_t kFirstHandle = 0x8001;

// Thrown inside an exchange when the connection turned out lost: it leaves the operation
// as the guard's error, without being stored or marking anything lost again.
struct GuardTrip {};

void guardLine(int level, const SockPair* c) {
    TELMA_LOG(level) << "Error: circuit was destoryed in another handle," << " sock1 = " << c->sock1.printable()
                     << " sock2 = " << c->sock2.printable();
}

// The longest single wait for a first-socket reply, so that the time-out is checked between.
constexpr std::uint32_t kWaitSliceMs = 1000;
// The transfer-end wait outside the I/O mutex: how soon a connection lost meanwhile is seen.
constexpr int kGapWaitMs = 50;

// Picks the socket in transact: these types get one send and one receive on the second socket, the
// others the waiting loop on the first.
bool usesSock2(std::uint8_t type) { return type == kTypeRequest || (type >= 0x24 && type <= 0x2B); }
}  // namespace

// ---------------------------------------------------------------- Handle

Handle::Handle(std::uint32_t owner) : ownerThread(owner) {}

// Does nothing after cnc_freelibhndl, which has already detached the connection. A failed
// disconnect is swallowed here, because an exception leaving a destructor would end the process.
Handle::~Handle() {
    if (connection != nullptr) {
        try {
            SockPair* prev = theHandleMgr().attachConnection(this, nullptr);
            if (prev != nullptr) theSocketMgr().disconnect(prev, timeoutSeconds);
        } catch (const ErrObj&) {
        }
    }
}

// Codes -16 and -17 go to both stores whatever kind says, so either detail call reports them.
// Otherwise kind 1 selects the CNC store and any other value the PMC store.
void Handle::setDetail(std::int16_t code, std::uint16_t d1, std::uint16_t d2, std::uint16_t kind) {
    if (code == -16 || code == -17) {
        setCncDetail(code, d1, d2);
        setPmcDetail(code, d1, d2);
    } else if (kind == 1) {
        setCncDetail(code, d1, d2);
    } else {
        setPmcDetail(code, d1, d2);
    }
}

void Handle::setCncDetail(std::int16_t code, std::uint16_t d1, std::uint16_t d2) {
    storeDetail(cncDetail, code, d1, d2, cncCodeCarriesDetails(code));
}

void Handle::setPmcDetail(std::int16_t code, std::uint16_t d1, std::uint16_t d2) {
    storeDetail(pmcDetail, code, d1, d2, pmcCodeCarriesDetails(code));
}

void Handle::getCncDetail(std::int16_t& code, std::uint16_t& d1, std::uint16_t& d2) const {
    code = cncDetail.code;
    d1 = cncDetail.detail1;
    d2 = cncDetail.detail2;
}

void Handle::getPmcDetail(std::int16_t& code, std::uint16_t& d1, std::uint16_t& d2) const {
    code = pmcDetail.code;
    d1 = pmcDetail.detail1;
    d2 = pmcDetail.detail2;
}

// The kind put into the result (1 or 2) names the store it was read from, so passing it back to
// setDetail reaches that store again.
ErrObj Handle::detailAsErrObj(std::uint16_t kind) const {
    if (kind == 1) return ErrObj(cncDetail.code, cncDetail.detail1, cncDetail.detail2, 1);
    return ErrObj(pmcDetail.code, pmcDetail.detail1, pmcDetail.detail2, 2);
}

// Keeps a second copy apart from the detail stores: a later failure in the same exchange
// overwrites those, while lastError() still returns this one.
void Handle::setLastError(const ErrObj& e) {
    lastCtrlError.code = e.code;
    lastCtrlError.detail1 = e.detail1;
    lastCtrlError.detail2 = e.detail2;
    setDetail(e);
}

// Paths count from 1 and the array from 0. The clamp keeps the index inside the array, so a
// current path of 0 would read the first record.
bool Handle::machineTypeIs(char a, char b) const {
    const std::uint8_t* rec = pathSystemInfo[std::clamp<int>(currentPath, 1, kMaxPaths) - 1].bytes;
    return rec[6] == static_cast<std::uint8_t>(a) && rec[7] == static_cast<std::uint8_t>(b);
}

// An existing buffer is reused. This is the one place that restarts transferDelivered, which
// counts over the whole upload and not per fill.
void Handle::resetTransferBuffer(std::int32_t expectedTotal) {
    if (!transferBuffer) transferBuffer.reset(new std::uint8_t[kTransferBufferSize]);
    transferLeft = 0;
    transferReadOffset = 0;
    transferDelivered = 0;
    transferExpected = expectedTotal;
}

// Replaces the content, so bytes not yet read are lost: refill only once transferLeft is 0. A
// negative n counts as 0 and leaves the buffer empty.
void Handle::fillTransferBuffer(const std::uint8_t* src, int n) {
    n = std::clamp(n, 0, kTransferBufferSize);
    if (n > 0 && !transferBuffer) transferBuffer.reset(new std::uint8_t[kTransferBufferSize]);
    if (n > 0) std::memcpy(transferBuffer.get(), src, static_cast<std::size_t>(n));
    transferLeft = n;
    transferReadOffset = 0;
}

// Delivered and expected totals stay, so checkTransferComplete still gives its answer after the
// buffer is gone.
void Handle::releaseTransferBuffer() {
    transferBuffer.reset();
    transferLeft = 0;
    transferReadOffset = 0;
}

// With 100 bytes left and room for 60, the first call copies 60 and leaves 40 at offset 60; the
// second copies 40 and the third returns 0.
std::int32_t Handle::readTransferBuffer(std::uint8_t* dst, int room) {
    if (transferLeft < 1 || room <= 0 || !transferBuffer) return 0;
    int c = std::min(room, static_cast<int>(transferLeft));
    std::memcpy(dst, transferBuffer.get() + transferReadOffset, static_cast<std::size_t>(c));
    transferLeft -= c;
    transferReadOffset += c;
    transferDelivered += c;
    return c;
}

// Returns its code instead of throwing, and stores it itself. With 900 bytes delivered of 1000
// expected it gives 5; an expected total of 0 passes.
int Handle::checkTransferComplete() {
    if (transferDelivered < transferExpected) {
        setDetail(5, 144, 0, 1);
        return 5;
    }
    return 0;
}

// ---------------------------------------------------------------- exchange

template <class Work>
void Handle::onConnection(int guardLevel, Work&& work) {
    if (connection == nullptr) throw ErrObj(-16, 10, 0, 1);
    // Held for the whole of work, so a request and its reply are not mixed with those of another
    // handle on the same connection.
    Lock io(connection->ioMutex.get());
    bool abortMet = false;
    bool tripped = false;
    // Tested only once the mutex is held: the connection may have been lost while this thread
    // waited for it.
    if (hasFlag(kFlagCircuitLost)) {
        tripped = true;
    } else {
        try {
            work(io, abortMet);
        } catch (const GuardTrip&) {
            tripped = true;
        } catch (const ErrObj& e) {
            setDetail(e);
            // circuitLost takes the same I/O mutex again on this thread, so it must be one that
            // its owner can re-enter.
            if (e.code == -16) theHandleMgr().circuitLost(this);
            // An abort packet explains the failure better than what followed it, such as a
            // time-out, so its code replaces e.
            if (abortMet) throw lastError();
            throw;
        }
    }
    if (tripped) {
        guardLine(guardLevel, connection);
        throw ErrObj(-16, 10, 0, 1);
    }
}

void Handle::transact(PduBuffer& pdu, std::uint8_t type) {
    onConnection(4, [&](Lock& io, bool& abortMet) {
        int timeout = timeoutSeconds;
        if (usesSock2(type)) {
            // No request tag tells replies apart: bytes already waiting answer no call that
            // is still waiting (an extra reply, a late one, the rest of a malformed one).
            connection->sock2.discardPending();
            pdu.send(connection->sock2, timeout, type, kDirRequest);
            pdu.receive(connection->sock2, timeout, type);
            return;
        }
        std::uint8_t expected = type;
        bool transferEnd = type == kTypeDownloadEnd || type == kTypeDncEnd;
        // Time-out 0 switches off both deadline tests below: the end of a transfer may take as
        // long as the machine needs. The type of each arriving PDU is judged in the loop instead.
        if (transferEnd) {
            timeout = 0;
            expected = 0;
        }
        Socket& s1 = connection->sock1;
        s1.setNoDelay(1);
        pdu.send(s1, timeout, type, kDirRequest);
        // A DNC start leaves no-delay on for the data that follows it.
        if (type != kTypeDncStart) s1.setNoDelay(0);
        const std::uint32_t start = plat::tickMs();
        for (;;) {
            // Waits for the reply on the socket itself; the time-out fires once the whole
            // seconds since the request exceed it, so the wait ends at that boundary.
            int waitMs = kWaitSliceMs;
            if (timeout > 0) {
                // Unsigned subtraction stays right when the tick counter wraps. With a time-out of
                // 10 the limit is 11000 ms: after 10400 ms the wait is 600 ms, and at 11000 ms it
                // is 0 and the test below fires, since 11 > 10.
                const std::uint32_t elapsed = plat::tickMs() - start;
                const std::uint32_t limit = (static_cast<std::uint32_t>(timeout) + 1u) * 1000u;
                waitMs = elapsed >= limit ? 0 : static_cast<int>(std::min<std::uint32_t>(limit - elapsed, kWaitSliceMs));
            }
            // A transfer end only polls here, because a real wait would keep the mutex from other
            // handles; its waiting is done further down.
            if (s1.waitFor(0, 0, transferEnd ? 0 : waitMs)) {
                pdu.receive(s1, timeout, expected);
                std::uint8_t got = pdu.type();
                if (got == kTypeDownloadAbort || got == kTypeDncAbort) {
                    TELMA_LOG(1) << "Error: " << s1.printable() << ": Receive abort packet in request" << ": "
                                 << int(type) << ": " << int(got);
                    // Body words 1 to 3 of an abort packet are the code and its two details. The
                    // abort is only noted here, and the loop goes on until a PDU that ends this
                    // exchange.
                    setLastError(ErrObj(static_cast<std::int16_t>(pdu.bodyWord(1)), pdu.bodyWord(2), pdu.bodyWord(3), 1));
                    abortMet = true;
                }
                // A transfer end is answered by its own type or by the abort of the same kind.
                // After an abort, even the matching answer ends in a throw, never in a normal
                // return.
                if (got == type || (got == kTypeDownloadAbort && type == kTypeDownloadEnd) ||
                    (got == kTypeDncAbort && type == kTypeDncEnd)) {
                    if (abortMet) throw lastError();
                    return;
                }
            }
            if (timeout > 0 && static_cast<int>((plat::tickMs() - start) / 1000u) > timeout) {
                TELMA_LOG(1) << "Timeout error: " << s1.printable() << ": expected packet was not reached" << ": "
                             << int(type) << ": " << int(pdu.type());
                // As a -16 this also makes onConnection give up the connection, so a reply that
                // comes too late cannot be taken for the answer to a later request.
                throw ErrObj(-16, 9, 3, 1);
            }
            if (transferEnd) {
                // Other handles' requests run while this one waits for the end, outside the
                // I/O mutex; the connection may be lost or reopened meanwhile.
                io.release();
                s1.quietWaitReadable(kGapWaitMs);
                io.wait(plat::kInfinite);
                // Needed before the sockets are touched again. GuardTrip instead of an ErrObj
                // keeps circuitLost from closing a connection that may have been reopened
                // meanwhile.
                if (hasFlag(kFlagCircuitLost) || !connection->active.load()) throw GuardTrip{};
            }
        }
    });
}

void Handle::sendPdu(PduBuffer& pdu, std::uint8_t type, std::uint8_t direction) {
    onConnection(4, [&](Lock&, bool&) {
        int timeout = (type == kTypeDownloadData || type == kTypeDncData) ? 0 : timeoutSeconds;
        pdu.send(connection->sock1, timeout, type, direction);
    });
}

void Handle::receivePdu(PduBuffer& pdu, std::uint8_t expectedType, BodyTarget* target) {
    onConnection(4, [&](Lock&, bool&) { pdu.receive(connection->sock1, timeoutSeconds, expectedType, target); });
}

// Asked 2500 with chunk 1024 makes PDUs of 1024, 1024 and 452 bytes; if the third would block, the
// result is 2048 and the caller goes on from there. chunk must be above 0, or the loop makes no
// progress.
std::int32_t Handle::offerData(std::uint8_t type, const std::uint8_t* data, std::int32_t asked, int chunk) {
    PduBuffer pdu;
    std::int32_t sent = 0;
    onConnection(4, [&](Lock&, bool&) {
        while (sent < asked) {
            const int n = static_cast<int>(std::min<std::int32_t>(asked - sent, chunk));
            connection->sock1.logSelect(1, 0);   // the writability test, answered by the attempt itself
            if (!pdu.offerWithBody(connection->sock1, type, kDirOneWay, data + sent, n)) break;
            sent += n;
        }
    });
    return sent;
}

bool Handle::pollReadable() {
    bool ready = false;
    onConnection(2, [&](Lock&, bool&) { ready = connection->sock1.select(0, 0) == 1; });
    return ready;
}

int Handle::takeBufferedBodies(std::uint8_t type, std::uint8_t* at, int room) {
    int moved = 0;
    // The core:: prefix is required: without it the name would find this member and not the free
    // function.
    onConnection(2, [&](Lock&, bool&) { moved = core::takeBufferedBodies(connection->sock1, type, at, room); });
    return moved;
}

// Test and receive share one turn, so no other handle can take the bytes in between and leave this
// one waiting.
bool Handle::receiveIfReadable(PduBuffer& pdu, BodyTarget* target) {
    bool ready = false;
    onConnection(2, [&](Lock&, bool&) {
        ready = connection->sock1.select(0, 0) == 1;
        if (ready) pdu.receive(connection->sock1, timeoutSeconds, 0, target);
    });
    return ready;
}

// ---------------------------------------------------------------- HandleMgr

bool HandleMgr::isValid(std::uint16_t h) {
    plat::CsGuard g(cs_);
    auto it = handles_.find(h);
    // A handle counts as valid only on the thread that allocated it; elsewhere it is treated like
    // an unknown number.
    return it != handles_.end() && it->second->ownerThread == plat::threadId();
}

// The lock covers the search only. The returned pointer is good until the record is released, so
// it must not be kept past that.
Handle* HandleMgr::lookup(std::uint16_t h) {
    const std::uint32_t self = plat::threadId();
    plat::CsGuard g(cs_);
    auto it = handles_.find(h);
    return it != handles_.end() && it->second->ownerThread == self ? it->second.get() : nullptr;
}

// Leaves out the owner test, unlike lookup, so it also finds records of other threads.
Handle* HandleMgr::find(std::uint16_t h) {
    plat::CsGuard g(cs_);
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : it->second.get();
}

bool HandleMgr::isClass2Layout(std::uint16_t h) {
    Handle* r = find(h);
    return r != nullptr && r->hasFlag(kFlagOldClass2);
}

std::uint16_t HandleMgr::allocate() {
    std::uint32_t owner = plat::threadId();
    plat::CsGuard g(cs_);
    // Also guarantees that the loop below ends: with fewer than 1024 records, one of the 1024
    // candidates is free.
    if (handles_.size() >= kHandleCount) return 0;
    std::uint16_t candidate;
    do {
        // The counter moves on past freed numbers, so they are not handed out again at once. Its
        // 16-bit wrap is harmless, as 65536 is a multiple of 1024: 65535 gives the last number and
        // 0 the first.
        candidate = static_cast<std::uint16_t>(kFirstHandle + (handleCounter_ % kHandleCount));
        ++handleCounter_;
    } while (handles_.count(candidate) != 0);
    auto record = std::make_unique<Handle>(owner);
    record->number = candidate;
    handles_.emplace(candidate, std::move(record));
    plat::watchThreadExit();
    return candidate;
}

template <class Pred>
void HandleMgr::releaseWhere(Pred pred) {
    std::vector<std::unique_ptr<Handle>> leaving;
    {
        plat::CsGuard g(cs_);
        for (auto it = handles_.begin(); it != handles_.end();) {
            if (pred(*it->second)) {
                // Ownership moves out before the erase, which then destroys just an empty pointer
                // while the lock is held.
                leaving.push_back(std::move(it->second));
                it = handles_.erase(it);
            } else {
                ++it;
            }
        }
    }
    leaving.clear();   // in ascending order of numbers, outside the lock
}

void HandleMgr::release(std::uint16_t h) {
    // Declared outside the block so that the record dies after the guard is gone: its destructor
    // may run a disconnect. An unknown number is ignored.
    std::unique_ptr<Handle> leaving;
    {
        plat::CsGuard g(cs_);
        auto it = handles_.find(h);
        if (it == handles_.end()) return;
        leaving = std::move(it->second);
        handles_.erase(it);
    }
}

void HandleMgr::releaseThread(std::uint32_t threadId) {
    releaseWhere([threadId](const Handle& r) { return r.ownerThread == threadId; });
}

void HandleMgr::releaseAll() {
    releaseWhere([](const Handle&) { return true; });
}

// Swaps under the table lock because circuitLost reads the connection of each record under it. The
// caller takes over the returned pair and has to disconnect it.
SockPair* HandleMgr::attachConnection(Handle* record, SockPair* connection) {
    plat::CsGuard g(cs_);
    SockPair* prev = record->connection;
    record->connection = connection;
    record->fileLock.attach(connection);
    return prev;
}

void HandleMgr::circuitLost(Handle* record) {
    SockPair* c = record->connection;
    if (c == nullptr) return;
    Lock io(c->ioMutex.get());
    {
        plat::CsGuard g(cs_);
        for (auto& [number, r] : handles_) {
            // Matches by IP and not by pair, so handles connected to another port of the same
            // address are marked too.
            if (r->connection != nullptr && r->connection->ip == c->ip) {
                r->setFlag(kFlagCircuitLost);
                r->fileLock.release();
            }
        }
    }
    TELMA_LOG(1) << "Error: circuit was destoryed in another handle," << " IP = " << plat::inetNtoa(c->ip)
                 << " port = " << netOrder16(c->port)
                 << " sock1 = " << c->sock1.printable() << " sock2 = " << c->sock2.printable();
    // Cleared with the I/O mutex held, so a transact that regains the mutex, or an openHandle
    // about to use the pair, sees that it is dead.
    c->active.store(false);
    c->sock1.close();
    c->sock2.close();
}

std::size_t HandleMgr::size() {
    plat::CsGuard g(cs_);
    return handles_.size();
}

HandleMgr& theHandleMgr() {
    // Never deleted, so no Handle destructor starts a disconnect during static destruction.
    static HandleMgr* mgr = new HandleMgr;   // lives to process end
    return *mgr;
}

}  // namespace core
