// Machine state: the interference-check objects and interferences filed into records of
// both axis widths, the robot writers' take loop, and the machine-data texts, each into
// caller arrays of exactly the size the call's count or counters allow.
#include <cstdlib>
#include <cstring>

#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// The size is a 4-byte lead followed by ten blocks of 64 bytes plus 24 per axis. For 32 axes a
// block is 832 bytes and the whole 8324; for 48 axes they are 1216 and 12164.
std::size_t objectBytes(int axes) { return 4 + 10 * (64 + 24 * static_cast<std::size_t>(axes)); }

}  // namespace

// Argument 0 modulo 8 picks the call. The axis width, the object count and the limit are settled
// before the switch, because the interference cases size their buffers from them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // Records of the controller's width when it has one, of the wider one otherwise.
    const int axes = f.record().controllerInfo.head[3] == 32 ? 32 : 48;
    const std::uint32_t objects = 1 + f.arg(1) % 4;
    // The limit is 0 to 7. Zero is raised to 1 in cases 1 and 2, but stays zero in case 3.
    const unsigned short limit = static_cast<unsigned short>(f.arg(2) % 8);
    switch (f.arg(0) % 8) {
        case 0: {
            // This call takes no object count, so the buffer holds exactly one.
            auto* obj = fuzz::exactBytes(objectBytes(axes));
            (void)cnc_3dchk_rddata(h, obj);
            std::free(obj);
            break;
        }
        case 1:
        case 2: {
            auto* obj = fuzz::exactBytes(objectBytes(axes) * objects);
            // There is room for ten lists, one per counter, each with limit items of 60 bytes. A
            // limit of 5 gives 3000 bytes, and 0 is counted as 1 and gives 600.
            auto* found = fuzz::exactBytes(10u * (limit ? limit : 1) * 60);
            unsigned short counters[10];
            // Each counter goes in as the room of its list, so it has to use the same raised limit
            // as the allocation above.
            for (auto& c : counters) c = limit ? limit : 1;
            std::uint32_t count = objects;
            // Only the second of these calls takes the object count by address, so only its result
            // is compared with objects.
            if (f.arg(0) % 8 == 1)
                (void)cnc_3dchk_rddata2(h, obj, counters, reinterpret_cast<Chk3dInterference*>(found));
            else if (cnc_3dchk_rddata3(h, &count, obj, counters, reinterpret_cast<Chk3dInterference*>(found)) == 0)
                FUZZ_CHECK(count <= objects);
            // This check stands outside the test of the return value, so the counters must stay
            // within their room even when the call fails.
            for (auto c : counters) FUZZ_CHECK(c <= (limit ? limit : 1));
            std::free(obj);
            std::free(found);
            break;
        }
        case 3: {
            auto* obj = fuzz::exactBytes(objectBytes(axes) * objects);
            // Items here are 64 bytes, and a limit of 0 gives a list with no room at all.
            auto* list = fuzz::exactBytes(static_cast<std::size_t>(limit) * 64);
            // An odd argument passes 0xFFFF in place of the limit, while the list keeps its limit
            // items. The value is kept in given so that an untouched counter can be recognised
            // afterwards.
            const unsigned short given = (f.arg(3) & 1) ? 0xFFFF : limit;
            unsigned short counter = given;
            std::uint32_t count = objects;
            if (cnc_3dchk_rddata4(h, &count, obj, &counter, reinterpret_cast<Chk3dInterferenceItem*>(list)) == 0)
                FUZZ_CHECK(count <= objects);
            // This holds after a failure as well: the counter is either still what was passed in,
            // which may be 0xFFFF, or no more than the items the list can hold.
            FUZZ_CHECK(counter == given || counter <= limit);
            std::free(obj);
            std::free(list);
            break;
        }
        case 4: {
            auto* info = reinterpret_cast<Chk3dProgramInfo*>(fuzz::exactBytes(sizeof(Chk3dProgramInfo)));
            const int32_t values[4] = {1, 2, 3, 4};
            std::uint32_t word = 0;
            (void)cnc_3dchk_getprginfo(h, values, info, &word);
            std::free(info);
            break;
        }
        case 5: {
            const unsigned short n = static_cast<unsigned short>(1 + f.arg(4) % 32);
            auto* names = reinterpret_cast<RoboSignalName*>(fuzz::exactBytes(sizeof(RoboSignalName) * n));
            // The names are input to this call, so they are cleared first and do not vary from run
            // to run; only their number and the two arguments before it follow the fuzz input.
            std::memset(names, 0, sizeof(RoboSignalName) * n);
            unsigned short count = n;
            (void)cnc_robo_wrsignalname(h, static_cast<unsigned char>(1 + f.arg(5) % 6), f.arg(6), &count, names);
            std::free(names);
            break;
        }
        case 6: {
            auto* info = reinterpret_cast<McdFileInfo*>(fuzz::exactBytes(sizeof(McdFileInfo)));
            (void)cnc_rdmcdfinfo(h, f.arg(4), info);
            std::free(info);
            break;
        }
        default: {
            // The call gets no length for the comment text, so these 64 bytes are the fixed room
            // it must keep to.
            auto* text = reinterpret_cast<char*>(fuzz::exactBytes(64));
            (void)cnc_rdmcdprgcmnt(h, "MCD", text);
            std::free(text);
        }
    }
    return 0;
}
