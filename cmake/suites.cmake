# Run by CTest before the tests (through a directory's TEST_INCLUDE_FILES): lists the suites of the
# GoogleTest program EXE and declares one test per suite, each running that suite's cases in one
# process. The list is kept in LIST and made again whenever the program is newer.
#   EXE  the test program         LIST  the file of declarations kept beside it
#   DIR  the working directory    ENV   the tests' environment (a ;-list, escaped as \;)
#   CARDS  the program that runs a suite with cards of its own
if(NOT EXISTS "${EXE}")
  # Not built: one test that says so, rather than none.
  add_test("${EXE}_NOT_BUILT" "${EXE}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${LIST}" OR "${EXE}" IS_NEWER_THAN "${LIST}")
  execute_process(COMMAND "${EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${DIR}" OUTPUT_VARIABLE listed RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests ended with ${rc}:\n${listed}")
  endif()
  string(REPLACE "\n" ";" lines "${listed}")
  set(declared "")
  foreach(line IN LISTS lines)
    # A suite's line is "Name." (a typed or parameterized one with "  # TypeParam = ..." after it);
    # a case's line is indented.
    if(line MATCHES "^([^ #]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      # A suite named "...OnCards" runs with an exFAT and a FAT32 card of its own.
      set(runner "")
      if(suite MATCHES "OnCards$")
        set(runner "[==[${CARDS}]==] ")
      endif()
      string(APPEND declared
        "add_test([==[${suite}]==] ${runner}[==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==]"
        " ENVIRONMENT [==[${ENV}]==] SKIP_RETURN_CODE 77 TIMEOUT 1200)\n")
    endif()
  endforeach()
  file(WRITE "${LIST}" "${declared}")
endif()
include("${LIST}")
