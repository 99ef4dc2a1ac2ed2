// Program management and search: argument placement of the thin commands, the 16-bit forms,
// management against the emulator's program memory, sequence and word search, buffer and
// protection state.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_programs.h"
#include "model_programs_mgmt.h"
#include "platform/sys.h"
#include "state_support.h"
#include "support/corefixture.h"
#include "support/ringlog.h"

using namespace core;
using statetest::Guarded;
using statetest::lastRequest;
using statetest::refuse;
using statetest::requestCount;

namespace {

// Number and text are stored as given, and nothing checks that the O word in the text agrees with
// the number. The tests rely on this when a program is renamed or copied.
emu::StoredProgram program(uint32_t number, const std::string& text) {
    emu::StoredProgram p;
    p.number = number;
    p.text.assign(text.begin(), text.end());
    return p;
}

const char* kProgram = "%\nO0001(PLATE)\nN10G90G00X0\nN20G01X10.F100\nN30Y10.\nM30\n%";

// Sets the clock scale for one scope. The destructor puts it back to 1 even when a failed ASSERT
// leaves the test early, so later tests do not inherit a scaled clock.
struct ClockScale {
    explicit ClockScale(uint32_t n) { plat::setClockScale(n); }
    ~ClockScale() { plat::setClockScale(1); }
};

}  // namespace

using ProgramsMgmt = CoreTest;

