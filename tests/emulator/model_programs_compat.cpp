/*
 * Answers command 58 from the newest transfer in the emulator's list, which counts as running when
 * its start type is 0x19 and it was accepted, has not ended and was aborted by neither side.
 */
#include "model_programs_compat.h"

namespace emu {

void attachDncDiagnosis(Emulator& e) {
    e.onCommand(58, [&e](const ReqBlock&) {
        Resp r;
        auto xs = e.transfers();
        const bool running = !xs.empty() && xs.back().start.type == 0x19 && xs.back().accepted && !xs.back().ended &&
                             !xs.back().clientAbortCode && !xs.back().controllerAborted;
        const uint32_t taken = running ? static_cast<uint32_t>(xs.back().moved) : 0;
        std::string name = running ? "DNC" : "";
        name.resize(64, '\0');
        r.data = Be().u16(running ? 1 : 0).u16(0).bytes(name.data(), name.size()).u32(taken).u32(0).u32(0).u32(taken).b;
        return r;
    });
}

}  // namespace emu
