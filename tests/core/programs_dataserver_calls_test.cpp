// Data-server requests: fixed text fields bounded and zero-filled, the name checks before
// anything is sent, texts sent with their NUL, the readers, and the download into the data
// server through the transfer workers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs_dataserver.h"
#include "programs_support.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using statetest::Guarded;
using statetest::requestCount;

namespace {

bool zerosFrom(const std::vector<uint8_t>& d, size_t from, size_t to) {
    for (size_t i = from; i < to && i < d.size(); ++i)
        if (d[i] != 0) return false;
    return true;
}

}  // namespace

using ProgramsDsCalls = CoreTest;

// Folders and files on the model's tree, the DNC file, and the layouts of the requests.
TEST_F(ProgramsDsCalls, FoldersFilesAndTheDncFile) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    ds.fill("/", 2);
    unsigned short h = open(e);
    ASSERT_EQ(cnc_dsmkdir(h, "/", "WORK"), 0);
    auto b = e.blocksOf(666).back();
    ASSERT_EQ(b.data.size(), 512u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data.data() + 256), "WORK");
    EXPECT_TRUE(zerosFrom(b.data, 1, 256) && zerosFrom(b.data, 260, 512));
    EXPECT_EQ(cnc_dsmkdir(h, "/", "WORK"), 5) << "the controller's refusal passes";
    EXPECT_TRUE(ds.state().folders.count("/WORK"));
    ASSERT_EQ(cnc_dsrmdir(h, "/", "WORK"), 0);
    EXPECT_FALSE(ds.state().folders.count("/WORK"));
    ASSERT_EQ(cnc_dsremove(h, "/", "F1.NC"), 0);
    EXPECT_EQ(ds.state().folders["/"].size(), 1u);

    ASSERT_EQ(cnc_wrdsdncfile(h, "/", "F2.NC"), 0);
    Guarded g(256);
    ASSERT_EQ(cnc_rddsdncfile(h, g.as<char>()), 0);
    EXPECT_STREQ(g.as<char>(), "/F2.NC");
    EXPECT_TRUE(g.guardIntact());
    ASSERT_EQ(cnc_rddsdir(h, g.as<char>()), 0);
    EXPECT_STREQ(g.as<char>(), "/");

    ASSERT_EQ(cnc_dsrename(h, "DATA_SV", "F2.NC", "G2.NC"), 0);
    b = e.blocksOf(686).back();
    ASSERT_EQ(b.data.size(), 268u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data.data() + 12), "F2.NC");
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data.data() + 140), "G2.NC");
    EXPECT_EQ(ds.state().folders["/"][0].name, "G2.NC");
}

// The name checks of the two-name functions, each with its code and detail, nothing sent.
TEST_F(ProgramsDsCalls, NameChecksBeforeAnythingIsSent) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    const std::string n255(255, 'a'), n256(256, 'a'), n300(300, 'b');
    struct Case {
        const char* what;
        std::function<short(const char*, const char*)> call;
        short detail;
    };
    const std::vector<Case> cases = {
        {"cnc_dsget_req", [h](const char* a, const char* b) { return cnc_dsget_req(h, a, b, 1); }, 505},
        {"cnc_dsremove", [h](const char* a, const char* b) { return cnc_dsremove(h, a, b); }, 505},
        {"cnc_dsmkdir", [h](const char* a, const char* b) { return cnc_dsmkdir(h, a, b); }, 489},
        {"cnc_dsrmdir", [h](const char* a, const char* b) { return cnc_dsrmdir(h, a, b); }, 487},
        {"cnc_wrdsdncfile", [h](const char* a, const char* b) { return cnc_wrdsdncfile(h, a, b); }, 494},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = requestCount(e);
        TelmaDetail d{};
        EXPECT_EQ(c.call(n256.c_str(), "x"), 5);
        EXPECT_EQ(c.call("x", n300.c_str()), 14);
        cnc_getdtailerr(h, &d);
        EXPECT_EQ(d.detail1, c.detail);
        EXPECT_TRUE(ringlog::contains(std::string(": ") + c.what + "(")) << "logged under its own name";
        EXPECT_EQ(c.call("x", nullptr), 2);
        EXPECT_EQ(requestCount(e), before);
        EXPECT_NE(c.call(n255.c_str(), n255.c_str()), 14) << "255 characters fit";
    }
}

