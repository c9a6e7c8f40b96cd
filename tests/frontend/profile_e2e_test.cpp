// Game profiles applied by the running front-end: where they are found,
// what they change, what the log says, and what a refused one leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/fe_compose.h"
#include "frontend/fe_draw.h"
#include "frontend/fe_festate.h"
#include "tests/frontend/harness.h"
#include "tests/frontend/menu_script.h"

static void write_profile(const std::string& folder, const std::string& name, const std::string& json) {
    path_mkdirs(folder.c_str());
    write_text(folder + "/" + name, json);
}

static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Runs the front-end for two turns and quits.
static int run_briefly(harness& h, std::vector<std::string> args) {
    h.script = [](int turn) {
        if (turn == 1) push_quit();
    };
    return h.run(std::move(args));
}

TEST(Profiles, MergeIntoTheDescriptorAndNegotiateFeatures) {
    harness h;
    write_profile(h.data + "/profiles", "tg_main.json", R"({
        "id": "tg_main", "title": "Renamed", "subtitle": "Maker - A Game", "rom_hint": "renamed.rom",
        "players": 3, "display": {"aspect": "16:9", "rotation": 270, "integer_scale": true},
        "features": {"rewind": false, "widescreen": true, "gadgets": null}, "theme": {"accent": "Jade"}})");
    std::string title;
    h.script = [&](int turn) {
        if (turn != 1) return;
        title = SDL_GetWindowTitle(fe.window);
        push_quit();
    };
    ASSERT_EQ(h.run({}), 0);
    EXPECT_STREQ(fe.desc->title, "Renamed");
    EXPECT_STREQ(fe.desc->subtitle, "Maker - A Game");
    EXPECT_STREQ(fe.desc->rom_hint, "renamed.rom");
    EXPECT_DOUBLE_EQ(fe.desc->aspect, 16.0 / 9.0);
    EXPECT_EQ(fe.desc->rotation, 3);
    EXPECT_EQ(fe.desc->players, 2);
    EXPECT_EQ(title, "Test Game App - Renamed");
    EXPECT_STREQ(fe.status, "No ROM set for Renamed. Open ROM Configuration and pick renamed.rom.");
    EXPECT_EQ(fe.features[FEATURE_REWIND], 0);
    EXPECT_EQ(fe.features[FEATURE_WIDESCREEN], 0);
    EXPECT_EQ(fe.features[FEATURE_GADGETS], 1);
    EXPECT_EQ(fe_accent_color(), 0xFF84CE40u);  // accent setting 6: the profile's Jade
    std::string log = h.log();
    for (const char* line :
         {"] profile: PATH\n", "] profile asks for 3 players; the adapter defines 2 (adapter wins)\n",
          "] feature save_states    requested=- supported=yes -> on\n",
          "] feature rewind         requested=no supported=yes -> off\n",
          "] feature gadgets        requested=- supported=yes -> on\n",
          "] feature widescreen     requested=yes supported=no -> unsupported\n"}) {
        std::string want = line;
        size_t at = want.find("PATH");
        if (at != std::string::npos) want.replace(at, 4, as_shown(h.data + "/profiles/tg_main.json"));
        EXPECT_TRUE(has(log, want)) << want;
    }
    EXPECT_STREQ(fe.feature_summary,
                 "save_states: on,  rewind: off,  nvram: on,  input_movies: on,  gadgets: on,  input_display: on,  "
                 "screenshots: on,  widescreen: unsupported");
    // The profile's rotation and integer scaling are the defaults the
    // settings file starts from.
    std::string ini = h.settings();
    EXPECT_TRUE(has(ini, "\nrotation = 3\n"));
    EXPECT_TRUE(has(ini, "\nscale_mode = 1\n"));
}

