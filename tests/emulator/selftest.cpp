// Self-test of the controller emulator: its encoder against hand-written bytes, and its
// server through a plain client socket.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "emu_socket.h"
#include "emulator.h"

using namespace emu;
using Bytes = std::vector<uint8_t>;

namespace {

// Spaces are dropped before the digits are paired, so expected bytes can be grouped by field:
// "0002 01" gives 00 02 01. A single digit left at the end is ignored.
Bytes hex(const std::string& s) {
    Bytes out;
    std::string digits;
    for (char ch : s)
        if (ch != ' ') digits += ch;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A received PDU without its length field, which body.size() replaces. On the wire the header is
// 10 bytes: mark (4), version (2), type, direction, body length (2).
struct Pdu {
    uint32_t mark = 0;
    uint16_t version = 0;
    uint8_t type = 0, dir = 0;
    Bytes body;
};

// A minimal client on one TCP connection.
class Client {
public:
    // The constructor cannot report a failed connection, so a test that depends on it checks ok()
    // first.
    Client(const std::string& host, uint16_t port) : h_(net::connectTo(host, port)) {}
    ~Client() { net::closeSock(h_); }
    bool ok() const { return h_ != net::kInvalid; }
    // A failed ASSERT leaves only this function: the test is marked as failed but its next line
    // still runs.
    void send(const Bytes& b) { ASSERT_TRUE(net::sendAll(h_, b.data(), b.size())); }
    // Reads up to n bytes within timeoutMs; fewer when the stream ends or time runs out.
    Bytes read(size_t n, int timeoutMs, bool* ended = nullptr) {
        // Waits in slices of 10 ms so that the deadline is checked even when nothing arrives.
        // `ended` is only ever set to true, so the caller has to start it at false; this tells a
        // closed or broken stream from a timeout, as both return fewer bytes.
        Bytes out(n);
        size_t got = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < n && std::chrono::steady_clock::now() < end) {
            if (!net::readable(h_, 10)) continue;
            long r = net::recvSome(h_, out.data() + got, n - got);
            if (r <= 0) {
                if (ended) *ended = true;
                break;
            }
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // Returns nothing when the header or the body stays incomplete. The time limit applies to the
    // two reads separately, so the call can take up to twice timeoutMs. The mark is passed on
    // unchecked.
    std::optional<Pdu> pdu(int timeoutMs = 2000) {
        Bytes h = read(10, timeoutMs);
        if (h.size() < 10) return std::nullopt;
        Pdu p{rd32(&h[0]), rd16(&h[4]), h[6], h[7], {}};
        p.body = read(rd16(&h[8]), timeoutMs);
        if (p.body.size() != rd16(&h[8])) return std::nullopt;
        return p;
    }
    // True only if the stream ends before another byte comes. A byte that does arrive is consumed
    // and gives false, so this belongs where no more data is expected.
    bool endsSoon(int timeoutMs = 2000) {
        bool ended = false;
        read(1, timeoutMs, &ended);
        return ended;
    }

private:
    net::Handle h_;
};

// Twelve bytes in all: the 10-byte header and the channel number as a 2-byte body.
Bytes openReq(uint16_t ch) { return pdu(1, 0x01, 1, Be().u16(ch).b); }
Bytes closeReq() { return pdu(1, 0x02, 1, {}); }

Path path(uint16_t type, const std::string& mt, uint16_t axes) {
    Path p;
    p.type = type;
    p.machineType = mt;
    p.axes = axes;
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Encoder

TEST(EmuEncoder, OpenReplyInBothLayouts) {
    // Version 2 has a head of 8 words and 4 words for a path, so two paths give 16 + 2 * 8 = 32
    // bytes, the 0020 in the header. Distinct values in the fields make a swapped pair show up.
    Profile p;
    p.cls = 1;
    p.maxAxes = 8;
    p.maxSpindles = 2;
    p.maxPathNumber = 2;
    p.pathRangeStart = 4;
    p.pathRangeCount = 5;
    p.paths = {path(0x2054, " T", 3), path(0x204D, " M", 2)};
    p.paths[0].w2 = 7;
    EXPECT_EQ(openReply(p, 2), hex("A0A0A0A0 0002 01 02 0020"
                                   "0000 0001 0008 0002 0002 0002 0004 0005"
                                   "2054 0007 0003 0001  204D 0000 0002 0001"));

    // Version 3 grows the head to 20 words and a path entry to 16, so one path gives 40 + 32 = 72
    // bytes, or 0048. The fields left unset pin down the defaults as well.
    Profile q;
    q.replyLevel = 3;
    q.w6 = 6;
    q.totalAxes = 10;
    q.servoAxes = 9;
    q.totalSpindles = 4;
    q.w12 = 12;
    q.w15 = 15;
    q.w16 = 16;
    q.paths[0].kind = 1;
    q.paths[0].w2 = 2;
    q.paths[0].w6 = 6;
    q.paths[0].w10 = 10;
    q.paths[0].w11 = 11;
    EXPECT_EQ(openReply(q, 3), hex("A0A0A0A0 0003 01 02 0048"
                                   "0000 0001 0003 0008 0002 0001 0006 0000"
                                   "000A 0009 0004 0001 000C 0000 0000 000F 0010 0000 0000 0000"
                                   "204D 0001 0002 0003 0000 0001 0006 0000 0000 0000 000A 000B"
                                   "0000 0000 0000 0000"));

    // A lie about n: the entries follow the lie, zero past the real paths.
    q.announcedPathCount = 3;
    // Three entries are announced but only one path exists: it fills bytes 40 to 71, and the 64
    // bytes from 72 on stand for the two missing ones.
    Bytes lie = openReplyBody(q, 5);
    ASSERT_EQ(lie.size(), 40u + 3 * 32);
    EXPECT_EQ(rd16(&lie[10]), 3);
    EXPECT_EQ(Bytes(lie.begin() + 72, lie.end()), Bytes(64, 0));
    q.announcedPathCount = 1;
    // Version 1 uses the short layout too, 16 bytes and 8 for the path.
    EXPECT_EQ(openReplyBody(q, 1).size(), 16u + 8);
}

TEST(EmuEncoder, BlocksNoticesAndRecords) {
    // Checks the encoders for response blocks, notices, system records and request blocks against
    // literal bytes, including the overrides that let a test send false lengths and counts.
    Resp a;
    a.result = 5;
    a.d1 = 2;
    a.d2 = 9;
    a.cls = 2;
    Resp b;
    b.result = -1;
    b.data = {1, 2};
    // A block's length counts its own 16-byte header, so no data gives 0010 and two bytes give
    // 0012. Result -1 goes out as FFFF.
    EXPECT_EQ(responseBody({a, b}), hex("0002 0010 0002 0000 0000 0005 0002 0009 0000"
                                        "0012 0001 0000 0000 FFFF 0000 0000 0002 0102"));
    b.lengthOverride = 0x40;
    // Both numbers are false on purpose: a count of 7 with one block, and a length of 0x40 where
    // 18 bytes follow.
    EXPECT_EQ(responseBody({b}, 7), hex("0007 0040 0001 0000 0000 FFFF 0000 0000 0002 0102"));

    // The text ends in a zero byte that the length includes, 2 + 2 + 1 = 5; passing false leaves
    // it out.
    EXPECT_EQ(pdu(5, 0xF5, 3, textNoticeBody(3, "AB")), hex("A0A0A0A0 0005 F5 03 0005 0003 4142 00"));
    EXPECT_EQ(textNoticeBody(3, "AB", false), hex("0003 4142"));
    // The last two arguments replace the mark and the announced length, which says 3 although the
    // body has 8 bytes.
    EXPECT_EQ(pdu(1, 0x21, 3, noticeBody(7, 5, 2, 9), 0x0000A0A0, 3),
              hex("0000A0A0 0001 21 03 0003 0007 0005 0002 0009"));

    Path p;
    p.sys0 = 0x1234;
    p.sys1 = 2;
    p.sysText = "ab  cdefghijklmnop";  // cut at 14 bytes
    p.machineType = " W";
    // The machine type takes the place of the text's third and fourth characters, here the two
    // spaces, so "ab" is followed by " W" and then "cdefghijkl". Two words and 14 characters make
    // 18 bytes.
    EXPECT_EQ(systemRecord(p), hex("1234 0002 6162 2057 6364 6566 6768 696A 6B6C"));

    ReqBlock r;
    r.path = 2;
    r.cmd = 24;
    r.a1 = -1;
    r.a5 = 9;
    r.data = {0xAA};
    // The request block's header is 28 bytes, so one data byte gives 001D. Of the arguments, a1 to
    // a4 take 32 bits and a5 only 16.
    EXPECT_EQ(requestBody({r}), hex("0001 001D 0001 0002 0018 FFFFFFFF 00000000 00000000 00000000 0009 0001 AA"));
    std::vector<ReqBlock> back;
    ASSERT_TRUE(parseRequestBody(requestBody({r, r}), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].a1, -1);
    EXPECT_EQ(back[1].data, Bytes{0xAA});
    // An empty body is valid and must clear what the vector still holds from the parse before. A
    // body with a written count of 0 is refused, as the next test shows.
    EXPECT_TRUE(parseRequestBody({}, back));
    EXPECT_TRUE(back.empty());
}

TEST(EmuEncoder, RequestParserRefusesWhatDoesNotAddUp) {
    // The 30 bytes are the count word and a 28-byte block. The cases below change one low byte of
    // it: b[1] is the count, b[3] the block length and b[29] the data length. A length of 27 is
    // thus one below the header, and 29 one more than the body holds.
    Bytes one = requestBody({ReqBlock{}});  // 30 bytes
    struct Case {
        const char* what;
        Bytes body;
    } cases[] = {
        {"one byte", {0x00}},
        {"count 0", hex("0000")},
        {"count above blocks", [&] { Bytes b = one; b[1] = 2; return b; }()},
        {"block length below header", [&] { Bytes b = one; b[3] = 27; return b; }()},
        {"block past body", [&] { Bytes b = one; b[3] = 29; return b; }()},
        {"data length disagrees", [&] { Bytes b = one; b[29] = 1; return b; }()},
        {"bytes after blocks", [&] { Bytes b = one; b.push_back(0); return b; }()},
        {"truncated header", Bytes(one.begin(), one.begin() + 20)},
    };
    for (const Case& c : cases) {
        std::vector<ReqBlock> out;
        EXPECT_FALSE(parseRequestBody(c.body, out)) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// Server

class EmuServer : public ::testing::Test {
protected:
    // Opens both channels like the client library does and checks the open replies.
    void openBoth(Emulator& e, std::unique_ptr<Client>& c1, std::unique_ptr<Client>& c2, int addr = 0) {
        // The expected replies are built from the emulator's own profile, so this checks what the
        // server sends and not the encoding, which the encoder tests pin down. Channel 1 may
        // answer with a version of its own, and its body must then follow the layout of that
        // version. The clients come back through references because ASSERT needs a void function.
        const Profile p = e.profile(addr);
        c1 = std::make_unique<Client>(e.host(addr), e.port());
        ASSERT_TRUE(c1->ok());
        c1->send(openReq(1));
        auto r1 = c1->pdu();
        ASSERT_TRUE(r1);
        EXPECT_EQ(r1->version, p.channel1Version.value_or(p.version));
        EXPECT_EQ(Bytes(r1->body), openReplyBody(p, r1->version));
        c2 = std::make_unique<Client>(e.host(addr), e.port());
        ASSERT_TRUE(c2->ok());
        c2->send(openReq(2));
        auto r2 = c2->pdu();
        ASSERT_TRUE(r2);
        EXPECT_EQ(r2->type, 0x01);
        EXPECT_EQ(r2->dir, 2);
        EXPECT_EQ(r2->version, p.version);
        EXPECT_EQ(r2->body, openReplyBody(p, p.version));
    }
};

// Runs a whole session on the old layout: both openings, the follow-up, a custom command and both
// closes. It then compares the emulator's log with what was sent.
TEST_F(EmuServer, OldLayoutHandshakeRequestAndClose) {
    Emulator e;
    Profile p;
    p.version = 2;
    p.channel1Version = 1;
    p.cls = 2;
    p.cmd140w0 = 11;
    p.cmd140w1 = 6;
    p.paths = {path(0x2054, " T", 3), path(0, "", 0), path(0x204D, " L", 2)};
    p.paths[2].sysText = "xy";
    e.setProfile(p);
    // Echoes a1 as data, which shows that the argument arrived with its sign: -2 comes back as
    // FFFFFFFE.
    e.onCommand(0x30, [](const ReqBlock& b) {
        Resp r;
        r.data = Be().i32(b.a1).b;
        return r;
    });

    std::unique_ptr<Client> c1, c2;
    openBoth(e, c1, c2);

    // Follow-up: paths 1 and 3 (path 2 has no type), then command 140.
    ReqBlock b24;
    b24.cmd = 24;
    ReqBlock b24c = b24;
    b24c.path = 3;
    ReqBlock b140;
    b140.cmd = 140;
    c2->send(pdu(1, 0x21, 1, requestBody({b24, b24c, b140})));
    auto f = c2->pdu();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version, 2);
    std::vector<Resp> rs;
    ASSERT_TRUE(parseResponseBody(f->body, rs));
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].data, systemRecord(p.paths[0]));
    EXPECT_EQ(rs[1].data, systemRecord(p.paths[2]));
    // The record starts with two words, so bytes 6 and 7 are the third and fourth characters of
    // its text, where the machine type goes even though "xy" is shorter than that.
    EXPECT_EQ(rs[1].data[6], ' ');
    EXPECT_EQ(rs[1].data[7], 'L');
    EXPECT_EQ(rs[2].data, hex("000B 0006"));

    ReqBlock cmd;
    cmd.cmd = 0x30;
    cmd.a1 = -2;
    ReqBlock other;
    // No handler is set for 0x31. Its block must still be answered, in its place and with its
    // class, but without data.
    other.cmd = 0x31;
    other.cls = 2;
    c2->send(pdu(1, 0x21, 1, requestBody({cmd, other})));
    auto g = c2->pdu();
    ASSERT_TRUE(g);
    ASSERT_TRUE(parseResponseBody(g->body, rs));
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].data, hex("FFFFFFFE"));
    EXPECT_EQ(rs[1].cls, 2);
    EXPECT_TRUE(rs[1].data.empty());

    for (auto* c : {c1.get(), c2.get()}) {
        c->send(closeReq());
        auto r = c->pdu();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 0x02);
        EXPECT_EQ(r->dir, 2);
        // The close reply keeps the version its channel opened with, so the two differ here.
        EXPECT_EQ(r->version, c == c1.get() ? 1 : 2);
        EXPECT_TRUE(r->body.empty());
    }
    // The client sockets have to be closed before the count of open connections can be expected to
    // reach 0.
    c1.reset();
    c2.reset();
    EXPECT_TRUE(e.waitForOpenConnections(0, 2000));

