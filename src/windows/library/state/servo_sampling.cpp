// Servo data sampling: the start forms that record a run's per-channel limits and shares in
// the handle, the sample reader that splits the controller's frames into per-channel streams,
// the end, cancel and clear commands, the one-shot and information reads, and the entry
// points of the "sdt" and "sfb" forms, which are the same functions under second names.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"

using namespace core;

namespace {

constexpr int kChannels = SamplingState::kChannels;
// Reply data one sample request may ask for.
constexpr int kReplyBudget = 1432;
// Past this a frame's words are no power-of-two scale of the run's shares.
constexpr int kMaxScale = 15;
constexpr int kStartEntry = 8;
constexpr int kInfoEntry = 14;
constexpr int kStart2Data = 10;
constexpr int kStartbData = 16;

constexpr std::uint16_t kCmdStart = 309, kCmdStart2 = 249, kCmdStartb = 229;
constexpr std::uint16_t kCmdRead = 311, kCmdRead2 = 250;
constexpr std::uint16_t kCmdEnd = 312, kCmdEnd2 = 251, kCmdCancel = 310, kCmdClear = 308;
constexpr std::uint16_t kCmdOneShot = 314, kCmdInfo = 228;
constexpr std::uint16_t kStatusAbandoned = 0xFFFF;

// Starts a run with the form's request; the reply's eight {limit, size} entries become the
// handle's run state only once the controller accepted it.
short startRun(Handle& r, const RequestBlock& block, unsigned short* sizes) {
    if (r.hasFlag(kFlagSampling)) throw ErrObj(13, 1, 0, 1);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    BlockReader d(pdu.checkedBlock(0));
    SamplingState next;
    for (int i = 0; i < kChannels; ++i) {
        next.limit[i] = d.i32(kStartEntry * i);
        next.size[i] = static_cast<std::uint16_t>(d.u32(kStartEntry * i + 4));
        next.count[i] = 0;
        next.sizeSum += next.size[i];
    }
    r.sampling = next;
    if (sizes != nullptr)
        for (int i = 0; i < kChannels; ++i) sizes[i] = next.size[i];
    r.setFlag(kFlagSampling);
    return 0;
}

// End and cancel leave the run whatever the controller answers.
short leaveRun(Handle& r, std::uint16_t cmd) {
    r.clearFlag(kFlagSampling);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd));
    pdu.checkedBlock(0);
    return 0;
}

short command(Handle& r, std::uint16_t cmd) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, cmd));
    pdu.checkedBlock(0);
    return 0;
}

// A frame's scale: its words are the run's share sum shifted left (up) or right by s.
struct Scale {
    int s = 0;
    bool up = true;
    std::uint32_t of(std::uint32_t size) const { return up ? size << s : size >> s; }
};

Scale frameScale(std::uint32_t sum, std::uint32_t words) {
    if (words == sum) return {};
    const bool up = words > sum;
    for (int s = 1; s <= kMaxScale; ++s)
        if ((up ? sum << s : sum >> s) == words) return {s, up};
    throw ErrObj(-17, 0, 0, 1);
}

// The frames of one reply (frameCount as the reply says, at most the n asked), each checked
// to lie wholly inside the reply before any sample reaches a caller's buffer.
struct FrameWalk {
    const BlockReader& d;
    std::uint32_t sum;
    int frames;

    template <class Each> void walk(Each&& each) const {
        int at = 4;
        for (int f = 0; f < frames; ++f) {
            if (!d.has(at, 2)) throw ErrObj(-17, 0, 0, 1);
            const std::uint32_t words = d.u16(at);
            const Scale sc = frameScale(sum, words);
            if (!d.has(at + 2, static_cast<int>(2 * words))) throw ErrObj(-17, 0, 0, 1);
            each(at + 2, sc);
            at += 2 + static_cast<int>(2 * words);
        }
    }
};

