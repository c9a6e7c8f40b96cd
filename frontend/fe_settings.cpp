// The settings of the front-end and their file settings.ini.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "host/log.h"

// ORDER fe_hotkey
const fe_hotkey_entry fe_hotkey_table[FE_HOTKEYS] = {
    {"menu", "Quick Menu", SDL_SCANCODE_ESCAPE, -1},
    {"quick_save", "Quick Save", SDL_SCANCODE_F5, -1},
    {"quick_load", "Quick Load", SDL_SCANCODE_F9, -1},
    {"slot_prev", "Previous Slot", SDL_SCANCODE_F6, -1},
    {"slot_next", "Next Slot", SDL_SCANCODE_F7, -1},
    {"screenshot", "Screenshot", SDL_SCANCODE_F12, -1},
    {"fullscreen", "Toggle Fullscreen", SDL_SCANCODE_F11, -1},
    {"rewind", "Rewind (hold)", SDL_SCANCODE_BACKSPACE, -1},
    {"pause", "Pause", SDL_SCANCODE_PAUSE, SDL_SCANCODE_P},
    {"toggle_fps", "Toggle FPS", SDL_SCANCODE_F10, -1},
    {"reset", "Reset Game", SDL_SCANCODE_F3, -1},
};

// Keys of gadget placements 0 to 2; the game's own gadgets follow from index 3.
static const char* const builtin_gadget_keys[3] = {"fps", "frame_time", "input_display"};

// The section of a version's DIP banks.
static void gameplay_section(const fe_adapter* d, char* out, size_t size) {
    // A null id gives the section "gameplay." with nothing after the dot.
    snprintf(out, size, "gameplay.%s", d->id ? d->id : "");
}

// Placement g by default: the FPS, frame-time and input-display gadgets,
// then the game's gadgets.
static fe_gadget_cfg gadget_default(int g) {
    // One anchor per placement index. The rest of c is zero, so each gadget starts disabled, at
    // size 1, with no offset.
    static const int anchors[FE_GADGETS] = {1, 0, 3, 2, 0, 4, 5, 2, 0, 4, 5};
    fe_gadget_cfg c{};
    c.size = 1;
    c.anchor = anchors[g];
    return c;
}

static void gadget_defaults_from(int first) {
    for (int g = first; g < FE_GADGETS; ++g) fe.set.gadgets[g] = gadget_default(g);
}

static void gadget_defaults() { gadget_defaults_from(0); }
// Resets only the game gadgets (index 3 on) and keeps the FPS, frame-time and input-display
// placements.
void fe_game_gadget_defaults() { gadget_defaults_from(3); }

// A version's four DIP banks by default: all switches off (bits set), each
// setting at its default.
static void dip_defaults_of(const fe_adapter* desc, uint16_t* banks) {
    for (int b = 0; b < 4; ++b) banks[b] = 0xFFFF;
    for (int i = 0; i < desc->dip_count; ++i) {
        const fe_dip& d = desc->dips[i];
        if (d.bank < 0 || d.bank > 3) continue;
        // Only the setting's mask bits take its default: mask 0x0003 with default 0x0001 gives
        // (0xFFFF & ~0x0003) | 0x0001 = 0xFFFD. Entries naming a bank outside 0 to 3 are skipped.
        banks[d.bank] = uint16_t((banks[d.bank] & ~d.mask) | (d.default_value & d.mask));
    }
}

static void dip_defaults() { dip_defaults_of(fe.desc, fe.set.dips); }

void fe_settings_defaults() {
    // Zeroing first leaves every field without a line below, such as the audio device name, empty.
    memset(&fe.set, 0, sizeof fe.set);
    fe_settings& s = fe.set;
    s.accent = 6;
    s.autosave_exit = 1;
    s.autosave_menu = 1;
    s.pause_on_focus_loss = 1;
    s.rewind = 0;
    s.rewind_mb = 64;
    s.slot = 1;
    // Only whether either variable is set matters, not its value.
    s.fullscreen = (getenv("SteamDeck") || getenv("STEAM_DECK")) ? 1 : 0;
    s.window_scale = 3;
    // A profile may ask for integer scaling; the settings file still wins.
    s.scale_mode = fe.profile.ok && fe.profile.integer_scale == 1 ? 1 : 0;
    s.aspect_mode = 0;
    s.filter = 0;
    s.vsync = 1;
    s.pacing = 0;
    s.scanlines = 0;
    s.mask = 0;
    s.mask_strength = 30;
    s.brightness = 100;
    s.gamma = 100;
    s.border = 1;
    s.rotation = fe.desc->rotation & 3;
    s.volume = 80;
    s.mute = 0;
    s.latency_ms = 64;
    s.deadzone = 30;
    s.menu_combo = 0;
    // By default, player p uses controller p.
    for (int p = 0; p < 4; ++p) s.p_controller[p] = p;
    dip_defaults();
    gadget_defaults();
}

