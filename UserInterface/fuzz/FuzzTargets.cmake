# Fuzz targets of the guild mark store: blocks from the mark server and the mark image file (the packet
# checker's target is declared in UserInterface/CMakeLists.txt).
qv_add_fuzz(UserInterface_mark_block_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/GuildMarkBlockFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/mark_block_corpus LABEL UserInterface)
# Every mark image that loads is a 512 x 512 picture written, read and cut into 80 compressed blocks: the
# image target gets three times the common fuzzing time.
qv_add_fuzz(UserInterface_mark_image_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/GuildMarkImageFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/mark_image_corpus LABEL UserInterface TIME_FACTOR 3)
# What the mark server, the authentication server and a channel's server send, and the commands in chat
# lines, each read by the class that reads it in the game, without a socket. A mark list makes the mark
# images load, be cut into blocks and be saved: the mark stream target gets three times the common time.
qv_add_fuzz(UserInterface_mark_stream_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/MarkStreamFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/mark_stream_corpus LABEL UserInterface TIME_FACTOR 3)
qv_add_fuzz(UserInterface_account_connector_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/AccountConnectorFuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/fuzz_support/ScriptSeams.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/account_connector_corpus LABEL UserInterface)
qv_add_fuzz(UserInterface_channel_state_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/ChannelStateFuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/fuzz_support/ScriptSeams.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/channel_state_corpus LABEL UserInterface)
qv_add_fuzz(UserInterface_server_command_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/ServerCommandFuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/fuzz_support/ScriptSeams.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/server_command_corpus LABEL UserInterface)
qv_add_fuzz(UserInterface_locale_address_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/LocaleAddressFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/locale_address_corpus LABEL UserInterface)
# Each target's script objects answer the callbacks they define, as the game's scripts' objects do: these
# inputs make the game's objects call them (past the scripts' command parser, for the commands), and each
# callback is heard.
if(QV_BUILD_TESTS)
  foreach(entry "account_connector|login_failure|the login handler heard OnLoginFailure"
          "server_command|commands|heard BINARY_ServerCommand_Run.*heard BINARY_Cube_Open.*heard OnBlockMode"
          "channel_state|two_channels|the channel state handler heard NotifyChannelState")
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 seam_target)
    list(GET parts 1 seam_input)
    list(GET parts 2 seam_heard)
    add_test(NAME UserInterface_${seam_target}_fuzz_callbacks COMMAND UserInterface_${seam_target}_fuzz
      ${CMAKE_CURRENT_LIST_DIR}/${seam_target}_corpus/${seam_input})
    set_tests_properties(UserInterface_${seam_target}_fuzz_callbacks PROPERTIES LABELS UserInterface TIMEOUT 300
      PASS_REGULAR_EXPRESSION "${seam_heard}" FAIL_REGULAR_EXPRESSION "ERROR:|runtime error")
  endforeach()
endif()
# Server bytes through the game as the executable builds it (the application of the client shell), its
# characters dressed from the character tests' race on a map of the map writer. An input costs a whole
# game session's work, so the target gets more time to get past its seeds to new inputs.
if(TARGET client_shell AND TARGET actor_model_fixture AND TARGET mapwriter_lib AND QV_BUILD_TESTS
   AND (NOT QV_FOLDERS OR "tests" IN_LIST QV_FOLDERS))
  qv_add_fuzz(UserInterface_game_phase_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/GamePhaseFuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/fuzz_support/ScriptSeams.cpp
    LIBS client_shell actor_model_fixture mapwriter_lib GTest::gtest CORPUS ${CMAKE_CURRENT_LIST_DIR}/game_corpus
    LABEL UserInterface TIME_FACTOR 4)
  target_sources(UserInterface_game_phase_fuzz PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/fake_peer/GameApplicationWorld.cpp
    ${PROJECT_SOURCE_DIR}/character/tests/CharacterTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/actor/tests/ActorFixture.cpp ${PROJECT_SOURCE_DIR}/render/tests/ImageFiles.cpp
    ${PROJECT_SOURCE_DIR}/resource/tests/ResourceTestSupport.cpp)
  # The server's commands in chat lines reach the stream's command handler: with this input of a gift, a
  # cube and a block-mode command, the game window hears the callbacks those commands raise.
  add_test(NAME UserInterface_game_phase_fuzz_commands COMMAND UserInterface_game_phase_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/game_corpus/10fe4f0d8bacd68d91916e498d6faacb2f83612d)
  set_tests_properties(UserInterface_game_phase_fuzz_commands PROPERTIES LABELS UserInterface TIMEOUT 300
    PASS_REGULAR_EXPRESSION "heard Gift_Show.*heard BINARY_Cube_Open.*heard OnBlockMode"
    FAIL_REGULAR_EXPRESSION "ERROR:|runtime error|made the game quit")
endif()
# What the web page's process says, as the game's web page window reads it; the process is a stand-in
# that says the input and goes, started anew for every input.
if(TARGET client_shell)
  qv_add_fuzz(UserInterface_web_page_reports_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/WebPageReportsFuzz.cpp
    LIBS client_shell CORPUS ${CMAKE_CURRENT_LIST_DIR}/web_page_reports_corpus LABEL UserInterface)
endif()
# The game's orders, as the web page's process reads and carries them out: the process is the game's
# executable, on an X server of the target's own (none to be had: nothing is driven). Its web engine
# starts with the first page, and every input waits for the process to take up its orders: the target
# gets three times the common fuzzing time, and its toolkit's process-long state keeps it in the label
# that runs without the leak check.
if(TARGET client_shell AND TARGET quorvan AND QV_BUILD_TESTS AND (NOT QV_FOLDERS OR "tests" IN_LIST QV_FOLDERS))
  qv_add_fuzz(UserInterface_web_page_orders_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/WebPageOrdersFuzz.cpp
    ${PROJECT_SOURCE_DIR}/UserInterface/client/tests/ShellTestSupport.cpp
    LIBS client_shell CORPUS ${CMAKE_CURRENT_LIST_DIR}/web_page_orders_corpus LABEL platform_web TIME_FACTOR 3)
  qv_test_paths(UserInterface_web_page_orders_fuzz QV_CLIENT_EXECUTABLE "$<TARGET_FILE:quorvan>")
  add_dependencies(UserInterface_web_page_orders_fuzz quorvan)
endif()
# The localised start-up texts' file, read by section and key.
qv_add_fuzz(UserInterface_profile_string_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/ProfileStringFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/profile_string_corpus LABEL UserInterface)
