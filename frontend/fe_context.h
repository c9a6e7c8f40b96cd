// The front-end's single state record and the services that work on it.
// Everything runs on one thread; every part reads and writes `fe` directly.
// Only what includes the drawing headers draws: fe_draw.h (the kit),
// fe_output.h (the output's start, backdrop and loading frame), fe_picture.h
// (the game picture), fe_compose.h (a loop turn's whole output) and ui/ui.h
// (the pages).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "frontend/fe_run.h"
#include "host/files.h"
#include "host/game_descriptor.h"
#include "host/ini.h"

enum {
    FE_MAX_VERSIONS = 8,
    FE_MAX_INPUTS = 40,
    FE_MAX_GAME_GADGETS = 8,
    FE_GADGETS = 3 + FE_MAX_GAME_GADGETS,
    FE_SLOTS = 11,
    FE_STACK_MAX = 16,
};

struct fe_binding {
    int32_t key;
    int32_t alt_key;
    int32_t pad;
};

// The tables marked "ORDER fe_hotkey" follow this order.
enum fe_hotkey {
    HK_MENU, HK_QUICK_SAVE, HK_QUICK_LOAD, HK_SLOT_PREV, HK_SLOT_NEXT, HK_SCREENSHOT,
    HK_FULLSCREEN, HK_REWIND, HK_PAUSE, HK_TOGGLE_FPS, HK_RESET,
    FE_HOTKEYS
};

struct fe_nav {
    int32_t up, down, left, right, accept, back, page_up, page_down;
    int32_t extra;  // 0 none, 1 Tab / controller Y, 2 Delete / controller X
    int32_t mouse_x, mouse_y, mouse_moved, click, wheel;
};

struct fe_gadget_cfg {
    int32_t enabled, anchor, size, offset_x, offset_y;
};

// The values are fixed: per-page arrays are indexed by them, and the tables
// marked "ORDER fe_page" follow this order.
enum fe_page {
    PAGE_MAIN_MENU = 0, PAGE_PAUSED, PAGE_DISPLAY, PAGE_AUDIO, PAGE_CONTROLS,
    PAGE_PLAYER_CONTROLLERS, PAGE_HOTKEYS, PAGE_GAMEPLAY, PAGE_GADGETS, PAGE_EXTRAS,
    PAGE_ABOUT, PAGE_SAVE_STATE, PAGE_LOAD_STATE, PAGE_ROM_SELECTION, PAGE_CONFIRM,
    PAGE_MESSAGE, PAGE_CAPTURE, PAGE_GADGET_EDITOR, PAGE_SELECT_VERSION, PAGE_ROM_CONFIGURATION,
    FE_PAGE_COUNT
};

enum fe_confirm_kind {
    CONFIRM_PLAY_MOVIE = 0, CONFIRM_QUIT, CONFIRM_MAIN_MENU, CONFIRM_RESTART, CONFIRM_LOAD_SLOT,
    CONFIRM_OVERWRITE_SLOT, CONFIRM_NEW_GAME, CONFIRM_RESET_SETTINGS, CONFIRM_DEFAULT_CONTROLS,
    CONFIRM_DELETE_SLOT, CONFIRM_SWITCH_ROM, CONFIRM_SWITCH_VERSION,
};

enum fe_rom_status {
    ROM_STATUS_NONE = 0, ROM_READY = 1, ROM_UNSET = 2, ROM_REJECTED = 3, ROM_UNPLAYABLE = 4,
};

enum fe_feature {
    FEATURE_SAVE_STATES, FEATURE_REWIND, FEATURE_NVRAM, FEATURE_INPUT_MOVIES, FEATURE_GADGETS,
    FEATURE_INPUT_DISPLAY, FEATURE_SCREENSHOTS, FEATURE_WIDESCREEN, FEATURE_COUNT,
};

