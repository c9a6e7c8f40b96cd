// The game's frame buffers and texture; running one emulated frame (an automated run ends where the game stops),
// and the path of the picture to the texture: colour table, upload and the
// texture's filter; the display settings applied.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/fe_draw.h"
#include "host/log.h"

// Builds the input word for one frame from the keyboard state and the bindings. An input without
// pulse_frames sets its bit while its binding is active. An input with pulse_frames raises its bit
// for that many frames, starting when its binding goes down, however long it is then held.
static uint32_t live_input_word(const uint8_t* all_keys) {
    // keys becomes the keyboard state with keys taken by hotkeys cleared, so a hotkey press never
    // reaches the game.
    uint8_t keys[SDL_NUM_SCANCODES];
    fe_game_keys(all_keys, keys);
    const fe_adapter* d = fe.desc;
    int n = d->input_count < FE_MAX_INPUTS ? d->input_count : FE_MAX_INPUTS;
    // With no inputs nothing can stay held, so suppression ends here.
    if (n <= 0) {
        fe.suppress = 0;
        return 0;
    }
    int combo = fe_quick_menu_held();
    uint32_t word = 0;
    for (int j = 0; j < n; ++j) {
        const fe_input& in = d->inputs[j];
        int active = fe_binding_pressed(&fe.bind[j], in.player, keys);
        int held = 0;
        // While the Quick Menu combination is held, or while suppression lasts and this binding is
        // still down, the input counts as released and held is recorded as 0.
        if (combo || (fe.suppress && active)) {
            held = 0;  // ignored this frame
        } else if (in.pulse_frames == 0) {
            if (active) word |= in.bit;
            held = active;
        } else {
            // A pulse starts only on a rising edge, because held from the previous frame blocks a
            // restart, so holding the binding gives one pulse. Example: pulse_frames 3 sets the
            // bit on three frames (the counter goes 3, 2, 1 to 0), then nothing more until a
            // release and a new press.
            if (active && !fe.held[j]) fe.pulse[j] = in.pulse_frames;
            held = active;
        }
        // A running pulse completes even while the input is ignored.
        if (in.pulse_frames > 0 && fe.pulse[j] > 0) {
            word |= in.bit;
            --fe.pulse[j];
        }
        fe.held[j] = held;
    }
    // Suppression lasts until a frame in which no binding of any input is down. fe_start_game and
    // fe_switch_version turn it on.
    if (fe.suppress) {
        int any = 0;
        for (int j = 0; j < n && !any; ++j) any = fe_binding_pressed(&fe.bind[j], d->inputs[j].player, keys);
        if (!any) fe.suppress = 0;
    }
    return word;
}

// Logs what stopped and why, then asks the main loop to quit with exit status 1.
void fe_end_unattended(const char* what, const char* reason) {
    log_printf("--no-menu: %s: %s", what, reason);
    fe.exit_status = 1;
    fe.quit = 1;
}

// Runs one emulated frame. The input word comes from movie playback or live input, is appended to
// a recording movie, and is handed to the adapter. Then the frame runs, and its audio, a rewind
// capture and an NVRAM save follow on their schedules.
void run_game_frame(const uint8_t* keys) {
    uint32_t word = 0;
    if (fe.movie.play) {
        fe_movie_next_word(&word);
    } else {
        word = live_input_word(keys);
    }
    if (fe.movie.rec) fe_movie_append(word);
    fe.input_word = word;
    fe.desc->set_inputs(word);

    char err[300] = "";
    int frames = 0;
    uint64_t t0 = fe_now();
    int rc = fe.desc->run_frame(fe.audio, &frames, err, sizeof err);
    uint64_t t1 = fe_now();
    // The frame time in milliseconds comes from the performance counter, with a zero frequency
    // taken as 1. The running average gives the newest frame a weight of 0.05.
    double ms = double(t1 - t0) * 1000.0 / double(fe.perf_freq ? fe.perf_freq : 1);
    fe.frame_ms_avg = fe.frame_ms_avg * 0.95 + ms * 0.05;
    ++fe.frames;
    ++fe.stat_frames;
    // A nonzero result stops the game. The adapter's text in err reaches either the unattended
    // exit or the message.
    if (rc != 0) {
        fe.running = 0;
        if (fe.unattended) {
            fe_end_unattended("the game stopped", err);
            return;
        }
        fe_message("The game stopped",
                   "%s\n\nThe native translation does not interpret instructions, so it stops "
                   "instead of guessing. Your autosave and slots are unaffected. The log has "
                   "details:\n%s",
                   err, named(fe.log_path).text());
        return;
    }
    // frames counts the audio frames the adapter wrote into fe.audio. They are queued only while
    // an audio device and stream exist.
    if (frames > 0 && fe.audio_dev && fe.audio_stream) fe_audio_queue(fe.audio, frames);
    // Both schedules count fe.frames, which fe_start_game resets: a rewind capture every fourth
    // frame and an NVRAM save every 120 frames.
    if (fe.rewind.entries && fe.frames % 4 == 0) fe_rewind_capture();
    if (fe.frames % 120 == 0) fe_nvram_save(0);
}