// Reader modes: 1 stops on status 0 and abandons on 0xFFFF, 2 stops on any status but 0.
short readSamples(Handle& r, unsigned short* status, std::int32_t count, SampleOutChannel* outs, int mode) {
    require(status != nullptr && outs != nullptr, 2);
    SamplingState& st = r.sampling;
    int last = -1;
    for (int i = 0; i < kChannels; ++i)
        if (st.size[i] != 0) last = i;
    if (last < 0) throw ErrObj(5, 0, 0, 1);
    for (int i = 0; i <= last; ++i)
        require(st.size[i] == 0 || (outs[i].samples != nullptr && outs[i].delivered != nullptr), 2);

    std::uint16_t* at[kChannels] = {};
    for (int i = 0; i <= last; ++i) {
        at[i] = outs[i].samples;
        if (outs[i].delivered != nullptr) *outs[i].delivered = 0;
    }
    if (count <= 0) return 0;
    // Not even one frame of the run's shares fits a reply: asking for none would never end.
    const std::uint32_t frameBytes = 2 * st.sizeSum + 2;
    require(frameBytes <= static_cast<std::uint32_t>(kReplyBudget), 5);
    const std::int32_t perReply = kReplyBudget / static_cast<std::int32_t>(frameBytes);
    const std::int32_t n = count < perReply ? count : perReply;

    for (;;) {
        PduBuffer pdu;
        requestOne(r, pdu, cncRequest(r, mode == 1 ? kCmdRead : kCmdRead2, n));
        BlockReader d(pdu.checkedBlock(0));
        const std::uint16_t stat = d.u16(0);
        *status = stat;
        if (mode == 1 && stat == kStatusAbandoned) return 0;
        const int frameCount = d.u16(2);
        const FrameWalk frames{d, st.sizeSum, frameCount < n ? frameCount : n};
        frames.walk([](int, const Scale&) {});   // a malformed frame fails the call before any write
        frames.walk([&](int pos, const Scale& sc) {
            for (int c = 0; c <= last; ++c) {
                if (st.size[c] == 0) continue;
                const std::uint32_t share = sc.of(st.size[c]);
                std::int64_t take = share;
                if (st.limit[c] != -1 && std::int64_t(st.count[c]) + share > st.limit[c]) {
                    take = std::int64_t(st.limit[c]) - st.count[c];
                    if (take < 0) take = 0;
                }
                for (std::int64_t j = 0; j < take; ++j) {
                    const std::uint16_t v = d.u16(pos + 2 * static_cast<int>(j));
                    std::memcpy(at[c] + j, &v, 2);
                }
                at[c] += take;
                st.count[c] += static_cast<std::uint32_t>(take);
                *outs[c].delivered += static_cast<std::uint32_t>(take);
                pos += 2 * static_cast<int>(share);
            }
        });
        if ((mode == 1 && stat == 0) || (mode == 2 && stat != 0) || frameCount > 0) return 0;
    }
}

// The length forms ask for length / 8 frames; a length below 8 they refuse before anything else.
constexpr std::int32_t kLengthPerFrame = 8;

}  // namespace

short body::cnc_sdstartsmpl(Handle& r, unsigned short a, uint32_t b, unsigned short* sizes) {
    require(sizes != nullptr, 2);
    return startRun(r, cncRequest(r, kCmdStart, widen(a), static_cast<std::int32_t>(b)), sizes);
}

short body::cnc_sdtstartsmpl(Handle& r, unsigned short a, uint32_t b) {
    return startRun(r, cncRequest(r, kCmdStart, widen(a), static_cast<std::int32_t>(b)), nullptr);
}

short body::cnc_sfbstartsmpl(Handle& r, unsigned short a, uint32_t b) {
    return startRun(r, cncRequest(r, kCmdStart, widen(a), static_cast<std::int32_t>(b)), nullptr);
}

short body::cnc_sdstartsmpl2(Handle& r, short a, short b, const SampleStart2* rec) {
    require(rec != nullptr, 2);
    RequestBlock block = cncRequest(r, kCmdStart2, widen(a), widen(b));
    std::uint8_t* p = block.data();
    putBe32(p, rec->value);
    putBe16(p + 4, rec->word1);
    p[6] = rec->byte1;
    p[7] = rec->byte2;
    putBe16(p + 8, rec->word2);
    block.addData(kStart2Data);
    return startRun(r, block, nullptr);
}

short body::cnc_sdstartsmplb(Handle& r, short a, int32_t b, short c, short d, int32_t e) {
    RequestBlock block = cncRequest(r, kCmdStartb, widen(d));
    std::uint8_t* p = block.data();
    putBe32(p, static_cast<std::uint32_t>(widen(a)));
    putBe32(p + 4, static_cast<std::uint32_t>(b));
    putBe32(p + 8, static_cast<std::uint32_t>(widen(c)));
    putBe32(p + 12, static_cast<std::uint32_t>(e));
    block.addData(kStartbData);
    return startRun(r, block, nullptr);
}

