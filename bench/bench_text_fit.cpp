// The ROM browser's header in a folder whose path is 2,047 bytes of control
// characters: shown with each byte escaped ("\x01"), about 8,000 characters
// that the header fits to its room every frame. Fits that text, as a
// 1280-wide window's header does (1,120 pixels at size 18), cut at its
// front (the path, as the header cuts it), in its middle (a file name) and
// at its end (plain text), each on one line and on two. Prints what each
// fit kept, and the mean time of one fit in milliseconds as its last line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/fe_draw.h"
#include "host/files.h"

int main() {
    // Folders of 200 bytes each, every byte a control character (never a
    // NUL nor a slash), down to 2,047 bytes in all.
    std::string path;
    for (int i = 0; path.size() < 2047; ++i) {
        path += '/';
        for (int k = 0; k < 200 && path.size() < 2047; ++k) path += char(1 + (i * 7 + k) % 31);
    }
    const std::string shown = fe_shown_string(path.c_str());
    const std::string inner = "x" + shown.substr(1);  // no word that starts a path
    struct {
        const char* what;
        std::string text;
        int keep_tail;
    } cases[] = {
        {"front", shown, ui_has_path(shown.c_str())},
        {"middle", inner + ".zip", 0},
        {"end", inner, 0},
    };
    const int width = 1120, size = 18;
    int fits = 0;
    double ms = 0;
    std::string buf;
    auto fit_all = [&](bool say) {
        for (auto& c : cases)
            for (int lines = 1; lines <= 2; ++lines) {
                buf = c.text;
                auto start = std::chrono::steady_clock::now();
                ui_fit_text(&buf[0], width, size, c.keep_tail, lines);
                ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                ++fits;
                if (say)
                    std::printf("%s cut, %d line%s: %zu of %zu bytes kept, \"%.12s...%s\"\n", c.what, lines,
                                lines > 1 ? "s" : "", strlen(buf.c_str()), c.text.size(), buf.c_str(),
                                buf.c_str() + std::max<size_t>(strlen(buf.c_str()), 12) - 12);
            }
    };
    std::printf("path of %zu bytes, shown in %zu\n", path.size(), shown.size());
    fit_all(true);
    // Enough rounds for a second of fitting (one round at least).
    while (ms < 1000) fit_all(false);
    std::printf("%d fits\n", fits);
    std::printf("%.4f ms per fit\n", ms / fits);
    return 0;
}
