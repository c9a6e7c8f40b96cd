// The files the front-end writes by itself (settings, NVRAM, the autosave):
// a write that keeps failing is logged and told once while it lasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/harness.h"

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

void drive(int frames) {
    for (int i = 0; i < frames; ++i) {
        uint8_t keys[512] = {};
        run_game_frame(keys);
    }
}

}  // namespace

// With a data folder that takes no file (a folder stands where each write
// puts its temporary file, which stops root as well), a run of 600 frames
// that tries the NVRAM file at every check, saves the settings and the
// autosave again and again, logs each failure once, with its reason.
TEST(FrontendWrites, AFailingWriteIsLoggedOnceOverARun) {
    harness h;
    const std::string rom = h.rom();
    const std::string settings = h.data + "/settings.ini", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv",
                      autosave = h.data + "/states/tg_main-7E57C0DE/autosave.fest";
    for (const std::string& f : {settings, nvram, autosave}) path_mkdirs((f + ".tmp").c_str());
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn < 1 || turn > 6) return;
        drive(100);
        fe_settings_save();
        fe_save_slot(0);
        if (turn == 6) push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    const std::string log = h.log();
    EXPECT_EQ(fe.frames, 600u);
    const std::string why = ": Is a directory\n";
    EXPECT_EQ(count_of(log, "] could not write settings to " + settings + why), 1) << log;
    EXPECT_EQ(count_of(log, "] NVRAM save failed: " + nvram + why), 1) << log;
    EXPECT_EQ(count_of(log, "] Save failed: cannot write " + autosave + why), 1) << log;
}
