// Device input and output: the plain forms' checks before anything is sent, their requests,
// the asynchronous texts in their fields, the data names, the outcome words and the jobs.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs_io.h"
#include "programs_support.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using statetest::lastRequest;
using statetest::requestCount;

namespace {

// Takes exactly n bytes, NULs included, so terminators can be compared too. The range must lie
// inside d.
std::string text(const std::vector<uint8_t>& d, size_t at, size_t n) { return std::string(d.begin() + at, d.begin() + at + n); }

// The newest log line is an error line of that function.
bool loggedUnder(const std::string& name) {
    auto ms = ringlog::messages();
    // rfind at position 0 tests for the prefix. The name is searched with ": " before it and "("
    // after it, so a longer function name that merely contains it does not match. An empty log
    // gives false.
    return !ms.empty() && ms.back().rfind("Error: ", 0) == 0 && ms.back().find(": " + name + "(") != std::string::npos;
}

}  // namespace

using ProgramsIoDevice = CoreTest;

// Every refused argument gives its code, with nothing sent and the worker's name in the line.
TEST_F(ProgramsIoDevice, PlainChecksRefuseBeforeAnythingIsSent) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    // The lengths sit on both sides of the limits: a data name may have 12 characters and a
    // program name 13, so n13 is refused as a data name but goes through as a program name below.
    const std::string n13(13, 'A'), n12(12, 'B'), n14(14, 'C');
    struct Case {
        const char* what;
        std::function<short()> call;
        short code;
        const char* worker;
    };
    // The values are neighbours of accepted ones: kinds 17, 18 and 22 fail while 16, 19 and 21 are
    // sent. Program number 10000 fails while 9999 goes, 99999998 fails while 99999999 goes, and -2
    // fails while -1 goes.
    const std::vector<Case> refusedCases = {
        {"kind 0", [&] { return cnc_read_data(h, 0, "X"); }, 3, "inter_data"},
        {"kind 17", [&] { return cnc_read_data(h, 17, "X"); }, 3, "inter_data"},
        {"kind 18", [&] { return cnc_punch_data(h, 18, "X"); }, 3, "inter_data"},
        {"kind 22", [&] { return cnc_punch_data(h, 22, "X"); }, 3, "inter_data"},
        {"kind -1", [&] { return cnc_read_data(h, -1, "X"); }, 3, "inter_data"},
        {"empty name", [&] { return cnc_read_data(h, 20, ""); }, 5, "inter_data"},
        {"13 characters", [&] { return cnc_punch_data(h, 1, n13.c_str()); }, 5, "inter_data"},
        {"null name", [&] { return cnc_read_data(h, 1, nullptr); }, 2, "inter_data"},
        {"number 0", [&] { return cnc_read_prog(h, 0); }, 3, "inter_prog"},
        {"number 10000", [&] { return cnc_punch_prog(h, 10000); }, 3, "inter_prog"},
        {"number 100000", [&] { return cnc_punch_prog(h, 100000); }, 3, "inter_prog"},
        {"number 99999998", [&] { return cnc_read_prog2(h, 99999998, "A"); }, 3, "inter_prog"},
        {"number 100000000", [&] { return cnc_punch_prog2(h, 100000000, "A"); }, 3, "inter_prog"},
        {"number -2", [&] { return cnc_read_prog(h, -2); }, 3, "inter_prog"},
        {"name of 14", [&] { return cnc_read_prog2(h, 1, n14.c_str()); }, 5, "inter_prog"},
        {"null program name", [&] { return cnc_punch_prog2(h, 1, nullptr); }, 2, "inter_prog"},
    };
    const size_t before = requestCount(e);
    for (const Case& k : refusedCases) {
        EXPECT_EQ(k.call(), k.code) << k.what;
        // Checked right after each call, because loggedUnder() looks at the newest line alone.
        EXPECT_TRUE(loggedUnder(k.worker)) << k.what;
    }
    EXPECT_EQ(requestCount(e), before);
    EXPECT_TRUE(io.jobs().empty());

    struct Sent {
        std::function<short()> call;
        uint16_t cmd;
        int32_t a1;
        std::string data;   // with its NUL
    };
    // A number without a name sends no data at all, while an empty name sends one NUL. The NUL is
    // appended as a character, since one inside a literal would end the string early.
    const std::vector<Sent> sent = {
        {[&] { return cnc_read_prog(h, 1); }, 410, 1, ""},
        {[&] { return cnc_punch_prog(h, 99999999); }, 411, 99999999, ""},
        {[&] { return cnc_punch_prog(h, 9999); }, 411, 9999, ""},
        {[&] { return cnc_read_prog2(h, -1, n13.c_str()); }, 412, -1, n13 + '\0'},
        {[&] { return cnc_punch_prog2(h, 7, ""); }, 413, 7, std::string(1, '\0')},
        {[&] { return cnc_read_data(h, 21, n12.c_str()); }, 430, 21, n12 + '\0'},
        {[&] { return cnc_punch_data(h, 19, "P"); }, 431, 19, std::string("P") + '\0'},
        {[&] { return cnc_read_data(h, 16, "Q"); }, 430, 16, std::string("Q") + '\0'},
    };
    for (const Sent& k : sent) {
        ASSERT_EQ(k.call(), 0) << k.cmd;
        auto bs = lastRequest(e);
        ASSERT_EQ(bs.size(), 1u);
        EXPECT_EQ(bs[0].cmd, k.cmd);
        EXPECT_EQ(bs[0].a1, k.a1) << k.cmd;
        EXPECT_EQ(bs[0].a2, 0);
        EXPECT_EQ(std::string(bs[0].data.begin(), bs[0].data.end()), k.data) << k.cmd;
    }
    EXPECT_EQ(io.jobs().size(), sent.size());
    cnc_freelibhndl(h);
}

