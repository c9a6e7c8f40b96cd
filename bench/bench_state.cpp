// Machine-state benchmark: the board test program's set (written by the
// build) loaded through the adapter and run for a second; then the state's size, the time of a save
// (the adapter's copy that the front-end keeps, as rewind takes one every
// fourth frame), of a load (which takes its own snapshot first) and of the
// check before a load (the state read whole into the board kept for judging
// states; the first check also makes that board), as the slot scan runs it
// for each of 11 files. Its last line is the saves per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pgm/pgm_adapter.h"
#include "pgm/pgm_board.h"
#include "tests/support/program_sets.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr int WARM_FRAMES = 60;
constexpr int SAVES = 3000;
constexpr int LOADS = 1000;
constexpr int CHECKS = 1000;
constexpr double FRAME_MS = PGM_FRAME_PERIOD / 1e15;

double seconds_since(bench_clock::time_point t) {
    return std::chrono::duration<double>(bench_clock::now() - t).count();
}

}  // namespace

int main() {
    force_interpreter = true;
    char err[512] = "";
    if (!pgm_load_rom(0, program_sets::path(0).c_str(), err, sizeof err)) {
        std::fprintf(stderr, "bench_state: %s\n", err);
        return 1;
    }
    std::vector<int16_t> stereo(2 * PGM_MAX_AUDIO_FRAMES);
    for (int f = 0; f < WARM_FRAMES; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);

    size_t size = 0;
    auto t = bench_clock::now();
    for (int i = 0; i < SAVES; i++) std::free(pgm_save_state(&size));
    const double save_s = seconds_since(t) / SAVES;

    void* state = pgm_save_state(&size);
    // Seconds per call of `callback` over `times` calls; negative when one
    // refuses the state.
    auto timed = [&](int times, int (*callback)(const void*, size_t, char*, size_t)) {
        const auto start = bench_clock::now();
        for (int i = 0; i < times; i++)
            if (!callback(state, size, err, sizeof err)) return -1.0;
        return seconds_since(start) / times;
    };
    const double first_check_s = timed(1, pgm_check_state);
    const double check_s = timed(CHECKS, pgm_check_state);
    const double load_s = timed(LOADS, pgm_load_state);
    if (first_check_s < 0 || check_s < 0 || load_s < 0) {
        std::fprintf(stderr, "bench_state: %s\n", err);
        return 1;
    }
    std::free(state);
    pgm_unload();

    std::printf("state: %zu bytes\n", size);
    std::printf("save: %.1f us (%.2f%% of a frame every 4 frames)\n", save_s * 1e6, save_s * 1e3 / FRAME_MS / 4 * 100);
    std::printf("load: %.1f us\n", load_s * 1e6);
    std::printf("check: %.1f us (the first, making the judging board: %.1f us)\n", check_s * 1e6,
                first_check_s * 1e6);
    std::printf("saves per second\n%.0f\n", 1.0 / save_s);
    return 0;
}
