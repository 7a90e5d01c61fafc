# Runs the archive writer on a small folder and a list file, then lists both archives.
# Expects PACKWRITER and WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data/Sub)
file(WRITE ${WORK}/keys "pack_key_table_1 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
  "pack_key_table_2 ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100\n"
  "pack_key_mix 0103050709111315\npack_info_label tool test label\npack_index_suffix tlsufx\n")
file(WRITE ${WORK}/data/Sub/A.txt "alpha alpha alpha alpha alpha alpha alpha alpha alpha alpha\n")
file(WRITE ${WORK}/data/b.bin "b")
file(WRITE ${WORK}/list.txt "data/b.bin\n# comment\ndata/Sub/A.txt\r\n")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(${PACKWRITER} create --keys keys folder.qvp data)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "create from a folder failed: ${err}")
endif()
run(${PACKWRITER} list --keys keys folder.qvp)
if(NOT rc EQUAL 0 OR NOT out MATCHES "sub/a.txt\tlz4\t60\t" OR NOT out MATCHES "b.bin\tstored\t1\t17")
  message(FATAL_ERROR "unexpected folder listing (${rc}): ${out}${err}")
endif()

run(${PACKWRITER} create --keys keys --store --list list.txt listed.qvp)
run(${PACKWRITER} list --keys keys listed.qvp)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "data/b.bin\tstored\t1\t17\ndata/sub/a.txt\tstored\t60\t76\n")
  message(FATAL_ERROR "unexpected list-file listing (${rc}): ${out}${err}")
endif()

# Another label opens nothing; a missing input makes no archive.
file(APPEND ${WORK}/keys "pack_info_label other label 15c\n")
run(${PACKWRITER} list --keys keys listed.qvp)
if(rc EQUAL 0)
  message(FATAL_ERROR "an archive opened with the wrong label")
endif()
run(${PACKWRITER} create --keys keys missing.qvp data/none.txt)
if(rc EQUAL 0 OR EXISTS ${WORK}/missing.qvp OR NOT err MATCHES "data/none.txt does not exist")
  message(FATAL_ERROR "an archive was made from a missing file, or the file went unnamed (${rc}): ${err}")
endif()
# A file outside the base folder, or a base folder that does not exist, is refused with a message.
file(WRITE ${WORK}/../escape.txt "outside")
run(${PACKWRITER} create --keys keys outside.qvp data/../../escape.txt)
file(REMOVE ${WORK}/../escape.txt)
if(rc EQUAL 0 OR NOT err MATCHES "outside the base folder")
  message(FATAL_ERROR "a path leaving the base folder was not refused (${rc}): ${err}")
endif()
run(${PACKWRITER} create --keys keys --base ${WORK}/none nobase.qvp ${WORK}/data/b.bin)
if(rc EQUAL 0 OR NOT err MATCHES "outside the base folder")
  message(FATAL_ERROR "a missing base folder was not refused (${rc}): ${err}")
endif()

# --help prints the usage and succeeds; a command line that cannot run names what is wrong, exit code 2;
# a missing file is named.
run(${PACKWRITER} --help)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: packwriter create" OR NOT err STREQUAL "")
  message(FATAL_ERROR "--help gave (${rc}): ${out}${err}")
endif()
foreach(case
    "create --keys keys --compress x.qvp data|unknown option --compress"
    "list --keys|--keys needs a value"
    "create --keys keys --list|--list needs a value"
    "pack x.qvp data|unknown command pack"
    "create --keys keys|create needs an archive name"
    "create --keys keys lone.qvp|create needs a folder, a file or --list"
    "list --keys keys a.qvp b.qvp|list takes one archive")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 expected)
  separate_arguments(arguments)
  run(${PACKWRITER} ${arguments})
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^packwriter: ${expected}\nusage: ")
    message(FATAL_ERROR "packwriter ${case}: expected \"${expected}\" and the usage, got (${rc}): ${err}")
  endif()
endforeach()
foreach(case
    "list --keys keys none.qvp|cannot open none.qvp: no such file"
    "list --keys nokeys listed.qvp|cannot read the key settings nokeys: no such file (give one with --keys)"
    "create --keys keys --list nolist.txt l.qvp|cannot read the list nolist.txt")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 expected)
  separate_arguments(arguments)
  run(${PACKWRITER} ${arguments})
  string(FIND "${err}" "packwriter: ${expected}\n" at)
  if(NOT rc EQUAL 1 OR NOT at EQUAL 0)
    message(FATAL_ERROR "packwriter ${case}: expected \"${expected}\", got (${rc}): ${err}")
  endif()
endforeach()
