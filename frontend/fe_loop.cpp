// The main loop: events, frame pacing, drawing and sleeping.
#include <cstdlib>

#include "frontend/fe_compose.h"
#include "frontend/fe_context.h"
#include "host/log.h"

// Converts performance-counter ticks to milliseconds, taking a zero frequency as 1.
static double elapsed_ms(uint64_t from, uint64_t to) {
    return double(to - from) * 1000.0 / double(fe.perf_freq ? fe.perf_freq : 1);
}

// Stores the next input into the binding being captured, then closes the capture page.
// capture_kind 0 sets the key, 1 the alt key and 2 the controller part, which ignores other keys.
// Escape cancels, except when the Quick Menu hotkey is being captured, where Escape can be bound.
static void capture_event(const SDL_Event& e) {
    fe_binding* b = fe.dialog.capture_hotkey ? &fe.hotkeys[fe.dialog.capture_index] : &fe.bind[fe.dialog.capture_index];
    bool quick_menu = fe.dialog.capture_hotkey && fe.dialog.capture_index == HK_MENU;
    auto finish = [] {
        pop_page();
    };
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
        int sc = e.key.keysym.scancode;
        if (sc == SDL_SCANCODE_ESCAPE && !quick_menu) {
            finish();
            return;
        }
        if (fe.dialog.capture_kind == 2) return;
        if (fe.dialog.capture_kind == 0) b->key = sc;
        else b->alt_key = sc;
        finish();
        return;
    }
    if (fe.dialog.capture_kind != 2) return;
    // An axis counts only past 24000 of 32767, and it is encoded as pad_active reads it. Example:
    // the left stick X axis pushed right gives 101.
    if (e.type == SDL_CONTROLLERAXISMOTION && (e.caxis.value > 24000 || e.caxis.value < -24000)) {
        b->pad = 100 + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0);
        finish();
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        b->pad = e.cbutton.button;
        finish();
    }
}

// Mouse positions arrive in window points; the menus are laid out in output
// pixels, of which a high-DPI window (a scaled desktop, a handheld) has more.
static void to_output_pixels(int* x, int* y) {
    // Example: a 1280x720-point window with 2560x1440 output turns (100, 50) into (200, 100). An
    // unknown or zero size leaves the coordinates as they are.
    int ww = 0, wh = 0;
    if (fe.window) SDL_GetWindowSize(fe.window, &ww, &wh);
    if (ww <= 0 || wh <= 0 || fe.out_w <= 0 || fe.out_h <= 0) return;
    *x = int(int64_t(*x) * fe.out_w / ww);
    *y = int(int64_t(*y) * fe.out_h / wh);
}

// The window's place on the desktop and its mode, from which the pointer's
// window coordinates are measured.
static void window_stand(SDL_Rect* place, uint32_t* mode) {
    *place = SDL_Rect{0, 0, 0, 0};
    *mode = 0;
    // With no window, place and mode stay zero.
    if (!fe.window) return;
    SDL_GetWindowPosition(fe.window, &place->x, &place->y);
    SDL_GetWindowSize(fe.window, &place->w, &place->h);
    *mode = SDL_GetWindowFlags(fe.window) &
            (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED);
}

// Window events after which the pointer's window coordinates no longer say
// where it stands on the desktop as before: the window moved or changed its
// size or mode, or the pointer crossed its edge (coordinates outside the
// window are held to its edge).
static bool window_event_moves_pointer(int event) {
    switch (event) {
        case SDL_WINDOWEVENT_MOVED: case SDL_WINDOWEVENT_RESIZED: case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MINIMIZED: case SDL_WINDOWEVENT_MAXIMIZED: case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_ENTER: case SDL_WINDOWEVENT_LEAVE:
            return true;
        default:
            return false;
    }
}