void fe_default_bindings() {
    // Every slot starts as -1 (unbound), so slots past the descriptor's inputs stay unbound.
    for (int j = 0; j < FE_MAX_INPUTS; ++j) fe.bind[j] = fe_binding{-1, -1, -1};
    for (int j = 0; j < fe.desc->input_count && j < FE_MAX_INPUTS; ++j) {
        const fe_input& in = fe.desc->inputs[j];
        fe.bind[j] = fe_binding{in.default_key, in.default_alt, in.default_pad};
    }
}

void fe_default_hotkeys() {
    for (int h = 0; h < FE_HOTKEYS; ++h)
        fe.hotkeys[h] = fe_binding{fe_hotkey_table[h].default_key, fe_hotkey_table[h].default_alt, -1};
}

static void read_binding(const char* section, const char* key, fe_binding* b) {
    const char* v = ini_get(&fe.ini, section, key);
    int k, a, p;
    // Only a value with all three fields replaces the binding; anything else leaves it as it was.
    if (v && sscanf(v, "%d,%d,%d", &k, &a, &p) == 3) *b = fe_binding{k, a, p};
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads as many leading fields of a placement as parse. The fields are kept
// within their ranges, so that an edited file cannot put a panel far outside
// the window (also when a version switch reads the game gadgets again).
static void read_gadget(const char* key, fe_gadget_cfg* c) {
    const char* v = ini_get(&fe.ini, "gadgets", key);
    if (!v) return;
    int f[5];
    // n is the number of leading fields parsed (or EOF, which runs no copies), and later fields
    // keep their earlier values. For example, "1,2" sets only enabled and anchor.
    int n = sscanf(v, "%d,%d,%d,%d,%d", &f[0], &f[1], &f[2], &f[3], &f[4]);
    int32_t* dst[5] = {&c->enabled, &c->anchor, &c->size, &c->offset_x, &c->offset_y};
    for (int i = 0; i < n; ++i) *dst[i] = f[i];
    c->enabled = clampi(c->enabled, 0, 1);
    c->anchor = clampi(c->anchor, 0, 5);
    c->size = clampi(c->size, 0, 2);
    c->offset_x = clampi(c->offset_x, -400, 400);
    c->offset_y = clampi(c->offset_y, -300, 300);
}

// Reads the game-input bindings and the game-gadget placements of the
// current descriptor (also used by a version switch).
void fe_read_version_bindings() {
    for (int j = 0; j < fe.desc->input_count && j < FE_MAX_INPUTS; ++j)
        read_binding("input", fe.desc->inputs[j].key, &fe.bind[j]);
    for (int g = 0; g < fe.desc->gadget_count && g < FE_MAX_GAME_GADGETS; ++g)
        read_gadget(fe.desc->gadgets[g].key, &fe.set.gadgets[3 + g]);
}

static void get_int(const char* section, const char* key, int32_t* v) {
    *v = ini_get_int(&fe.ini, section, key, *v);
}

void fe_dips_load() {
    // Defaults come first, so banks the file lacks, and banks past dip_banks, keep them; at most
    // four are read.
    dip_defaults();
    char sec[96];
    gameplay_section(fe.desc, sec, sizeof sec);
    for (int b = 0; b < fe.desc->dip_banks && b < 4; ++b) {
        char key[16];
        snprintf(key, sizeof key, "dsw%d", b + 1);
        // The stored value is cut to 16 bits.
        fe.set.dips[b] = uint16_t(ini_get_int(&fe.ini, sec, key, fe.set.dips[b]));
    }
}

void fe_settings_read() {
    const fe_app* app = fe.app;
    char key[96];
    for (int i = 0; app && i < app->count; ++i) {
        snprintf(key, sizeof key, "rom_%s", app->versions[i].id);
        if (const char* v = ini_get(&fe.ini, "paths", key))
            fe_copy_text(fe.rom_paths[i], sizeof fe.rom_paths[i], v);
        snprintf(key, sizeof key, "last_played_%s", app->versions[i].id);
        const char* lp = ini_get(&fe.ini, "ui", key);
        // A missing entry gives 0; the text is parsed as unsigned decimal.
        fe.last_played[i] = lp ? strtoull(lp, nullptr, 10) : 0;
    }
    // The working ROM path is taken from the current version's entry.
    fe_copy_text(fe.rom_path, sizeof fe.rom_path, fe.rom_paths[fe.version]);
    if (const char* v = ini_get(&fe.ini, "paths", "browse_dir"))
        fe_copy_text(fe.browser.dir, sizeof fe.browser.dir, v);

    fe_settings& s = fe.set;
    get_int("ui", "accent", &s.accent);
    get_int("ui", "autosave_exit", &s.autosave_exit);
    get_int("ui", "autosave_menu", &s.autosave_menu);
    get_int("ui", "pause_on_focus_loss", &s.pause_on_focus_loss);
    get_int("ui", "rewind", &s.rewind);
    get_int("ui", "rewind_mb", &s.rewind_mb);
    get_int("ui", "slot", &s.slot);
    get_int("display", "fullscreen", &s.fullscreen);
    get_int("display", "window_scale", &s.window_scale);
    get_int("display", "scale_mode", &s.scale_mode);
    get_int("display", "aspect_mode", &s.aspect_mode);
    get_int("display", "filter", &s.filter);
    get_int("display", "vsync", &s.vsync);
    get_int("display", "pacing", &s.pacing);
    get_int("display", "scanlines", &s.scanlines);
    get_int("display", "mask", &s.mask);
    get_int("display", "mask_strength", &s.mask_strength);
    get_int("display", "brightness", &s.brightness);
    get_int("display", "gamma", &s.gamma);
    get_int("display", "border", &s.border);
    get_int("display", "rotation", &s.rotation);
    get_int("audio", "volume", &s.volume);
    get_int("audio", "mute", &s.mute);
    get_int("audio", "latency_ms", &s.latency_ms);
    get_int("input", "deadzone", &s.deadzone);
    get_int("input", "menu_combo", &s.menu_combo);
    for (int p = 0; p < 4; ++p) {
        snprintf(key, sizeof key, "p%d_controller", p + 1);
        get_int("input", key, &s.p_controller[p]);
    }
    // Only slots 1 to 10 are accepted; anything else falls back to slot 1.
    if (s.slot < 1 || s.slot > 10) s.slot = 1;
    if (const char* v = ini_get(&fe.ini, "audio", "device"))
        fe_copy_text(s.device, sizeof s.device, v);

    for (int h = 0; h < FE_HOTKEYS; ++h) read_binding("hotkeys", fe_hotkey_table[h].key, &fe.hotkeys[h]);
    fe_dips_load();
    // Built-in gadgets are read here and game gadgets in fe_read_version_bindings, which a version
    // switch also calls.
    for (int g = 0; g < 3; ++g) read_gadget(builtin_gadget_keys[g], &s.gadgets[g]);
    fe_read_version_bindings();

    // Clamping comes after everything has been read, so out-of-range values from the file or the
    // defaults end up within range.
    s.accent = clampi(s.accent, 0, 6);
    s.autosave_exit = clampi(s.autosave_exit, 0, 1);
    s.autosave_menu = clampi(s.autosave_menu, 0, 1);
    s.pause_on_focus_loss = clampi(s.pause_on_focus_loss, 0, 1);
    s.rewind = clampi(s.rewind, 0, 1);
    // This gives a rewind budget between 16 and 512 MiB in fe_rewind_reset.
    s.rewind_mb = clampi(s.rewind_mb, 16, 512);
    s.window_scale = clampi(s.window_scale, 1, 8);
    s.scale_mode = clampi(s.scale_mode, 0, 1);
    s.aspect_mode = clampi(s.aspect_mode, 0, 1);
    s.filter = clampi(s.filter, 0, 1);
    s.scanlines = clampi(s.scanlines, 0, 100);
    s.mask = clampi(s.mask, 0, 3);
    s.mask_strength = clampi(s.mask_strength, 0, 100);
    s.brightness = clampi(s.brightness, 50, 150);
    s.gamma = clampi(s.gamma, 50, 200);
    s.border = clampi(s.border, 0, 2);
    s.rotation = clampi(s.rotation, 0, 3);
    s.volume = clampi(s.volume, 0, 100);
    s.latency_ms = clampi(s.latency_ms, 16, 250);
    s.deadzone = clampi(s.deadzone, 5, 90);
    s.menu_combo = clampi(s.menu_combo, 0, 3);
    // Only 0 and 1 are pacing modes; the Display page would show another
    // value as one mode while the main loop runs the other.
    s.pacing = clampi(s.pacing, 0, 1);
}

static void set_binding(const char* section, const char* key, const fe_binding& b) {
    char v[48];
    // The same three-field form that read_binding parses.
    snprintf(v, sizeof v, "%d,%d,%d", b.key, b.alt_key, b.pad);
    ini_set(&fe.ini, section, key, v);
}

static void set_gadget(const char* key, const fe_gadget_cfg& c) {
    char v[80];
    // The fields are written in the order that read_gadget reads them.
    snprintf(v, sizeof v, "%d,%d,%d,%d,%d", c.enabled, c.anchor, c.size, c.offset_x, c.offset_y);
    ini_set(&fe.ini, "gadgets", key, v);
}

static void set_dips(const fe_adapter* d, const uint16_t* banks) {
    char sec[96], key[16], v[16];
    gameplay_section(d, sec, sizeof sec);
    for (int b = 0; b < d->dip_banks && b < 4; ++b) {
        snprintf(key, sizeof key, "dsw%d", b + 1);
        snprintf(v, sizeof v, "0x%04X", banks[b]);
        ini_set(&fe.ini, sec, key, v);
    }
}

// Other versions' bindings are written as their defaults, so that switching to one reads them
// back. all_settings also resets their DIP banks and game-gadget placements; the current version
// is never touched.
void fe_other_versions_to_defaults(bool all_settings) {
    const fe_app* app = fe.app;
    for (int i = 0; app && i < app->count; ++i) {
        if (i == fe.version) continue;
        const fe_adapter* d = &app->versions[i];
        for (int j = 0; j < d->input_count && j < FE_MAX_INPUTS; ++j) {
            const fe_input& in = d->inputs[j];
            set_binding("input", in.key, fe_binding{in.default_key, in.default_alt, in.default_pad});
        }
        if (!all_settings) continue;
        uint16_t banks[4];
        dip_defaults_of(d, banks);
        set_dips(d, banks);
        for (int g = 0; g < d->gadget_count && g < FE_MAX_GAME_GADGETS; ++g)
            set_gadget(d->gadgets[g].key, gadget_default(3 + g));
    }
}

// A value from outside (a path, a device's name) that settings.ini cannot
// hold as it stands, such as a path through a folder whose name holds a line
// feed, is not stored: written, it would read back as another value, or as
// lines of its own. The entry keeps what it held, and the value, still in
// use for this run, is told once while it is the one in use (`unkept` is
// the slot in fe.writes.unkept): logged at once, and its toast raised when
// no other is showing, as a save often comes with a toast of its own.
static void set_from_outside(int unkept, const char* section, const char* key, const char* value, const char* what) {
    // Holds a hash of the refused value last told for this slot; 0 means nothing is being told.
    uint32_t& told = fe.writes.unkept[unkept];
    // A value settings.ini already holds (written by an earlier build, which
    // kept a carriage return inside a line as it stands) is kept as written.
    const char* why = ini_value_refused(value);
    // A stored value, or a failure that ini_value_refused gives no reason for, clears the mark and
    // tells nothing.
    if (ini_set(&fe.ini, section, key, value) || !why) {
        told = 0;
        return;
    }
    uint32_t mark = 2166136261u;
    // A 32-bit FNV-1a hash of the value; setting the low bit keeps the mark from ever being 0, the
    // state of nothing told.
    for (const char* p = value; *p; ++p) mark = (mark ^ uint8_t(*p)) * 16777619u;
    mark |= 1;
    // The same refused value on a later save is not told again; a different one is.
    if (told == mark) return;
    told = mark;
    const std::string sentence = std::string(what) + " not remembered: \"" + fe_named_string(value) + "\" " + why;
    fe_write_unkept(unkept, sentence.c_str());
}

void fe_settings_save() {
    ini_store* st = &fe.ini;
    const fe_app* app = fe.app;
    char key[96], v[64];
    // The working ROM path goes back into the current version's entry before the entries are
    // written.
    fe_copy_text(fe.rom_paths[fe.version], sizeof fe.rom_paths[fe.version], fe.rom_path);
    // Versions are limited to FE_MAX_VERSIONS because i is also the unkept slot. Slots
    // FE_MAX_VERSIONS and FE_MAX_VERSIONS + 1 are taken by the browser folder and the audio
    // device.
    for (int i = 0; app && i < app->count && i < FE_MAX_VERSIONS; ++i) {
        snprintf(key, sizeof key, "rom_%s", app->versions[i].id);
        // The current version's title comes from fe.desc, the others' from the app's table.
        const fe_adapter* d = i == fe.version ? fe.desc : &app->versions[i];
        char what[160];
        snprintf(what, sizeof what, "ROM path of %s", d->title ? d->title : "");
        set_from_outside(i, "paths", key, fe.rom_paths[i], what);
    }
    ini_set(st, "ui", "version", fe.desc->id);
    for (int i = 0; app && i < app->count; ++i) {
        snprintf(key, sizeof key, "last_played_%s", app->versions[i].id);
        // The value is written as a signed decimal and read back with strtoull.
        snprintf(v, sizeof v, "%lld", (long long)fe.last_played[i]);
        ini_set(st, "ui", key, v);
    }
    set_from_outside(FE_MAX_VERSIONS, "paths", "browse_dir", fe.browser.dir, "ROM browser folder");
    const fe_settings& s = fe.set;
    ini_set_int(st, "display", "fullscreen", s.fullscreen);
    ini_set_int(st, "display", "window_scale", s.window_scale);
    ini_set_int(st, "display", "scale_mode", s.scale_mode);
    ini_set_int(st, "display", "aspect_mode", s.aspect_mode);
    ini_set_int(st, "display", "filter", s.filter);
    ini_set_int(st, "display", "vsync", s.vsync);
    ini_set_int(st, "display", "pacing", s.pacing);
    ini_set_int(st, "display", "scanlines", s.scanlines);
    ini_set_int(st, "display", "mask", s.mask);
    ini_set_int(st, "display", "mask_strength", s.mask_strength);
    ini_set_int(st, "display", "brightness", s.brightness);
    ini_set_int(st, "display", "gamma", s.gamma);
    ini_set_int(st, "display", "border", s.border);
    ini_set_int(st, "display", "rotation", s.rotation);
    ini_set_int(st, "audio", "volume", s.volume);
    ini_set_int(st, "audio", "mute", s.mute);
    ini_set_int(st, "audio", "latency_ms", s.latency_ms);
    set_from_outside(FE_MAX_VERSIONS + 1, "audio", "device", s.device, "Audio device");
    ini_set_int(st, "ui", "accent", s.accent);
    ini_set_int(st, "ui", "autosave_exit", s.autosave_exit);
    ini_set_int(st, "ui", "autosave_menu", s.autosave_menu);
    ini_set_int(st, "ui", "pause_on_focus_loss", s.pause_on_focus_loss);
    ini_set_int(st, "ui", "rewind", s.rewind);
    ini_set_int(st, "ui", "rewind_mb", s.rewind_mb);
    ini_set_int(st, "ui", "slot", s.slot);
    ini_set_int(st, "input", "deadzone", s.deadzone);
    ini_set_int(st, "input", "menu_combo", s.menu_combo);
    for (int p = 0; p < 4; ++p) {
        snprintf(key, sizeof key, "p%d_controller", p + 1);
        ini_set_int(st, "input", key, s.p_controller[p]);
    }
    for (int j = 0; j < fe.desc->input_count && j < FE_MAX_INPUTS; ++j)
        set_binding("input", fe.desc->inputs[j].key, fe.bind[j]);
    for (int h = 0; h < FE_HOTKEYS; ++h) set_binding("hotkeys", fe_hotkey_table[h].key, fe.hotkeys[h]);
    set_dips(fe.desc, fe.set.dips);
    for (int g = 0; g < 3; ++g) set_gadget(builtin_gadget_keys[g], s.gadgets[g]);
    for (int g = 0; g < fe.desc->gadget_count && g < FE_MAX_GAME_GADGETS; ++g)
        set_gadget(fe.desc->gadgets[g].key, s.gadgets[3 + g]);
    // A 0 result stops before the file is written; the values set above stay in fe.ini.
    if (!fe_keep_untaken(WRITE_SETTINGS, fe.settings_path)) return;
    char why[200], what[FE_SENTENCE_MAX] = "";
    int ok = ini_write(st, fe.settings_path, why, sizeof why);
    if (!ok) snprintf(what, sizeof what, "cannot write %s: %s", named(fe.settings_path).text(), why);
    // The failure is logged only when fe_write_result returns nonzero.
    if (fe_write_result(WRITE_SETTINGS, ok, fe.settings_path, what))
        log_printf("could not write settings to %s: %s", named(fe.settings_path).text(), why);
}
