// NVRAM files: the game's non-volatile memory, one file per game and ROM
// revision, written when missing or due, and with whatever changed when the
// game ends; handed back after each load.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "host/log.h"

// The largest image a game hands out, and so the largest file read back.
enum { NVRAM_CAPACITY = 1 << 20 };

static uint8_t nvram_image[NVRAM_CAPACITY];

static void nvram_path(char* path) {
    char name[256];
    snprintf(name, sizeof name, "%s-%08X.nv", fe.desc->id ? fe.desc->id : "",
             fe.desc->fingerprint ? fe.desc->fingerprint() : 0u);
    path_join(path, FE_PATH_MAX, fe.nvram_dir, name);
}

// Whether an existing file is written again: during play when the game says
// that enough has changed; when the game ends whenever anything has.
static bool rewrite_due(const fe_adapter* d, int game_ends) {
    if (game_ends && d->nvram_changed) return d->nvram_changed() != 0;
    return d->nvram_due && d->nvram_due();
}

// The profile can switch NVRAM files off; a game that only hands its image
// out (no set_nvram) writes them whatever the profile says.
static bool switched_off() {
    const fe_adapter* d = fe.desc;
    return d->get_nvram && d->set_nvram && !fe.features[FEATURE_NVRAM];
}

int fe_nvram_save(int game_ends) {
    const fe_adapter* d = fe.desc;
    if (!d->get_nvram || !fe.rom_loaded || switched_off()) return 0;
    char path[FE_PATH_MAX];
    nvram_path(path);
    if (path_is_file(path) && !rewrite_due(d, game_ends)) return 0;
    size_t n = d->get_nvram(nvram_image, sizeof nvram_image);
    if (n == 0 || n > sizeof nvram_image) return 0;
    // A version switch can bring the first game with NVRAM.
    path_mkdirs(fe.nvram_dir);
    if (!fe_keep_untaken(WRITE_NVRAM, path)) return 0;
    int ok = file_write_atomic(path, nvram_image, n);
    int err = errno;
    char what[FE_SENTENCE_MAX] = "";
    if (!ok) snprintf(what, sizeof what, "cannot write %s: %s", named(path).text(), strerror(err));
    if (fe_write_result(WRITE_NVRAM, ok, path, what)) log_printf("NVRAM save failed: %s: %s", named(path).text(), strerror(err));
    return ok;
}

// A file that the game does not get is kept from being written over as it is.
void fe_nvram_restore() {
    fe_write_untaken(WRITE_NVRAM, "", "");
    if (!fe.desc->set_nvram || switched_off()) return;
    char path[FE_PATH_MAX], why[200];
    nvram_path(path);
    if (!path_exists(path)) return;
    size_t size = 0;
    void* data = file_read_all(path, &size, NVRAM_CAPACITY);
    if (!data) {
        if (size > NVRAM_CAPACITY) {
            log_printf("NVRAM file %s ignored (unexpected size %zu)", named(path).text(), size);
            file_too_large(why, sizeof why, "an NVRAM file", size, NVRAM_CAPACITY);
        } else {
            snprintf(why, sizeof why, "%s", strerror(errno));
            log_printf("NVRAM file %s could not be read: %s", named(path).text(), why);
        }
        fe_write_untaken(WRITE_NVRAM, path, why);
        return;
    }
    if (fe.desc->set_nvram(data, size)) {
        log_printf("NVRAM restored from %s", named(path).text());
    } else {
        log_printf("NVRAM file %s ignored (unexpected size %zu)", named(path).text(), size);
        snprintf(why, sizeof why, "the game did not take its %zu bytes", size);
        fe_write_untaken(WRITE_NVRAM, path, why);
    }
    free(data);
}
