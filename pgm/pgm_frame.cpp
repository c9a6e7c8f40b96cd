// Frame timing: the raster timers, the vblank and line-0 interrupts, the
// frame run and the compilation of missed 68000 code after each frame.
#include "pgm/pgm_board.h"

namespace {

constexpr emu_time attoseconds(int64_t a) { return emu_time{0, a}; }

}  // namespace

void on_scanline_timer(void*, int32_t) { current_board->scanline(); }
void on_vblank_timer(void*, int32_t) { current_board->vblank(); }
void on_vblank_end_timer(void*, int32_t) {}
void on_visible_timer(void*, int32_t) { current_board->visible_start(); }

void pgm_board::run_frame() {
    current_board = this;
    frame_done = false;
    audio_out.clear();
    // Without a configuration nothing would ever end the frame.
    if (!timer_vblank || sched.quanta.empty()) return;
    while (!frame_done) sched.run_slice();
    compile_missed();
}

void pgm_board::vblank() {
    frame_origin = sched.now();
    vblank_end = emu_time_add(frame_origin, attoseconds(vblank_period));
    frame_count++;
    if (render_enabled) video->render_frame();
    video->end_of_frame();
    maincpu_slot.set_line_state(6, LINE_HOLD);
    timer_vblank->arm(attoseconds(delay_to_offset(0)), 0, emu_time_never);
    timer_vblank_end->arm(emu_time_sub(vblank_end, sched.now()), 0, emu_time_never);
    frame_done = true;
}

void pgm_board::scanline() {
    int32_t next = PGM_VBLANK_LINES;  // line 0, in lines after the frame origin
    if (!first_scanline) {
        const int32_t v = vpos();
        if (v == 0) maincpu_slot.set_line_state(4, LINE_HOLD);
        next = (v + PGM_VBLANK_LINES + 1) % PGM_LINES;
    }
    first_scanline = false;
    timer_scanline->arm(attoseconds(delay_to_offset(next * line_period)), 0, emu_time_never);
}

void pgm_board::visible_start() {
    timer_visible->arm(attoseconds(delay_to_offset(PGM_VBLANK_LINES * line_period)), 0, emu_time_never);
}

int32_t pgm_board::vpos() const {
    const int64_t d = since_frame_origin();
    int64_t v = ((d + pixel_period / 2) / line_period + PGM_VISIBLE_LINES) % PGM_LINES;
    if (v < 0) v += PGM_LINES;
    return int32_t(v);
}

// A failure here turns the recompiler off for the rest of this board's life.
void pgm_board::compile_missed() {
    if (!m68k.compiled_lookup || recompiler.misses.empty()) return;
    char reason[512] = "";
    if (recompiler.compile_misses(reason, sizeof reason)) return;
    stop_reason = reason;
    recompiler_ready = false;
    recompile_enabled = false;
    m68k.compiled_lookup = nullptr;
    m68k.compiled_lookup_context = nullptr;
}
