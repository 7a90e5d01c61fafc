# Sound: the sound manager over the audio layer, sound-set files and the script module "snd".
file(GLOB ui_sound_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sound/*.cpp)
qv_add_library(ui_sound ${ui_sound_sources})
target_link_libraries(ui_sound PUBLIC core resource platform_audio)

if(QV_BUILD_TESTS AND (NOT QV_FOLDERS OR "tests" IN_LIST QV_FOLDERS))
  file(GLOB ui_sound_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sound/tests/*.cpp)
  qv_add_test(ui_sound_tests LABEL sound LIBS ui_sound python_harness SOURCES ${ui_sound_test_sources})
  qv_test_paths(ui_sound_tests QV_SOUND_TEST_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/sound/tests/scripts")
  qv_add_fuzz(sound_information_fuzz SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/sound/fuzz/SoundInformationFuzz.cpp
    LIBS ui_sound CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/sound/fuzz/corpus LABEL sound)
endif()
