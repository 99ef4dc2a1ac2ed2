// Fixture of the laser and punch tests: a path of machine type " L" (or another) on a
// protocol-2 or protocol-3 controller, the laser model for the dedicated commands and the
// NC data model for the parameter form.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "core/unexported.h"
#include "model_ncdata.h"
#include "model_ncdata_laser.h"
#include "support/corefixture.h"
#include "support/guarded.h"

// One request block, copied out of the emulator's log, so it stays usable after clearReceived().
struct LaserSent {
    std::uint16_t cmd;
    std::int32_t a1, a2, a3, a4;
    std::vector<std::uint8_t> data;
};

// A test calls start() first, then fills the models or queues replies, makes its calls and
// inspects sent(). A second start() in the same test follows a releaseAll() of the handles.
class LaserTest : public CoreTest {
protected:
    static constexpr int kSlots = 8;
    // version 3: protocol 3 (flag bit 2), version 2: the parameter form.
    void start(std::uint16_t version, const char* machineType = " L", std::uint16_t axes = 3) {
        emu::Profile p;
        p.version = version;
        p.maxAxes = kSlots;
        p.paths[0].machineType = machineType;
        p.paths[0].axes = axes;
        // The profile has to be in place before open() connects. The log is cleared last, so that
        // the opening traffic does not count in the tests.
        e.setProfile(p);
        h = open(e);
        e.clearReceived();
    }
    // PDUs of the calls, each as its blocks.
    std::vector<std::vector<LaserSent>> pdus() const {
        std::vector<std::vector<LaserSent>> v;
        for (auto& r : e.received()) {
            if (r.type != 0x21 || r.channel != 2) continue;
            std::vector<LaserSent> one;
            for (auto& b : r.blocks) one.push_back({b.cmd, b.a1, b.a2, b.a3, b.a4, b.data});
            v.push_back(one);
        }
        return v;
    }
    // Flattens pdus() in order of sending; the borders between PDUs are lost here.
    std::vector<LaserSent> sent() const {
        std::vector<LaserSent> v;
        for (auto& p : pdus())
            for (auto& b : p) v.push_back(b);
        return v;
    }
    void word(int number, int32_t value) {
        emu::NcDataModel::Entry x;
        x.dataType = 3;
        x.items = {{value, 0}};
        params.setEntry(1, emu::NcDataModel::Param, number, x);
    }
    int32_t word(int number) const {
        auto x = params.entry(1, emu::NcDataModel::Param, number);
        // INT32_MIN stands for an entry without items, so a missing parameter is not mistaken for
        // a stored zero.
        return x.items.empty() ? INT32_MIN : x.items[0].value;
    }
    TelmaDetail detail() {
        TelmaDetail d{};
        EXPECT_EQ(cnc_getdtailerr(h, &d), 0);
        return d;
    }
    // Queues one reply for this command. Replies queued for the same command are used in order,
    // one per request.
    void refuse(std::uint16_t cmd, std::int16_t code, std::uint16_t d1 = 0, std::uint16_t d2 = 0) {
        emu::Resp r;
        r.result = code;
        r.d1 = d1;
        r.d2 = d2;
        e.pushCommandReply(cmd, r);
    }
    void reply(std::uint16_t cmd, std::vector<std::uint8_t> data) {
        emu::Resp r;
        r.data = std::move(data);
        e.pushCommandReply(cmd, r);
    }
public:
    static std::int32_t be32(const std::vector<std::uint8_t>& d, size_t at) {
        // Reads past the end give 0 instead of failing, so a test that expects zero should check
        // the size of the data first.
        return at + 4 <= d.size() ? static_cast<std::int32_t>(emu::rd32(d.data() + at)) : 0;
    }
    static std::int16_t be16(const std::vector<std::uint8_t>& d, size_t at) {
        return at + 2 <= d.size() ? static_cast<std::int16_t>(emu::rd16(d.data() + at)) : 0;
    }

protected:
    // The emulator must stay declared before the models: members are initialised in this order,
    // and both models take it in their constructors.
    emu::Emulator e;
    emu::LaserModel m{e};
    emu::NcDataModel params{e, kSlots};
    unsigned short h = 0;
};