// A profile's texts and a given profile path are shown with their control
// characters written visibly wherever they go (the descriptor's title and
// hint, the window's title, the status, the log), so that none of them
// breaks a line or begins one of the log.
TEST(Profiles, TextsWithControlCharactersStayOnTheirLines) {
    // A title of 94 letters and a line feed: its shown form is one byte too
    // long for the field, which keeps the letters, never half the escape.
    const std::string letters(94, 'A');
    const struct {
        std::string json;
        std::vector<std::string> logged;  // "PATH" stands for the profile's path
        const char* title;                // null: the profile is not taken
    } rows[] = {
        {R"({"id": "tg_main", "title": "Renamed\nSecond", "subtitle": "Maker\t- A Game", "rom_hint": "re\rnamed.rom"})",
         {"] profile: PATH\n"},
         "Renamed\\nSecond"},
        {R"({"id": "tg_main", "title": ")" + letters + R"(\n", "subtitle": "Maker\t- A Game", "rom_hint": "re\rnamed.rom"})",
         {"] profile: PATH\n"},
         letters.c_str()},
        {R"({"id": "tg\nmain", "title": "Other"})",
         {"] profile: PATH\n", "] profile id 'tg\\nmain' does not match game 'tg_main'; ignoring it\n"},
         nullptr},
        {"{}", {"] --profile FOLDER/gone.json does not exist; searching the profile folders\n"}, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.json);
        harness h;
        const std::string folder = h.home / "my\nprofiles", path = folder + "/p.json";
        write_profile(folder, "p.json", r.json);
        std::string window_title;
        h.script = [&](int turn) {
            if (turn != 1) return;
            window_title = SDL_GetWindowTitle(fe.window);
            push_quit();
        };
        ASSERT_EQ(h.run({"--profile", r.title || r.logged.size() > 1 ? path : folder + "/gone.json"}), 0);
        const std::string log = h.log(), shown_path = as_shown(h.home.path) + "/my\\nprofiles/p.json";
        for (std::string want : r.logged) {
            size_t at = want.find("PATH");
            if (at != std::string::npos) want.replace(at, 4, shown_path);
            at = want.find("FOLDER");
            if (at != std::string::npos) want.replace(at, 6, as_shown(h.home.path) + "/my\\nprofiles");
            EXPECT_TRUE(has(log, want)) << want << "\n" << log;
        }
        for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
            EXPECT_EQ(log.compare(at, 1, "["), 0) << log.substr(at, log.find('\n', at) - at);
        if (r.title) {
            EXPECT_STREQ(fe.desc->title, r.title);
            EXPECT_STREQ(fe.desc->subtitle, "Maker\\t- A Game");
            EXPECT_EQ(window_title, std::string("Test Game App - ") + r.title);
            EXPECT_EQ(std::string(fe.status),
                      std::string("No ROM set for ") + r.title + ". Open ROM Configuration and pick re\\rnamed.rom.");
        } else {
            EXPECT_STREQ(fe.desc->title, "Test Main");
        }
    }
}

TEST(Profiles, TheGivenFileComesFirstThenTheDataFolder) {
    harness h;
    write_profile(h.data + "/profiles", "tg_main.json", R"({"title": "From Data"})");
    write_profile(h.home.path, "given.json", R"({"title": "Given"})");
    ASSERT_EQ(run_briefly(h, {"--profile", h.home / "given.json"}), 0);
    EXPECT_STREQ(fe.desc->title, "Given");
    EXPECT_TRUE(has(h.log(), "] profile: " + as_shown(h.home / "given.json") + "\n"));
    // A given file that does not exist, or is not a file, is named in the
    // log, and the search falls back.
    const std::pair<std::string, std::string> given[] = {{h.home / "missing.json", "does not exist"},
                                                         {h.home.path, "is not a file"}};
    for (const auto& g : given) {
        ASSERT_EQ(run_briefly(h, {"--profile", g.first}), 0);
        EXPECT_STREQ(fe.desc->title, "From Data");
        EXPECT_TRUE(
            has(h.log(), "] --profile " + as_shown(g.first) + " " + g.second + "; searching the profile folders\n"))
            << g.first;
    }
}

