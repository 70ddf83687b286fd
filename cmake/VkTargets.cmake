# vk_library(<name> SOURCES <files...> DEPS <targets...> [PRIVATE_DEPS <targets...>])
# A static library of the listed files (relative to the calling folder). DEPS
# are the libraries below it; scripts/check-layering checks both lists.
function(vk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vk_library(${name}): list its SOURCES")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vk_test(<name> SOURCES <files...> LABELS <labels...> DEPS <targets...> [DISPLAY])
# A GoogleTest program of the listed files. DISPLAY runs it through the
# wrapper that provides an X display (Xvfb when none is set).
function(vk_test name)
  cmake_parse_arguments(ARG "DISPLAY" "LSAN_EXTRA" "LABELS;DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vk_test(${name}): list its SOURCES")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_DISPLAY)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/keep_gl_driver_loaded.cpp")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/with-display")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}"
               ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp${ARG_LSAN_EXTRA}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# vk_bench(<name> DEPS <targets...>): a Google Benchmark program from one source file.
function(vk_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vk_fuzz(<name> SOURCES <files...> DEPS <targets...>)
# A fuzz target (LLVMFuzzerTestOneInput). With clang and VK_FUZZ=ON it is a
# libFuzzer program; otherwise a replay program that runs the target's seeds
# and deterministic mutations of them, registered as a unit test.
function(vk_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/fuzz_driver.cpp")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(VK_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_definitions(${name} PRIVATE VK_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VK_FUZZ_TARGETS ${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "unit;fuzz"
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
endfunction()
