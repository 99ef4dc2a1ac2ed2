/*
 * Wraps one TCP stream socket and two byte stores: in_ keeps what a receive brought beyond the
 * request, out_ keeps bytes held back from sending. create() comes before connect(), and a
 * successful connect leaves the socket set to non-blocking, so transfers report "would block" by
 * their return value and waiting is a separate step or part of receiveWaiting. Reads drain in_
 * before they ask the system again, which keeps the stream in order. Failures to create, connect
 * or close return 0, while those of send, receive and select throw ErrObj; lastError_ keeps the
 * full system code.
 */
#include "core/socket.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iomanip>

#include "core/errobj.h"
#include "core/log.h"

namespace core {

namespace {

// A port as the socket address holds it (network order) shown in host order.
unsigned hostPort(std::uint16_t portNet) {
    // Reading the bytes in memory order gives the same answer on any host byte order: port 8000 is
    // held as 1F 40, and 0x1F * 256 + 0x40 = 8000.
    std::uint8_t b[2];
    std::memcpy(b, &portNet, 2);
    return (unsigned(b[0]) << 8) | b[1];
}

// An ErrObj detail takes 16 bits; 10054 passes unchanged, and only higher bits are lost.
std::uint16_t low16(int err) { return static_cast<std::uint16_t>(err & 0xFFFF); }

// " A0 0A FF" for the first 64 bytes that passed.
void dumpBytes(std::ostream& os, const void* bytes, int n) {
    // The caller's stream stays in hex with '0' fill afterwards, so decimal numbers must be
    // written before this call.
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    int shown = std::min(n, 64);
    os << std::uppercase << std::hex << std::setfill('0');
    for (int i = 0; i < shown; ++i) os << ' ' << std::setw(2) << unsigned(p[i]);
}

// Sends of this thread that carry a secret (see HiddenSends).
thread_local int hiddenSends = 0;

}  // namespace

// A counter rather than a flag, so that nested scopes work: the bytes stay hidden until the
// outermost object is gone. As the counter is per thread, an object must be destroyed on the
// thread that made it.
HiddenSends::HiddenSends() { ++hiddenSends; }
HiddenSends::~HiddenSends() { --hiddenSends; }

Socket::~Socket() { close(); }

int Socket::create() {
    TELMA_LOG(2) << "create()";
    if (number() != plat::kNoSocket) close();   // never leak a descriptor
    // close() returns early when there is no socket, so the positions are reset here as well; a
    // new connection must not start with bytes of an old one.
    inStart_ = inEnd_ = 0;
    outStart_ = outEnd_ = 0;
    int err = 0;
    plat::sock_t s = plat::sockCreate(err);
    number_.store(s, std::memory_order_relaxed);
    if (s == plat::kNoSocket) {
        lastError_ = err;
        TELMA_LOG(1) << "Error: socket(PF_INET, SOCK_STREAM, 0): " << err;
        return 0;
    }
    TELMA_LOG(1) << "Socket(" << printable() << ") is created.";
    return 1;
}

// Returns 1 when connected and 0 otherwise; a failure leaves the socket open for the caller to
// close. Part 1 starts the connection, and part 2 waits for it only if part 1 answered "would
// block".
int Socket::connect(std::uint32_t ipNet, std::uint16_t portNet, int timeoutSeconds) {
    TELMA_LOG(2) << printable() << ": connect(" << plat::inetNtoa(ipNet) << ", " << hostPort(portNet) << ", "
                 << timeoutSeconds << ")";
    // The application's time-out arrives unchecked; a negative one blocks like 0.
    const int timeout = timeoutSeconds < 0 ? 0 : timeoutSeconds;
    // Must come before the connect call, which would otherwise block for the system's own time
    // limit. With time-out 0 that blocking is wanted, so the mode is left alone.
    if (timeout != 0) setNonBlocking(1);
    int err = 0;
    if (plat::sockConnect(number(), ipNet, portNet, err) != 0) {
        lastError_ = err;
        if (err != plat::kWouldBlock) {
            TELMA_LOG(1) << "Error: connect(" << printable() << ", " << plat::inetNtoa(ipNet) << ", "
                         << hostPort(portNet) << ") in part 1: " << err;
            return 0;
        }
        err = 0;
        int rc = plat::sockWaitConnected(number(), timeout, err);
        if (rc < 0) {
            lastError_ = err;
            TELMA_LOG(1) << "Error: connect(" << printable() << ", " << plat::inetNtoa(ipNet) << ", "
                         << hostPort(portNet) << ") in part 2: " << err;
            return 0;
        }
        if (rc == 0) {
            // When the time simply ran out err is still 0, and lastError_ keeps the "would block"
            // of part 1.
            if (err != 0) lastError_ = err;
            return 0;   // refused or unanswered within the time: no line of its own
        }
    }
    // Needed after a connect with time-out 0, which has not switched the mode yet; the transfers
    // below count on "would block" instead of a call that hangs.
    setNonBlocking(1);
    return 1;
}

namespace {
constexpr int kDiscardRounds = 16;   // a peer that floods the socket cannot hold a request back for ever
}

// Returns the number of bytes the system took, which may be fewer than count, or 0 when it would
// block; the caller has to send the rest.
int Socket::send(const void* bytes, int count, int flags) {
    int err = 0;
    // No socket: fail as the platform would, without handing it -1.
    int n = number() == plat::kNoSocket ? (err = plat::kNotSocket, -1)
                                        : plat::sockSend(number(), bytes, count, flags, err);
    return sendResult(bytes, count, flags, n, err);
}

// Tries the send without waiting for writability first, which saves a system call when there is
// room. "Would block" is -1 here, not the 0 of send, and means that nothing was sent.
int Socket::sendNow(const void* bytes, int count, int flags, int selectSeconds) {
    if (number() == plat::kNoSocket || count <= 0) return send(bytes, count, flags);
    int err = 0;
    int n = plat::sockSend(number(), bytes, count, flags, err);
    if (n < 0 && err == plat::kWouldBlock) {
        lastError_ = err;
        return -1;   // as if the wait for writability had found none: nothing to log
    }
    // Logged after the fact, but before the send line, so the log reads as a select followed by a
    // send. A negative selectSeconds leaves the select line out.
    if (selectSeconds >= 0) logSelect(1, selectSeconds);
    return sendResult(bytes, count, flags, n, err);
}

// The lines and the result of one send that the system made or refused.
int Socket::sendResult(const void* bytes, int count, int flags, int n, int err) {
    TELMA_LOG(2) << printable() << ": send(" << PtrText{bytes} << ", " << count << ", " << flags << ")";
    if (n == 0) {
        TELMA_LOG(1) << "EOF: send(socket)(" << printable() << ", " << PtrText{bytes} << ", " << count << ", "
                     << flags << ")";
        throw ErrObj(-16, 11, 1, 1);
    }
    if (n < 0) {
        lastError_ = err;
        if (err != plat::kWouldBlock) {
            TELMA_LOG(1) << "Error: send(socket)(" << printable() << ", " << PtrText{bytes} << ", " << count << ", "
                         << flags << "): " << err;
            throw ErrObj(-16, 3, low16(err), 1);
        }
        // Set only after the test for 0 above, so a system result of 0 throws while "would block"
        // returns 0 to the caller.
        n = 0;
    }
    if (logOn(3)) {
        logStream os;
        os << "Send " << n << " byte(s):";
        if (hiddenSends > 0) {
            os << " (not shown)";
        } else {
            dumpBytes(os, bytes, n);
        }
    }
    return n;
}

// Returns 1 to size bytes, or 0 when nothing is there yet; it does not wait to fill room. Buffered
// bytes are handed out alone, without a system call to top them up: with 10 buffered and size 40
// the result is 10.
int Socket::receive(void* room, int size, int flags) {
    TELMA_LOG(2) << printable() << ": receive(" << PtrText{room} << ", " << size << ", " << flags << ")";
    int n;
    if (buffered() > 0 && flags == 0) {
        n = std::max(0, std::min(size, buffered()));
        if (n > 0) std::memcpy(room, in_.get() + inStart_, static_cast<std::size_t>(n));
        inStart_ += n;
        // Going back to 0 once empty lets the next burst start at the front of the buffer.
        if (inStart_ == inEnd_) inStart_ = inEnd_ = 0;
    } else {
        int err = 0;
        if (number() == plat::kNoSocket) {
            err = plat::kNotSocket;
            n = -1;
        } else if (flags != 0 || size <= 0 || size >= kInBufferLarge) {
            // A large read goes straight into room, as a detour through the buffer would only add
            // a copy. Calls with flags go this way too, so the flags act on the system's queue.
            n = plat::sockRecv(number(), room, size, flags, err);
        } else {
            // One receive takes the whole burst; the part not asked for stays for the next read.
            ensureInBuffer();
            const int got = plat::sockRecv(number(), in_.get(), inCap_, 0, err);
            // Returns directly because tookBurst does its own failure handling and logging;
            // falling through would log the bytes twice.
            return tookBurst(room, size, got, err);
        }
        if (n <= 0) n = receiveFailure(room, size, flags, n, err);
    }
    logReceived(room, n);
    return n;
}

// All or nothing: false leaves the buffer as it was and the caller takes the ordinary path. With
// logging at level 2 it always declines, so that receive writes its usual lines.
bool Socket::takeBuffered(void* room, int count) {
    if (count <= 0 || buffered() < count || logOn(2)) return false;
    std::memcpy(room, in_.get() + inStart_, static_cast<std::size_t>(count));
    inStart_ += count;
    if (inStart_ == inEnd_) inStart_ = inEnd_ = 0;
    return true;
}

void Socket::consumeBuffered(int n) {
    // Clamped so that inStart_ cannot pass inEnd_; a negative n consumes nothing.
    inStart_ += std::clamp(n, 0, buffered());
    if (inStart_ == inEnd_) inStart_ = inEnd_ = 0;
}

// Joins the wait and the receive in one platform call. Returns 0 when the time passes without
// data; the end of the stream and errors throw as in receive.
int Socket::receiveWaiting(void* room, int size, int shownSeconds, int ms) {
    logSelect(0, shownSeconds);
    // These cases cannot use the joined call: buffered bytes must go out first, and large reads
    // bypass the buffer. They wait and then receive in two steps.
    if (buffered() > 0 || number() == plat::kNoSocket || size <= 0 || size >= kInBufferLarge)
        return awaitEvent(0, ms) ? receive(room, size, 0) : 0;
    ensureInBuffer();
    int err = 0;
    const int got = plat::sockRecvWait(number(), in_.get(), inCap_, ms < 0 ? 0 : ms, err);
    if (got < 0 && err == plat::kWouldBlock) {
        lastError_ = err;
        return 0;   // as a select that found nothing
    }
    TELMA_LOG(2) << printable() << ": receive(" << PtrText{room} << ", " << size << ", " << 0 << ")";
    return tookBurst(room, size, got, err);
}

// A system receive into the buffer of up to its capacity: what was asked goes to room, the
// rest stays for the next read; the lines after receive's own.
int Socket::tookBurst(void* room, int size, int got, int err) {
    // A burst that filled the buffer suggests that more is waiting, so ensureInBuffer picks the
    // larger size next time. For size 10 and got 300, room gets 10 bytes and positions 10 to 300
    // stay buffered.
    inFilled_ = got == inCap_;
    int n = std::min(got, size);
    if (n > 0) {
        std::memcpy(room, in_.get(), static_cast<std::size_t>(n));
        if (got > n) {
            inStart_ = n;
            inEnd_ = got;
        }
    } else {
        // Both callers pass a size above 0, so n <= 0 can only come from got, and the failure is
        // judged by that system result.
        n = receiveFailure(room, size, 0, got, err);
    }
    logReceived(room, n);
    return n;
}

void Socket::logReceived(const void* room, int n) {
    if (!logOn(3)) return;
    logStream os;
    os << "Recieve " << n << " byte(s):";
    dumpBytes(os, room, n);
}

// A receive that moved nothing: the end of the stream and errors throw, "would block" is 0.
int Socket::receiveFailure(void* room, int size, int flags, int n, int err) {
    if (n == 0) {
        TELMA_LOG(1) << "EOF: recv(socket)(" << printable() << ", " << PtrText{room} << ", " << size << ", "
                     << flags << ")";
        // The third value tells the two ends of stream apart: 2 for a receive, 1 for a send.
        throw ErrObj(-16, 11, 2, 1);
    }
    lastError_ = err;
    if (err != plat::kWouldBlock) {
        TELMA_LOG(1) << "Error: recv(socket)(" << printable() << ", " << PtrText{room} << ", " << size << ", "
                     << flags << "): " << err;
        throw ErrObj(-16, 4, low16(err), 1);
    }
    return 0;
}

// Drops what is left over, first from the buffer and then from the system, so that it is not read
// as the answer to the next request. Returns the number of bytes dropped.
int Socket::discardPending() {
    int dropped = 0;
    if (buffered() > 0) {
        logDiscard(in_.get() + inStart_, buffered());
        dropped += buffered();
        inStart_ = inEnd_ = 0;
    }
    for (int round = 0; round < kDiscardRounds && number() != plat::kNoSocket; ++round) {
        int err = 0;
        // A wait of 0 asks only for what has already arrived; bytes still on their way are not
        // caught.
        if (plat::sockPoll(number(), 0, 0, err) != 1) break;
        // The buffer serves as scratch space here: inStart_ and inEnd_ stay 0, so the dropped
        // bytes never become readable.
        ensureInBuffer();
        const int got = plat::sockRecv(number(), in_.get(), inCap_, 0, err);
        if (got <= 0) break;   // an end or an error: the exchange that follows meets it
        logDiscard(in_.get(), got);
        dropped += got;
    }
    return dropped;
}

// Appends behind the bytes already held, keeping the send order. The bytes are copied, so the
// caller may reuse its own memory at once.
void Socket::holdBack(const void* bytes, int count) {
    if (count <= 0) return;
    if (!out_) out_.reset(new std::uint8_t[kOutHeld]);
    // Tested before anything moves, so a throw leaves the held bytes intact. Only unsent bytes
    // count, because the gap in front is reclaimed below.
    if (count > kOutHeld - heldBack()) throw ErrObj(3, 0, 0, 1);   // never more than one PDU's rest
    if (outStart_ > 0) {
        // The areas may overlap, hence memmove. With outStart_ 300 and outEnd_ 1000, 700 bytes
        // move to the front and outEnd_ becomes 700; it must be lowered before outStart_ is
        // cleared.
        std::memmove(out_.get(), out_.get() + outStart_, static_cast<std::size_t>(heldBack()));
        outEnd_ -= outStart_;
        outStart_ = 0;
    }
    std::memcpy(out_.get() + outEnd_, bytes, static_cast<std::size_t>(count));
    outEnd_ += count;
}

void Socket::dropHeldBack(int n) {
    // Called with what was really sent; the clamp keeps outStart_ from passing outEnd_.
    outStart_ += std::clamp(n, 0, heldBack());
    if (outStart_ == outEnd_) outStart_ = outEnd_ = 0;
}

// Called with the buffer empty only.
void Socket::ensureInBuffer() {
    // A replacement does not copy the old contents, which is why the buffer must be empty. It only
    // grows: a large buffer satisfies both sizes and stays until close().
    const int want = inFilled_ ? kInBufferLarge : kInBufferSize;
    if (in_ && inCap_ >= want) return;
    in_.reset(new std::uint8_t[want]);
    inCap_ = want;
    inFilled_ = false;
}

void Socket::logDiscard(const std::uint8_t* bytes, int n) {
    if (!logOn(3)) return;
    logStream os;
    os << "Discard " << n << " byte(s):";
    dumpBytes(os, bytes, n);
}

void Socket::logSelect(int kind, int seconds) {
    TELMA_LOG(4) << printable() << ": select(" << kind << ", " << seconds << ")";
}

int Socket::select(int kind, int seconds) {
    // The product is formed in 64 bits and then capped: 3000000 seconds would be 3000000000 ms,
    // above INT_MAX, and becomes 2147483647. Zero or negative seconds only poll.
    long long ms = seconds <= 0 ? 0 : std::min<long long>(static_cast<long long>(seconds) * 1000, INT_MAX);
    return waitFor(kind, seconds, static_cast<int>(ms));
}

// Waits without logging or throwing. An error or an absent socket also counts as readable, so the
// caller goes on to a receive that reports the trouble; false means only that the time ran out.
// Bytes already buffered are not considered.
bool Socket::quietWaitReadable(int ms) {
    const plat::sock_t s = number();
    if (s == plat::kNoSocket) return true;
    int err = 0;
    return plat::sockPoll(s, 0, ms, err) != 0;
}

int Socket::waitFor(int kind, int shownSeconds, int ms) {
    logSelect(kind, shownSeconds);
    return awaitEvent(kind, ms);
}

int Socket::awaitEvent(int kind, int ms) {
    if (kind < 0 || kind > 2) return 0;
    // The system no longer knows about buffered bytes, so polling it could wait out the full time
    // although a read would succeed at once.
    if (kind == 0 && buffered() > 0) return 1;   // the bytes are here already
    // The set of this one socket; its address appears in the error line.
    plat::sock_t set = number();
    int err = 0;
    // A negative wait is turned into 0, so this call cannot be used to wait without limit.
    int rc = plat::sockPoll(set, kind, ms < 0 ? 0 : ms, err);
    if (rc < 0) {
        lastError_ = err;
        TELMA_LOG(1) << "Error: select(" << printable() << ", " << PtrText{&set} << ") of event" << kind << ": "
                     << err;
        throw ErrObj(-16, 5, low16(err), 1);
    }
    return rc > 0 ? 1 : 0;
}

void Socket::setNoDelay(int on) {
    TELMA_LOG(2) << printable() << ": setNoDelay(" << on << ")";
    int err = 0;
    // A failure is only recorded and logged; the connection works without the option, just with
    // other send timing.
    if (!plat::sockSetNoDelay(number(), on != 0, err)) {
        lastError_ = err;
        TELMA_LOG(1) << "Error: setsockopt(" << printable() << ", IPPROTO_TCP, TCP_NODELAY, " << on
                     << ", sizeof(BOOL)): " << err;
    }
}

// As with setNoDelay, a failure does not reach the caller except through lastError_.
void Socket::setNonBlocking(int on) {
    TELMA_LOG(2) << printable() << ": setNonBlocking(" << on << ")";
    int err = 0;
    if (!plat::sockSetNonBlocking(number(), on != 0, err)) {
        lastError_ = err;
        TELMA_LOG(1) << "Error: ioctlsocket(" << printable() << ", FIONBIO, " << on << "):" << err;
    }
}

// Returns 1 at once when no socket is open, so create(), the destructor and callers may all call
// it without checking first.
int Socket::close() {
    if (number() == plat::kNoSocket) return 1;
    TELMA_LOG(2) << printable() << ": close()";
    setNonBlocking(0);
    const std::uint32_t shown = printable();
    int err = 0;
    int result = 1;
    if (!plat::sockClose(number(), err)) {
        lastError_ = err;
        TELMA_LOG(1) << "Error: closesocket(" << shown << "): " << err;
        result = 0;
    } else {
        TELMA_LOG(1) << "Socket(" << shown << ") was closed.";
    }
    // Done even when the system refused the close, so the old number is never used again. Relaxed
    // order covers the number alone; the buffers freed below have no protection against another
    // thread.
    number_.store(plat::kNoSocket, std::memory_order_relaxed);
    in_.reset();
    inCap_ = 0;
    inFilled_ = false;
    inStart_ = inEnd_ = 0;
    out_.reset();
    outStart_ = outEnd_ = 0;
    return result;
}

// Tries the text as a numeric address first and asks the name resolver, which may take long, only
// if that fails. Failure throws, so a returned value can go to connect.
std::uint32_t getInetAddr(const char* host) {
    if (host == nullptr) throw ErrObj(-16, 7, 0, 1);
    TELMA_LOG(2) << "getInetAddr(" << host << ")";
    std::uint32_t ip = plat::inetAddr(host);
    if (ip != plat::kInaddrNone) return ip;
    int err = 0;
    if (plat::resolveHost(host, ip, err)) return ip;
    TELMA_LOG(1) << "Error: gethostbyname(" << host << "): " << err;
    throw ErrObj(-16, 7, low16(err), 1);
}

// On Windows this has to succeed before the first socket is created. Returns 0 on failure instead
// of throwing.
int startup() {
    TELMA_LOG(1) << "startup()";
    int err = 0;
    if (!plat::netStartup(err)) {
        TELMA_LOG(1) << "Error: WSAStartup(): " << err;
        return 0;
    }
    return 1;
}

// The counterpart of startup: Winsock counts its startups, so each successful one needs its own
// cleanup.
int cleanup() {
    TELMA_LOG(1) << "cleanup()";
    int err = 0;
    if (!plat::netCleanup(err)) {
        TELMA_LOG(1) << "Error: WSACleanup(): " << err;
        return 0;
    }
    return 1;
}

}  // namespace core
