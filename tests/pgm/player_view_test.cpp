// What a player sees of Tavrel on a 1280 x 800 desktop, drawn by SDL's
// OpenGL renderer (Mesa under Xvfb) in a real X11 window: the Main Menu
// with the set loaded, the game running with every gadget on, and the
// Display page with its preview, in the window the program opens by itself
// and in a 1280 x 800 one. Each is checked for its layout and kept in the
// build tree (player-shots/) for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pgm_app.h"
#include "frontend/fe_compose.h"
#include "frontend/fe_draw.h"
#include "pgm/pgm_board.h"
#include "tests/frontend/harness.h"
#include "tests/frontend/output_png.h"
#include "tests/pgm/program_picture.h"
#include "tests/support/program_sets.h"

namespace {

struct window_case {
    const char* name;
    std::vector<std::string> args;
    int w, h;  // the output expected
};

// Draws the output as it stands, checks its layout and keeps it.
void shoot(const std::string& name, std::vector<std::string>* taken) {
    fe.menu.page_changed_at = 0;  // headers fully faded in
    fe.menu.highlight_y = -1;
    fe.dialog.toast[0] = 0;
    draw_record(1);
    fe_draw_output();
    draw_record(0);
    char err[512];
    EXPECT_TRUE(draw_check_layout(fe.out_w, fe.out_h, err, sizeof err)) << name << ": " << err;
    decoded_png png = keep_output_png(PLAYER_SHOT_DIR, name);
    EXPECT_TRUE(png.ok && png.width == fe.out_w && png.height == fe.out_h) << name << ": " << png.error;
    taken->push_back(name);
}

TEST(PlayerView, MainMenuGameWithGadgetsAndDisplayPageOnOpenGl) {
    ASSERT_EQ(program_sets::missing(), "");
    const std::string rom = program_sets::path(0, true);
    setenv("SDL_RENDER_DRIVER", "opengl", 1);
    setenv("SDL_RENDER_BATCHING", "1", 1);  // as SDL batches when it picks the renderer itself
    const window_case cases[] = {
        {"default", {}, 448, 597},  // 3x does not fit 1280 x 800: 2x, 448 x 224 turned
        {"1280x800", {"--window", "1280x800"}, 1280, 800},
    };
    for (const window_case& c : cases) {
        harness h(true, pgm_app());
        std::vector<std::string> taken;
        std::string renderer, picture = "not shown";
        int out_w = 0, out_h = 0;
        uint64_t started_at = 0;
        h.script = [&](int turn) {
            if (turn == 3) {
                SDL_RendererInfo info{};
                SDL_GetRendererInfo(fe.renderer, &info);
                renderer = info.name ? info.name : "";
                out_w = fe.out_w;
                out_h = fe.out_h;
                fe.menu.selected[PAGE_MAIN_MENU] = 0;
                shoot(std::string(c.name) + "-main-menu", &taken);
                fe_start_game();
                fe_menu_close();
                for (int g = 0; g < 3 + fe.desc->gadget_count; ++g) fe.set.gadgets[g].enabled = 1;
                started_at = fe_now();
            } else if (started_at && fe.frames >= 90 && fe_now() - started_at > fe.perf_freq * 3 / 2) {
                // A second and a half of play: the frame rate is measured.
                picture = program_picture::mismatch([](int x, int y) { return fe.frame32[size_t(y) * 448 + size_t(x)]; });
                shoot(std::string(c.name) + "-game-with-every-gadget", &taken);
                fe_menu_open(PAGE_PAUSED);
                push_page(PAGE_DISPLAY);
                fe.menu.selected[PAGE_DISPLAY] = 1;  // Window Size, with its hint
                fe.menu.scroll[PAGE_DISPLAY] = 0;
                shoot(std::string(c.name) + "-display", &taken);
                push_quit();
                h.script = nullptr;
            } else if (turn > 3000) {
                push_quit();
            }
        };
        std::vector<std::string> args = {"--version", "tavrel", "--rom", rom};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(h.run(args), 0) << c.name;
        EXPECT_EQ(renderer, "opengl") << c.name << ": SDL made another renderer than the one asked for";
        EXPECT_EQ(out_w, c.w) << c.name;
        EXPECT_EQ(out_h, c.h) << c.name;
        EXPECT_EQ(picture, "") << c.name;
        EXPECT_EQ(taken.size(), 3u) << c.name;
    }
}

}  // namespace
