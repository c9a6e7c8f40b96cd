// Game profiles applied by the running front-end: where they are found,
// what they change, what the log says, and what a refused one leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "frontend/ui/ui_draw.h"
#include "tests/frontend/harness.h"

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
        if (at != std::string::npos) want.replace(at, 4, h.data + "/profiles/tg_main.json");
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

TEST(Profiles, TheGivenFileComesFirstThenTheDataFolder) {
    harness h;
    write_profile(h.data + "/profiles", "tg_main.json", R"({"title": "From Data"})");
    write_profile(h.home.path, "given.json", R"({"title": "Given"})");
    ASSERT_EQ(run_briefly(h, {"--profile", h.home / "given.json"}), 0);
    EXPECT_STREQ(fe.desc->title, "Given");
    EXPECT_TRUE(has(h.log(), "] profile: " + (h.home / "given.json") + "\n"));
    // A given file that does not exist falls back to the search.
    ASSERT_EQ(run_briefly(h, {"--profile", h.home / "missing.json"}), 0);
    EXPECT_STREQ(fe.desc->title, "From Data");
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
        if (at != std::string::npos) want.replace(at, 4, path);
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
    EXPECT_TRUE(has(h.log(), "] profile: " + h.data + "/profiles/tg_16.json\n"));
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
        std::string cmd = "env HOME=" + t.path + " XDG_DATA_HOME=" + t.path +
                          " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + exe + "' --no-menu --frames 1 " +
                          (t / "tg.rom") + " >/dev/null 2>&1";
        int st = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        return read_text(data + "/frontend.log");
    };
    write_profile(t / "share/tgapp/profiles", "tg_main.json", "{}");
    EXPECT_TRUE(has(run(), "] profile: " + bin + "/../share/tgapp/profiles/tg_main.json\n"));
    write_profile(bin + "/profiles", "tg_main.json", "{}");
    EXPECT_TRUE(has(run(), "] profile: " + bin + "/profiles/tg_main.json\n"));
    write_profile(data + "/profiles", "tg_main.json", "{}");
    EXPECT_TRUE(has(run(), "] profile: " + data + "/profiles/tg_main.json\n"));
}
