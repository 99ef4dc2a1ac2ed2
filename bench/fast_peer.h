// A benchmark peer that is never the bottleneck: one thread per connection on blocking
// sockets, every reply precomputed, no lock shared between connections and no copy of a
// request. It speaks what the benchmarks need: the opening and its follow-up, the status
// request, the close, and program download and upload on the first socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"

namespace bench {

constexpr uint16_t kPeerVersion = 3;   // the header version of every reply
constexpr size_t kUploadBody = 1450;   // data bytes per upload PDU

class FastPeer {
public:
    // Listens on 127.0.0.1 .. 127.0.0.<addresses> on one port. A status request must carry
    // statusBody exactly, else the connection closes: a client that sent other bytes fails loudly.
    FastPeer(int addresses, std::vector<uint8_t> statusBody, std::vector<uint8_t> statusReply,
             const std::vector<uint8_t>& uploadProgram)
        : statusBody_(std::move(statusBody)), statusReply_(std::move(statusReply)) {
        emu::Profile p;
        open_ = emu::openReply(p, kPeerVersion);
        emu::Resp rec24;
        rec24.data = emu::systemRecord(p.paths[0]);
        followUp_ = emu::pdu(kPeerVersion, 0x21, 2, emu::responseBody({rec24}));
        close_ = emu::pdu(kPeerVersion, 0x02, 2, {});
        downloadStart_ = emu::pdu(kPeerVersion, 0x11, 2, {});
        downloadEnd_ = emu::pdu(kPeerVersion, 0x13, 2, {});
        uploadStart_ = emu::pdu(kPeerVersion, 0x15, 2, {});
        for (size_t off = 0; off < uploadProgram.size(); off += kUploadBody) {
            const size_t n = std::min(kUploadBody, uploadProgram.size() - off);
            auto d = emu::pdu(kPeerVersion, 0x16, 4,
                              std::vector<uint8_t>(uploadProgram.begin() + static_cast<long>(off),
                                                   uploadProgram.begin() + static_cast<long>(off + n)));
            uploadStream_.insert(uploadStream_.end(), d.begin(), d.end());
        }
        auto end = emu::pdu(kPeerVersion, 0x17, 1, {});
        uploadStream_.insert(uploadStream_.end(), end.begin(), end.end());
        for (int i = 0; i < addresses; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_);
            a.sin_addr.s_addr = htonl(0x7F000001u + static_cast<uint32_t>(i));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0) {
                ::close(fd);
                port_ = 0;
                return;
            }
            if (port_ == 0) {
                socklen_t len = sizeof a;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
                port_ = ntohs(a.sin_port);
            }
            listeners_.push_back(fd);
        }
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FastPeer() {
        stop_.store(true);
        if (acceptor_.joinable()) acceptor_.join();
        for (int fd : listeners_) ::close(fd);
        // Connection threads end with their connections; the process ends after this.
    }
    FastPeer(const FastPeer&) = delete;
    FastPeer& operator=(const FastPeer&) = delete;
    uint16_t port() const { return port_; }

private:
    void acceptLoop() {
        std::vector<pollfd> fds;
        for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
        while (!stop_.load()) {
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (auto& p : fds) {
                if (!(p.revents & POLLIN)) continue;
                int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::thread([this, c] { serve(c); }).detach();
            }
        }
    }
    static bool sendAll(int fd, const std::vector<uint8_t>& b) {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t k = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (k <= 0) return false;
            off += static_cast<size_t>(k);
        }
        return true;
    }
    // One reply (or none) for one PDU; false closes the connection.
    bool answer(int fd, uint8_t type, const uint8_t* body, size_t len) {
        switch (type) {
            case 0x01: return sendAll(fd, open_);
            case 0x02: return sendAll(fd, close_);
            case 0x21:
                if (len == statusBody_.size() && std::memcmp(body, statusBody_.data(), len) == 0)
                    return sendAll(fd, statusReply_);
                if (len >= 2 + 28 && ((body[2 + 6] << 8) | body[2 + 7]) == 24) return sendAll(fd, followUp_);
                return false;
            case 0x11: return sendAll(fd, downloadStart_);
            case 0x13: return sendAll(fd, downloadEnd_);
            case 0x15: return sendAll(fd, uploadStart_) && sendAll(fd, uploadStream_);
            default: return true;   // data PDUs and the upload end's reply need no answer
        }
    }
    void serve(int fd) {
        std::unique_ptr<uint8_t[]> in(new uint8_t[kIn]);
        size_t start = 0, have = 0;
        for (;;) {
            size_t need = 10;
            if (have - start >= 10) need = 10 + ((size_t(in[start + 8]) << 8) | in[start + 9]);
            if (have - start >= need) {
                if (!answer(fd, in[start + 6], in.get() + start + 10, need - 10)) break;
                start += need;
                if (start == have) start = have = 0;
                continue;
            }
            if (kIn - start < need) {   // make room: what is left moves to the front
                std::memmove(in.get(), in.get() + start, have - start);
                have -= start;
                start = 0;
            }
            ssize_t k = ::recv(fd, in.get() + have, kIn - have, 0);
            if (k <= 0) break;
            have += static_cast<size_t>(k);
        }
        ::close(fd);
    }
    static constexpr size_t kIn = 256 * 1024;
    std::vector<uint8_t> statusBody_, statusReply_, open_, followUp_, close_, downloadStart_, downloadEnd_,
        uploadStart_, uploadStream_;
    std::vector<int> listeners_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
};

}  // namespace bench
