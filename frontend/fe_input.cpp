// Bindings, game controllers, the Quick Menu combination and hotkey events.
#include "frontend/fe_context.h"
#include "host/log.h"

// Closes the opened controllers, then clears every slot of fe.pads.
void fe_close_controllers() {
    for (int i = 0; i < fe.pad_count; ++i)
        if (fe.pads[i]) SDL_GameControllerClose(fe.pads[i]);
    for (auto& p : fe.pads) p = nullptr;
    fe.pad_count = 0;
}

void fe_open_controllers() {
    fe_close_controllers();
    int n = SDL_NumJoysticks();
    // Opens at most eight controllers in joystick index order. Joysticks that are not game
    // controllers are skipped.
    for (int i = 0; i < n && fe.pad_count < 8; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) continue;
        fe.pads[fe.pad_count++] = c;
        const char* name = SDL_GameControllerName(c);
        log_printf("controller %d: %s", fe.pad_count, named(name).text());
    }
}

// Is the controller part of a binding active on controller c?
static int pad_active(SDL_GameController* c, int pad, int threshold) {
    // Pad values below 100 are buttons. From 100 up, the value encodes an axis and a direction as
    // 100 + 2*axis + 1 for positive. Example: 103 is axis 1, active when its value exceeds
    // threshold.
    if (pad < 100) return SDL_GameControllerGetButton(c, SDL_GameControllerButton(pad)) ? 1 : 0;
    int axis = (pad - 100) / 2;
    int v = SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(axis));
    return (pad & 1) ? v > threshold : v < -threshold;
}

// A binding is active when either of its keys is down or its controller part is. Players 1 to 4
// look only at their own controller: the mapped index, or player-1 when unmapped. Player 0 or
// below looks at every controller, and players above 4 get none.
int fe_binding_pressed(const fe_binding* b, int player, const uint8_t* keys) {
    if (keys) {
        if (b->key >= 0 && b->key < 512 && keys[b->key]) return 1;
        if (b->alt_key >= 0 && b->alt_key < 512 && keys[b->alt_key]) return 1;
    }
    if (b->pad < 0) return 0;
    // The deadzone setting is a percentage, so 25 gives a threshold of 8191 out of 32767.
    int t = (fe.set.deadzone * 32767) / 100;
    if (player >= 1) {
        if (player > 4) return 0;
        int idx = fe.set.p_controller[player - 1];
        if (idx < 0) idx = player - 1;
        if (idx >= fe.pad_count) return 0;
        SDL_GameController* c = fe.pads[idx];
        if (pad_active(c, b->pad, t)) return 1;
        int vy = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        int vx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        // For a player's binding, a D-pad direction also answers to the left stick pushed past the
        // deadzone.
        switch (b->pad) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP: return vy < -t;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return vy > t;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return vx < -t;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return vx > t;
            default: return 0;
        }
    }
    for (int i = 0; i < fe.pad_count; ++i)
        if (pad_active(fe.pads[i], b->pad, t)) return 1;
    return 0;
}

// One controller must hold the whole combination. Buttons held on different controllers do not add
// up.
int fe_quick_menu_held() {
    for (int i = 0; i < fe.pad_count; ++i) {
        SDL_GameController* c = fe.pads[i];
        auto held = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        bool on = false;
        switch (fe.set.menu_combo) {
            case 0: on = held(SDL_CONTROLLER_BUTTON_BACK) && held(SDL_CONTROLLER_BUTTON_START); break;
            case 1: on = held(SDL_CONTROLLER_BUTTON_GUIDE); break;
            case 2: on = held(SDL_CONTROLLER_BUTTON_RIGHTSTICK); break;
            default:
                on = held(SDL_CONTROLLER_BUTTON_LEFTSTICK) && held(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
                break;
        }
        if (on) return 1;
    }
    return 0;
}

// Only a controller button (0..99) can match, never an axis. Key repeats are ignored, so a held
// key fires its hotkey once.
int fe_hotkey_event(const SDL_Event* e, int n) {
    const fe_binding& b = fe.hotkeys[n];
    if (e->type == SDL_CONTROLLERBUTTONDOWN)
        return b.pad >= 0 && b.pad <= 99 && e->cbutton.button == b.pad;
    if (e->type == SDL_KEYDOWN && !e->key.repeat) {
        int sc = e->key.keysym.scancode;
        return (b.key >= 0 && sc == b.key) || (b.alt_key >= 0 && sc == b.alt_key);
    }
    return 0;
}

bool fe_is_alt_enter(const SDL_Event* e) {
    return e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_RETURN && (e->key.keysym.mod & KMOD_ALT);
}

static void keep_from_game(int scancode) {
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) fe.hotkey_keys[scancode] = 1;
}

// Escape opens the menu whatever the Quick Menu binding is.
static bool hotkey_key(int scancode) {
    if (scancode == SDL_SCANCODE_ESCAPE) return true;
    for (const fe_binding& b : fe.hotkeys)
        if (scancode == b.key || scancode == b.alt_key) return true;
    return false;
}

// Records keys taken by hotkeys so fe_game_keys hides them from the game until they are released.
// Alt+Enter is always taken, and other hotkeys only while the menu is closed.
void fe_hotkey_keys_event(const SDL_Event* e, bool menu_open) {
    if (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) return;
    int sc = e->key.keysym.scancode;
    if (e->type == SDL_KEYUP) {
        if (sc >= 0 && sc < SDL_NUM_SCANCODES) fe.hotkey_keys[sc] = 0;
    } else if (fe_is_alt_enter(e)) {
        // the whole chord, the Alt keys included
        keep_from_game(sc);
        if (e->key.keysym.mod & KMOD_LALT) keep_from_game(SDL_SCANCODE_LALT);
        if (e->key.keysym.mod & KMOD_RALT) keep_from_game(SDL_SCANCODE_RALT);
    } else if (e->type == SDL_KEYDOWN && !menu_open && hotkey_key(sc)) {
        keep_from_game(sc);
    }
}

// A key found up no longer belongs to its hotkey, also when its release
// went elsewhere (another window had the focus).
void fe_game_keys(const uint8_t* keys, uint8_t* out) {
    // out receives the keyboard state with every key still held for a hotkey cleared.
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        if (!keys[k]) fe.hotkey_keys[k] = 0;
        out[k] = fe.hotkey_keys[k] ? 0 : keys[k];
    }
}

// Clears the input word and all pulses and marks each input held. A binding already down is then
// not seen as a new press and starts no pulse. With a ROM loaded, the adapter gets an empty input
// word.
void fe_release_inputs() {
    fe.input_word = 0;
    for (int j = 0; j < FE_MAX_INPUTS; ++j) fe.pulse[j] = 0;
    for (int j = 0; j < fe.desc->input_count && j < FE_MAX_INPUTS; ++j) fe.held[j] = 1;
    if (fe.rom_loaded && fe.desc->set_inputs) fe.desc->set_inputs(0);
}
