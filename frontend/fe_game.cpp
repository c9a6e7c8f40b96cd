// Loading, starting and ending games; the versions: choosing one, switching,
// and the ROM status of each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/fe_output.h"
#include "host/log.h"

// Loads a ROM into the current version. The previous game is stopped, its NVRAM saved and the
// adapter unloaded first, so a failure leaves no game loaded. On success the path is kept, NVRAM
// is restored and the slots are marked for rescan. On failure fe.status holds the reason and 0 is
// returned.
int fe_load_rom(const char* path) {
    char p[FE_PATH_MAX];
    // Working on a copy keeps the path stable when the caller passes fe.rom_path itself, which is
    // written below.
    fe_copy_text(p, sizeof p, path);
    fe.running = 0;
    fe_nvram_save(1);
    if (fe.desc->unload) fe.desc->unload();
    fe.rom_loaded = 0;
    // No snapshot of the previous game may reach the next one.
    fe_rewind_reset();
    // An empty path still leaves the previous game unloaded.
    if (!p[0]) {
        fe_copy_text(fe.status, sizeof fe.status, "No ROM selected.");
        return 0;
    }
    // Loading compiles the game's program, which may take seconds.
    fe_show_loading(p);
    char err[512] = "";
    if (!fe.desc->load_rom(p, err, sizeof err)) {
        fe_copy_text(fe.status, sizeof fe.status, err);
        log_printf("ROM %s rejected: %s", named(p).text(), err);
        return 0;
    }
    fe_copy_text(fe.rom_path, sizeof fe.rom_path, p);
    fe.rom_loaded = 1;
    fe.status[0] = 0;
    fe_nvram_restore();
    fe.slots_rescan = 1;
    // A version without a fingerprint hook logs 0.
    log_printf("ROM loaded: %s (fingerprint %08X)", named(p).text(), fe.desc->fingerprint ? fe.desc->fingerprint() : 0u);
    return 1;
}

// Starts the loaded game from reset with the current DIP settings. Inputs are released and
// suppressed so keys still held from the menu do not reach the first frames. Audio is flushed and
// the pacing accumulator cleared.
void fe_start_game() {
    if (!fe.rom_loaded) return;
    fe_movie_stop();
    fe.desc->set_dips(fe.set.dips);
    fe.desc->reset();
    fe.running = 1;
    // Records when this version was last played and saves the settings, so the record is kept.
    fe.last_played[fe.version] = uint64_t(time(nullptr));
    fe_settings_save();
    fe.paused = 0;
    fe.frames = 0;
    fe_release_inputs();
    fe.suppress = 1;
    fe_audio_flush();
    fe_rewind_reset();
    fe.accum_ms = 0;
}

// NVRAM is saved first. The autosave to slot 0 happens only while fe.running is still set, which
// is why fe.running is cleared after it.
void fe_end_game(int autosave) {
    fe_nvram_save(1);
    if (autosave && fe.running && fe.features[FEATURE_SAVE_STATES]) fe_save_slot(0);
    fe_movie_stop();
    fe.running = 0;
    fe_release_inputs();
    fe_audio_flush();
}

// Precondition: index lies within fe.app->count. The adapter is copied into fe.adapter, and
// fe.desc points at that copy.
void fe_select_version(int index) {
    fe.version = index;
    fe.adapter = fe.app->versions[index];
    fe.desc = &fe.adapter;
}

// The current version and any index out of range resolve to fe.desc. Comparing the result with
// fe.desc therefore tells whether index names another version.
const fe_adapter* fe_version_desc(int index) {
    if (!fe.app || index == fe.version || index < 0 || index >= fe.app->count) return fe.desc;
    return &fe.app->versions[index];
}

