# Precompiled headers: the third-party and standard headers that nearly every test source includes are
# parsed once per build rather than once per batch.
#
# A precompiled header is only used by a compile whose language-affecting flags match the ones it was made
# with, so test programs are grouped by their compile options and definitions (their own and the usage
# requirements of everything they link), and each group shares one header. Headers are named in angle
# brackets so the generated prefix file holds no path of the checkout.
#
# Only clang uses them. gcc maps its whole precompiled header into every compile (over 100 MB with debug
# information) and saves a few per cent of an optimised batch; it also forgets that the restored headers
# are system headers and reports the standard library's inlined string copies as out of bounds.
#
# Off unless asked for: a precompiled header records the build folder it was made in, so every compile that
# uses one misses the compiler cache in any other folder (a fresh clone, CI's checkout). It saves a fifth of
# the test sources' compile time in a cold build, far less than the cache gives a build in a new folder.
option(QV_PRECOMPILE_HEADERS "Precompile the headers that most sources include (clang)" OFF)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QV_PRECOMPILE_HEADERS OFF)
endif()

set(QV_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <limits> <map> <memory> <optional> <random> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <vector>
  <unistd.h>)

# clang writes the time of each input header into a precompiled header unless told not to, and ccache
# cannot cache a header that carries them. A precompiled header names the build folder it was made in and
# is refused where that folder is gone, so it must never come from another folder's cache entry: the
# compile that makes it names its prefix header by full path behind -Xclang, which ccache leaves as it is
# and so keys the entry by the build folder.
if(QV_PRECOMPILE_HEADERS)
  list(APPEND CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -fno-pch-timestamp)
endif()

# The flags of a test program come partly from imported targets (pkg-config modules, the interpreter),
# which are only visible in the folder that found them and the folders below it. Each folder that defines
# libraries or tests writes down, when it is done, what its imported targets pass on to a compile, so that
# programs can be compared once the whole tree is configured.
function(qv_precompiled_headers_watch_folder)
  if(NOT QV_PRECOMPILE_HEADERS)
    return()
  endif()
  get_directory_property(hooked QV_PCH_HOOKED)
  if(NOT hooked)
    set_directory_properties(PROPERTIES QV_PCH_HOOKED ON)
    cmake_language(DEFER CALL qv_precompiled_headers_record_imported)
  endif()
endfunction()

# Called by qv_add_test for each test program.
function(qv_precompile_test_headers target)
  if(QV_PRECOMPILE_HEADERS)
    qv_precompiled_headers_watch_folder()
    set_property(GLOBAL APPEND PROPERTY QV_PCH_TESTS ${target})
  endif()
endfunction()

# What a linked target passes on to the compile of its users: its options, definitions and the targets it
# links in turn. A name that is neither a target seen so far nor a target visible here leaves
# <options> empty and sets <unknown>.
function(qv_pch_usage lib options definitions links unknown)
  set(${unknown} OFF PARENT_SCOPE)
  get_property(recorded GLOBAL PROPERTY QV_PCH_IMPORTED_${lib} SET)
  if(recorded)
    foreach(part options definitions links)
      get_property(value GLOBAL PROPERTY QV_PCH_IMPORTED_${part}_${lib})
      set(${${part}} "${value}" PARENT_SCOPE)
    endforeach()
    return()
  endif()
  foreach(part options definitions links)
    set(${${part}} "" PARENT_SCOPE)
  endforeach()
  if(TARGET ${lib})
    foreach(part options definitions links)
      string(TOUPPER ${part} name)
      string(REPLACE "DEFINITIONS" "COMPILE_DEFINITIONS" name ${name})
      string(REPLACE "OPTIONS" "COMPILE_OPTIONS" name ${name})
      string(REPLACE "LINKS" "LINK_LIBRARIES" name ${name})
      get_target_property(value ${lib} INTERFACE_${name})
      if(value)
        set(${${part}} "${value}" PARENT_SCOPE)
      endif()
    endforeach()
  elseif(lib MATCHES "::|^\\$<")
    set(${unknown} ON PARENT_SCOPE)
  endif()
  # Anything else is a library file or a linker flag, which passes nothing to a compile.
endfunction()

