// Controller memory access: thin forwarders over the shared memory workers, which run the
// frame themselves under their own names.
#include <cstdint>

#include "core/bodies.h"
#include "core/controller_memory.h"

using core::kMemoryAreaController;

// Takes the raw handle number where the other readers take a Handle&, because the worker is given
// h itself. Address, count and data pass through unchecked here, and the worker's result is
// returned as it is.
short body::inter_rdmemory(unsigned short h, unsigned short unit, unsigned short area, uint32_t address, int32_t count,
                           void* data) {
    return core::readControllerMemory(h, unit, area, address, count, data);
}

short body::inter_wrmemory(unsigned short h, unsigned short unit, unsigned short area, uint32_t address, int32_t count,
                           const void* data) {
    return core::writeControllerMemory(h, unit, area, address, count, data);
}

// Makes the same worker call as inter_rdmemory, so a change in readControllerMemory reaches both.
short body::cnc_rdzdekmem(unsigned short h, unsigned short unit, unsigned short area, uint32_t address, int32_t count,
                          void* data) {
    return core::readControllerMemory(h, unit, area, address, count, data);
}

// Forwards exactly as inter_wrmemory does; the caller picks the area.
short body::cnc_wrzdekmem(unsigned short h, unsigned short unit, unsigned short area, uint32_t address, int32_t count,
                          const void* data) {
    return core::writeControllerMemory(h, unit, area, address, count, data);
}

// Has no area parameter: the result equals inter_rdmemory called with area kMemoryAreaController.
short body::cnc_rdcncmem(unsigned short h, unsigned short unit, uint32_t address, int32_t count, void* data) {
    return core::readControllerMemory(h, unit, kMemoryAreaController, address, count, data);
}

short body::cnc_wrcncmem(unsigned short h, unsigned short unit, uint32_t address, int32_t count, const void* data) {
    // Uses the same fixed area as cnc_rdcncmem, so an address means the same place in both
    // directions.
    return core::writeControllerMemory(h, unit, kMemoryAreaController, address, count, data);
}
