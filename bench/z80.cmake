set(BENCH_LIBS_z80 tavrel_z80)
