// The shared library's constructor and destructor stand for the process attach and detach.
// Linked last, its constructor runs after every static initialiser of the library.
#include "platform/library_entry.h"

namespace {
__attribute__((constructor)) void libraryLoaded() { plat::library::onLoad(); }
__attribute__((destructor)) void libraryUnloaded() { plat::library::onUnload(false); }
}  // namespace
