// Controller emulator for the tests: a TCP server on loopback that speaks the controller's
// protocol. Its encoder and decoder are written apart from the library's, so that both
// cannot carry the same mistake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// ---------------------------------------------------------------------------------------
// Independent big-endian encoder.
struct Be {
    std::vector<uint8_t> b;
    Be& u8(uint8_t v);
    Be& u16(uint16_t v);
    Be& u32(uint32_t v);
    Be& i32(int32_t v);
    Be& bytes(const void* p, size_t n);
    Be& bytes(const std::vector<uint8_t>& v) { return bytes(v.data(), v.size()); }
    Be& str(const std::string& s);
    Be& zeros(size_t n);
};

uint16_t rd16(const uint8_t* p);
uint32_t rd32(const uint8_t* p);

// Largest body a received PDU of this header version may carry.
size_t maxBody(uint16_t version);

// A whole PDU: 10-byte header + body. bodyLengthOverride lies in the header's length field.
std::vector<uint8_t> pdu(uint16_t version, uint8_t type, uint8_t dir, const std::vector<uint8_t>& body,
                         uint32_t mark = 0xA0A0A0A0, std::optional<uint16_t> bodyLengthOverride = {});

struct Resp {
    int16_t result = 0;
    uint16_t d1 = 0, d2 = 0;
    uint16_t cls = 1;
    std::vector<uint8_t> data;
    std::optional<uint16_t> lengthOverride;  // lies about the block length
};
// What the models answer: a block of result 0 with its data, or a refusal with its details.
Resp dataResp(std::vector<uint8_t> data = {});
Resp refusal(int16_t result, uint16_t d1 = 0, uint16_t d2 = 0);
std::vector<uint8_t> responseBody(const std::vector<Resp>&, std::optional<uint16_t> countOverride = {});
std::vector<uint8_t> noticeBody(uint16_t loc, uint16_t code, uint16_t d1, uint16_t d2);
std::vector<uint8_t> textNoticeBody(uint16_t code, const std::string& text, bool nulTerminated = true);

// ---------------------------------------------------------------------------------------
// Decoded view of what the client sent.
struct ReqBlock {
    uint16_t cls = 1, path = 1, cmd = 0;
    int32_t a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    uint16_t a5 = 0;
    std::vector<uint8_t> data;
};
struct Received {
    int addr = 0;          // address index (0 = 127.0.0.1)
    int channel = 0;       // 1 or 2 once the connection sent a valid open; 0 before
    int conn = 0;          // serial number of the TCP connection (1, 2, ... per emulator)
    uint32_t mark = 0;
    uint16_t version = 0;
    uint8_t type = 0, dir = 0;
    std::vector<uint8_t> body;
    std::vector<ReqBlock> blocks;  // filled for type 0x21
    bool malformed = false;        // wrong mark, bad direction, truncated, bad open or block layout
};

// Client-side encoders, for the self-test and for tests that talk to a RawPeer-less server.
std::vector<uint8_t> requestBlock(const ReqBlock&);
std::vector<uint8_t> requestBody(const std::vector<ReqBlock>&);
// Parses a type-0x21 request body. An empty body is valid (no blocks). False when the
// count or the block lengths do not match the body; `out` then holds the blocks that fit.
bool parseRequestBody(const std::vector<uint8_t>& body, std::vector<ReqBlock>& out);
// Parses a type-0x21 response body the way a client would; false when it does not add up.
bool parseResponseBody(const std::vector<uint8_t>& body, std::vector<Resp>& out);

// ---------------------------------------------------------------------------------------
// What the controller reports about itself.
struct Path {
    uint16_t type = 0x204D;  // " M"; 0 = no such path (still present in the reply)
    uint16_t kind = 1, w2 = 0, axes = 3, spindles = 1;
    uint16_t w6 = 0, w10 = 0, w11 = 0;
    std::string machineType = " M";  // bytes 6-7 of the system record; empty keeps sysText there
    uint16_t sys0 = 0, sys1 = 0;
    std::string sysText;  // bytes 4..17 of the system record (zero-padded, cut at 14)
};
struct Profile {
    uint16_t version = 3;                     // header version of the channel-2 open reply and its replies
    std::optional<uint16_t> channel1Version;  // default: same as version
    uint16_t cls = 1, replyLevel = 3, maxAxes = 8, maxSpindles = 2, pathRangeStart = 0, pathRangeCount = 0;
    uint16_t w6 = 0, totalAxes = 0, servoAxes = 0, totalSpindles = 0, maxPathNumber = 1, w12 = 0, w15 = 0,
             w16 = 0;
    uint16_t cmd140w0 = 0, cmd140w1 = 0;
    std::vector<Path> paths = {Path{}};
    // Lie about n: the reply then carries exactly that many entries (zero entries past `paths`),
    // so the body length follows the lie.
    std::optional<uint16_t> announcedPathCount;
};

