# Windows build of the two DLLs (included from the top CMakeLists.txt when WIN32).
#
#   TELMA32.DLL  exports the 353 names of the API table;
#   TELMAE1.DLL  exports the table's network-backend names that its sources define
#                (333 once every API function is written; TELMA_STRICT_EXPORTS=ON demands it).
# Both export lists are module-definition files made from include/telma_api.def; after each
# link the DLL's export directory is compared with its list.

option(TELMA_STRICT_EXPORTS "Fail the build unless TELMAE1.DLL exports all 333 names" ON)

# Programs and DLLs in one folder, so that the test programs find the DLLs beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Core tests that need a Linux-only fake or POSIX calls; the reasons are in the README.
if(NOT DEFINED TELMA_TEST_EXCLUDE)
  set(TELMA_TEST_EXCLUDE "/(log_test|pmc_alarm_table_test)\\.cpp$")
endif()

if(NOT TELMA_NM)
  find_program(TELMA_NM NAMES ${CMAKE_CXX_COMPILER_TARGET}-nm x86_64-w64-mingw32-nm nm REQUIRED)
endif()
if(NOT TELMA_OBJDUMP)
  find_program(TELMA_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
endif()
if(NOT TELMA_OBJCOPY)
  find_program(TELMA_OBJCOPY NAMES x86_64-w64-mingw32-objcopy objcopy REQUIRED)
endif()

set(TELMA_WIN_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TELMA_FRONT_DEF ${CMAKE_BINARY_DIR}/telma32.def)
set(TELMA_NET_DEF ${CMAKE_BINARY_DIR}/telmae1.def)
telma_write_export_map(SET FRONT FORMAT DEF LIBRARY TELMA32.DLL OUTPUT ${TELMA_FRONT_DEF})


# The DLL targets take their Windows form in their own directories (the POST_BUILD checks
# must be set where the targets are made): windows_telmae1.cmake and windows_telma32.cmake.
# An ignore list of earlier builds would hide tests: every test runs under Wine.
file(REMOVE ${CMAKE_BINARY_DIR}/CTestCustom.cmake)