// Turns one event into navigation flags in fe.nav. fe_main_loop resets the flags at the start of
// each turn, so each flag stands for one turn.
static void menu_event(const SDL_Event& e) {
    fe_nav& n = fe.nav;
    switch (e.type) {
        case SDL_KEYDOWN: {
            int sc = e.key.keysym.scancode;
            // Confirm, back and the extra actions ignore key repeat so a held key acts once.
            // Movement and paging keys repeat.
            bool rep = e.key.repeat != 0;
            switch (sc) {
                case SDL_SCANCODE_RETURN: case SDL_SCANCODE_SPACE: case SDL_SCANCODE_KP_ENTER:
                    if (!rep) n.accept = 1;
                    break;
                case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_BACKSPACE:
                    if (!rep) n.back = 1;
                    break;
                case SDL_SCANCODE_TAB: if (!rep) n.extra = 1; break;
                case SDL_SCANCODE_DELETE: if (!rep) n.extra = 2; break;
                case SDL_SCANCODE_PAGEUP: n.page_up = 1; break;
                case SDL_SCANCODE_PAGEDOWN: n.page_down = 1; break;
                case SDL_SCANCODE_UP: n.up = 1; break;
                case SDL_SCANCODE_DOWN: n.down = 1; break;
                case SDL_SCANCODE_LEFT: n.left = 1; break;
                case SDL_SCANCODE_RIGHT: n.right = 1; break;
                default: break;
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_A: n.accept = 1; break;
                case SDL_CONTROLLER_BUTTON_B: n.back = 1; break;
                case SDL_CONTROLLER_BUTTON_Y: n.extra = 1; break;
                case SDL_CONTROLLER_BUTTON_X: n.extra = 2; break;
                case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: n.page_up = 1; break;
                case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: n.page_down = 1; break;
                case SDL_CONTROLLER_BUTTON_DPAD_UP: n.up = 1; break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: n.down = 1; break;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: n.left = 1; break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: n.right = 1; break;
                default: break;
            }
            break;
        case SDL_MOUSEMOTION: {
            n.mouse_x = e.motion.x;
            n.mouse_y = e.motion.y;
            to_output_pixels(&n.mouse_x, &n.mouse_y);
            // Only a pointer moved on the desktop is the player's motion. A
            // window that changes its size, place or mode under a resting
            // pointer brings a motion with other window coordinates, and
            // SDL, putting the pointer back where it was in a window that
            // left fullscreen, one held to the window's edge before it: the
            // first motion after such a change, as the very first one, only
            // tells where the pointer is.
            SDL_Rect place;
            uint32_t mode;
            window_stand(&place, &mode);
            // Compares the window's place and mode with those seen at the previous motion. A
            // window event since then also counts as a change.
            bool same_window =
                !fe.window_changed && mode == fe.motion_window_mode && SDL_RectEquals(&place, &fe.motion_window);
            // Example: the first motion after start, or after a resize, only records the position.
            // A later motion at other coordinates in the unchanged window sets mouse_moved.
            if (fe.mouse_seen && same_window && (e.motion.x != fe.last_motion_x || e.motion.y != fe.last_motion_y))
                n.mouse_moved = 1;
            fe.mouse_seen = 1;
            fe.last_motion_x = e.motion.x;
            fe.last_motion_y = e.motion.y;
            fe.motion_window = place;
            fe.motion_window_mode = mode;
            fe.window_changed = 0;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                n.click = 1;
                n.mouse_x = e.button.x;
                n.mouse_y = e.button.y;
                to_output_pixels(&n.mouse_x, &n.mouse_y);
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                n.back = 1;
            }
            break;
        // Wheel steps add up over the turn's events.
        case SDL_MOUSEWHEEL: n.wheel += e.wheel.y; break;
        default: break;
    }
}

// Escape or the Quick Menu hotkey opens the pause menu. The remaining checks form an else-if
// chain, so one event triggers at most one hotkey, the first that matches in this order.
static void hotkey_event(const SDL_Event& e) {
    if (fe_hotkey_event(&e, HK_MENU) ||
        (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE)) {
        fe_menu_open(PAGE_PAUSED);
        return;
    }
    // A feature that the profile switched off leaves its hotkeys without effect.
    const int32_t* on = fe.features;
    if (fe_hotkey_event(&e, HK_QUICK_SAVE)) {
        if (on[FEATURE_SAVE_STATES]) fe_save_slot(fe.set.slot);
    } else if (fe_hotkey_event(&e, HK_QUICK_LOAD)) {
        if (on[FEATURE_SAVE_STATES]) fe_load_slot(fe.set.slot);
    } else if (fe_hotkey_event(&e, HK_SLOT_PREV)) {
        if (on[FEATURE_SAVE_STATES]) {
            // Slots run from 1 to 10 and wrap both ways: previous from 1 gives 10, next from 10
            // gives 1.
            fe.set.slot = fe.set.slot <= 1 ? 10 : fe.set.slot - 1;
            fe_toast("Slot %d", fe.set.slot);
        }
    } else if (fe_hotkey_event(&e, HK_SLOT_NEXT)) {
        if (on[FEATURE_SAVE_STATES]) {
            fe.set.slot = fe.set.slot >= 10 ? 1 : fe.set.slot + 1;
            fe_toast("Slot %d", fe.set.slot);
        }
    } else if (fe_hotkey_event(&e, HK_SCREENSHOT)) {
        if (on[FEATURE_SCREENSHOTS]) fe_screenshot();
    } else if (fe_hotkey_event(&e, HK_FULLSCREEN)) {
        fe.set.fullscreen = !fe.set.fullscreen;
        fe_apply_window_mode();
        fe_settings_save();
    } else if (fe_hotkey_event(&e, HK_PAUSE)) {
        // Pausing or resuming releases inputs and flushes audio, so no held key or queued sound
        // crosses it.
        fe.paused = !fe.paused;
        fe_release_inputs();
        fe_audio_flush();
    } else if (fe_hotkey_event(&e, HK_TOGGLE_FPS)) {
        if (fe_gadget_offered(0)) fe.set.gadgets[0].enabled = !fe.set.gadgets[0].enabled;
    } else if (fe_hotkey_event(&e, HK_RESET)) {
        fe_menu_open(PAGE_PAUSED);
        fe_confirm(CONFIRM_RESTART, 0, "Restart the game? Unsaved progress will be lost.");
    }
}

// Every event first updates the window-change flag and the hotkey key tracking. Quit, controller
// changes and dropped files are handled in any menu state. Other events go to the capture page,
// the menu or the hotkeys, tried in that order. Alt+Enter reaches none of them and only toggles
// fullscreen after the switch.
static void handle_event(const SDL_Event& e) {
    bool alt_enter = fe_is_alt_enter(&e);
    if (e.type == SDL_WINDOWEVENT && window_event_moves_pointer(e.window.event)) fe.window_changed = 1;
    fe_hotkey_keys_event(&e, fe.menu.menu_open);
    switch (e.type) {
        case SDL_QUIT:
            if (fe.running) fe_end_game(fe.set.autosave_exit);
            fe.quit = 1;
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            // The controller list is rebuilt from scratch, and inputs are released because a
            // binding's controller may now be another one.
            fe_open_controllers();
            fe_release_inputs();
            fe_toast(e.type == SDL_CONTROLLERDEVICEADDED ? "Controller connected" : "Controller disconnected");
            break;
        case SDL_DROPFILE:
            // A file dropped on the running game opens the menu, so that the
            // switch question (or the refusal) is seen.
            if (!fe.menu.menu_open) fe_menu_open(fe.running ? PAGE_PAUSED : PAGE_MAIN_MENU);
            // A dropped file always goes to the current version. The selection page is pushed so
            // fe_rom_chosen can pop it again.
            fe.target_version = fe.version;
            push_page(PAGE_ROM_SELECTION);
            fe_rom_chosen(e.drop.file);
            // The dropped file's name is freed here with SDL_free once it has been used.
            SDL_free(e.drop.file);
            break;
        default:
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                fe_release_inputs();
                // An automated run goes on: a pause would keep its frames from counting.
                if (fe.running && !fe.menu.menu_open && fe.set.pause_on_focus_loss && fe.frame_limit == 0)
                    fe_menu_open(PAGE_PAUSED);
            } else if (alt_enter) {
                // toggles fullscreen below and does nothing else: no row,
                // capture or hotkey sees it
            } else if (fe.menu.menu_open && fe_top_page() == PAGE_CAPTURE) {
                capture_event(e);
            } else if (fe.menu.menu_open) {
                menu_event(e);
            } else {
                hotkey_event(e);
            }
            break;
    }
    if (alt_enter) {
        fe.set.fullscreen = !fe.set.fullscreen;
        fe_apply_window_mode();
    }
}

