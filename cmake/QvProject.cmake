# Helpers shared by every folder's CMakeLists.txt.

find_package(Threads REQUIRED)
if(QV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  set(QV_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QvSuiteTests.cmake")
endif()
if(QV_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are not built")
    set(QV_BUILD_BENCH OFF)
  endif()
endif()

# A fuzz build instruments every library, test and tool for libFuzzer's coverage and checks it with the
# address and undefined-behaviour sanitizers; only the fuzz programs link libFuzzer's driver. One such
# build serves both the sanitizer run of the whole suite and the fuzz runs.
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(NOT QV_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Every test program links the same large static libraries; lld does that several times faster than the
# system's default linker.
option(QV_USE_LLD "Link with lld when it is installed" ON)
if(QV_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QV_HAVE_LLD)
  if(QV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

include(QvPrecompiledHeaders)

# Test executables whose code starts threads. scripts/test builds these, and only these, a second time
# under ThreadSanitizer and runs them there; add a test executable here when its library starts threads.
set(QV_THREAD_TESTS resource_tests client_update_tests launcher_tests animation_tests character_tests)

# Test suites that run in processes of their own instead of in a batch with their program's other suites
# (QvSuiteTests.cmake): StaticDefaults reads what a fresh process starts with, DownloadedGuildEmblems
# starts the packs as the game does, which sets process-wide switches; scripts/test selects the others by
# name to run them without the leak check. Such a suite of more than a few tests (the game's
# end-to-end runs) is split in shards that run side by side.
set(QV_OWN_PROCESS_SUITES StaticDefaults StartupEndToEndTest WeaponTracePixels Skinning/ModelPixels WorldPixels
  PlacedObjectPixels MiniMapPixels SampleForestPixels SeeThroughPixels DownloadedGuildEmblems)

# Debian's interpreter, never one installed elsewhere on the machine.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11)
endif()

# Sources share most of their headers, so libraries and test programs compile them in batches: each batch
# is one compiler run that parses the common headers once. A source that cannot share a batch (a file-local
# name of it clashes with a neighbour's) is marked SKIP_UNITY_BUILD_INCLUSION. Batching trades the rebuild
# of one changed file for the rebuild of its batch.
option(QV_UNITY_LIBS "Compile the sources of each library in batches" ON)
option(QV_UNITY_TESTS "Compile the sources of each test program in batches" ON)
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a batched library or test program")

# gcc takes a batched source for a header and warns of every class that has a member of a type in an
# anonymous namespace; each source still joins one batch only, so nothing is defined twice.
function(qv_batch_sources target enabled)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${enabled} UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
  if(enabled)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# qv_add_library(name [sources...]): a static library from the given sources, or from every .cpp/.c in the
# folder (tests/ excluded) when none are given. The project root is on the include path, so headers are
# included as "folder/Header.h".
function(qv_add_library name)
  set(sources ${ARGN})
  if(NOT sources)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER sources EXCLUDE REGEX "/tests/")
    list(FILTER sources EXCLUDE REGEX "/fuzz/")
  endif()
  add_library(${name} STATIC ${sources})
  qv_precompiled_headers_watch_folder()
  qv_batch_sources(${name} ${QV_UNITY_LIBS})
  # Every script module names its method table and module definition alike (g_methods, g_module) and
  # its functions after the script's names: a source that defines a module or a method table compiles
  # alone.
  if(QV_UNITY_LIBS)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        file(STRINGS ${source} module_definition REGEX "PyModuleDef |PyMethodDef [A-Za-z_]+\\[" LIMIT_COUNT 1)
        if(module_definition)
          set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()

# Test sources compile without optimisation: optimising their long expanded test bodies costs a fifth of
# their compile time and more than the tests ever run, and the code under test keeps the build type's level.
set(QV_TEST_OPTIMIZE "-O0" CACHE STRING "Optimisation flag of test sources (libraries keep the build type's)")

# qv_keep_gl_driver(target): in the leak-checked build, the program holds the software GL driver loaded
# for its whole run (tests/sanitizer_support/KeepGlDriverLoaded.cpp).
function(qv_keep_gl_driver target)
  if(NOT QV_FUZZ)
    return()
  endif()
  if(NOT TARGET qv_keep_gl_driver_object)
    add_library(qv_keep_gl_driver_object OBJECT
      ${PROJECT_SOURCE_DIR}/tests/sanitizer_support/KeepGlDriverLoaded.cpp)
  endif()
  target_link_libraries(${target} PRIVATE qv_keep_gl_driver_object ${CMAKE_DL_LIBS})
endfunction()

# qv_add_test(name LABEL label SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
# With no SOURCES, every .cpp under the current folder's tests/ is used.
function(qv_add_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB_RECURSE T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  # Batched, test sources take a third of the compile time of one file each.
  qv_batch_sources(${name} ${QV_UNITY_TESTS})
  target_compile_options(${name} PRIVATE ${QV_TEST_OPTIMIZE})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  qv_keep_gl_driver(${name})
  qv_precompile_test_headers(${name})
  # CTest tests running batches of suites, registered once the program is linked (see QvSuiteTests.cmake).
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  string(JOIN "," own_process ${QV_OWN_PROCESS_SUITES})
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS "${suites_file}"
    COMMAND "${CMAKE_COMMAND}"
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>"
      -D "TEST_PROGRAM=${name}"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TEST_LABELS=${T_LABEL}"
      -D "TEST_TIMEOUT=${T_TIMEOUT}"
      -D "TEST_OWN_PROCESS=${own_process}"
      -D "CTEST_FILE=${suites_file}"
      -P "${QV_SUITE_TESTS_SCRIPT}"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# qv_test_paths(target NAME path [NAME path ...]): files and programs a test or benchmark finds by absolute
# path (a script folder of the checkout, a tool in the build folder). Each NAME becomes a constant string
# (declared in tests/TestPaths.h) defined in one small source written into the build folder, so that the
# folders' paths never reach the command line or the text of the program's other sources: those compile
# alike, and so come from the compiler cache, in every clone of the repository. A path may be a generator
# expression such as $<TARGET_FILE:tool>. The source compiles on its own, outside the program's batches.
function(qv_test_paths target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(text "// Written by the build: the paths of this build folder and its checkout.\n")
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "qv_test_paths(${target}): expected NAME path pairs, got: ${ARGN}")
  endif()
  while(pairs)
    list(POP_FRONT pairs name path)
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(APPEND text "extern const char ${name}[] = \"${path}\";\n")
  endwhile()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT "${text}")
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES
    GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# qv_add_bench(name SOURCES ... LIBS ...): a Google Benchmark program (not run by the tests).
function(qv_add_bench name)
  if(NOT QV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  # A benchmark whose library folder is not configured (QV_FOLDERS) is left out rather than failing to link.
  foreach(lib IN LISTS B_LIBS)
    if(NOT lib MATCHES "::" AND NOT TARGET ${lib})
      message(STATUS "${name}: ${lib} is not configured, benchmark left out")
      return()
    endif()
  endforeach()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# qv_add_fuzz(name SOURCE file... LIBS ... CORPUS dir LABEL label [TIME_FACTOR n] [QUIET_STDERR]): a target
# defining LLVMFuzzerTestOneInput. Built as a libFuzzer program with QV_FUZZ under clang; otherwise linked
# with a small driver that replays every file of the corpus folder, registered as an ordinary test. A target
# whose every input takes long (a whole tree grown, a connection driven through its phases) gets n times
# the fuzzing time of the others in scripts/test (1 by default). QUIET_STDERR: the code under test writes
# to stderr for every input it refuses; the fuzzer sends that nowhere and keeps its own output and the
# sanitizers' reports (tests/fuzz_support/QuietStderr.cpp).
function(qv_add_fuzz name)
  cmake_parse_arguments(F "QUIET_STDERR" "CORPUS;LABEL;TIME_FACTOR" "SOURCE;LIBS" ${ARGN})
  if(NOT F_LABEL)
    set(F_LABEL fuzz)
  endif()
  if(NOT F_TIME_FACTOR)
    set(F_TIME_FACTOR 1)
  endif()
  # Every fuzz program's error log goes nowhere: an error-log line per refused input would flood the
  # terminal at the fuzzer's pace.
  list(APPEND F_SOURCE ${PROJECT_SOURCE_DIR}/tests/fuzz_support/QuietErrorLog.cpp)
  if(F_QUIET_STDERR AND QV_FUZZ)
    list(APPEND F_SOURCE ${PROJECT_SOURCE_DIR}/tests/fuzz_support/QuietStderr.cpp)
  endif()
  if(QV_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    qv_keep_gl_driver(${name})
    set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS ${name})
    set_property(GLOBAL PROPERTY QV_FUZZ_CORPUS_${name} ${F_CORPUS})
    set_property(GLOBAL PROPERTY QV_FUZZ_TIME_FACTOR_${name} ${F_TIME_FACTOR})
    if(QV_BUILD_TESTS)
      # Runs every corpus input once, as the replay driver does in other builds.
      add_test(NAME ${name}_replay COMMAND ${name} -runs=0 ${F_CORPUS})
      set_tests_properties(${name}_replay PROPERTIES LABELS "${F_LABEL}" TIMEOUT 300)
    endif()
    return()
  endif()
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  # The replay driver is compiled once and linked into every fuzz program.
  if(NOT TARGET qv_fuzz_replay_main)
    add_library(qv_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz_replay/FuzzReplayMain.cpp)
  endif()
  add_executable(${name} ${F_SOURCE})
  target_link_libraries(${name} PRIVATE qv_fuzz_replay_main ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name}_replay COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name}_replay PROPERTIES LABELS "${F_LABEL}" TIMEOUT 300)
endfunction()

# At the end of the configure step, after every folder: the fuzz targets that a library folder declares in
# its fuzz/FuzzTargets.cmake (included here rather than from the library's own CMakeLists.txt, so that they
# may need libraries of later folders). Paths in those files start at CMAKE_CURRENT_LIST_DIR.
function(qv_add_fuzz_folders)
  foreach(folder IN LISTS QV_ALL_FOLDERS)
    if(QV_FOLDERS AND NOT folder IN_LIST QV_FOLDERS)
      continue()
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/fuzz/FuzzTargets.cmake)
      include(${PROJECT_SOURCE_DIR}/${folder}/fuzz/FuzzTargets.cmake)
    endif()
  endforeach()
  qv_write_build_lists()
endfunction()

# Lists for scripts/test what this build holds: fuzz_targets.txt has
# one "program<TAB>corpus folder<TAB>time factor" line per fuzz program, thread_tests.txt one
# "target<TAB>program" line per configured executable of QV_THREAD_TESTS.
function(qv_write_build_lists)
  set(fuzz "")
  get_property(targets GLOBAL PROPERTY QV_FUZZ_TARGETS)
  foreach(name IN LISTS targets)
    get_property(corpus GLOBAL PROPERTY QV_FUZZ_CORPUS_${name})
    get_property(factor GLOBAL PROPERTY QV_FUZZ_TIME_FACTOR_${name})
    string(APPEND fuzz "$<TARGET_FILE:${name}>\t${corpus}\t${factor}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${fuzz}")
  set(threads "")
  foreach(name IN LISTS QV_THREAD_TESTS)
    if(TARGET ${name})
      string(APPEND threads "${name}\t$<TARGET_FILE:${name}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/thread_tests.txt CONTENT "${threads}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_add_fuzz_folders)

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(qv_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