TEST(Profiles, EveryRefusalIsLoggedAndLeavesTheAdapterDefaults) {
    const struct {
        const char* json;  // null: no profile file at all
        const char* line;
    } cases[] = {
        {nullptr, "] profile: none found for 'tg_main' (using adapter defaults)\n"},
        {"", "] profile PATH rejected: line 1: expected an object (using adapter defaults)\n"},
        {"{\"title\": \"x\", \"players\": 9}", "] profile PATH rejected: players must be 1-8 (using adapter defaults)\n"},
        {"{\"title\": \"x\", \"display\": {\"aspect\": \"16/9\"}}",
         "] profile PATH rejected: line 1: display.aspect must look like \"4:3\" (using adapter defaults)\n"},
        {"{\"title\": \"x\",\n \"features\": {\"rewind\": false},\n}",
         "] profile PATH rejected: line 3: expected a string (using adapter defaults)\n"},
        {"{\"id\": \"other\", \"title\": \"x\", \"features\": {\"rewind\": false}}",
         "] profile id 'other' does not match game 'tg_main'; ignoring it\n"},
    };
    for (const auto& c : cases) {
        harness h;
        std::string path = h.data + "/profiles/tg_main.json";
        if (c.json) write_profile(h.data + "/profiles", "tg_main.json", c.json);
        ASSERT_EQ(run_briefly(h, {}), 0);
        std::string want = c.line;
        size_t at = want.find("PATH");
        if (at != std::string::npos) want.replace(at, 4, as_shown(path));
        std::string log = h.log();
        EXPECT_TRUE(has(log, want)) << want << "\n" << log;
        EXPECT_STREQ(fe.desc->title, "Test Main");
        EXPECT_FALSE(fe.profile.ok);
        EXPECT_TRUE(has(log, "] feature rewind         requested=- supported=yes -> on\n")) << want;
    }
}

TEST(Profiles, RotationOutsideQuarterTurnsIsIgnoredAndNegativeCountsAsNotGiven) {
    const struct {
        int rotation;
        int want;
        bool logged;
    } cases[] = {{45, 0, true}, {-90, 0, false}, {450, 1, false}, {180, 2, false}};
    for (const auto& c : cases) {
        harness h;
        write_profile(h.data + "/profiles", "tg_main.json",
                      "{\"display\": {\"rotation\": " + std::to_string(c.rotation) + "}}");
        ASSERT_EQ(run_briefly(h, {}), 0);
        EXPECT_EQ(fe.desc->rotation, c.want) << c.rotation;
        EXPECT_EQ(has(h.log(), "] profile rotation " + std::to_string(c.rotation) +
                                   " is not a multiple of 90; ignored\n"),
                  c.logged)
            << c.rotation;
    }
}

TEST(Profiles, SwitchedOffSaveStatesRemoveTheirRows) {
    int rows[2] = {0, 0};
    for (int off = 0; off < 2; ++off) {
        harness h;
        if (off) write_profile(h.data + "/profiles", "tg_main.json", R"({"features": {"save_states": false}})");
        std::string rom = h.rom();
        h.script = [&](int turn) {
            if (turn == 2) {
                rows[off] = fe.layout.item_count;
                push_quit();
            }
        };
        ASSERT_EQ(h.run({rom}), 0);
    }
    // Without save states the Main Menu has no Continue and no Load State.
    EXPECT_EQ(rows[0] - rows[1], 2);
}

TEST(Profiles, AVersionSwitchAppliesTheNewVersionsProfile) {
    harness h;
    write_profile(h.data + "/profiles", "tg_main.json", R"({"title": "Main Renamed", "features": {"rewind": false}})");
    write_profile(h.data + "/profiles", "tg_16.json", R"({"title": "Sixteen Renamed"})");
    std::string before, after;
    h.script = [&](int turn) {
        if (turn == 1) {
            before = fe.desc->title;
            fe_switch_version(1);
            after = SDL_GetWindowTitle(fe.window);
            push_quit();
        }
    };
    ASSERT_EQ(h.run({}), 0);
    EXPECT_EQ(before, "Main Renamed");
    EXPECT_EQ(after, "Test Game App - Sixteen Renamed");
    EXPECT_EQ(fe.features[FEATURE_REWIND], 1);
    EXPECT_TRUE(has(h.log(), "] profile: " + as_shown(h.data) + "/profiles/tg_16.json\n"));
}

