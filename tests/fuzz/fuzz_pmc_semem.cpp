// The memory window table from any file bytes: never more than 32 windows, none longer than
// 0x10000 or empty, and the window check never allows a run that leaves its window.
#include "harness.h"
#include "pmc/semem_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pmc::SememRangeTable t = pmc::parseSememRangeTable(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(t.count >= 0 && t.count <= pmc::kSememMaxWindows);
    for (int i = 0; i < t.count; ++i) FUZZ_CHECK(t.windows[i].length >= 1 && t.windows[i].length <= pmc::kSememMaxLength);
    if (size >= 10 && t.count > 0) {
        const std::uint16_t unit = data[0] % 4;
        std::uint32_t address, count;
        std::memcpy(&address, data + 2, 4);
        std::memcpy(&count, data + 6, 4);
        const int w = data[1] % t.count;
        address = t.windows[w].start + address % t.windows[w].length;
        if (pmc::checkMemoryWindow(t, unit, address, static_cast<std::int32_t>(count)) == 0 &&
            static_cast<std::int32_t>(count) > 0) {
            bool inside = false;
            const std::uint64_t end = std::uint64_t(address) + (std::uint64_t(count) << unit);
            for (int i = 0; i < t.count; ++i)
                inside = inside || (address >= t.windows[i].start &&
                                    end <= std::uint64_t(t.windows[i].start) + t.windows[i].length);
            FUZZ_CHECK(inside);
        }
    }
    return 0;
}