// The two texts go into 256-byte fields, an absent first one as an empty field; a text of
// 256 characters would be cut to another name and is refused with nothing sent.
TEST_F(ProgramsIoDevice, AsyncTextsFillTheirFieldsOrAreRefused) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    const std::string longest(255, 'L'), tooLong(256, 'T');
    ASSERT_EQ(cnc_start_async_read_prog3(h, nullptr, "//CNC_MEM/USER/PATH1/O1"), 0);
    auto b = lastRequest(e).at(0);
    EXPECT_EQ(b.cmd, 638);
    ASSERT_EQ(b.data.size(), 512u);
    EXPECT_EQ(b.data[0], 0);
    // The path has 23 characters, so 24 bytes with its NUL; it starts at byte 256, behind the
    // empty first field, and zeros fill the rest.
    EXPECT_EQ(text(b.data, 256, 24), std::string("//CNC_MEM/USER/PATH1/O1") + '\0');
    for (size_t i = 256 + 24; i < 512; ++i) ASSERT_EQ(b.data[i], 0) << i;

    // 255 characters and the NUL fill the first field exactly, so the second text still starts at
    // byte 256. -70000 does not fit 16 bits and shows that the number travels as a full 32-bit
    // word.
    ASSERT_EQ(cnc_start_async_pdf_punch(h, -70000, longest.c_str(), "B"), 0);
    b = lastRequest(e).at(0);
    EXPECT_EQ(b.cmd, 648);
    EXPECT_EQ(b.a1, -70000);
    EXPECT_EQ(text(b.data, 0, 256), longest + '\0');
    EXPECT_EQ(b.data[256], 'B');

    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_start_async_punch_prog3(h, tooLong.c_str(), "B"), 5);
    EXPECT_TRUE(loggedUnder("cnc_start_async_punch_prog3"));
    EXPECT_EQ(cnc_start_async_read_prog3_bg(h, "A", tooLong.c_str()), 5);
    // The first text may be absent but the second may not, so a null here gives 2.
    EXPECT_EQ(cnc_start_async_punch_prog3_bg(h, "A", nullptr), 2);
    short result = 77;
    EXPECT_EQ(cnc_end_async_read_prog3(h, tooLong.c_str(), &result), 5);
    EXPECT_EQ(cnc_end_async_read_prog3(h, "A", nullptr), 2);
    // Refused end calls leave the caller's result as it was.
    EXPECT_EQ(result, 77);
    EXPECT_EQ(requestCount(e), before);

    // The end with no name sends an empty 256-byte field.
    ASSERT_EQ(cnc_end_async_read_prog3(h, nullptr, &result), 0);
    b = lastRequest(e).at(0);
    EXPECT_EQ(b.cmd, 639);
    EXPECT_EQ(b.data, std::vector<uint8_t>(256, 0));
    EXPECT_EQ(result, 0);
    cnc_freelibhndl(h);
}

