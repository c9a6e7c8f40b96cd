// The three game descriptors and the callbacks behind them: loading a ROM
// set onto a new board, running it frame by frame, pacing its sound into
// 16-bit stereo, handing out its picture, its NVRAM and its machine state.
#include "pgm/pgm_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/files.h"
#include "host/log.h"
#include "pgm/pgm_board.h"
#include "pgm/pgm_games.h"
#include "pgm/pgm_rom_source.h"
#include "pgm/pgm_romset.h"

bool force_interpreter = false;

namespace {

#define PGM_INPUTS(P, D1, D2)                                                   \
    {P "p1_up", "P1 Up", 1, 0x000001, 82, -1, 11, 0},                           \
    {P "p1_down", "P1 Down", 1, 0x000002, 81, -1, 12, 0},                       \
    {P "p1_left", "P1 Left", 1, 0x000004, 80, -1, 13, 0},                       \
    {P "p1_right", "P1 Right", 1, 0x000008, 79, -1, 14, 0},                     \
    {P "p1_b1", "P1 Button A", 1, 0x000010, 29, -1, 0, 0},                      \
    {P "p1_b2", "P1 Button B", 1, 0x000020, 27, -1, 1, 0},                      \
    {P "p1_b3", "P1 Button C", 1, 0x000040, 6, -1, 2, 0},                       \
    D1                                                                          \
    {P "p1_start", "P1 Start", 1, 0x000080, 40, 30, 6, 0},                      \
    {P "p2_up", "P2 Up", 2, 0x000100, 12, -1, 11, 0},                           \
    {P "p2_down", "P2 Down", 2, 0x000200, 14, -1, 12, 0},                       \
    {P "p2_left", "P2 Left", 2, 0x000400, 13, -1, 13, 0},                       \
    {P "p2_right", "P2 Right", 2, 0x000800, 15, -1, 14, 0},                     \
    {P "p2_b1", "P2 Button A", 2, 0x001000, 9, -1, 0, 0},                       \
    {P "p2_b2", "P2 Button B", 2, 0x002000, 10, -1, 1, 0},                      \
    {P "p2_b3", "P2 Button C", 2, 0x004000, 11, -1, 2, 0},                      \
    D2                                                                          \
    {P "p2_start", "P2 Start", 2, 0x008000, 31, -1, 6, 0},                      \
    {P "coin1", "Coin 1", 1, 0x010000, 34, -1, 4, 5},                           \
    {P "coin2", "Coin 2", 2, 0x020000, 35, -1, 4, 5},                           \
    {P "test", "Test Key", 0, 0x040000, 59, -1, -1, 0},                         \
    {P "service", "Service Key", 0, 0x080000, 38, -1, -1, 5}

#define BUTTON_D(P, N, PL, BIT, KEY) {P "p" #N "_b4", "P" #N " Button D", PL, BIT, KEY, -1, 3, 0},

const fe_input inputs_tav[20] = {PGM_INPUTS("tav_", , )};
const fe_input inputs_tarr[22] = {
    PGM_INPUTS("tarr_", BUTTON_D("tarr_", 1, 1, 0x100000, 25), BUTTON_D("tarr_", 2, 2, 0x200000, 23))};
const fe_input inputs_crv[22] = {
    PGM_INPUTS("crv_", BUTTON_D("crv_", 1, 1, 0x100000, 25), BUTTON_D("crv_", 2, 2, 0x200000, 23))};

const fe_dip dips[1] = {
    {"service_mode", "Service Mode (SW1:1)", 0, 0x0001, 0x0001, 2, {{"Off", 0x0001}, {"On", 0x0000}}},
};

const fe_gadget gadgets[2] = {
    {"version", "Current Game", pgm_gadget_version},
    {"native", "Recompiled Code", pgm_gadget_native},
};

// Only bit 0 of the DIP byte (service mode, active low) reaches the board.
constexpr uint8_t DSW_FIXED_BITS = 0xFE;

const char* const STATE_FOREIGN = "This state belongs to another version, ROM revision or build of the runtime.";
const char* const STATE_DAMAGED = "The state file is damaged or does not match this version.";

// Tavrel's configured path is the Arrange version's parent; the other games
// have none.
std::string parent_path(int game) {
    // The empty string is turned into a null pointer by or_null, so the loaders are told there is
    // no parent at all.
    if (game != GAME_TAVREL_ARRANGE) return std::string();
    return fe_version_rom_path(game_info_at(GAME_TAVREL)->id);
}

// An empty string means "no parent" to the ROM loaders. The pointer is only valid while `s` lives,
// so callers keep the string in a local for the whole call.
const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Runs after a load, a reset and a state load. Samples queued for the old timeline are dropped,
// and output stays silent again until PGM_AUDIO_PREBUFFER samples have gathered.
void restart_pacing(pgm_adapter_state& a) {
    a.audio_fifo.clear();
    a.prebuffered = false;
    a.pace_fraction = 0;
}

// A board sample in 16 bits: clipped, truncated toward zero.
int16_t pcm16(float sample) {
    // Full scale maps to ±32768. For example, 0.5 gives 16384, and 1.0 gives 32768, which is
    // clipped to 32767. For -1.0, s equals -32768, fails the second test and returns -32768.
    const float s = sample * 32768.0f;
    if (s > 32767.0f) return 32767;
    if (s > -32768.0f) return int16_t(s);
    return s == s ? -32768 : 0;  // not a number: silence
}

// The descriptor's ROM callbacks carry no game index, so each game gets its own pair of thunks
// that supplies it.
int check_rom_0(const char* path, char* err, size_t errsize) { return pgm_check_rom(0, path, err, errsize); }
int check_rom_1(const char* path, char* err, size_t errsize) { return pgm_check_rom(1, path, err, errsize); }
int check_rom_2(const char* path, char* err, size_t errsize) { return pgm_check_rom(2, path, err, errsize); }
int load_rom_0(const char* path, char* err, size_t errsize) { return pgm_load_rom(0, path, err, errsize); }
int load_rom_1(const char* path, char* err, size_t errsize) { return pgm_load_rom(1, path, err, errsize); }
int load_rom_2(const char* path, char* err, size_t errsize) { return pgm_load_rom(2, path, err, errsize); }

}  // namespace

