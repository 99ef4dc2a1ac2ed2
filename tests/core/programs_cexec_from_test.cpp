// FROM and SRAM files: the start texts of the transfers, the more-data word, the end of the
// data as a success; the FROM and SRAM listings bounded by the caller's records.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs_cexec.h"
#include "platform/sys.h"
#include "programs_support.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;
using statetest::Guarded;
using statetest::refuse;

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 5 + 1);
    return v;
}

emu::FromType fromType(const std::string& name, int entries) {
    emu::FromType t;
    t.name = name;
    for (int i = 0; i < entries; ++i) t.entries.push_back({"E" + std::to_string(i), 100u + i, 0x80000000u + i});
    return t;
}

emu::Profile oldProtocol(emu::Emulator& e) {
    emu::Profile p = e.profile();
    p.version = 2;
    return p;
}

}  // namespace

using ProgramsFrom = CoreTest;

// Each start's text byte for byte, its transfer kind and data type, and the end that goes
// with it.
TEST_F(ProgramsFrom, StartTextsNameTheFileTypeNumberAndFlag) {
    using Start = std::function<short(unsigned short)>;
    using End = short (*)(unsigned short);
    struct Case {
        const char* what;
        Start start;
        End end;
        uint8_t kind;
        uint16_t dataType;
        const char* text;
    };
    const Case cases[] = {
        {"fromsvstart", [](unsigned short h) { return cnc_fromsvstart(h, 3, "SYSFILE", 7); }, cnc_fromsvend, 0x15,
         0x8002, "3:SYSFILE;7"},
        {"fromgetstart", [](unsigned short h) { return cnc_fromgetstart(h, 3, "SYSFILE"); }, cnc_fromgetend, 0x15,
         0x8002, "3:SYSFILE;-1"},
        {"fromldstart", [](unsigned short h) { return cnc_fromldstart(h, 3, 7); }, cnc_fromldend, 0x11, 0x8002,
         "3:;7"},
        {"fromputstart", [](unsigned short h) { return cnc_fromputstart(h, 3); }, cnc_fromputend, 0x11, 0x8002,
         "3:;-1"},
        {"srambkstart", [](unsigned short h) { return cnc_srambkstart(h, "BACKUP", 5); }, cnc_srambkend, 0x15, 0x8003,
         ":BACKUP;5:1"},
        {"sramgetstart", [](unsigned short h) { return cnc_sramgetstart(h, "BACKUP"); }, cnc_sramgetend, 0x15, 0x8003,
         ":BACKUP;-1:1"},
        {"sramgetstart2", [](unsigned short h) { return cnc_sramgetstart2(h, "BACKUP"); }, cnc_sramgetend2, 0x15,
         0x8003, ":BACKUP;-1:0"},
        {"sramputstart", [](unsigned short h) { return cnc_sramputstart(h, "BACKUP"); }, cnc_sramputend, 0x11, 0x8003,
         ":BACKUP;-1:1"},
        {"sramputstart2", [](unsigned short h) { return cnc_sramputstart2(h, "BACKUP"); }, cnc_sramputend2, 0x11,
         0x8003, ":BACKUP;-1:0"},
    };
    emu::Emulator e;
    emu::CexecModel model(e);
    for (const Case& c : cases) model.state().files[{c.dataType, c.text}] = {'x'};
    unsigned short h = open(e);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.start(h), 0);
        auto t = e.transfers().back();
        EXPECT_EQ(t.start.type, c.kind);
        EXPECT_EQ(t.start.dataType, c.dataType);
        EXPECT_EQ(t.start.name1, c.text);
        EXPECT_EQ(t.start.name2, "");
        if (c.kind == 0x15) {
            // Read to the end so the upload's end is the normal one.
            char buf[1024];
            unsigned short more = 9;
            short rc = 10;
            for (int i = 0; i < 100000 && (rc == 10 || (rc == 0 && more == 1)); ++i) {
                long n = sizeof buf;
                rc = cnc_fromget(h, &more, buf, &n);
                if (rc == 10) plat::sleepMs(1);
            }
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(more, 0);
        }
        EXPECT_EQ(c.end(h), 0);
        EXPECT_FALSE(rec(h).fileLock.held());
    }
    // A text the start field cannot hold is refused by the start.
    const std::string longName(300, 'L');
    EXPECT_EQ(cnc_fromsvstart(h, 1, longName.c_str(), 1), 5);
    EXPECT_EQ(cnc_sramputstart(h, longName.c_str()), 5);
    EXPECT_FALSE(rec(h).fileLock.held());
    cnc_freelibhndl(h);
}

