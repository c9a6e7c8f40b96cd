// Start-up and shutdown of the front-end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/fe_festate.h"
#include "host/log.h"

// The ROM path configured for a version: the one in use for the current
// version, the remembered one for the others.
static const char* version_rom_path(const char* id) {
    // Without an application or an id there is nothing to match, so an empty path comes back; the
    // same happens when no version carries that id.
    if (!fe.app || !id) return "";
    for (int i = 0; i < fe.app->count; ++i) {
        if (!fe.app->versions[i].id || strcmp(fe.app->versions[i].id, id) != 0) continue;
        // The current version's path lives in fe.rom_path, which the command line or the ROM
        // search may have replaced; every other version keeps its path at its own index in
        // fe.rom_paths. For example, with fe.version 1, the id of versions[2] gives
        // fe.rom_paths[2].
        return i == fe.version ? fe.rom_path : fe.rom_paths[i];
    }
    return "";
}

int frontend_run_app(const fe_app* app, int argc, char** argv) {
    // Clears the whole global front-end state; the ROM-path hook is therefore set after this, or
    // the clear would wipe it.
    memset(&fe, 0, sizeof fe);
    fe_rom_path_source = version_rom_path;
    // The count and each version's input and gadget counts are checked against the fixed limits
    // before any version is indexed; an out-of-range table returns 1 without starting.
    if (!app || app->count < 1 || app->count > FE_MAX_VERSIONS) return 1;
    for (int i = 0; i < app->count; ++i)
        if (app->versions[i].input_count > FE_MAX_INPUTS ||
            app->versions[i].gadget_count > FE_MAX_GAME_GADGETS)
            return 1;
    fe.app = app;
    int index = 0;
    // Stops one before argc so argv[i + 1] always exists. Every "--version ID" pair is looked at
    // and a later match wins, while an unknown ID changes nothing: with ids a and b, "--version b
    // --version zz" gives index 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "--version") != 0) continue;
        for (int v = 0; v < app->count; ++v)
            if (app->versions[v].id && strcmp(argv[i + 1], app->versions[v].id) == 0) index = v;
    }
    // Version 0 when none was named; frontend_main may still switch to the one saved in the
    // settings when no --version argument appeared.
    fe_select_version(index);
    return frontend_main(argc, argv);
}

static void print_usage(const char* prog) {
    printf("%s\n  --rom PATH        ROM archive (%s)\n"
           "  --fullscreen      start fullscreen\n"
           "  --windowed        start in a window\n"
           "  --scale N         window size multiple\n"
           "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n"
           "  --portable        keep settings and saves beside the executable\n"
           "  --state FILE      load a save-state file at start\n"
           "  --no-menu         start the game immediately\n"
           "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n"
           "  --frames N        quit after N frames (automated checks)\n"
           "  --screenshot FILE write a PNG of the last frame at exit\n"
           "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n",
           shown(prog).text(), shown(fe.desc->rom_hint).text());
    printf("  --version ID      start with this version:");
    // The version ids end the usage text, so the user sees which values --version accepts.
    for (int i = 0; fe.app && i < fe.app->count; ++i) printf(" %s", fe.app->versions[i].id);
    puts("\n                    (--rom then sets that version's ROM)");
}

// The application's folder name under the preference path.
static void app_folder_name(const char* name, char* out, size_t size) {
    size_t n = 0;
    // Output is capped at 125 characters, and n + 2 < size keeps room for the two characters
    // written for a colon plus the terminator.
    for (const char* p = name ? name : ""; *p && n < 125 && n + 2 < size; ++p) {
        char c = *p;
        if (c == ':') {
            // A space before the colon is dropped so it is not doubled. For example, "Game :X"
            // becomes "Game -X" and "Game: Two" becomes "Game - Two".
            if (n > 0 && out[n - 1] == ' ') --n;
            out[n++] = ' ';
            if (n < 125) out[n++] = '-';
            continue;
        }
        // Characters that the check lists as not allowed in a folder name become underscores.
        if (strchr("<>\"/\\|?*", c)) c = '_';
        out[n++] = c;
    }
    out[n] = 0;
}

struct fe_options {
    const char* rom;
    int fullscreen;  // -1 unchanged
    // 0 keeps the saved window scale; frontend_main applies only a positive value.
    int scale;
    int rotate;      // -1 unchanged
    // Both stay 0 unless --window parsed as two numbers.
    int win_w, win_h;
    int portable;
    const char* profile;
    const char* state;
    int no_menu;
    // Set when any argument is literally "--version"; the version saved in the settings is then
    // not read.
    int version_given;
};