// The places beside the program: "profiles" next to it, then
// "../share/<application id>/profiles" above it; the data folder wins over both.
TEST(Profiles, TheProgramsOwnFoldersAreSearchedAfterTheDataFolder) {
    temp_dir t;
    std::string bin = t / "bin", exe = bin + "/tavrel-testgame";
    path_mkdirs(bin.c_str());
    ASSERT_EQ(system(("cp '" + std::string(TG_EXE) + "' '" + exe + "'").c_str()), 0);
    write_text(t / "tg.rom", "TGROM");
    std::string data = t.path + "/Halvorine/Test Game App";
    auto run = [&] {
        std::string cmd = "env HOME='" + t.path + "' XDG_DATA_HOME='" + t.path +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + exe + "' --no-menu --frames 1 '" +
                          (t / "tg.rom") + "' >/dev/null 2>&1";
        int st = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        return read_text(data + "/frontend.log");
    };
    write_profile(t / "share/tgapp/profiles", "tg_main.json", "{}");
    EXPECT_TRUE(has(run(), "] profile: " + as_shown(bin) + "/../share/tgapp/profiles/tg_main.json\n"));
    write_profile(bin + "/profiles", "tg_main.json", "{}");
    EXPECT_TRUE(has(run(), "] profile: " + as_shown(bin) + "/profiles/tg_main.json\n"));
    write_profile(data + "/profiles", "tg_main.json", "{}");
    EXPECT_TRUE(has(run(), "] profile: " + as_shown(data) + "/profiles/tg_main.json\n"));
}

// What a player meets of the optional features in one run of the test game,
// by place: the hotkeys F5 (Quick Save), F9 (Quick Load), F7 (Next Slot), F6
// (Previous Slot), F10 (Toggle FPS) and F12 (Screenshot), the gadgets drawn over the game, the rewind ring, the
// NVRAM file written at frame 120 and restored by a load, and the rows of the
// Paused, Extras and Gadgets pages that belong to a feature.
using feature_view = std::map<std::string, std::string>;

static std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

// The rows of the page on top whose labels are listed, as menu_script shows them.
static std::string rows_of(const menu_script& m, const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    for (const std::string& row : m.shown()) {
        std::string label = row.substr(row[0] == '!' ? 1 : 0);
        label = label.substr(0, label.find('='));
        if (std::find(labels.begin(), labels.end(), label) != labels.end()) out.push_back(row);
    }
    return joined(out);
}