std::vector<uint8_t> systemRecord(const Path&);  // 18 bytes, the command-24 data
std::vector<uint8_t> openReplyBody(const Profile&, uint16_t version);  // old layout for version <= 2
std::vector<uint8_t> openReply(const Profile&, uint16_t version);      // whole PDU

// ---------------------------------------------------------------------------------------
// How one reply is delivered.
struct Action {
    enum Kind { Bytes, Silence, Close } kind = Bytes;
    std::vector<uint8_t> bytes;  // for Bytes; may hold several PDUs back to back
    int trickleMs = 0;           // >0: one byte at a time with this pause between bytes
    int cutAfter = -1;           // >=0: send only this many bytes, then (closeAfterCut ? close : stall)
    bool closeAfterCut = false;
    int delayMs = 0;             // pause before sending (or before closing, for Close)
    bool reset = false;          // closing sends a reset instead of an orderly end of stream
};
Action bytes(std::vector<uint8_t>);
Action silence();
Action closeConn(bool reset = false);

enum class Step { Open1, Open2, FollowUp, Close1, Close2 };
enum class Fault {
    None,           // clears the step's fault
    RefuseConnect,  // Open1: connections closed at once when accepted; Open2: the connection that
                    // follows a channel-1 open is closed at once; other steps: as CloseNow
    Silence,        // the PDU gets no reply (the connection stays open)
    CloseNow,       // the connection is closed instead of the reply
    Notice          // a direction-3 PDU of the request's type with the given body
};

// ---------------------------------------------------------------------------------------
// Program transfers on channel 1 (PDU types 0x11 to 0x1C).
struct TransferStart {
    uint8_t type = 0;  // 0x11 download or verify, 0x15 upload, 0x19 DNC
    uint16_t dataType = 0, path = 0;
    std::string name1, name2;  // up to the first NUL of each 256-byte field
};
enum class Phase { Start, Data, End };
// How the controller plays the transfers of one address. Read live: a test may change it
// while a transfer runs (for instance to resume reading).
struct TransferPlan {
    enum class StartAnswer { Accept, Notice, TextNotice, Abort, Silence } start = StartAnswer::Accept;
    uint16_t code = 5, d1 = 0, d2 = 0;  // of the refusal, the abort or the end notice
    std::string text = "refused";       // of the text notice
    std::string dncText = "DNC READY";  // the DNC start reply (sent with its NUL)
    std::optional<uint32_t> announcedTotal;  // upload start reply of data types 0x8002/0x8003; default: the size
    // Data the client sends (download, verify, DNC).
    int readPauseMs = 0;       // pause before each PDU is read while the transfer runs
    bool stopReading = false;  // read nothing while the transfer runs
    // Upload stream.
    size_t uploadBody = 1450;  // data bytes per 0x16, at most the channel's largest body
    int uploadPauseMs = 0;     // between data PDUs
    bool uploadHold = false;   // nothing follows the start reply
    bool uploadNoEnd = false;  // the data is not followed by the end notice
    std::optional<uint8_t> uploadStrayType;  // a PDU of this type in place of the end notice
    // An abort by the controller (code, d1, d2) in that phase; in Data once abortAfter data
    // bytes were taken (download, DNC) or sent (upload).
    std::optional<Phase> abortIn;
    size_t abortAfter = 0;
    // The end (0x13, 0x1B).
    int endDelayMs = 0;                    // the answer waits this long
    bool endHold = false;                  // ... or until releaseEnd()
    std::optional<uint8_t> endPrelude;     // a PDU of this type {0, code, d1, d2} before the answer
    bool endNotice = false;                // the end is answered by an error notice
};
// What the emulator saw of one transfer.
struct TransferRecord {
    TransferStart start;
    bool accepted = false;
    std::vector<uint8_t> data;    // taken (download, verify, DNC) or sent (upload)
    size_t moved = 0;             // data bytes taken or sent, also while data is not kept
    bool ended = false;           // the end request, or the answer to the upload end notice, came
    bool controllerAborted = false;
    std::optional<uint16_t> clientAbortCode;  // the client's abort, when it sent one
};
// The program store behind the transfers (a model sets it).
struct TransferStore {
    // At the end of a download or verify: 0 accepts it, any other code answers the end with
    // an abort of that code.
    std::function<uint16_t(const TransferStart&, const std::vector<uint8_t>&)> downloaded;
    // At an upload start: the data to send; nullopt refuses the start with notice code 5.
    std::function<std::optional<std::vector<uint8_t>>(const TransferStart&)> uploadSource;
};
std::vector<uint8_t> abortBody(uint16_t code, uint16_t d1 = 0, uint16_t d2 = 0);

