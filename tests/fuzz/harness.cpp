#include "harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/reader.h"
#include "memnet.h"

namespace fuzz {

void init() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/telma-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    const std::string d = dir;
    setenv("TELMA_REGISTRY", (d + "/registry.reg").c_str(), 1);
    setenv("TELMA_APPDATA", (d + "/absent").c_str(), 1);
    setenv("TELMA_WINDIR", (d + "/absent").c_str(), 1);
    setenv("TELMA_SYSDIR", (d + "/absent").c_str(), 1);
    setenv("TELMA_ALTDRIVE", (d + "/absent/").c_str(), 1);
    core::logLevel = 1;
}

FedSocket::FedSocket(const std::uint8_t* data, std::size_t n, std::size_t chunk) {
    FUZZ_CHECK(s_.create() == 1);
    FUZZ_CHECK(s_.connect(0x0100007F, 0x1A20, 1) == 1);
    memnet::feed(s_.number(), data, n, chunk);
}

const std::vector<std::uint8_t>& FedSocket::sent() const { return memnet::sent(s_.number()); }

Reply::Reply(const std::uint8_t* data, std::size_t size, std::uint8_t expectedType) : pdu_(new core::PduBuffer) {
    init();
    Split in(data, size);
    FedSocket s(in.data, in.size, in.chunk);
    try {
        pdu_->receive(s.socket(), 1, expectedType);
        ok_ = true;
    } catch (const core::ErrObj& e) {
        err_ = e;
    }
    if (ok_) checkReceived(*pdu_);
}

void checkReceived(const core::PduBuffer& pdu) {
    const int len = pdu.bodyLength();
    FUZZ_CHECK(len <= core::kPduMaxBody);
    FUZZ_CHECK(len <= core::largestBody(pdu.version()));
    for (int i = len; i < core::kPduMaxBody; ++i) FUZZ_CHECK(pdu.body()[i] == 0);
    FUZZ_CHECK(pdu.direction() >= 1 && pdu.direction() <= 4);
    FUZZ_CHECK(pdu.direction() != core::kDirNotice);   // notices always turn into errors
    if (pdu.type() == core::kTypeRequest && pdu.direction() == core::kDirReply) {
        const int count = pdu.blockCount();
        FUZZ_CHECK(count > 0);
        int sum = 2;
        for (int i = 0; i < count; ++i) {
            core::ResponseBlock b = pdu.block(i);   // a checked reply never throws here
            FUZZ_CHECK(b.length() >= core::kResponseHeader);
            FUZZ_CHECK(b.data() + b.dataLength() <= pdu.body() + len);
            FUZZ_CHECK(b.dataLength() <= b.length() - core::kResponseHeader);
            sum += b.length();
        }
        FUZZ_CHECK(sum == len);
    }
}

void readAllBlocks(core::PduBuffer& pdu) {
    const int count = pdu.blockCount();
    for (int i = 0; i < count + 1; ++i) {
        try {
            (void)pdu.result(i);
            (void)pdu.detail1(i);
            (void)pdu.detail2(i);
            core::ResponseBlock b = pdu.block(i);
            const std::uint8_t* end = pdu.body() + std::min<int>(pdu.bodyLength(), core::kPduMaxBody);
            FUZZ_CHECK(b.dataLength() >= 0);
            FUZZ_CHECK(b.data() + b.dataLength() <= end);
            core::BlockReader r(b);
            unsigned acc = 0;
            for (int off = -3; off <= r.size() + 3; ++off) {
                acc += r.u8(off) + r.u16(off) + r.u32(off) + static_cast<unsigned>(r.i16(off));
                volatile double d = r.f64(off);
                volatile float f = r.f32(off);
                (void)d;
                (void)f;
            }
            (void)acc;
            // A destination of exactly the size asked, at a few offsets, reaching past the data.
            for (int n : {0, 1, 2, 4, 8, 18, r.size(), r.size() + 1}) {
                for (int off : {-1, 0, 1, r.size() - 1, r.size()}) {
                    std::uint8_t* dst = exactBytes(static_cast<std::size_t>(n < 0 ? 0 : n));
                    r.bytes(off, dst, n);
                    std::free(dst);
                }
            }
            try {
                (void)pdu.checkedBlock(i);
                FUZZ_CHECK(b.result() == 0);
            } catch (const core::ErrObj& e) {
                FUZZ_CHECK(b.result() != 0 && e.code == b.result());
            }
            pdu.clearResult(i);
            FUZZ_CHECK(pdu.result(i) == 0);
        } catch (const core::ErrObj& e) {
            FUZZ_CHECK(e.code == -17);
            break;   // every later index walks through the same place
        }
    }
}

}  // namespace fuzz
