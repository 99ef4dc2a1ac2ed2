// Fixture of the compensation and further NC data tests: an emulator with the compensation
// model, a handle on a path of a chosen kind, and the request blocks sent.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_ncdata_comp.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

struct CompSent {
    std::uint16_t cmd;
    std::int32_t a1, a2, a3, a4;
    std::vector<std::uint8_t> data;
};

class CompTest : public CoreTest {
protected:
    // type: path record word 0 (" T" 0x2054, " M" 0x204D); machine: the system record's type.
    void start(std::uint16_t type = 0x204D, const char* machine = " M") {
        emu::Profile p;
        p.paths[0].type = type;
        p.paths[0].machineType = machine;
        e.setProfile(p);
        h = open(e);
        e.clearReceived();
    }
    // Every request PDU since the last clear, block by block (commands), and their blocks.
    std::vector<std::vector<CompSent>> pdus() const {
        std::vector<std::vector<CompSent>> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2) {
                std::vector<CompSent> blocks;
                for (auto& b : r.blocks) blocks.push_back({b.cmd, b.a1, b.a2, b.a3, b.a4, b.data});
                v.push_back(blocks);
            }
        return v;
    }
    std::vector<CompSent> sent() const {
        std::vector<CompSent> v;
        for (auto& p : pdus())
            for (auto& b : p) v.push_back(b);
        return v;
    }
    void expectDetail(std::int16_t code, std::uint16_t d1) {
        std::int16_t c = 0;
        std::uint16_t x1 = 0, x2 = 0;
        rec(h).getCncDetail(c, x1, x2);
        EXPECT_EQ(c, code);
        EXPECT_EQ(x1, d1);
    }
    emu::Emulator e;
    emu::CompModel m{e};
    unsigned short h = 0;
};
