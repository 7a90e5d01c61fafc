# Effects and trees drawn through the renderer's scene module, effect and motion sounds through the sound
# manager, and the sound player of the map's ambience.
if(NOT TARGET effect OR NOT TARGET tree_forest OR NOT TARGET actor OR NOT TARGET world)
  return()
endif()
file(GLOB ui_scene_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scene/*.cpp)
qv_add_library(ui_scene ${ui_scene_sources})
target_link_libraries(ui_scene PUBLIC actor effect tree_forest world render ui_sound)

if(QV_BUILD_TESTS)
  # The sample trees come from the tree tests' own support.
  file(GLOB ui_scene_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scene/tests/*.cpp)
  qv_add_test(ui_scene_tests LABEL scene LIBS ui_scene SOURCES ${ui_scene_test_sources}
    ${PROJECT_SOURCE_DIR}/tree/tests/SampleTrees.cpp)
  qv_test_paths(ui_scene_tests QV_SCENE_TEST_DATA "${CMAKE_CURRENT_SOURCE_DIR}/scene/tests")
endif()