// Fills frame32 with the adapter's picture, either directly or by widening a 16-bit picture, then
// sends it through the colour table to the texture.
void fe_fetch_picture() {
    const fe_adapter* d = fe.desc;
    if (d->get_frame32) {
        d->get_frame32(fe.frame32);
    } else {
        d->get_frame16(fe.frame16);
        size_t n = size_t(d->width) * size_t(d->height);
        for (size_t i = 0; i < n; ++i) {
            uint32_t p = fe.frame16[i];
            // Each 16-bit pixel holds three 5-bit fields, with red in bits 10 to 14. Shifting left
            // by 3 and repeating the top bits spreads 0..31 over 0..255. Example: 31 becomes 248|7
            // = 255, 16 becomes 128|4 = 132, and 0 stays 0.
            uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
            r = (r << 3) | (r >> 2);
            g = (g << 3) | (g >> 2);
            b = (b << 3) | (b >> 2);
            fe.frame32[i] = r << 16 | g << 8 | b;
        }
    }
    fe_upload_picture();
}

// Marks the table stale and uploads at once, so a colour change shows even while no frame runs.
void fe_picture_colours_changed() {
    fe.lut_dirty = 1;
    fe_upload_picture();
}

void fe_upload_picture() {
    // The table maps each 8-bit channel through a power curve with exponent 100/gamma, scales it
    // by brightness/100 and caps it at 1. Example: brightness 100 with gamma 100 is the identity,
    // while gamma 200 gives exponent 0.5, so 64 becomes round(255*sqrt(64/255)) = 128.
    if (fe.lut_dirty) {
        double br = fe.set.brightness / 100.0;
        double ex = 100.0 / fe.set.gamma;
        for (int i = 0; i < 256; ++i) {
            double v = br * std::pow(i / 255.0, ex);
            if (v > 1) v = 1;
            fe.lut[i] = uint8_t(int(v * 255 + 0.5));
        }
        fe.lut_dirty = 0;
    }
    size_t n = size_t(fe.desc->width) * size_t(fe.desc->height);
    // Without buffers only the table is rebuilt. This happens before fe_frame_buffers_make runs or
    // after fe_frame_buffers_free.
    if (!fe.frame32 || !fe.out) return;
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = fe.frame32[i];
        // Alpha is forced to opaque. The pitch passed below is width*4 bytes, matching the
        // texture's ARGB8888 format.
        fe.out[i] = 0xFF000000u | uint32_t(fe.lut[(p >> 16) & 255]) << 16 |
                    uint32_t(fe.lut[(p >> 8) & 255]) << 8 | fe.lut[p & 255];
    }
    if (fe.game_tex) SDL_UpdateTexture(fe.game_tex, nullptr, fe.out, fe.desc->width * 4);
}

void fe_apply_filter() {
    texture_scale_mode(fe.renderer, fe.game_tex, fe.set.filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// Applies every display setting in turn: colour table, filter, vsync on the renderer, then the
// window mode.
void fe_apply_display_settings() {
    fe_picture_colours_changed();
    fe_apply_filter();
    if (fe.renderer) SDL_RenderSetVSync(fe.renderer, fe.set.vsync ? 1 : 0);
    fe_apply_window_mode();
}

// The largest picture and audio of any version, so that a version switch
// needs no new buffers.
static void largest_picture(size_t* pixels, int* audio_frames) {
    *pixels = size_t(fe.desc->width) * size_t(fe.desc->height);
    *audio_frames = fe.desc->max_audio_frames;
    // Without an app table only the current version counts.
    for (int i = 0; fe.app && i < fe.app->count; ++i) {
        const fe_adapter& a = fe.app->versions[i];
        size_t px = size_t(a.width) * size_t(a.height);
        if (px > *pixels) *pixels = px;
        if (a.max_audio_frames > *audio_frames) *audio_frames = a.max_audio_frames;
    }
}

// Creates the texture at the current version's size, but sizes the frame and audio buffers for the
// largest version. The audio buffer holds two samples per frame plus 16 spare samples. Returns 0
// when the texture, frame32, out or audio could not be had.
int fe_frame_buffers_make() {
    fe.game_tex = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    fe.desc->width, fe.desc->height);
    size_t pixels;
    int audio_frames;
    largest_picture(&pixels, &audio_frames);
    fe.frame32 = static_cast<uint32_t*>(calloc(pixels, 4));
    fe.out = static_cast<uint32_t*>(calloc(pixels, 4));
    fe.frame16 = static_cast<uint16_t*>(calloc(pixels, 2));
    fe.audio = static_cast<int16_t*>(calloc(size_t(audio_frames) * 2 + 16, 2));
    if (!fe.game_tex || !fe.frame32 || !fe.out || !fe.audio) return 0;
    fe_apply_filter();
    return 1;
}

// The pointers are set to null so fe_upload_picture and the checks in fe_switch_version see no
// buffers.
void fe_frame_buffers_free() {
    if (fe.game_tex) SDL_DestroyTexture(fe.game_tex);
    fe.game_tex = nullptr;
    free(fe.frame32);
    free(fe.frame16);
    free(fe.out);
    free(fe.audio);
    fe.frame32 = nullptr;
    fe.frame16 = nullptr;
    fe.out = nullptr;
    fe.audio = nullptr;
}