// Lets the left stick move through menus: the first controller pushed past 20000 sets one
// direction, vertical before horizontal. A new direction acts at once, repeats after 350 ms, and
// then repeats every 110 ms while held. Releasing the stick resets the repeat.
static void stick_navigation() {
    int dir = 0;
    for (int i = 0; i < fe.pad_count && !dir; ++i) {
        int vy = SDL_GameControllerGetAxis(fe.pads[i], SDL_CONTROLLER_AXIS_LEFTY);
        int vx = SDL_GameControllerGetAxis(fe.pads[i], SDL_CONTROLLER_AXIS_LEFTX);
        if (vy < -20000) dir = 1;
        else if (vy > 20000) dir = 2;
        else if (vx < -20000) dir = 3;
        else if (vx > 20000) dir = 4;
    }
    if (!dir) {
        fe.stick_dir = 0;
        return;
    }
    uint64_t now = fe_now();
    if (dir == fe.stick_dir && now < fe.stick_repeat_at) return;
    // Index 0 stays unused, since dir 0 returned above.
    int32_t* fields[5] = {nullptr, &fe.nav.up, &fe.nav.down, &fe.nav.left, &fe.nav.right};
    *fields[dir] = 1;
    uint64_t ms = dir == fe.stick_dir ? 110 : 350;
    fe.stick_repeat_at = now + fe.perf_freq * ms / 1000;
    fe.stick_dir = dir;
}

