# Shared helpers for the subsystem folders.

set(TAVREL_WARNINGS -Wall -Wextra)

# tavrel_library(NAME src...): a static library with the project's warnings.
function(tavrel_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${TAVREL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# Fast unit tests are labelled "unit" and, with the instruction-vector runs
# (label "vectors"), also run under the sanitizers; unit_tests builds what
# that stage needs. "long" tests are left out of ./test and run by the
# check-long target.
add_custom_target(unit_tests)

# tavrel_gtest(NAME SOURCES src... LIBS lib... [LABELS label...])
function(tavrel_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TAVREL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  if("unit" IN_LIST T_LABELS)
    add_dependencies(unit_tests ${name})
  endif()
endfunction()