// The get request's two 128-byte fields: each name bounded by its own field, so a long
// first name cannot reach the second, nor the second past the data.
TEST_F(ProgramsDsCalls, GetRequestFieldsAreBounded) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    const std::string longName(200, 'L');
    ASSERT_EQ(cnc_dsget_req(h, longName.c_str(), "SECOND", -2), 0);
    auto b = e.blocksOf(459).back();
    ASSERT_EQ(b.data.size(), 256u);
    EXPECT_EQ(b.a1, -2);
    EXPECT_EQ(std::string(b.data.begin(), b.data.begin() + 128), std::string(128, 'L'));
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data.data() + 128), "SECOND");
    EXPECT_TRUE(zerosFrom(b.data, 134, 256));
    ASSERT_EQ(cnc_dsget_req(h, "A", longName.c_str(), 0), 0);
    b = e.blocksOf(459).back();
    EXPECT_TRUE(zerosFrom(b.data, 1, 128));
    EXPECT_EQ(std::string(b.data.begin() + 128, b.data.end()), std::string(128, 'L'));

    // The put request: 128 and 33 bytes, the same rule.
    ASSERT_EQ(cnc_dsput_req(h, "LOCAL", std::string(40, 'S').c_str()), 0);
    b = e.blocksOf(679).back();
    ASSERT_EQ(b.data.size(), 161u);
    EXPECT_EQ(std::string(b.data.begin() + 128, b.data.end()), std::string(33, 'S'));
    // The one-name requests: 128 bytes each.
    const std::vector<std::pair<uint16_t, std::function<short(const char*)>>> one = {
        {704, [h](const char* n) { return cnc_dsmget_req(h, n); }},
        {705, [h](const char* n) { return cnc_dsmput_req(h, n); }},
        {706, [h](const char* n) { return cnc_dslistget_req(h, n); }},
        {707, [h](const char* n) { return cnc_dslistput_req(h, n); }},
        {708, [h](const char* n) { return cnc_dslistdel_req(h, n); }},
    };
    for (auto& [cmd, call] : one) {
        ASSERT_EQ(call(longName.c_str()), 0) << cmd;
        b = e.blocksOf(cmd).back();
        EXPECT_EQ(std::string(b.data.begin(), b.data.end()), std::string(128, 'L')) << cmd;
    }
    short st = -1;
    ASSERT_EQ(cnc_dsftpstat(h, &st), 0);
    EXPECT_EQ(st, 1);
    ASSERT_EQ(cnc_dsftpcancel(h), 0);
    ASSERT_EQ(cnc_dsftpstat(h, &st), 0);
    EXPECT_EQ(st, 0);
}

// Texts sent with their NUL: up to 1419 characters go, longer ones fail with 5 unsent.
TEST_F(ProgramsDsCalls, TextsWithTheirNul) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    struct Case {
        uint16_t cmd;
        std::function<short(const char*)> call;
    };
    const std::vector<Case> cases = {
        {217, [h](const char* n) { return ds_delhddfile(h, n); }},
        {218, [h](const char* n) { return ds_delhdddir(h, n); }},
        {674, [h](const char* n) { return eth_wrdsm198dir(h, 3, n); }},
    };
    const std::string fits(1419, 'f'), over(1420, 'o');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        ASSERT_EQ(c.call("ABC"), 0);
        auto b = e.blocksOf(c.cmd).back();
        EXPECT_EQ(b.data, (std::vector<uint8_t>{'A', 'B', 'C', 0}));
        ASSERT_EQ(c.call(fits.c_str()), 0);
        EXPECT_EQ(e.blocksOf(c.cmd).back().data.size(), 1420u);
        const size_t before = requestCount(e);
        EXPECT_EQ(c.call(over.c_str()), 5);
        EXPECT_EQ(c.call(nullptr), 2);
        EXPECT_EQ(requestCount(e), before);
    }
    EXPECT_EQ(e.blocksOf(674).back().a1, 3);
}