// Every thin command: one class-1 block of the current path, its arguments in order and
// widened with their sign, no data.
TEST_F(ProgramsMgmt, ThinCommandsPlaceTheirArgumentsInOrder) {
    emu::Emulator e;
    emu::Profile prof = e.profile();
    // Two paths are configured so that path 2 can be selected. A command that ignored the
    // selection and always sent path 1 would fail the path check below.
    prof.maxPathNumber = 2;
    prof.paths = {emu::Path{}, emu::Path{}};
    e.setProfile(prof);
    unsigned short h = open(e);
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    short s = 0;
    long l = 0;
    TelmaBufferState buf{};
    TelmaProgNum pn{};
    TelmaProgNumO8 pn8{};
    TelmaSeqNum seq{};
    TelmaMdiPointer mp{};
    TelmaMdiPointerO8 mp8{};
    TelmaExecProgName en{};
    TelmaUvPointer uv{};
    char path[256];
    long a = 0, b = 0, c = 0;
    // The call is kept as a function so that it runs inside the loop, between the two request
    // counts, and not while the table is built.
    struct Case {
        const char* name;
        std::function<short()> call;
        uint16_t cmd;
        int32_t a1, a2, a3;
    };
    // The values are chosen to expose narrowing: -1 and -32768 must stay negative in 32 bits,
    // while 70000 and 99999999 do not fit in 16. Pairs such as cnc_delete and cnc_deleteo8 share
    // one command number. The cnc_wractpt entry sets l itself because earlier entries write to it.
    const std::vector<Case> cases = {
        {"cnc_delall", [&] { return cnc_delall(h); }, 4, 0, 0, 0},
        {"cnc_delete", [&] { return cnc_delete(h, -1); }, 5, -1, 0, 0},
        {"cnc_deleteo8", [&] { return cnc_deleteo8(h, 123456789); }, 5, 123456789, 0, 0},
        {"cnc_renameprog", [&] { return cnc_renameprog(h, 70000, -2); }, 455, 70000, -2, 0},
        {"cnc_copyprog", [&] { return cnc_copyprog(h, 12, 13); }, 454, 12, 13, 0},
        {"cnc_condense", [&] { return cnc_condense(h, -3, 99999); }, 456, -3, 99999, 0},
        {"cnc_search", [&] { return cnc_search(h, -32768); }, 3, -32768, 0, 0},
        {"cnc_searcho8", [&] { return cnc_searcho8(h, 99999999); }, 3, 99999999, 0, 0},
        {"cnc_rewind", [&] { return cnc_rewind(h); }, 31, 0, 0, 0},
        {"cnc_seqsrch", [&] { return cnc_seqsrch(h, -7); }, 30, -7, 0, 0},
        {"cnc_saveprog_start", [&] { return cnc_saveprog_start(h); }, 556, 0, 0, 0},
        {"cnc_saveprog_end", [&] { return cnc_saveprog_end(h, &s); }, 557, 0, 0, 0},
        {"cnc_searchresult", [&] { return cnc_searchresult(h, &l); }, 462, 0, 0, 0},
        {"cnc_buff", [&] { return cnc_buff(h, &buf); }, 59, 0, 0, 0},
        {"cnc_getsysfolder_num", [&] { return cnc_getsysfolder_num(h, &s); }, 692, 0, 0, 0},
        {"cnc_exeprgname", [&] { return cnc_exeprgname(h, &en); }, 207, 0, 0, 0},
        {"cnc_exeprgname2", [&] { return cnc_exeprgname2(h, path); }, 252, 0, 0, 0},
        {"cnc_rdprgnum", [&] { return cnc_rdprgnum(h, &pn); }, 28, 0, 0, 0},
        {"cnc_rdprgnumo8", [&] { return cnc_rdprgnumo8(h, &pn8); }, 28, 0, 0, 0},
        {"cnc_rdseqnum", [&] { return cnc_rdseqnum(h, &seq); }, 29, 0, 0, 0},
        {"cnc_rdblkcount", [&] { return cnc_rdblkcount(h, &l); }, 53, 0, 0, 0},
        {"cnc_rdactpt", [&] { return cnc_rdactpt(h, &a, &b); }, 354, 0, 0, 0},
        {"cnc_wractpt", [&] { l = -5; return cnc_wractpt(h, 4711, -1, &l); }, 355, 4711, -1, -5},
        {"cnc_rduvactpt", [&] { return cnc_rduvactpt(h, &a, &b, &c); }, 368, 0, 0, 0},
        {"cnc_rduvactpt2", [&] { return cnc_rduvactpt2(h, &uv); }, 652, 0, 0, 0},
        {"cnc_rdmdipntr", [&] { return cnc_rdmdipntr(h, &mp); }, 56, 0, 0, 0},
        {"cnc_rdmdipntro8", [&] { return cnc_rdmdipntro8(h, &mp8); }, 56, 0, 0, 0},
        {"cnc_wrmdipntr", [&] { return cnc_wrmdipntr(h, -100000); }, 57, -100000, 0, 0},
        {"cnc_rdmdiprgstat", [&] { return cnc_rdmdiprgstat(h, &s); }, 672, 0, 0, 0},
    };
    for (const Case& k : cases) {
        const size_t before = requestCount(e);
        EXPECT_EQ(k.call(), 0) << k.name;
        // Exactly one request per call. This must hold before the blocks are examined, since
        // otherwise lastRequest would return those of the previous case.
        ASSERT_EQ(requestCount(e), before + 1) << k.name;
        auto bs = lastRequest(e);
        ASSERT_EQ(bs.size(), 1u) << k.name;
        EXPECT_EQ(bs[0].cls, 1) << k.name;
        EXPECT_EQ(bs[0].path, 2) << k.name;
        EXPECT_EQ(bs[0].cmd, k.cmd) << k.name;
        EXPECT_EQ(bs[0].a1, k.a1) << k.name;
        EXPECT_EQ(bs[0].a2, k.a2) << k.name;
        EXPECT_EQ(bs[0].a3, k.a3) << k.name;
        EXPECT_EQ(bs[0].a4, 0) << k.name;
        EXPECT_EQ(bs[0].a5, 0) << k.name;
        EXPECT_TRUE(bs[0].data.empty()) << k.name;
    }
    cnc_freelibhndl(h);
}