// Every form of the upload data call says 1 while more may come and 0 with nothing moved at
// the end of the data.
TEST_F(ProgramsFrom, MoreDataWordAndTheEndOfTheUpload) {
    using Get = short (*)(unsigned short, unsigned short*, char*, long*);
    const Get gets[] = {cnc_fromsave, cnc_fromget, cnc_srambackup, cnc_sramget, cnc_sramget2};
    const auto file = pattern(5000);
    for (Get get : gets) {
        emu::Emulator e;
        emu::CexecModel model(e);
        model.state().files[{0x8003, ":B;-1:1"}] = file;
        unsigned short h = open(e);
        ASSERT_EQ(cnc_sramgetstart(h, "B"), 0);
        std::vector<uint8_t> got;
        char buf[1000];
        short rc = 0;
        unsigned short more = 7;
        long n = 0;
        for (int i = 0; i < 100000; ++i) {
            n = sizeof buf;
            rc = get(h, &more, buf, &n);
            if (rc == 10) {
                plat::sleepMs(1);
                continue;
            }
            ASSERT_EQ(rc, 0);
            if (more == 0) break;
            EXPECT_EQ(more, 1);
            got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(more, 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, file);
        EXPECT_EQ(cnc_sramgetend(h), 0);
        n = sizeof buf;
        EXPECT_EQ(get(h, &more, buf, &n), 1) << "no upload open";
        cnc_freelibhndl(h);
    }
}

// The controller ending a download's data is a success with nothing moved, in every form.
TEST_F(ProgramsFrom, DownloadEndedByTheControllerIsASuccessWithNothingMoved) {
    using Put = std::function<short(unsigned short, const char*, long*)>;
    const Put puts[] = {cnc_fromload, cnc_fromput,
                        [](unsigned short h, const char* d, long* n) { return cnc_sramput(h, 0, d, n); },
                        [](unsigned short h, const char* d, long* n) { return cnc_sramput2(h, 0, d, n); }};
    const auto data = pattern(4000);
    for (const Put& put : puts) {
        emu::Emulator e;
        emu::CexecModel model(e);
        emu::TransferPlan plan;
        plan.abortIn = emu::Phase::Data;
        plan.abortAfter = 1280;
        plan.code = 0;
        e.setTransferPlan(plan);
        unsigned short h = open(e);
        ASSERT_EQ(cnc_fromputstart(h, 2), 0);
        long n = 1280;
        ASSERT_EQ(put(h, reinterpret_cast<const char*>(data.data()), &n), 0);
        ASSERT_TRUE(e.waitForTransferBytes(1280, 2000));
        short rc = 0;
        for (int i = 0; i < 400 && n != 0; ++i) {
            plat::sleepMs(5);
            n = 1280;
            rc = put(h, reinterpret_cast<const char*>(data.data()), &n);
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(cnc_fromputend(h), 0);
        EXPECT_FALSE(rec(h).fileLock.held());
        cnc_freelibhndl(h);
    }
}

// The older protocol asks each type by itself: 16 of them for -1, reporting those with
// entries; a type the controller does not have is skipped, another refusal fails the call.
// (The cap at 128 entries is shown by the newer form and the list: an old reply cannot carry
// that many.)
TEST_F(ProgramsFrom, OlderFromInformationWalksEveryTypeAndCapsTheEntries) {
    emu::Emulator e;
    e.setProfile(oldProtocol(e));
    emu::CexecModel model(e);
    model.state().from[2] = fromType("SYSTEM", 3);
    model.state().from[9] = fromType("USER", 50);  // what one old reply can carry
    unsigned short h = open(e);
    ASSERT_FALSE(rec(h).hasFlag(kFlagNewProtocol));

    Guarded recs(16 * sizeof(TelmaFromInfo));
    unsigned short count = 99;
    ASSERT_EQ(cnc_getfrominfo(h, -1, &count, recs.as<TelmaFromInfo>()), 0);
    auto bs = e.blocksOf(315);
    ASSERT_EQ(bs.size(), 16u);
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(bs[t].a1, t);
        EXPECT_EQ(bs[t].a2, 0);
    }
    ASSERT_EQ(count, 2);
    const TelmaFromInfo* r = recs.as<TelmaFromInfo>();
    EXPECT_EQ(r[0].type, 2);
    EXPECT_STREQ(r[0].name, "SYSTEM");
    EXPECT_EQ(r[0].count, 3);
    EXPECT_STREQ(r[0].entries[2].name, "E2");
    EXPECT_EQ(r[0].entries[2].first, 102);
    EXPECT_EQ(r[1].type, 9);
    EXPECT_EQ(r[1].count, 50);
    EXPECT_EQ(r[1].entries[49].second, static_cast<int32_t>(0x80000031u));
    EXPECT_TRUE(recs.untouched(2 * sizeof(TelmaFromInfo), 16 * sizeof(TelmaFromInfo)));
    EXPECT_TRUE(recs.guardIntact());

    // One type: one record, and nothing behind it.
    Guarded one(sizeof(TelmaFromInfo));
    ASSERT_EQ(cnc_getfrominfo(h, 9, &count, one.as<TelmaFromInfo>()), 0);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(one.guardIntact());

    e.pushCommandReply(315, refuse(5, 10));
    ASSERT_EQ(cnc_getfrominfo(h, 4, &count, one.as<TelmaFromInfo>()), 0);
    EXPECT_EQ(count, 0);
    e.pushCommandReply(315, refuse(5, 3));
    EXPECT_EQ(cnc_getfrominfo(h, 4, &count, one.as<TelmaFromInfo>()), 5);
    TelmaDetail d{};
    cnc_getdtailerr(h, &d);
    EXPECT_EQ(d.detail1, 3);
    EXPECT_TRUE(ringlog::contains("cnc_getfrominfo"));
    cnc_freelibhndl(h);
}

// Protocol 3: one record, by batches of at most 50 from index 1, up to 128 entries.
TEST_F(ProgramsFrom, NewerFromInformationReadsOneTypeInBatches) {
    emu::Emulator e;
    emu::CexecModel model(e);
    model.state().from[0] = fromType("ZERO", 60);
    model.state().from[4] = fromType("FOUR", 130);
    unsigned short h = open(e);
    ASSERT_TRUE(rec(h).hasFlag(kFlagNewProtocol));

    Guarded one(sizeof(TelmaFromInfo));
    unsigned short count = 0;
    ASSERT_EQ(cnc_getfrominfo(h, 4, &count, one.as<TelmaFromInfo>()), 0);
    auto bs = e.blocksOf(315);
    ASSERT_EQ(bs.size(), 3u);
    const int32_t want[3][3] = {{4, 1, 50}, {4, 51, 50}, {4, 101, 28}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bs[i].a1, want[i][0]);
        EXPECT_EQ(bs[i].a2, want[i][1]);
        EXPECT_EQ(bs[i].a3, want[i][2]);
    }
    const TelmaFromInfo* r = one.as<TelmaFromInfo>();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(r->type, 4);
    EXPECT_STREQ(r->name, "FOUR");
    EXPECT_EQ(r->count, 128);
    EXPECT_STREQ(r->entries[127].name, "E127");
    EXPECT_TRUE(one.guardIntact());

    // A negative type is type 0; a batch with nothing ends the reading.
    e.clearReceived();
    ASSERT_EQ(cnc_getfrominfo(h, -1, &count, one.as<TelmaFromInfo>()), 0);
    bs = e.blocksOf(315);
    ASSERT_EQ(bs.size(), 3u);
    EXPECT_EQ(bs[0].a1, 0);
    EXPECT_EQ(bs[2].a2, 61);
    EXPECT_EQ(r->type, 0);
    EXPECT_EQ(r->count, 60);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(one.guardIntact());
    cnc_freelibhndl(h);
}

