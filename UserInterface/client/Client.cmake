# The application shell (start-up, application object, modules "app" and "pack", resource factories)
# and the game's executable, built to bin/ of the build folder.
if(QV_WITH_LAUNCHER)
  file(GLOB client_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/client/*.cpp)
  list(REMOVE_ITEM client_sources ${CMAKE_CURRENT_SOURCE_DIR}/client/main.cpp)
  qv_add_library(client_shell ${client_sources})
  target_link_libraries(client_shell PUBLIC UserInterface)

  add_executable(quorvan ${CMAKE_CURRENT_SOURCE_DIR}/client/main.cpp)
  target_link_libraries(quorvan PRIVATE client_shell)
  set_target_properties(quorvan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

  if(QV_BUILD_TESTS AND (NOT QV_FOLDERS OR "tests" IN_LIST QV_FOLDERS))
    file(GLOB client_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/*.cpp)
    if(client_test_sources)
      qv_add_test(client_shell_tests LABEL UserInterface LIBS client_shell python_harness X11
        SOURCES ${client_test_sources})
      add_dependencies(client_shell_tests quorvan)
      target_compile_definitions(client_shell_tests PRIVATE
        QV_CLIENT_EXECUTABLE="$<TARGET_FILE:quorvan>"
        QV_CLIENT_TEST_SCRIPTS="${CMAKE_CURRENT_SOURCE_DIR}/client/tests/scripts"
        QV_SAMPLE_TOOL="${PROJECT_SOURCE_DIR}/tools/sample/make_sample.py"
        QV_PYTHON="${Python3_EXECUTABLE}"
        QV_PACKWRITER="${PROJECT_BINARY_DIR}/tools/packwriter/packwriter")
      if(NOT QV_FOLDERS OR "tools" IN_LIST QV_FOLDERS)
        add_dependencies(client_shell_tests packwriter)
      endif()
    endif()
  endif()
endif()
