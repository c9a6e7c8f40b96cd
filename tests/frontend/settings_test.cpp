// Reading settings.ini into the settings: values that the pages cannot show
// or step through are brought into range as the file is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/fe_context.h"

namespace {

// The settings read from `text` for a descriptor with no inputs or DIPs.
struct read_settings {
    fe_adapter d{};
    read_settings(const std::string& text) {
        memset(&fe, 0, sizeof fe);
        d.id = "small";
        fe.adapter = d;
        fe.desc = &fe.adapter;
        fe_settings_defaults();
        ini_load_text(&fe.ini, text.data(), text.size());
        fe_settings_read();
    }
    ~read_settings() { ini_free(&fe.ini); }
};

}  // namespace

TEST(SettingsRead, PacingIsKeptInItsPageRange) {
    const struct {
        const char* text;
        int32_t want;
    } cases[] = {
        // Frame pacing is 0 or 1: the Display page and the main loop read
        // any other value differently.
        {"[display]\npacing = 3\n", 1},
        {"[display]\npacing = -1\n", 0},
        {"[display]\npacing = 1\n", 1},
    };
    for (const auto& c : cases) {
        read_settings r(c.text);
        EXPECT_EQ(fe.set.pacing, c.want) << c.text;
    }
}

// Every clamped setting at both edges of its range and one step beyond each:
// the edges stay, the steps beyond give the nearer edge.
TEST(SettingsRead, EveryClampedSettingKeepsItsEdgesAndClampsBeyondThem) {
    const struct {
        const char* section;
        const char* key;
        int32_t fe_settings::*field;
        int32_t lo, hi;
    } rows[] = {
        {"ui", "accent", &fe_settings::accent, 0, 6},
        {"ui", "autosave_exit", &fe_settings::autosave_exit, 0, 1},
        {"ui", "autosave_menu", &fe_settings::autosave_menu, 0, 1},
        {"ui", "pause_on_focus_loss", &fe_settings::pause_on_focus_loss, 0, 1},
        {"ui", "rewind", &fe_settings::rewind, 0, 1},
        {"ui", "rewind_mb", &fe_settings::rewind_mb, 16, 512},
        {"display", "window_scale", &fe_settings::window_scale, 1, 8},
        {"display", "scale_mode", &fe_settings::scale_mode, 0, 1},
        {"display", "aspect_mode", &fe_settings::aspect_mode, 0, 1},
        {"display", "filter", &fe_settings::filter, 0, 1},
        {"display", "pacing", &fe_settings::pacing, 0, 1},
        {"display", "scanlines", &fe_settings::scanlines, 0, 100},
        {"display", "mask", &fe_settings::mask, 0, 3},
        {"display", "mask_strength", &fe_settings::mask_strength, 0, 100},
        {"display", "brightness", &fe_settings::brightness, 50, 150},
        {"display", "gamma", &fe_settings::gamma, 50, 200},
        {"display", "border", &fe_settings::border, 0, 2},
        {"display", "rotation", &fe_settings::rotation, 0, 3},
        {"audio", "volume", &fe_settings::volume, 0, 100},
        {"audio", "latency_ms", &fe_settings::latency_ms, 16, 250},
        {"input", "deadzone", &fe_settings::deadzone, 5, 90},
        {"input", "menu_combo", &fe_settings::menu_combo, 0, 3},
    };
    for (const auto& r : rows) {
        const struct {
            int32_t in, want;
        } values[] = {{r.lo - 1, r.lo}, {r.lo, r.lo}, {r.hi, r.hi}, {r.hi + 1, r.hi}};
        for (const auto& v : values) {
            const std::string text = "[" + std::string(r.section) + "]\n" + r.key + " = " + std::to_string(v.in) + "\n";
            read_settings s(text);
            EXPECT_EQ(fe.set.*r.field, v.want) << text;
        }
    }
}

// The keys that are taken as read, whatever their value.
TEST(SettingsRead, UnclampedSettingsAreTakenAsRead) {
    const struct {
        const char* text;
        int32_t fe_settings::*field;
        int32_t want;
    } rows[] = {
        {"[display]\nfullscreen = 7\n", &fe_settings::fullscreen, 7},
        {"[display]\nvsync = -2\n", &fe_settings::vsync, -2},
        {"[audio]\nmute = 3\n", &fe_settings::mute, 3},
    };
    for (const auto& r : rows) {
        read_settings s(r.text);
        EXPECT_EQ(fe.set.*r.field, r.want) << r.text;
    }
    read_settings s("[input]\np1_controller = -1\np4_controller = 9\n");
    EXPECT_EQ(fe.set.p_controller[0], -1);
    EXPECT_EQ(fe.set.p_controller[3], 9);
}

// The current slot is 1 to 10; any other value is slot 1, not the nearer end.
TEST(SettingsRead, ASlotOutsideOneToTenIsSlotOne) {
    const struct {
        const char* value;
        int32_t want;
    } rows[] = {{"10", 10}, {"11", 1}, {"0", 1}, {"1", 1}, {"5", 5}, {"12", 1}, {"-3", 1}, {"0x0A", 10}};
    for (const auto& r : rows) {
        read_settings s(std::string("[ui]\nslot = ") + r.value + "\n");
        EXPECT_EQ(fe.set.slot, r.want) << r.value;
    }
}

// Each field of a gadget placement is kept within its range: enabled 0-1,
// anchor 0-5, size 0-2, offsets within 400 and 300 of the anchor.
TEST(SettingsRead, GadgetPlacementsKeepTheirFieldsInRange) {
    const struct {
        const char* value;
        fe_gadget_cfg want;
    } rows[] = {
        {"1,5,2,400,300", {1, 5, 2, 400, 300}},
        {"0,0,0,-400,-300", {0, 0, 0, -400, -300}},
        {"2,6,3,401,301", {1, 5, 2, 400, 300}},
        {"-1,-1,-1,-401,-301", {0, 0, 0, -400, -300}},
    };
    for (const auto& r : rows) {
        read_settings s(std::string("[gadgets]\nfps = ") + r.value + "\n");
        const fe_gadget_cfg& g = fe.set.gadgets[0];
        EXPECT_EQ(g.enabled, r.want.enabled) << r.value;
        EXPECT_EQ(g.anchor, r.want.anchor) << r.value;
        EXPECT_EQ(g.size, r.want.size) << r.value;
        EXPECT_EQ(g.offset_x, r.want.offset_x) << r.value;
        EXPECT_EQ(g.offset_y, r.want.offset_y) << r.value;
    }
}