// The 16-bit forms fail under the name of the 32-bit form they go through.
TEST_F(ProgramsMgmt, SixteenBitFormsLogUnderThe32BitName) {
    emu::Emulator e;
    // Refuses the four shared commands with code 5 and detail 7, so each 16-bit call fails in the
    // answer and leaves an error line.
    for (uint16_t cmd : {5, 3, 28, 56}) e.onCommand(cmd, [](const emu::ReqBlock&) { return refuse(5, 7, 0); });
    unsigned short h = open(e);
    TelmaProgNum pn{};
    TelmaMdiPointer mp{};
    // line must be in the log and not16 must not. The opening bracket in not16 matters:
    // "cnc_delete(" does not match inside "cnc_deleteo8(", whereas the bare name would.
    struct Case {
        std::function<short()> call;
        std::string line, not16;
    };
    const std::string hs = std::to_string(h);
    // The two read calls are matched only up to the handle, because a pointer argument follows
    // whose value is not fixed.
    const std::vector<Case> cases = {
        {[&] { return cnc_delete(h, -1); }, ": cnc_deleteo8(" + hs + " -1): 5 7 0", ": cnc_delete("},
        {[&] { return cnc_search(h, 12); }, ": cnc_searcho8(" + hs + " 12): 5 7 0", ": cnc_search("},
        {[&] { return cnc_rdprgnum(h, &pn); }, ": cnc_rdprgnumo8(" + hs + " ", ": cnc_rdprgnum("},
        {[&] { return cnc_rdmdipntr(h, &mp); }, ": cnc_rdmdipntro8(" + hs + " ", ": cnc_rdmdipntr("},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(), 5) << k.line;
        EXPECT_TRUE(ringlog::contains(k.line)) << k.line;
        EXPECT_FALSE(ringlog::contains(k.not16)) << k.not16;
        // The refusal's detail also reaches the caller through the handle, so going through the
        // other form loses nothing but the short name.
        TelmaDetail d{};
        cnc_getdtailerr(h, &d);
        EXPECT_EQ(d.detail1, 7);
    }
    cnc_freelibhndl(h);
}

TEST_F(ProgramsMgmt, DeleteRenameCopySelectOnTheProgramMemory) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    // The management model works on the same store, so a change made by a command can be checked
    // directly in store.
    emu::ProgramsMgmtModel m(e, store);
    store.put(program(1, kProgram));
    store.put(program(2, "%\nO0002\nM30\n%"));
    unsigned short h = open(e);

    ASSERT_EQ(cnc_search(h, 1), 0);
    TelmaProgNumO8 pn{};
    ASSERT_EQ(cnc_rdprgnumo8(h, &pn), 0);
    EXPECT_EQ(pn.first, 1);
    EXPECT_EQ(pn.second, 1);
    // A failed search keeps the earlier selection: the rename below still finds program 1
    // selected.
    EXPECT_EQ(cnc_search(h, 3), 5) << "no such program";

    ASSERT_EQ(cnc_renameprog(h, 1, 10), 0);
    EXPECT_FALSE(store.find(1));
    ASSERT_TRUE(store.find(10));
    // The selection follows the rename from 1 to 10; it does not go on naming a program that no
    // longer exists.
    EXPECT_EQ(m.state().mainProgram, 10u);
    EXPECT_EQ(cnc_renameprog(h, 10, 2), 5) << "the target exists";
    ASSERT_EQ(cnc_copyprog(h, 10, 11), 0);
    // A copy takes the text unchanged, so the O0001 line inside it is not rewritten to the new
    // number.
    EXPECT_EQ(store.find(11)->text, store.find(10)->text);
    EXPECT_EQ(cnc_copyprog(h, 99, 12), 5);

    ASSERT_EQ(cnc_condense(h, 1, 10), 0);
    EXPECT_EQ(m.state().condensed, std::make_pair(1, 10));

    ASSERT_EQ(cnc_delete(h, 11), 0);
    EXPECT_FALSE(store.find(11));
    // Number 11 was deleted just before, so deleting it again is refused rather than treated as
    // done.
    EXPECT_EQ(cnc_deleteo8(h, 11), 5);
    ASSERT_EQ(cnc_delall(h), 0);
    EXPECT_TRUE(store.programs().empty());
    cnc_freelibhndl(h);
}

