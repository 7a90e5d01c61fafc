# Runs after a test program is linked: lists its GoogleTest suites and writes the CTest tests that run
# them. Starting a test program costs more than most of its suites (the loader maps and relocates a
# couple of hundred shared libraries; a sanitized build sets up its shadow memory and scans the heap for
# leaks at exit), so neighbouring suites share a process: each CTest test runs a batch of suites in the
# program's own order, up to a number of tests, and is named "<program>:<suite>,<suite>,...", so that a
# failing batch names its suites and `ctest -R <suite>` still finds one.
#
# A suite listed in TEST_OWN_PROCESS runs apart, as "<program>:<suite>": one that reads what a fresh
# process starts with, or one that a caller selects by name. Such a suite of more than TEST_SHARD_TESTS
# tests (long runs of the game, each test its own) is dealt out to shards that run side by side, named
# "<program>:<suite>#1", "#2" and so on.
#
# Inputs (-D): TEST_EXECUTABLE, TEST_PROGRAM, TEST_WORKING_DIR, TEST_LABELS, TEST_TIMEOUT (seconds per
# test; a CTest test gets that for each of its tests), TEST_OWN_PROCESS (suite names, comma-separated),
# TEST_BATCH_TESTS (most tests in a batch, default 30), TEST_SHARD_TESTS (most tests in a shard, default
# 4), CTEST_FILE (the file written).
cmake_minimum_required(VERSION 3.25)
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
if(NOT TEST_BATCH_TESTS)
  set(TEST_BATCH_TESTS 30)
endif()
if(NOT TEST_SHARD_TESTS)
  set(TEST_SHARD_TESTS 4)
endif()
string(REPLACE "," ";" own_process "${TEST_OWN_PROCESS}")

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
# Every test runs in the same environment whatever the shell it is started from: without the desktop's
# display, input method and session bus (a test that needs a display starts an X server of its own), and
# without the variables a machine that runs the tests unattended sets.
set(plain_environment "")
foreach(variable CI DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER IBUS_ADDRESS DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR)
  list(APPEND plain_environment "${variable}=unset:")
endforeach()
# Writes one CTest test running the suites given (their names and their number of tests) at a cost.
# Optional: a suffix of the name, and the environment of a shard.
function(qv_suite_test names tests cost)
  string(JOIN "," label ${names})
  set(name "${TEST_PROGRAM}:${label}${ARGV3}")
  list(TRANSFORM names APPEND ".*" OUTPUT_VARIABLE patterns)
  string(JOIN ":" filter ${patterns})
  math(EXPR timeout "${TEST_TIMEOUT} * ${tests}")
  # Without the times of an earlier run, CTest starts the tests of larger cost first.
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${timeout} COST ${cost}"
    " ENVIRONMENT_MODIFICATION [==[${plain_environment}]==])\n")
  if(ARGV4)
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${ARGV4}]==])\n")
  endif()
  set(script "${script}" PARENT_SCOPE)
endfunction()

set(batch "")
set(batch_tests 0)
foreach(suite IN LISTS suites)
  set(tests ${count_${suite}})
  if(tests EQUAL 0)
    continue()
  endif()
  if(suite IN_LIST own_process)
    # Started before every batch: the end-to-end runs among them are the longest tests of all, and would
    # otherwise be left to run alone at the end.
    if(tests GREATER TEST_SHARD_TESTS)
      # GoogleTest's sharding deals the suite's tests out to the processes in turn.
      math(EXPR shards "(${tests} + ${TEST_SHARD_TESTS} - 1) / ${TEST_SHARD_TESTS}")
      math(EXPR last "${shards} - 1")
      foreach(shard RANGE ${last})
        math(EXPR shard_tests "(${tests} - ${shard} + ${shards} - 1) / ${shards}")
        math(EXPR number "${shard} + 1")
        math(EXPR cost "1000 + ${shard_tests}")
        qv_suite_test("${suite}" ${shard_tests} ${cost} "#${number}"
          "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    else()
      math(EXPR cost "1000 + ${tests}")
      qv_suite_test("${suite}" ${tests} ${cost})
    endif()
    continue()
  endif()
  if(batch AND batch_tests GREATER 0)
    math(EXPR together "${batch_tests} + ${tests}")
    if(together GREATER TEST_BATCH_TESTS)
      qv_suite_test("${batch}" ${batch_tests} ${batch_tests})
      set(batch "")
      set(batch_tests 0)
    endif()
  endif()
  list(APPEND batch "${suite}")
  math(EXPR batch_tests "${batch_tests} + ${tests}")
endforeach()
if(batch)
  qv_suite_test("${batch}" ${batch_tests} ${batch_tests})
endif()
file(WRITE "${CTEST_FILE}" "${script}")
