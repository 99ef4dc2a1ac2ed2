// A client Socket connected to a raw loopback peer, for tests of the socket layer and the framing.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/log.h"
#include "core/socket.h"
#include "emulator.h"
#include "platform/net.h"
#include "platform/sys.h"
#include "support/registry.h"
#include "support/ringlog.h"

// A client Socket connected to a raw loopback peer, with the log on at level 4; lines()
// gives the messages written since mark().
class NetTest : public testing::Test {
protected:
    void SetUp() override {
        testreg::set(4);
        core::resetLogForTests();
        core::initLogFile();
        core::logLevel = 4;
        mark();
    }
    void TearDown() override {
        client_.reset();
        peer_.reset();
        plat::setClockScale(1);
        core::logLevel = 1;
    }
    static std::uint32_t loopback() { return plat::inetAddr("127.0.0.1"); }
    static std::uint16_t portNet(const emu::RawPeer& p) { return core::netOrder16(p.port()); }
    void connect() {
        client_.reset();
        peer_ = std::make_unique<emu::RawPeer>();
        client_ = std::make_unique<core::Socket>();
        ASSERT_EQ(client_->create(), 1);
        ASSERT_EQ(client_->connect(loopback(), portNet(*peer_), 5), 1);
        ASSERT_TRUE(peer_->waitAccepted(5000));
    }
    core::Socket& client() { return *client_; }
    emu::RawPeer& peer() { return *peer_; }
    std::string num() const { return std::to_string(client_->printable()); }
    static std::string ptr(const void* p) {
        std::ostringstream os;
        os << core::PtrText{p};
        return os.str();
    }
    void mark() { mark_ = ringlog::nextSlot(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        if (ringlog::nextSlot() == mark_) return out;
        bool on = false;
        for (auto& r : ringlog::records()) {
            on = on || r.slot == mark_;
            if (on) out.push_back(r.message);
        }
        return out;
    }

private:
    std::unique_ptr<emu::RawPeer> peer_;
    std::unique_ptr<core::Socket> client_;
    int mark_ = 1;
};
