# Precompiled headers: the standard library's and JSON headers most sources include, and
# GoogleTest for the test programs. Each set is compiled once, by a target of its own, and taken
# by every library or test program (their flags are the same; a definition of their own that
# these headers never look at does not keep the header from being used).
set(PEXA_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <system_error>
  <thread> <utility> <variant> <vector> <nlohmann/json.hpp>)
if(PEXA_PCH)
  if(NOT EXISTS ${PROJECT_BINARY_DIR}/pexa_pch.cpp)
    file(WRITE ${PROJECT_BINARY_DIR}/pexa_pch.cpp "// The precompiled headers' own source.\n")
  endif()
  add_library(pexa_pch OBJECT ${PROJECT_BINARY_DIR}/pexa_pch.cpp)
  target_link_libraries(pexa_pch PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(pexa_pch PRIVATE ${PEXA_PCH_HEADERS})
  if(PEXA_TESTS)
    add_library(pexa_pch_tests OBJECT ${PROJECT_BINARY_DIR}/pexa_pch.cpp)
    target_link_libraries(pexa_pch_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest)
    target_compile_definitions(pexa_pch_tests PRIVATE PEXA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_precompile_headers(pexa_pch_tests PRIVATE ${PEXA_PCH_HEADERS} <gtest/gtest.h>)
  endif()
endif()

# A library's or program's sources take the precompiled headers of their kind (lib or tests).
function(pexa_use_pch target kind)
  if(NOT PEXA_PCH)
    return()
  endif()
  if(kind STREQUAL "tests")
    target_precompile_headers(${target} REUSE_FROM pexa_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM pexa_pch)
  endif()
endfunction()

# One static library per folder: every .cpp below the folder except those under a tests/ folder,
# and one GoogleTest executable from every tests/ folder below it (the folder's own and those of
# its subfolders, e.g. store/journal/tests/), registered with CTest.
#
# APART names sources (relative to the folder) compiled on their own in the unity build: their
# file-local names (an unnamed namespace's helpers, using-declarations) clash with another source's.
#
# COROUTINE_FRAMES marks a library whose coroutines' frames hold a source's own types. GCC checks
# that a type a header defines holds no type of one source's own (an unnamed namespace's, a
# lambda's) by whether the type is defined in the file compiled. In a unity batch every source is
# an included file, and the frames GCC builds for such coroutines hold these types (their lambdas,
# the source's own results) by design: each frame gets reported, though none is in a header.
# Compiled on its own, a source warns of none, so the library and its tests are unity-built
# without that check.
function(pexa_library name)
  cmake_parse_arguments(A "COROUTINE_FRAMES" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;APART" ${ARGN})
  set(unity_options "")
  if(A_COROUTINE_FRAMES AND PEXA_UNITY)
    set(unity_options -Wno-subobject-linkage)
  endif()
  foreach(f ${A_APART})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  # Program entry points are built by the folder's own CMakeLists.txt.
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    target_compile_options(${name} PRIVATE ${unity_options})
    pexa_use_pch(${name} lib)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()

  if(PEXA_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER tests INCLUDE REGEX "/tests/")
    # Test programs of their own (a main.cpp under tests/) are built by the folder's CMakeLists.txt.
    list(FILTER tests EXCLUDE REGEX "/main\\.cpp$")
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${A_TEST_DEPS} pexa_suite_main pexa_test_support GTest::gmock)
      target_compile_definitions(${name}_tests PRIVATE PEXA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      target_compile_options(${name}_tests PRIVATE ${unity_options})
      pexa_use_pch(${name}_tests tests)
      pexa_test_suites(${name}_tests ENVIRONMENT "PEXA_BUILD_DIR=${PROJECT_BINARY_DIR}")
    endif()
  endif()
endfunction()

# The GoogleTest programs' entry (tests/support/suite_main.cpp): a run that skipped every test ends
# with 77, reported by CTest as skipped; a program started as a test's fresh child runs its child
# entry (tests/support/fresh_child.cpp) instead.
if(PEXA_TESTS)
  add_library(pexa_suite_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/suite_main.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/fresh_child.cpp)
  target_include_directories(pexa_suite_main PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(pexa_suite_main PUBLIC GTest::gtest)
  # What the tests share that no program needs: running work in a forked copy of the test.
  add_library(pexa_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/forked.cpp)
  target_include_directories(pexa_test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(pexa_test_support PUBLIC GTest::gtest pexa_suite_main)
endif()

# One CTest test per suite of a GoogleTest program, its cases run in one process: a program's start
# and its leak check at the end (most of a short case's time under the sanitizers) are paid once a
# suite rather than once a case. The suites are listed when CTest starts, as the program now is.
function(pexa_test_suites target)
  cmake_parse_arguments(A "" "ENVIRONMENT" "" ${ARGN})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  string(REPLACE ";" "\\;" env "${A_ENVIRONMENT}")
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(EXE [==[$<TARGET_FILE:${target}>]==])
set(LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ENV [==[${env}]==])
set(CARDS [==[${PROJECT_SOURCE_DIR}/tests/support/on-cards]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
