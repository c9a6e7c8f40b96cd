# Shared helpers for the subsystem folders.

set(TAVREL_WARNINGS -Wall -Wextra)

# tavrel_library(NAME src...): a static library with the project's warnings.
function(tavrel_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${TAVREL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# tavrel_layered_library(NAME LAYER "layer" src... [LAYER|RECORD "layer" src...]...):
# a library of the files of its layers, listed from the bottom up, that keeps
# the list as its property TAVREL_LAYERS for its layers test
# (tavrel_layers_test). A RECORD is a layer whose files are one record split
# by what they do: they may call each other.
function(tavrel_layered_library name)
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  tavrel_library(${name} ${sources})
  set_property(TARGET ${name} PROPERTY TAVREL_LAYERS "${ARGN}")
endfunction()
