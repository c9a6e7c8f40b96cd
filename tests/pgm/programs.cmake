# The board's test programs, assembled at build time: the Z80 sound program
# (z80asm) and the 68000 program that carries it (binutils for m68k), once
# for the tests and once as the benchmark's busy frame, and the synthetic sets
# around them. The tests and the fuzz build include this file, each building
# into its own folder. The 68000 images are plain binaries as the CPU reads
# them (big-endian words).
find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
find_program(Z80ASM z80asm REQUIRED)

set(PGM_PROGRAM_SRC ${CMAKE_CURRENT_LIST_DIR}/programs)
set(PGM_PROGRAM_DIR ${CMAKE_CURRENT_BINARY_DIR}/programs)
file(MAKE_DIRECTORY ${PGM_PROGRAM_DIR})

add_custom_command(
  OUTPUT ${PGM_PROGRAM_DIR}/sound_driver.bin
  COMMAND ${Z80ASM} -o ${PGM_PROGRAM_DIR}/sound_driver.bin ${PGM_PROGRAM_SRC}/sound_driver.z80
  DEPENDS ${PGM_PROGRAM_SRC}/sound_driver.z80
  COMMENT "Assembling the Z80 sound program")

# pgm_program(NAME [assembler options...]): NAME.bin from board_test.s.
function(pgm_program name)
  set(out ${PGM_PROGRAM_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}.bin
    COMMAND ${M68K_AS} -m68000 ${ARGN} -I ${PGM_PROGRAM_DIR} -o ${out}.o ${PGM_PROGRAM_SRC}/board_test.s
    COMMAND ${M68K_LD} -Ttext=0 -e 0 -o ${out}.elf ${out}.o
    COMMAND ${M68K_OBJCOPY} -O binary ${out}.elf ${out}.bin
    DEPENDS ${PGM_PROGRAM_SRC}/board_test.s ${PGM_PROGRAM_DIR}/sound_driver.bin
    COMMENT "Assembling the 68000 program ${name}")
endfunction()
pgm_program(board_test)
pgm_program(board_test_corvane --defsym CORVANE=1)
pgm_program(board_bench --defsym BENCH=1)
add_custom_target(pgm_program_images DEPENDS ${PGM_PROGRAM_DIR}/board_test.bin ${PGM_PROGRAM_DIR}/board_test_corvane.bin
  ${PGM_PROGRAM_DIR}/board_bench.bin)

# The three games' synthetic sets around the test program (Corvane's build of
# it for game 2), as zips and folders, written once per build tree for the
# adapter's tests and bench_state; tests only read them.
set(PGM_TEST_SETS ${CMAKE_CURRENT_BINARY_DIR}/program-sets)
add_custom_command(
  OUTPUT ${PGM_TEST_SETS}/written
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PGM_TEST_SETS}
  COMMAND make_test_romset ${PGM_TEST_SETS} --program ${PGM_PROGRAM_DIR}/board_test.bin
          --program-corvane ${PGM_PROGRAM_DIR}/board_test_corvane.bin
  COMMAND ${CMAKE_COMMAND} -E touch ${PGM_TEST_SETS}/written
  DEPENDS make_test_romset ${PGM_PROGRAM_DIR}/board_test.bin ${PGM_PROGRAM_DIR}/board_test_corvane.bin
  COMMENT "Writing the synthetic sets of the test program")
add_custom_target(pgm_test_sets DEPENDS ${PGM_TEST_SETS}/written)

# Users of the images get their paths as PGM_TEST_ROM, PGM_TEST_ROM_CORVANE
# (the same picture from Corvane's tiles) and PGM_BENCH_ROM, and the sets'
# folder as PGM_TEST_SETS.
add_library(pgm_test_programs INTERFACE)
target_compile_definitions(pgm_test_programs INTERFACE
  PGM_TEST_ROM="${PGM_PROGRAM_DIR}/board_test.bin"
  PGM_TEST_ROM_CORVANE="${PGM_PROGRAM_DIR}/board_test_corvane.bin"
  PGM_BENCH_ROM="${PGM_PROGRAM_DIR}/board_bench.bin"
  PGM_TEST_SETS="${PGM_TEST_SETS}")
add_dependencies(pgm_test_programs pgm_program_images pgm_test_sets)
