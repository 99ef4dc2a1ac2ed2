// Seed corpus from the emulator's traffic: talks to a live emulator over loopback as the
// library does (open on channel 2, the follow-up request, ordinary requests, failures) and
// writes what the emulator sent back as seeds, each in the input layout of its target.
//   seedgen <out-dir>   ->  <out-dir>/<target>/<name>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emu_socket.h"
#include "emulator.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path g_out;
// Becomes the exit status in main, where 0 seeds means failure.
int g_count = 0;

// A second seed with the same target and name replaces the first, so names must differ within a
// target.
void write(const std::string& target, const std::string& name, const Bytes& b) {
    fs::create_directories(g_out / target);
    std::ofstream f(g_out / target / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ++g_count;
}

// A braced part such as {3, 0} is itself a Bytes of two values, which lets callers put a target's
// leading bytes in front of captured replies.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One client connection to the emulator, reading back whole PDUs.
class Client {
public:
    explicit Client(const emu::Emulator& e) : h_(emu::net::connectTo(e.host(), e.port())) {}
    ~Client() { emu::net::closeSock(h_); }
    bool ok() const { return h_ != emu::net::kInvalid; }
    void send(const Bytes& b) { emu::net::sendAll(h_, b.data(), b.size()); }
    // Everything that arrives until the line goes quiet for quietMs (or ends).
    Bytes readQuiet(int quietMs = 150) {
        // The quiet time starts anew after each arrival, so this suits answers whose number of
        // PDUs is not known beforehand; the price is one full quietMs at the end.
        Bytes out;
        uint8_t buf[8192];
        while (emu::net::readable(h_, quietMs)) {
            long n = emu::net::recvSome(h_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // Exactly one PDU, or what arrived of it.
    Bytes readPdu() {
        Bytes out = readN(10);
        // Without the whole header there is no body length in bytes 8-9 to read, so the fragment
        // is returned as it is. With a length of 40 the result is 50 bytes.
        if (out.size() < 10) return out;
        Bytes body = readN(emu::rd16(out.data() + 8));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    Bytes readN(size_t n) {
        Bytes out;
        uint8_t buf[8192];
        // The 2000 ms apply to each wait, not to the whole read; a timeout returns what has come
        // so far.
        while (out.size() < n && emu::net::readable(h_, 2000)) {
            // Capped at what is still wanted, so the start of a following PDU stays in the socket
            // for the next call.
            long r = emu::net::recvSome(h_, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    emu::net::Handle h_;
};

Bytes openRequest(uint16_t channel) { return emu::pdu(1, 0x01, 1, emu::Be().u16(channel).b); }

// Asks with command 24 for each of the first 15 paths whose type is not 0. An old class 2
// controller gets one more block, command 140: the three paths of v2-class2 make four blocks.
Bytes followUpRequest(const emu::Profile& p, bool old) {
    std::vector<emu::ReqBlock> blocks;
    for (size_t i = 0; i < p.paths.size() && i < 15; ++i) {
        if (p.paths[i].type == 0) continue;
        emu::ReqBlock b;
        // Path numbers start at 1 and a skipped path keeps its number: in v2-gap the request names
        // paths 1 and 3.
        b.path = static_cast<uint16_t>(i + 1);
        b.cmd = 24;
        blocks.push_back(b);
    }
    if (old && p.cls == 2) {
        emu::ReqBlock b;
        b.cmd = 140;
        blocks.push_back(b);
    }
    return emu::pdu(1, 0x21, 1, emu::requestBody(blocks));
}

// The handshake of one profile: open reply and follow-up reply, as the decoders get them.
void handshake(const std::string& name, const emu::Profile& p) {
    emu::Emulator e;
    e.setProfile(p);
    Client c(e);
    if (!c.ok()) return;
    c.send(openRequest(2));
    // The open reply is read whole before the follow-up goes out, which keeps the two replies
    // apart for the seeds that need only one of them.
    Bytes open = c.readPdu();
    c.send(followUpRequest(p, p.version < 3));
    Bytes follow = c.readPdu();
    const bool old = p.version < 3;
    // The first byte is the receive chunk: the same handshake is stored once to arrive all at once
    // and once in pieces of at most 7 bytes.
    for (uint8_t chunk : {uint8_t(0), uint8_t(7)}) {
        // Versions 1 and 2 go to open_old, 3 and later to open_new.
        write(old ? "open_old" : "open_new", name + "-c" + std::to_string(chunk), cat({{chunk}, open, follow}));
    }
    write("pdu_receive", "open-" + name, cat({{1, 0}, open}));   // expected type 0x01
    write("pdu_receive", "followup-" + name, cat({{3, 0}, follow}));
    // Starts at byte 8, so the seed is the two length bytes and the body: a 50-byte reply leaves
    // 42. A reply with no body gives no seed here.
    if (follow.size() > 10) write("blocks", "followup-" + name, Bytes(follow.begin() + 8, follow.end()));
}

// Replies to ordinary requests on an opened channel 2 of a default controller.
void requests() {
    emu::Emulator e;
    // Answers derived from the request: the arguments echoed as data of several widths.
    e.onCommand(300, [](const emu::ReqBlock& b) {
        emu::Resp r;
        r.cls = b.cls;
        r.data = emu::Be().i32(b.a1).i32(b.a2).u16(b.a5).u16(b.cmd).i32(b.a3).u16(10).u16(3).b;
        return r;
    });
    e.onCommand(301, [](const emu::ReqBlock& b) {
        emu::Resp r;
        // The request sets the size: 24 bytes in echo3, 2000 in data4920 and an odd 3 in mixed.
        r.data = emu::Be().zeros(static_cast<size_t>(b.a1)).b;
        return r;
    });
    e.pushCommandReply(302, emu::Resp{5, 2, 9, 2, {}, {}});
    e.pushCommandReply(303, emu::Resp{0, 0, 0, 1, emu::Be().u16(1).u16(2).b, uint16_t(40)});
    Client c(e);
    if (!c.ok()) return;
    // The open reply has to be drained here, or it would be taken for the answer to the first
    // request.
    c.send(openRequest(2));
    (void)c.readPdu();
    struct Q {
        std::string name;
        std::vector<emu::ReqBlock> blocks;
    };
    auto blk = [](uint16_t cmd, int32_t a1 = 0, int32_t a2 = 0) {
        emu::ReqBlock b;
        b.cmd = cmd;
        b.a1 = a1;
        b.a2 = a2;
        b.a5 = 7;
        return b;
    };
    // Command 999 has neither a handler nor a queued reply in this function, so "empty" records
    // what the emulator answers on its own. "mixed" puts 302 between two commands that have
    // handlers.
    std::vector<Q> qs = {
        {"echo", {blk(300, 0x12345678, -1)}},
        {"echo3", {blk(300, 1, 2), blk(300, -5, 9), blk(301, 24)}},
        {"data4920", {blk(301, 2000)}},
        {"refused", {blk(302)}},
        {"mixed", {blk(300, 3, 4), blk(302), blk(301, 3)}},
        {"empty", {blk(999)}},
    };
    for (auto& q : qs) {
        c.send(emu::pdu(1, 0x21, 1, emu::requestBody(q.blocks)));
        // All requests share one connection, so each reply must be taken whole before the next
        // request; leftover bytes would open the following seed.
        Bytes rep = c.readPdu();
        write("pdu_receive", "req-" + q.name, cat({{3, 0}, rep}));
        write("pdu_receive", "req-" + q.name + "-trickle", cat({{3, 1}, rep}));
        write("ncdata_wire_real", "req-" + q.name, cat({{0}, rep}));
        if (rep.size() > 10) write("blocks", "req-" + q.name, Bytes(rep.begin() + 8, rep.end()));
    }
}

// Failures as the emulator delivers them: notices, text notices, other types first.
void failures() {
    emu::Emulator e;
    Client c(e);
    if (!c.ok()) return;
    c.send(openRequest(2));
    (void)c.readPdu();
    // An ordinary reply that follows a PDU of another type in two scripts, so a reader has to get
    // past the first PDU to reach it.
    const Bytes ok = emu::pdu(3, 0x21, 2, emu::responseBody({emu::Resp{}}));
    std::vector<std::pair<std::string, Bytes>> scripted = {
        {"notice", emu::pdu(3, 0x21, 3, emu::noticeBody(7, 5, 2, 9))},
        {"notice-code0", emu::pdu(3, 0x21, 3, emu::noticeBody(7, 0, 0, 0))},
        {"notice-short", emu::pdu(3, 0x21, 3, emu::Be().u16(7).b)},
        {"text", emu::pdu(3, 0xF5, 3, emu::textNoticeBody(12, "overheat", true))},
        {"text-nonul", emu::pdu(3, 0xF5, 3, emu::textNoticeBody(12, "no terminator", false))},
        {"other-first", cat({emu::pdu(3, 0x01, 2, emu::Be().zeros(40).b), ok})},
        {"close-reply-first", cat({emu::pdu(3, 0x02, 2, {}), ok})},
        {"two-blocks-count1", emu::pdu(3, 0x21, 2, emu::responseBody({emu::Resp{}, emu::Resp{}}, uint16_t(1)))},
    };
    for (auto& [name, bytes] : scripted) {
        // Queued before the request is sent, because the request is what draws the reply; 2 is the
        // channel opened above.
        e.pushReply(2, emu::bytes(bytes));
        c.send(emu::pdu(1, 0x21, 1, emu::requestBody({emu::ReqBlock{}})));
        // Some scripts hold two PDUs. readPdu would stop after the first and leave the second to
        // the next round.
        Bytes rep = c.readQuiet();
        write("pdu_receive", "fail-" + name, cat({{3, 0}, rep}));
        write("pdu_receive", "fail-" + name + "-any", cat({{0, 0}, rep}));
    }
}

// Builds a controller whose paths differ by index. With three paths the types are 0x204D, 0x2054,
// 0x204D, the axes 2, 3, 4 and the machine types " W", " L", " L".
emu::Profile profile(uint16_t version, uint16_t cls, uint16_t level, int paths) {
    emu::Profile p;
    p.version = version;
    p.cls = cls;
    p.replyLevel = level;
    p.maxAxes = 6;
    p.totalAxes = 9;
    p.cmd140w0 = 11;
    p.cmd140w1 = 12;
    p.w16 = 1;
    p.paths.clear();
    for (int i = 0; i < paths; ++i) {
        emu::Path path;
        path.type = i % 2 ? 0x2054 : 0x204D;
        path.axes = static_cast<uint16_t>(2 + i);
        path.w10 = 5;
        path.w11 = 6;
        path.machineType = i % 3 == 0 ? " W" : " L";
        path.sysText = "SYS" + std::to_string(i);
        p.paths.push_back(path);
    }
    p.maxPathNumber = static_cast<uint16_t>(paths);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seedgen <out-dir>\n");
        return 2;
    }
    g_out = argv[1];
    handshake("v1-class1", profile(1, 1, 0, 1));
    handshake("v2-class2", profile(2, 2, 0, 3));
    emu::Profile gap = profile(2, 1, 0, 3);
    // Blanks the middle of three paths, so the follow-up request has a hole in its path numbers.
    gap.paths[1].type = 0;
    handshake("v2-gap", gap);
    handshake("v3-level1", profile(3, 1, 1, 2));
    handshake("v4-level2", profile(4, 1, 2, 4));
    handshake("v5-level3", profile(5, 1, 3, 15));
    emu::Profile many = profile(5, 1, 3, 15);
    // Announces 20 paths while only 15 are described; followUpRequest goes by the list and still
    // asks for 15.
    many.announcedPathCount = 20;
    handshake("v5-twenty", many);
    requests();
    failures();
    std::printf("seedgen: %d seeds in %s\n", g_count, g_out.c_str());
    // handshake, requests and failures return quietly when they cannot connect, so an empty count
    // is how a dead emulator shows to the calling script.
    return g_count > 0 ? 0 : 1;
}
