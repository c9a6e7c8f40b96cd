# Runs the handler generator. Everything it writes lands in the build
# folder; nothing generated is committed. The handlers are cut by state
# number into M68K_HANDLER_UNITS files of about the same size (the largest
# compile of a clean build), so that the cores share them evenly and a
# change to one state recompiles only its file.
set(M68K_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${M68K_GEN_DIR})
# Every state table of every family.
file(GLOB M68K_GEN_TABLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_m68k_templates/tables/*.tbl)
set(M68K_HANDLER_UNITS 24)
set(M68K_GEN_HANDLERS ${M68K_GEN_DIR}/m68k_handler_tables.cpp)
math(EXPR m68k_last_unit "${M68K_HANDLER_UNITS} - 1")
foreach(unit RANGE ${m68k_last_unit})
  if(unit LESS 10)
    set(unit 0${unit})
  endif()
  list(APPEND M68K_GEN_HANDLERS ${M68K_GEN_DIR}/m68k_handlers_${unit}.cpp)
endforeach()
set(M68K_GEN_OUTPUTS ${M68K_GEN_HANDLERS} ${M68K_GEN_DIR}/m68k_states.h ${M68K_GEN_DIR}/m68k_templates.cpp
    ${M68K_GEN_DIR}/m68k_module_ops.cpp)
add_custom_command(
  OUTPUT ${M68K_GEN_OUTPUTS}
  COMMAND gen_m68k_templates --src ${CMAKE_CURRENT_SOURCE_DIR} --out ${M68K_GEN_DIR}
          --handler-units ${M68K_HANDLER_UNITS} --tables ${M68K_GEN_TABLES}
  DEPENDS gen_m68k_templates ${M68K_GEN_TABLES}
          ${CMAKE_CURRENT_SOURCE_DIR}/m68k_constants.inc ${CMAKE_CURRENT_SOURCE_DIR}/m68k_regs.inc
          ${CMAKE_CURRENT_SOURCE_DIR}/m68k_ops.inc ${CMAKE_CURRENT_SOURCE_DIR}/m68k_template_names.inc
  COMMENT "Generating the 68000 handlers, templates and tables"
  VERBATIM)