function(qv_precompiled_headers_record_imported)
  get_directory_property(imported IMPORTED_TARGETS)
  foreach(lib IN LISTS imported)
    get_property(recorded GLOBAL PROPERTY QV_PCH_IMPORTED_${lib} SET)
    if(recorded)
      continue()
    endif()
    qv_pch_usage(${lib} options definitions links unknown)
    set_property(GLOBAL PROPERTY QV_PCH_IMPORTED_options_${lib} "${options}")
    set_property(GLOBAL PROPERTY QV_PCH_IMPORTED_definitions_${lib} "${definitions}")
    set_property(GLOBAL PROPERTY QV_PCH_IMPORTED_links_${lib} "${links}")
    set_property(GLOBAL PROPERTY QV_PCH_IMPORTED_${lib} ON)
  endforeach()
endfunction()

# Sets <options> and <definitions> to everything that reaches the compile of a test program's sources
# but its include folders and its own definitions of the project's QV_ names (paths handed to the tests,
# which no precompiled header reads). <known> is OFF when a linked name could not be followed.
function(qv_pch_compile_flags target options definitions known)
  get_target_property(own_options ${target} COMPILE_OPTIONS)
  get_target_property(own_definitions ${target} COMPILE_DEFINITIONS)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_directory_property(directory_definitions DIRECTORY ${source_dir} COMPILE_DEFINITIONS)
  set(all_options ${own_options})
  set(all_definitions ${own_definitions} ${directory_definitions})
  list(FILTER all_definitions EXCLUDE REGEX "^(-D)?QV_")
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  set(${known} ON PARENT_SCOPE)
  while(pending)
    list(POP_FRONT pending lib)
    # A LINK_ONLY entry passes on nothing to the compile.
    if(lib MATCHES "^\\$<LINK_ONLY:" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    qv_pch_usage(${lib} lib_options lib_definitions lib_links unknown)
    if(unknown)
      set(${known} OFF PARENT_SCOPE)
    endif()
    list(APPEND all_options ${lib_options})
    list(APPEND all_definitions ${lib_definitions})
    list(APPEND pending ${lib_links})
  endwhile()
  # A definition given as an option is a definition; one under a condition that is false whatever the
  # build (as packages write their optional settings) is none.
  set(option_definitions ${all_options})
  list(FILTER option_definitions INCLUDE REGEX "^-D")
  list(TRANSFORM option_definitions REPLACE "^-D" "")
  list(FILTER all_options EXCLUDE REGEX "^-D")
  list(APPEND all_definitions ${option_definitions})
  list(FILTER all_definitions EXCLUDE REGEX "^\\$<\\$<BOOL:(OFF|FALSE|0)?>:|^\\$<\\$<NOT:\\$<BOOL:(ON|TRUE|1)>>:")
  foreach(part all_options all_definitions)
    list(FILTER ${part} EXCLUDE REGEX "NOTFOUND$")
    list(REMOVE_DUPLICATES ${part})
  endforeach()
  set(${options} "${all_options}" PARENT_SCOPE)
  set(${definitions} "${all_definitions}" PARENT_SCOPE)
endfunction()

# Once the tree is configured, each test program gets the header of the first program with the same
# flags, made by a small object library with those flags: the programs that use it wait for no program
# to link, and no program's own definitions go into it. Include folders do not matter, as every header
# precompiled here is a system header. A program whose flags cannot all be followed makes its own.
function(qv_attach_test_headers)
  get_property(targets GLOBAL PROPERTY QV_PCH_TESTS)
  set(count 0)
  foreach(target IN LISTS targets)
    qv_pch_compile_flags(${target} options definitions known)
    if(NOT known)
      target_precompile_headers(${target} PRIVATE ${QV_TEST_PCH_HEADERS})
      continue()
    endif()
    # Options keep their order (a later one may undo an earlier one); definitions do not depend on it.
    list(SORT definitions)
    string(MD5 group "${options}|${definitions}")
    get_property(maker GLOBAL PROPERTY QV_PCH_MAKER_${group})
    if(NOT maker)
      math(EXPR count "${count} + 1")
      set(maker qv_test_headers_${count})
      set(source ${CMAKE_BINARY_DIR}/${maker}.cpp)
      if(NOT EXISTS ${source})
        file(WRITE ${source} "// Makes the precompiled header that test programs share.\n")
      endif()
      add_library(${maker} OBJECT ${source})
      # Compiled as the test programs are: position independent for an executable.
      set_target_properties(${maker} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${maker} PRIVATE ${options} ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
      target_compile_definitions(${maker} PRIVATE ${definitions})
      target_precompile_headers(${maker} PRIVATE ${QV_TEST_PCH_HEADERS})
      set_property(GLOBAL PROPERTY QV_PCH_MAKER_${group} ${maker})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${maker})
  endforeach()

endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_attach_test_headers)
