// NC data on laser and punch paths: conditions in both forms, dedicated records and lists,
// the condition tables, the second edge table and the power tables. Every caller record is
// exactly as large as the call's count or length says.
#include <cstdlib>

#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Sets up a handle fed from the input, alters its record to look like a laser or punch path, and
// runs one of 24 groups of calls picked by byte 0. Caller memory is allocated to the exact size of
// the records involved, so an access past the last one leaves the allocation. The counts that come
// back must stay between 0 and the number asked for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    core::Handle& r = f.record();
    // The path kind and the word after it go into the handle's record before the call; bit 0 of
    // byte 1 picks the letter and its upper four bits give 0 to 15.
    r.pathSystemInfo[0].bytes[7] = (f.arg(1) & 1) ? 'P' : 'L';
    r.controllerInfo.paths[0].w[15] = f.arg(1) >> 4;
    const short wanted = static_cast<short>(1 + (f.arg(2) & 0x3F));
    short count = wanted;
    long lcount = wanted;
    // With the top bit clear first is 0 to 127; with it set, 201 to 232. For example, 0x85 gives
    // 206.
    const short first = static_cast<short>(f.arg(3) & 0x80 ? 201 + (f.arg(3) & 0x1F) : f.arg(3));
    // Room for exactly wanted records of the given size, 1 to 64 of them.
    auto buf = [&](std::size_t each) { return fuzz::exactBytes(each * static_cast<std::size_t>(wanted)); };
    // Stays null in the cases that need no buffer, which std::free accepts at the end.
    std::uint8_t* p = nullptr;
    unsigned short u = 0;
    switch (f.arg(0) % 24) {
        case 0: p = fuzz::exactBytes(18); (void)cnc_rdlagslt(h, (LagsltRecord*)p); break;
        case 1: p = fuzz::exactBytes(20); (void)cnc_rdlprcprc(h, (LprcprcRecord*)p); break;
        case 2: p = fuzz::exactBytes(54); (void)cnc_rdlagst(h, (LagstRecord*)p); break;
        // The write and the read run one after the other on the same handle.
        case 3: (void)cnc_wrlpwrslt(h, f.arg(4)); (void)cnc_rdlpwrctrl(h, &u); break;
        case 4: p = fuzz::exactBytes(188); (void)cnc_rddischarge(h, (DischargeRecord*)p); break;
        case 5: p = buf(216); (void)cnc_rddischrgalm(h, first, &lcount, (DischrgalmEntry*)p); break;
        case 6: p = buf(32); (void)cnc_rdlpscdpwrctl(h, first, &count, (LpscdpwrctlEntry*)p); break;
        // The write call takes its data from these records, so they are cleared to give it defined
        // contents.
        case 7: p = buf(32); std::memset(p, 0, 32u * wanted); (void)cnc_wrlpscdpwrctl(h, first, &count, (LpscdpwrctlEntry*)p); break;
        case 8: p = buf(8); (void)cnc_rdmngtime(h, first, &lcount, (MngtimeEntry*)p); break;
        case 9: p = buf(20); (void)cnc_rdpwofsthis(h, first, &lcount, (PwofsthisEntry*)p); break;
        case 10: {
            // Lengths of 0 to 127 are passed along with a buffer of just that size, whether or not
            // a whole record fits.
            const short length = static_cast<short>(f.arg(5) & 0x7F);
            p = fuzz::exactBytes(static_cast<std::size_t>(length));
            (void)cnc_rdlnzlmcn(h, static_cast<short>(f.arg(4) & 7), length, (LnzlmcnRecord*)p);
            break;
        }
        case 11: p = fuzz::exactBytes(25); (void)cnc_rdlcmmt(h, (LcmmtRecord*)p); break;
        case 12: p = fuzz::exactBytes(20); (void)cnc_rdlhsstate(h, (LhsstateRecord*)p); break;
        case 13: (void)cnc_rdlerrz(h, &u); break;
        case 14: p = buf(44); (void)cnc_rdpscdproc(h, first, &count, (PscdprocRecord*)p); break;
        case 15: p = buf(36); (void)cnc_rdpscdpirc(h, first, &count, (PscdpircRecord*)p); break;
        case 16: p = buf(40); (void)cnc_rdpscdedge(h, first, &count, (PscdedgeRecord*)p); break;
        case 17: p = buf(72); (void)cnc_rdpscdslop(h, first, &count, (PscdslopRecord*)p); break;
        case 18: p = buf(72); std::memset(p, 0, 72u * wanted); (void)cnc_wrpscdslop(h, first, &count, (PscdslopRecord*)p); break;
        case 19: p = buf(48); (void)cnc_rdpscdedge2(h, first, &count, (Pscdedge2Record*)p); break;
        case 20: p = buf(48); std::memset(p, 0, 48u * wanted); (void)cnc_wrpscdedge2(h, first, &count, (Pscdedge2Record*)p); break;
        case 21: p = fuzz::exactBytes(36); (void)cnc_rdlcmddat(h, (LcmddatRecord*)p); break;
        case 22: p = fuzz::exactBytes(13); (void)cnc_rdlpwrdat(h, (LpwrdatRecord*)p); break;
        default: {
            LppfbdtSelect sel{{static_cast<short>(f.arg(4) & 7), static_cast<short>(f.arg(5)), -1, 0, -1, 0}};
            // This case asks for 1 to 8 records instead of using wanted, and sizes its buffer by
            // that number.
            count = static_cast<short>(1 + (f.arg(2) & 7));
            const short asked = count;
            p = fuzz::exactBytes(244u * static_cast<std::size_t>(asked));
            (void)cnc_rdlppfbdt(h, &sel, &count, (LppfbdtRecord*)p);
            // The count must come back unchanged here, a stricter rule than the range check after
            // the switch.
            FUZZ_CHECK(count == asked);
            // wanted is at least 1, so this value meets the common check below for any input.
            count = 1;
        }
    }
    // Both counts start at wanted, so a case that uses just one of them, or neither, still passes
    // these checks.
    FUZZ_CHECK(count >= 0 && count <= wanted);
    FUZZ_CHECK(lcount >= 0 && lcount <= wanted);
    std::free(p);
    return 0;
}