// The largest profile file read: its fields fill a few hundred bytes, so
// this leaves ample room for spacing and keys it skips. A larger file is
// refused from its size, unread.
enum { FE_PROFILE_MAX_BYTES = 1 << 16 };

struct fe_profile {
    int32_t ok;
    char path[512];
    char id[32];
    char title[96];
    char subtitle[128];
    char manufacturer[96];
    char year[16];
    char rom_hint[64];
    double aspect;
    int32_t rotation;
    int32_t players;
    int32_t integer_scale;
    char accent[16];
    int32_t features[FEATURE_COUNT];
    char error[256];
};

struct fe_slot {
    int32_t exists;
    int32_t valid;
    char error[160];
    uint64_t time;
    uint32_t frames;
    int32_t thumb_w, thumb_h;
    SDL_Texture* thumbnail;
};

struct fe_rewind {
    void** entries;
    uint64_t* sizes;
    int32_t capacity, head, count;
    uint64_t bytes, budget;
    int32_t rewinding;
};

// The input movie being recorded (an open file) or played (its bytes and
// the read offset), and the status line shown while either runs.
struct fe_movie {
    FILE* rec;
    uint64_t frames;  // words recorded so far
    uint8_t* play;
    size_t size, pos;
    char status[128];
};

// Every user setting; cleared and defaulted as a whole by fe_settings_defaults.
struct fe_settings {
    // [ui]
    int32_t accent, autosave_exit, autosave_menu, pause_on_focus_loss, rewind, rewind_mb, slot;
    // [display]
    int32_t fullscreen, window_scale, scale_mode, aspect_mode, filter, vsync, pacing, scanlines,
        mask, mask_strength, brightness, gamma, border, rotation;
    // [audio]
    int32_t volume, mute, latency_ms;
    char device[256];
    // [input]
    int32_t deadzone, menu_combo, p_controller[4];
    // [gameplay.<id>]
    uint16_t dips[4];
    // [gadgets]
    fe_gadget_cfg gadgets[FE_GADGETS];
};

struct fe_menu {
    int32_t menu_open;
    int32_t pages[FE_STACK_MAX];
    int32_t depth;
    int32_t selected[FE_PAGE_COUNT];
    int32_t scroll[FE_PAGE_COUNT];
    int32_t rows[FE_PAGE_COUNT];  // rows each page drew when last shown
    // Lines the longest hint of each page took when it was last shown: its
    // footer keeps that many (at least one) free below the rows.
    int32_t hint_lines[FE_PAGE_COUNT];
    float highlight_y;
    uint64_t page_changed_at;
};

struct ui_layout {
    int32_t ui_unit;
    int32_t page;
    int32_t list_left, list_width, row_h, list_top, list_bottom, visible_rows;
    int32_t item_index, item_count;
    char hint[256];
    int32_t beneath;  // 1 while the page under a dialog is being drawn
    int32_t reacting; // 1 when the last row is the selected, enabled row of the page on top
    int32_t hint_room;    // the width of a hint line
    int32_t hint_lines;   // the hint lines the header left room for
    int32_t hint_needed;  // the most lines a hint of the page's rows takes, this turn
    int32_t footer_top;   // the footer's top edge as drawn this turn (0: no footer)
    int32_t relayout;     // 1: a page found it needs other room than it was drawn with
    // Per gadget anchor, where the next gadget of its stack goes: below the
    // stack of a top anchor, above the stack of a bottom one; and the
    // stack's left and right ends as drawn this turn (left > right: empty).
    int32_t gadget_edge[6], gadget_left[6], gadget_right[6];
};

// What the toast, the two dialogs and the binding capture show: set by
// fe_toast, fe_confirm, fe_message and the binding rows, drawn by their
// pages.
struct fe_dialogs {
    char toast[160];
    uint64_t toast_until;
    int32_t confirm_kind, confirm_value;
    char confirm_text[256];
    char message_title[64];
    char message_text[FE_PATH_MAX];  // also carries a chosen ROM's whole path
    // The message as the dialog draws it: its names marked (named()), so
    // that they lose their middles where its paragraphs would not fit.
    char message_marked[FE_SENTENCE_MAX];
    int32_t capture_index, capture_kind, capture_hotkey;
    uint64_t capture_started;
};

