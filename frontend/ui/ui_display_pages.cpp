// The Display page (picture, window, CRT effects and accent, applied at
// once, with a live preview of the running game) and the Audio page.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/fe_picture.h"
#include "frontend/ui/ui.h"
#include "host/log.h"

// A row that steps an integer setting; returns the step taken (0 none).
static int step_row(const char* label, const char* value, int enabled, const char* hint) {
    // ui_item fills change with -1, 0 or +1 for Left/Right, and ui_step turns an activation into
    // +1, so Enter steps forward like Right.
    int change;
    int act = ui_item(label, value, enabled, &change, hint);
    return ui_step(act, change);
}

// A row that chooses one of several names; value wraps around.
static void choice_row(const char* label, int32_t* value, const char* const* names, int count, const char* hint) {
    // A stored value outside 0..count-1 is brought into range before it indexes names. With count
    // 3, -1 becomes ((-1 % 3) + 3) % 3 = 2, and a step of +1 from 2 wraps to 0.
    int v = ((*value % count) + count) % count;
    if (int step = step_row(label, names[v], 1, hint)) *value = ((v + step) % count + count) % count;
}

// The value shows as "N%" and moves per_step for each step, clamped to lo..hi. Brightness at 150
// stepped up by 5 stays 150.
static void percent_row(const char* label, int32_t* value, int enabled, int per_step, int lo, int hi,
                        const char* hint) {
    char text[16];
    snprintf(text, sizeof text, "%d%%", *value);
    if (int step = step_row(label, text, enabled, hint)) *value = ui_clamp(*value + per_step * step, lo, hi);
}

// Restore Defaults: the display values of fresh settings; every other
// setting (the accent, audio, input, gadgets, DIP switches) stays.
static void restore_display_defaults() {
    // fe_settings_defaults writes its fresh values into fe.set itself. The current settings are
    // therefore copied first and put back after, and only the display fields come from the fresh
    // copy.
    fe_settings kept = fe.set;
    fe_settings_defaults();
    fe_settings& s = fe.set;
    fe_settings fresh = s;
    s = kept;
    s.fullscreen = fresh.fullscreen;
    s.window_scale = fresh.window_scale;
    s.scale_mode = fresh.scale_mode;
    s.aspect_mode = fresh.aspect_mode;
    s.filter = fresh.filter;
    s.vsync = fresh.vsync;
    s.pacing = fresh.pacing;
    s.scanlines = fresh.scanlines;
    s.mask = fresh.mask;
    s.mask_strength = fresh.mask_strength;
    s.brightness = fresh.brightness;
    s.gamma = fresh.gamma;
    s.border = fresh.border;
    s.rotation = fresh.rotation;
    // The restored values reach the window, renderer and picture at once, not only on the next
    // save.
    fe_apply_display_settings();
    fe_toast("Display settings restored");
}

// Where the preview of the running game goes: right of the rows; in a
// window without room there (a narrow one), below the rows, which keep
// three fifths of the list area. Called before the rows.
static int preview_area(SDL_Rect* area) {
    // A preview only exists while a game runs; otherwise the rows keep the whole list area.
    if (!fe.running) return 0;
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    // The preview starts at 52% of the output width at the least (1000 pixels wide gives 520), and
    // always past the rows and their scroll bar.
    int left = std::max(W * 52 / 100, ui_list_right() + U(11) + U(16));
    int e = W - left - U(48), h = H - U(120) - U(150);
    // Right of the rows needs more than two ui units of width and some height. Otherwise the rows
    // keep 60% of the list area and the preview takes the rest below, if that is tall enough.
    if (e > 2 * u && h > 0) {
        *area = SDL_Rect{left, U(150), e, h};
        return 1;
    }
    return ui_room_below_rows(ui_rows_in_share(60), U(150), area);
}

// The running game, undimmed and with every effect.
static void live_preview(const SDL_Rect& area) {
    // The viewport makes fe_draw_picture draw at area's size and place. It is cleared afterwards
    // so that later drawing covers the whole output again.
    SDL_RenderSetViewport(fe.renderer, &area);
    fe_draw_picture(area.w, area.h, 0);
    SDL_RenderSetViewport(fe.renderer, nullptr);
    draw_mark_panel(area.x, area.y, area.w, area.h, "preview");
}