// A function-local static, created on first use. All three descriptors share it, so only one game
// can be loaded at a time.
pgm_adapter_state& pgm_adapter() {
    static pgm_adapter_state state;
    return state;
}

// Verifies the set without building a board. `message` is copied into `err` only when verification
// fails.
int pgm_check_rom(int game, const char* path, char* err, size_t errsize) {
    const std::string parent = parent_path(game);
    std::string message;
    rom_names_marked marks;
    if (verify_rom_set(game, path, message, nullptr, or_null(parent))) return 1;
    if (err && errsize) fe_give_sentence(err, errsize, message.c_str());
    return 0;
}

// Unloading first keeps at most one board alive. If the ROMs fail to load, the new board is
// dropped and `loaded` stays false, because pgm_unload cleared it.
int pgm_load_rom(int game, const char* path, char* err, size_t errsize) {
    pgm_adapter_state& a = pgm_adapter();
    pgm_unload();
    a.machine = std::make_unique<pgm_board>();
    pgm_board& b = *a.machine;
    // power_on reads this flag to decide whether to compile the 68000 program.
    b.recompile_enabled = !force_interpreter;
    // Cleared for the fresh board so that its stop reason, if any, is logged exactly once.
    a.stop_logged = false;

    const std::string parent = parent_path(game);
    std::string message;
    bool loaded;
    {
        rom_names_marked marks;
        loaded = b.load_roms(game, path, message, or_null(parent));
    }
    if (!loaded) {
        if (err && errsize) fe_fit_sentence(err, errsize, message.c_str());
        a.machine.reset();
        return 0;
    }
    // With no NVRAM image, main RAM comes from roms.sram when that region has the RAM's size;
    // otherwise it is zero. power_on also runs the recompiler and fills stop_reason if compiling
    // fails, which is why the log message comes after it.
    b.power_on(nullptr, 0);

    if (!b.stop_reason.empty()) {
        log_printf("68000 recompiler off (%s); using the interpreter", b.stop_reason.c_str());
        a.stop_logged = true;
    } else if (b.recompile_enabled) {
        log_printf("68000 program recompiled: %u instructions, %.0f ms", b.recompiler.compiled_insns,
                   b.recompiler.compile_ms);
    } else {
        log_printf("68000 on the interpreter (--interpreter)");
    }

    restart_pacing(a);
    a.loaded_game = game;
    a.loaded = true;
    a.frames_since_nvram = 0;
    // With no image recorded, pgm_nvram_changed reports a change until the front-end takes or
    // hands over an image.
    a.nvram_image.clear();
    return 1;
}

