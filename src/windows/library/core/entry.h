// Start-up and shut-down of the network backend.
#pragma once
#include <cstdint>

namespace core {
// The static initialisers: the handle table and the connection table.
void staticInit();
// Process attach: log level and file, then the socket layer.
void processAttach();
// Thread detach: the ending thread's handles go.
void threadDetach(std::uint32_t threadId);
// Process detach: every handle, every connection, then the socket layer.
void processDetach();
}  // namespace core