// Sequence search moves the pointer and waits 64 ms after success only.
TEST_F(ProgramsMgmt, SequenceSearchWaitsAfterSuccessOnly) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    store.put(program(1, kProgram));
    unsigned short h = open(e);
    ASSERT_EQ(cnc_search(h, 1), 0);
    {
        // The scaled clock is limited to this block. The pause is measured with plat::tickMs
        // inside it, so both readings are taken under the same scale.
        ClockScale fast(16);
        const uint32_t t0 = plat::tickMs();
        ASSERT_EQ(cnc_seqsrch(h, 20), 0);
        EXPECT_GE(plat::tickMs() - t0, 64u);
    }
    TelmaSeqNum seq{};
    ASSERT_EQ(cnc_rdseqnum(h, &seq), 0);
    EXPECT_EQ(seq.number, 20);
    char text[64];
    unsigned short length = sizeof text, line = 0;
    ASSERT_EQ(cnc_rdexecprog(h, &length, &line, text), 0);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(std::string(text).substr(0, 15), "N20G01X10.F100\n");

    // Time slept is compared as a difference because the counter already includes the pause of the
    // successful search.
    const uint64_t slept = plat::sleptMsForTests();
    EXPECT_EQ(cnc_seqsrch(h, 40), 5) << "no N40";
    EXPECT_LT(plat::sleptMsForTests() - slept, 64u) << "a failure returns without the pause";

    // Rewinding keeps program 1 selected and only moves the pointer, from the N20 block back to 0.
    ASSERT_EQ(cnc_rewind(h), 0);
    long prog = 0, block = -1;
    ASSERT_EQ(cnc_rdactpt(h, &prog, &block), 0);
    EXPECT_EQ(prog, 1);
    EXPECT_EQ(block, 0);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsMgmt, WordSearchSendsFiftyFourBytes) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    store.put(program(1, kProgram));
    unsigned short h = open(e);
    ASSERT_EQ(cnc_search(h, 1), 0);
    ASSERT_EQ(cnc_searchword(h, -1, 70000, -2, 3, 123456, "Y10"), 0);
    auto bs = lastRequest(e);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].cmd, 461);
    // The search parameters travel in the data part, so the block's first argument stays 0.
    EXPECT_EQ(bs[0].a1, 0);
    ASSERT_EQ(bs[0].data.size(), 54u);
    auto w = *m.state().wordSearch;
    EXPECT_EQ(w.first, -1);
    EXPECT_EQ(w.second, 70000);
    EXPECT_EQ(w.third, -2);
    EXPECT_EQ(w.fourth, 3);
    EXPECT_EQ(w.fifth, 123456);
    // The length counts the terminator: three characters of "Y10" plus one. The 33-letter word
    // below gives 34 in the same way.
    EXPECT_EQ(w.length, 4u);
    EXPECT_EQ(w.word, "Y10");
    // The word occupies the last 34 bytes of the 54, so it starts at byte 20 and "Y10" ends at
    // byte 22. The terminator and the unused rest must be zero, not leftovers from an earlier
    // request.
    for (size_t i = 23; i < 54; ++i) EXPECT_EQ(bs[0].data[i], 0) << "byte " << i;
    long result = 0;
    ASSERT_EQ(cnc_searchresult(h, &result), 0);
    EXPECT_EQ(result, 4);

    const std::string longest(33, 'G');
    ASSERT_EQ(cnc_searchword(h, 0, 0, 0, 0, 0, longest.c_str()), 0);
    EXPECT_EQ(m.state().wordSearch->length, 34u);
    EXPECT_EQ(m.state().wordSearch->word, longest);
    const size_t before = requestCount(e);
    // One letter more than fits with its terminator. The call is turned down with 5, and the
    // unchanged request count below shows that neither this word nor the null one was sent.
    const std::string tooLong(34, 'G');
    EXPECT_EQ(cnc_searchword(h, 0, 0, 0, 0, 0, tooLong.c_str()), 5) << "it would be searched cut short";
    EXPECT_EQ(cnc_searchword(h, 0, 0, 0, 0, 0, nullptr), 2);
    EXPECT_EQ(requestCount(e), before);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsMgmt, BufferStateSaveBracketAndSystemFolders) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    emu::ExecutionState st = m.state();
    // The two halves differ so that the test can tell which one is delivered: 0x7FFF is dropped
    // and 0x8001 arrives as a negative 16-bit value.
    st.bufferState = 0x7FFF8001;
    st.savedCount = 3;
    m.setState(st);
    unsigned short h = open(e);

    Guarded g(sizeof(TelmaBufferState));
    ASSERT_EQ(cnc_buff(h, g.as<TelmaBufferState>()), 0);
    EXPECT_EQ(g.as<TelmaBufferState>()->state, static_cast<int16_t>(0x8001)) << "the low 16 bits";
    // The first four bytes of the record are not part of the answer and must keep what the caller
    // had there.
    EXPECT_TRUE(g.untouched(0, 4));
    EXPECT_TRUE(g.guardIntact());

    // Ending a save that was never started fails and must not write the result, so the -1 has to
    // survive. After a start, the same call delivers the model's count of 3.
    short result = -1;
    EXPECT_EQ(cnc_saveprog_end(h, &result), 5) << "no save started";
    EXPECT_EQ(result, -1);
    ASSERT_EQ(cnc_saveprog_start(h), 0);
    ASSERT_EQ(cnc_saveprog_end(h, &result), 0);
    EXPECT_EQ(result, 3);
    short folders = 0;
    ASSERT_EQ(cnc_getsysfolder_num(h, &folders), 0);
    EXPECT_EQ(folders, 7);
    EXPECT_EQ(cnc_buff(h, nullptr), 2);
    EXPECT_EQ(cnc_saveprog_end(h, nullptr), 2);
    cnc_freelibhndl(h);
}