TEST_F(ProgramsFrom, FromListAndDelete) {
    emu::Emulator e;
    emu::CexecModel model(e);
    model.state().from[1] = fromType("LIST", 140);
    unsigned short h = open(e);
    Guarded list(sizeof(TelmaFromList));
    ASSERT_EQ(cnc_rdfrominfo(h, 1, list.as<TelmaFromList>()), 0);
    const TelmaFromList* l = list.as<TelmaFromList>();
    EXPECT_STREQ(l->name, "LIST");
    EXPECT_EQ(l->count, 128) << "at most what the record holds";
    EXPECT_STREQ(l->entries[5].name, "E5");
    EXPECT_EQ(l->entries[127].value, 227);
    EXPECT_TRUE(list.guardIntact());
    EXPECT_EQ(e.blocksOf(304).at(0).a1, 1);

    EXPECT_EQ(cnc_fromdelete(h, 3, "OLDFILE", 12), 0);
    EXPECT_EQ(cnc_fromremove(h, 4, "0123456789ABCDEF"), 0);
    auto& ds = model.state().deletes;
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_EQ(ds[0].a1, 3);
    EXPECT_EQ(ds[0].a2, 12);
    std::vector<uint8_t> want(16, 0);
    std::memcpy(want.data(), "OLDFILE", 7);
    EXPECT_EQ(ds[0].data, want);
    EXPECT_EQ(ds[1].a1, 4);
    EXPECT_EQ(ds[1].a2, -1);
    EXPECT_EQ(std::string(ds[1].data.begin(), ds[1].data.end()), "0123456789ABCDEF");
    // A name its field cannot hold is refused, not cut to another file's.
    EXPECT_EQ(cnc_fromdelete(h, 3, "0123456789ABCDEFG", 1), 5);
    EXPECT_EQ(ds.size(), 2u);
    cnc_freelibhndl(h);
}