    auto rx = e.received();
    ASSERT_EQ(rx.size(), 6u);
    // The order is fixed because the client waits for a reply before it sends the next PDU, even
    // across the two connections.
    const int channels[] = {1, 2, 2, 2, 1, 2};
    const uint8_t types[] = {0x01, 0x01, 0x21, 0x21, 0x02, 0x02};
    for (size_t i = 0; i < rx.size(); ++i) {
        EXPECT_EQ(rx[i].channel, channels[i]) << i;
        EXPECT_EQ(rx[i].type, types[i]) << i;
        EXPECT_FALSE(rx[i].malformed) << i;
    }
    ASSERT_EQ(rx[2].blocks.size(), 3u);
    EXPECT_EQ(rx[2].blocks[1].path, 3);
    EXPECT_EQ(rx[2].blocks[2].cmd, 140);
    EXPECT_EQ(e.connectionsAccepted(), 2);
}

TEST_F(EmuServer, SecondConnectionRefusedOnce) {
    Emulator e;
    // Only the second opening is hit, and only once. The TCP connection itself succeeds and then
    // ends, so ok() holds and the connection counts as accepted: 2 here, and 4 after the next
    // pair.
    e.setFault(Step::Open2, Fault::RefuseConnect, {}, 0, 1);
    Client c1(e.host(), e.port());
    c1.send(openReq(1));
    ASSERT_TRUE(c1.pdu());
    Client c2(e.host(), e.port());
    ASSERT_TRUE(c2.ok());
    EXPECT_TRUE(c2.endsSoon());
    EXPECT_EQ(e.connectionsAccepted(), 2);

    // Fired once: the next opening goes through.
    std::unique_ptr<Client> a, b;
    openBoth(e, a, b);
    EXPECT_EQ(e.connectionsAccepted(), 4);
}

