// The board record: construction, configuration of the scheduler, slots,
// devices and timers, power-on and reset, and where in the frame a moment lies.
#include "pgm/pgm_board.h"

#include <algorithm>
#include <cstring>

pgm_board* current_board = nullptr;

void pgm_host_local_time(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, out);
}

pgm_board::pgm_board() {
    current_board = this;
    m68k.init();
}

pgm_board::~pgm_board() {
    if (current_board == this) current_board = nullptr;
}

// ---- slot callbacks of the 68000

void maincpu_run(void*) { current_board->m68k.run(); }
void maincpu_set_input(void*, int32_t line, int32_t state) { current_board->m68k.set_input(line, state); }
void maincpu_reset(void*) { current_board->m68k.reset(); }

void on_rtc_timer(void*, int32_t) { current_board->rtc.tick(); }

bool pgm_board::load_roms(int32_t game, const char* path, std::string& err, const char* parent_path) {
    return load_rom_regions(game, path, &roms, err, parent_path);
}

void pgm_board::power_on(const uint8_t* nvram, size_t size) {
    frame_count = 0;
    std::memset(main_ram, 0, sizeof main_ram);
    std::memset(video_ram, 0, sizeof video_ram);
    std::memset(palette_ram, 0, sizeof palette_ram);
    std::memset(video_regs, 0, sizeof video_regs);
    std::memset(sound_ram, 0, sizeof sound_ram);
    latch1 = latch2 = latch3 = 0;

    // NVRAM images hold each word low byte first on every host.
    if (nvram && size == PGM_MAIN_RAM_BYTES)
        get_le16_words(main_ram, nvram, PGM_MAIN_RAM_BYTES / 2);
    else if (roms.sram.size() == PGM_MAIN_RAM_BYTES)
        get_le16_words(main_ram, roms.sram.data(), PGM_MAIN_RAM_BYTES / 2);

    std::tm t{};
    (host_time ? host_time : pgm_host_local_time)(&t);
    rtc.set_clock(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday + 1, t.tm_hour, t.tm_min, t.tm_sec);

    video.reset();
    video = std::make_unique<pgm_video>();
    video->start(roms.tiles.data(), uint32_t(roms.tiles.size()), roms.sprcol.data(), 0x800000,
                 uint32_t(roms.sprcol.size()), roms.sprmask.data(), 0x400000, uint32_t(roms.sprmask.size()),
                 main_ram, video_ram, video_regs, palette_ram);

    configure();
    reset();

    m68k.compiled_lookup = nullptr;
    m68k.compiled_lookup_context = nullptr;
    if (!recompile_enabled) return;
    if (!recompiler_ready) {
        // The recompiler reads the program words straight from the region,
        // as the bus returns them for every address below its length.
        recompiler.reset(roms.maincpu.size() >= PGM_PROGRAM_BYTES / 2 ? roms.maincpu.data() : nullptr,
                         roms.maincpu.size() >= PGM_PROGRAM_BYTES / 2 ? PGM_PROGRAM_BYTES : 0, m68k.decode_table);
        recompiler.plain_memory = m68k.bus.direct_rom_bytes || m68k.bus.direct_ram;
        stop_reason.clear();
        const std::vector<uint32_t> seeds = pgm_seed_table(roms.game);
        char reason[512] = "";
        recompiler_ready = recompiler.compile_seeds(seeds.data(), seeds.size(), reason, sizeof reason);
        if (!recompiler_ready) stop_reason = reason;
    }
    if (recompiler_ready) {
        m68k.compiled_lookup = m68k_recompiler::lookup;
        m68k.compiled_lookup_context = &recompiler;
    }
}

namespace {

sched_timer* make_timer(pgm_board& b, timer_callback callback, int32_t id) {
    sched_timer* t = b.sched.new_timer(callback, &b, id);
    b.owned_timers.push_back(t);
    return t;
}

// Back to the slot defaults, then set up on the board's scheduler.
void setup_slot(pgm_board& b, cpu_slot& slot, const char* name, uint32_t clock, int32_t* counter,
                void (*run)(void*), void (*set_input)(void*, int32_t, int32_t), void (*reset)(void*)) {
    slot = cpu_slot();
    slot.setup(&b.sched, name, clock);
    slot.cycle_counter = counter;
    slot.run = run;
    slot.set_input = set_input;
    slot.reset = reset;
    slot.user = &b;
}

constexpr emu_time attoseconds(int64_t a) { return emu_time{0, a}; }

}  // namespace