// The options of the command line; a value is never taken from one of them.
static const struct {
    const char* name;
    // Used only to refuse a known option name that stands where this option's value belongs.
    bool takes_value;
} cli_options[] = {
    {"--rom", true},       {"--fullscreen", false}, {"--windowed", false}, {"--scale", true},
    {"--window", true},    {"--portable", false},   {"--profile", true},   {"--state", true},
    {"--no-menu", false},  {"--rotate", true},      {"--frames", true},    {"--screenshot", true},
    {"--version", true},   {"--help", false},       {"-h", false},
};

// Exact, case-sensitive match; returns the table index, or -1 for an argument that is not an
// option name.
static int find_option(const char* a) {
    for (size_t k = 0; k < sizeof cli_options / sizeof cli_options[0]; ++k)
        if (strcmp(a, cli_options[k].name) == 0) return int(k);
    return -1;
}

// Returns 1 to go on; 0 when the usage was printed (--help); -1 when an
// option that takes a value was followed by another option instead.
static int parse_command_line(int argc, char** argv, fe_options* o) {
    memset(o, 0, sizeof *o);
    // -1 means "leave the setting as saved"; the other fields start at zero, which means not
    // given.
    o->fullscreen = -1;
    o->rotate = -1;
    // After --rom, a bare argument no longer sets the ROM; a bare argument seen first is
    // overwritten by a later --rom value.
    int rom_from_option = 0;
    // Any argument "--version" (even one standing as another option's value)
    // keeps the version that the settings name from being chosen.
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--version") == 0) o->version_given = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Help wins wherever it stands, even after other options; the 0 return makes frontend_main
        // exit with 0 before SDL starts.
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            print_usage(argv[0]);
            return 0;
        }
        int k = find_option(a);
        // "--rom --fullscreen" is refused and frontend_main exits with 2; a value that is not a
        // known option, such as "-x", is taken as given.
        if (k >= 0 && cli_options[k].takes_value && v && find_option(v) >= 0) {
            fprintf(stderr, "%s: %s needs a value, not the option %s\n\n", shown(argv[0]).text(), a, v);
            print_usage(argv[0]);
            return -1;
        }
        if (strcmp(a, "--fullscreen") == 0) {
            o->fullscreen = 1;
        } else if (strcmp(a, "--windowed") == 0) {
            o->fullscreen = 0;
        } else if (strcmp(a, "--portable") == 0) {
            o->portable = 1;
        } else if (strcmp(a, "--no-menu") == 0) {
            o->no_menu = 1;
        } else if (v && strcmp(a, "--rom") == 0) {
            o->rom = v;
            rom_from_option = 1;
            ++i;
        } else if (v && strcmp(a, "--scale") == 0) {
            o->scale = atoi(v);
            ++i;
        } else if (v && strcmp(a, "--window") == 0) {
            // "1280x800" gives 1280 by 800; "1280" converts only one number, so both are reset to
            // 0.
            if (sscanf(v, "%dx%d", &o->win_w, &o->win_h) != 2) o->win_w = o->win_h = 0;
            ++i;
        } else if (v && strcmp(a, "--profile") == 0) {
            o->profile = v;
            ++i;
        } else if (v && strcmp(a, "--state") == 0) {
            o->state = v;
            ++i;
        } else if (v && strcmp(a, "--rotate") == 0) {
            int r = atoi(v);
            // A negative value is ignored, leaving rotate at -1; others wrap to quarter turns, so
            // 5 gives 1 and 4 gives 0.
            if (r >= 0) o->rotate = r & 3;
            ++i;
        } else if (v && strcmp(a, "--frames") == 0) {
            // --frames and --screenshot write straight into fe, so they depend on the clear in
            // frontend_run_app rather than on the clearing of o.
            fe.frame_limit = atoi(v);
            ++i;
        } else if (v && strcmp(a, "--screenshot") == 0) {
            fe_copy_text(fe.screenshot_path, sizeof fe.screenshot_path, v);
            ++i;
        } else if (v && strcmp(a, "--version") == 0) {
            // The version was already chosen in frontend_run_app; here its value is only skipped.
            ++i;
        } else if (a[0] == '-') {
            // unknown option (or one without its value): ignored
        } else if (!o->rom && !rom_from_option) {
            // Only the first bare argument is taken as the ROM.
            o->rom = a;
        }
    }
    return 1;
}

