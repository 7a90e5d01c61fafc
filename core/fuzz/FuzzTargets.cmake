# Fuzz targets of the core's text readers (the older targets are declared in core/CMakeLists.txt).
set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus)
qv_add_fuzz(core_text_lines_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/TextLinesFuzz.cpp LIBS core
  CORPUS ${corpus}/text_lines LABEL core)
qv_add_fuzz(core_key_settings_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/KeySettingsFuzz.cpp LIBS core
  CORPUS ${corpus}/key_settings LABEL core QUIET_STDERR)
qv_add_fuzz(core_code_page_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/CodePageFuzz.cpp LIBS core
  CORPUS ${corpus}/code_page LABEL core)
qv_add_fuzz(core_command_line_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/CommandLineFuzz.cpp LIBS core
  CORPUS ${corpus}/command_line LABEL core)
qv_add_fuzz(core_error_log_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/ErrorLogFuzz.cpp LIBS core
  CORPUS ${corpus}/error_log LABEL core)
