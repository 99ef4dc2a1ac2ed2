// A connection (circuit) to one controller: two sockets, their locks, and what the controller
// reported when it was opened; and the process-wide table of connections.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/socket.h"
#include "platform/sync.h"

namespace core {

class PduBuffer;

constexpr int kMaxPaths = 15;

struct PathRecord {
    std::uint16_t w[16] = {};
    std::uint16_t pathTypeCode() const { return w[0]; }
    std::uint16_t pathKind() const { return w[1]; }
    std::uint16_t axisCount() const { return w[3]; }
    std::uint16_t spindleCount() const { return w[5]; }
    std::uint16_t axisLimit() const { return w[6]; }
    std::uint16_t spindleLimit() const { return w[8]; }
};

struct ControllerInfo {
    std::uint16_t head[19] = {};
    PathRecord paths[kMaxPaths];
    std::uint16_t controllerClass() const { return head[1]; }
    std::uint16_t replyLevel() const { return head[2]; }
    std::uint16_t maxAxisCount() const { return head[3]; }
    std::uint16_t maxSpindleCount() const { return head[4]; }
    std::uint16_t pathCount() const { return head[5]; }
    std::uint16_t totalAxisCount() const { return head[8]; }
    std::uint16_t servoAxisCount() const { return head[9]; }
    std::uint16_t totalSpindleCount() const { return head[10]; }
    std::uint16_t maxPathNumber() const { return head[11]; }
    std::uint16_t pathRangeStart() const { return head[15]; }
    std::uint16_t pathRangeCount() const { return head[16]; }
    // The information as one run of 259 words: the head, then 16 words per path.
    std::uint16_t word(int i) const {
        if (i < 0 || i >= 19 + 16 * kMaxPaths) return 0;
        return i < 19 ? head[i] : paths[(i - 19) / 16].w[(i - 19) % 16];
    }
};

// 18 bytes per path: two host-order words, then 14 bytes as the controller sent them;
// bytes 6-7 are the two-character machine-type code.
struct PathSystemRecord {
    std::uint8_t bytes[18] = {};
};

class SockPair {
public:
    SockPair(std::uint32_t ipNet, std::uint16_t portNet);
    SockPair() : SockPair(0, 0) {}
    virtual ~SockPair();
    SockPair(const SockPair&) = delete;
    SockPair& operator=(const SockPair&) = delete;

    void createSyncObjects();
    int addRef();
    int release();
    void activate(int timeoutSeconds);
    // A user leaves. The last one (true) sends the closes and closes the sockets; its count
    // stays for SocketMgr to drop. Another user's count goes here (false).
    bool deactivate(int timeoutSeconds);

    static void exchange(Socket& socket, int timeoutSeconds, PduBuffer& buffer, std::uint8_t type);
    void decodeOldOpenReply(int timeoutSeconds, const PduBuffer& reply);
    void decodeNewOpenReply(int timeoutSeconds, const PduBuffer& reply);

    int refCount = 0;
    std::uint32_t ip;
    std::uint16_t port;
    std::unique_ptr<plat::RecursiveMutex> refMutex;
    Socket sock1;
    Socket sock2;
    std::unique_ptr<plat::RecursiveMutex> ioMutex;
    plat::Semaphore1 exclusiveSem;
    std::uint16_t protocolVersion = 0;
    std::atomic<bool> active{false};
    ControllerInfo controllerInfo;
    PathSystemRecord pathSystemInfo[kMaxPaths];

private:
    void sendCloses(int timeoutSeconds, bool rethrow);
    void followUp(int timeoutSeconds, int pathsInReply, bool withClass2Words);
    // Failed openings so far: counted under ioMutex, read before waiting for it, so that a
    // waiter learns of the failures of the openings it waited for and of no older one.
    std::atomic<std::uint64_t> failedOpenings_{0};
};

class SocketMgr {
public:
    SocketMgr() = default;
    virtual ~SocketMgr() = default;
    SockPair* connect(const char* host, std::uint16_t portHost, int timeoutSeconds);
    void disconnect(SockPair* record, int timeoutSeconds);
    void closeAll();
    std::size_t size();   // connections in the table

private:
    void dropUser(SockPair* record);
    plat::RecursiveMutex mutex_;
    std::map<std::uint32_t, std::unique_ptr<SockPair>> circuits_;
};

SocketMgr& theSocketMgr();

// While the library unloads, close exchanges together wait a few seconds at most: the time-out
// of the next close, or none when the unload's bound leaves no time for it.
void setUnloading(bool on);
std::optional<int> closeTimeout(int timeoutSeconds);

}  // namespace core