TEST_F(ProgramsMgmt, ProtectionStateSendsTheNameWithItsNul) {
    emu::Emulator e;
    emu::ProgramsModel store(e);
    emu::ProgramsMgmtModel m(e, store);
    store.put(program(1, kProgram));
    unsigned short h = open(e);
    // Room for exactly two 16-bit words; a third word would run into the guard.
    Guarded g(4);
    ASSERT_EQ(cnc_rdprotect(h, -2, "O0001", g.as<unsigned short>()), 0);
    auto bs = lastRequest(e);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0].cmd, 444);
    EXPECT_EQ(bs[0].a1, -2);
    EXPECT_EQ(bs[0].data, (std::vector<uint8_t>{'O', '0', '0', '0', '1', 0}));
    // The -2 sent as the first argument appears here in its 16-bit form, 0xFFFE.
    EXPECT_EQ(g.as<unsigned short>()[0], 0xFFFE);
    EXPECT_EQ(g.as<unsigned short>()[1], 1);
    EXPECT_TRUE(g.guardIntact());

    unsigned short state[2];
    // The longest name accepted: 1419 characters and the terminator fill 1420 data bytes. One more
    // character would make 1421, which is refused without a request.
    const std::string most(1419, 'A');
    ASSERT_EQ(cnc_rdprotect(h, 0, most.c_str(), state), 0);
    EXPECT_EQ(lastRequest(e)[0].data.size(), 1420u);
    const size_t before = requestCount(e);
    const std::string over(1420, 'A');
    EXPECT_EQ(cnc_rdprotect(h, 0, over.c_str(), state), 5);
    EXPECT_EQ(cnc_rdprotect(h, 0, nullptr, state), 2);
    EXPECT_EQ(cnc_rdprotect(h, 0, "O0001", nullptr), 2);
    EXPECT_EQ(requestCount(e), before);
    cnc_freelibhndl(h);
}
