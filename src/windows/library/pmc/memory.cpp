// Raw PMC memory through the controller memory workers with memory area 1: the plain forms
// pass every access on, the checked forms first hold it against the memory window table.
#include <cstdint>

#include "core/bodies.h"
#include "core/controller_memory.h"
#include "pmc/semem_table.h"

using core::kMemoryAreaPmc;

short body::pmc_rdpmcmem(unsigned short h, unsigned short unit, uint32_t address, int32_t count, void* data) {
    return core::readControllerMemory(h, unit, kMemoryAreaPmc, address, count, data);
}

short body::pmc_wrpmcmem(unsigned short h, unsigned short unit, uint32_t address, int32_t count, const void* data) {
    return core::writeControllerMemory(h, unit, kMemoryAreaPmc, address, count, data);
}

// A refused window returns before the handle is looked at: no log line, no detail store.
short body::pmc_rdpmcsemem(unsigned short h, unsigned short unit, uint32_t address, int32_t count, void* data) {
    const short rc = pmc::checkMemoryWindow(pmc::sememRangeTable(), unit, address, count);
    return rc != 0 ? rc : core::readControllerMemory(h, unit, kMemoryAreaPmc, address, count, data);
}

short body::pmc_wrpmcsemem(unsigned short h, unsigned short unit, uint32_t address, int32_t count, const void* data) {
    const short rc = pmc::checkMemoryWindow(pmc::sememRangeTable(), unit, address, count);
    return rc != 0 ? rc : core::writeControllerMemory(h, unit, kMemoryAreaPmc, address, count, data);
}
