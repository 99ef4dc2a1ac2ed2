// Controller memory access: runs of 1-, 2- or 4-byte units at a byte address of a memory
// area, read and written in as many one-block requests as they need. The two workers run
// the API frame themselves, their error lines naming "inter_rdmemory" and "inter_wrmemory";
// the functions over them are thin forwarders with no error line of their own.
#pragma once
#include <cstdint>

namespace core {

// A negative area selects the controller's own memory.
constexpr std::uint16_t kMemoryAreaController = 0xFFFF;
constexpr std::uint16_t kMemoryAreaPmc = 1;

// Unit code 0, 1 or 2 (else 4); count 0 is 2, a negative count sends nothing and is 0. The
// units land in the caller's buffer in host order; a reply with fewer units than asked fills
// only those, and the next request still starts where the asked units end.
std::int16_t readControllerMemory(std::uint16_t h, std::uint16_t unitCode, std::uint16_t area, std::uint32_t address,
                                  std::int32_t count, void* buffer);
std::int16_t writeControllerMemory(std::uint16_t h, std::uint16_t unitCode, std::uint16_t area, std::uint32_t address,
                                   std::int32_t count, const void* data);

}  // namespace core
