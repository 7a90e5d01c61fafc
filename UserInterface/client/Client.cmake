# The application shell (start-up, application object, modules "app" and "pack", resource factories)
# and the game's executable, built to bin/ of the build folder.
if(QV_WITH_LAUNCHER)
  file(GLOB client_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/client/*.cpp)
  # The game layer is built into the UserInterface library, beside the stream it serves.
  list(REMOVE_ITEM client_sources ${CMAKE_CURRENT_SOURCE_DIR}/client/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/client/GameLayer.cpp)
  qv_add_library(client_shell ${client_sources})
  target_link_libraries(client_shell PUBLIC UserInterface ui ui_scene actor character player platform_web)

  add_executable(quorvan ${CMAKE_CURRENT_SOURCE_DIR}/client/main.cpp)
  target_link_libraries(quorvan PRIVATE client_shell)
  # The start-up registers the script modules "effect" and "fly", and those of the game features.
  target_link_libraries(client_shell PUBLIC effect features)
  # The game background answers the actors', projectiles' and characters' world queries.
  target_link_libraries(client_shell PUBLIC world ui_background)
  set_target_properties(quorvan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

  # The sample installation the start-up tests copy, made once per build of the client.
  set(sample_dir ${PROJECT_BINARY_DIR}/sample-installation)
  if(NOT QV_FOLDERS OR "tools" IN_LIST QV_FOLDERS)
    file(GLOB_RECURSE sample_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/sample/*)
    add_custom_command(
      OUTPUT ${sample_dir}/app.bin
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${sample_dir}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/sample/make_sample.py --out ${sample_dir}
        --packwriter ${PROJECT_BINARY_DIR}/tools/packwriter/packwriter --client $<TARGET_FILE:quorvan>
        --treewriter $<TARGET_FILE:treewriter> --itemwriter $<TARGET_FILE:itemwriter>
        --mobwriter $<TARGET_FILE:mobwriter>
        --modelwriter $<TARGET_FILE:modelwriter> --mapwriter $<TARGET_FILE:mapwriter> > /dev/null
      DEPENDS quorvan packwriter treewriter itemwriter mobwriter modelwriter mapwriter ${sample_sources}
        ${PROJECT_SOURCE_DIR}/tools/sample_server/sample_login.py
      COMMENT "Making the sample installation")
    add_custom_target(sample_installation DEPENDS ${sample_dir}/app.bin)
  endif()

  if(QV_BUILD_TESTS AND (NOT QV_FOLDERS OR "tests" IN_LIST QV_FOLDERS))
    file(GLOB client_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/*.cpp)
    if(client_test_sources)
      # The sample content's models load through the actor's renderer for programs without a GPU. A run of
      # the game end to end takes minutes on a loaded machine, several under the sanitizers: each test may
      # take a quarter of an hour before it counts as hung.
      qv_add_test(client_shell_tests LABEL UserInterface LIBS client_shell python_harness X11 Xtst actor_model_fixture recording_game_layer
        TIMEOUT 900 SOURCES ${client_test_sources})
      # Compiled alone, so that the other sources keep their batches (one of them includes X11's macros
      # after the test framework), and the interpreter's header comes first where it is included.
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/client/tests/ApplicationSeamsTest.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/ForegroundInputTest.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/SampleInterfaceTest.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/UiDraws.cpp
        TARGET_DIRECTORY client_shell_tests PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      add_dependencies(client_shell_tests quorvan)
      # The game's executable with the boxes a person answers recorded on its standard error: the runs of
      # the game that tell the player something in a box.
      add_executable(recorded_boxes_game ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/boxes/RecordedBoxesGame.cpp)
      target_link_libraries(recorded_boxes_game PRIVATE client_shell)
      target_include_directories(recorded_boxes_game PRIVATE ${PROJECT_SOURCE_DIR})
      add_dependencies(client_shell_tests recorded_boxes_game)
      set(client_test_paths
        QV_CLIENT_EXECUTABLE "$<TARGET_FILE:quorvan>"
        QV_RECORDED_BOXES_CLIENT "$<TARGET_FILE:recorded_boxes_game>"
        QV_CLIENT_TEST_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/client/tests/scripts"
        QV_PACKWRITER "${PROJECT_BINARY_DIR}/tools/packwriter/packwriter"
        QV_SAMPLE_INSTALLATION "${sample_dir}")
      if(TARGET sample_installation)
        add_dependencies(client_shell_tests sample_installation)
      endif()
      # The sample server is declared by tools/, after this folder; it needs the test servers of tests/.
      if(NOT QV_FOLDERS OR ("tools" IN_LIST QV_FOLDERS AND "tests" IN_LIST QV_FOLDERS))
        add_dependencies(client_shell_tests sample_server)
        target_compile_definitions(client_shell_tests PRIVATE QV_HAVE_SAMPLE_SERVER=1)
        list(APPEND client_test_paths QV_SAMPLE_SERVER "$<TARGET_FILE:sample_server>")
      endif()
      # The login window typed into through the display: keys come from the key typer of tools/, the
      # input method from a desktop session of the test's own.
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
      target_sources(client_shell_tests PRIVATE ${PROJECT_SOURCE_DIR}/ui/tests/IBusSession.cpp)
      target_link_libraries(client_shell_tests PRIVATE PkgConfig::GIO)
      find_package(X11)
      if(X11_XTest_FOUND AND (NOT QV_FOLDERS OR "tools" IN_LIST QV_FOLDERS))
        add_dependencies(client_shell_tests typekeys)
        target_compile_definitions(client_shell_tests PRIVATE QV_HAVE_TYPEKEYS=1)
        list(APPEND client_test_paths QV_TYPEKEYS "$<TARGET_FILE:typekeys>")
      endif()
      qv_test_paths(client_shell_tests ${client_test_paths})
      # The web page on an X server of its own; its toolkit keeps process-long state, so the label runs
      # without the leak check under the sanitizers.
      qv_add_test(web_page_tests LABEL platform_web LIBS client_shell python_harness X11 Xtst Xext
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/web/WebPageTest.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/ShellTestSupport.cpp)
      # The first page of a process, made while the frame loop goes on: a process of its own, in which
      # the page's process has not started yet.
      qv_add_test(web_page_loading_tests LABEL platform_web LIBS client_shell X11 Xtst
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/web/WebPageLoadingTest.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/ShellTestSupport.cpp)
      # The page's process is the game's executable.
      foreach(web_test web_page_tests web_page_loading_tests)
        if(TARGET ${web_test})
          qv_test_paths(${web_test} QV_CLIENT_EXECUTABLE "$<TARGET_FILE:quorvan>")
          add_dependencies(${web_test} quorvan)
        endif()
      endforeach()
      # The game layer and the player's sender over real managers: characters of the actor tests' race,
      # maps of the map writer; and a lying server's numbers through the application as the executable
      # builds it.
      if(TARGET actor_model_fixture AND (NOT QV_FOLDERS OR "tools" IN_LIST QV_FOLDERS))
        qv_add_test(game_layer_tests LABEL UserInterface
          LIBS client_shell fake_peer game_servers recording_game_layer python_harness actor_model_fixture mapwriter_lib
            X11 Xtst
          SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/GameLayerTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/HostileNumberTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/LyingServerTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/ServerListTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/MapLoadFailureTest.cpp
            ${PROJECT_SOURCE_DIR}/tests/fake_peer/GameApplicationWorld.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/ApplicationWorldTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/DisplayPointer.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/GuildEmblemTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/WorldTextsTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/ShellTestSupport.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/UiDraws.cpp
            ${PROJECT_SOURCE_DIR}/character/tests/CharacterTestSupport.cpp
            ${PROJECT_SOURCE_DIR}/actor/tests/ActorFixture.cpp
            ${PROJECT_SOURCE_DIR}/actor/tests/PoolCleanup.cpp
            ${PROJECT_SOURCE_DIR}/actor/tests/RacePoolCleanup.cpp
            ${PROJECT_SOURCE_DIR}/world/tests/PoolCleanup.cpp
            ${PROJECT_SOURCE_DIR}/render/tests/ImageFiles.cpp
            ${PROJECT_SOURCE_DIR}/tree/tests/SampleTrees.cpp
            ${PROJECT_SOURCE_DIR}/resource/tests/ResourceTestSupport.cpp
            ${PROJECT_SOURCE_DIR}/resource/tests/PackTestSupport.cpp)
        # The actor and the world tests each empty their pools under the same helper name.
        set_source_files_properties(${PROJECT_SOURCE_DIR}/world/tests/PoolCleanup.cpp
          TARGET_DIRECTORY game_layer_tests PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        # The display's headers define macros that the other sources' names collide with.
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/client/tests/layer/DisplayPointer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/UiDraws.cpp
          TARGET_DIRECTORY game_layer_tests PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
      qv_add_fuzz(settings_file_fuzz SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/client/fuzz/SettingsFileFuzz.cpp
        LIBS UserInterface CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/client/fuzz/settings_corpus LABEL UserInterface)
      qv_add_fuzz(camera_setting_fuzz SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/client/fuzz/CameraSettingFuzz.cpp
        LIBS client_shell CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/client/fuzz/camera_corpus LABEL UserInterface)
      # A fuzz program that builds the application and crashes on inputs of its own: the fuzzer's report
      # and artifact must come out past the game's crash handler. Not a fuzz target: it is only ever run on
      # those inputs.
      if(QV_FUZZ)
        add_executable(crash_hand_on_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/crash/CrashHandOnFuzz.cpp)
        target_link_options(crash_hand_on_fuzz PRIVATE -fsanitize=fuzzer)
        target_link_libraries(crash_hand_on_fuzz PRIVATE client_shell)
        target_include_directories(crash_hand_on_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
        qv_keep_gl_driver(crash_hand_on_fuzz)
        add_test(NAME crash_hand_on COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:crash_hand_on_fuzz>
          -D WORK=${CMAKE_CURRENT_BINARY_DIR}/crash_hand_on
          -P ${CMAKE_CURRENT_SOURCE_DIR}/client/tests/crash/CrashHandOn.cmake)
        set_tests_properties(crash_hand_on PROPERTIES LABELS UserInterface TIMEOUT 300)
      endif()
    endif()
  endif()
endif()
