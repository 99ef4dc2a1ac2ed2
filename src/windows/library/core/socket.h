// One TCP stream socket of the backend; each operation makes one attempt and logs itself.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/net.h"

namespace core {

class Socket {
public:
    Socket() = default;
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int create();                                            // 1 created, 0 failed
    int connect(std::uint32_t ipNet, std::uint16_t portNet, int timeoutSeconds);  // 1 connected
    int send(const void* bytes, int count, int flags);      // throws (-16, 11, 1), (-16, 3, err)
    int receive(void* room, int size, int flags);           // throws (-16, 11, 2), (-16, 4, err)
    int select(int kind, int seconds);                       // throws (-16, 5, err)
    void setNoDelay(int on);
    void setNonBlocking(int on);
    int close();

    // The number as the log lines print it: unsigned 32-bit, 4294967295 when there is none.
    std::uint32_t printable() const { return static_cast<std::uint32_t>(number_.load(std::memory_order_relaxed)); }
    plat::sock_t number() const { return number_.load(std::memory_order_relaxed); }
    int lastError() const { return lastError_; }

private:
    std::atomic<plat::sock_t> number_{plat::kNoSocket};   // read unlocked by log lines of other threads
    int lastError_ = 0;
};

std::uint32_t getInetAddr(const char* host);   // network order; throws (-16, 7, err)
int startup();
int cleanup();

}  // namespace core
