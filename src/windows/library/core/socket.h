// One TCP stream socket of the backend; each operation makes one attempt and logs itself.
// Received bytes pass through a buffer of the socket: one system receive takes what a burst
// brought, and what a read did not ask for waits there for the next read.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/net.h"

namespace core {

// While one lives on a thread, the byte-level lines of that thread's sends leave the bytes
// out: a request that carries a secret (a password) never reaches the log, at any level.
class HiddenSends {
public:
    HiddenSends();
    ~HiddenSends();
    HiddenSends(const HiddenSends&) = delete;
    HiddenSends& operator=(const HiddenSends&) = delete;
};

class Socket {
public:
    Socket() = default;
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int create();                                            // 1 created, 0 failed
    int connect(std::uint32_t ipNet, std::uint16_t portNet, int timeoutSeconds);  // 1 connected
    int send(const void* bytes, int count, int flags);      // throws (-16, 11, 1), (-16, 3, err)
    // send without asking for writability first: -1, silently, when it would block; else, after
    // select's line for selectSeconds when that is 0 or more, as send.
    int sendNow(const void* bytes, int count, int flags, int selectSeconds = -1);
    int receive(void* room, int size, int flags);           // throws (-16, 11, 2), (-16, 4, err)
    // A wait of up to ms for bytes (after select's line "select(0, shownSeconds)") and, when
    // some came, receive's lines and result; 0 without a further line when none came. Where the
    // platform allows, the wait and the receive are one system call.
    int receiveWaiting(void* room, int size, int shownSeconds, int ms);
    int select(int kind, int seconds);                       // throws (-16, 5, err)
    // select's line "select(kind, shownSeconds)", then a wait of up to ms for the event; readable
    // at once when bytes are buffered. Throws as select.
    int waitFor(int kind, int shownSeconds, int ms);
    // Only select's line, for a step that needs no wait (a send tried straight away).
    void logSelect(int kind, int seconds);
    // waitFor without the line, for the wait that a logged step turned out to need.
    int awaitEvent(int kind, int ms);
    // A wait for readability that neither logs nor throws, for waits outside the I/O mutex:
    // true when something may be there (or the socket went), false when the time ran out.
    bool quietWaitReadable(int ms);
    // Drops whatever is buffered or waiting unread, logged at the byte level; the bytes dropped.
    int discardPending();
    int buffered() const { return inEnd_ - inStart_; }
    // count bytes (> 0) straight from the buffer when they are all there and no line would be
    // written: what receiveWaiting would do then, without its steps. False, with nothing taken,
    // otherwise.
    bool takeBuffered(void* room, int count);
    // The buffered bytes themselves, for a reader that frames them in place; consume drops the
    // first n (at most what is buffered).
    const std::uint8_t* bufferedBytes() const { return in_.get() + inStart_; }
    void consumeBuffered(int n);
    // The rest of a PDU that a send took only in part, kept for the next send.
    void holdBack(const void* bytes, int count);
    int heldBack() const { return outEnd_ - outStart_; }
    const std::uint8_t* heldBackBytes() const { return out_.get() + outStart_; }
    void dropHeldBack(int n);
    void setNoDelay(int on);
    void setNonBlocking(int on);
    int close();

    // The number as the log lines print it: unsigned 32-bit, 4294967295 when there is none.
    std::uint32_t printable() const { return static_cast<std::uint32_t>(number_.load(std::memory_order_relaxed)); }
    plat::sock_t number() const { return number_.load(std::memory_order_relaxed); }
    int lastError() const { return lastError_; }

    // The receive buffer starts small (requests and replies) and grows once a burst filled it
    // (a transfer's stream), then stays for the connection: large enough that a fast stream
    // needs few receives, and kept because making it anew for every transfer costs more.
    static constexpr int kInBufferSize = 8192;
    static constexpr int kInBufferLarge = 262144;
    static constexpr int kOutHeld = 10 + 4950;   // the largest PDU

private:
    int sendResult(const void* bytes, int count, int flags, int n, int err);
    int receiveFailure(void* room, int size, int flags, int n, int err);
    int tookBurst(void* room, int size, int got, int err);
    void logReceived(const void* room, int n);
    void logDiscard(const std::uint8_t* bytes, int n);
    std::atomic<plat::sock_t> number_{plat::kNoSocket};   // read unlocked by log lines of other threads
    int lastError_ = 0;
    void ensureInBuffer();
    std::unique_ptr<std::uint8_t[]> in_;   // allocated at the first buffered receive, freed at close
    int inCap_ = 0;
    bool inFilled_ = false;   // the last burst filled the buffer: it grows before the next one
    int inStart_ = 0;
    int inEnd_ = 0;
    std::unique_ptr<std::uint8_t[]> out_;   // allocated when a send is first taken in part
    int outStart_ = 0;
    int outEnd_ = 0;
};

std::uint32_t getInetAddr(const char* host);   // network order; throws (-16, 7, err)
int startup();
int cleanup();

}  // namespace core
