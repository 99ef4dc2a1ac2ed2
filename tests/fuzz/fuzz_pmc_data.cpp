// PMC information, titles, system data and control data: each decoder straight from the
// reply's bytes into a record of exactly the caller's size (control data: a length the
// input picks), so that no reply writes past it.
#include <cstring>

#include "core/reader.h"
#include "core/record_writer.h"
#include "harness.h"
#include "pmc/pmc_internal.h"
#include "telma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint16_t start = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const int asked = data[2] % 200;
    const std::size_t length = 6 + (static_cast<std::size_t>(data[3]) * 7) % (8 * 180);
    const core::BlockReader b(data + 4, static_cast<int>(size - 4));

    auto* info = fuzz::exact<PmcInfoRecord>();
    core::RecordWriter wi(info, sizeof *info);
    pmc::decodePmcInfo(b, wi);
    FUZZ_CHECK(info->count >= 0 && info->count <= PMC_INFO_AREAS);
    FUZZ_CHECK(info->count == 0 || b.size() >= 4 + 12 * info->count);
    fuzz::release(info);

    auto* title = fuzz::exact<PmcTitleRecord>();
    core::RecordWriter wt(title, sizeof *title);
    pmc::decodeTitle(b, false, wt);
    fuzz::release(title);
    auto* title2 = fuzz::exact<PmcTitle2Record>();
    core::RecordWriter wt2(title2, sizeof *title2);
    pmc::decodeTitle(b, true, wt2);
    fuzz::release(title2);

    auto* seq = fuzz::exact<PmcSeqProgramRecord>();
    core::RecordWriter ws(seq, sizeof *seq);
    pmc::decodeSeqProgram(b, ws);
    fuzz::release(seq);

    std::uint8_t* control = fuzz::exactBytes(length);
    core::RecordWriter wc(control, static_cast<std::int64_t>(length));
    if (pmc::decodeControlData(b, start, asked, wc)) {
        std::uint16_t first, last;
        std::memcpy(&first, control, 2);
        std::memcpy(&last, control + 4, 2);
        const int n = static_cast<std::uint16_t>(last - first + 1);
        FUZZ_CHECK(first == start && n <= asked);
    }
    std::free(control);
    return 0;
}
