# TELMAE1.DLL (included from src/windows/library/CMakeLists.txt when WIN32).
# The sources mark every API function dllexport, those the table keeps inside too; the
# module-definition file alone decides, so the marks are dropped from the archive.
add_custom_command(TARGET telmae1_static POST_BUILD
  COMMAND ${TELMA_OBJCOPY} --remove-section=.drectve $<TARGET_FILE:telmae1_static>
  VERBATIM)
# The table's network-backend names that the archive defines (all 333 once every API
# function is written).
add_custom_target(telmae1_def
  COMMAND ${CMAKE_COMMAND} -DNM=${TELMA_NM} -DARCHIVE=$<TARGET_FILE:telmae1_static>
          -DNAMES=${CMAKE_BINARY_DIR}/telmae1.names -DLIBRARY=TELMAE1.DLL -DOUTPUT=${TELMA_NET_DEF}
          -P ${TELMA_WIN_DIR}/telma_defined_exports.cmake
  DEPENDS telmae1_static
  BYPRODUCTS ${TELMA_NET_DEF}
  VERBATIM)
add_dependencies(telmae1 telmae1_def)
set_target_properties(telmae1 PROPERTIES PREFIX "" OUTPUT_NAME TELMAE1 SUFFIX ".DLL" LINK_DEPENDS ${TELMA_NET_DEF})
target_link_options(telmae1 PRIVATE ${TELMA_NET_DEF})
add_custom_command(TARGET telmae1 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TELMA_OBJDUMP} -DDLL=$<TARGET_FILE:telmae1> -DLIBRARY=TELMAE1.DLL
          -DEXPECTED=${TELMA_NET_DEF} -DCOUNT=333 -DSTRICT=${TELMA_STRICT_EXPORTS}
          -P ${TELMA_WIN_DIR}/check_exports.cmake
  VERBATIM)