// The files the front-end writes by itself, without being asked: a failed
// write of each is told once while the failure lasts (fe_write_result).
// The table marked "ORDER fe_write_kind" follows this order.
enum fe_write_kind { WRITE_SETTINGS, WRITE_NVRAM, WRITE_AUTOSAVE, FE_WRITE_KINDS };
enum { FE_UNKEPT_VALUES = FE_MAX_VERSIONS + 2 };

// Per kind: whether its last write failed (and whether for a file that
// could not be moved aside), whether that failure still waits for its
// toast, and the file it named, with the reason when its writer gave one. A file of the kind that was not taken when
// it was read, with the reason, is moved aside before it is first written
// over; the name it was moved to waits for its toast in `kept`.
struct fe_write_alerts {
    int32_t failing[FE_WRITE_KINDS];
    int32_t not_moved[FE_WRITE_KINDS];
    int32_t untold[FE_WRITE_KINDS];
    char path[FE_WRITE_KINDS][FE_PATH_MAX];
    char what[FE_WRITE_KINDS][FE_SENTENCE_MAX];  // its names marked (named())
    char untaken[FE_WRITE_KINDS][FE_PATH_MAX];
    char untaken_why[FE_WRITE_KINDS][200];
    char kept[FE_WRITE_KINDS][FE_PATH_MAX];
    // The values from outside that settings.ini could not keep (each
    // version's ROM path, then the ROM browser's folder and the audio
    // device), each told once while it is the one in use: a mark of the
    // value told (0 for none), and its sentence while it waits for its toast.
    uint32_t unkept[FE_UNKEPT_VALUES];
    char unkept_untold[FE_UNKEPT_VALUES][FE_SENTENCE_MAX];
};

// The ROM browser of the ROM Selection page: the folder shown and its
// listing (or the drives and locations instead), and whether it lists every
// file or the game's only.
struct fe_browser {
    char dir[FE_PATH_MAX];
    dir_entry* listing;
    int32_t listing_count;
    int32_t locations, show_all;
};

