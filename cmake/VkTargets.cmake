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

# vk_test(<name> SOURCES <files...> LABELS <labels...> DEPS <targets...> [DISPLAY]
#         [THREADS <regex>] [PRIVATE_DISPLAY <regex>])
# A GoogleTest program of the listed files. DISPLAY runs it through the
# wrapper that provides an X display: the one of the test run, or a server of
# its own for the tests PRIVATE_DISPLAY matches (they use state the whole
# display shares: selections, top-level windows). The tests THREADS matches
# also get the label threads. Both regexes match test names.
function(vk_test name)
  cmake_parse_arguments(ARG "DISPLAY" "THREADS;PRIVATE_DISPLAY" "LABELS;DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vk_test(${name}): list its SOURCES")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # The code under test is built as the build type says; the tests' own code
  # at -O1, which compiles in two thirds of the time of -O3.
  target_compile_options(${name} PRIVATE -Wall -Wextra -O1)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(VK_SANITIZE)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/asan_default_options.cpp")
  endif()
  if(ARG_DISPLAY)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/keep_gl_driver_loaded.cpp")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/with-display")
  endif()
  set(environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  gtest_discover_tests(${name} TEST_LIST ${name}_tests
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${environment}" DISCOVERY_TIMEOUT 60)
  if(NOT ARG_THREADS AND NOT ARG_PRIVATE_DISPLAY)
    return()
  endif()
  if(ARG_THREADS)
    set_property(GLOBAL APPEND PROPERTY VK_THREADS_TESTS ${name})
  endif()
  # Discovered tests share one set of properties: the per-test ones come from
  # a file CTest reads after the discovered tests.
  set(script "foreach(test IN LISTS ${name}_tests)\n")
  if(ARG_THREADS)
    string(APPEND script "  if(test MATCHES [==[${ARG_THREADS}]==])\n"
                         "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS};threads\")\n  endif()\n")
  endif()
  if(ARG_PRIVATE_DISPLAY)
    string(APPEND script "  if(test MATCHES [==[${ARG_PRIVATE_DISPLAY}]==])\n"
                         "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment};VK_PRIVATE_DISPLAY=1\")\n  endif()\n")
  endif()
  string(APPEND script "endforeach()\n")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}_test_properties.cmake" "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${name}_test_properties.cmake")
endfunction()

# vk_bench_main: the main of every bench program, Google Benchmark's with the
# goals' ratios added to the report (bench/benchgoal.h).
function(vk_bench_main_library)
  if(TARGET vk_bench_main)
    return()
  endif()
  add_library(vk_bench_main STATIC "${PROJECT_SOURCE_DIR}/bench/benchmain.cpp")
  target_compile_options(vk_bench_main PRIVATE -Wall -Wextra)
  target_link_libraries(vk_bench_main PUBLIC benchmark::benchmark)
endfunction()

# vk_bench(<name> DEPS <targets...>): a Google Benchmark program from one source file.
function(vk_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vk_bench_main_library()
  add_executable(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark vk_bench_main)
endfunction()

# vk_fuzz(<name> SOURCES <files...> DEPS <targets...>)
# A fuzz target (VK_FUZZ_TARGET). With clang and VK_FUZZ=ON it is a
# libFuzzer program; otherwise a replay program that runs the target's seeds
# and deterministic mutations of them, registered as a unit test.
function(vk_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/fuzz_driver.cpp"
    "${PROJECT_SOURCE_DIR}/tests/support/heapwatch.cpp")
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
