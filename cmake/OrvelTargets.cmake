# Helpers shared by every folder: source collection, test registration and fuzz targets.

# Collects the sources of a library folder: everything but tests/, fuzz/ and the listed excludes.
function(orvel_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
  list(FILTER found EXCLUDE REGEX "/(tests|fuzz)/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Precompiled headers (ORVEL_PRECOMPILE_HEADERS): the given headers, most often Qt's module headers,
# compiled once for the target instead of in each of its files.
function(orvel_precompile target)
  if(ORVEL_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# One QtTest executable per tests/tst_*.cpp, registered with ctest under the given label.
# Files in tests/support/ form a library of the folder that every test of the folder links; the
# first test's precompiled headers serve all of them.
function(orvel_add_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS;PRECOMPILE" ${ARGN})
  if(NOT ORVEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp")
  file(GLOB support CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.h")
  set(libs Qt6::Test ${ARG_LIBS})
  if(support)
    add_library(${label}_testsupport STATIC ${support})
    target_include_directories(${label}_testsupport PUBLIC
      "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/testbed")
    target_link_libraries(${label}_testsupport PUBLIC ${libs})
    set(libs ${label}_testsupport)
  endif()
  unset(first)
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    set(target "${label}_${name}")
    add_executable(${target} "${src}")
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/testbed")
    target_link_libraries(${target} PRIVATE ${libs})
    if(ORVEL_PRECOMPILE_HEADERS)
      if(DEFINED first)
        target_precompile_headers(${target} REUSE_FROM ${first})
      else()
        target_precompile_headers(${target} PRIVATE <QtTest> ${ARG_PRECOMPILE})
        set(first ${target})
      endif()
    endif()
    add_test(NAME ${target} COMMAND ${target})
    # The time limit only ends a test that hangs: on a busy machine a whole suite takes minutes.
    set_tests_properties(${target} PROPERTIES
      LABELS "${label}"
      TIMEOUT 900
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEL_TESTBED_DIR=${CMAKE_BINARY_DIR}/testbed;ORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};${ORVEL_TEST_ENVIRONMENT}")
  endforeach()
endfunction()

# libFuzzer targets: fuzz/fuzz_*.cpp beside the tests. With ORVEL_BUILD_FUZZERS (clang) each is a
# fuzzer. In a test build each replays its corpus (fuzz/corpus/<target>/) as a test under the given
# label: as a libFuzzer binary run with -runs=0 in the sanitizer build, else linked to the replay main.
function(orvel_add_fuzzers label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT ORVEL_BUILD_FUZZERS AND NOT ORVEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp")
  foreach(src IN LISTS fuzzers)
    get_filename_component(name "${src}" NAME_WE)
    if(ORVEL_BUILD_FUZZERS)
      add_executable(${name} "${src}")
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=function)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${name} PRIVATE ${ARG_LIBS})
      continue()
    endif()
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}")
    if(NOT IS_DIRECTORY "${corpus}")
      message(FATAL_ERROR "${src} has no seed corpus at ${corpus}")
    endif()
    set(target "${label}_${name}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    if(ORVEL_SANITIZE)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      # Runs the empty input and each file of the corpus once, writing nothing.
      add_test(NAME ${target} COMMAND ${target} -runs=0 "${corpus}")
    else()
      target_link_libraries(${target} PRIVATE OrvelFuzzReplay)
      add_test(NAME ${target} COMMAND ${target} "${corpus}")
    endif()
    # A home of its own, so whatever a reader stores stays out of the user's files.
    set(home "${CMAKE_CURRENT_BINARY_DIR}/fuzz-home/${name}")
    set_tests_properties(${target} PROPERTIES
      LABELS "${label};fuzz"
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_STATE_HOME=${home}/state;${ORVEL_TEST_ENVIRONMENT}")
  endforeach()
endfunction()

# A library folder that has no sources yet is an interface target, so the tree configures at every step.
function(orvel_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} ${kind} ${ARG_SOURCES})
    if(kind STREQUAL "SHARED")
      # Calls inside the library bind to its own functions when it is linked, not by a symbol look-up
      # at every start (its vtables and function pointers need no named relocations).
      target_link_options(${name} PRIVATE LINKER:-Bsymbolic-functions)
    endif()
    set(${name}_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    set(${name}_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()