// Selects one game frame per loop turn, paced by presenting, but only when pacing mode 1 is
// chosen, vsync is on and the display runs at 59 to 61 Hz. Otherwise the accumulator paces frames.
static bool display_sync_applies() {
    if (fe.set.pacing != 1 || !fe.set.vsync) return false;
    int idx = SDL_GetWindowDisplayIndex(fe.window);
    if (idx <= 0) idx = 0;
    SDL_DisplayMode dm;
    if (SDL_GetCurrentDisplayMode(idx, &dm) != 0) return false;
    return dm.refresh_rate >= 59 && dm.refresh_rate <= 61;
}

// True while the --frames limit still allows another frame.
static bool below_frame_limit() {
    // frame_limit is taken as an unsigned 32-bit count, and 0 means no limit.
    return fe.frame_limit == 0 || fe.frames < uint64_t(uint32_t(fe.frame_limit));
}

// Runs the frames due this turn, or one rewind step while the rewind hotkey is held, then fetches
// the picture once.
static void run_frames(double elapsed, double period) {
    if (fe.rewind.entries) {
        // Player 0 lets the rewind binding answer to the keyboard or to any controller.
        fe.rewind.rewinding = fe_binding_pressed(&fe.hotkeys[HK_REWIND], 0, SDL_GetKeyboardState(nullptr));
        if (fe.rewind.rewinding) {
            if (fe_rewind_step()) fe_fetch_picture();
            fe_audio_flush();
            fe.accum_ms = 0;
            return;
        }
    } else {
        fe.rewind.rewinding = 0;
    }
    const uint8_t* keys = SDL_GetKeyboardState(nullptr);
    if (display_sync_applies()) {
        run_game_frame(keys);
    } else {
        // The accumulator is capped at four periods, and at most four frames run per turn, so a
        // stall costs at most four catch-up frames. Example: at 60 fps (period 16.67 ms), a 100 ms
        // stall is capped at 66.67 ms, runs four frames and leaves about 0.
        fe.accum_ms += elapsed;
        if (fe.accum_ms > 4 * period) fe.accum_ms = 4 * period;
        // The loop also stops when a frame ends the game or the frame limit is reached.
        for (int n = 0; n < 4 && fe.accum_ms >= period && fe.running && below_frame_limit(); ++n) {
            run_game_frame(keys);
            fe.accum_ms -= period;
        }
    }
    if (fe.running) fe_fetch_picture();
}

