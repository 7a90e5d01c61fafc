# Runs after a test program is linked: lists its GoogleTest suites and writes one CTest test per suite,
# named "<program>:<suite>", which runs the suite's tests in one process. Starting a test program costs
# more than most of its tests (the loader maps and relocates a hundred shared libraries, and a sanitized
# build sets up its shadow memory), so a process per suite rather than per test keeps the test stages
# short while a failing suite still names itself.
#
# Inputs (-D): TEST_EXECUTABLE, TEST_PROGRAM, TEST_WORKING_DIR, TEST_LABELS, TEST_TIMEOUT (seconds per
# test; a suite gets that for each of its tests), CTEST_FILE (the file written).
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

set(script "")
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  set(name "${TEST_PROGRAM}:${suite}")
  math(EXPR timeout "${TEST_TIMEOUT} * ${count_${suite}}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${timeout})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