static feature_view view_features(const std::string& features_json) {
    harness h;
    path_mkdirs(h.data.c_str());
    write_text(h.data + "/settings.ini", "[ui]\nrewind = 1\n");
    if (!features_json.empty())
        write_profile(h.data + "/profiles", "tg_main.json", "{\"features\": {" + features_json + "}}");
    std::string rom = h.rom();
    const std::string states = h.data + "/states/tg_main-7E57C0DE/", nvram = h.data + "/nvram/tg_main-7E57C0DE.nv";
    const std::vector<std::string> gadget_names = {"FPS", "Frame Time", "Input Display", "Frame Counter"};
    feature_view v;
    menu_script m;
    m.then([&] {
        fe.paused = 1;  // only the frames run here
        uint8_t keys[512] = {};
        while (fe.frames < 121) run_game_frame(keys);
        v["NVRAM file"] = path_is_file(nvram.c_str()) ? "written" : "none";
        v["rewind ring"] = fe.rewind.entries ? "kept" : "none";
    });
    // The slot hotkeys in turn, each seen by what it did and the toast it
    // showed; Quick Load after five more frames.
    const struct {
        int key;
        const char* name;
        std::function<std::string()> did;
    } slot_keys[] = {
        {SDL_SCANCODE_F5, "F5",
         [&] { return path_is_file((states + "slot01.fest").c_str()) ? "saved slot 1" : "nothing"; }},
        {SDL_SCANCODE_F9, "F9", [] { return test_game_frames() == 121 ? "loaded slot 1" : "nothing"; }},
        {SDL_SCANCODE_F7, "F7", [] { return "slot " + std::to_string(fe.set.slot); }},
        {SDL_SCANCODE_F6, "F6", [] { return "slot " + std::to_string(fe.set.slot); }},
    };
    for (const auto& k : slot_keys) {
        m.then([&k] {
            uint8_t keys[512] = {};
            if (k.key == SDL_SCANCODE_F9)
                for (int i = 0; i < 5; ++i) run_game_frame(keys);
            fe.dialog.toast[0] = 0;
            push_key(k.key);
        });
        m.wait(1);
        m.then([&v, &k] { v[k.name] = k.did() + ", toast \"" + fe.dialog.toast + "\""; });
    }
    m.key(SDL_SCANCODE_F10);
    m.then([&] { v["F10"] = fe.set.gadgets[0].enabled ? "FPS on" : "FPS off"; });
    m.key(SDL_SCANCODE_F12);
    m.then([&] {
        dir_entry* list = nullptr;
        int n = dir_list((h.data + "/screenshots").c_str(), &list);
        free(list);
        v["F12"] = std::to_string(n) + " screenshots";
        for (int g = 0; g < 4; ++g) fe.set.gadgets[g].enabled = 1;
        draw_record(1);
        fe_draw_output();
        draw_record(0);
        std::vector<std::string> drawn;
        for (int i = 0; i < drawn_box_count(); ++i) {
            const drawn_box& b = drawn_boxes()[i];
            if (b.kind == DRAWN_PANEL &&
                std::find(gadget_names.begin(), gadget_names.end(), b.text) != gadget_names.end())
                drawn.push_back(b.text);
        }
        v["gadgets drawn"] = joined(drawn);
    });
    m.key(SDL_SCANCODE_ESCAPE);
    m.then([&] { v["Paused"] = rows_of(m, {"Save State", "Load State", "Gadgets"}); });
    m.press("Extras");
    m.then([&] {
        v["Extras"] = rows_of(m, {"Rewind", "Rewind Memory Limit", "Record Input Movie", "Play Latest Movie",
                                  "Take Screenshot"});
    });
    m.key(SDL_SCANCODE_ESCAPE);
    m.then([&] {
        if (m.row("Gadgets")) m.select("Gadgets");
    });
    m.then([] { push_key(SDL_SCANCODE_RETURN); });
    m.wait(1);
    m.then([&] {
        v["Gadgets page"] = fe_top_page() == PAGE_GADGETS ? rows_of(m, gadget_names) : "not offered";
        fe_load_rom(rom.c_str());  // the same game again: its NVRAM file handed back
        uint64_t played = fe_get_le64(test_game_nvram());
        v["NVRAM restored"] = played ? std::to_string(played) + " frames" : "nothing";
    });
    EXPECT_EQ(m.run(h, {"--no-menu", "--window", "1280x800", rom}), 0);
    return v;
}

