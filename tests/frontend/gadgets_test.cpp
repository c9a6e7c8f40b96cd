// Gadgets over the running game, the Gadgets page and the gadget editor,
// whose changes are kept in settings.ini.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/fe_compose.h"
#include "frontend/fe_draw.h"
#include "tests/frontend/menu_script.h"

namespace {

using rows_t = std::vector<std::string>;

// The gadget panels and texts drawn over the game this turn, by name.
std::map<std::string, drawn_box> gadget_boxes() {
    draw_record(1);
    fe_draw_output();
    draw_record(0);
    std::map<std::string, drawn_box> out;
    for (int i = 0; i < drawn_box_count(); ++i) {
        const drawn_box& b = drawn_boxes()[i];
        out[std::string(b.kind == DRAWN_PANEL ? "panel " : "text ") + b.text] = b;
    }
    return out;
}

TEST(Gadgets, StandAtTheirAnchorsWithTheirOffsetsAndSizes) {
    harness h;
    std::string rom = h.rom();
    std::map<std::string, drawn_box> boxes, unloaded;
    int W = 0, H = 0;
    h.script = [&](int turn) {
        if (turn == 2) {
            fe_start_game();
            fe_menu_close();
            fe.paused = 1;  // the frame counter stays at 0
        } else if (turn == 4) {
            W = fe.out_w, H = fe.out_h;
            fe_gadget_cfg* g = fe.set.gadgets;
            g[0] = {1, 5, 2, 0, 0};    // FPS: large, bottom centre
            g[1] = {1, 0, 0, 40, 24};  // Frame Time: small, top left, moved by (40, 24) UI pixels
            g[2] = {1, 3, 1, 0, 0};    // Input Display: bottom right
            g[3] = {1, 4, 1, 0, 0};    // the game's frame counter: top centre
            fe.input_word = 0x1;
            boxes = gadget_boxes();
            fe.desc->unload();  // the game's gadget has nothing to show then
            unloaded = gadget_boxes();
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--window", "1280x800", rom}), 0);
    ASSERT_EQ(W, 1280);  // ui_unit 100: a UI pixel is a pixel
    ASSERT_TRUE(boxes.count("panel FPS") && boxes.count("panel Frame Time") && boxes.count("panel Input Display") &&
                boxes.count("panel Frame Counter"));
    const drawn_box& fps = boxes["panel FPS"];
    EXPECT_EQ(fps.h, 17 + 45);  // 34 px text: t / 200 plus the line height
    EXPECT_EQ(fps.y + fps.h, H - 16);
    EXPECT_NEAR(fps.x + fps.w / 2, W / 2, 1);
    const drawn_box& ft = boxes["panel Frame Time"];
    EXPECT_EQ(ft.x, 16 + 40);
    EXPECT_EQ(ft.y, 16 + 24);
    const drawn_box& in = boxes["panel Input Display"];
    EXPECT_EQ(in.x + in.w, W - 16);
    EXPECT_EQ(in.y + in.h, H - 16);
    EXPECT_EQ(in.w, 14 * 24);
    EXPECT_EQ(in.h, 2 * (24 + 8) + 8);  // two players
    EXPECT_TRUE(boxes.count("text 1P") && boxes.count("text 2P") && !boxes.count("text 3P"));
    const drawn_box& game = boxes["panel Frame Counter"];
    EXPECT_EQ(game.y, 16);
    EXPECT_NEAR(game.x + game.w / 2, W / 2, 1);
    EXPECT_TRUE(boxes.count("text frame 0"));
    EXPECT_FALSE(unloaded.count("panel Frame Counter"));
    EXPECT_TRUE(unloaded.count("panel FPS"));
}

TEST(Gadgets, EditorChangesAreSavedAndSurviveARestart) {
    harness h;
    std::string rom = h.rom();
    menu_script m;
    rows_t page, editor, limits;
    m.press("Gadgets");
    m.press("Frame Time", {SDL_SCANCODE_RIGHT});  // toggles it on, placement kept
    m.press("FPS");                               // the editor
    m.press("Enabled");
    m.press("Position", {SDL_SCANCODE_RIGHT});
    m.press("Size", {SDL_SCANCODE_LEFT});
    m.press("Offset X", {SDL_SCANCODE_RIGHT});
    m.key(SDL_SCANCODE_RIGHT);
    m.press("Offset Y", {SDL_SCANCODE_LEFT});
    m.then([&] { editor = m.shown(); });
    m.key(SDL_SCANCODE_ESCAPE);  // saves
    m.then([&] { page = m.shown(); });
    m.key(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(editor, (rows_t{"Enabled=On", "Position=Bottom left", "Size=Small", "Offset X=+16", "Offset Y=-8"}));
    EXPECT_EQ(page, (rows_t{"FPS=On  -  Bottom left", "Frame Time=On  -  Top left", "Input Display=Off",
                            "Frame Counter=Off"}));
    EXPECT_NE(h.settings().find("\nfps = 1,2,0,16,-8\nframe_time = 1,0,1,0,0\n"), std::string::npos) << h.settings();

    // Started again: the same placements, and the offsets keep their limits.
    menu_script again;
    again.then([] {
        fe.set.gadgets[0].offset_x = 400;
        fe.set.gadgets[0].offset_y = -295;
    });
    again.press("Gadgets");
    again.press("FPS");
    again.press("Offset X", {SDL_SCANCODE_RIGHT});
    again.press("Offset Y", {SDL_SCANCODE_LEFT});
    again.then([&] { limits = again.shown(); });
    std::vector<int> kept;
    again.steps.insert(again.steps.begin(), [&] {
        kept = {fe.set.gadgets[0].enabled, fe.set.gadgets[0].anchor, fe.set.gadgets[0].size, fe.set.gadgets[0].offset_x,
                fe.set.gadgets[0].offset_y};
    });
    ASSERT_EQ(again.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(kept, (std::vector<int>{1, 2, 0, 16, -8}));
    EXPECT_EQ(limits, (rows_t{"Enabled=On", "Position=Bottom left", "Size=Small", "Offset X=+400", "Offset Y=-300"}));
}

}  // namespace
