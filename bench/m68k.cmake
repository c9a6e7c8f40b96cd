set(BENCH_LIBS_m68k tavrel_m68000)
