# Fuzz targets of the guild mark store: blocks from the mark server and the mark image file (the packet
# checker's target is declared in UserInterface/CMakeLists.txt).
qv_add_fuzz(UserInterface_mark_block_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/GuildMarkBlockFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/mark_block_corpus LABEL UserInterface)
qv_add_fuzz(UserInterface_mark_image_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/GuildMarkImageFuzz.cpp
  LIBS UserInterface CORPUS ${CMAKE_CURRENT_LIST_DIR}/mark_image_corpus LABEL UserInterface)