// Areas into records of 12 bytes, their 2 bytes after the first word untouched; more areas
// than records is refused before anything is written.
TEST_F(ProgramsFrom, SramAreasAndTheirCount) {
    emu::Emulator e;
    emu::CexecModel model(e);
    model.state().areas = {{0x00010002, 3, 4}, {0xFFFF8000, 0x80000000, 6}, {7, 8, 9}};
    unsigned short h = open(e);
    short count = 0;
    ASSERT_EQ(cnc_rdsramnum(h, &count), 0);
    EXPECT_EQ(count, 3);

    Guarded recs(5 * sizeof(TelmaSramArea));
    count = 5;
    ASSERT_EQ(cnc_rdsramaddr(h, &count, recs.as<TelmaSramArea>()), 0);
    EXPECT_EQ(count, 3);
    const TelmaSramArea* a = recs.as<TelmaSramArea>();
    EXPECT_EQ(a[0].first, 2);
    EXPECT_EQ(a[1].first, static_cast<int16_t>(0x8000));
    EXPECT_EQ(a[1].second, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(a[2].third, 9);
    EXPECT_TRUE(recs.untouched(2, 4));
    EXPECT_TRUE(recs.untouched(3 * sizeof(TelmaSramArea), 5 * sizeof(TelmaSramArea)));

    Guarded two(2 * sizeof(TelmaSramArea));
    count = 2;
    EXPECT_EQ(cnc_rdsramaddr(h, &count, two.as<TelmaSramArea>()), 2);
    EXPECT_TRUE(two.untouched(0, two.buf.size()));
    EXPECT_EQ(count, 2);
    cnc_freelibhndl(h);
}

// At most 6 names per area, whatever the reply counts; a names-per-area word that would
// make the area stride wrap gives no areas instead of reads far off.
TEST_F(ProgramsFrom, SramInformationCapsNamesAndAreas) {
    using Read = short (*)(unsigned short, TelmaSramInfo*);
    for (Read read : {cnc_rdsraminfo, cnc_getsraminfo}) {
        emu::Emulator e;
        emu::CexecModel model(e);
        model.state().namesPerArea = 8;
        model.state().sramInfoAreas = {{"AREA1", 11, {"N0", "N1"}},
                                       {"AREA2", 22, {"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7"}}};
        unsigned short h = open(e);
        Guarded info(sizeof(TelmaSramInfo));
        ASSERT_EQ(read(h, info.as<TelmaSramInfo>()), 0);
        const TelmaSramInfo* s = info.as<TelmaSramInfo>();
        ASSERT_EQ(s->count, 2);
        EXPECT_STREQ(s->areas[0].name, "AREA1");
        EXPECT_EQ(s->areas[0].value, 11);
        EXPECT_EQ(s->areas[0].count, 2);
        EXPECT_STREQ(s->areas[0].names[1], "N1");
        EXPECT_TRUE(info.untouched(4 + 18 + 2 * 16, 4 + 116)) << "names not given and the tail stay";
        EXPECT_STREQ(s->areas[1].name, "AREA2");
        EXPECT_EQ(s->areas[1].count, 6);
        EXPECT_STREQ(s->areas[1].names[5], "M5");
        EXPECT_TRUE(info.untouched(4 + 116 + 114, 4 + 2 * 116));
        EXPECT_TRUE(info.untouched(4 + 2 * 116, sizeof(TelmaSramInfo)));
        EXPECT_TRUE(info.guardIntact());

        emu::Resp wrap;
        wrap.data = emu::Be().u32(0x10000000).zeros(200).b;
        e.pushCommandReply(306, wrap);
        ASSERT_EQ(read(h, info.as<TelmaSramInfo>()), 0);
        EXPECT_EQ(s->count, 0);
        cnc_freelibhndl(h);
    }
}
