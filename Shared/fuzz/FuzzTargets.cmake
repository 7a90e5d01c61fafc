# Fuzz targets of the update core's readers of what the patch server sends (the manifest target is
# declared in Shared/CMakeLists.txt).
qv_add_fuzz(http_response_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/HttpResponseFuzz.cpp LIBS client_update
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/http_response_corpus LABEL Shared)