static void settle_data_folder(const fe_options& o) {
    char base[FE_PATH_MAX] = "";
    if (char* b = SDL_GetBasePath()) {
        fe_copy_text(base, sizeof base, b);
        SDL_free(b);
    }
    char marker[FE_PATH_MAX];
    path_join(marker, sizeof marker, base, "portable.txt");
    // Portable mode needs a known base path and is off whenever the APPIMAGE environment variable
    // is set, whatever the flag or the marker file says.
    bool portable = (o.portable || path_is_file(marker)) && base[0] && !getenv("APPIMAGE");
    if (portable) {
        fe_copy_text(fe.data_dir, sizeof fe.data_dir, base);
    } else {
        char folder[128];
        app_folder_name(fe.app ? fe.app->name : "", folder, sizeof folder);
        // The folder name comes from app_folder_name; SDL returns this path allocated, so it is
        // released with SDL_free after copying.
        if (char* pref = SDL_GetPrefPath("Halvorine", folder)) {
            fe_copy_text(fe.data_dir, sizeof fe.data_dir, pref);
            SDL_free(pref);
        } else {
            fe_copy_text(fe.data_dir, sizeof fe.data_dir, base);
        }
    }
    // Neither a preference path nor a base path: the current folder.
    if (!fe.data_dir[0]) fe_copy_text(fe.data_dir, sizeof fe.data_dir, ".");
}

static void make_paths() {
    // Every path below derives from fe.data_dir, so settle_data_folder must run first; the nvram
    // folder is made only when the game description has get_nvram.
    path_mkdirs(fe.data_dir);
    path_join(fe.settings_path, FE_PATH_MAX, fe.data_dir, "settings.ini");
    path_join(fe.states_dir, FE_PATH_MAX, fe.data_dir, "states");
    path_join(fe.shots_dir, FE_PATH_MAX, fe.data_dir, "screenshots");
    path_join(fe.nvram_dir, FE_PATH_MAX, fe.data_dir, "nvram");
    path_join(fe.movies_dir, FE_PATH_MAX, fe.data_dir, "movies");
    path_join(fe.log_path, FE_PATH_MAX, fe.data_dir, "frontend.log");
    path_mkdirs(fe.states_dir);
    path_mkdirs(fe.shots_dir);
    path_mkdirs(fe.movies_dir);
    if (fe.desc->get_nvram) path_mkdirs(fe.nvram_dir);
}

static void version_from_settings() {
    ini_store tmp{};
    // Only ui.version is read here, into a temporary store, so the version is chosen before the
    // full settings load; a value matching no id keeps the current version.
    if (ini_load(&tmp, fe.settings_path)) {
        const char* v = ini_get(&tmp, "ui", "version");
        for (int i = 0; v && fe.app && i < fe.app->count; ++i)
            if (fe.app->versions[i].id && strcmp(v, fe.app->versions[i].id) == 0)
                fe_select_version(i);
    }
    ini_free(&tmp);
}

static int fail_setup(const char* what) {
    log_printf("%s", what);
    SDL_Quit();
    return 1;
}

// Whether the current ROM path holds a set the version takes: the loaded
// one, or for a version that cannot be played one that its check accepts.
static bool rom_accepted() {
    if (fe.rom_loaded) return true;
    char err[512] = "";
    // A playable version counts only once its set loaded; for an unplayable one, check_rom decides
    // and its error text is discarded.
    return fe.desc->unplayable && fe.rom_path[0] && fe.desc->check_rom(fe.rom_path, err, sizeof err);
}

static void load_state_file(const char* path) {
    size_t size = 0;
    char err[200] = "";
    void* data = festate_read_file(path, &size, err, sizeof err);
    if (data && fe_festate_load_file(data, size, err, sizeof err)) {
        fe.running = 1;
        fe_fetch_picture();
    } else {
        // On failure the game stays as it was and only the log records why.
        log_printf("--state %s rejected: %s", named(path).text(), err);
    }
    // Runs on both paths; data may be null when reading failed.
    free(data);
}

// Returns the exit status: 1 when an automated run had no game to run or the
// --screenshot file could not be written.
static int shutdown_frontend() {
    int status = fe.exit_status;
    // The screenshot is written first, while the frame buffers and the window still exist.
    if (fe.screenshot_path[0] && !fe_write_screenshot_file(fe.screenshot_path)) status = 1;
    log_printf("exit: %llu frames, %d audio underruns, %d drops", (unsigned long long)fe.frames,
               fe.underruns, fe.drops);
    // Settings and nvram are saved before the game is unloaded; the log is closed near the end so
    // every earlier step can still write to it.
    fe_settings_save();
    fe_nvram_save(1);
    fe_movie_stop();
    fe_rewind_free();
    fe_free_slot_thumbnails();
    fe_audio_close();
    fe_close_controllers();
    if (fe.desc->unload) fe.desc->unload();
    fe_frame_buffers_free();
    fe_window_close();
    free(fe.browser.listing);
    fe.browser.listing = nullptr;
    ini_free(&fe.ini);
    log_close();
    SDL_Quit();
    return status;
}

