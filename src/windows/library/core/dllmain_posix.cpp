// Loader glue on POSIX: the shared library's constructor and destructor stand for the
// entry point's process attach and detach; thread ends arrive through the platform layer.
#include "core/entry.h"

namespace {
__attribute__((constructor)) void onLoad() {
    core::staticInit();
    core::processAttach();
}
__attribute__((destructor)) void onUnload() { core::processDetach(); }
}  // namespace
