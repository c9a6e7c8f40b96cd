# Runs the handler generator. Everything it writes lands in the build
# folder; nothing generated is committed. The handlers come in one file per
# opcode line (and one for the special states), so that a change to one
# family recompiles only its lines and the lines build in parallel.
set(M68K_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${M68K_GEN_DIR})
# Every state table of every family.
file(GLOB M68K_GEN_TABLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_m68k_templates/tables/*.tbl)
set(M68K_GEN_HANDLERS ${M68K_GEN_DIR}/m68k_handler_tables.cpp)
foreach(unit special line0 line1 line2 line3 line4 line5 line6 line7 line8 line9 lineb linec lined linee)
  list(APPEND M68K_GEN_HANDLERS ${M68K_GEN_DIR}/m68k_handlers_${unit}.cpp)
endforeach()
set(M68K_GEN_OUTPUTS ${M68K_GEN_HANDLERS} ${M68K_GEN_DIR}/m68k_states.h ${M68K_GEN_DIR}/m68k_templates.cpp
    ${M68K_GEN_DIR}/m68k_module_ops.cpp)
add_custom_command(
  OUTPUT ${M68K_GEN_OUTPUTS}
  COMMAND gen_m68k_templates --src ${CMAKE_CURRENT_SOURCE_DIR} --out ${M68K_GEN_DIR}
          --tables ${M68K_GEN_TABLES}
  DEPENDS gen_m68k_templates ${M68K_GEN_TABLES}
          ${CMAKE_CURRENT_SOURCE_DIR}/m68k_constants.inc ${CMAKE_CURRENT_SOURCE_DIR}/m68k_regs.inc
          ${CMAKE_CURRENT_SOURCE_DIR}/m68k_ops.inc ${CMAKE_CURRENT_SOURCE_DIR}/m68k_template_names.inc
  COMMENT "Generating the 68000 handlers, templates and tables"
  VERBATIM)
