# Fuzz targets of the skill files: the locale's skill descriptions and skill table, and a per-skill file;
# and of the formulas they hold.
set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus)
qv_add_fuzz(player_skill_desc_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/SkillDescFuzz.cpp LIBS player
  CORPUS ${corpus}/skill_desc LABEL player)
qv_add_fuzz(player_skill_table_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/SkillTableFuzz.cpp LIBS player
  CORPUS ${corpus}/skill_table LABEL player)
qv_add_fuzz(player_skill_file_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/SkillFileFuzz.cpp LIBS player
  CORPUS ${corpus}/skill_file LABEL player)
# A skill formula's text against the program a skill record keeps of it.
qv_add_fuzz(player_skill_formula_fuzz SOURCE ${CMAKE_CURRENT_LIST_DIR}/SkillFormulaFuzz.cpp LIBS player
  CORPUS ${corpus}/skill_formula LABEL player)
