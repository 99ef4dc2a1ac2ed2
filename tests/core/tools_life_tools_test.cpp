// Tools of a tool life group: single values by number and by index, a group with its tools,
// the group of a tool, and the short forms against their long forms.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "model_tools.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"
#include "telma.h"

namespace {

class ToolLifeTools : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        e.setProfile(emu::Profile{});
        m.attach(e);
        m.path(1) = emu::ToolLifeModel::sample(5, 3);
        h = open(e);
    }
    std::vector<emu::ReqBlock> sent(uint16_t cmd) const {
        std::vector<emu::ReqBlock> out;
        for (const auto& r : e.received())
            for (const auto& b : r.blocks)
                if (r.type == 0x21 && b.cmd == cmd) out.push_back(b);
        return out;
    }
    emu::ToolLifeModel m;
    emu::Emulator e;
    unsigned short h = 0;
};

using OneValue = short (*)(unsigned short, short, short, TelmaToolLifeValue*);

}  // namespace

// Group 2 holds tools 201..203; tool k has length 20000 + k, radius 40000 + k, info k.
TEST_F(ToolLifeTools, OneValueByNumberOrByIndex) {
    struct Case {
        const char* name;
        OneValue fn;
        uint16_t cmd;
        short which;      // tool number or index
        int32_t value;
    };
    const Case cases[] = {
        {"rd1length", cnc_rd1length, 79, 202, 20002},
        {"rd1radius", cnc_rd1radius, 79, 202, 40002},
        {"t1info", cnc_t1info, 79, 202, 2},
        {"rd2length", cnc_rd2length, 77, 3, 20003},
        {"rd2radius", cnc_rd2radius, 77, 3, 40003},
        {"t2info", cnc_t2info, 77, 3, 3},
        {"toolnum", cnc_toolnum, 77, 3, 203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.clearReceived();
        Guarded g(sizeof(TelmaToolLifeValue));
        ASSERT_EQ(c.fn(h, 2, c.which, g.as<TelmaToolLifeValue>()), 0);
        EXPECT_EQ(g.i16(0), 2);
        EXPECT_EQ(g.i16(2), c.which);
        EXPECT_EQ(g.i32(4), c.value);
        EXPECT_TRUE(g.intact());
        auto bs = sent(c.cmd);
        ASSERT_EQ(bs.size(), 1u);
        EXPECT_EQ(bs[0].a1, 2);
        EXPECT_EQ(bs[0].a2, c.which);
        if (c.cmd == 77) {
            EXPECT_EQ(bs[0].a3, c.which);
        }

        // A group the controller reports as 0: group 0, the word as reported, value 0.
        TelmaToolLifeValue v{7, 7, 7};
        ASSERT_EQ(c.fn(h, 9, c.which, &v), 0);
        EXPECT_EQ(v.group, 0);
        EXPECT_EQ(v.number, c.which);
        EXPECT_EQ(v.value, 0);
    }
    // 16-bit arguments go out sign-extended.
    TelmaToolLifeValue v;
    cnc_rd1length(h, -2, -3, &v);
    EXPECT_EQ(sent(79).back().a1, -2);
    EXPECT_EQ(sent(79).back().a2, -3);
}

TEST_F(ToolLifeTools, AllValuesOfOneTool) {
    TelmaToolLifeData2 d2;
    ASSERT_EQ(cnc_rd1tlifedat2(h, 3, 302, &d2), 0);
    EXPECT_EQ(d2.group, 3);
    EXPECT_EQ(d2.number, 302);
    EXPECT_EQ(d2.length, 30002);
    EXPECT_EQ(d2.radius, 60002);
    EXPECT_EQ(d2.info, 2);

    TelmaToolLifeData d;
    ASSERT_EQ(cnc_rd2tlifedata(h, 3, 1, &d), 0);
    EXPECT_EQ(d.group, 3);
    EXPECT_EQ(d.index, 1);
    EXPECT_EQ(d.number, 301);
    EXPECT_EQ(d.length, 30001);
    EXPECT_EQ(d.info, 1);

    ASSERT_EQ(cnc_rd2tlifedata(h, 8, 1, &d), 0);
    EXPECT_EQ(d.group, 0);
    EXPECT_EQ(d.number, 0);
    EXPECT_EQ(d.radius, 0);
    ASSERT_EQ(cnc_rd1tlifedat2(h, 3, 999, &d2), 0);
    EXPECT_EQ(d2.group, 0);
    EXPECT_EQ(d2.number, 999) << "word 1 in either case";
    EXPECT_EQ(d2.length, 0);
}

// The short forms deliver what their long forms deliver; their failures are the long
// forms' and are logged under the long forms' names only.
TEST_F(ToolLifeTools, ShortFormsEqualLongForms) {
    for (short tool : {101, 203, 303, 999}) {
        SCOPED_TRACE(tool);
        TelmaToolLifeData2 wide;
        TelmaToolLifeData narrow;
        ASSERT_EQ(cnc_rd1tlifedat2(h, tool / 100, tool, &wide), 0);
        ASSERT_EQ(cnc_rd1tlifedata(h, static_cast<short>(tool / 100), tool, &narrow), 0);
        EXPECT_EQ(narrow.group, wide.group);
        EXPECT_EQ(narrow.number, wide.number);
        EXPECT_EQ(narrow.length, wide.length);
        EXPECT_EQ(narrow.radius, wide.radius);
        EXPECT_EQ(narrow.info, wide.info);

        TelmaToolGroupId2 id2;
        TelmaToolGroupId id;
        ASSERT_EQ(cnc_rdgrpid2(h, tool, &id2), 0);
        ASSERT_EQ(cnc_rdgrpid(h, tool, &id), 0);
        EXPECT_EQ(id.number, tool);
        EXPECT_EQ(id2.number, tool);
        EXPECT_EQ(id.group, id2.group);
        EXPECT_EQ(id.group, tool == 999 ? 0 : tool / 100) << "the group of the tool";
    }

    e.pushCommandReply(79, emu::Resp{5, 12, 34, 1, {}, {}});
    TelmaToolLifeData keep{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(cnc_rd1tlifedata(h, 1, 101, &keep), 5);
    EXPECT_EQ(keep.number, 3) << "a failed call leaves the record as it was";
    e.pushCommandReply(71, emu::Resp{5, 12, 34, 1, {}, {}});
    TelmaToolGroupId id;
    EXPECT_EQ(cnc_rdgrpid(h, 101, &id), 5);
    EXPECT_TRUE(ringlog::contains(": cnc_rd1tlifedat2(" + std::to_string(h) + " 1 101 "));
    EXPECT_TRUE(ringlog::contains(": cnc_rdgrpid2(" + std::to_string(h) + " 101 "));
    EXPECT_FALSE(ringlog::contains("cnc_rd1tlifedata("));
    EXPECT_FALSE(ringlog::contains("cnc_rdgrpid("));
    EXPECT_EQ(cnc_rd1tlifedata(0x7777, 1, 1, &keep), -8);
}

TEST_F(ToolLifeTools, ToolsOfAGroupPageByPage) {
    m.path(1) = emu::ToolLifeModel::sample(2, 100);
    Guarded g(16 * 50);
    short n = 50;
    ASSERT_EQ(cnc_rdtltool(h, 2, 60, &n, g.as<TelmaToolEntry>()), 0);
    EXPECT_EQ(n, 41) << "the group ends at tool 100";
    EXPECT_EQ(g.i32(0), 260);
    EXPECT_EQ(g.i32(16 * 40 + 4), 20100);
    EXPECT_TRUE(g.intact());

    short one = 1;
    TelmaToolEntry t;
    EXPECT_EQ(cnc_rdtltool(h, 0, 1, &one, &t), 3);
    EXPECT_EQ(cnc_rdtltool(h, 1, 0, &one, &t), 4);
    one = 0;
    EXPECT_EQ(cnc_rdtltool(h, 1, 1, &one, &t), 2);
}

// cnc_rdtoolgrp: the group's values, then its tools with their index; the length is checked
// before any request and against each reply before it is stored.
TEST_F(ToolLifeTools, GroupWithAllItsTools) {
    Guarded g(20 + 20 * 3);
    ASSERT_EQ(cnc_rdtoolgrp(h, 4, static_cast<short>(g.n), g.as<TelmaToolGroupTools>()), 0);
    EXPECT_EQ(g.i16(0), 4);
    EXPECT_EQ(g.i32(8), 3);
    EXPECT_EQ(g.i32(12), 4000);
    EXPECT_EQ(g.i32(16), 40);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.i32(20 + 20 * k), k + 1);
        EXPECT_EQ(g.i32(24 + 20 * k), 401 + k);
        EXPECT_EQ(g.i32(36 + 20 * k), k + 1);
    }
    EXPECT_TRUE(g.intact());

    m.path(1) = emu::ToolLifeModel::sample(3, 1);
    m.path(1).groups[1].tools.clear();
    struct Case {
        short group, length;
        short rc;
        size_t toolRequests;
    };
    const Case cases[] = {
        {1, 19, 2, 0},   // before any request
        {1, 20, 2, 1},   // one tool needs 20 x 2 bytes: after the second reply
        {1, 40, 0, 1},
        {2, 40, 0, 0},   // no tools: no second request
        {9, 40, 3, 0},   // the controller refuses the group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " length " << c.length);
        e.clearReceived();
        Guarded r(c.length > 0 ? c.length : 0);
        EXPECT_EQ(cnc_rdtoolgrp(h, c.group, c.length, r.as<TelmaToolGroupTools>()), c.rc);
        EXPECT_EQ(sent(139).size(), c.length < 20 ? 0u : 1u);
        EXPECT_EQ(sent(77).size(), c.toolRequests);
        EXPECT_TRUE(r.intact());
        if (c.rc == 0 && c.length == 40) {
            EXPECT_EQ(r.i32(20), c.group == 1 ? 1 : (int32_t)0xA5A5A5A5);
        }
    }

    // More tools than the length holds, in batches of 89: 2 with the record intact.
    m.path(1) = emu::ToolLifeModel::sample(1, 300);
    e.clearReceived();
    Guarded big(20 + 20 * 200);
    EXPECT_EQ(cnc_rdtoolgrp(h, 1, static_cast<short>(big.n), big.as<TelmaToolGroupTools>()), 2);
    EXPECT_EQ(sent(77).size(), 3u);
    EXPECT_EQ(big.i32(20 + 20 * 177), 178) << "tools of earlier replies stay";
    EXPECT_TRUE(big.intact());

    // Result 3 on a later tool request ends with the tools delivered.
    m.path(1) = emu::ToolLifeModel::sample(1, 89);
    emu::Be claims;  // the group claims 150 tools; the controller has 89
    claims.i32(1).i32(150).i32(0).i32(1000).i32(0).i32(10).zeros(12);
    e.pushCommandReply(139, emu::Resp{0, 0, 0, 1, claims.b, {}});
    e.clearReceived();
    Guarded all(20 + 20 * 150);
    EXPECT_EQ(cnc_rdtoolgrp(h, 1, static_cast<short>(all.n), all.as<TelmaToolGroupTools>()), 0);
    EXPECT_EQ(sent(77).size(), 2u);
    EXPECT_EQ(all.i32(20 + 20 * 88), 89);
    EXPECT_EQ(all.i32(20 + 20 * 89), (int32_t)0xA5A5A5A5);
    EXPECT_TRUE(all.intact());
}
