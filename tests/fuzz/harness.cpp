/*
 * Plays the controller for the fuzz targets, with in-memory sockets in place of a network. A
 * FedHandle splits the input into a head, which sets the protocol version, axes, spindles and call
 * arguments, and a stream, which is either fed raw to both sockets or turned into well-formed
 * replies as requests go out. The responders draw on one shared cursor, so the order of requests
 * decides which bytes each reply gets. Reply receives a single PDU without a handle, and
 * checkReceived and readAllBlocks test what the receiving code accepted. init must have run first,
 * and the constructors of Reply and FedHandle see to that.
 */
#include "harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/byteorder.h"
#include "core/log.h"
#include "core/reader.h"
#include "memnet.h"

namespace fuzz {

// Runs its body once per process, however many inputs follow. It points the library's settings at
// a private temporary directory, so that results do not depend on files of the machine it runs on.
void init() {
    static bool done = false;
    if (done) return;
    done = true;
    // TMPDIR is accepted when it is an absolute path. If it is unset, empty or relative, /tmp is
    // used.
    const char* tmp = getenv("TMPDIR");
    // Static, so the exit handler can name it without a capture. The handler is registered after
    // the string is built and therefore runs before the string is destroyed. mkdtemp replaces the
    // trailing X characters in place, so later uses see the final name.
    static std::string d = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-fuzz-XXXXXX";
    if (mkdtemp(d.data()) == nullptr) std::abort();
    std::atexit([] {
        // The error_code overload reports failure without throwing, as an exception leaving an
        // exit handler would terminate the process.
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    });
    setenv("TELMA_REGISTRY", (d + "/registry.reg").c_str(), 1);
    // Nothing here creates this path, so lookups below it find no file. The registry path above
    // lies in the same directory and is removed with it.
    setenv("TELMA_APPDATA", (d + "/absent").c_str(), 1);
    setenv("TELMA_WINDIR", (d + "/absent").c_str(), 1);
    setenv("TELMA_SYSDIR", (d + "/absent").c_str(), 1);
    setenv("TELMA_ALTDRIVE", (d + "/absent/").c_str(), 1);
    core::logLevel = 1;
}

// Create and connect must both succeed before the bytes are queued, because the feed is addressed
// by the socket's number.
FedSocket::FedSocket(const std::uint8_t* data, std::size_t n, std::size_t chunk) {
    FUZZ_CHECK(s_.create() == 1);
    FUZZ_CHECK(s_.connect(0x0100007F, 0x1A20, 1) == 1);
    memnet::feed(s_.number(), data, n, chunk);
}

const std::vector<std::uint8_t>& FedSocket::sent() const { return memnet::sent(s_.number()); }

// Receives one PDU of the expected type from the input. A core::ErrObj is a normal outcome and is
// kept for the caller, any other exception escapes and ends the run, and the checks apply to an
// accepted PDU alone.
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

// States what later code may rely on once receive has returned: a length within both limits, a
// cleared remainder, a known direction and, for request replies, blocks that fill the body
// exactly.
void checkReceived(const core::PduBuffer& pdu) {
    const int len = pdu.bodyLength();
    FUZZ_CHECK(len <= core::kPduMaxBody);
    FUZZ_CHECK(len <= core::largestBody(pdu.version()));
    // The buffer behind the body must be zero to its full capacity, so a read past the body yields
    // zeros and not remains of an earlier PDU.
    for (int i = len; i < core::kPduMaxBody; ++i) FUZZ_CHECK(pdu.body()[i] == 0);
    FUZZ_CHECK(pdu.direction() >= 1 && pdu.direction() <= 4);
    FUZZ_CHECK(pdu.direction() != core::kDirNotice);   // notices always turn into errors
    if (pdu.type() == core::kTypeRequest && pdu.direction() == core::kDirReply) {
        const int count = pdu.blockCount();
        FUZZ_CHECK(count > 0);
        // Starts at 2 for the count word ahead of the blocks. Each block's length includes its
        // header, so blocks of 20 and 16 bytes need a body of 38, and any gap or trailing byte
        // fails the check.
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

// Reads each block in every way the accessors offer, also on a PDU that did not pass the checks.
// It clears the results as it goes, so the PDU is changed afterwards.
void readAllBlocks(core::PduBuffer& pdu) {
    const int count = pdu.blockCount();
    // One index beyond the announced count is tried as well, to exercise the error path for a
    // missing block.
    for (int i = 0; i < count + 1; ++i) {
        try {
            (void)pdu.result(i);
            (void)pdu.detail1(i);
            (void)pdu.detail2(i);
            core::ResponseBlock b = pdu.block(i);
            // The announced length may exceed the buffer, so the limit is the smaller of the two.
            const std::uint8_t* end = pdu.body() + std::min<int>(pdu.bodyLength(), core::kPduMaxBody);
            FUZZ_CHECK(b.dataLength() >= 0);
            FUZZ_CHECK(b.data() + b.dataLength() <= end);
            core::BlockReader r(b);
            unsigned acc = 0;
            // Starts before the data and goes past its end, so the wider reads straddle both
            // edges. With 4 bytes of data the offsets run from -3 to 7.
            for (int off = -3; off <= r.size() + 3; ++off) {
                acc += r.u8(off) + r.u16(off) + r.u32(off) + static_cast<unsigned>(r.i16(off));
                // volatile keeps the otherwise unused floating-point reads from being optimised
                // away.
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
            // checkedBlock must return for a result of 0 and otherwise throw that result as its
            // code. The inner handler keeps such an error apart from the -17 expected below.
            try {
                (void)pdu.checkedBlock(i);
                FUZZ_CHECK(b.result() == 0);
            } catch (const core::ErrObj& e) {
                FUZZ_CHECK(b.result() != 0 && e.code == b.result());
            }
            // Has to follow the checkedBlock test, which compares against the result that this
            // call erases.
            pdu.clearResult(i);
            FUZZ_CHECK(pdu.result(i) == 0);
        } catch (const core::ErrObj& e) {
            // Code -17 is the one error accepted for a block that cannot be reached. Any other
            // code fails the check.
            FUZZ_CHECK(e.code == -17);
            break;   // every later index walks through the same place
        }
    }
}

// ------------------------------------------------------------------ FedHandle

// The played controller's bytes, shared by both sockets' responders.
struct FedHandle::Side {
    // Points into the fuzzer's input and owns nothing, so the input must outlive every reply drawn
    // from it.
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    // One cursor for both sockets: bytes used in a reply on one are gone for the other.
    std::size_t at = 0;
    std::uint16_t version = 3;
    bool empty() const { return at >= n; }
    // Yields 0 once the input is used up, so the reply builders need no test for its end.
    std::uint8_t u8() { return at < n ? p[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>((u8() << 8) | u8()); }
    // Up to len bytes (fewer when the input ends first).
    void take(std::vector<std::uint8_t>& out, std::size_t len) {
        // Limits the copy to what is left: with n = 10, at = 7 and len = 8 it takes 3 bytes.
        const std::size_t k = std::min(len, n - std::min(at, n));
        out.insert(out.end(), p + at, p + at + k);
        at += k;
    }
};

namespace {

// Writes the ten-byte header with its 16-bit fields high byte first, so a body of 300 bytes ends
// it with 0x01 0x2C. The responders rely on this layout when they look at bytes 6 and 7 and skip
// 10. The length keeps 16 bits, so callers must limit the body beforehand.
void putHeader(std::vector<std::uint8_t>& out, std::uint16_t version, std::uint8_t type, std::uint8_t dir,
               std::size_t bodyLength) {
    const std::uint8_t h[10] = {0xA0, 0xA0, 0xA0, 0xA0, std::uint8_t(version >> 8), std::uint8_t(version), type,
                                dir, std::uint8_t(bodyLength >> 8), std::uint8_t(bodyLength)};
    out.insert(out.end(), h, h + 10);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// A type-0x21 reply with one block per request block: result (and details) and data from the input.
void answerRequest(FedHandle::Side& in, const std::uint8_t* body, std::size_t bodyLength,
                   std::vector<std::uint8_t>& out) {
    // Without the two count bytes there is no telling how many blocks to answer, so no reply is
    // made.
    if (bodyLength < 2) return;
    const int count = core::getBe16(body);
    const int largest = core::largestBody(in.version);
    std::vector<std::uint8_t> reply;
    put16(reply, static_cast<std::uint16_t>(count));
    std::size_t req = 2;
    for (int i = 0; i < count; ++i) {
        // The class is echoed from the request block so that the reply matches it. A request that
        // ends too early falls back to 1.
        const std::uint16_t cls = req + 4 <= bodyLength ? core::getBe16(body + req + 2) : 1;
        // Moves by the block's own length but by at least 2, so a length of zero cannot hold the
        // walk in place. Past the end of the request req stays where it is.
        if (req + 2 <= bodyLength) req += std::max<std::size_t>(core::getBe16(body + req), 2);
        const std::uint8_t ctl = in.u8();
        std::int16_t result = 0;
        std::uint16_t d1 = 0, d2 = 0;
        // Sign-extended, so one byte can supply the negative error codes: 0xEF gives -17.
        if (ctl & 0x80) result = static_cast<std::int8_t>(in.u8());
        if (ctl & 0x40) {
            d1 = in.u16();
            d2 = in.u16();
        }
        // Length: bits 0-5 of ctl in units of 8 bytes, or (0x3F) a 16-bit length from the input.
        std::size_t len = (ctl & 0x3F) == 0x3F ? in.u16() : std::size_t(ctl & 0x3F) * 8u + ((ctl & 0x3F) ? in.u8() % 8 : 0);
        const std::size_t room = static_cast<std::size_t>(largest) - std::min<std::size_t>(reply.size(), largest);
        // Space for the headers of the blocks still to come is set aside, so a long early block
        // cannot crowd them out. With 100 bytes of room, the 16-byte header written below and two
        // blocks to follow, 100 - 16 - 32 = 52 data bytes remain.
        const std::size_t left = static_cast<std::size_t>(count - i - 1) * core::kResponseHeader;
        len = std::min(len, room > core::kResponseHeader + left ? room - core::kResponseHeader - left : 0);
        std::vector<std::uint8_t> data;
        in.take(data, len);
        // Uses the number of bytes actually taken, which may be less than len when the input runs
        // out. The block length and the data length at its end must agree.
        put16(reply, static_cast<std::uint16_t>(core::kResponseHeader + data.size()));
        put16(reply, cls);
        put16(reply, 0);
        put16(reply, 0);
        put16(reply, static_cast<std::uint16_t>(result));
        put16(reply, d1);
        put16(reply, d2);
        put16(reply, static_cast<std::uint16_t>(data.size()));
        reply.insert(reply.end(), data.begin(), data.end());
    }
    if (reply.size() > static_cast<std::size_t>(largest)) return;   // too many blocks to answer: the line ends
    putHeader(out, in.version, core::kTypeRequest, core::kDirReply, reply.size());
    out.insert(out.end(), reply.begin(), reply.end());
}

// One transfer PDU of the first socket: its type from a small table, its body from the input.
void transferPdu(FedHandle::Side& in, std::vector<std::uint8_t>& out) {
    static const std::uint8_t kTypes[8] = {0x16, 0x16, 0x16, 0x17, 0x18, 0x14, 0x1C, 0x12};
    // With the top bit set the byte itself is the type, so unexpected types from 0x80 up occur.
    // Otherwise its low three bits index the table.
    const std::uint8_t sel = in.u8();
    const std::uint8_t type = (sel & 0x80) ? sel : kTypes[sel & 7];
    std::size_t len = in.u16();
    // Cut to the largest body of the played version, so the header does not announce more than
    // that version allows.
    len = std::min<std::size_t>(len, core::largestBody(in.version));
    std::vector<std::uint8_t> body;
    in.take(body, len);
    putHeader(out, in.version, type, core::kDirOneWay, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// Requests of the first socket: the reply of the same type (bit 6 of the control byte: an
// abort instead), before it optionally one stray PDU (bit 7), after it up to 15 transfer PDUs.
void answerFirst(FedHandle::Side& in, std::uint8_t type, std::vector<std::uint8_t>& out) {
    const std::uint8_t ctl = in.u8();
    if (ctl & 0x80) transferPdu(in, out);
    std::vector<std::uint8_t> body;
    // At most 255 bytes, fewer when the input ends. The header below states the size that was
    // really taken.
    in.take(body, in.u8());
    std::uint8_t replyType = type;
    // The abort depends on the request: 0x15 is answered with 0x18, 0x19 with 0x1C and any other
    // type with 0x14.
    if (ctl & 0x40) replyType = type == 0x15 ? 0x18 : type == 0x19 ? 0x1C : 0x14;
    putHeader(out, in.version, replyType, core::kDirReply, body.size());
    out.insert(out.end(), body.begin(), body.end());
    // Also stops once the input is used up, so no PDUs are made purely from the zeros that u8
    // returns at the end.
    for (int i = 0; i < (ctl & 15) && !in.empty(); ++i) transferPdu(in, out);
}

}  // namespace

// Builds an open connection without the opening dialogue. Byte 0 holds the generation (bits 0-1),
// the version choice (bits 2-3) and the raw mode (bit 7), byte 1 the chunk, bytes 2 and 3 the axes
// and spindles, and bytes 4 to 11 the call arguments. Too short an input returns before a handle
// exists, which the destructor recognises by h_ being 0.
FedHandle::FedHandle(const std::uint8_t* data, std::size_t size) {
    init();
    if (size < kHead) return;
    const int gen = data[0] & 3;
    raw_ = (data[0] & 0x80) != 0;
    const std::size_t chunk = data[1];
    std::memcpy(args_, data + 4, 8);
    // Taken before the two sockets are created, so the destructor can compare against the same
    // level.
    openBefore_ = memnet::openCount();

    h_ = core::theHandleMgr().allocate();
    FUZZ_CHECK(h_ != 0);
    rec_ = core::theHandleMgr().find(h_);
    core::Handle& r = *rec_;
    pair_ = std::make_unique<core::SockPair>(0x0100007F, 0x1A20);
    core::SockPair& k = *pair_;
    k.createSyncObjects();
    FUZZ_CHECK(k.sock1.create() == 1 && k.sock2.create() == 1);
    FUZZ_CHECK(k.sock1.connect(k.ip, k.port, 1) == 1 && k.sock2.connect(k.ip, k.port, 1) == 1);
    // Generation 0 gets version 3, 4 or 5 and the others 1 or 2. For example 0x08 has generation 0
    // and choice 2, hence version 5, while choice 3 wraps round to version 3.
    k.protocolVersion = gen == 0 ? static_cast<std::uint16_t>(3 + ((data[0] >> 2) & 3) % 3) : ((data[0] >> 2) & 1) + 1;
    k.active.store(true);

    // The controller as an opening describes it: one path, its axes and spindles.
    const std::uint16_t axes = data[2] & 63, spindles = data[3] & 7;
    core::ControllerInfo& ci = k.controllerInfo;
    // The axis and spindle counts are repeated in several head and path words. They have to agree,
    // since code may take the count from any of them.
    ci.head[1] = gen == 1 ? 2 : 1;
    ci.head[2] = gen == 0 ? 3 : 0;
    ci.head[3] = axes;
    ci.head[4] = spindles;
    ci.head[5] = 1;
    ci.head[8] = axes;
    ci.head[9] = axes;
    ci.head[10] = spindles;
    ci.head[11] = 1;
    ci.head[14] = axes;
    ci.paths[0].w[0] = 0x204D;
    ci.paths[0].w[3] = axes;
    ci.paths[0].w[5] = spindles;
    ci.paths[0].w[6] = axes;
    ci.paths[0].w[8] = spindles;
    std::uint8_t* sys = k.pathSystemInfo[0].bytes;
    sys[6] = ' ';
    sys[7] = gen == 3 ? 'W' : 'M';

    // The flags must match the version set above. Among the old versions generation 1 alone gets
    // the second class, and generations 2 and 3 both count as standard.
    if (k.protocolVersion < 3) {
        r.setFlag(core::kFlagOldProtocol);
        r.setFlag(gen == 1 ? core::kFlagOldClass2 : core::kFlagOldStandard);
    } else {
        r.setFlag(core::kFlagNewProtocol);
    }
    // Set in addition to the flags above, so version 2 carries it together with the old-protocol
    // flag.
    if (k.protocolVersion > 1) r.setFlag(core::kFlagProtocolAbove1);
    r.controllerInfo = ci;
    // The record has its own copy, so a target that changes the path letter through record()
    // alters that copy and not the connection's.
    std::memcpy(r.pathSystemInfo, k.pathSystemInfo, sizeof r.pathSystemInfo);
    r.timeoutSeconds = 1;
    // The handle gets a plain pointer while pair_ keeps ownership, so the connection must be
    // detached before pair_ is reset.
    core::theHandleMgr().attachConnection(&r, &k);

    const std::uint8_t* stream = data + kHead;
    const std::size_t streamSize = size - kHead;
    // In raw mode both sockets receive the same whole stream, whatever is requested, so framing
    // errors reach the receiving code as well.
    if (raw_) {
        memnet::feed(k.sock1.number(), stream, streamSize, chunk);
        memnet::feed(k.sock2.number(), stream, streamSize, chunk);
    } else {
        // Shared ownership keeps the cursor alive for as long as either responder still holds its
        // copy.
        side_ = std::make_shared<Side>();
        side_->p = stream;
        side_->n = streamSize;
        side_->version = k.protocolVersion;
        memnet::feed(k.sock1.number(), nullptr, 0, chunk);
        memnet::feed(k.sock2.number(), nullptr, 0, chunk);
        std::shared_ptr<Side> side = side_;
        // The second socket answers requests of the request type alone. For anything else, or once
        // the input is used up, it stays silent, and the caller has to cope with the missing
        // reply.
        memnet::respond(k.sock2.number(), [side](const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& in) {
            if (side->empty() || p[6] != core::kTypeRequest || p[7] != core::kDirRequest) return;
            answerRequest(*side, p + 10, n - 10, in);
        });
        // The first socket looks at the direction and not the type, since the reply is derived
        // from whatever type was requested.
        memnet::respond(k.sock1.number(), [side](const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& in) {
            (void)n;
            if (side->empty() || p[7] != core::kDirRequest) return;
            answerFirst(*side, p[6], in);
        });
    }
    ok_ = true;
}

// The order matters: detach the connection so that the handle manager lets go of it, release the
// handle, then destroy the pair, which closes its sockets before they are counted. The check for
// zero handles means that two FedHandle objects must not be alive at once.
FedHandle::~FedHandle() {
    if (h_ == 0) return;
    core::theHandleMgr().attachConnection(rec_, nullptr);
    core::theHandleMgr().release(h_);
    pair_.reset();
    // Nothing of the call outlives it: no handle, no socket.
    FUZZ_CHECK(core::theHandleMgr().size() == 0);
    FUZZ_CHECK(memnet::openCount() == openBefore_);
}

}  // namespace fuzz
