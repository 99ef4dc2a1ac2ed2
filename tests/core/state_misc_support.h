// Fixture of the 3D handle, timer, offset, restart, panel and maintenance tests: an emulator
// with the model of those commands, opened with a chosen handshake profile.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/unexported.h"
#include "model_state_misc.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

namespace misctest {

// The path's axis limit is the path's axis count (3) below protocol 3 on controllers of
// another class than 2, else the maximum axis count: 3 as well unless given.
inline emu::Profile profile(uint16_t version = 3, uint16_t cls = 1, uint16_t maxAxes = 3) {
    emu::Profile p;
    p.version = version;
    p.cls = cls;
    p.maxAxes = maxAxes;
    return p;
}

inline emu::Resp reply(const std::vector<uint8_t>& bytes) {
    emu::Resp r;
    r.data = bytes;
    return r;
}
inline emu::Resp words32(std::initializer_list<int32_t> ws) {
    emu::Be be;
    for (int32_t w : ws) be.i32(w);
    return reply(be.b);
}

inline int32_t be32(const std::vector<uint8_t>& d, size_t off) {
    return static_cast<int32_t>(emu::rd32(d.data() + off));
}
// A 32-bit or 16-bit field of a guarded caller record.
inline int32_t i32At(const statetest::Guarded& g, size_t off) {
    int32_t v;
    std::memcpy(&v, g.buf.data() + off, sizeof v);
    return v;
}
inline uint16_t u16At(const statetest::Guarded& g, size_t off) {
    uint16_t v;
    std::memcpy(&v, g.buf.data() + off, sizeof v);
    return v;
}
inline uint16_t be16(const std::vector<uint8_t>& d, size_t off) { return emu::rd16(d.data() + off); }

class MiscTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        model.attach(e);
    }
    unsigned short openWith(const emu::Profile& p = profile()) {
        e.setProfile(p);
        return open(e);
    }
    // The CNC details of the handle's last failure.
    static TelmaDetail detail(unsigned short h) {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d;
    }
    emu::Emulator e;
    emu::MiscStateModel model;
};

}  // namespace misctest
