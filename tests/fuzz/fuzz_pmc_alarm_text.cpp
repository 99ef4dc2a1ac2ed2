// PMC alarm texts: the text file is read into fixed slots; whatever the file holds, every
// slot stays a terminated text inside its slot.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "pmc/alarm_text_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::init();
    static const std::string path = [] {
        const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(shm) + "/telma-fuzz-alarm-" + std::to_string(getpid()) + ".ini";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto table = std::make_unique<pmc::PmcAlarmTextTable>(path);
    for (int slot = 0; slot < pmc::kAlarmTextSlots; ++slot) {
        const char* t = table->text(slot);
        FUZZ_CHECK(t != nullptr);
        FUZZ_CHECK(::strnlen(t, pmc::kAlarmTextSize) < static_cast<std::size_t>(pmc::kAlarmTextSize));
    }
    FUZZ_CHECK(table->text(-1) == nullptr && table->text(pmc::kAlarmTextSlots) == nullptr);
    std::remove(path.c_str());
    return 0;
}
