# One static library per folder: every .cpp below the folder except those under a tests/ folder,
# and one GoogleTest executable from every tests/ folder below it (the folder's own and those of
# its subfolders, e.g. store/journal/tests/), registered with CTest.
function(pexa_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  # Program entry points are built by the folder's own CMakeLists.txt.
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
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
      target_link_libraries(${name}_tests PRIVATE ${name} ${A_TEST_DEPS} GTest::gtest_main GTest::gmock)
      target_compile_definitions(${name}_tests PRIVATE PEXA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "PEXA_BUILD_DIR=${PROJECT_BINARY_DIR}")
    endif()
  endif()
endfunction()
