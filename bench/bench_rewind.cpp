// Rewind captures of a board-sized machine state: about 250 KB laid out the
// way the PGM machine state holds it (68000 work RAM with variables, tables
// and a busy stack, video RAM with sprite lists and tile maps, palette, Z80
// RAM with code and buffers, chip registers), a few thousand bytes changed
// between captures as a running game changes them. Each capture serialises
// (copies) the state, compresses it at zlib level 1 and puts it in the ring.
// Prints the compressed size, the share of the frame budget that capturing
// every fourth frame costs, and captures per second as its last line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "frontend/fe_context.h"

namespace {

enum : size_t {
    MAIN_RAM = 0x20000, VIDEO_RAM = 0x8000, PALETTE = 0x2000, Z80_RAM = 0x10000, CHIPS = 0x4800,
    STATE_SIZE = MAIN_RAM + VIDEO_RAM + PALETTE + Z80_RAM + CHIPS,
};

std::vector<uint8_t> machine(STATE_SIZE);
std::mt19937 rng(1988);

void put16(size_t at, uint32_t v) {
    machine[at] = uint8_t(v >> 8);
    machine[at + 1] = uint8_t(v);
}

void build_machine() {
    size_t at = 0;
    // Work RAM: cleared areas, object tables of small numbers and pointers,
    // text and score tables, and a stack and buffers that look random.
    for (size_t i = 0; i < MAIN_RAM; i += 2) {
        size_t region = (i * 16) / MAIN_RAM;
        uint32_t v = 0;
        if (region < 5) v = 0;
        else if (region < 9) v = (i & 0x1F) == 0 ? 0x0081 : (i & 0x1F) == 2 ? rng() & 0xFFFE : rng() % 320;
        else if (region < 11) v = 0x2020 + (rng() % 26) * 0x0101;
        else if (region < 13) v = (i / 64) & 0xFFFF;
        else v = rng();
        put16(at + i, v);
    }
    at += MAIN_RAM;
    // Video RAM: a sprite list, then tile maps with runs of the same tile.
    uint32_t tile = 0;
    for (size_t i = 0; i < VIDEO_RAM; i += 2) {
        if (i < 0x1000) {
            put16(at + i, rng() % 4 ? rng() & 0x3FF : 0);
        } else {
            if (rng() % 6 == 0) tile = rng() & 0xFFF;
            put16(at + i, (i & 2) ? tile : 0x0010 | (rng() & 1));
        }
    }
    at += VIDEO_RAM;
    for (size_t i = 0; i < PALETTE; i += 2) {  // gradients of RGB555
        uint32_t k = uint32_t(i / 2) & 31, shade = uint32_t(i / 64) & 31;
        put16(at + i, ((k * shade / 31) << 10) | (k << 5) | shade);
    }
    at += PALETTE;
    // Z80 RAM: a sound program (skewed byte values), then mostly idle buffers.
    for (size_t i = 0; i < Z80_RAM; ++i)
        machine[at + i] = i < 0x4000 ? uint8_t(rng() % 7 ? rng() & 0x3F : rng()) : (i % 512 < 48 ? uint8_t(rng()) : 0);
    at += Z80_RAM;
    for (size_t i = 0; i < CHIPS; ++i) machine[at + i] = uint8_t(rng() % 3 ? 0 : rng());
}

// What a frame changes: objects move, the stack churns, sprites update.
void run_a_frame() {
    for (int k = 0; k < 600; ++k) {
        size_t i = (MAIN_RAM * 5 / 16 + (rng() % (MAIN_RAM * 4 / 16))) & ~size_t(1);
        put16(i, rng() % 320);
    }
    for (int k = 0; k < 1500; ++k) machine[MAIN_RAM * 13 / 16 + rng() % (MAIN_RAM * 3 / 16)] = uint8_t(rng());
    for (int k = 0; k < 400; ++k) put16(MAIN_RAM + ((rng() % 0x1000) & ~1u), rng() & 0x3FF);
}

void* save_state(size_t* size) {
    void* p = malloc(STATE_SIZE);
    if (p) memcpy(p, machine.data(), STATE_SIZE);
    *size = STATE_SIZE;
    return p;
}

}  // namespace

int main() {
    build_machine();
    memset(&fe, 0, sizeof fe);
    fe.adapter.id = "bench";
    fe.adapter.fps = 59.1856;
    fe.adapter.save_state = save_state;
    fe.desc = &fe.adapter;
    fe.set.rewind = 1;
    fe.set.rewind_mb = 64;  // the default limit
    fe.features[FEATURE_REWIND] = 1;
    fe_rewind_reset();
    // Filling the ring takes fresh memory for every snapshot; once the limit
    // is reached each capture reuses what the oldest one gave back. Both are
    // timed; the figure is the steady state a long game runs in.
    auto timed_capture = [] {
        run_a_frame();
        auto t0 = std::chrono::steady_clock::now();
        fe_rewind_capture();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    int filling = 0;
    double fill_seconds = 0;
    while (fe.rewind.bytes + STATE_SIZE <= fe.rewind.budget && filling < 4096) {
        fill_seconds += timed_capture();
        ++filling;
    }
    const int captures = 2000;
    double seconds = 0;
    for (int i = 0; i < captures; ++i) seconds += timed_capture();
    if (fe.rewind.count < 2 || fe.rewind.bytes > fe.rewind.budget) {
        printf("the ring holds %d snapshots, %llu bytes\n", fe.rewind.count, (unsigned long long)fe.rewind.bytes);
        return 1;
    }
    double per_second = captures / seconds;
    double frame_ms = 1000.0 / fe.adapter.fps;
    double share = 100.0 * (1000.0 / per_second) / (4 * frame_ms);
    double held = double(fe.rewind.bytes) / fe.rewind.count;
    printf("state %zu bytes, held %.0f bytes a snapshot (%.1f%%); %d snapshots in %d MB\n", size_t(STATE_SIZE), held,
           100.0 * held / double(STATE_SIZE), fe.rewind.count, fe.set.rewind_mb);
    printf("filling the ring: %.0f captures per second over %d captures\n", filling / fill_seconds, filling);
    printf("%.3f ms a capture; one every 4 frames costs %.2f%% of the frame budget\n", 1000.0 / per_second, share);
    fe_rewind_free();
    printf("%.0f captures per second\n", per_second);
    return 0;
}