struct fe_context {
    // 1. Versions
    const fe_adapter* desc;  // always &adapter
    const fe_app* app;
    int32_t version;
    char rom_paths[FE_MAX_VERSIONS][FE_PATH_MAX];
    int32_t target_version;
    int32_t rom_status[FE_MAX_VERSIONS];
    char rom_status_text[FE_MAX_VERSIONS][300];
    uint64_t last_played[FE_MAX_VERSIONS];
    fe_profile cards[FE_MAX_VERSIONS];
    int32_t cards_loaded;
    // 2. Video objects
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* game_tex;
    SDL_Texture* scan_tex;
    SDL_Texture* mask_tex;
    SDL_Texture* glow_tex;
    int32_t mask_key[4];
    int32_t out_w, out_h;
    // 3. Paths
    char data_dir[FE_PATH_MAX];
    char settings_path[FE_PATH_MAX];
    char states_dir[FE_PATH_MAX];
    char nvram_dir[FE_PATH_MAX];
    char shots_dir[FE_PATH_MAX];
    char movies_dir[FE_PATH_MAX];
    char log_path[FE_PATH_MAX];
    // 4. Settings
    ini_store ini;
    fe_settings set;
    fe_binding bind[FE_MAX_INPUTS];
    fe_binding hotkeys[FE_HOTKEYS];
    // 5. Descriptor copy, profile and features
    fe_adapter adapter;
    fe_profile profile;
    int32_t features[FEATURE_COUNT];
    char feature_summary[400];
    // 6. Game state
    char rom_path[FE_PATH_MAX];
    int32_t rom_loaded;
    char status[512];
    int32_t running, paused, quit;
    // 7. Picture
    uint32_t* frame32;
    uint16_t* frame16;
    uint32_t* out;
    uint8_t lut[256];
    int32_t lut_dirty;
    // 8. Audio buffer and timing
    int16_t* audio;
    uint64_t perf_freq;
    uint64_t prev_tick;
    double accum_ms;
    double frame_ms_avg;
    double fps, pps;
    uint64_t stat_start;
    int32_t stat_frames, stat_presents;
    uint64_t frames;
    int32_t frame_limit;
    // An automated run (--frames with --no-menu) ends with status 1 when no
    // game can start or the game stops, instead of waiting in the menu.
    int32_t unattended;
    int32_t exit_status;
    char screenshot_path[FE_PATH_MAX];
    // 9. Input and audio device
    SDL_GameController* pads[8];
    int32_t pad_count;
    uint32_t input_word;
    int32_t pulse[FE_MAX_INPUTS];
    int32_t held[FE_MAX_INPUTS];
    int32_t combo_prev;
    int32_t suppress;
    // Keys pressed as part of a hotkey or of Alt+Enter, by scancode: they
    // belong to it until they are released and are no game input meanwhile.
    uint8_t hotkey_keys[SDL_NUM_SCANCODES];
    SDL_AudioDeviceID audio_dev;
    SDL_AudioStream* audio_stream;
    SDL_AudioSpec audio_spec;
    int32_t drops, underruns;
    // The device queue was emptied on purpose (flush, pause, reopen) and
    // nothing was queued since: finding it empty then is no underrun.
    int32_t audio_emptied;
    // 10. Save slots
    fe_slot slots[FE_SLOTS];
    int32_t slots_rescan;
    // 11. Rewind and movies
    fe_rewind rewind;
    fe_movie movie;
    // 12. Menus and dialogs
    fe_menu menu;
    fe_nav nav;
    ui_layout layout;
    fe_dialogs dialog;
    fe_write_alerts writes;
    fe_browser browser;
    int32_t gadget_edit_index;
    // Main-loop state
    uint32_t loading_frames;  // loading frames presented (fe_show_loading)
    int32_t stick_dir;
    uint64_t stick_repeat_at;
    // The pointer as the menus last saw it: its window coordinates, and the
    // window's place on the desktop and mode then. window_changed: the window
    // changed, or the pointer crossed its edge, since.
    int32_t mouse_seen, last_motion_x, last_motion_y;
    SDL_Rect motion_window;
    uint32_t motion_window_mode;
    int32_t window_changed;
};

extern fe_context fe;

// A hook run at the start of every loop turn (null in the program); test
// harnesses use it to feed events and look at the state.
extern void (*fe_turn_hook)();
// Told of every menu row as its page lists it (null in the program); test
// harnesses use it to read what a page shows.
extern void (*fe_row_hook)(int page, int index, const char* label, const char* value, int enabled, const char* hint);

int frontend_main(int argc, char** argv);
// Ends an automated run that has no game to run: logs "--no-menu: what:
// reason" and quits with status 1.
void fe_end_unattended(const char* what, const char* reason);

// Settings (settings.ini)
void fe_settings_defaults();
void fe_settings_read();
void fe_dips_load();
void fe_read_version_bindings();
void fe_game_gadget_defaults();
// The restore actions reach every version: the bindings of the versions other
// than the current one (with all_settings also their DIP banks and game-gadget
// placements) become their defaults in the settings store, where a version
// switch reads them. The current version's are set in memory.
void fe_other_versions_to_defaults(bool all_settings);
void fe_settings_save();
void fe_default_bindings();
void fe_default_hotkeys();

// Time
uint64_t fe_now();

