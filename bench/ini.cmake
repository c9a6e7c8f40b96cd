set(BENCH_LIBS_ini tavrel_frontend)
