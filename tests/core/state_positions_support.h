// Fixture of the position, speed, meter and diagnosis tests: the machine-state model with its
// position extension, and the handshake profiles that choose the readers.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/unexported.h"
#include "model_state.h"
#include "model_state_positions.h"
#include "state_support.h"
#include "support/corefixture.h"

namespace statetest {

enum class Gen { New, Standard, Class2, PathW };

inline const char* genName(Gen g) {
    switch (g) {
        case Gen::New: return "protocol 3";
        case Gen::Standard: return "standard";
        case Gen::Class2: return "class 2";
        default: return "W";
    }
}

// Three axes and one spindle on the path, as the models hold them.
inline emu::Profile profileOf(Gen g) {
    emu::Profile p;
    p.version = g == Gen::New ? 3 : 2;
    p.cls = g == Gen::Class2 ? 2 : 1;
    p.maxAxes = 4;
    p.maxSpindles = 1;
    p.totalSpindles = 1;
    p.cmd140w0 = 3;   // the class-2 axis count
    if (g == Gen::PathW) p.paths[0].machineType = " W";
    return p;
}

class PositionsTest : public CoreTest {
protected:
    PositionsTest() : positions(model) {}
    unsigned short openWith(const emu::Profile& p) {
        model.attach(e);
        positions.attach(e);
        e.setProfile(p);
        return open(e);
    }
    unsigned short openWith(Gen g) { return openWith(profileOf(g)); }
    void setParameter(int number, std::initializer_list<int32_t> values) {
        auto l = positions.lock();
        positions.paths[0].parameters[number] = values;
    }
    static TelmaDetail cncDetail(unsigned short h) {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d;
    }
    emu::Emulator e;
    emu::StateModel model;
    emu::PositionsModel positions;
};

inline emu::Resp valueEntries(std::initializer_list<int32_t> values, int16_t decimals = 0) {
    emu::Be be;
    for (int32_t v : values) be.i32(v).u16(0).u16(static_cast<uint16_t>(decimals));
    emu::Resp r;
    r.data = be.b;
    return r;
}

}  // namespace statetest
