// Fixture of the identification, modal, message and name tests: an emulator with the
// identification model, opened with a chosen handshake profile.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model_state_ident.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

namespace identtest {

inline emu::Profile profile(uint16_t version = 3, uint16_t cls = 1, const char* machine = " M") {
    emu::Profile p;
    p.version = version;
    p.cls = cls;
    p.paths[0].machineType = machine;
    return p;
}

// A reply whose data is the given bytes.
inline emu::Resp reply(const std::vector<uint8_t>& bytes) {
    emu::Resp r;
    r.data = bytes;
    return r;
}

class IdentTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        model.attach(e);
    }
    unsigned short openWith(const emu::Profile& p = profile()) {
        e.setProfile(p);
        return open(e);
    }
    emu::Emulator e;
    emu::IdentModel model;
};

inline std::string text(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

}  // namespace identtest