int frontend_main(int argc, char** argv) {
    fe_options o;
    int parsed = parse_command_line(argc, argv, &o);
    // 0 after --help, 2 for an option missing its value; nothing is started yet, so there is
    // nothing to tear down.
    if (parsed <= 0) return parsed == 0 ? 0 : 2;

    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "0");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "0");
    SDL_SetHint("SDL_APP_NAME", fe.app ? fe.app->name : "");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        // The log is not open yet, so the failure goes to stderr.
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }

    settle_data_folder(o);
    make_paths();
    log_open(fe.log_path);
    // Must follow make_paths, which sets fe.settings_path, and precede the log lines that name
    // fe.desc.
    if (!o.version_given) version_from_settings();
    log_printf("%s starting; data folder %s", fe.app ? fe.app->name : "", named(fe.data_dir).text());
    log_printf("version: %s (%s)", fe.desc->title, fe.desc->id);

    // Order matters: profile, then defaults, then the settings file over the defaults, then the
    // command-line values below over both.
    fe_profile_apply(o.profile);
    fe_settings_defaults();
    fe_default_bindings();
    fe_default_hotkeys();
    char ini_err[200];
    if (ini_load(&fe.ini, fe.settings_path, ini_err, sizeof ini_err)) {
        fe_settings_read();
    } else if (ini_err[0]) {
        log_printf("settings %s not read: %s; using the defaults", named(fe.settings_path).text(), ini_err);
        fe_write_untaken(WRITE_SETTINGS, fe.settings_path, ini_err);
    }
    // Rewind is forced off when the feature is missing, whatever the file says; a save slot
    // outside 1 to 10 becomes 1.
    if (!fe.features[FEATURE_REWIND]) fe.set.rewind = 0;
    if (o.rotate >= 0) fe.set.rotation = o.rotate;
    if (fe.set.slot < 1 || fe.set.slot > 10) fe.set.slot = 1;
    if (o.fullscreen >= 0) fe.set.fullscreen = o.fullscreen;
    if (o.scale > 0) fe.set.window_scale = o.scale;

    fe.perf_freq = SDL_GetPerformanceFrequency();
    fe.lut_dirty = 1;

    // A 0 by 0 size, when --window was not given or failed to parse, is passed on unchanged.
    if (!fe_window_open(o.win_w, o.win_h)) {
        SDL_Quit();
        return 1;
    }
    if (!fe_frame_buffers_make()) return fail_setup("out of memory");
    // From here on the settings are written, at the latest at shutdown: a
    // settings file not taken is moved aside now, so that the first drawn
    // turn tells the player why the settings are the defaults.
    fe_keep_untaken(WRITE_SETTINGS, fe.settings_path);

    fe_open_controllers();
    fe_audio_open();
    char configured[FE_PATH_MAX];
    // Kept so that a refused --rom path can be put back.
    fe_copy_text(configured, sizeof configured, fe.rom_path);
    if (o.rom) path_resolve(o.rom, fe.rom_path, sizeof fe.rom_path);
    for (int i = 0; fe.app && i < fe.app->count; ++i)
        if (i != fe.version) fe_find_rom(fe.app->versions[i].rom_hint, fe.rom_paths[i]);
    fe_find_rom(fe.desc->rom_hint, fe.rom_path);

    if (fe.desc->unplayable)
        fe_copy_text(fe.status, sizeof fe.status, fe.desc->unplayable);
    else if (fe.rom_path[0])
        fe_load_rom(fe.rom_path);
    else
        fe_sentence(fe.status, sizeof fe.status, "No ROM set for %s. Open ROM Configuration and pick %s.",
                    fe.desc->title, named(fe.desc->rom_hint).text());
    // A ROM given on the command line replaces the configured one only when
    // its set was accepted; a refused one would be saved in its place and
    // make the next plain start fail.
    if (o.rom && !rom_accepted()) fe_copy_text(fe.rom_path, sizeof fe.rom_path, configured);
    // Saving right away keeps an accepted ROM path even if the run ends abnormally.
    if (fe.rom_loaded) fe_settings_save();
    fe_upload_picture();
    if (o.state && fe.rom_loaded) load_state_file(o.state);
    // Unattended only with --no-menu and a nonzero --frames; such a run ends instead of showing
    // the menu when the game cannot start.
    fe.unattended = o.no_menu && fe.frame_limit != 0;
    if (!fe.running) {
        if (o.no_menu && fe.rom_loaded) fe_start_game();
        if (!fe.running && fe.unattended)
            fe_end_unattended("the game cannot start", fe.status);
        else if (!fe.running)
            fe_menu_open(PAGE_MAIN_MENU);
    }
    if (fe.rom_loaded) fe_scan_slots();

    // The timing baseline is set just before the loop, so set-up time is not counted as elapsed
    // play.
    fe.prev_tick = fe.stat_start = fe_now();
    fe_main_loop();
    return shutdown_frontend();
}
