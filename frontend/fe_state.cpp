// The save-state slots: the slot table with its thumbnails, and saving and
// loading the slots and the autosave, in containers of fe_festate.cpp.
#include "frontend/fe_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/fe_festate.h"
#include "frontend/fe_output.h"
#include "host/log.h"

// The slot file of slot n; the folder is created when `create` is set.
static void slot_file(int n, char* path, int create) {
    char folder_name[256], folder[FE_PATH_MAX], file[32];
    snprintf(folder_name, sizeof folder_name, "%s-%08X", fe.desc->id ? fe.desc->id : "",
             fe.desc->fingerprint ? fe.desc->fingerprint() : 0u);
    path_join(folder, sizeof folder, fe.states_dir, folder_name);
    if (create) path_mkdirs(folder);
    if (n == 0)
        snprintf(file, sizeof file, "autosave.fest");
    else
        snprintf(file, sizeof file, "slot%02d.fest", n);
    path_join(path, FE_PATH_MAX, folder, file);
}

void fe_slot_path(int n, char* path) { slot_file(n, path, 1); }

void fe_scan_slots() {
    for (int i = 0; i < FE_SLOTS; ++i) {
        fe_slot& s = fe.slots[i];
        s.error[0] = 0;
        s.exists = 0;
        s.valid = 0;
        // Looking leaves no folder behind (a version without its ROM has
        // no fingerprint yet).
        char path[FE_PATH_MAX];
        slot_file(i, path, 0);
        size_t size = 0;
        char why[sizeof s.error];
        uint8_t* data = static_cast<uint8_t*>(festate_read_file(path, &size, why, sizeof why));
        if (!data) {
            if (s.thumbnail) SDL_DestroyTexture(s.thumbnail);
            s.thumbnail = nullptr;
            // A file too large to be a state is there, and unusable.
            s.exists = size > 0;
            if (s.exists) fe_copy_text(s.error, sizeof s.error, why);
            continue;
        }
        s.exists = 1;
        size_t n = 0;
        s.valid = festate_parse(data, size, &s, &n, s.error, sizeof s.error) != nullptr;
        free(data);
    }
    fe.slots_rescan = 0;
}

// A file at a slot's path that is not a state of this game (unreadable, too
// large to be one, damaged, another game's or another revision's) is not
// ours to lose: before the slot is saved it is moved whole to a free kept
// name, never over an earlier one nor to the ".bak" that each save makes
// anew; 0 when it cannot be moved, and then it stays and the slot is not
// saved. The autosave's is told as the other files written without being
// asked are.
static int keep_untaken(int n, const char* path, const char* why) {
    if (n == 0) {
        fe_write_untaken(WRITE_AUTOSAVE, path, why);
        return fe_keep_untaken(WRITE_AUTOSAVE, path);
    }
    char kept[FE_PATH_MAX + 16];
    if (file_keep_aside(path, kept, sizeof kept, 1)) {
        log_printf("%s moved to %s: %s", path, kept, why);
        return 1;
    }
    int err = errno;
    log_printf("%s not written over, as it could not be moved aside: %s", path, strerror(err));
    fe_toast("Save failed: %s was not used and cannot be moved aside", path);
    return 0;
}

void fe_save_slot(int n) {
    size_t size = 0;
    uint8_t* c = festate_build(&size);
    if (!c) {
        fe_toast("Save failed: could not serialize the game state");
        return;
    }
    char path[FE_PATH_MAX], bak[FE_PATH_MAX + 8];
    fe_slot_path(n, path);
    size_t old_size = 0;
    char why[200];
    snprintf(bak, sizeof bak, "%s.bak", path);
    void* old = path_is_file(path) ? festate_read_file(path, &old_size, why, sizeof why) : nullptr;
    size_t payload = 0;
    bool taken = old && festate_parse(static_cast<const uint8_t*>(old), old_size, nullptr, &payload, why, sizeof why);
    if (taken && !file_write_atomic(bak, old, old_size))
        log_printf("state backup failed: %s: %s", bak, strerror(errno));
    free(old);
    if (!taken && path_is_file(path) && !keep_untaken(n, path, why)) {
        free(c);
        return;
    }
    int ok = file_write_atomic(path, c, size);
    int err = errno;
    free(c);
    fe.slots_rescan = 1;
    if (n == 0) {
        // Made without being asked, at a game's end: told once while its
        // failure lasts, at the next turn that is drawn.
        if (ok) log_printf("autosaved to %s", path);
        if (fe_write_result(WRITE_AUTOSAVE, ok, path))
            log_printf("Save failed: cannot write %s: %s", path, strerror(err));
    } else if (!ok) {
        fe_toast("Save failed: cannot write %s: %s", path, strerror(err));
    } else {
        fe_toast("Saved to slot %d", n);
    }
}

int fe_load_slot(int n) {
    char path[FE_PATH_MAX];
    slot_file(n, path, 0);
    size_t size = 0;
    char err[200] = "";
    void* data = festate_read_file(path, &size, err, sizeof err);
    if (!data && size == 0) {
        if (n == 0)
            fe_toast("No autosave yet");
        else
            fe_toast("Slot %d is empty", n);
        return 0;
    }
    // Continue may restart the game from its program, which takes a moment:
    // say so first, whichever page or dialog asked for it.
    if (n == 0 && data) fe_show_loading(path);
    int ok = data && fe_festate_load_file(data, size, err, sizeof err);
    free(data);
    if (!ok) {
        char what[32];
        if (n == 0)
            snprintf(what, sizeof what, "The autosave");
        else
            snprintf(what, sizeof what, "Slot %d", n);
        fe_message("Cannot load state", "%s could not be loaded:\n%s%s", what, err,
                   fe.running ? "\n\nThe running game was not changed." : "");
        return 0;
    }
    fe.running = 1;
    fe.last_played[fe.version] = uint64_t(time(nullptr));
    fe_settings_save();
    fe_release_inputs();
    fe.suppress = 1;
    fe_audio_flush();
    fe_fetch_picture();
    fe.accum_ms = 0;
    if (n == 0)
        fe_toast("Continued from autosave");
    else
        fe_toast("Loaded slot %d", n);
    return 1;
}

void fe_overwrite_slot(int n) {
    fe_save_slot(n);
    fe.set.slot = n;
    fe_scan_slots();
    if (fe_top_page() == PAGE_SAVE_STATE) pop_page();
    if (fe.menu.depth == 0) {
        if (fe.running)
            fe_menu_close();
        else
            fe_menu_home();
    } else if (fe_top_page() == PAGE_PAUSED) {
        fe_menu_close();  // saving from Paused returns straight to the game
    }
}

void fe_delete_slot(int n) {
    if (n < 1 || n >= FE_SLOTS) return;
    char path[FE_PATH_MAX];
    fe_slot_path(n, path);
    remove(path);
    fe.slots_rescan = 1;
}

void fe_free_slot_thumbnails() {
    for (int i = 0; i < FE_SLOTS; ++i)
        if (fe.slots[i].thumbnail) {
            SDL_DestroyTexture(fe.slots[i].thumbnail);
            fe.slots[i].thumbnail = nullptr;
        }
}
