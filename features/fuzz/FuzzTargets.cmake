# Fuzz targets of the game features; paths start at this folder.
qv_add_fuzz(features_event_box_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/EventBoxFuzz.cpp LIBS features
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/event_corpus LABEL features)
qv_add_fuzz(features_point_file_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/PointFileFuzz.cpp LIBS features
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/point_corpus LABEL features)
