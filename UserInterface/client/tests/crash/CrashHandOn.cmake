# Runs the crash hand-on fuzz program (CrashHandOnFuzz.cpp) on each input that crashes it, in a folder of
# its own: the fuzzer must report the crash and keep the input as its artifact, and the game's own crash
# report must be written as well. -D PROGRAM=<fuzz program> -D WORK=<scratch folder>
foreach(input abort fault)
  set(dir "${WORK}/${input}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/artifacts")
  # In a corpus, as a fuzzing run meets it: the fuzzer keeps no artifact of a file it is asked to run.
  file(WRITE "${dir}/corpus/input" "${input}")
  execute_process(COMMAND "${PROGRAM}" "-artifact_prefix=${dir}/artifacts/" -runs=0 "${dir}/corpus"
    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The fuzzer ends the process with a status of its own; a death by the signal is the game's handler
  # keeping the crash to itself.
  if(NOT status MATCHES "^[0-9]+$" OR status EQUAL 0)
    message(FATAL_ERROR "${input}: ended with \"${status}\", not by the fuzzer's report:\n${out}")
  endif()
  if(NOT out MATCHES "ERROR: (libFuzzer: deadly signal|AddressSanitizer: SEGV)")
    message(FATAL_ERROR "${input}: no report of the fuzzer's own:\n${out}")
  endif()
  file(GLOB artifacts "${dir}/artifacts/crash-*")
  list(LENGTH artifacts count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${input}: ${count} artifacts written, not 1:\n${out}")
  endif()
  file(READ "${artifacts}" kept)
  if(NOT kept STREQUAL input)
    message(FATAL_ERROR "${input}: the artifact holds \"${kept}\"")
  endif()
  file(GLOB reports "${dir}/logs/quorvangamesclient_*.txt")
  if(NOT reports)
    message(FATAL_ERROR "${input}: the game's crash report is missing:\n${out}")
  endif()
endforeach()
