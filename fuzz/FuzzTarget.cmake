# Shared by the fuzz targets that drive the library as a whole: the library built
# once more with libFuzzer's coverage instrumentation (so that the fuzzer sees
# the parsers it feeds), and vek_add_fuzz to declare one target.
include_guard(GLOBAL)

add_library(vantrel_fuzzlib STATIC ${VEK_SOURCES})
target_include_directories(vantrel_fuzzlib
  PUBLIC ${CMAKE_SOURCE_DIR}/Engine/Include ${CMAKE_SOURCE_DIR})
target_compile_definitions(vantrel_fuzzlib PRIVATE VEK_BUILDING_LIBRARY)
target_compile_options(vantrel_fuzzlib PRIVATE -fsanitize=fuzzer-no-link)
target_link_libraries(vantrel_fuzzlib PUBLIC Threads::Threads ${CMAKE_DL_LIBS} PkgConfig::MINIZIP ZLIB::ZLIB)
vek_warnings(vantrel_fuzzlib)

# vek_add_fuzz(NAME SOURCES ... [SEEDS dir]): a libFuzzer target linked with the
# whole instrumented library, and a short CTest run of it over the checked-in
# seeds (new inputs go to a corpus folder in the build tree). Run it by hand for
# longer, e.g.
#   tests/isolate.sh /tmp/fz build/asan/fuzz/NAME/NAME -max_total_time=180 build/asan/fuzz/NAME/corpus fuzz/NAME/seeds
function(vek_add_fuzz name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Engine/Include)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_fuzzlib>")
  vek_warnings(${name})
  if(VEK_BUILD_TESTS)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${name}_run
      COMMAND ${VEK_ISOLATE} ${VEK_SCRATCH} $<TARGET_FILE:${name}>
        -max_total_time=15 -rss_limit_mb=2048 -timeout=10 ${corpus} ${F_SEEDS})
    set_tests_properties(${name}_run PROPERTIES TIMEOUT 300)
  endif()
endfunction()
