# The cell files, each read among the sound files of a small map made by the map writer of tools/.
if(NOT TARGET mapwriter_lib)
  return()
endif()
foreach(entry height:CellHeightFuzz tile:CellTileFuzz attr:CellAttrFuzz water:CellWaterFuzz
        shadowmap:CellShadowMapFuzz areaproperty:CellAreaPropertyFuzz)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 cell_file)
  list(GET parts 1 cell_source)
  qv_add_fuzz(world_cell_${cell_file}_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/${cell_source}.cpp
    LIBS world mapwriter_lib CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${cell_file} LABEL world)
endforeach()
