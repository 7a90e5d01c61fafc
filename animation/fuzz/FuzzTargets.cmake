# The section codecs called directly (the model file target is declared in animation/CMakeLists.txt).
qv_add_fuzz(animation_section_codec_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/SectionCodecFuzz.cpp LIBS animation
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/section_corpus LABEL animation)