// Handles a ROM picked for fe.target_version. The file is checked with that version's adapter. A
// running game in the current version gets a confirmation first, the current version loads the
// ROM, and another version only records its path. Afterwards the browser listing is dropped and
// the selection page closed.
void fe_rom_chosen(const char* path) {
    bool other = fe_version_desc(fe.target_version) != fe.desc;
    const fe_adapter* d = fe_version_desc(fe.target_version);
    const char* name = path_basename(path);
    char err[512] = "";
    int usable;
    {
        fe_sentences_marked marks;  // fitted again to the dialog's lines
        usable = d->check_rom(path, err, sizeof err);
    }
    if (!usable) {
        fe_message("ROM not usable", "%s\n\n%s\n\nExpected: %s (reference set, unmodified).", named(name).text(), err,
                   named(d->rom_hint).text());
        return;
    }
    // The path waits in the dialog's message text for whoever answers the CONFIRM_SWITCH_ROM
    // question.
    if (!other && fe.running) {
        fe_copy_text(fe.dialog.message_text, sizeof fe.dialog.message_text, path);
        fe_confirm(CONFIRM_SWITCH_ROM, 0, "Switch to %s? The current game will end.", named(name).text());
        return;
    }
    if (!other) {
        if (!fe_load_rom(path)) {
            fe_message("ROM not usable", "%s", fe.status);
            return;
        }
        fe_settings_save();
        // The ROM Configuration page below shows the new path at once.
        if (fe.app) fe_version_status();
        fe_toast("ROM ready: %s", named(name).text());
    } else {
        // Another version's ROM is only stored here, and fe_switch_version loads it when that
        // version is chosen.
        fe_copy_text(fe.rom_paths[fe.target_version], FE_PATH_MAX, path);
        fe_settings_save();
        fe_version_status();
        fe_toast("%s: %s ready", d->title, named(name).text());
    }
    // Dropping the listing makes the browser read its directory anew next time.
    free(fe.browser.listing);
    fe.browser.listing = nullptr;
    fe.browser.listing_count = 0;
    fe.browser.locations = 0;
    if (fe.menu.depth > 0) pop_page();
}

// Refreshes each version's ROM status and text, after copying the current path from fe.rom_path.
// Cases are tried in order: an unplayable version, then a missing path, then the loaded current
// version (ready without a check), and last an adapter check of the stored path.
void fe_version_status() {
    fe_copy_text(fe.rom_paths[fe.version], FE_PATH_MAX, fe.rom_path);
    for (int i = 0; fe.app && i < fe.app->count; ++i) {
        const fe_adapter* d = fe_version_desc(i);
        fe.rom_status_text[i][0] = 0;
        if (d->unplayable) {
            fe.rom_status[i] = ROM_UNPLAYABLE;
            fe_copy_text(fe.rom_status_text[i], 300, d->unplayable);
        } else if (!fe.rom_paths[i][0]) {
            fe.rom_status[i] = ROM_UNSET;
            fe_sentence(fe.rom_status_text[i], 300, "No ROM set configured (expected %s).", named(d->rom_hint).text());
        } else if (i == fe.version && fe.rom_loaded) {
            fe.rom_status[i] = ROM_READY;
        } else {
            char err[300] = "";
            if (d->check_rom(fe.rom_paths[i], err, sizeof err)) {
                fe.rom_status[i] = ROM_READY;
            } else {
                fe.rom_status[i] = ROM_REJECTED;
                fe_copy_text(fe.rom_status_text[i], 300, err);
            }
        }
    }
}

// Fills path with the first existing file among the candidates built from hint. Candidates are
// tried in this order: the program's directory, the data directory, its roms folder, the home
// Downloads and roms folders, the AppImage's directory, and hint as given. A path already naming a
// file or directory is kept, and path is unchanged when nothing is found. At most seven candidates
// fill the eight places.
void fe_find_rom(const char* hint, char* path) {
    if (!hint || !*hint) return;
    if (path[0] && (path_is_file(path) || path_is_dir(path))) return;
    char cand[8][FE_PATH_MAX];
    int n = 0;
    if (char* b = SDL_GetBasePath()) {
        path_join(cand[n++], FE_PATH_MAX, b, hint);
        SDL_free(b);
    }
    path_join(cand[n++], FE_PATH_MAX, fe.data_dir, hint);
    char roms[FE_PATH_MAX];
    path_join(roms, sizeof roms, fe.data_dir, "roms");
    path_join(cand[n++], FE_PATH_MAX, roms, hint);
    char home[FE_PATH_MAX], sub[FE_PATH_MAX];
    if (home_dir(home, sizeof home)) {
        path_join(sub, sizeof sub, home, "Downloads");
        path_join(cand[n++], FE_PATH_MAX, sub, hint);
        path_join(sub, sizeof sub, home, "roms");
        path_join(cand[n++], FE_PATH_MAX, sub, hint);
    }
    const char* appimage = getenv("APPIMAGE");
    if (appimage && *appimage) {
        path_dirname(appimage, sub, sizeof sub);
        path_join(cand[n++], FE_PATH_MAX, sub, hint);
    }
    fe_copy_text(cand[n++], FE_PATH_MAX, hint);
    for (int i = 0; i < n; ++i) {
        if (!path_is_file(cand[i])) continue;
        // The stored path is the resolved form of the candidate.
        path_resolve(cand[i], path, FE_PATH_MAX);
        log_printf("found %s at %s", named(hint).text(), named(path).text());
        return;
    }
}