// Every feature that a profile switches off is off wherever it acts: its
// hotkeys do nothing, its rows are gone or disabled, nothing of it is drawn,
// kept or written; the rest stays as with every feature on.
TEST(Profiles, EverySwitchedOffFeatureIsOffWhereverItActs) {
    const feature_view all_on = {
        {"NVRAM file", "written"},
        {"rewind ring", "kept"},
        {"F5", "saved slot 1, toast \"Saved to slot 1\""},
        {"F9", "loaded slot 1, toast \"Loaded slot 1\""},
        {"F7", "slot 2, toast \"Slot 2\""},
        {"F6", "slot 1, toast \"Slot 1\""},
        {"F10", "FPS on"},
        {"F12", "1 screenshots"},
        {"gadgets drawn", "FPS, Frame Time, Input Display, Frame Counter"},
        {"Paused", "Save State=Slot 1, Load State=Slot 1, Gadgets"},
        {"Extras",
         "Rewind=On, Rewind Memory Limit=64 MB, Record Input Movie, Play Latest Movie, Take Screenshot"},
        {"Gadgets page", "FPS=On  -  Top right, Frame Time=On  -  Top left, Input Display=On  -  Bottom right, "
                         "Frame Counter=On  -  Bottom left"},
        {"NVRAM restored", "120 frames"},
    };
    EXPECT_EQ(view_features(""), all_on);
    const struct {
        const char* features;
        feature_view off;  // what differs from all_on
    } rows[] = {
        {R"("save_states": false)",
         {{"F5", "nothing, toast \"\""},
          {"F9", "nothing, toast \"\""},
          {"F7", "slot 1, toast \"\""},
          {"F6", "slot 1, toast \"\""},
          {"Paused", "Gadgets"}}},
        {R"("rewind": false)",
         {{"rewind ring", "none"},
          {"Extras", "!Rewind=Unsupported, !Rewind Memory Limit=64 MB, Record Input Movie, Play Latest Movie, "
                     "Take Screenshot"}}},
        {R"("nvram": false)", {{"NVRAM file", "none"}, {"NVRAM restored", "nothing"}}},
        {R"("input_movies": false)",
         {{"Extras",
           "Rewind=On, Rewind Memory Limit=64 MB, !Record Input Movie, !Play Latest Movie, Take Screenshot"}}},
        {R"("gadgets": false)",
         {{"F10", "FPS off"}, {"gadgets drawn", "Input Display"}, {"Gadgets page", "Input Display=On  -  Bottom right"}}},
        {R"("input_display": false)",
         {{"gadgets drawn", "FPS, Frame Time, Frame Counter"},
          {"Gadgets page", "FPS=On  -  Top right, Frame Time=On  -  Top left, Frame Counter=On  -  Bottom left"}}},
        {R"("gadgets": false, "input_display": false)",
         {{"F10", "FPS off"},
          {"gadgets drawn", ""},
          {"Paused", "Save State=Slot 1, Load State=Slot 1"},
          {"Gadgets page", "not offered"}}},
        {R"("screenshots": false)",
         {{"F12", "0 screenshots"},
          {"Extras",
           "Rewind=On, Rewind Memory Limit=64 MB, Record Input Movie, Play Latest Movie, !Take Screenshot"}}},
        // Never supported, so never offered: asking for it changes nothing.
        {R"("widescreen": true)", {}},
    };
    for (const auto& r : rows) {
        feature_view want = all_on;
        for (const auto& kv : r.off) want[kv.first] = kv.second;
        EXPECT_EQ(view_features(r.features), want) << r.features;
    }
}

// A version switch to a version whose profile switches rewind off leaves
// the rewind setting as the player chose it, but nothing of rewind acts:
// no ring is kept and both rewind rows are disabled.
TEST(Profiles, AVersionSwitchToAVersionWithoutRewindDisablesItsRows) {
    harness h;
    path_mkdirs(h.data.c_str());
    std::string rom = h.rom();
    write_text(h.data + "/settings.ini", "[ui]\nrewind = 1\n[paths]\nrom_tg_16 = " + rom + "\n");
    write_profile(h.data + "/profiles", "tg_16.json", R"({"features": {"rewind": false}})");
    std::string extras;
    bool running = false, ring = true;
    menu_script m;
    m.then([&] {
        fe_switch_version(1);
        fe_start_game();
        running = fe.running;
        ring = fe.rewind.entries != nullptr;
        fe_menu_open(PAGE_PAUSED);
        push_page(PAGE_EXTRAS);
    });
    m.wait(1);
    m.then([&] { extras = rows_of(m, {"Rewind", "Rewind Memory Limit"}); });
    ASSERT_EQ(m.run(h, {"--no-menu", rom}), 0);
    EXPECT_TRUE(running);
    EXPECT_FALSE(ring);
    EXPECT_EQ(extras, "!Rewind=Unsupported, !Rewind Memory Limit=64 MB");
}