// Runs until fe.quit is set. Each turn resets navigation, reads the pointer, handles events, runs
// the due frames, updates the rate statistics once a second, draws and presents, then sleeps as
// the state requires. With a frame limit, the loop ends once fe.frames reaches it.
void fe_main_loop() {
    double loop_sum = 0, present_sum = 0;
    uint64_t last_draw = 0;
    int turns = 0;
    while (!fe.quit) {
        double period = 1000.0 / fe.desc->fps;
        fe.nav = fe_nav{};
        int mx = -1, my = -1;
        SDL_GetMouseState(&mx, &my);
        to_output_pixels(&mx, &my);
        fe.nav.mouse_x = mx;
        fe.nav.mouse_y = my;
        // fe_turn_hook is optional and, when set, runs once per turn before events are read.
        if (fe_turn_hook) fe_turn_hook();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e);
        if (fe.quit) break;
        if (fe.menu.menu_open) stick_navigation();
        int combo = fe_quick_menu_held();
        // The menu opens only when the combination first becomes held, so holding it on does not
        // reopen the menu after the menu closes.
        if (combo && !fe.combo_prev && fe.running && !fe.menu.menu_open) fe_menu_open(PAGE_PAUSED);
        fe.combo_prev = combo;

        uint64_t now = fe_now();
        double elapsed = elapsed_ms(fe.prev_tick, now);
        fe.prev_tick = now;
        if (fe.running && !fe.menu.menu_open && !fe.paused)
            run_frames(elapsed, period);
        else
            fe.rewind.rewinding = 0;  // no frame runs, so nothing rewinds (and no mark stays up)

        now = fe_now();
        // fps and pps are measured over windows of at least one second, then the counts restart.
        double window = elapsed_ms(fe.stat_start, now);
        if (window >= 1000) {
            fe.fps = fe.stat_frames * 1000.0 / window;
            fe.pps = fe.stat_presents * 1000.0 / window;
            fe.stat_frames = fe.stat_presents = 0;
            fe.stat_start = now;
        }
        fe_toast_write_failures();
        uint64_t draw_start = fe_now();
        draw_and_present();
        present_sum += elapsed_ms(draw_start, fe_now());
        if (last_draw) loop_sum += elapsed_ms(last_draw, draw_start);
        last_draw = draw_start;
        // Every 120 turns the average loop and present times are logged if the FE_PROFILE
        // environment variable is set, and the sums restart either way.
        if (++turns == 120) {
            if (getenv("FE_PROFILE"))
                log_printf("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f",
                           loop_sum / 120, present_sum / 120, fe.frame_ms_avg, fe.fps);
            loop_sum = present_sum = 0;
            turns = 0;
        }

        bool game_view = fe.running && !fe.menu.menu_open;
        if (game_view && fe.set.vsync) {
            // presenting paces the loop
        } else if (fe.menu.menu_open || !fe.running) {
            // Menus and the idle state sleep 8 ms per turn.
            SDL_Delay(8);
        } else {
            // Sleeps until about 1 ms before the next frame is due. Example: a period of 16.67 ms
            // with 5 ms accumulated gives a 10 ms delay.
            double rest = period - fe.accum_ms - 1;
            if (rest > 1) SDL_Delay(Uint32(rest));
        }
        if (fe.frame_limit != 0 && !below_frame_limit()) fe.quit = 1;
    }
}
