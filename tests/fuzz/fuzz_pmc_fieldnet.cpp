// Fieldbus records, FL-net messages and SRAM pieces, and pbm records from whatever the
// controller answers, into caller records of exactly their size.
#include <cstdlib>

#include "core/unexported.h"
#include "harness.h"
#include "telma.h"
#include "telma_pmc.h"

// Argument 0 picks one of six groups of calls, with slave reused as a slave number, a message
// argument or a log selector. Most records are heap blocks with sizes written out in bytes, while
// the last group uses typed locals. Results are ignored, since the aim is that no answer writes
// outside its record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const short slave = f.arg16(2);
    switch (f.arg(0) % 6) {
        case 0: {
            auto* rec = fuzz::exactBytes(400);   // the long form; the version decides what is written
            (void)pmc_prfrdslvprm(h, slave, rec);
            std::free(rec);
            break;
        }
        case 1: {
            auto* rec = fuzz::exactBytes(143);
            (void)pmc_prfrddido(h, slave, reinterpret_cast<PmcPrfDiDo*>(rec));
            std::free(rec);
            auto* addr = fuzz::exactBytes(17);
            (void)pmc_prfrdslvaddr(h, reinterpret_cast<PmcPrfSlaveAddr*>(addr));
            std::free(addr);
            break;
        }
        case 2: {
            const short count = static_cast<short>(f.arg16(4) % 200);
            // A count below 1 still goes to the call as it is, but the list is sized for 0
            // messages so that the size cannot turn negative.
            auto* list = fuzz::exactBytes(static_cast<std::size_t>(FLNT_MSG_LIST_BYTES(count < 1 ? 0 : count)));
            (void)flnt_rdmsg(h, 0, static_cast<unsigned short>(slave), count, reinterpret_cast<FlntMessageList*>(list));
            std::free(list);
            break;
        }
        case 3: {
            // The cast to uint16_t comes before the remainder, keeping the length in 0 to 4999:
            // 65535 gives 535. It is passed by address, so the block is allocated from it first.
            std::uint32_t length = static_cast<std::uint16_t>(f.arg16(4)) % 5000;
            auto* bytes = fuzz::exactBytes(length);
            (void)cnc_rdflnetsram(h, 1, 0, &length, bytes);
            std::free(bytes);
            break;
        }
        case 4: {
            static const short kinds[] = {0, 1, 20, 21, 22, 40, 41, 2};
            // Entry k is the record size for kinds[k], so both tables must keep the same order and
            // length: k = 3 asks for kind 21 with 390 bytes.
            static const std::size_t sizes[] = {128, 6, 4, 390, 8, 132, 14, 1};
            const int k = f.arg(4) % 8;
            const std::uint8_t key[2] = {1, 2};
            auto* rec = fuzz::exactBytes(sizes[k]);
            (void)pbm_rd_param(h, kinds[k], key, rec);
            std::free(rec);
            break;
        }
        default: {
            FlntParamRecord p;
            (void)flnt_rdparam(h, &p);
            FlntLog2 log;
            (void)flnt_rdlog2(h, slave, &log);
            PbmModeRecord mode;
            (void)pbm_chg_mode(h, f.arg(5), &mode);
            break;
        }
    }
    return 0;
}
