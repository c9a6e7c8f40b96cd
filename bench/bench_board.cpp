// Whole-board benchmark: the board test program's busy frame (128 sprites,
// a row scroll, all 32 voices, a busy Z80 and memory work on the 68000)
// loaded from a synthetic set and run headless for a fixed number of frames,
// once on the interpreter and once compiled; then a profile of where a
// frame's time goes. Its last line is the compiled frames per host second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pgm/pgm_board.h"
#include "tests/support/board_fixture.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr int WARM_FRAMES = 30;  // the misses of the first frames compiled
constexpr int TIMED_FRAMES = 600;
constexpr double FRAME_SECONDS = PGM_FRAME_PERIOD / 1e18;

double seconds_since(bench_clock::time_point t) {
    return std::chrono::duration<double>(bench_clock::now() - t).count();
}

std::unique_ptr<pgm_board> load_board(const board_test::program_set& set, bool compiled) {
    std::string err;
    const auto t = bench_clock::now();
    std::unique_ptr<pgm_board> b = board_test::load_program_board(set, compiled, err);
    if (!b) {
        std::fprintf(stderr, "bench_board: %s\n", err.c_str());
        return nullptr;
    }
    if (compiled) {
        if (!b->recompiler_ready) {
            std::fprintf(stderr, "bench_board: the recompiler is off (%s)\n", b->stop_reason.c_str());
            return nullptr;
        }
        std::printf("compiled: load and seed compile %.2f s, %u instructions\n", seconds_since(t),
                    b->recompiler.compiled_insns);
    }
    return b;
}

uint64_t ram_checksum(const pgm_board& b) {
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](const void* p, size_t n) {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ c[i]) * 1099511628211ULL;
    };
    mix(b.main_ram, sizeof b.main_ram);
    mix(b.sound_ram, sizeof b.sound_ram);
    mix(b.video->frame.pixels.data(), b.video->frame.pixels.size() * 2);
    return h;
}

// Host time spent in each part of the board, measured around the slot and
// timer callbacks.
struct profile {
    double main_cpu = 0, sound_cpu = 0, video = 0, sound = 0;
    timer_callback vblank = nullptr, audio = nullptr;
};
profile prof;

template <typename F>
void timed(double& into, F&& f) {
    const auto t = bench_clock::now();
    f();
    into += seconds_since(t);
}

void profiled_main_run(void* u) { timed(prof.main_cpu, [u] { maincpu_run(u); }); }
void profiled_sound_run(void* u) { timed(prof.sound_cpu, [u] { soundcpu_run(u); }); }
void profiled_vblank(void* u, int32_t p) { timed(prof.video, [&] { prof.vblank(u, p); }); }
void profiled_audio(void* u, int32_t p) { timed(prof.sound, [&] { prof.audio(u, p); }); }

double run_frames(pgm_board& b, int frames) {
    const auto t = bench_clock::now();
    for (int f = 0; f < frames; f++) b.run_frame();
    return seconds_since(t);
}

// Frames per host second over TIMED_FRAMES after the warm-up.
double measure(const char* mode, pgm_board& b) {
    run_frames(b, WARM_FRAMES);
    const double s = run_frames(b, TIMED_FRAMES);
    const double fps = TIMED_FRAMES / s;
    std::printf("%s: %d frames in %.3f s: %.1f frames per host second (%.1fx real time); "
                "%llu instructions compiled, %llu interpreted\n",
                mode, TIMED_FRAMES, s, fps, fps * FRAME_SECONDS, static_cast<unsigned long long>(b.m68k.insns_compiled),
                static_cast<unsigned long long>(b.m68k.insns_interpreted));
    return fps;
}

// A second pass with the callbacks timed; the rest is the scheduler, the
// timers and the frame loop.
void print_profile(const char* mode, pgm_board& b) {
    prof = profile();
    b.maincpu_slot.run = profiled_main_run;
    b.soundcpu_slot.run = profiled_sound_run;
    prof.vblank = b.timer_vblank->callback;
    prof.audio = b.timer_audio->callback;
    b.timer_vblank->callback = profiled_vblank;
    b.timer_audio->callback = profiled_audio;
    const double total = run_frames(b, TIMED_FRAMES);
    const double rest = total - prof.main_cpu - prof.sound_cpu - prof.video - prof.sound;
    auto share = [total](double v) { return 100.0 * v / total; };
    std::printf("%s profile, per frame %.1f us: 68000 %.1f%%, Z80 and ports %.1f%%, video %.1f%%, "
                "sound rendering %.1f%%, scheduler and timers %.1f%%\n",
                mode, 1e6 * total / TIMED_FRAMES, share(prof.main_cpu), share(prof.sound_cpu), share(prof.video),
                share(prof.sound), share(rest));
}

}  // namespace

int main() {
    const board_test::program_set set(PGM_BENCH_ROM);
    std::unique_ptr<pgm_board> interpreted = load_board(set, false);
    if (!interpreted) return 1;
    measure("interpreted", *interpreted);
    const uint64_t interpreted_sum = ram_checksum(*interpreted);
    print_profile("interpreted", *interpreted);
    int playing = 0;
    for (const ics2115_voice& v : interpreted->ics.voices) playing += v.playing() ? 1 : 0;
    std::printf("sprites drawn per frame: %d, voices playing: %d, audio rate %u Hz, Z80 main loops: %u\n",
                interpreted->video->sprite_count, playing, interpreted->audio_rate,
                unsigned(interpreted->sound_ram[0x0E06] | interpreted->sound_ram[0x0E07] << 8));
    interpreted.reset();

    std::unique_ptr<pgm_board> compiled = load_board(set, true);
    if (!compiled) return 1;
    const double fps = measure("compiled", *compiled);
    std::printf("compiled: %.2f s of compilation in all, %zu modules; state after %d frames %s the interpreter's\n",
                compiled->recompiler.compile_ms / 1000, compiled->recompiler.modules.size(), WARM_FRAMES + TIMED_FRAMES,
                ram_checksum(*compiled) == interpreted_sum ? "equals" : "DIFFERS FROM");
    print_profile("compiled", *compiled);
    std::printf("%.1f frames per host second (compiled)\n", fps);
    return 0;
}