TEST_F(EmuServer, ScriptedFaultsAndReplies) {
    Emulator e;
    // Aimed at the first 0x21 after the openings, so it has to be set before the client gets that
    // far.
    e.setFault(Step::FollowUp, Fault::Notice, noticeBody(7, 5, 2, 9));
    std::unique_ptr<Client> c1, c2;
    openBoth(e, c1, c2);

    // The follow-up gets a notice of its own type; later 0x21 requests are answered.
    c2->send(pdu(1, 0x21, 1, {}));
    auto n = c2->pdu();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, 0x21);
    EXPECT_EQ(n->dir, 3);
    EXPECT_EQ(n->body, noticeBody(7, 5, 2, 9));
    c2->send(pdu(1, 0x21, 1, {}));  // no blocks: still one block back
    auto empty = c2->pdu();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, responseBody({Resp{}}));

    // Stray PDUs before the close reply, in one action.
    Bytes stray = pdu(3, 0xF5, 3, textNoticeBody(4, "busy"));
    Bytes closeReply = pdu(3, 0x02, 2, {});
    Bytes both = stray;
    both.insert(both.end(), closeReply.begin(), closeReply.end());
    // The queued action takes the place of the normal close reply. Its two PDUs are read as one
    // run of bytes, which also checks that nothing comes between them.
    e.pushReply(1, bytes(both));
    c1->send(closeReq());
    EXPECT_EQ(c1->read(both.size(), 2000), both);

    // A reply cut short and then closed.
    Action cut = bytes(closeReply);
    // Six of the 10 header bytes arrive before the stream ends, so the client sees a partial
    // header and then the end, not a timeout.
    cut.cutAfter = 6;
    cut.closeAfterCut = true;
    e.pushReply(2, cut);
    c2->send(closeReq());
    bool ended = false;
    EXPECT_EQ(c2->read(10, 2000, &ended), Bytes(closeReply.begin(), closeReply.begin() + 6));
    EXPECT_TRUE(ended);

    // Unsolicited bytes reach the newest channel-1 connection.
    EXPECT_TRUE(e.sendNow(1, {1, 2, 3}));
    EXPECT_EQ(c1->read(3, 2000), (Bytes{1, 2, 3}));
    EXPECT_FALSE(e.sendNow(2, {1}));  // that one is closed
}