void page_display() {
    ui_header("Display", nullptr);
    SDL_Rect preview;
    int has_preview = preview_area(&preview);
    fe_settings& s = fe.set;
    const fe_adapter* d = fe.desc;
    char value[64];
    int change;
    int act =
        ui_item("Mode", s.fullscreen ? "Fullscreen" : "Windowed", 1, &change, "Borderless fullscreen or a window.");
    // The mode has two values, so Enter and either arrow all toggle it.
    if (act || change) {
        s.fullscreen = !s.fullscreen;
        fe_apply_window_mode();
    }
    snprintf(value, sizeof value, "%dx", s.window_scale);
    if (int step =
            step_row("Window Size", value, !s.fullscreen, "Initial window size as a multiple of the native height.")) {
        // The scale is kept to 1..8. The row is greyed in fullscreen, where the window size does
        // not apply.
        int wanted = ui_clamp(s.window_scale + step, 1, 8);
        s.window_scale = wanted;
        fe_apply_window_mode();  // lowers the scale again where the window would not fit the desktop
        // A scale lowered by fe_apply_window_mode is told with the size the player asked for.
        if (s.window_scale < wanted) fe_toast("Window Size %dx does not fit the desktop", wanted);
    }
    static const char* const scaling[2] = {"Fit to screen", "Integer"};
    // Masking with 1 makes any step toggle: 0 + (-1) = -1, and -1 & 1 = 1.
    if (int step = step_row("Scaling", scaling[s.scale_mode & 1], 1,
                            "Integer keeps every source line the same height (pixel-perfect)."))
        s.scale_mode = (s.scale_mode + step) & 1;
    // An adapter aspect near 1.333 counts as 4:3 and gets the arcade wording.
    bool four_three = d->aspect > 1.32 && d->aspect < 1.34;
    // Only aspect_mode 1 shows square pixels; every other value shows the original shape.
    const char* aspect = s.aspect_mode == 1 ? "Square pixels" : four_three ? "Original 4:3" : "Original";
    if (int step = step_row("Aspect Ratio", aspect, 1,
                            four_three ? "4:3 matches the original arcade monitor."
                                       : "Original shows the handheld screen's own shape (square pixels)."))
        s.aspect_mode = (s.aspect_mode + step) & 1;
    static const char* const filters[2] = {"Nearest (sharp)", "Bilinear (smooth)"};
    if (int step = step_row("Filtering", filters[s.filter & 1], 1, nullptr)) {
        s.filter = (s.filter + step) & 1;
        fe_apply_filter();
    }
    act = ui_item("VSync", s.vsync ? "On" : "Off", 1, &change, "Synchronise presentation with the display refresh.");
    if (act || change) {
        s.vsync = !s.vsync;
        SDL_RenderSetVSync(fe.renderer, s.vsync ? 1 : 0);
    }
    static const char* const pacing[2] = {"Exact game rate", "Display sync"};
    if (int step = step_row("Frame Pacing", pacing[s.pacing & 1], 1,
                            "Exact keeps the game's own frame rate; Display sync locks one game frame per refresh "
                            "when the display is 59-61 Hz."))
        s.pacing = (s.pacing + step) & 1;
    // Rotation counts quarter turns, so 3 shows "270". It is marked original when it matches the
    // adapter's own rotation, and a step from 3 wraps to 0.
    snprintf(value, sizeof value, "%d%s", (s.rotation & 3) * 90,
             (s.rotation & 3) == (d->rotation & 3) ? " (original)" : "");
    if (int step = step_row("Rotation", value, 1, "Rotate the picture for rotated or vertical monitors."))
        s.rotation = (s.rotation + step) & 3;
    percent_row("Scanlines", &s.scanlines, 1, 10, 0, 100, "Darkens every other line of the scaled picture.");
    static const char* const masks[4] = {"Off", "Aperture grille", "Shadow mask", "Slot mask"};
    if (int step = step_row("Phosphor Mask", masks[s.mask & 3], 1, "Simulated CRT phosphor pattern."))
        s.mask = (s.mask + step) & 3;
    // Mask strength is greyed while the mask is off.
    percent_row("Mask Strength", &s.mask_strength, s.mask != 0, 10, 0, 100, nullptr);
    // The values from before the rows let the colours be recomputed only when brightness or gamma
    // changed this turn.
    int brightness = s.brightness, gamma = s.gamma;
    percent_row("Brightness", &s.brightness, 1, 5, 50, 150, nullptr);
    // Gamma is stored in hundredths: 120 shows "1.20", and each step moves 0.05 within 0.50..2.00.
    snprintf(value, sizeof value, "%.2f", s.gamma / 100.0);
    if (int step = step_row("Gamma", value, 1, nullptr)) s.gamma = ui_clamp(s.gamma + 5 * step, 50, 200);
    if (s.brightness != brightness || s.gamma != gamma) fe_picture_colours_changed();
    static const char* const backgrounds[3] = {"Black", "Gradient wallpaper", "Ambient glow"};
    // choice_row wraps the background through its three names and the accent through its seven.
    choice_row("Background", &s.border, backgrounds, 3, "What fills the space around the picture.");
    static const char* const accents[7] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver", "Per profile"};
    choice_row("Menu Accent", &s.accent, accents, 7, nullptr);
    if (ui_action("Restore Defaults", "Reset display settings only.")) restore_display_defaults();
    ui_footer();
    // The preview is drawn only when preview_area found room for it this turn.
    if (has_preview) live_preview(preview);
    ui_back_saves();
}

