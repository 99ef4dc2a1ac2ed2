# Cross-build of the Windows DLLs with mingw-w64 (Debian g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model gives std::thread and std::mutex their full standard behaviour.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELMA_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triple of the mingw-w64 tools")
set(CMAKE_C_COMPILER ${TELMA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELMA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TELMA_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TELMA_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TELMA_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(TELMA_NM ${TELMA_MINGW_PREFIX}-nm CACHE FILEPATH "nm of the target, for the export lists")
set(TELMA_OBJDUMP ${TELMA_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the target, for the export checks")

set(CMAKE_FIND_ROOT_PATH /usr/${TELMA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine; gtest_discover_tests and ctest start them through it. The
# wrapper starts again only a program that Wine failed to start, and prints that it did.
find_program(TELMA_WINE NAMES wine wine64)
if(TELMA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh ${TELMA_WINE})
endif()

# The runtime goes into each binary, so the DLLs need no compiler DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
