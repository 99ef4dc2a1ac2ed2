/*
 * Builds recognisable interference-check data and plays the controller side of the check. Requests
 * are counted or recorded in a Chk3dState, and replies are put together from fields the test sets
 * there, all under one mutex. The free functions make the sample objects and the wire layout, and
 * the 608 reply goes through the same layout function that tests can call for their expected
 * bytes. Result codes can be set next to the data, so a reply may carry both an error and content.
 */
#include "model_state_chk3d.h"

#include <deque>
#include <memory>

namespace emu {

Chk3dObjectData chk3dSample(uint32_t seed, int shapes, int entries, int axes) {
    Chk3dObjectData o;
    for (int k = 0; k < shapes; ++k) {
        std::array<uint32_t, 15> s{};
        // A step of 20 per shape leaves room for the 14 numbered words, so shapes never share a
        // value: seed 1, shape 1, word 3 is 1023. Up to 25 shapes stay below the axis entries,
        // which start at 500.
        for (int w = 1; w < 15; ++w) s[w] = seed * 1000 + static_cast<uint32_t>(k * 20 + w);
        s[0] = seed * 0x10000 + static_cast<uint32_t>(k) * 0x100 + 0x40;
        o.shapes.push_back(s);
    }
    for (int j = 0; j < entries; ++j) {
        const uint32_t b = seed * 1000 + 500 + static_cast<uint32_t>(j) * 10;
        Chk3dAxisEntry a;
        // The guards avoid a modulo by zero when there are no shapes or axes.
        a.shape = static_cast<uint16_t>(shapes > 0 ? j % shapes : 0);
        a.slot = static_cast<uint16_t>(axes > 0 ? (j * 7) % axes : 0);
        // The 16-bit fields keep only the low half: seed 66, entry 0 gives 66501, stored as 965.
        a.w1 = static_cast<uint16_t>(b + 1);
        a.w2 = static_cast<uint16_t>(b + 2);
        a.l1 = b + 3;
        a.l2 = b + 4;
        a.w3 = static_cast<uint16_t>(b + 5);
        a.w4 = static_cast<uint16_t>(b + 6);
        a.l3 = b + 7;
        a.w5 = static_cast<uint16_t>(b + 8);
        a.w6 = static_cast<uint16_t>(b + 9);
        o.axes.push_back(a);
    }
    return o;
}

std::vector<uint8_t> chk3dObjectsData(uint16_t shapes, uint16_t axes, uint16_t more,
                                      const std::vector<Chk3dObjectData>& objects) {
    Be e;
    // The header carries the per-object counts but not the number of objects. An object takes 60
    // bytes per shape and 28 per axis entry, so 2 shapes and 3 axes make 204, and two such objects
    // 416 with the 8-byte header.
    e.u16(shapes).u16(axes).u16(more).u16(0);
    for (const auto& o : objects) {
        for (size_t k = 0; k < shapes; ++k) {
            if (k < o.shapes.size())
                for (uint32_t w : o.shapes[k]) e.u32(w);
            else
                e.zeros(60);
        }
        for (size_t j = 0; j < axes; ++j) {
            const Chk3dAxisEntry a = j < o.axes.size() ? o.axes[j] : Chk3dAxisEntry{};
            e.u16(a.shape).u16(a.slot).u16(a.w1).u16(a.w2).u32(a.l1).u32(a.l2);
            e.u16(a.w3).u16(a.w4).u32(a.l3).u16(a.w5).u16(a.w6);
        }
    }
    return e.b;
}

std::array<uint32_t, 16> chk3dInterference(uint32_t group, uint32_t base) {
    std::array<uint32_t, 16> w{};
    w[0] = group;
    for (uint32_t i = 1; i < 16; ++i) w[i] = base + i;
    return w;
}

Chk3dModel::Chk3dModel(Emulator& e) {
    for (uint16_t cmd : {606, 607, 608, 609, 610, 611, 612})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

Resp Chk3dModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    Resp r;
    switch (b.cmd) {
    case 606: ++s_.starts; s_.startFirst = b.a1; s_.startSecond = b.a2; break;
    case 607: ++s_.starts2; break;
    case 612: ++s_.ends; break;
    case 608: {
        // Recorded before the range check, so a refused request can be inspected too.
        s_.lastVariant = b.a1;
        s_.lastAsked = b.a2;
        if (b.a1 < 0 || b.a1 > 3 || b.a2 < 1) { r.result = 2; break; }
        std::vector<Chk3dObjectData> sent = s_.objects;
        // Cuts the copy, not the state, so a later request with a larger count still finds every
        // object.
        if (!s_.ignoreAsked && sent.size() > static_cast<size_t>(b.a2)) sent.resize(static_cast<size_t>(b.a2));
        r.data = chk3dObjectsData(s_.shapeCount, s_.axisCount, s_.more, sent);
        r.result = s_.objectsResult;
        r.d1 = s_.objectsD1;
        r.d2 = s_.objectsD2;
        break;
    }
    case 609: {
        s_.lastListArg = b.a1;
        Be e;
        for (const auto& w : s_.interferences)
            for (uint32_t v : w) e.u32(v);
        r.data = e.b;
        r.result = s_.listResult;
        r.d1 = s_.listD1;
        r.d2 = s_.listD2;
        break;
    }
    case 610:
        if (b.data.size() != 16) { r.result = 2; break; }
        // Cleared only once the size is right: a malformed request leaves the previous values, a
        // good one replaces them.
        s_.programAsked.clear();
        for (size_t i = 0; i < 4; ++i) s_.programAsked.push_back(static_cast<int32_t>(rd32(b.data.data() + 4 * i)));
        r.data = Be().u32(s_.programWord).bytes(s_.programInfo).b;
        break;
    case 611:
        if (b.data.size() != 80) { r.result = 2; break; }
        s_.stopValues.clear();
        for (size_t i = 0; i < 20; ++i) s_.stopValues.push_back(static_cast<int32_t>(rd32(b.data.data() + 4 * i)));
        break;
    default: r.result = 1; break;
    }
    return r;
}

void attachChk3dModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<Chk3dModel>> kept;
    std::lock_guard g(m);
    // The handlers point into the model, so it is kept for the rest of the run; the pointer stays
    // valid as the deque grows.
    kept.push_back(std::make_unique<Chk3dModel>(e));
}

}  // namespace emu
