// The emulated PGM board: one record that owns the 68000 and the Z80 with
// their execute slots, the scheduler and the board's timers, the IGS023 video
// chip, the ICS2115, the real-time clock, every RAM, the ROM regions and the
// audio stream. Device callbacks are plain functions that find their board
// through `current_board`.
//
// Source files: pgm_board.cpp (record, configuration, power-on, reset),
// pgm_frame.cpp (frame timing and interrupts), pgm_memory.cpp (the 68000's
// memory map and inputs), pgm_sound.cpp (the Z80's wiring, the sound latches
// and the audio stream), pgm_state.cpp (the machine state).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "emu/scheduler.h"
#include "emu/state_stream.h"
#include "ics2115/ics2115.h"
#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_recompiler.h"
#include "pgm/pgm_rom_regions.h"
#include "pgm/serial_rtc.h"
#include "video/pgm_video.h"
#include "z80/z80_cpu.h"

// Clocks in Hz.
constexpr uint32_t PGM_MAIN_CLOCK = 20000000;
constexpr uint32_t PGM_SOUND_CLOCK = 8467200;
constexpr uint32_t PGM_ICS_CLOCK = 33868800;

// Raster geometry in attoseconds: 264 lines of 64 us, 40 of them vblank.
constexpr int32_t PGM_LINES = 264;
constexpr int32_t PGM_VISIBLE_LINES = 224;
constexpr int32_t PGM_VBLANK_LINES = PGM_LINES - PGM_VISIBLE_LINES;
constexpr int64_t PGM_LINE_PERIOD = 64000000000000LL;
constexpr int64_t PGM_FRAME_PERIOD = PGM_LINE_PERIOD * PGM_LINES;
constexpr int64_t PGM_VBLANK_PERIOD = PGM_LINE_PERIOD * PGM_VBLANK_LINES;
constexpr int64_t PGM_PIXEL_PERIOD = 100000000000LL;
// The scheduler's quantum, 1/60 s.
constexpr int64_t PGM_QUANTUM = 16666666666666666LL;

// Audio: ticks every 0.02 s; 33,075 Hz (the ICS2115 with all 32 voices) at power-on.
constexpr int64_t PGM_AUDIO_TICK = 20000000000000000LL;
constexpr uint32_t PGM_AUDIO_RATE = 33075;

// Sizes of the board's memories in bytes.
constexpr uint32_t PGM_MAIN_RAM_BYTES = 0x20000;
constexpr uint32_t PGM_VIDEO_RAM_BYTES = 0x8000;
constexpr uint32_t PGM_PALETTE_RAM_BYTES = 0x1200;
constexpr uint32_t PGM_VIDEO_REGS_BYTES = 0x10000;
constexpr uint32_t PGM_SOUND_RAM_BYTES = 0x10000;
// The 68000's ROM window (reads below it are program ROM) and main RAM's
// 1 MiB window, which mirrors the RAM; the select mask keeps CPU space out.
constexpr uint32_t PGM_MAIN_ROM_WINDOW = 0x400000;
constexpr uint32_t PGM_MAIN_RAM_AT = 0x800000;
constexpr uint32_t PGM_MAIN_RAM_SELECT = 0x1F00000;
// The program length the recompiler covers.
constexpr uint32_t PGM_PROGRAM_BYTES = 0x200000;

// Timer ids: the eight owned timers in creation order, then the temporary
// latch writes.
enum pgm_timer_id : int32_t {
    PGM_TIMER_AUDIO = 10,
    PGM_TIMER_SCANLINE = 11,
    PGM_TIMER_RTC = 12,
    PGM_TIMER_VBLANK = 13,
    PGM_TIMER_VBLANK_END = 14,
    PGM_TIMER_VISIBLE = 15,
    PGM_TIMER_ICS0 = 16,
    PGM_TIMER_ICS1 = 17,
    PGM_SYNC_LATCH1 = 20,
    PGM_SYNC_LATCH2 = 21,
    PGM_SYNC_LATCH3 = 22,
};

