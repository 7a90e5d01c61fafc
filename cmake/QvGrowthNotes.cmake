# What a server can grow (scripts/unbounded): built with the system's compiler and its tests, every object
# notes through a compiler plugin what its functions call and which lists they add to, in a section the
# linker gathers into each program. The plugin is built here, named by its source's digest, so that the
# compiler cache, which sees only the options, compiles everything again when the plugin changes.
set(QV_GROWTH_PLUGIN "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QV_BUILD_TESTS AND NOT QV_SANITIZE AND NOT QV_FUZZ)
  set(growth_source ${CMAKE_SOURCE_DIR}/scripts/unbounded-plugin.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${growth_source})
  file(SHA256 ${growth_source} growth_digest)
  string(SUBSTRING ${growth_digest} 0 16 growth_digest)
  set(growth_plugin ${CMAKE_BINARY_DIR}/unbounded-plugin-${growth_digest}.so)
  if(NOT EXISTS ${growth_plugin})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=plugin
                    OUTPUT_VARIABLE growth_plugin_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -shared -fPIC -fno-rtti -O1 -I${growth_plugin_dir}/include
                            ${growth_source} -o ${growth_plugin}.new
                    RESULT_VARIABLE growth_result ERROR_VARIABLE growth_error)
    if(NOT growth_result EQUAL 0)
      message(FATAL_ERROR "The growth notes' compiler plugin does not build (gcc-12-plugin-dev?):\n${growth_error}")
    endif()
    file(RENAME ${growth_plugin}.new ${growth_plugin})
  endif()
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fplugin=${growth_plugin}>)
  set(QV_GROWTH_PLUGIN ${growth_plugin})
endif()
