// Fixture of the tool table tests: an emulator with the tool tables model, opened on a path
// of the machine type and protocol a test asks for, and the blocks of one command it received.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_tools_tables.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"
#include "telma.h"

class ToolTables : public CoreTest {
protected:
    void start(uint16_t version = 3, const std::string& machineType = " P") {
        emu::Profile p;
        p.version = version;
        p.paths[0].machineType = machineType;
        e.setProfile(p);
        m.state().longRecords = version >= 3;
        m.attach(e);
        h = open(e);
    }
    std::vector<emu::ReqBlock> sent(uint16_t cmd) const {
        std::vector<emu::ReqBlock> out;
        for (const auto& r : e.received())
            if (r.type == 0x21)
                for (const auto& b : r.blocks)
                    if (b.cmd == cmd) out.push_back(b);
        return out;
    }
    size_t requests() const {
        size_t n = 0;
        for (const auto& r : e.received()) n += r.type == 0x21 ? r.blocks.size() : 0;
        return n;
    }
    TelmaDetail detail() const {
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        return d;
    }
    static emu::Resp reply(const std::vector<uint8_t>& data, int16_t result = 0, uint16_t d1 = 0, uint16_t d2 = 0) {
        emu::Resp r;
        r.data = data;
        r.result = result;
        r.d1 = d1;
        r.d2 = d2;
        return r;
    }
    static uint32_t be32(const std::vector<uint8_t>& d, size_t at) { return emu::rd32(d.data() + at); }
    static uint16_t be16(const std::vector<uint8_t>& d, size_t at) { return emu::rd16(d.data() + at); }
    emu::Emulator e;
    emu::ToolTablesModel m;
    unsigned short h = 0;
};
