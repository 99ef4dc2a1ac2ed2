// Platform layer: loading backend libraries by their file names and finding their functions.
#pragma once
#include <string>

namespace plat {

// The platform's file name of a library known by its Windows name: "TELMAE1.DLL" -> "libtelmae1.so".
std::string sharedLibraryName(const char* windowsName);

// Loads a library by its Windows file name; nullptr when it cannot be loaded. Searched in the
// folder of the library that holds this code, then the loader's default path; never the current
// directory. A library loaded this way keeps its symbols to itself.
void* loadLibrary(const char* windowsName);

// Tests: a folder searched before the others (an absolute path; empty: none). Only code
// linked with the platform layer reaches it; no library exports it and nothing from outside
// the process (the environment, a file) sets it.
void setFirstLibraryFolder(const std::string& dir);

// Address of the function of that name that the module itself defines; nullptr when the
// module lacks it, even when a library it depends on has it.
void* findSymbol(void* module, const char* name);

void freeLibrary(void* module);

}  // namespace plat
