# TELMA32.DLL (included from src/multi/CMakeLists.txt when WIN32): all 353 names of the table.
target_compile_definitions(telma_front PRIVATE TELMA_BUILDING)
set_target_properties(telma32 PROPERTIES PREFIX "" OUTPUT_NAME TELMA32 SUFFIX ".DLL" LINK_DEPENDS ${TELMA_FRONT_DEF})
target_link_options(telma32 PRIVATE ${TELMA_FRONT_DEF})
add_custom_command(TARGET telma32 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TELMA_OBJDUMP} -DDLL=$<TARGET_FILE:telma32> -DLIBRARY=TELMA32.DLL
          -DEXPECTED=${CMAKE_BINARY_DIR}/telma32.names -DCOUNT=353 -DSTRICT=ON
          -P ${TELMA_WIN_DIR}/check_exports.cmake
  VERBATIM)
