// Fixture for tests that open handles to the emulator: a fresh log at level 4 and a
// process-wide table that starts numbering at 0x8001.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame.h"
#include "core/handle.h"
#include "core/log.h"
#include "core/sockpair.h"
#include "emulator.h"
#include "support/registry.h"
#include "support/testenv.h"
#include "telma.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testreg::set(4);
        core::resetLogForTests();
        testenv::attach();
        core::logLevel = 4;
    }
    void TearDown() override {
        core::theHandleMgr().releaseAll();
        core::theSocketMgr().closeAll();
    }

    // Opens a handle to address index addr of emu; fails the test on a non-zero result.
    unsigned short open(emu::Emulator& e, int addr = 0, long timeout = 3) {
        unsigned short h = 0;
        short rc = cnc_allclibhndl3(e.host(addr).c_str(), e.port(), timeout, &h);
        EXPECT_EQ(rc, 0) << "open " << e.host(addr);
        return h;
    }
    static core::Handle& rec(unsigned short h) { return *core::theHandleMgr().find(h); }
    static size_t countType(const std::vector<emu::Received>& rs, uint8_t type, int channel = 0) {
        size_t n = 0;
        for (auto& r : rs) n += (r.type == type && (channel == 0 || r.channel == channel)) ? 1 : 0;
        return n;
    }
};

// One emulator with the model of an area and a handle open to it from the start.
template <class Model>
class OpenedTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        h = open(e);
    }
    // Every request block of command cmd that the emulator received, in order.
    std::vector<emu::ReqBlock> blocksOf(uint16_t cmd) const { return e.blocksOf(cmd); }
    TelmaDetail detail() const {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d;
    }
    emu::Emulator e;
    Model m{e};
    unsigned short h = 0;
};

// A small reader on the shared frame: one request block (command, argument 1), and the
// reply's first word into *out.
inline short testRead(unsigned short h, short cmd, short* out) {
    using namespace core;
    return apiFrame(
        "test_read", h,
        [&](Handle& r) {
            require(out != nullptr, 2);
            PduBuffer pdu;
            requestOne(r, pdu, cncRequest(r, static_cast<std::uint16_t>(cmd), -1));
            BlockReader rd(pdu.checkedBlock(0));
            *out = rd.i16(0);
            return 0;
        },
        cmd, out);
}
