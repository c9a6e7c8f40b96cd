// The save-state slots: the slot table with its thumbnails, and saving and
// loading the slots and the autosave, in containers of fe_festate.cpp.
#include "frontend/fe_state.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/fe_festate.h"
#include "frontend/fe_output.h"
#include "host/log.h"

// The slot file of slot n; the folder is created when `create` is set.
// 0 when it was to be created and is not there, errno telling why.
static int slot_file(int n, char* path, int create) {
    char folder_name[256], folder[FE_PATH_MAX], file[32];
    snprintf(folder_name, sizeof folder_name, "%s-%08X", fe.desc->id ? fe.desc->id : "",
             fe.desc->fingerprint ? fe.desc->fingerprint() : 0u);
    path_join(folder, sizeof folder, fe.states_dir, folder_name);
    int made = !create || path_mkdirs(folder);
    int err = errno;
    if (n == 0)
        snprintf(file, sizeof file, "autosave.fest");
    else
        snprintf(file, sizeof file, "slot%02d.fest", n);
    path_join(path, FE_PATH_MAX, folder, file);
    errno = err;
    return made;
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
            // Whatever stands at the name and cannot be read (a file too
            // large or not to be opened, a folder, a pipe, a device, a link
            // that leads nowhere) is there, and unusable.
            s.exists = path_exists(path);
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

// A save that could not be made: a slot's is told by a toast, the
// autosave's (made without being asked, at a game's end) is logged and told
// once while its failure lasts, at the next turn that is drawn.
static void save_failed(int n, const char* path, const char* format, ...) __attribute__((format(printf, 3, 4)));
static void save_failed(int n, const char* path, const char* format, ...) {
    char why[FE_SENTENCE_MAX];
    va_list ap;
    va_start(ap, format);
    vsnprintf(why, sizeof why, format, ap);
    va_end(ap);
    if (n != 0)
        fe_toast("Save failed: %s", why);
    else if (fe_write_result(WRITE_AUTOSAVE, 0, path, why))
        log_printf("Save failed: %s", why);
}

// Whatever stands at a slot's name and is not a state of this game as a
// load would take it (a file unreadable, too large, damaged, another game's
// or revision's, or refused by the game; a folder, a pipe, a device, a link
// that leads nowhere) is not ours to lose: before the slot is saved it is
// moved whole to a free kept name, never over an earlier one nor to the
// ".bak" that each save makes anew, and a slot's kept name is put in `kept`
// (the autosave's is told as the other files written without being asked
// are); 0 when it cannot be moved, and then it stays and the slot is not
// saved.
static int keep_untaken(int n, const char* path, const char* why, char* kept, size_t kept_size) {
    if (n == 0) {
        fe_write_untaken(WRITE_AUTOSAVE, path, why);
        return fe_keep_untaken(WRITE_AUTOSAVE, path);
    }
    if (file_keep_aside(path, kept, kept_size, 1)) {
        log_printf("%s moved to %s: %s", named(path).text(), named(kept).text(), why);
        return 1;
    }
    int err = errno;
    log_printf("%s not written over, as it could not be moved aside: %s", named(path).text(), strerror(err));
    fe_toast("Save failed: %s was not used and cannot be moved aside", named(path).text());
    return 0;
}

void fe_save_slot(int n) {
    size_t size = 0;
    uint8_t* c = festate_build(&size);
    if (!c) {
        fe_toast("Save failed: could not serialize the game state");
        return;
    }
    char path[FE_PATH_MAX], bak[FE_PATH_MAX + 8], kept[FE_PATH_MAX + 16] = "";
    if (!slot_file(n, path, 1)) {
        int err = errno;
        char folder[FE_PATH_MAX];
        path_dirname(path, folder, sizeof folder);
        free(c);
        save_failed(n, path, "cannot make folder %s: %s", named(folder).text(), strerror(err));
        return;
    }
    // The file there is judged as a load would judge it; one that is taken
    // is copied to the ".bak", anything else standing there is kept aside.
    size_t old_size = 0;
    char why[200];
    snprintf(bak, sizeof bak, "%s.bak", path);
    bool there = path_exists(path);
    void* old = there ? festate_read_file(path, &old_size, why, sizeof why) : nullptr;
    size_t payload = 0;
    bool taken = old && festate_parse(static_cast<const uint8_t*>(old), old_size, nullptr, &payload, why, sizeof why);
    if (taken && !file_write_atomic(bak, old, old_size))
        log_printf("state backup failed: %s: %s", named(bak).text(), strerror(errno));
    free(old);
    if (there && !taken && !keep_untaken(n, path, why, kept, sizeof kept)) {
        free(c);
        return;
    }
    int ok = file_write_atomic(path, c, size);
    int err = errno;
    free(c);
    fe.slots_rescan = 1;
    if (!ok) {
        save_failed(n, path, "cannot write %s: %s", named(path).text(), strerror(err));
    } else if (n == 0) {
        log_printf("autosaved to %s", named(path).text());
        fe_write_result(WRITE_AUTOSAVE, 1, path);
    } else if (kept[0]) {
        // One toast for both, so that the second does not hide the first.
        fe_toast("Saved to slot %d; its old file was not read and is kept as %s", n, named(kept).text());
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
    if (!data && !path_exists(path)) {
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
    // A folder standing at the slot's name is removed only when empty:
    // what the player keeps in it is not the slot's to delete.
    if (remove(path) != 0 && errno != ENOENT) {
        int err = errno;
        fe_toast("Delete failed: cannot remove %s: %s", named(path).text(), strerror(err));
    }
    fe.slots_rescan = 1;
}

void fe_free_slot_thumbnails() {
    for (int i = 0; i < FE_SLOTS; ++i)
        if (fe.slots[i].thumbnail) {
            SDL_DestroyTexture(fe.slots[i].thumbnail);
            fe.slots[i].thumbnail = nullptr;
        }
}