// The word and value readers, the M198 host and the hosts, with short replies read as zero.
TEST_F(ProgramsDsCalls, ReadersAndSettings) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    uint32_t v[5] = {0, 0, 0, 0, 0xDEADBEEF};
    ASSERT_EQ(cnc_rddsdevinfo(h, 2, v), 0);
    EXPECT_EQ(v[0], 1002u);
    EXPECT_EQ(v[3], 4002u);
    EXPECT_EQ(v[4], 0xDEADBEEFu) << "four values, no more";
    emu::Resp shortReply;
    shortReply.data = emu::Be().u32(5).b;
    e.pushCommandReply(703, shortReply);
    ASSERT_EQ(cnc_rddsdevinfo(h, 1, v), 0);
    EXPECT_EQ(v[0], 5u);
    EXPECT_EQ(v[1], 0u) << "not in the reply: zero";

    ASSERT_EQ(eth_wrhost(h, 2, 7), 0);
    short s = 0;
    ASSERT_EQ(eth_rdhost(h, 2, &s), 0);
    EXPECT_EQ(s, 7);
    ASSERT_EQ(eth_rddsmode(h, &s), 0);
    EXPECT_EQ(s, 1);
    ASSERT_EQ(ds_rdresult(h, &s), 0);
    EXPECT_EQ(s, 0);
    ASSERT_EQ(ds_cancel(h), 0);
    EXPECT_EQ(e.blocksOf(220).size(), 1u);

    ASSERT_EQ(eth_wrdsm198host(h, 1, 4, std::string(300, 'H').c_str()), 0);
    auto b = e.blocksOf(702).back();
    EXPECT_EQ(b.a1, 1);
    EXPECT_EQ(b.a2, 4);
    EXPECT_EQ(std::string(b.data.begin(), b.data.end()), std::string(256, 'H'));
    ASSERT_EQ(eth_wrdsm198host(h, 2, 0, "HOSTB"), 0);
    Guarded g(256);
    ASSERT_EQ(eth_rddsm198host(h, 2, g.as<char>()), 0);
    EXPECT_STREQ(g.as<char>(), "HOSTB");
    EXPECT_TRUE(g.guardIntact());
    // A reply longer than the field: 256 bytes taken.
    emu::Resp longText;
    longText.data.assign(400, 'Z');
    e.pushCommandReply(701, longText);
    ASSERT_EQ(eth_rddsm198host(h, 2, g.as<char>()), 0);
    EXPECT_TRUE(g.guardIntact());
    EXPECT_EQ(cnc_rddsdir(h, nullptr), 2);
}

// The download into the data server: a transfer of data type 0x8007 named "name:number",
// the data through the transfer workers, stored whole in the current folder.
TEST_F(ProgramsDsCalls, DownloadIntoTheDataServer) {
    emu::Emulator e;
    emu::DataServerModel ds(e);
    unsigned short h = open(e);
    const programs_test::Bytes data = programs_test::programText(12, 5000);
    ASSERT_EQ(ds_dwnstart(h, "A", 5), 0);
    ASSERT_FALSE(e.transfers().empty());
    EXPECT_EQ(e.transfers().back().start.dataType, 0x8007);
    EXPECT_EQ(e.transfers().back().start.name1, "A:5");
    size_t off = 0;
    for (int i = 0; i < 10000 && off < data.size(); ++i) {
        long n = static_cast<long>(data.size() - off);
        const short rc = ds_download(h, &n, reinterpret_cast<const char*>(data.data() + off));
        if (rc == 10) continue;
        ASSERT_EQ(rc, 0);
        off += static_cast<size_t>(n);
    }
    ASSERT_EQ(off, data.size());
    ASSERT_EQ(ds_dwnend(h), 0);
    auto files = ds.state().folders["/"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "A");
    EXPECT_EQ(files[0].data, data);
    long n = 1;
    EXPECT_EQ(ds_download(h, &n, "x"), 1) << "not started";

    // A name too long for the start text is refused by the start worker, nothing started.
    const size_t started = e.transfers().size();
    EXPECT_EQ(ds_dwnstart(h, std::string(300, 'N').c_str(), 1), 5);
    EXPECT_EQ(e.transfers().size(), started);
    EXPECT_EQ(ds_dwnstart(0x7FFF, "A", 1), -8);
}
