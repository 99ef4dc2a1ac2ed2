# Windows tests beyond the core suite (included from tests/CMakeLists.txt when WIN32).
# The front's unit tests (tests/front) need fake backends built as Linux shared objects with
# version scripts, a dlopen sandbox and a fake driver hub; they are left out here. The front
# itself runs end to end: a C program linked only to TELMA32.DLL, which loads TELMAE1.DLL
# by name and routes the calls to it.
add_executable(front_e2e ${CMAKE_SOURCE_DIR}/tests/front/e2e.c)
target_link_libraries(front_e2e PRIVATE telma32)
add_test(NAME front.e2e_network_backend COMMAND emu_run $<TARGET_FILE:front_e2e>)
set_tests_properties(front.e2e_network_backend PROPERTIES LABELS front TIMEOUT 120)
