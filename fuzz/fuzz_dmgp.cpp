// Fuzz target: the machine state ("DMGP") loaded through the adapter's
// check_state and load_state into a running board: Tavrel's synthetic set
// around the board test program, on the interpreter, some frames in. What
// must hold: check_state passes exactly the states that load_state takes,
// refusing one without the board's own header as another version's and
// any other as damaged, and leaves the machine exactly as it was; a refused
// state leaves the machine exactly as it was (the state it saves is
// unchanged) with the adapter's sentence; what a taken state saves is taken
// back exactly, and the machine then runs a frame in which the clock ticks
// (libFuzzer's timeout catches a frame that does not end).
//
// The five RAM blocks (0x51200 bytes, copied whole and checked by nothing)
// are not part of an input: the target puts the first state's RAM in where
// the input reaches the RAM's offset, so mutations go to the fields that
// the load judges. The unit tests cut states inside the RAM.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "pgm/pgm_adapter.h"
#include "pgm/pgm_board.h"
#include "tests/support/program_sets.h"

namespace {

constexpr int BASE_FRAMES = 12;  // the program has started its sound and picture
constexpr size_t RAM_BYTES =
    PGM_MAIN_RAM_BYTES + PGM_VIDEO_RAM_BYTES + PGM_PALETTE_RAM_BYTES + PGM_VIDEO_REGS_BYTES + PGM_SOUND_RAM_BYTES;
// The layout's fixed sizes: the scheduler's fields before the quantum count,
// a quantum entry, a CPU slot block, an owned timer and a temporary-timer
// entry after its index.
constexpr size_t QUANTA_COUNT_AT = 20 + 12 + 1 + 8, QUANTUM_BYTES = 28, SLOT_BYTES = 4973, OWNED_TIMER_BYTES = 41,
                 TEMPORARY_BYTES = 37;

const char* const STATE_DAMAGED = "The state file is damaged or does not match this version.";
const char* const STATE_FOREIGN = "This state belongs to another version, ROM revision or build of the runtime.";

pgm_board* board;
std::vector<uint8_t> base;  // the machine every input is loaded over
size_t device_bytes;        // the 68000, Z80, ICS2115 and clock blocks

uint32_t le32_at(const uint8_t* d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

constexpr size_t NOWHERE = ~size_t(0);

// Where the RAM begins in `d`, walked as the load reads it; NOWHERE when the
// data ends before that.
size_t ram_offset(const uint8_t* d, size_t size) {
    if (size < QUANTA_COUNT_AT + 4) return NOWHERE;
    const uint32_t quanta = std::min<uint32_t>(le32_at(d, QUANTA_COUNT_AT), 64);
    size_t at = QUANTA_COUNT_AT + 4 + QUANTUM_BYTES * quanta + 2 * SLOT_BYTES + 4 + 8 * OWNED_TIMER_BYTES;
    if (at + 4 > size) return NOWHERE;
    const uint32_t active = std::min<uint32_t>(le32_at(d, at), 4096);
    at += 4;
    for (uint32_t i = 0; i < active; ++i) {
        if (at + 4 > size) return NOWHERE;
        at += int32_t(le32_at(d, at)) < 0 ? 4 + TEMPORARY_BYTES : 4;
    }
    at += device_bytes;
    return at <= size ? at : NOWHERE;
}

// The input with the first state's RAM put in at its offset.
void expand(const uint8_t* d, size_t size, std::vector<uint8_t>& out) {
    out.assign(d, d + size);
    const size_t ram = ram_offset(d, size);
    if (ram == NOWHERE) return;
    const size_t base_ram = ram_offset(base.data(), base.size());
    out.insert(out.begin() + long(ram), base.begin() + long(base_ram), base.begin() + long(base_ram + RAM_BYTES));
}

// A state as an input: without its RAM.
std::vector<uint8_t> compact(const std::vector<uint8_t>& s) {
    const size_t ram = ram_offset(s.data(), s.size());
    std::vector<uint8_t> out(s.begin(), s.begin() + long(ram));
    out.insert(out.end(), s.begin() + long(ram + RAM_BYTES), s.end());
    return out;
}

size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

void run_frame() {
    static int16_t stereo[PGM_MAX_AUDIO_FRAMES * 2];
    int frames = 0;
    char err[256] = "";
    FUZZ_CHECK(pgm_run_frame(stereo, &frames, err, sizeof err) == 0, "the game stopped: %s", err);
}

void load_game() {
    force_interpreter = true;
    char err[512] = "";
    FUZZ_CHECK(pgm_load_rom(0, program_sets::path(0).c_str(), err, sizeof err), "the synthetic set does not load: %s",
               err);
    board = pgm_adapter().machine.get();
}

}  // namespace

void fuzz_setup() {
    load_game();
    state_writer w;
    board->m68k.save_state(w);
    board->z80.save(w);
    board->ics.save(w);
    board->rtc.save(w);
    device_bytes = w.size();
    for (int i = 0; i < BASE_FRAMES; ++i) run_frame();
    board->save_state(base);
    const size_t ram = ram_offset(base.data(), base.size());
    FUZZ_CHECK(ram != NOWHERE && base.size() > ram + RAM_BYTES, "the layout walk runs past the state");
    for (size_t i = 0; i < PGM_MAIN_RAM_BYTES / 2; ++i)  // main RAM comes first, each word low byte first
        FUZZ_CHECK((base[ram + 2 * i] | base[ram + 2 * i + 1] << 8) == board->main_ram[i],
                   "the layout walk does not find the RAM");
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    seeds.add("frame12.dmgp", compact(base));
    // At power-on (the Z80's halt waits on its input line in a temporary
    // timer) and a frame later.
    load_game();
    std::vector<uint8_t> s;
    board->save_state(s);
    seeds.add("power-on.dmgp", compact(s));
    run_frame();
    board->save_state(s);
    seeds.add("frame1.dmgp", compact(s));
    seeds.add("header.dmgp", std::vector<uint8_t>(s.begin(), s.begin() + 20));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> state, after, again;
    expand(data, size, state);
    char err[256] = "";
    const bool own_header = state.size() >= 20 && memcmp(state.data(), base.data(), 20) == 0;
    const int checked = pgm_check_state(state.data(), state.size(), err, sizeof err);
    board->save_state(after);
    FUZZ_CHECK(after == base, "check_state changed the machine");
    if (!checked)
        FUZZ_CHECK(strcmp(err, own_header ? STATE_DAMAGED : STATE_FOREIGN) == 0,
                   "check_state refused a state with %s header with \"%s\"", own_header ? "the board's own" : "another",
                   err);

    err[0] = 0;
    const int ok = pgm_load_state(state.data(), state.size(), err, sizeof err);
    FUZZ_CHECK(board->restore_guard == 0, "the restore guard is left set");
    FUZZ_CHECK(ok == checked, "check_state says %d where load_state says %d", checked, ok);
    board->save_state(after);
    if (!ok) {
        FUZZ_CHECK(strcmp(err, STATE_DAMAGED) == 0, "load_state refused with \"%s\"", err);
        FUZZ_CHECK(after == base, "a refused state changed the machine");
        return 0;
    }
    // A device may bring a damaged field into its range (a flag to 0 or 1, a
    // register to its width): what a taken state saves has the same layout
    // and is taken back exactly.
    FUZZ_CHECK(after.size() == state.size(), "a taken state of %zu bytes saves as %zu", state.size(), after.size());
    again = after;
    FUZZ_CHECK(pgm_load_state(again.data(), again.size(), err, sizeof err), "what a taken state saves is refused");
    board->save_state(after);
    FUZZ_CHECK(after == again, "what a taken state saves is taken otherwise (first at byte %zu)",
               first_difference(after, again));
    // The clock ticks once an emulated second, which a frame does not reach:
    // its timer is made due at once, so that the tick meets what the state
    // brought in.
    const emu_time due = board->sched.now();
    board->timer_rtc->arm(emu_time_zero, 0, emu_time{1, 0});
    run_frame();
    FUZZ_CHECK(due < board->timer_rtc->expiry, "the clock's timer did not fire in the frame");
    FUZZ_CHECK(pgm_load_state(base.data(), base.size(), err, sizeof err), "the first state no longer loads: %s", err);
    board->save_state(after);
    FUZZ_CHECK(after == base, "the first state loaded back differs");
    return 0;
}
