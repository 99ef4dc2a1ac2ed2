// Platform layer: the loader's entry points of a shared library (DllMain on Windows; the
// constructor and destructor on POSIX), in src/platform/entry/. Each shared library links
// the entry unit of its platform as its last object, after the platform layer, so that its
// load step runs after every static initialiser of the library, and defines these hooks.
#pragma once
#include <cstdint>

namespace plat::library {

// Process attach: the library is loaded and its static initialisers have run.
void onLoad();
// Thread detach, where the loader reports thread ends (Windows); elsewhere thread ends come
// through plat::watchThreadExit().
void onThreadEnd(std::uint32_t threadId);
// Process detach. processExit: the whole process is ending and the loader detaches every
// library itself (Windows tells; on POSIX always false: a destructor cannot tell exit from
// unload).
void onUnload(bool processExit);

}  // namespace plat::library
