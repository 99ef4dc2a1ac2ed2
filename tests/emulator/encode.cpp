/*
 * Encodes and decodes the wire format the emulator speaks, with every number in big-endian order.
 * The chained writer appends to one growing buffer; the body builders use it, and the result goes
 * through pdu(), which puts the 10-byte header in front. The two parsers walk a body block by
 * block and check each length before they read behind it. Overrides change only the header, count
 * or length field concerned, so a test can send a frame that contradicts its own content. Nothing
 * here keeps state between calls.
 */
#include <algorithm>

#include "emulator.h"

namespace emu {

Be& Be::u8(uint8_t v) {
    b.push_back(v);
    return *this;
}
Be& Be::u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
}
// The high half goes first: 0x01020304 is appended as 01 02 03 04.
Be& Be::u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    return u16(static_cast<uint16_t>(v));
}
// The cast keeps the two's-complement bits, so -1 becomes FF FF FF FF.
Be& Be::i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
Be& Be::bytes(const void* p, size_t n) {
    if (n) {
        auto q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
    return *this;
}
Be& Be::str(const std::string& s) { return bytes(s.data(), s.size()); }
Be& Be::zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
}

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// The high half is widened before the shift; as a uint16_t it would be promoted to a signed int,
// and 0x8000 or more would reach the sign bit. The caller must have four readable bytes at p.
uint32_t rd32(const uint8_t* p) { return (uint32_t{rd16(p)} << 16) | rd16(p + 2); }

size_t maxBody(uint16_t version) {
    if (version <= 2) return 1450;
    if (version == 3) return 2910;
    if (version == 4) return 3470;
    return 4950;
}

std::vector<uint8_t> pdu(uint16_t version, uint8_t type, uint8_t dir, const std::vector<uint8_t>& body,
                         uint32_t mark, std::optional<uint16_t> bodyLengthOverride) {
    Be e;
    e.u32(mark).u16(version).u8(type).u8(dir);
    // The field is 16 bits wide and counts the body without the header. An override leaves the
    // body itself at its real size.
    e.u16(bodyLengthOverride.value_or(static_cast<uint16_t>(body.size())));
    e.bytes(body);
    return e.b;
}

Resp dataResp(std::vector<uint8_t> data) {
    Resp r;
    r.data = std::move(data);
    return r;
}

Resp refusal(int16_t result, uint16_t d1, uint16_t d2) {
    Resp r;
    r.result = result;
    r.d1 = d1;
    r.d2 = d2;
    return r;
}

std::vector<uint8_t> responseBody(const std::vector<Resp>& rs, std::optional<uint16_t> countOverride) {
    Be e;
    e.u16(countOverride.value_or(static_cast<uint16_t>(rs.size())));
    for (const Resp& r : rs) {
        auto dl = static_cast<uint16_t>(r.data.size());
        // The block length counts its 16 header bytes: 4 data bytes give length 20 and data length
        // 4. lengthOverride replaces only the former; the data length stays true.
        e.u16(r.lengthOverride.value_or(static_cast<uint16_t>(16 + dl))).u16(r.cls).u16(0).u16(0);
        e.u16(static_cast<uint16_t>(r.result)).u16(r.d1).u16(r.d2).u16(dl).bytes(r.data);
    }
    return e.b;
}

std::vector<uint8_t> noticeBody(uint16_t loc, uint16_t code, uint16_t d1, uint16_t d2) {
    return Be().u16(loc).u16(code).u16(d1).u16(d2).b;
}

std::vector<uint8_t> textNoticeBody(uint16_t code, const std::string& text, bool nulTerminated) {
    Be e;
    e.u16(code).str(text);
    if (nulTerminated) e.u8(0);
    return e.b;
}

std::vector<uint8_t> requestBlock(const ReqBlock& r) {
    auto dl = static_cast<uint16_t>(r.data.size());
    Be e;
    // 28 is the fixed part: four u16 (8), four i32 (16), then a5 and the data length (4).
    e.u16(static_cast<uint16_t>(28 + dl)).u16(r.cls).u16(r.path).u16(r.cmd);
    e.i32(r.a1).i32(r.a2).i32(r.a3).i32(r.a4).u16(r.a5).u16(dl).bytes(r.data);
    return e.b;
}

std::vector<uint8_t> requestBody(const std::vector<ReqBlock>& rs) {
    // No blocks means no body at all; a count word of 0 would be rejected by parseRequestBody().
    if (rs.empty()) return {};
    Be e;
    e.u16(static_cast<uint16_t>(rs.size()));
    for (const ReqBlock& r : rs) e.bytes(requestBlock(r));
    return e.b;
}

