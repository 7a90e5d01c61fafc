# Helpers shared by every folder's CMakeLists.txt.

find_package(Threads REQUIRED)
if(QV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QV_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are not built")
    set(QV_BUILD_BENCH OFF)
  endif()
endif()

# Debian's interpreter, never one installed elsewhere on the machine.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11)
endif()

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
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads)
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
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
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

# qv_add_fuzz(name SOURCE file LIBS ... CORPUS dir LABEL label): a target defining
# LLVMFuzzerTestOneInput. Built as a libFuzzer program with QV_FUZZ under clang; otherwise linked with a
# small driver that replays every file of the corpus folder, registered as an ordinary test.
function(qv_add_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS;LABEL" "LIBS" ${ARGN})
  if(QV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${F_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    return()
  endif()
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${F_SOURCE} ${PROJECT_SOURCE_DIR}/tests/fuzz_replay/FuzzReplayMain.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT F_LABEL)
    set(F_LABEL fuzz)
  endif()
  add_test(NAME ${name}_replay COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name}_replay PROPERTIES LABELS "${F_LABEL}" TIMEOUT 300)
endfunction()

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
