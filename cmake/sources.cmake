# The one list of each part's sources and the one include root, used by the libraries, the
# tests and the fuzz targets (tests/fuzz builds on its own and includes this file too).
#   TELMA_ROOT                     the source tree
#   TELMA_INCLUDE_DIRS             public headers, then the one root of the internal headers
#   TELMA_BACKEND_SOURCES          the network backend, everything but its entry point
#   telma_platform_sources(<var> <os>)   the platform layer for posix or windows, without the
#                                  entry point and without the files named after <os>
#   TELMA_LIBRARY_ENTRY_<os>       the loader's entry point a shared library links last
get_filename_component(TELMA_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Internal headers by their path below src/ ("platform/sys.h", "multi/front.h"); the
# backend's own below src/windows/library ("core/frame.h", "pmc/pmc_request.h").
set(TELMA_INCLUDE_DIRS ${TELMA_ROOT}/include ${TELMA_ROOT}/src ${TELMA_ROOT}/src/windows/library)

set(_lib ${TELMA_ROOT}/src/windows/library)
file(GLOB_RECURSE TELMA_BACKEND_SOURCES CONFIGURE_DEPENDS
  ${_lib}/core/*.cpp ${_lib}/state/*.cpp ${_lib}/programs/*.cpp ${_lib}/ncdata/*.cpp ${_lib}/pmc/*.cpp
  ${_lib}/tools/*.cpp)
list(FILTER TELMA_BACKEND_SOURCES EXCLUDE REGEX ".*/core/no_sources\\.cpp$")

function(telma_platform_sources var os)
  file(GLOB sources CONFIGURE_DEPENDS ${TELMA_ROOT}/src/platform/${os}/*.cpp ${TELMA_ROOT}/src/platform/common/*.cpp)
  foreach(drop ${ARGN})
    list(FILTER sources EXCLUDE REGEX ".*/${drop}\\.cpp$")
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

set(TELMA_LIBRARY_ENTRY_posix ${TELMA_ROOT}/src/platform/entry/library_entry_posix.cpp)
set(TELMA_LIBRARY_ENTRY_windows ${TELMA_ROOT}/src/platform/entry/library_entry_windows.cpp)
