// Platform layer: loading backend libraries by their file names and finding their functions.
#pragma once
#include <string>

namespace plat {

// The platform's file name of a library known by its Windows name: "TELMAE1.DLL" -> "libtelmae1.so".
std::string sharedLibraryName(const char* windowsName);

// Loads a library by its Windows file name; nullptr when it cannot be loaded. Searched in the
// directory named by TELMA_BACKEND_DIR (absolute paths only, for tests), then the folder of the
// library that holds this code, then the loader's default path; never the current directory.
// A library loaded this way keeps its symbols to itself.
void* loadLibrary(const char* windowsName);

// Address of the function of that name that the module itself defines; nullptr when the
// module lacks it, even when a library it depends on has it.
void* findSymbol(void* module, const char* name);

void freeLibrary(void* module);

}  // namespace plat