void pgm_unload() {
    pgm_adapter_state& a = pgm_adapter();
    // Moving the board out first means `machine` is null and `loaded` is false before the board is
    // destroyed. The board's destructor then clears current_board.
    std::unique_ptr<pgm_board> board = std::move(a.machine);
    a.loaded = false;
    board.reset();
}

void pgm_destroy_machine() { pgm_unload(); }

// Keeps main RAM across the reset by powering on with the board's own NVRAM image.
// recompiler_ready stays set, so the compiled code is kept. The DIP byte is applied again
// afterwards.
void pgm_reset() {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded) return;
    std::vector<uint8_t> image;
    a.machine->get_nvram(image);
    a.machine->power_on(image.data(), image.size());
    a.machine->dsw = uint8_t(a.dip_byte | DSW_FIXED_BITS);
    restart_pacing(a);
}

void pgm_set_dips(const uint16_t* banks) {
    pgm_adapter_state& a = pgm_adapter();
    if (!banks) return;
    // Only the low byte of bank 0 is kept. It is stored even with nothing loaded, so a later reset
    // or pgm_set_nvram applies it. For example, 0x0000 gives dsw 0xFE, which turns service mode
    // on.
    a.dip_byte = uint16_t(banks[0] & 0xFF);
    if (a.loaded) a.machine->dsw = uint8_t(a.dip_byte | DSW_FIXED_BITS);
}

void pgm_set_inputs(uint32_t word) {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded) return;
    // Opposite directions held together cancel out.
    for (uint32_t pair : {0x3u, 0xCu, 0x300u, 0xC00u})
        if ((word & pair) == pair) word &= ~pair;
    a.machine->inputs = word;
}

// Nothing is emitted until the FIFO holds at least 2000 samples; then all but 700 are emitted at
// once. After that, each call emits the frame's share of samples plus a correction toward a
// 700-sample backlog. The count is capped by the FIFO's size and by PGM_MAX_AUDIO_FRAMES, so
// `stereo` must hold 2 × 4096 values. Each mono sample is written to both channels.
int pgm_pace_audio(const float* fresh, size_t count, int16_t* stereo) {
    pgm_adapter_state& a = pgm_adapter();
    a.audio_fifo.insert(a.audio_fifo.end(), fresh, fresh + count);
    const int64_t n = int64_t(a.audio_fifo.size());
    int64_t want = 0;
    if (a.prebuffered) {
        // Keeps the fractional part of 558.8352 samples per frame. For example, starting from 0, k
        // = 558 and 0.8352 is carried; next time 559.6704 gives k = 559 and 0.6704 is carried.
        a.pace_fraction += PGM_SAMPLES_PER_FRAME;
        const int64_t k = int64_t(a.pace_fraction);
        a.pace_fraction -= double(k);
        // The integer division truncates toward zero. With n = 1340, want = 558 + 640/32 = 578.
        // With n = 600, want = 558 + (-100/32) = 558 - 3 = 555.
        want = k + (n - PGM_AUDIO_BACKLOG) / PGM_AUDIO_CORRECTION;
        // A negative or zero count becomes zero.
        if (want < 1) want = 0;
    } else if (n >= PGM_AUDIO_PREBUFFER) {
        a.prebuffered = true;
        want = n - PGM_AUDIO_BACKLOG;
    }
    const int64_t m = std::min({n, want, int64_t(PGM_MAX_AUDIO_FRAMES)});
    for (int64_t i = 0; i < m; i++) stereo[2 * i] = stereo[2 * i + 1] = pcm16(a.audio_fifo[size_t(i)]);
    a.audio_fifo.erase(a.audio_fifo.begin(), a.audio_fifo.begin() + m);
    return int(m);
}

// The error buffer is unused, and the call returns 0 on every path. The board leaves the frame's
// mono samples in audio_out, and *frames receives the paced count rather than the number produced.
int pgm_run_frame(int16_t* stereo, int* frames, char*, size_t) {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded) {
        if (frames) *frames = 0;
        return 0;
    }
    pgm_board& b = *a.machine;
    b.run_frame();
    a.frames_since_nvram++;
    const int m = pgm_pace_audio(b.audio_out.data(), b.audio_out.size(), stereo);
    if (frames) *frames = m;
    // The recompiler can also stop in the middle of a run. This logs that once, using the same
    // flag as the log at load time.
    if (!b.stop_reason.empty() && !a.stop_logged) {
        log_printf("68000 recompiler stopped (%s); continuing on the interpreter", b.stop_reason.c_str());
        a.stop_logged = true;
    }
    return 0;
}

