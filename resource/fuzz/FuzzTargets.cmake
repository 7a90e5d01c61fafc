# Fuzz targets of the resource readers (the pack archive target is declared in resource/CMakeLists.txt).
qv_add_fuzz(resource_property_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/PropertyFuzz.cpp LIBS resource
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/property_corpus LABEL resource)
