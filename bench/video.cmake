set(BENCH_LIBS_video tavrel_video)
