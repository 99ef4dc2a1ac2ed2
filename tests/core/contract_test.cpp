// The contract every API function of the network backend keeps, checked over every row of the
// API table that has a body: an invalid handle is -8 and a lost connection -16, both without
// any exchange; the error lines a function writes name the function itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/unexported.h"
#include "emulator.h"
#include "platform/sys.h"
#include "support/corefixture.h"
#include "support/ringlog.h"
#include "telma.h"

namespace {

// Every pointer argument points here, every integer is 0: a zeroed record of ample size.
alignas(16) unsigned char zeroArea[1 << 16];

template <class T>
T zeroArg() {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(zeroArea);
    else return T{};
}

struct Row {
    std::string name;
    std::string exp;
    std::string frame;
    std::function<short(unsigned short)> call;
};

template <class... T>
Row makeRow(const char* name, const char* exp, const char* frame, short(TELMA_CALL* f)(unsigned short, T...)) {
    return {name, exp, frame, [f](unsigned short h) {
                std::memset(zeroArea, 0, sizeof zeroArea);
                return f(h, zeroArg<T>()...);
            }};
}

const std::vector<Row>& builtRows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> v;
#define TELMA_ROW(n, exp, frame, labels, params, types, args) \
    TELMA_BUILT_##frame(v.push_back(makeRow(#n, #exp, #frame, &n));)
#include "telma_rows.h"
        return v;
    }();
    return rows;
}

// Rows that free or replace the handle they are given.
bool consumesHandle(const std::string& name) { return name == "cnc_freelibhndl"; }

// Rows present as names only, which answer 1 at once whatever the handle.
bool answersOneAlways(const std::string& name) {
    return name == "pmc_rdmsg" || name == "pmc_wrmsg" || name == "pmc_crdmsg" || name == "pmc_cwrmsg" ||
           name == "cnc_rdexecmcode" || name == "cnc_rdrstrmcode";
}

// Rows whose own argument check comes before the handle is looked at, and what they answer
// with zeroed arguments (their own tests check the handle with valid arguments): address 0
// lies in no permitted memory window (3); item 0 is no measurement item (5).
short refusesZeroedArguments(const std::string& name) {
    if (name == "pmc_rdpmcsemem" || name == "pmc_wrpmcsemem") return 3;
    if (name == "cnc_msr_rdhis_pmc") return 5;
    // a sample length below one frame (8) is refused first
    if (name == "cnc_sdtreadsmpl" || name == "cnc_sdtreadsmpl2" || name == "cnc_sfbreadsmpl") return 3;
    // The message readers take a registration id, no handle: no message is published under it.
    if (name == "cnc_rdunsolicmsg" || name == "cnc_rdunsolicmsg2") return 5;
    return 0;
}

// Rows that poll for another program for seconds of their own: they run on a fast test clock.
bool pollsForSeconds(const std::string& name) { return name == "cnc_pnvmnghwnd"; }

// What a row answers before any handle test would speak: 0 when nothing comes first.
short answeredFirst(const std::string& name) {
    if (answersOneAlways(name)) return 1;
    return refusesZeroedArguments(name);
}

class Contract : public CoreTest {};

}  // namespace

TEST(ContractTable, EveryBuiltRowIsDefinedOnceAndFramed) {
    std::set<std::string> names;
    for (auto& r : builtRows()) EXPECT_TRUE(names.insert(r.name).second) << r.name << " has two rows";
    EXPECT_GE(builtRows().size(), 7u);
}

TEST_F(Contract, AnInvalidHandleIsMinus8WithoutAnExchange) {
    emu::Emulator e;
    unsigned short h = open(e);
    const unsigned short invalid = static_cast<unsigned short>(h + 1);
    const size_t before = e.receivedCount();
    for (auto& r : builtRows()) {
        const short first = answeredFirst(r.name);
        EXPECT_EQ(r.call(invalid), first != 0 ? first : -8) << r.name;
    }
    EXPECT_EQ(e.receivedCount(), before);
}

TEST_F(Contract, ALostConnectionIsMinus16WithoutAnExchange) {
    emu::Emulator e;
    unsigned short h = open(e);
    rec(h).setFlag(core::kFlagCircuitLost);
    const size_t before = e.receivedCount();
    for (auto& r : builtRows()) {
        if (consumesHandle(r.name)) continue;
        const short rc = r.call(h);
        if (answeredFirst(r.name) != 0)
            EXPECT_EQ(rc, answeredFirst(r.name)) << r.name;
        else if (r.frame == "CACHED")
            EXPECT_NE(rc, -8) << r.name << ": what the opening cached stays readable";
        else
            EXPECT_EQ(rc, -16) << r.name;
    }
    EXPECT_EQ(e.receivedCount(), before);
}

// Called with zeroed arguments against a controller that refuses every request block, each
// framed function either succeeds or fails; whatever error line it writes names it.
TEST_F(Contract, EveryFunctionLogsUnderItsOwnName) {
    emu::Emulator e;
    e.setRequestHandler([](const emu::Received& rcv) -> std::optional<emu::Action> {
        if (rcv.type != 0x21 || rcv.channel != 2 || rcv.malformed) return std::nullopt;
        for (auto& b : rcv.blocks)
            if (b.cmd == 24 || b.cmd == 140) return std::nullopt;   // the opening's follow-up
        std::vector<emu::Resp> out;
        for (auto& b : rcv.blocks) {
            emu::Resp r;
            r.cls = b.cls;
            r.result = 5;
            r.d1 = 1;
            out.push_back(r);
        }
        return emu::bytes(emu::pdu(rcv.version, 0x21, 2, emu::responseBody(out)));
    });
    int lines = 0;
    for (auto& r : builtRows()) {
        if (r.frame == "OWN" || r.frame == "CACHED") continue;
        unsigned short h = open(e);
        const int mark = ringlog::nextSlot();
        if (pollsForSeconds(r.name)) plat::setClockScale(1000);
        r.call(h);
        plat::setClockScale(1);
        // The records this call wrote, however the ring wrapped.
        for (auto& rec : ringlog::recordsSince(mark)) {
            if (rec.message.rfind("Error: ", 0) != 0) continue;
            if (rec.message.find("WaitForSingleObject") != std::string::npos) continue;
            // The transfer state lines ("Error: 3: Upload start was not called.") name no function.
            if (rec.message.find('(') == std::string::npos) continue;
            EXPECT_NE(rec.message.find(": " + r.name + "("), std::string::npos) << r.name << ": " << rec.message;
            ++lines;
        }
        cnc_freelibhndl(h);
    }
    EXPECT_GT(lines, 0) << "the refusals reached no error line";
}