// Every start and end pair: its commands, its job in the model, "still running" and then
// the outcome, and an end without a start refused by the controller.
TEST_F(ProgramsIoDevice, AsyncJobsRunUntilTheirEndReportsTheOutcome) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    struct Pair {
        std::function<short()> start;
        std::function<short(short*)> end;
        uint16_t cmd;
    };
    // cmd is the start command; its end is always cmd + 1. Some of the optional names are null, so
    // the pairs also run without them.
    const std::vector<Pair> pairs = {
        {[&] { return cnc_start_async_read_prog3(h, "A", "B"); }, [&](short* r) { return cnc_end_async_read_prog3(h, "B", r); }, 638},
        {[&] { return cnc_start_async_punch_prog3(h, "A", "B"); }, [&](short* r) { return cnc_end_async_punch_prog3(h, "B", r); }, 640},
        {[&] { return cnc_start_async_read_prog3_bg(h, "A", "B"); }, [&](short* r) { return cnc_end_async_read_prog3_bg(h, nullptr, r); }, 642},
        {[&] { return cnc_start_async_punch_prog3_bg(h, nullptr, "B"); }, [&](short* r) { return cnc_end_async_punch_prog3_bg(h, "B", r); }, 644},
        {[&] { return cnc_start_async_pdf_read(h, "A", "B"); }, [&](short* r) { return cnc_end_async_pdf_read(h, r); }, 646},
        {[&] { return cnc_start_async_pdf_punch(h, 3, "A", "B"); }, [&](short* r) { return cnc_end_async_pdf_punch(h, r); }, 648},
        {[&] { return cnc_start_async_data_read(h, 9, "PARAM"); }, [&](short* r) { return cnc_end_async_data_read(h, 9, r); }, 682},
        {[&] { return cnc_start_async_data_punch(h, -3, nullptr); }, [&](short* r) { return cnc_end_async_data_punch(h, -3, r); }, 684},
    };
    // A negative outcome differs from both 1, still running, and 0, so it can only come from the
    // finished job.
    io.setOutcome(-4);
    for (const Pair& p : pairs) {
        short result = 55;
        // The order matters: the end is tried before any start, and the second start is tried
        // while the first job is open.
        EXPECT_EQ(p.end(&result), 5) << p.cmd << ": no job runs";
        EXPECT_EQ(result, 55) << p.cmd;
        ASSERT_EQ(p.start(), 0) << p.cmd;
        EXPECT_EQ(p.start(), 5) << p.cmd << ": one job of a kind at a time";
        // One end call is now answered with "still running". That answer is a success with result
        // 1, not an error, and the job stays open; the next end call delivers -4.
        io.setBusyEnds(1);
        ASSERT_EQ(p.end(&result), 0) << p.cmd;
        EXPECT_EQ(result, 1) << p.cmd;
        auto end = lastRequest(e).at(0);
        EXPECT_EQ(end.cmd, p.cmd + 1);
        ASSERT_EQ(p.end(&result), 0) << p.cmd;
        EXPECT_EQ(result, -4) << p.cmd;
    }
    // Data names go with their NUL, an absent one as the NUL alone; kinds sign-extended.
    auto starts = e.blocksOf(684);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back().a1, -3);
    EXPECT_EQ(starts.back().data, std::vector<uint8_t>(1, 0));
    const auto named = e.blocksOf(682).back().data;
    EXPECT_EQ(std::string(named.begin(), named.end()), std::string("PARAM") + '\0');
    // After the loop no job may be left open, so each outcome was reported by the end that belongs
    // to its start.
    for (auto& j : io.jobs()) EXPECT_TRUE(j.done) << j.command;
    cnc_freelibhndl(h);
}

// A data name is sent with its NUL in one block: 1419 characters go, 1420 are refused.
TEST_F(ProgramsIoDevice, AsyncDataNamesAreBoundedByOneBlock) {
    emu::Emulator e;
    emu::ProgramsIoModel io(e);
    unsigned short h = open(e);
    const std::string fits(1419, 'n'), over(1420, 'o');
    ASSERT_EQ(cnc_start_async_data_read(h, 1, fits.c_str()), 0);
    // 1419 characters and the NUL make 1420 bytes of data; one character more is refused with 5
    // and the request count stays the same.
    EXPECT_EQ(lastRequest(e).at(0).data.size(), 1420u);
    const size_t before = requestCount(e);
    EXPECT_EQ(cnc_start_async_data_punch(h, 1, over.c_str()), 5);
    EXPECT_EQ(requestCount(e), before);
    cnc_freelibhndl(h);
}

// A reply without the outcome word gives 0, not what the caller's variable held.
TEST_F(ProgramsIoDevice, AShortEndReplyReadsAsZero) {
    emu::Emulator e;
    unsigned short h = open(e);
    // No model is attached in this test, so the queued replies alone decide the answers. This one
    // reports success but carries no data.
    e.pushCommandReply(647, emu::Resp{});
    short result = 99;
    ASSERT_EQ(cnc_end_async_pdf_read(h, &result), 0);
    EXPECT_EQ(result, 0);
    e.pushCommandReply(649, statetest::refuse(7, 3, 4));
    result = 99;
    EXPECT_EQ(cnc_end_async_pdf_punch(h, &result), 7);
    // A failed command leaves the result alone, unlike a short success, which sets it to 0. The
    // first detail, 3, comes from the refusal itself.
    EXPECT_EQ(result, 99);
    TelmaDetail d{};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 3);
    cnc_freelibhndl(h);
}
