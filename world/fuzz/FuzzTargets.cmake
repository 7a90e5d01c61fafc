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

# The area files of a cell and the property files of placed objects, each played in an area.
foreach(entry areadata:AreaDataFuzz areaambience:AreaAmbienceFuzz property:PlacedPropertyFuzz)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 area_file)
  list(GET parts 1 area_source)
  qv_add_fuzz(world_${area_file}_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/${area_source}.cpp
    LIBS world mapwriter_lib CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${area_file} LABEL world)
endforeach()

# A map with cells left out, whole or a file at a time, or cut short, entered and walked over. Every input
# loads a map of nine cells: the target gets three times the common fuzzing time.
qv_add_fuzz(world_map_cells_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/MapCellsFuzz.cpp
  LIBS world mapwriter_lib CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/mapcells LABEL world TIME_FACTOR 3)
