# Shared helpers for the subsystem folders.

set(TAVREL_WARNINGS -Wall -Wextra)

# tavrel_library(NAME src...): a static library with the project's warnings.
function(tavrel_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${TAVREL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
