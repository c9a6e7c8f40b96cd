// Screenshots: the game's own picture (no brightness or gamma), turned the
// way it is shown, as a PNG in the screenshots folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "host/log.h"
#include "host/png.h"

enum { SHOT_NAME_MAX = 128, SHOT_TWINS_MAX = 99 };

// The 32-bit frame buffer as 8-bit RGB turned by `rotation` quarter turns
// clockwise; null when memory is short.
static uint8_t* picture_rgb(int rotation, int* out_w, int* out_h) {
    int W = fe.desc->width, H = fe.desc->height, r = rotation & 3;
    int ow = (r & 1) ? H : W, oh = (r & 1) ? W : H;
    uint8_t* rgb = static_cast<uint8_t*>(malloc(size_t(ow) * size_t(oh) * 3));
    if (!rgb) return nullptr;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            if (r == 1) sx = y, sy = H - 1 - x;
            if (r == 2) sx = W - 1 - x, sy = H - 1 - y;
            if (r == 3) sx = W - 1 - y, sy = x;
            uint32_t p = fe.frame32[size_t(sy) * size_t(W) + size_t(sx)];
            uint8_t* o = rgb + (size_t(y) * size_t(ow) + size_t(x)) * 3;
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    *out_w = ow;
    *out_h = oh;
    return rgb;
}

int fe_write_screenshot_file(const char* path) {
    int w = 0, h = 0;
    uint8_t* rgb = picture_rgb(0, &w, &h);
    if (!rgb) {
        log_printf("screenshot %s not written: out of memory", named(path).text());
        return 0;
    }
    int ok = png_write_rgb(path, rgb, w, h);
    int err = errno;
    free(rgb);
    if (!ok) log_printf("screenshot %s could not be written: %s", named(path).text(), strerror(err));
    return ok;
}

// The file name of a screenshot taken now. A name that is already taken (a
// second shot of the same frame within one second) gets "-2", "-3", ...
// so that no earlier screenshot is replaced.
static void shot_name(char* name, char* path) {
    char stamp[64] = "shot";
    time_t now = time(nullptr);
    struct tm tmv;
    if (localtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &tmv);
    unsigned frame = unsigned(fe.frames % 1000);
    for (int twin = 1; twin <= SHOT_TWINS_MAX; ++twin) {
        if (twin == 1)
            snprintf(name, SHOT_NAME_MAX, "%s-%s-%03u.png", fe.desc->id, stamp, frame);
        else
            snprintf(name, SHOT_NAME_MAX, "%s-%s-%03u-%d.png", fe.desc->id, stamp, frame, twin);
        path_join(path, FE_PATH_MAX, fe.shots_dir, name);
        if (!path_is_file(path) && !path_is_dir(path)) return;
    }
}

void fe_screenshot() {
    char name[SHOT_NAME_MAX], path[FE_PATH_MAX];
    // The folder may have been removed since the start.
    path_mkdirs(fe.shots_dir);
    shot_name(name, path);
    int w = 0, h = 0;
    uint8_t* rgb = picture_rgb(fe.set.rotation, &w, &h);
    if (!rgb) return;
    if (png_write_rgb(path, rgb, w, h))
        fe_toast("Screenshot saved: %s", named(name).text());
    else
        fe_toast("Screenshot failed: %s: %s", named(path).text(), strerror(errno));
    free(rgb);
}