// An opening that gets no answer must leave the connection usable: the close request on the same
// socket is still answered, by a reply sent slowly. Client::read gathers the pieces, so the pause
// does not matter to pdu().
TEST_F(EmuServer, SilenceAndTrickle) {
    Emulator e;
    e.setFault(Step::Open1, Fault::Silence, {}, 0, 1);
    Client c(e.host(), e.port());
    c.send(openReq(1));
    // Silence can only be seen by waiting, so a passing run spends the full 100 ms here.
    EXPECT_TRUE(c.read(1, 100).empty());
    Action slow = bytes(pdu(1, 0x02, 2, {}));
    slow.trickleMs = 5;
    e.pushReply(1, slow);
    c.send(closeReq());
    auto r = c.pdu();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 0x02);
}

// The two addresses share one port and differ in host. Versions 1 and 5 use different layouts, so
// openBoth would fail if one address answered with the other's profile.
TEST_F(EmuServer, TwoAddressesKeepTheirOwnProfiles) {
    Emulator e(2);
    EXPECT_EQ(e.host(1), "127.0.0.2");
    Profile old;
    old.version = 1;
    Profile modern;
    modern.version = 5;
    modern.paths = {path(0x204D, " M", 3), path(0x2054, " T", 2)};
    e.setProfile(old, 0);
    e.setProfile(modern, 1);
    std::unique_ptr<Client> a1, a2, b1, b2;
    openBoth(e, a1, a2, 0);
    openBoth(e, b1, b2, 1);
    EXPECT_EQ(e.connectionsAccepted(0), 2);
    EXPECT_EQ(e.connectionsAccepted(1), 2);
    EXPECT_EQ(e.openConnections(1), 2);
    auto rx = e.received();
    ASSERT_EQ(rx.size(), 4u);
    EXPECT_EQ(rx[0].addr, 0);
    EXPECT_EQ(rx[3].addr, 1);
}

