// Shared pieces of the fuzz targets. A new decoder family gets its target as one file
// fuzz_<name>.cpp beside this one (picked up by the build and by scripts/fuzz.sh), usually:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//       fuzz::Reply reply(data, size);          // one type-0x21 reply through the framing checks
//       if (!reply.ok()) return 0;
//       MyRecord* out = fuzz::exact<MyRecord>();  // the caller's record, nothing to spare
//       try { decodeMyRecord(reply.pdu(), *out); } catch (const core::ErrObj&) {}
//       fuzz::release(out);
//       return 0;
//   }
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <cstdio>

#include "core/errobj.h"
#include "core/handle.h"
#include "core/pdu.h"
#include "core/socket.h"

namespace fuzz {

// Once per process: a private folder for the library's files, the log at level 1 (its lines
// are built as in the field, their file is absent so nothing is written).
void init();

// Stops the run (libFuzzer records the input as a crash) when cond is false.
#define FUZZ_CHECK(cond)                                                                          \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);         \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// A heap block of exactly n bytes (at least one, so that 0 still has an address): a write past
// it is caught by AddressSanitizer.
inline std::uint8_t* exactBytes(std::size_t n) { return static_cast<std::uint8_t*>(std::malloc(n ? n : 1)); }
template <class T> T* exact() { return new T(); }
template <class T> void release(T* p) { delete p; }

// A client socket whose receives hand out the given bytes, chunk bytes at a time (0: all).
class FedSocket {
public:
    FedSocket(const std::uint8_t* data, std::size_t n, std::size_t chunk = 0);
    core::Socket& socket() { return s_; }
    const std::vector<std::uint8_t>& sent() const;

private:
    core::Socket s_;
};

// Input layout shared by the reply targets: byte 0 picks the receive chunk (0 = all at once,
// else 1..255 bytes per receive), the rest is the byte stream of the controller.
struct Split {
    std::size_t chunk = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    Split(const std::uint8_t* d, std::size_t n) {
        if (n == 0) return;
        chunk = d[0];
        data = d + 1;
        size = n - 1;
    }
};

// One reply of the expected type received from the stream with every framing check; ok()
// when it passed. The buffer is a heap object of exactly its own size.
class Reply {
public:
    Reply(const std::uint8_t* data, std::size_t size, std::uint8_t expectedType = core::kTypeRequest);
    bool ok() const { return ok_; }
    const core::ErrObj& error() const { return err_; }
    core::PduBuffer& pdu() { return *pdu_; }

private:
    std::unique_ptr<core::PduBuffer> pdu_;
    bool ok_ = false;
    core::ErrObj err_{0, 0, 0, 1};
};

// Checks every promise a received reply keeps for its readers: the bytes behind the body are
// zero, and each block's data lies inside the block and the body.
void checkReceived(const core::PduBuffer& pdu);
// Reads every block of a type-0x21 reply the way decoders do: each field at each offset, each
// run of bytes into a destination of exactly its size.
void readAllBlocks(core::PduBuffer& pdu);

// An open handle of the process's handle table on a connection whose two sockets are fed by
// the fuzz input: what an opening would have left behind, without a socket or a handshake.
// Input layout of the API targets:
//   byte 0   bits 0-1: generation (0 protocol 3 or later, 1 old class 2, 2 old standard,
//            3 old standard on a " W" path); bits 2-3: reply header version; bit 7: raw mode
//   byte 1   receive chunk (0 = all at once)
//   byte 2   the controller's axis count (0..63), byte 3 its spindle count (0..7)
//   4..11    eight argument bytes for the target
//   the rest the controller's side. Raw mode: the byte stream both sockets hand out as it is.
//            Otherwise a played controller answers every request the call sends: each reply
//            (same type, as many blocks as asked) and its block results, lengths and data come
//            from these bytes, and the first socket's start replies bring trailing transfer PDUs.
//            With the bytes used up, the connection ends.
class FedHandle {
public:
    static constexpr std::size_t kHead = 12;
    FedHandle(const std::uint8_t* data, std::size_t size);
    ~FedHandle();
    FedHandle(const FedHandle&) = delete;
    FedHandle& operator=(const FedHandle&) = delete;
    bool ok() const { return ok_; }
    unsigned short handle() const { return h_; }
    core::Handle& record() { return *rec_; }
    std::uint8_t arg(int i) const { return args_[i & 7]; }
    std::int16_t arg16(int i) const { return static_cast<std::int16_t>((arg(i) << 8) | arg(i + 1)); }
    bool raw() const { return raw_; }
    struct Side;

private:
    bool ok_ = false;
    bool raw_ = false;
    unsigned short h_ = 0;
    core::Handle* rec_ = nullptr;
    std::uint8_t args_[8] = {};
    std::unique_ptr<core::SockPair> pair_;
    std::shared_ptr<Side> side_;
    std::size_t openBefore_ = 0;
};

}  // namespace fuzz