// The output devices the platform lists; d is the configured one's
// position (the last match), -1 for the system default.
static int configured_device(int count) {
    // With no configured name, or a name the platform no longer lists, d stays -1 and the system
    // default is shown.
    int d = -1;
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && fe.set.device[0] && strcmp(name, fe.set.device) == 0) d = i;
    }
    return d;
}

void page_audio() {
    ui_header("Audio", nullptr);
    fe_settings& s = fe.set;
    char value[96];
    percent_row("Master Volume", &s.volume, 1, 5, 0, 100, nullptr);
    int change;
    int act = ui_item("Mute", s.mute ? "On" : "Off", 1, &change, nullptr);
    if (act || change) s.mute = !s.mute;
    int count = SDL_GetNumAudioDevices(0);
    int d = configured_device(count);
    const char* in_use = d >= 0 ? SDL_GetAudioDeviceName(d, 0) : nullptr;
    // The row is greyed when the platform lists no devices or reports an error (count 0 or less).
    if (int step = step_row("Output Device", in_use ? in_use : "System default", count > 0,
                            "Changes take effect immediately.")) {
        // Stepping passes through -1, the system default. With count 3, stepping back from -1
        // gives -2, which wraps to 2; stepping on from 2 gives 3, which wraps to -1.
        d += step;
        if (d < -1) d = count - 1;
        if (d >= count) d = -1;
        const char* name = d >= 0 ? SDL_GetAudioDeviceName(d, 0) : nullptr;
        // The system default is stored as an empty name, which configured_device matches to no
        // device.
        fe_copy_text(s.device, sizeof s.device, name ? name : "");
        log_printf("audio output device: %s", name ? named(name).text() : "system default");
        fe_audio_reopen();
    }
    snprintf(value, sizeof value, "%d ms", s.latency_ms);
    if (int step =
            step_row("Latency Target", value, 1, "Lower is more responsive; raise it only if you hear crackling.")) {
        // Latency moves in 8 ms steps within 16..250, so 248 stepped up gives 256, which is
        // clamped to 250.
        s.latency_ms = ui_clamp(s.latency_ms + 8 * step, 16, 250);
        fe_audio_reopen();
    }
    // The game's native rate is rounded to whole hertz. The device side shows 0 while no audio
    // device is open.
    snprintf(value, sizeof value, "%d Hz -> %d Hz", int(fe.desc->sample_rate + 0.5),
             fe.audio_dev ? fe.audio_spec.freq : 0);
    // Rows with enabled 0 only inform: they are greyed and never act.
    ui_item("Output Format", value, 0, nullptr,
            "The game's sound chip runs at its native rate and is resampled to the device.");
    snprintf(value, sizeof value, "%d underruns, %d drops", fe.underruns, fe.drops);
    ui_item("Diagnostics", value, 0, nullptr,
            "Counts since start. Non-zero values point to a timing problem; see the log.");
    ui_item("Music / Effects Volume", "Not exposed", 0, nullptr,
            "The original hardware mixes music and effects on the same sound chips, so separate levels are not "
            "available.");
    ui_footer();
    ui_back_saves();
}
