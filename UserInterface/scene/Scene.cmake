# Effects and trees drawn through the renderer's scene module, effect sounds through the sound manager.
if(NOT TARGET effect OR NOT TARGET tree_forest)
  return()
endif()
file(GLOB ui_scene_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scene/*.cpp)
qv_add_library(ui_scene ${ui_scene_sources})
target_link_libraries(ui_scene PUBLIC effect tree_forest render ui_sound)

if(QV_BUILD_TESTS)
  # Effect files and sample trees come from the effect and tree tests' own support.
  file(GLOB ui_scene_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scene/tests/*.cpp)
  qv_add_test(ui_scene_tests LABEL scene LIBS ui_scene SOURCES ${ui_scene_test_sources}
    ${PROJECT_SOURCE_DIR}/render/tests/ImageFiles.cpp ${PROJECT_SOURCE_DIR}/tree/tests/SampleTrees.cpp)
endif()
