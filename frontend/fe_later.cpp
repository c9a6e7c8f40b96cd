// Save-state slots, rewind, input movies and NVRAM files are added in later
// steps. What stands here is what the rest of the front-end calls today: an
// empty slot table, no rewind storage, no movie, and no NVRAM file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/fe_log.h"
#include "frontend/fe_png.h"

// Marks each slot absent and invalid with no error text, and clears the rescan request.
void fe_scan_slots() {
    for (int i = 0; i < FE_SLOTS; ++i) {
        fe.slots[i].exists = 0;
        fe.slots[i].valid = 0;
        fe.slots[i].error[0] = 0;
    }
    fe.slots_rescan = 0;
}

void fe_save_slot(int) {}
int fe_load_slot(int) { return 0; }

// Every buffer is refused with the same error text.
int fe_festate_load_file(const void*, size_t, char* err, size_t errsize) {
    snprintf(err, errsize, "not a save state");
    return 0;
}

void fe_rewind_reset() { fe_rewind_free(); }
void fe_rewind_free() { memset(&fe.rewind, 0, sizeof fe.rewind); }
void fe_rewind_capture() {}
int fe_rewind_step() { return 0; }

void fe_movie_stop() { fe.movie_status[0] = 0; }
// Always yields an empty input word and returns 0.
int fe_movie_next_word(uint32_t* word) {
    *word = 0;
    return 0;
}
void fe_movie_append(uint32_t) {}
void fe_movie_record_start() {}
void fe_movie_record_stop() {}
int femovie_play_latest() { return 0; }

int fe_nvram_save() { return 0; }
void fe_nvram_restore() {}

// Saves the current frame32 picture as a PNG in the screenshots directory, turned by the rotation
// setting. The name joins the version id, the local time (or "shot" when the time cannot be had)
// and the frame count modulo 1000 as three digits.
void fe_screenshot() {
    char stamp[64] = "shot";
    time_t now = time(nullptr);
    struct tm tmv;
    if (localtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &tmv);
    char name[128], path[FE_PATH_MAX];
    snprintf(name, sizeof name, "%s-%s-%03u.png", fe.desc->id, stamp, unsigned(fe.frames % 1000));
    path_join(path, sizeof path, fe.shots_dir, name);
    int W = fe.desc->width, H = fe.desc->height, r = fe.set.rotation & 3;
    // Quarter turns 1 and 3 swap width and height.
    int ow = (r & 1) ? H : W, oh = (r & 1) ? W : H;
    uint8_t* rgb = static_cast<uint8_t*>(malloc(size_t(ow) * size_t(oh) * 3));
    if (!rgb) return;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            // Each output pixel reads its source through the inverse of the turn. Example: with
            // r=1, W=4 and H=3, the output is 3 wide and 4 high, and output (0,0) reads source
            // (0,2), the bottom-left pixel.
            if (r == 1) sx = y, sy = H - 1 - x;
            if (r == 2) sx = W - 1 - x, sy = H - 1 - y;
            if (r == 3) sx = W - 1 - y, sy = x;
            // frame32 holds 0RGB words, written out as R, G, B bytes.
            uint32_t p = fe.frame32[size_t(sy) * size_t(W) + size_t(sx)];
            uint8_t* o = rgb + (size_t(y) * size_t(ow) + size_t(x)) * 3;
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    if (png_write_rgb(path, rgb, ow, oh))
        fe_toast("Screenshot saved: %s", name);
    else
        fe_toast("Screenshot failed: %s", path);
    free(rgb);
}
