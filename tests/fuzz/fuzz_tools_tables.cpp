// Tool tables: geometry entries and edge data (batched, with end codes taken from their
// reply), the laser and punch tables, zones, tool information, punch records, and the
// interference-check display lists and records.
#include "harness.h"
#include "telma.h"
#include "core/unexported.h"

namespace {

// Raw storage for n entries of T, released with std::free. The cases that send entries to the
// controller have to clear it first.
template <class T> T* records(int n) { return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T) * static_cast<std::size_t>(n))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    // The laser and punch functions answer only on " L" and " P" paths.
    f.record().pathSystemInfo[0].bytes[7] = (f.arg(1) & 1) ? 'P' : 'L';
    const unsigned short h = f.handle();
    // From 1 to 40, so the table readers start at the first entry or later and zero is not tried
    // here.
    const short first = static_cast<short>(1 + f.arg(2) % 40);
    // The mask drops the sign bit before the remainder, which keeps the result between 1 and 400.
    // All bits set gives 32767 % 400 = 367 and so 368 entries. Large numbers matter because one
    // reply cannot hold them and the batching has to continue.
    const short n = static_cast<short>(1 + (f.arg16(3) & 0x7FFF) % 400);
    // Holds the capacity on the way in and the number handled on the way out. n stays constant for
    // the check.
    short count = n;
    // Called after a return of 0 alone. It sees n by reference but gets the count by value, at its
    // state after the call.
    auto within = [&](short c) { FUZZ_CHECK(c >= 0 && c <= n); };
    // Values 0 to 14 have their own case and 15 falls to the default.
    switch (f.arg(0) % 16) {
        case 0: { auto* p = records<TelmaToolGeomEntry>(n); if (cnc_rdtoolgeom_tlm(h, first, &count, p) == 0) within(count); std::free(p); break; }
        // A write call reads the entries, so they are zeroed first. Otherwise the request would be
        // built from indeterminate bytes and the run could not be repeated exactly.
        case 1: { auto* p = records<TelmaToolGeomEntry>(n); std::memset(p, 0, n * sizeof *p); if (cnc_wrtoolgeom_tlm(h, first, &count, p) == 0) within(count); std::free(p); break; }
        // The second argument runs from 0 to 6 and is chosen separately from the start index.
        case 2: { auto* p = records<TelmaEdgeData>(n); if (cnc_rdedgedata(h, static_cast<short>(f.arg(5) % 7), first, &count, p) == 0) within(count); std::free(p); break; }
        case 3: { auto* p = records<TelmaToolTableData>(n); if (cnc_rdtooldata(h, first, &count, p) == 0) within(count); std::free(p); break; }
        case 4: { auto* p = records<TelmaMultiTool>(n); if (cnc_rdmultitldt(h, first, &count, p) == 0) within(count); std::free(p); break; }
        case 5: { auto* p = records<TelmaMultiTap>(n); if (cnc_rdmtapdata(h, first, &count, p) == 0) within(count); std::free(p); break; }
        // Cleared for the same reason as the geometry write. count still returns how many entries
        // were accepted, so the same bound applies.
        case 6: { auto* p = records<TelmaMultiTool>(n); std::memset(p, 0, n * sizeof *p); if (cnc_wrmultitldt(h, first, &count, p) == 0) within(count); std::free(p); break; }
        // The zone tables are read from entry 1 and not from first, while the requested number
        // still varies up to 400.
        case 7: { auto* p = records<TelmaToolZone>(n); if (cnc_rdtoolzone(h, 1, &count, p) == 0) within(count); std::free(p); break; }
        case 8: { auto* p = records<TelmaSafetyZone>(n); if (cnc_rdsafetyzone(h, 1, &count, p) == 0) within(count); std::free(p); break; }
        case 9: {
            // Single records for three readers without a count. All calls run on one handle in
            // sequence, so the later ones meet whatever part of the input the earlier ones left.
            auto* info = records<TelmaToolInfo>(1);
            auto* ctl = records<TelmaToolControl>(1);
            auto* zone = records<TelmaToolZone>(1);
            short setZone = 0;
            (void)cnc_rdtoolinfo(h, info);
            (void)cnc_rdtlctldata(h, ctl);
            (void)cnc_rdacttlzone(h, zone);
            (void)cnc_rdsetzone(h, &setZone);
            std::free(info);
            std::free(ctl);
            std::free(zone);
            break;
        }
        case 10: {
            auto* p1 = records<TelmaPunchTool1>(1);
            auto* p2 = records<TelmaPunchTool2>(1);
            // Both records are zeroed before the calls, so any field a reader takes as input has a
            // defined value of zero.
            std::memset(p1, 0, sizeof *p1);
            std::memset(p2, 0, sizeof *p2);
            (void)cnc_rd1punchtl_ex(h, p1);
            (void)cnc_rd2punchtl_ex(h, p2);
            std::free(p1);
            std::free(p2);
            break;
        }
        // From here on the calls take leading selectors, fixed at 0, so the input varies the start
        // index, the capacity and the replies.
        case 11: { auto* p = records<TelmaToolGeomSize>(n); if (cnc_rdtlgeomsize_ext(h, 0, first, &count, p) == 0) within(count); std::free(p); break; }
        case 12: { auto* p = records<TelmaTdiShapeInfo>(n); if (cnc_rdtdicrntshapeinf(h, 0, 0, first, &count, p) == 0) within(count); std::free(p); break; }
        case 13: { auto* p = records<TelmaTdiShape>(n); if (cnc_rdtdishapedata(h, 0, 0, first, &count, p) == 0) within(count); std::free(p); break; }
        case 14: { auto* p = records<TelmaTdiDisplay>(n); if (cnc_rdtdidispsetting(h, 0, first, &count, p) == 0) within(count); std::free(p); break; }
        default: {
            auto* mv = records<TelmaTdiMoveAxis>(1);
            auto* info = records<TelmaTdiInfo>(1);
            // The one array of this case: it holds n entries, while the two records before it are
            // single and their readers take no count.
            auto* cube = records<TelmaTdiCube>(n);
            (void)cnc_rdtdimoveaxis(h, 0, 0, mv);
            (void)cnc_rdtdiinfo(h, info);
            // count still equals n here, as neither call before it was given its address.
            if (cnc_seqrdtdicubeinfo(h, 0, first, &count, cube) == 0) within(count);
            std::free(mv);
            std::free(info);
            std::free(cube);
        }
    }
    return 0;
}
