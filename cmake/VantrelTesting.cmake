# vek_add_test(NAME SOURCES ... [INTERNAL] [LIBS ...] [TIMEOUT s] [LABELS ...])
#
# Builds one GoogleTest program and registers it with CTest. The program runs
# through tests/isolate.sh, which points HOME, XDG_*, TMPDIR, TEMP, TMP and the
# library's own folder variables into a fresh scratch folder under the build tree.
# INTERNAL links the static archive (whole) instead of libvantrel.so, so that the
# test can call functions the shared library does not export.
find_package(GTest REQUIRED)
set(VEK_ISOLATE ${CMAKE_SOURCE_DIR}/tests/isolate.sh)
set(VEK_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)

function(vek_add_test name)
  cmake_parse_arguments(T "INTERNAL;NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(T_INTERNAL)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_internal>")
  else()
    target_link_libraries(${name} PRIVATE vantrel)
  endif()
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  vek_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${VEK_ISOLATE} ${VEK_SCRATCH} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# vek_add_helper(NAME SOURCES ... [INTERNAL] [LIBS ...]): a helper executable that
# tests start as a second process.
function(vek_add_helper name)
  cmake_parse_arguments(T "INTERNAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(T_INTERNAL)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_internal>" ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE vantrel ${T_LIBS})
  endif()
  vek_warnings(${name})
endfunction()