// `pixels` must hold SCREEN_WIDTH × SCREEN_HEIGHT 32-bit values. The frame is black when nothing
// is loaded or no video exists.
void pgm_get_frame32(uint32_t* pixels) {
    pgm_adapter_state& a = pgm_adapter();
    if (a.loaded && a.machine->video)
        a.machine->video->frame_rgb32(pixels);
    else
        std::memset(pixels, 0, size_t(pgm_video::SCREEN_WIDTH) * pgm_video::SCREEN_HEIGHT * 4);
}

// The caller owns the malloc'd copy and frees it. The function returns null, leaving *size
// unchanged, when nothing is loaded or the copy cannot be allocated. state_buffer keeps its
// storage across saves.
void* pgm_save_state(size_t* size) {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded) return nullptr;
    a.machine->save_state(a.state_buffer);
    void* copy = std::malloc(a.state_buffer.size());
    if (!copy) return nullptr;
    std::memcpy(copy, a.state_buffer.data(), a.state_buffer.size());
    *size = a.state_buffer.size();
    return copy;
}

// Judged as the load would judge it, the running machine left as it is:
// another game's, program's or build's state says so, any other that the
// load would refuse gets the load's sentence.
int pgm_check_state(const void* data, size_t size, char* err, size_t errsize) {
    pgm_adapter_state& a = pgm_adapter();
    // The header test comes first, so a state from another game, program or build gets
    // STATE_FOREIGN before the full check runs. check_state reads the state into a separate board
    // and leaves this machine untouched.
    const char* refusal = !a.loaded || !a.machine->state_header_matches(data, size) ? STATE_FOREIGN
                          : !a.machine->check_state(data, size)                      ? STATE_DAMAGED
                                                                                     : nullptr;
    if (!refusal) return 1;
    if (err && errsize) snprintf(err, errsize, "%s", refusal);
    return 0;
}

// Every refusal, including one with nothing loaded, reports STATE_DAMAGED. Only pgm_check_state
// tells a foreign state apart from a damaged one. On failure the machine stays as it was.
int pgm_load_state(const void* data, size_t size, char* err, size_t errsize) {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded || !a.machine->load_state(data, size)) {
        if (err && errsize) snprintf(err, errsize, "%s", STATE_DAMAGED);
        return 0;
    }
    restart_pacing(a);
    return 1;
}

uint32_t pgm_fingerprint() {
    pgm_adapter_state& a = pgm_adapter();
    // This is the CRC of the loaded ROMs, or 0 with nothing loaded.
    return a.loaded ? a.machine->roms.crc : 0;
}

size_t pgm_get_nvram(void* buffer, size_t capacity) {
    pgm_adapter_state& a = pgm_adapter();
    // Nothing is written unless `buffer` holds at least PGM_MAIN_RAM_BYTES (131072 bytes). Exactly
    // that many bytes are copied, in little-endian words.
    if (!a.loaded || capacity < PGM_MAIN_RAM_BYTES) return 0;
    a.machine->get_nvram(a.nvram_image);
    std::memcpy(buffer, a.nvram_image.data(), PGM_MAIN_RAM_BYTES);
    // The copy just handed out becomes the reference for pgm_nvram_changed, and the count toward
    // the next due file restarts.
    a.frames_since_nvram = 0;
    return PGM_MAIN_RAM_BYTES;
}

int pgm_set_nvram(const void* data, size_t size) {
    pgm_adapter_state& a = pgm_adapter();
    // The size must match exactly; a shorter or longer image is refused.
    if (size != PGM_MAIN_RAM_BYTES || !a.loaded) return 0;
    const uint8_t* image = static_cast<const uint8_t*>(data);
    // Taking an image powers the board on anew from it, which also works as a reset.
    a.machine->power_on(image, size);
    a.machine->dsw = uint8_t(a.dip_byte | DSW_FIXED_BITS);
    a.nvram_image.assign(image, image + size);
    return 1;
}

int pgm_nvram_due() {
    pgm_adapter_state& a = pgm_adapter();
    // At most one file per PGM_NVRAM_INTERVAL frames since the last pgm_get_nvram or load, and
    // only when RAM differs from the last image.
    if (!a.loaded || a.frames_since_nvram < PGM_NVRAM_INTERVAL) return 0;
    return pgm_nvram_changed();
}