// Games
int fe_load_rom(const char* path);
void fe_start_game();
void fe_end_game(int autosave);
void fe_rom_chosen(const char* path);
void fe_version_status();
void fe_switch_version(int index);
void fe_find_rom(const char* hint, char* path);
void fe_select_version(int index);
// The descriptor of version index: the current copy for the current version
// (and for an index out of range), else the version's own record.
const fe_adapter* fe_version_desc(int index);

// Frames and pictures
// The game texture and the frame buffers (picture, output, 16-bit picture,
// audio), as large as the largest version needs; 0 when one cannot be made.
int fe_frame_buffers_make();
void fe_frame_buffers_free();
void run_game_frame(const uint8_t* keys);
void fe_fetch_picture();
void fe_upload_picture();
// Brightness or gamma changed: the colour table is rebuilt and the current
// picture uploaded again through it, so a picture that stands still (the
// Display page's preview, a paused game) shows the change at once.
void fe_picture_colours_changed();
// The game texture's scale mode follows the filter setting.
void fe_apply_filter();
// Applies the picture settings at once: the colour table is rebuilt (and
// the picture uploaded through it), the game texture's filter and the
// renderer's vsync follow the settings, and the window mode is applied.
void fe_apply_display_settings();
int fe_write_screenshot_file(const char* path);

// Input
void fe_open_controllers();
void fe_close_controllers();
int fe_binding_pressed(const fe_binding* b, int player, const uint8_t* keys);
int fe_quick_menu_held();
int fe_hotkey_event(const SDL_Event* e, int n);
// Alt+Enter: a key-down of Return (repeats included) with an Alt key held,
// as the event itself reports the modifiers.
bool fe_is_alt_enter(const SDL_Event* e);
// Follows the key events: a key pressed for a hotkey (with the menu closed)
// or for Alt+Enter is kept from the game until it is released.
void fe_hotkey_keys_event(const SDL_Event* e, bool menu_open);
// The keyboard state the game's inputs read: keys that belong to a hotkey are up.
void fe_game_keys(const uint8_t* keys, uint8_t* out);
void fe_release_inputs();
// A hotkey: its key in the section [hotkeys] of settings.ini, its label, and
// its default key and alternate key (SDL scancodes, -1 none).
struct fe_hotkey_entry {
    const char* key;
    const char* label;
    int32_t default_key;
    int32_t default_alt;
};
// ORDER fe_hotkey
extern const fe_hotkey_entry fe_hotkey_table[FE_HOTKEYS];

// Audio
void fe_audio_open();
// Opens the device again (after a change of device or latency); it stays
// paused while the menu is open.
void fe_audio_reopen();
void fe_audio_close();
void fe_audio_flush();
void fe_audio_queue(const int16_t* samples, int frames);

// Main loop
void fe_main_loop();

// The window (fe_window.cpp)
// Makes the window (at --window's size when it gives one of at least
// 320 x 240, else the settings' size fitted to the desktop), its renderer
// and the menu font; 0, logged, when SDL makes no window or renderer.
int fe_window_open(int given_w, int given_h);
// Releases the font, the effects' textures, the renderer and the window.
void fe_window_close();
void fe_apply_window_mode();
void fe_set_window_title();
// The window size of the settings: the game's height times the window
// scale, at the game's aspect, turned by the rotation.
void fe_window_size(int* w, int* h);
// The window size of the settings, fitted to the desktop of a display: the
// window scale is lowered (and stays lowered in the settings) while the
// window would be wider than the desktop less 40 pixels or higher than it
// less 80, which leaves room for a title bar and a panel.
void fitted_window_size(int display, int* w, int* h);

