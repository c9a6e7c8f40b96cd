// The Display and Audio pages: rows that act at once, Restore Defaults, the
// live preview with its CRT effects and colours (read back from the
// output), and the audio device opened again on a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/fe_compose.h"
#include "tests/frontend/menu_script.h"
#include "tests/frontend/output_png.h"

namespace {

using rows_t = std::vector<std::string>;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(DisplayPage, RowsActAtOnceAndRestoreDefaultsKeepsTheOtherSettings) {
    harness h;
    std::string rom = h.rom();
    menu_script m;
    rows_t first, windowed_size, fullscreen, stepped, restored;
    SDL_ScaleMode filter_mode = SDL_ScaleModeNearest;
    int win_w = 0, win_h = 0;
    bool fullscreen_flag = false;
    int lut_200 = 0;
    m.press("Display Settings");
    m.then([&] { first = m.shown(); });
    m.press("Filtering", {SDL_SCANCODE_RIGHT});
    m.then([&] { SDL_GetTextureScaleMode(fe.game_tex, &filter_mode); });
    m.press("Window Size", {SDL_SCANCODE_LEFT});
    m.then([&] { SDL_GetWindowSize(fe.window, &win_w, &win_h); });
    m.press("Mode");
    m.then([&] { fullscreen_flag = SDL_GetWindowFlags(fe.window) & SDL_WINDOW_FULLSCREEN_DESKTOP; });
    m.press("Window Size", {SDL_SCANCODE_RIGHT});  // disabled in fullscreen
    m.then([&] { fullscreen = m.shown(); });
    m.press("Rotation", {SDL_SCANCODE_LEFT});
    m.press("Phosphor Mask", {SDL_SCANCODE_RIGHT});
    m.press("Mask Strength", {SDL_SCANCODE_RETURN});
    m.press("Brightness", {SDL_SCANCODE_RIGHT});
    m.then([&] {
        fe_upload_picture();  // the table, if only marked, is built now
        lut_200 = fe.lut[200];
    });
    m.press("Gamma", {SDL_SCANCODE_LEFT});
    m.press("Background", {SDL_SCANCODE_LEFT});
    m.key(SDL_SCANCODE_LEFT);                      // wraps to Ambient glow
    m.press("Menu Accent", {SDL_SCANCODE_RIGHT});  // Per profile wraps to Azure
    m.press("Scanlines", {SDL_SCANCODE_RIGHT});
    m.then([&] { stepped = m.shown(); });
    m.then([] {
        fe.set.volume = 10;
        fe.bind[0].key = SDL_SCANCODE_Q;
    });
    m.press("Restore Defaults");
    m.then([&] { restored = m.shown(); });
    m.key(SDL_SCANCODE_ESCAPE);  // Back saves
    ASSERT_EQ(m.run(h, {"--window", "1280x800", "--scale", "8", rom}), 0);
    EXPECT_EQ(first,
              (rows_t{"Mode=Windowed", "Window Size=8x", "Scaling=Fit to screen", "Aspect Ratio=Original 4:3",
                      "Filtering=Nearest (sharp)", "VSync=On", "Frame Pacing=Exact game rate", "Rotation=0 (original)",
                      "Scanlines=0%", "Phosphor Mask=Off", "!Mask Strength=30%", "Brightness=100%", "Gamma=1.00",
                      "Background=Gradient wallpaper", "Menu Accent=Per profile", "Restore Defaults"}));
    EXPECT_EQ(filter_mode, SDL_ScaleModeLinear);
    EXPECT_EQ(win_w, 448);  // 48 x 7 = 336 high at 4:3
    EXPECT_EQ(win_h, 336);
    EXPECT_TRUE(fullscreen_flag);
    EXPECT_EQ(fullscreen.at(0), "Mode=Fullscreen");
    EXPECT_EQ(fullscreen.at(1), "!Window Size=7x");
    EXPECT_EQ(lut_200, 210);  // 200 x 105 %
    EXPECT_EQ(stepped,
              (rows_t{"Mode=Fullscreen", "!Window Size=7x", "Scaling=Fit to screen", "Aspect Ratio=Original 4:3",
                      "Filtering=Bilinear (smooth)", "VSync=On", "Frame Pacing=Exact game rate", "Rotation=270",
                      "Scanlines=10%", "Phosphor Mask=Aperture grille", "Mask Strength=40%", "Brightness=105%",
                      "Gamma=0.95", "Background=Ambient glow", "Menu Accent=Azure", "Restore Defaults"}));
    rows_t want = first;
    want[1] = "Window Size=3x";      // the default, not the --scale of this run
    want[14] = "Menu Accent=Azure";  // the accent is not a display value
    EXPECT_EQ(restored, want);
    EXPECT_EQ(fe.set.volume, 10);
    EXPECT_EQ(fe.bind[0].key, SDL_SCANCODE_Q);
    EXPECT_NE(h.log().find("] Display settings restored\n"), std::string::npos);
    std::string ini = h.settings();
    for (const char* line : {"\nfilter = 0\n", "\nrotation = 0\n", "\nmask = 0\n", "\naccent = 0\n", "\nvolume = 10\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
}

// The saved Filtering and Mode hold from the first frame of a game: its
// picture scaled smoothly and the window full screen, which the hotkey then
// leaves.
TEST(DisplayPage, SavedFilteringAndModeHoldFromTheFirstGameFrame) {
    harness h;
    std::string rom = h.rom();
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[display]\nfullscreen = 1\nfilter = 1\n");
    int first = -1;  // the turn that saw the first game frame
    SDL_ScaleMode filter_mode = SDL_ScaleModeNearest;
    Uint32 first_flags = 0, after_hotkey = SDL_WINDOW_FULLSCREEN_DESKTOP;
    h.script = [&](int turn) {
        if (first < 0 && fe.frames >= 1) {
            first = turn;
            SDL_GetTextureScaleMode(fe.game_tex, &filter_mode);
            first_flags = SDL_GetWindowFlags(fe.window);
            push_key(SDL_SCANCODE_F11);
        } else if (first >= 0 && turn == first + 2) {
            after_hotkey = SDL_GetWindowFlags(fe.window);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    ASSERT_GE(first, 0) << "no game frame ran";
    EXPECT_EQ(filter_mode, SDL_ScaleModeLinear);
    EXPECT_EQ(first_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(after_hotkey & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_NE(h.settings().find("\nfullscreen = 0\n"), std::string::npos) << h.settings();
}

decoded_png output_shot(const std::string& name) { return keep_output_png(SHOT_DIR, name); }

TEST(DisplayPage, ThePreviewShowsTheRunningGameWithScanlinesAndTheMask) {
    harness h;
    std::string rom = h.rom();
    decoded_png plain, masked, lined;
    h.script = [&](int turn) {
        if (turn == 2) {
            fe_start_game();
            uint8_t keys[512] = {};
            for (int i = 0; i < 10; ++i) run_game_frame(keys);
            fe_fetch_picture();
            fe.menu.depth = 2;
            fe.menu.pages[1] = PAGE_DISPLAY;
        } else if (turn == 3) {
            fe.set.scanlines = 0;
            fe.set.mask = 0;
            fe_draw_output();
            plain = output_shot("preview-plain");
            fe.set.mask = 1;
            fe.set.mask_strength = 100;
            fe_draw_output();
            masked = output_shot("preview-aperture-grille");
            fe.set.mask = 0;
            fe.set.scanlines = 100;
            fe_draw_output();
            lined = output_shot("preview-scanlines");
            push_quit();
        }
    };
    ASSERT_EQ(h.run({"--window", "1280x800", rom}), 0);
    ASSERT_TRUE(plain.ok && masked.ok && lined.ok) << plain.error << masked.error << lined.error;
    // The preview is where the test game's blue (0x40) shows, right of the
    // rows and above the footer; it keeps the picture's 4:3 shape.
    int x0 = plain.width, y0 = plain.height, x1 = -1, y1 = -1;
    for (int y = 0; y < plain.height * 80 / 100; ++y)
        for (int x = plain.width / 2; x < plain.width; ++x)
            if ((plain.pixel(x, y) & 255) == 0x40) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    ASSERT_GT(x1, x0);
    int w = x1 - x0 + 1, hh = y1 - y0 + 1;
    EXPECT_GT(w, plain.width / 4);
    EXPECT_NEAR(double(w) / hh, 4.0 / 3.0, 0.02);
    // Aperture grille at 100 %: each column keeps one channel, the other two
    // fall to 85/255, counted from the picture's left edge.
    int off = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint32_t p = plain.pixel(x, y), q = masked.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                int lit = (x - x0) % 3 == c ? 255 : 85;
                int want = int((p >> (16 - 8 * c)) & 255) * lit / 255;
                int got = int((q >> (16 - 8 * c)) & 255);
                off += std::abs(got - want) > 2;
            }
        }
    EXPECT_EQ(off, 0);
    // Scanlines at 100 %: about half the light, in alternating bands.
    double sum_plain = 0, sum_lined = 0, darkest = 1, brightest = 0;
    for (int y = y0; y <= y1; ++y) {
        double row_plain = 0, row_lined = 0;
        for (int x = x0; x <= x1; ++x) {
            row_plain += (plain.pixel(x, y) >> 8 & 255) + (plain.pixel(x, y) & 255);
            row_lined += (lined.pixel(x, y) >> 8 & 255) + (lined.pixel(x, y) & 255);
        }
        sum_plain += row_plain, sum_lined += row_lined;
        darkest = std::min(darkest, row_lined / row_plain);
        brightest = std::max(brightest, row_lined / row_plain);
    }
    EXPECT_GT(sum_lined / sum_plain, 0.3);
    EXPECT_LT(sum_lined / sum_plain, 0.7);
    EXPECT_LT(darkest, 0.25);
    EXPECT_GT(brightest, 0.75);
}

// Brightness and Gamma change the picture the preview shows at once, while
// the game stands still behind the menu: each pixel of the preview goes
// through the new colour table.
TEST(DisplayPage, ThePreviewFollowsBrightnessAndGamma) {
    harness h;
    std::string rom = h.rom();
    menu_script m;
    decoded_png plain, darker, lighter;
    m.then([] {
        fe_start_game();
        uint8_t keys[512] = {};
        for (int i = 0; i < 10; ++i) run_game_frame(keys);
        fe_fetch_picture();
        push_page(PAGE_DISPLAY);
    });
    m.wait(1);
    m.then([&] { plain = output_shot("preview-brightness-100"); });
    m.press("Brightness", {SDL_SCANCODE_LEFT});
    m.then([&] { darker = output_shot("preview-brightness-95"); });
    m.press("Brightness", {SDL_SCANCODE_RIGHT});
    m.press("Gamma", {SDL_SCANCODE_RIGHT});
    m.then([&] { lighter = output_shot("preview-gamma-105"); });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    ASSERT_TRUE(plain.ok && darker.ok && lighter.ok) << plain.error << darker.error << lighter.error;
    auto through = [](int c, double brightness, double gamma) {
        return int(std::min(1.0, brightness * std::pow(c / 255.0, 1 / gamma)) * 255 + 0.5);
    };
    // The preview: the test game's blue (0x40) right of the rows.
    int preview = 0, off_darker = 0, off_lighter = 0;
    for (int y = 0; y < plain.height * 80 / 100; ++y)
        for (int x = plain.width / 2; x < plain.width; ++x) {
            uint32_t p = plain.pixel(x, y);
            if ((p & 255) != 0x40) continue;
            ++preview;
            for (int s = 0; s < 24; s += 8) {
                int c = int(p >> s & 255);
                off_darker += int(darker.pixel(x, y) >> s & 255) != through(c, 0.95, 1.0);
                off_lighter += int(lighter.pixel(x, y) >> s & 255) != through(c, 1.0, 1.05);
            }
        }
    EXPECT_GT(preview, plain.width * plain.height / 20);
    EXPECT_EQ(off_darker, 0);
    EXPECT_EQ(off_lighter, 0);
}

// The Ambient glow background is made from the picture as it is shown: a
// picture red in its left half and blue in its right half, turned by each
// rotation, lights the side of the output where its red half stands red.
TEST(DisplayPage, TheAmbientGlowFollowsTheRotation) {
    struct rotation_case {
        int rotation;
        int red_x, red_y, blue_x, blue_y;  // in 1/20 of the output, outside the picture
    } cases[] = {
        {0, 1, 10, 19, 10},  // left, right
        {1, 1, 1, 1, 19},    // the left half turns to the top
        {2, 19, 10, 1, 10},
        {3, 1, 19, 1, 1},
    };
    harness h;
    std::string rom = h.rom();
    std::vector<std::string> wrong;
    h.script = [&](int turn) {
        if (turn != 2) return;
        fe_start_game();
        fe_menu_close();
        int w = fe.desc->width, hh = fe.desc->height;
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < w; ++x) fe.frame32[size_t(y) * size_t(w) + size_t(x)] = x < w / 2 ? 0xFF0000 : 0x0000FF;
        fe_upload_picture();
        fe.set.border = 2;
        for (const rotation_case& c : cases) {
            fe.set.rotation = c.rotation;
            fe_draw_output();
            decoded_png shot = output_shot("glow-rotation-" + std::to_string(c.rotation));
            uint32_t red = shot.pixel(shot.width * c.red_x / 20, shot.height * c.red_y / 20);
            uint32_t blue = shot.pixel(shot.width * c.blue_x / 20, shot.height * c.blue_y / 20);
            bool ok = (red >> 16) > (red & 255) + 20 && (blue & 255) > (blue >> 16) + 20;
            if (!ok) {
                char text[96];
                snprintf(text, sizeof text, "rotation %d: %06X where red, %06X where blue", c.rotation, red, blue);
                wrong.push_back(text);
            }
        }
        push_quit();
    };
    ASSERT_EQ(h.run({"--window", "1280x800", rom}), 0);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST(AudioPage, ChangingTheDeviceOrTheLatencyOpensTheDeviceAgainAndLogsIt) {
    harness h;
    std::string rom = h.rom();
    menu_script m;
    rows_t first, changed;
    bool paused = false;
    m.press("Audio Settings");
    m.then([&] { first = m.shown(); });
    m.press("Output Device", {SDL_SCANCODE_RIGHT});
    m.press("Latency Target", {SDL_SCANCODE_RIGHT});
    m.then([&] {
        changed = m.shown();
        paused = fe.audio_dev && SDL_GetAudioDeviceStatus(fe.audio_dev) == SDL_AUDIO_PAUSED;
    });
    m.press("Output Device", {SDL_SCANCODE_RIGHT});  // past the last: the system default
    m.press("Master Volume", {SDL_SCANCODE_LEFT});
    m.press("Mute");
    m.key(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    EXPECT_EQ(first, (rows_t{"Master Volume=80%", "Mute=Off", "Output Device=System default", "Latency Target=64 ms",
                             "!Output Format=24000 Hz -> 48000 Hz", "!Diagnostics=0 underruns, 0 drops",
                             "!Music / Effects Volume=Not exposed"}));
    EXPECT_EQ(changed.at(2), "Output Device=System audio output device");
    EXPECT_EQ(changed.at(3), "Latency Target=72 ms");
    EXPECT_TRUE(paused);  // the menu is open
    std::string log = h.log();
    EXPECT_NE(log.find("] audio output device: System audio output device\n"), std::string::npos);
    EXPECT_NE(log.find("] audio output device: system default\n"), std::string::npos);
    EXPECT_NE(log.find("] audio: 48000 Hz, 2 ch, buffer 1024 samples, target latency 72 ms\n"), std::string::npos);
    EXPECT_EQ(count_of(log, "] audio: "), 4);  // start, device, latency, device
    std::string ini = h.settings();
    for (const char* line : {"[audio]\nvolume = 75\nmute = 1\nlatency_ms = 72\ndevice = \n"})
        EXPECT_NE(ini.find(line), std::string::npos) << ini;
}

}  // namespace