bool parseRequestBody(const std::vector<uint8_t>& body, std::vector<ReqBlock>& out) {
    out.clear();
    if (body.empty()) return true;  // a follow-up with nothing to ask is a bare header
    if (body.size() < 2) return false;
    const size_t count = rd16(body.data());
    size_t off = 2;
    for (size_t i = 0; i < count; ++i) {
        // off never passes the end of the body, because each total is checked against the rest
        // first, so this unsigned subtraction cannot wrap.
        if (body.size() - off < 28) return false;
        const uint8_t* p = body.data() + off;
        const size_t total = rd16(p), dl = rd16(p + 26);
        // A total of at least 28 keeps the copy below in order and makes the loop advance. The
        // data length must fill the block exactly.
        if (total < 28 || total > body.size() - off || dl != total - 28) return false;
        ReqBlock r;
        r.cls = rd16(p + 2);
        r.path = rd16(p + 4);
        r.cmd = rd16(p + 6);
        r.a1 = static_cast<int32_t>(rd32(p + 8));
        r.a2 = static_cast<int32_t>(rd32(p + 12));
        r.a3 = static_cast<int32_t>(rd32(p + 16));
        r.a4 = static_cast<int32_t>(rd32(p + 20));
        r.a5 = rd16(p + 24);
        r.data.assign(p + 28, p + total);
        out.push_back(std::move(r));
        off += total;
    }
    // Bytes left over after the last block, or a count of 0 in a body that is present, make the
    // parse fail.
    return count > 0 && off == body.size();
}

bool parseResponseBody(const std::vector<uint8_t>& body, std::vector<Resp>& out) {
    out.clear();
    if (body.size() < 2) return false;
    const size_t count = rd16(body.data());
    size_t off = 2;
    for (size_t i = 0; i < count; ++i) {
        if (body.size() - off < 16) return false;
        const uint8_t* p = body.data() + off;
        const size_t len = rd16(p), dl = rd16(p + 14);
        // Looser than the request side: data may be shorter than its block. With len 20 and dl 2,
        // two bytes are taken and off still moves on by 20.
        if (len < 16 || len > body.size() - off || dl > len - 16) return false;
        Resp r;
        r.cls = rd16(p + 2);
        r.result = static_cast<int16_t>(rd16(p + 8));
        r.d1 = rd16(p + 10);
        r.d2 = rd16(p + 12);
        r.data.assign(p + 16, p + 16 + dl);
        out.push_back(std::move(r));
        off += len;
    }
    return count > 0 && off == body.size();
}

std::vector<uint8_t> systemRecord(const Path& p) {
    std::vector<uint8_t> rec = Be().u16(p.sys0).u16(p.sys1).zeros(14).b;
    std::copy_n(p.sysText.begin(), std::min<size_t>(p.sysText.size(), 14), rec.begin() + 4);
    // Written after sysText, so it replaces the third and fourth characters of that text. A
    // one-character type gets a zero second byte.
    if (!p.machineType.empty()) {
        rec[6] = static_cast<uint8_t>(p.machineType[0]);
        rec[7] = p.machineType.size() > 1 ? static_cast<uint8_t>(p.machineType[1]) : 0;
    }
    return rec;
}

std::vector<uint8_t> openReplyBody(const Profile& pr, uint16_t version) {
    const auto n = pr.announcedPathCount.value_or(static_cast<uint16_t>(pr.paths.size()));
    Path none;
    none = Path{};
    // Stands in for announced entries beyond paths; the defaults of these four fields are not
    // zero, so they are cleared here.
    none.type = none.kind = none.axes = none.spindles = 0;
    Be e;
    // Old layout: 16 fixed bytes and 8 per path, so one path gives 24 bytes.
    if (version <= 2) {
        e.u16(0).u16(pr.cls).u16(pr.maxAxes).u16(pr.maxSpindles).u16(n).u16(pr.maxPathNumber);
        e.u16(pr.pathRangeStart).u16(pr.pathRangeCount);
        for (size_t i = 0; i < n; ++i) {
            const Path& p = i < pr.paths.size() ? pr.paths[i] : none;
            e.u16(p.type).u16(p.w2).u16(p.axes).u16(p.spindles);
        }
    } else {
        // Newer layout: 40 fixed bytes and 32 per path, so one path gives 72 bytes.
        e.u16(0).u16(pr.cls).u16(pr.replyLevel).u16(pr.maxAxes).u16(pr.maxSpindles).u16(n).u16(pr.w6).u16(0);
        e.u16(pr.totalAxes).u16(pr.servoAxes).u16(pr.totalSpindles).u16(pr.maxPathNumber).u16(pr.w12);
        e.u16(0).u16(0).u16(pr.w15).u16(pr.w16).zeros(6);
        for (size_t i = 0; i < n; ++i) {
            const Path& p = i < pr.paths.size() ? pr.paths[i] : none;
            e.u16(p.type).u16(p.kind).u16(p.w2).u16(p.axes).u16(0).u16(p.spindles).u16(p.w6).zeros(6);
            e.u16(p.w10).u16(p.w11).zeros(8);
        }
    }
    return e.b;
}

std::vector<uint8_t> openReply(const Profile& pr, uint16_t version) {
    return pdu(version, 0x01, 2, openReplyBody(pr, version));
}

Action bytes(std::vector<uint8_t> b) {
    Action a;
    a.bytes = std::move(b);
    return a;
}
Action silence() {
    Action a;
    a.kind = Action::Silence;
    return a;
}
Action closeConn(bool reset) {
    Action a;
    a.kind = Action::Close;
    a.reset = reset;
    return a;
}

}  // namespace emu