// Switches version. Settings and NVRAM are saved while fe.desc still names the old version, then
// the new adapter is selected and its profile, DIPs and bindings loaded. The texture is rebuilt
// only when the size differs, and audio only when the sample rate differs. Frame buffers stay,
// because fe_frame_buffers_make sized them for the largest version.
void fe_switch_version(int index) {
    if (!fe.app || index < 0 || index >= fe.app->count) return;
    fe_settings_save();
    fe_nvram_save(1);
    fe_movie_stop();
    if (fe.desc->unload) fe.desc->unload();
    fe.rom_loaded = 0;
    fe.running = 0;
    double old_rate = fe.desc->sample_rate;
    int old_w = fe.desc->width, old_h = fe.desc->height;
    fe_select_version(index);
    memset(&fe.profile, 0, sizeof fe.profile);
    fe_profile_apply(nullptr);
    fe_dips_load();
    fe_default_bindings();
    fe_game_gadget_defaults();
    fe_read_version_bindings();
    const fe_adapter* d = fe.desc;
    if (d->width != old_w || d->height != old_h) {
        if (fe.game_tex) SDL_DestroyTexture(fe.game_tex);
        fe.game_tex = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        d->width, d->height);
        fe_apply_filter();
        // The scanline and mask textures match the old size. They are destroyed and their keys
        // reset so they are built at the new size.
        SDL_Texture** crt[] = {&fe.scan_tex, &fe.mask_tex};
        for (SDL_Texture** t : crt)
            if (*t) {
                SDL_DestroyTexture(*t);
                *t = nullptr;
            }
        for (int32_t& k : fe.mask_key) k = -1;  // the mask is built again
        fe.lut_dirty = 1;
    }
    // A changed sample rate reopens the audio device.
    if (!(d->sample_rate == old_rate)) fe_audio_open();
    fe_copy_text(fe.rom_path, sizeof fe.rom_path, fe.rom_paths[index]);
    fe_rewind_reset();
    fe_release_inputs();
    fe.suppress = 1;
    fe_audio_flush();
    // Slot thumbnails belong to the old version. Each is destroyed and its slot cleared before the
    // rescan.
    for (int i = 0; i < FE_SLOTS; ++i) {
        if (fe.slots[i].thumbnail) SDL_DestroyTexture(fe.slots[i].thumbnail);
        memset(&fe.slots[i], 0, sizeof fe.slots[i]);
    }
    fe.slots_rescan = 1;
    fe.status[0] = 0;
    if (d->unplayable)
        fe_copy_text(fe.status, sizeof fe.status, d->unplayable);
    else if (fe.rom_path[0])
        fe_load_rom(fe.rom_path);
    else
        fe_sentence(fe.status, sizeof fe.status, "No ROM set for %s. Open ROM Configuration and pick %s.", d->title,
                    named(d->rom_hint).text());
    // Clearing the picture keeps the old version's last frame off screen until the new game draws.
    if (fe.frame32) memset(fe.frame32, 0, size_t(d->width) * size_t(d->height) * 4);
    fe_upload_picture();
    fe_set_window_title();
    fe_settings_save();
    log_printf("version: %s (%s)", d->title, d->id);
    fe_toast("%s: %s", fe.app->term ? fe.app->term : "Version", d->title);
}
