// Tool life management: group ranges (batched over several PDUs), group entries by count,
// single group and tool values, used and exchanged groups, and the tools of a group.
#include "harness.h"
#include "telma.h"

namespace {

// Storage for one fixed-size record, used with the readers that take no length or count.
template <class T> T* record() { return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T))); }
// Storage for n whole records, used with the readers that are told a number of entries. n must not
// be negative, as it is widened to size_t without a test.
template <class T> T* records(int n) { return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T) * static_cast<std::size_t>(n))); }
// Here n counts bytes, not elements, so the block may end inside a record or be smaller than one.
// A negative n is treated as zero.
template <class T> T* bytes(int n) { return reinterpret_cast<T*>(fuzz::exactBytes(static_cast<std::size_t>(n < 0 ? 0 : n))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // Runs from 0 to 39 and so includes group 0. The same value serves later as a start index for
    // the readers that take a count.
    const short first = static_cast<short>(f.arg(2) % 40);
    // At most 199 above first, so the range is never reversed and ends at 238 at the latest. With
    // first = 39 and a byte of 205, last is 39 + 5 = 44.
    const short last = static_cast<short>(first + f.arg(3) % 200);
    // From 0 to 8191 bytes and independent of the range, so the stated length is often too small
    // or too large for the groups asked for. The reader has to cope with both.
    const short length = static_cast<short>(f.arg16(4) & 0x1FFF);
    // Group and tool are sign-extended bytes, so each covers -128 to 127 and numbers below the
    // valid ones are tried.
    const short group = static_cast<short>(static_cast<std::int8_t>(f.arg(6)));
    const short tool = static_cast<short>(static_cast<std::int8_t>(f.arg(7)));
    // Between 1 and 80 entries, from the same byte that sets the end of the range. The two are not
    // used together in one call.
    const short n = static_cast<short>(1 + f.arg(3) % 80);
    short count = n;
    switch (f.arg(0) % 20) {
        // The five range readers follow one pattern: the byte length that was allocated is the one
        // passed on, and the result is ignored because these calls report no count to check.
        case 0: { auto* p = bytes<TelmaGroupInfo>(length); (void)cnc_rdgrpinfo(h, first, last, length, p); std::free(p); break; }
        case 1: { auto* p = bytes<TelmaGroupWords>(length); (void)cnc_rdgrpinfo2(h, first, last, length, p); std::free(p); break; }
        case 2: { auto* p = bytes<TelmaGroupWords>(length); (void)cnc_rdgrpinfo3(h, first, last, length, p); std::free(p); break; }
        case 3: { auto* p = bytes<TelmaToolRange>(length); (void)cnc_rdtoolrng(h, first, last, length, p); std::free(p); break; }
        case 4: { auto* p = bytes<TelmaGroupWords>(length); (void)cnc_rdusetlno(h, first, last, length, p); std::free(p); break; }
        case 5: {
            // This reader takes its capacity by value and reports through a separate unsigned
            // counter. It starts at zero, and just the upper bound needs checking.
            unsigned short delivered = 0;
            auto* p = records<TelmaGroupInfo4>(n);
            if (cnc_rdgrpinfo4(h, first, static_cast<short>(f.arg(1) % 3), n, &delivered, p) == 0)
                FUZZ_CHECK(delivered <= static_cast<unsigned short>(n));
            std::free(p);
            break;
        }
        case 6: {
            // The requested number travels in count, which the call replaces by the number
            // delivered. On success it may be smaller than n, even zero, but not larger.
            auto* p = records<TelmaToolGroup>(n);
            if (cnc_rdtlgrp(h, first, &count, p) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(p);
            break;
        }
        case 7: {
            auto* p = records<TelmaExchangeGroup>(n);
            if (cnc_rdexchgtgrp(h, &count, p) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(p);
            break;
        }
        case 8: {
            // Ten readers share this one record type, so a second selector picks among them. The
            // first three take a group alone, the rest a group and a tool.
            auto* p = record<TelmaToolLifeValue>();
            switch (f.arg(1) % 10) {
                case 0: (void)cnc_rdcount(h, group, p); break;
                case 1: (void)cnc_rdlife(h, group, p); break;
                case 2: (void)cnc_rdntool(h, group, p); break;
                case 3: (void)cnc_rd1length(h, group, tool, p); break;
                case 4: (void)cnc_rd1radius(h, group, tool, p); break;
                case 5: (void)cnc_t1info(h, group, tool, p); break;
                case 6: (void)cnc_rd2length(h, group, tool, p); break;
                case 7: (void)cnc_rd2radius(h, group, tool, p); break;
                case 8: (void)cnc_t2info(h, group, tool, p); break;
                default: (void)cnc_toolnum(h, group, tool, p);
            }
            std::free(p);
            break;
        }
        case 9: { auto* p = record<TelmaGroupCount>(); (void)cnc_rdngrp(h, p); std::free(p); break; }
        case 10: {
            // Both readers fill the same record type, and the low bit of the argument picks one of
            // them.
            auto* p = record<TelmaGroupMax>();
            (void)((f.arg(1) & 1) ? cnc_rdmaxtool(h, p) : cnc_rdmaxgrp(h, p));
            std::free(p);
            break;
        }
        case 11: { auto* p = record<TelmaToolLifeInfo>(); (void)cnc_rdtlinfo(h, p); std::free(p); break; }
        case 12: { auto* p = record<TelmaUsedGroupId>(); (void)cnc_rdusegrpid(h, p); std::free(p); break; }
        case 13: { auto* p = record<TelmaUsedGroups>(); (void)cnc_rdtlusegrp(h, p); std::free(p); break; }
        case 14: { auto* p = record<TelmaToolLifeData2>(); (void)cnc_rd1tlifedat2(h, group, tool, p); std::free(p); break; }
        case 15: {
            // The two variants differ in the function called but not in the record, so one
            // allocation serves either.
            auto* p = record<TelmaToolLifeData>();
            (void)((f.arg(1) & 1) ? cnc_rd2tlifedata(h, group, tool, p) : cnc_rd1tlifedata(h, group, tool, p));
            std::free(p);
            break;
        }
        case 16: {
            // A double selection: group says whose tools are wanted and first where in its list to
            // begin, with count as capacity and result.
            auto* p = records<TelmaToolEntry>(n);
            if (cnc_rdtltool(h, group, first, &count, p) == 0) FUZZ_CHECK(count >= 0 && count <= n);
            std::free(p);
            break;
        }
        // Sized by the byte length again, so the reader must stop at the stated length even if the
        // group has more tools than fit.
        case 17: { auto* p = bytes<TelmaToolGroupTools>(length); (void)cnc_rdtoolgrp(h, group, length, p); std::free(p); break; }
        // These last two look up a group from a tool, so it is the tool number that is passed and
        // not the group.
        case 18: { auto* p = record<TelmaToolGroupId2>(); (void)cnc_rdgrpid2(h, tool, p); std::free(p); break; }
        default: { auto* p = record<TelmaToolGroupId>(); (void)cnc_rdgrpid(h, tool, p); std::free(p); }
    }
    return 0;
}