int pgm_nvram_changed() {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded) return 0;
    // With no image recorded yet, RAM always counts as changed.
    if (a.nvram_image.size() != PGM_MAIN_RAM_BYTES) return 1;
    std::vector<uint8_t> now;
    a.machine->get_nvram(now);
    return now != a.nvram_image ? 1 : 0;
}

int pgm_gadget_version(char* buffer, size_t size) {
    pgm_adapter_state& a = pgm_adapter();
    // With nothing loaded, the buffer is left untouched and 0 tells the caller there is no text.
    if (!a.loaded) return 0;
    snprintf(buffer, size, "%s", game_info_at(a.loaded_game)->title);
    return 1;
}

int pgm_gadget_native(char* buffer, size_t size) {
    pgm_adapter_state& a = pgm_adapter();
    if (!a.loaded) return 0;
    const pgm_board& b = *a.machine;
    // power_on leaves compiled_lookup null when recompiling is off or compilation failed.
    if (!b.m68k.compiled_lookup) {
        snprintf(buffer, size, "68000: interpreter");
        return 1;
    }
    const uint64_t c = b.m68k.insns_compiled, i = b.m68k.insns_interpreted;
    // This is the compiled share of executed instructions. For example, c = 900 and i = 100 give
    // 90.00%. With no instructions executed yet, the share is 0.
    const double share = c + i == 0 ? 0.0 : 100.0 * double(c) / double(c + i);
    snprintf(buffer, size, "68000 native %.2f%% (%u insns)", share, b.recompiler.compiled_insns);
    return 1;
}

fe_adapter* build_pgm_adapter(fe_adapter* d, int game) {
    // Any index other than 0 or 1 selects game 2, so game 5 gets Corvane's descriptor.
    const game_info& g = *game_info_at(game == 0 ? 0 : game == 1 ? 1 : 2);
    // Fields not set below stay null or zero.
    memset(d, 0, sizeof *d);
    d->id = g.id;
    d->title = g.title;
    d->subtitle = "IGS PGM - 68000 program recompiled to native code";
    d->description = g.description;
    d->rom_hint = g.archive;
    d->width = pgm_video::SCREEN_WIDTH;
    d->height = pgm_video::SCREEN_HEIGHT;
    d->aspect = 4.0 / 3.0;
    d->rotation = 3;
    // One frame is 264 lines of 64 µs, or 16.896 ms, and 1/0.016896 s gives 59.1856 frames a
    // second. At 33,075 Hz that is the 558.8352 samples per frame used for pacing.
    d->fps = 59.18560606060606;
    d->sample_rate = double(PGM_AUDIO_RATE);
    d->max_audio_frames = PGM_MAX_AUDIO_FRAMES;
    d->dip_banks = 1;
    d->players = 2;
    d->inputs = g.index == 0 ? inputs_tav : g.index == 1 ? inputs_tarr : inputs_crv;
    // These counts must match the sizes of inputs_tav (20) and of inputs_tarr and inputs_crv (22).
    d->input_count = g.index == 0 ? 20 : 22;
    d->dips = dips;
    d->dip_count = 1;
    d->gadgets = gadgets;
    d->gadget_count = 2;
    d->check_rom = g.index == 0 ? check_rom_0 : g.index == 1 ? check_rom_1 : check_rom_2;
    d->load_rom = g.index == 0 ? load_rom_0 : g.index == 1 ? load_rom_1 : load_rom_2;
    d->unload = pgm_unload;
    d->reset = pgm_reset;
    d->set_dips = pgm_set_dips;
    d->set_inputs = pgm_set_inputs;
    d->run_frame = pgm_run_frame;
    d->get_frame32 = pgm_get_frame32;
    d->save_state = pgm_save_state;
    d->check_state = pgm_check_state;
    d->load_state = pgm_load_state;
    d->max_state_size = pgm_state_max_bytes();
    d->fingerprint = pgm_fingerprint;
    d->runtime_version = "0.1.0";
    d->get_nvram = pgm_get_nvram;
    d->set_nvram = pgm_set_nvram;
    d->nvram_due = pgm_nvram_due;
    d->nvram_changed = pgm_nvram_changed;
    d->profile_id = g.id;
    return d;
}