// Game profiles (fe_profile.cpp)
void fe_profile_apply(const char* given);
const char* profile_feature_name(int index);
void profile_clear(fe_profile* p);
// Every text as the file gives it, cut to its field between whole characters.
int profile_parse(fe_profile* p, const char* text, size_t length);
// The same from a file, with the title, subtitle, manufacturer and year
// kept shown (control characters as escapes), cut between whole escapes.
int profile_load(fe_profile* p, const char* path);
// The profile file of the current version (of d), written into out
// (FE_PATH_MAX bytes); null when there is none.
const char* fe_profile_path(const char* given, char* out);
const char* fe_profile_path_of(const fe_adapter* d, const char* given, char* out);
// The gadgets of this game: the three built-in ones, then the game's.
int gadget_count();
// Whether gadget g (0 FPS, 1 Frame Time, 2 Input Display, 3... the game's)
// is offered: the input display with the feature "input_display", the
// others with the feature "gadgets".
bool fe_gadget_offered(int g);
// Whether the Gadgets page has any gadget to offer.
bool fe_gadgets_offered();

// Save states, rewind, input movies, NVRAM files and screenshots
void fe_scan_slots();
void fe_save_slot(int n);
int fe_load_slot(int n);
// Destroys the slots' thumbnail textures (before the renderer goes).
void fe_free_slot_thumbnails();
// The answers Yes to saving over and to deleting slot n: saved, the slot
// becomes the current one and the menu returns whence the save was asked for.
void fe_overwrite_slot(int n);
void fe_delete_slot(int n);
void fe_rewind_reset();
void fe_rewind_free();
void fe_rewind_capture();
int fe_rewind_step();
void fe_movie_stop();
int fe_movie_next_word(uint32_t* word);
void fe_movie_append(uint32_t word);
// Starts recording from the next frame (closing the menu); stops it.
void fe_movie_record_start();
void fe_movie_record_stop();
// Plays the newest movie of the current version; 1 when playback started.
int femovie_play_latest();
// Writes the NVRAM file when it is missing or due; game_ends (a game end, a
// ROM load, a version switch, the exit) writes whatever changed since the
// last write.
int fe_nvram_save(int game_ends);
void fe_nvram_restore();
void fe_screenshot();

// The menu's page stack, toasts and dialogs (fe_menu.cpp): they only set
// state, which the pages (frontend/ui) draw at the next loop turn.
void fe_menu_open(int page);
void fe_menu_close();
void push_page(int page);
void pop_page();
int fe_top_page();
void fe_menu_home();
int fe_toast(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows a toast whose sentence (one line, its names shown) the log has had
// since it happened.
void fe_toast_unlogged(const char* text);
void fe_confirm(int kind, int value, const char* format, ...) __attribute__((format(printf, 3, 4)));
void fe_message(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The outcome of a write of a file of one fe_write_kind: a failure is
// marked for a toast telling what failed, after the kind's words ("what":
// the step and its reason, as "cannot write <path>: <reason>"; without it,
// "cannot write <path>"), unless one of its kind is failing already; a
// success ends the failure of its kind. Returns 1 for a failure that
// begins, which its writer then logs: once while it lasts.
int fe_write_result(int kind, int ok, const char* path, const char* what = nullptr);
// The file at path, of one fe_write_kind, was not taken when it was read
// (why: the reason, for the log): it is not to be written over as it is.
// An empty path forgets the file of that kind.
void fe_write_untaken(int kind, const char* path, const char* why);
// Before a write of path: a file there that was not taken is moved aside
// whole to a free name, which the log and a toast tell. 0 when it could not
// be moved: the caller writes nothing, the failure is its kind's.
int fe_keep_untaken(int kind, const char* path);
// A value from outside that settings.ini could not keep, in slot `unkept`
// of fe.writes.unkept: its sentence (the value in it as named()) is logged
// whole now and waits for its toast, fitted, the value cut before the words.
void fe_write_unkept(int unkept, const char* sentence);
// Raises the toast of a file moved aside, of a write failure or of a value
// not kept, not told yet, when no other toast is showing: once a loop turn, before drawing, so
// that the toast is seen whatever the turn did after the write (nothing is
// drawn after the last turn, where the log line is all there is).
void fe_toast_write_failures();
