// The programs themselves, started as separate processes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "host/files.h"
#include "tests/frontend/test_game.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_files.h"

// A path as one word of a shell's command line, line feeds and all (the
// test folders are named with one).
static std::string shell_word(const std::string& path) { return "'" + path + "'"; }

// A path as the programs' sentences show it.
static std::string as_shown(const std::string& path) { return shown(path.c_str()).text(); }

// Runs cmd in a fresh working folder of its own, so nothing it finds comes
// from the folder the tests were started in; its output goes where
// `redirect` sends it.
static int run_redirected(const std::string& env, const std::string& cmd, const std::string& redirect,
                          const temp_dir& work) {
    std::string line = "cd " + shell_word(work.path) + " && env " + env +
                       " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                       cmd + " " + redirect;
    int st = system(line.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Standard output and standard error both into the file out.
static int run(const std::string& env, const std::string& cmd, const std::string& out,
               const temp_dir& work = temp_dir()) {
    return run_redirected(env, cmd, ">" + shell_word(out) + " 2>&1", work);
}

TEST(Program, HelpPrintsTheUsageAndTouchesNothing) {
    temp_dir t, home;
    std::string env = "HOME=" + shell_word(home.path) + " XDG_DATA_HOME=" + shell_word(home.path);
    ASSERT_EQ(run(env, std::string(APP_EXE) + " --rom x --help --scale 2", t / "out.txt"), 0);
    std::string want = std::string("Tavrel Recomp 0.1.0\n  --interpreter     run the 68000 program on the cycle-exact "
                                   "interpreter instead of the recompiled code\n") +
                       APP_EXE +
                       "\n  --rom PATH        ROM archive (tav.zip)\n"
                       "  --fullscreen      start fullscreen\n"
                       "  --windowed        start in a window\n"
                       "  --scale N         window size multiple\n"
                       "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n"
                       "  --portable        keep settings and saves beside the executable\n"
                       "  --state FILE      load a save-state file at start\n"
                       "  --no-menu         start the game immediately\n"
                       "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n"
                       "  --frames N        quit after N frames (automated checks)\n"
                       "  --screenshot FILE write a PNG of the last frame at exit\n"
                       "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n"
                       "  --version ID      start with this version: tavrel tavrel_arrange corvane\n"
                       "                    (--rom then sets that version's ROM)\n";
    EXPECT_EQ(read_text(t / "out.txt"), want);
    EXPECT_FALSE(path_exists_in(home.path));
}

TEST(Program, RunsFramesAndWritesTheScreenshotAtExit) {
    temp_dir t;
    write_text(t / "tg.rom", "TGROM");
    std::string env = "HOME=" + shell_word(t.path) + " XDG_DATA_HOME=" + shell_word(t.path);
    std::string shot = t / "last.png";
    ASSERT_EQ(run(env,
                  std::string(TG_EXE) + " --no-menu --frames 600 --screenshot " + shell_word(shot) + " " +
                      shell_word(t / "tg.rom"),
                  t / "out.txt"),
              0)
        << read_text(t / "out.txt");
    decoded_png png = decode_png(read_text(shot));
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 48);
    int bad = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) bad += png.pixel(x, y) != test_game_pixel(600, 0, x, y);
    EXPECT_EQ(bad, 0);
    EXPECT_NE(read_text(t / "out.txt").find("] exit: 600 frames, "), std::string::npos);
    // A screenshot that cannot be written ends with status 1.
    EXPECT_EQ(run(env,
                  std::string(TG_EXE) + " --no-menu --frames 3 --screenshot " + shell_word(t / "no/dir/x.png") +
                      " " + shell_word(t / "tg.rom"),
                  t / "out2.txt"),
              1);
    EXPECT_NE(read_text(t / "out2.txt").find("screenshot " + as_shown(t / "no/dir/x.png") + " could not be written"),
              std::string::npos);
}

TEST(Program, AnOptionIsNeverTakenAsTheValueOfAnother) {
    temp_dir t, home, work;
    std::string env = "HOME=" + shell_word(home.path) + " XDG_DATA_HOME=" + shell_word(home.path);
    for (const char* args : {"--screenshot --help", "--rom --fullscreen", "--version -h"}) {
        EXPECT_EQ(run(env, std::string(TG_EXE) + " " + args, t / "out.txt", work), 2) << args;
        std::string out = read_text(t / "out.txt");
        std::string first = args;
        first = first.substr(0, first.find(' '));
        EXPECT_NE(out.find(": " + first + " needs a value, not the option "), std::string::npos) << out;
        EXPECT_NE(out.find("  --rom PATH        ROM archive (tg.rom)\n"), std::string::npos) << out;
        EXPECT_FALSE(path_exists_in(work.path)) << args;  // no file named after the option
        EXPECT_FALSE(path_exists_in(home.path)) << args;
    }
}

// A --frames run with --no-menu always ends: when no game can start, or the
// game stops, the program says why on standard error and ends with status 1
// (the runs are bounded by `timeout`, which ends one that would wait for ever).
TEST(Program, AFramesRunWithoutAGameEndsWithTheReasonAndStatus1) {
    const struct {
        const char* args;
        const char* env;
        const char* reason;
    } rows[] = {
        {"", "", "No ROM set for Test Main. Open ROM Configuration and pick tg.rom."},
        {"--rom WORK/missing.rom", "", "This is not a test game ROM."},
        {"WORK/other.rom", "", "This is not a test game ROM."},
        {"--version tg_broken WORK/game/tg.rom", "", "The broken test version cannot be played."},
        {"WORK/game/tg.rom", "TG_FAIL_AT=5", "test game stopped at frame 5"},
    };
    for (const auto& r : rows) {
        temp_dir t, work;
        path_mkdirs((work / "game").c_str());  // not where a missing ROM is looked for
        write_text(work / "game/tg.rom", "TGROM");
        write_text(work / "other.rom", "not a ROM");
        std::string args = r.args;
        for (size_t at; (at = args.find("WORK")) != std::string::npos;) args.replace(at, 4, shell_word(work.path));
        std::string env = "HOME=" + shell_word(t.path) + " XDG_DATA_HOME=" + shell_word(t.path) + " " + r.env;
        int status = run_redirected(env, "timeout 20 " + std::string(TG_EXE) + " --no-menu --frames 30 " + args,
                                    ">" + shell_word(t / "out.txt") + " 2>" + shell_word(t / "err.txt"), work);
        EXPECT_EQ(status, 1) << r.args;
        std::string err = read_text(t / "err.txt");
        EXPECT_NE(err.find(std::string(": ") + r.reason + "\n"), std::string::npos) << r.args << "\n" << err;
    }
}