class Emulator {
public:
    explicit Emulator(int addressCount = 1);  // 127.0.0.1 .. 127.0.0.N, one ephemeral port for all
    ~Emulator();                              // stops all threads, closes everything
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    uint16_t port() const;
    std::string host(int addr = 0) const;
    void setProfile(const Profile&, int addr = -1 /* all */);
    Profile profile(int addr = 0) const;

    // Type-0x21 requests (the follow-up included): every block is answered by, in this order,
    // the command's queued replies (pushCommandReply, FIFO), its handler, the profile (24, 140),
    // or result 0 with no data. A request without blocks gets one empty block of result 0.
    void onCommand(uint16_t cmd, std::function<Resp(const ReqBlock&)> handler);
    void pushCommandReply(uint16_t cmd, Resp r);
    // Sees every PDU (malformed ones too) after the scripted replies and faults; nullopt = default.
    void setRequestHandler(std::function<std::optional<Action>(const Received&)>);
    // Further handlers, asked in the order added when the one above leaves a PDU alone.
    void addRequestHandler(std::function<std::optional<Action>(const Received&)>);
    // The next well-formed PDU received on that channel (1 or 2) of that address is answered
    // with this instead of the normal processing (FIFO).
    void pushReply(int channel, Action a, int addr = 0);
    // Unsolicited bytes sent at once on the newest open connection of that channel.
    // False when there is no such connection.
    bool sendNow(int channel, std::vector<uint8_t> bytes, int addr = 0);
    // Faults are sticky by default (times = -1) until set to Fault::None; times > 0 makes one
    // that fires that many times. An empty notice body means noticeBody(0, 1, 0, 0).
    void setFault(Step, Fault, const std::vector<uint8_t>& noticeBody = {}, int addr = 0, int times = -1);
    // New TCP connections are accepted and closed at once while on.
    void refuseAccept(bool on, int addr = 0);

    std::vector<Received> received() const;  // every PDU received, in order, all addresses
    std::vector<ReqBlock> blocksOf(uint16_t cmd) const;  // every request block of a command, in order
    size_t receivedCount() const;
    bool waitForReceived(size_t count, int timeoutMs) const;
    void clearReceived();
    // Program transfers on channel 1.
    void setTransferPlan(const TransferPlan&, int addr = -1 /* all */);
    void setTransferStore(TransferStore, int addr = -1 /* all */);
    void releaseEnd(int addr = 0);  // lets a held end answer go
    std::vector<TransferRecord> transfers(int addr = 0) const;  // oldest first, the running one included
    // The newest transfer of that address has moved at least n data bytes.
    bool waitForTransferBytes(size_t n, int timeoutMs, int addr = 0) const;
    bool waitForTransfers(size_t count, int timeoutMs, int addr = 0) const;  // that many started
    // Off: transfer data PDUs (0x12, 0x1A) are not kept in received(), nor upload data in
    // transfers() (for long transfers).
    void recordTransferData(bool on);
    int connectionsAccepted(int addr = 0) const;  // every TCP connection, refused ones included
    int openConnections(int addr = 0) const;      // currently open on the emulator's side
    bool waitForOpenConnections(int count, int timeoutMs, int addr = 0) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A bare peer for framing tests: accepts connections on 127.0.0.1 and lets the test write
// bytes. Sends run on a background thread in the order given, so a trickle does not block the
// test's own client.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    uint16_t port() const;
    std::string host() const;
    // Accepts the next connection (after the pending sends are done); earlier ones stay open.
    bool waitAccepted(int timeoutMs);
    void send(const std::vector<uint8_t>&, int trickleMs = 0);  // queued, returns at once
    void closeConn(bool reset = false);                         // queued behind the sends
    bool waitSent(int timeoutMs);                               // the queue is empty
    // What the client sent: waits up to waitMs for data, returns once it has gone quiet.
    std::vector<uint8_t> readAvailable(int waitMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace emu