short body::cnc_sdreadsmpl(Handle& r, unsigned short* status, int32_t count, SampleOutChannel* outs) {
    return readSamples(r, status, count, outs, 1);
}

short body::cnc_sdreadsmpl2(Handle& r, unsigned short* status, int32_t count, SampleOutChannel* outs) {
    return readSamples(r, status, count, outs, 2);
}

short body::cnc_sdendsmpl(Handle& r) { return leaveRun(r, kCmdEnd); }
short body::cnc_sdendsmpl2(Handle& r) { return leaveRun(r, kCmdEnd2); }
short body::cnc_sdcancelsmpl(Handle& r) { return leaveRun(r, kCmdCancel); }
short body::cnc_sdclrchnl(Handle& r) { return command(r, kCmdClear); }

short body::cnc_sdread1shot(Handle& r, unsigned short* values) {
    require(values != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdOneShot));
    BlockReader d(pdu.checkedBlock(0));
    for (int i = 0; i < kChannels; ++i) values[i] = d.u16(2 * i);
    return 0;
}

short body::cnc_sdkeshinfo(Handle& r, short* count, SampleInfoEntry* entries) {
    require(count != nullptr && entries != nullptr, 2);
    const int asked = *count > 0 ? *count : 0;
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdInfo, widen(*count)));
    BlockReader d(pdu.checkedBlock(0));
    int n = d.size() / kInfoEntry;
    if (n > asked) n = asked;
    RecordWriter out(entries, std::int64_t(asked) * kInfoEntry);
    for (int i = 0; i < n; ++i) {
        const int w = kInfoEntry * i;
        for (int k = 0; k < 3; ++k) out.u16(w + 2 * k, d.u16(w + 2 * k));
        out.u8(w + 6, d.u8(w + 6));
        out.u8(w + 7, d.u8(w + 7));
        for (int k = 0; k < 3; ++k) out.u16(w + 8 + 2 * k, d.u16(w + 8 + 2 * k));
    }
    *count = static_cast<short>(n);
    return 0;
}

// Second names: each runs its target whole, error line and all.
short body::cnc_sdtstartsmpl2(unsigned short h, short a, short b, const SampleStart2* rec) {
    return ::cnc_sdstartsmpl2(h, a, b, rec);
}
short body::cnc_sdtcancelsmpl(unsigned short h) { return ::cnc_sdcancelsmpl(h); }
short body::cnc_sfbcancelsmpl(unsigned short h) { return ::cnc_sdcancelsmpl(h); }
short body::cnc_sdtclrchnl(unsigned short h) { return ::cnc_sdclrchnl(h); }
short body::cnc_sfbclrchnl(unsigned short h) { return ::cnc_sdclrchnl(h); }
short body::cnc_sdtendsmpl(unsigned short h) { return ::cnc_sdendsmpl(h); }
short body::cnc_sfbendsmpl(unsigned short h) { return ::cnc_sdendsmpl(h); }
short body::cnc_sdtendsmpl2(unsigned short h) { return ::cnc_sdendsmpl2(h); }
short body::cnc_sdtread1shot(unsigned short h, unsigned short* values) { return ::cnc_sdread1shot(h, values); }

short body::cnc_sdtreadsmpl(unsigned short h, unsigned short* status, int32_t length, SampleOutChannel* outs) {
    if (length < kLengthPerFrame) return 3;
    return ::cnc_sdreadsmpl(h, status, length / kLengthPerFrame, outs);
}
short body::cnc_sdtreadsmpl2(unsigned short h, unsigned short* status, int32_t length, SampleOutChannel* outs) {
    if (length < kLengthPerFrame) return 3;
    return ::cnc_sdreadsmpl2(h, status, length / kLengthPerFrame, outs);
}
short body::cnc_sfbreadsmpl(unsigned short h, unsigned short* status, int32_t length, SampleOutChannel* outs) {
    if (length < kLengthPerFrame) return 3;
    return ::cnc_sdreadsmpl(h, status, length / kLengthPerFrame, outs);
}
