# The game background (the game's map manager over the world, with the warp, view distances, shadows,
# targets and snow) and the script module "background".
if(NOT TARGET world OR NOT TARGET character)
  return()
endif()
file(GLOB ui_background_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/background/*.cpp)
qv_add_library(ui_background ${ui_background_sources})
target_link_libraries(ui_background PUBLIC world character core)

# The tests make their maps with the map writer of tools/, configured after this folder.
if(QV_BUILD_TESTS AND (NOT QV_FOLDERS OR ("tools" IN_LIST QV_FOLDERS AND "tests" IN_LIST QV_FOLDERS)))
  file(GLOB ui_background_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/background/tests/*.cpp)
  # The collision tests give a character's actor a body sphere through the actor tests' fixture.
  qv_add_test(ui_background_tests LABEL background LIBS ui_background python_harness mapwriter_lib
    actor_model_fixture
    SOURCES ${ui_background_test_sources} ${PROJECT_SOURCE_DIR}/render/tests/ImageFiles.cpp
    ${PROJECT_SOURCE_DIR}/actor/tests/ActorFixture.cpp ${PROJECT_SOURCE_DIR}/resource/tests/ResourceTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tree/tests/SampleTrees.cpp ${PROJECT_SOURCE_DIR}/world/tests/PoolCleanup.cpp)
  qv_test_paths(ui_background_tests
    QV_BACKGROUND_TEST_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/background/tests/scripts")
endif()