TEST_F(EmuServer, MalformedClientPdusAreRecordedNotFatal) {
    Emulator e;
    // Answers only a malformed 0x21 with direction 1. The three bad PDUs sent before it do not
    // match, so they get no reply and the first one the client reads belongs to the bad block.
    e.setRequestHandler([](const Received& r) -> std::optional<Action> {
        if (r.malformed && r.type == 0x21 && r.dir == 1) return bytes(pdu(3, 0x21, 3, noticeBody(0, 9, 0, 0)));
        return std::nullopt;
    });
    auto c = std::make_unique<Client>(e.host(), e.port());
    c->send(pdu(1, 0x01, 1, Be().u16(1).b, 0xA0A0A0A1));         // wrong mark
    c->send(pdu(1, 0x01, 1, Be().u16(7).b));                     // no such channel
    c->send(pdu(1, 0x21, 5, {}));                                 // direction 5
    Bytes bad = requestBody({ReqBlock{}});
    // The block now claims 255 bytes in a body of 30.
    bad[3] = 0xFF;                                               // block longer than the body
    c->send(pdu(1, 0x21, 1, bad));
    auto n = c->pdu();                                            // only the handler answers it
    ASSERT_TRUE(n);
    EXPECT_EQ(n->dir, 3);
    c->send(openReq(1));                                          // still served
    auto r = c->pdu();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 0x01);
    // Four malformed PDUs and the good opening. Waiting for the count is needed because the log is
    // filled while the test runs on.
    ASSERT_TRUE(e.waitForReceived(5, 2000));
    {
        // The inner scope closes the socket after 3 of the 10 header bytes; the log must keep
        // those bytes as the body.
        Client gone(e.host(), e.port());
        gone.send(hex("A0A0A0"));  // stream ends inside a header
    }
    ASSERT_TRUE(e.waitForReceived(6, 2000));
    // The header announces 0x0100 = 256 bytes and two follow, so the server is still waiting for
    // the rest when the connection goes.
    c->send(hex("A0A0A0A0 0001 21 01 0100 0000"));  // stream ends inside the body
    ASSERT_TRUE(c->read(1, 100).empty());
    // The new client connects before the assignment destroys the old one, so for a moment both are
    // open. That is why the last check waits for the count to fall to 1.
    c = std::make_unique<Client>(e.host(), e.port());  // the old one closes
    ASSERT_TRUE(e.waitForReceived(7, 2000));
    auto rx = e.received();
    // In order of arrival: the four bad PDUs, the good opening at index 4, then the two cut short.
    // The last one still carries channel 1, which its connection took with that opening.
    const bool malformed[] = {true, true, true, true, false, true, true};
    for (size_t i = 0; i < rx.size(); ++i) EXPECT_EQ(rx[i].malformed, malformed[i]) << i;
    EXPECT_EQ(rx[4].channel, 1);
    EXPECT_EQ(rx[5].body, hex("A0A0A0"));
    EXPECT_EQ(rx[6].body, hex("0000"));
    EXPECT_EQ(rx[6].channel, 1);
    EXPECT_TRUE(e.waitForOpenConnections(1, 2000));  // only the fresh one
}

// RawPeer passes bytes on without answering by itself, so the test writes the reply, split inside
// its header, and then closes.
TEST(EmuRawPeer, PassesBytesBothWays) {
    RawPeer peer;
    Client c(peer.host(), peer.port());
    ASSERT_TRUE(peer.waitAccepted(2000));
    c.send(openReq(1));
    EXPECT_EQ(peer.readAvailable(2000), openReq(1));
    Bytes reply = pdu(2, 0x02, 2, {});
    peer.send(Bytes(reply.begin(), reply.begin() + 4));
    peer.send(Bytes(reply.begin() + 4, reply.end()), 2);
    peer.closeConn();
    bool ended = false;
    // Asks for 20 bytes while the reply has 10, so the read goes on until the stream ends. This
    // shows that both pieces arrive, in order, before the close.
    EXPECT_EQ(c.read(20, 2000, &ended), reply);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(peer.waitSent(2000));
}
