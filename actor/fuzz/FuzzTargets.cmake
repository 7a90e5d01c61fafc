# Fuzz targets of the race and motion readers (the older targets are declared in actor/CMakeLists.txt).
set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus)
qv_add_fuzz(actor_race_script_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/RaceScriptFuzz.cpp LIBS actor
  CORPUS ${corpus}/race_script LABEL actor)
qv_add_fuzz(actor_motion_script_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/MotionScriptFuzz.cpp LIBS actor
  CORPUS ${corpus}/motion_script LABEL actor)
qv_add_fuzz(actor_motion_list_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/MotionListFuzz.cpp LIBS actor
  CORPUS ${corpus}/motion_list LABEL actor)
qv_add_fuzz(actor_item_files_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/ItemFilesFuzz.cpp LIBS actor
  CORPUS ${corpus}/item_files LABEL actor)