// The word that releases the Z80 when the 68000 writes it to its control port.
constexpr uint16_t PGM_Z80_RELEASE = 0x5050;

// The machine state: "DMGP", format 1, this build's tag, the game and the
// program's CRC-32 in a 20-byte header.
constexpr uint32_t PGM_STATE_FORMAT = 1;
constexpr uint32_t PGM_STATE_BUILD_TAG = 0x31564154;  // "TAV1"
constexpr size_t PGM_STATE_HEADER_BYTES = 20;

// The largest machine state this board writes: its fixed blocks with the
// quantum list, the active timers and the sprite list at their longest.
size_t pgm_state_max_bytes();

// Where the audio stream stands: whole seconds plus samples of that second.
struct pgm_stream_pos {
    int32_t seconds = 0;
    uint32_t samples = 0;
};

// The host's local time for the real-time clock at power-on.
using pgm_host_time_fn = void (*)(std::tm* out);
void pgm_host_local_time(std::tm* out);

struct pgm_board {
    uint8_t restore_guard = 0;
    std::vector<float> audio_out;  // mono samples of the current frame
    bool recompile_enabled = true;
    m68k_recompiler recompiler;
    bool recompiler_ready = false;
    std::string stop_reason;
    std::unique_ptr<pgm_video> video;
    bool render_enabled = true;
    rom_regions roms;
    scheduler sched;
    m68000_cpu m68k;
    z80_cpu z80;
    cpu_slot maincpu_slot;
    cpu_slot soundcpu_slot;
    ics2115_chip ics;
    serial_rtc rtc;
    // Host-order words, shown to the 68000 big-endian.
    uint16_t main_ram[PGM_MAIN_RAM_BYTES / 2] = {};
    uint16_t video_ram[PGM_VIDEO_RAM_BYTES / 2] = {};
    uint16_t palette_ram[PGM_PALETTE_RAM_BYTES / 2] = {};
    uint16_t video_regs[PGM_VIDEO_REGS_BYTES / 2] = {};
    uint8_t sound_ram[PGM_SOUND_RAM_BYTES] = {};
    uint8_t latch1 = 0;
    uint8_t latch2 = 0;
    uint8_t latch3 = 0;
    uint32_t inputs = 0;  // the front-end's input word, a set bit meaning pressed
    uint8_t dsw = 0xFF;
    uint32_t audio_rate = 0;
    int64_t attos_per_sample = 0;
    pgm_stream_pos stream_pos;
    uint64_t samples_produced = 0;
    uint32_t pending_rate = 0;
    sched_timer* timer_audio = nullptr;
    sched_timer* timer_ics0 = nullptr;
    sched_timer* timer_ics1 = nullptr;
    sched_timer* timer_rtc = nullptr;
    int64_t frame_period = 0;
    int64_t line_period = 0;
    int64_t pixel_period = 0;
    int64_t vblank_period = 0;
    emu_time frame_origin;
    emu_time vblank_end;
    sched_timer* timer_vblank = nullptr;
    sched_timer* timer_vblank_end = nullptr;
    sched_timer* timer_visible = nullptr;
    sched_timer* timer_scanline = nullptr;
    bool first_scanline = true;
    uint64_t frame_count = 0;
    bool frame_done = false;
    std::vector<sched_timer*> owned_timers;  // ids 10-17 in creation order
    pgm_host_time_fn host_time = pgm_host_local_time;

    pgm_board();
    ~pgm_board();
    pgm_board(const pgm_board&) = delete;
    pgm_board& operator=(const pgm_board&) = delete;

    // ---- record, configuration, power-on (pgm_board.cpp)
    // Verifies and reads the set at `path` into roms; false with the
    // sentence in err, roms untouched.
    bool load_roms(int32_t game, const char* path, std::string& err, const char* parent_path = nullptr);
    void power_on(const uint8_t* nvram, size_t size);
    void configure();
    void reset();
    void get_nvram(std::vector<uint8_t>& out) const;
    int64_t delay_to_offset(int64_t offset) const;