void pgm_board::configure() {
    current_board = this;
    sched.init();
    owned_timers.clear();

    timer_audio = make_timer(*this, ::on_audio_timer, PGM_TIMER_AUDIO);
    timer_audio->arm(attoseconds(PGM_AUDIO_TICK), 0, attoseconds(PGM_AUDIO_TICK));

    setup_slot(*this, maincpu_slot, "maincpu", PGM_MAIN_CLOCK, &m68k.m_icount, maincpu_run, maincpu_set_input,
               maincpu_reset);
    m68k.slot = &maincpu_slot;
    m68k.bus.read16 = main_bus_read16;
    m68k.bus.write16 = main_bus_write16;
    m68k.bus.context = nullptr;
    // ROM reads and main RAM reads and writes do nothing but return or merge
    // the word (main_read16, main_write16), so compiled code reaches them
    // directly; RAM is mirrored through its 1 MiB window.
    m68k.bus.direct_rom = roms.maincpu.data();
    m68k.bus.direct_rom_bytes = uint32_t(std::min<size_t>(roms.maincpu.size() * 2, PGM_MAIN_ROM_WINDOW));
    m68k.bus.direct_ram = main_ram;
    m68k.bus.direct_ram_base = PGM_MAIN_RAM_AT;
    m68k.bus.direct_ram_select = PGM_MAIN_RAM_SELECT;
    m68k.bus.direct_ram_mask = PGM_MAIN_RAM_BYTES - 2;
    m68k.start();

    timer_scanline = make_timer(*this, on_scanline_timer, PGM_TIMER_SCANLINE);

    setup_slot(*this, soundcpu_slot, "soundcpu", PGM_SOUND_CLOCK, &z80.cycles, soundcpu_run, soundcpu_set_input,
               soundcpu_reset);
    z80.slot = &soundcpu_slot;
    z80.mem_read = soundcpu_mem_read;
    z80.mem_write = soundcpu_mem_write;
    z80.port_read = soundcpu_io_read;
    z80.port_write = soundcpu_io_write;
    z80.user = this;
    z80.init();

    timer_rtc = make_timer(*this, on_rtc_timer, PGM_TIMER_RTC);
    timer_rtc->arm(emu_time{1, 0}, 0, emu_time{1, 0});
    rtc.init();

    frame_period = PGM_FRAME_PERIOD;
    vblank_period = PGM_VBLANK_PERIOD;
    line_period = PGM_LINE_PERIOD;
    pixel_period = PGM_PIXEL_PERIOD;

    timer_vblank = make_timer(*this, on_vblank_timer, PGM_TIMER_VBLANK);
    timer_vblank_end = make_timer(*this, on_vblank_end_timer, PGM_TIMER_VBLANK_END);
    timer_visible = make_timer(*this, on_visible_timer, PGM_TIMER_VISIBLE);
    frame_origin = emu_time_zero;
    vblank_end = emu_time_add(frame_origin, attoseconds(vblank_period));
    timer_vblank->arm(attoseconds(delay_to_offset(0)), 0, emu_time_never);
    timer_visible->arm(attoseconds(delay_to_offset(PGM_VBLANK_LINES * line_period)), 0, emu_time_never);

    timer_ics0 = make_timer(*this, on_ics_timer0, PGM_TIMER_ICS0);
    timer_ics1 = make_timer(*this, on_ics_timer1, PGM_TIMER_ICS1);
    ics.owner = this;
    ics.irq_callback = on_ics_irq;
    ics.rate_callback = on_ics_rate;
    ics.start(PGM_ICS_CLOCK, roms.ics.data(), uint32_t(roms.ics.size()), timer_ics0, timer_ics1);

    audio_rate = PGM_AUDIO_RATE;
    attos_per_sample = (ATTOSECONDS_PER_SECOND + PGM_AUDIO_RATE - 1) / PGM_AUDIO_RATE;
    stream_pos = pgm_stream_pos();
    samples_produced = 0;
    pending_rate = 0;

    sched.order_slots();
    sched.add_quantum(PGM_QUANTUM, emu_time_never);
}

void pgm_board::reset() {
    maincpu_slot.after_reset();
    m68k.reset();
    first_scanline = true;
    timer_scanline->arm(emu_time_zero, 0, emu_time_never);
    soundcpu_slot.after_reset();
    z80.reset();
    rtc.reset();
    ics.reset();
    maincpu_slot.clear_input_queues();
    soundcpu_slot.clear_input_queues();
    // The Z80 waits for the 68000 to write its control word.
    soundcpu_slot.set_line_state(LINE_HALT, LINE_ASSERT);
}

void pgm_board::get_nvram(std::vector<uint8_t>& out) const {
    out.resize(PGM_MAIN_RAM_BYTES);
    put_le16_words(out.data(), main_ram, PGM_MAIN_RAM_BYTES / 2);
}

int64_t pgm_board::since_frame_origin() const {
    const emu_time d = emu_time_sub(sched.now(), frame_origin);
    if (d.seconds == 0) return d.attoseconds;
    if (d.seconds == -1) return d.attoseconds - ATTOSECONDS_PER_SECOND;
    return d.seconds > 0 ? ATTOSECONDS_PER_SECOND : -ATTOSECONDS_PER_SECOND;
}

// The next moment, strictly after now less half a pixel, that lies `offset`
// after the frame origin modulo the frame.
int64_t pgm_board::delay_to_offset(int64_t offset) const {
    const int64_t d = since_frame_origin();
    int64_t t = offset;
    if (t <= d + pixel_period / 2) t += frame_period;
    if (t <= d) t += ((d - t) / frame_period + 1) * frame_period;
    return t - d;
}

// The games' programs are not part of this repository, so their seed tables
// are empty: every routine is compiled at the end of the first frame that
// runs it.
std::vector<uint32_t> pgm_seed_table(int32_t) { return {}; }
