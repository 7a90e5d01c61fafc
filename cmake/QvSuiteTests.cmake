# Runs after a test program is linked: lists its GoogleTest suites and writes CTest tests that run them,
# each test one process for a group of neighbouring suites, named "<program>:<suite>+<suite>...".
# Starting a test program costs more than most of its tests (the loader maps and relocates a hundred
# shared libraries, a sanitized build sets up its shadow memory, and the leak check scans the heap at
# exit), so a group holds suites until it has TEST_GROUP_SIZE tests: the test stages stay short while a
# failing test still names its suite.
#
# Inputs (-D): TEST_EXECUTABLE, TEST_PROGRAM, TEST_WORKING_DIR, TEST_LABELS, TEST_TIMEOUT (seconds per
# test; a group gets that for each of its tests), TEST_GROUP_SIZE, TEST_ALONE (suites, separated by
# commas, that each run in a process of their own with the extra label TEST_ALONE_LABEL), CTEST_FILE (the
# file written).
cmake_policy(VERSION 3.25)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

set(suites "")
set(suite "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set("count_${suite}" 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR "count_${suite}" "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

string(REPLACE "," ";" alone "${TEST_ALONE}")
set(script "")
# Writes one test for the suites of `group`, which hold `group_tests` tests.
macro(write_group labels)
  list(JOIN group "+" group_name)
  list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE patterns)
  list(JOIN patterns ":" filter)
  set(name "${TEST_PROGRAM}:${group_name}")
  math(EXPR timeout "${TEST_TIMEOUT} * ${group_tests}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${labels}]==] TIMEOUT ${timeout})\n")
  set(group "")
  set(group_tests 0)
endmacro()

set(group "")
set(group_tests 0)
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  if(suite IN_LIST alone)
    set(pending "${group}")
    set(pending_tests ${group_tests})
    set(group "${suite}")
    set(group_tests ${count_${suite}})
    write_group("${TEST_LABELS};${TEST_ALONE_LABEL}")
    set(group "${pending}")
    set(group_tests ${pending_tests})
    continue()
  endif()
  list(APPEND group "${suite}")
  math(EXPR group_tests "${group_tests} + ${count_${suite}}")
  if(group_tests GREATER_EQUAL TEST_GROUP_SIZE)
    write_group("${TEST_LABELS}")
  endif()
endforeach()
if(group)
  write_group("${TEST_LABELS}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