    // ---- frame timing (pgm_frame.cpp)
    void run_frame();
    void vblank();
    void scanline();
    void visible_start();
    void compile_missed();
    int32_t vpos() const;
    // now - frame_origin in attoseconds, clamped to one second either way.
    int64_t since_frame_origin() const;

    // ---- 68000 memory map (pgm_memory.cpp)
    uint16_t main_read16(uint32_t address, uint16_t mask);
    void main_write16(uint32_t address, uint16_t data, uint16_t mask);
    uint16_t read_player_inputs() const;
    uint16_t read_system_inputs() const;
    uint16_t interrupt_acknowledge(uint32_t level);
    void write_z80_control(uint16_t data);

    // ---- sound CPU and audio stream (pgm_sound.cpp)
    uint8_t sound_io_read(uint16_t port);
    void sound_io_write(uint16_t port, uint8_t data);
    void update_audio();
    void on_audio_timer();

    // ---- machine state (pgm_state.cpp)
    // Replaces `out` with the whole machine state; between frames only.
    void save_state(std::vector<uint8_t>& out) const;
    // True when the header is that of a state this board can load: this
    // format and build, this game and program.
    bool state_header_matches(const void* data, size_t size) const;
    // True when load_state would take the state. It is read whole, by the
    // load's own code, into a board kept for judging states, so the check
    // and the load never disagree and this machine is not touched.
    bool check_state(const void* data, size_t size) const;
    // True when the whole state was taken over; false with the machine as
    // it was before the call.
    bool load_state(const void* data, size_t size);

private:
    std::vector<uint8_t> rollback_snapshot_;
    mutable std::unique_ptr<pgm_board> state_judge_;
    pgm_board& state_judge() const;
    bool load_state_body(const uint8_t* data, size_t size);
    sched_state_owner scheduler_owner() const;
    bool state_is_consistent() const;
    void state_load_rollback();
};

// The board whose devices run; set by the constructor, configure and run_frame.
extern pgm_board* current_board;

// Slot, bus and timer callbacks; each acts on current_board.
void maincpu_run(void* user);
void maincpu_set_input(void* user, int32_t line, int32_t state);
void maincpu_reset(void* user);
void soundcpu_run(void* user);
void soundcpu_set_input(void* user, int32_t line, int32_t state);
void soundcpu_reset(void* user);
uint16_t main_bus_read16(void* context, uint32_t address, uint16_t mask);
void main_bus_write16(void* context, uint32_t address, uint16_t data, uint16_t mask);
uint8_t soundcpu_mem_read(void* user, uint16_t address);
void soundcpu_mem_write(void* user, uint16_t address, uint8_t data);
uint8_t soundcpu_io_read(void* user, uint16_t port);
void soundcpu_io_write(void* user, uint16_t port, uint8_t data);
void latch1_sync_write(void* user, int32_t param);
void latch2_sync_write(void* user, int32_t param);
void latch3_sync_write(void* user, int32_t param);
// The latch callback of a pending latch write saved with id 20-22, or null;
// *user becomes current_board either way.
timer_callback sync_callback_for_id(int32_t id, void** user);
void on_ics_irq(void* owner, int state);
void on_ics_rate(void* owner, uint32_t rate);
void on_ics_timer0(void* user, int32_t param);
void on_ics_timer1(void* user, int32_t param);
void on_audio_timer(void* user, int32_t param);
void on_scanline_timer(void* user, int32_t param);
void on_rtc_timer(void* user, int32_t param);
void on_vblank_timer(void* user, int32_t param);
void on_vblank_end_timer(void* user, int32_t param);
void on_visible_timer(void* user, int32_t param);

// The seed addresses of game 0, 1 or 2 for the recompiler's first
// compilation; any other index gives none.
std::vector<uint32_t> pgm_seed_table(int32_t game);
