# Runs the handler generator. Everything it writes lands in the build
# folder; nothing generated is committed. The handlers are split over
# several translation units so that they build in parallel.
set(M68K_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${M68K_GEN_DIR})
set(M68K_GEN_TABLES
  ${PROJECT_SOURCE_DIR}/tools/gen_m68k_templates/tables/specials.tbl
  ${PROJECT_SOURCE_DIR}/tools/gen_m68k_templates/tables/line0.tbl
  ${PROJECT_SOURCE_DIR}/tools/gen_m68k_templates/tables/move.tbl)
set(M68K_GEN_HANDLERS
  ${M68K_GEN_DIR}/m68k_handlers_0.cpp ${M68K_GEN_DIR}/m68k_handlers_1.cpp
  ${M68K_GEN_DIR}/m68k_handlers_2.cpp ${M68K_GEN_DIR}/m68k_handlers_3.cpp
  ${M68K_GEN_DIR}/m68k_handlers_4.cpp ${M68K_GEN_DIR}/m68k_handlers_5.cpp
  ${M68K_GEN_DIR}/m68k_handler_tables.cpp)
set(M68K_GEN_OUTPUTS ${M68K_GEN_HANDLERS}
  ${M68K_GEN_DIR}/m68k_handlers.h ${M68K_GEN_DIR}/m68k_states.h
  ${M68K_GEN_DIR}/m68k_templates.cpp)
add_custom_command(
  OUTPUT ${M68K_GEN_OUTPUTS}
  COMMAND gen_m68k_templates --src ${CMAKE_CURRENT_SOURCE_DIR} --out ${M68K_GEN_DIR}
          --tables ${M68K_GEN_TABLES}
  DEPENDS gen_m68k_templates ${M68K_GEN_TABLES}
          ${CMAKE_CURRENT_SOURCE_DIR}/m68k_constants.inc ${CMAKE_CURRENT_SOURCE_DIR}/m68k_regs.inc
          ${CMAKE_CURRENT_SOURCE_DIR}/m68k_ops.inc ${CMAKE_CURRENT_SOURCE_DIR}/m68k_template_names.inc
  COMMENT "Generating the 68000 handlers, templates and tables"
  VERBATIM)
