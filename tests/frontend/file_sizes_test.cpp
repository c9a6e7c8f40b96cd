// The largest file each reader of the front-end takes, and what it says of a
// larger one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/fe_festate.h"
#include "frontend/fe_movie.h"
#include "tests/frontend/harness.h"

namespace {

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// Every file the front-end reads has a largest size, from what its format
// holds: a save state (a slot, the autosave, --state), a movie, the
// settings, a profile, an NVRAM file. One byte over it, or many GiB over it
// as a sparse file, is refused at once from its size, unread (a read would
// end in another sentence, or in none for a long while), with the reader's
// sentence naming the file or the slot.
TEST(FileSizes, EveryReaderRefusesAFileOverItsLimitUnreadAndSaysSo) {
    harness h;
    const std::string rom = h.rom();
    const uint64_t state_limit = 96 + 2 * 1024 * 1024 + 4 + test_game_versions[0].max_state_size + 4;
    const uint64_t movie_limit = 12 + state_limit + 4 * FEMOVIE_MAX_FRAMES;
    const uint64_t text_limit = 65536, nvram_limit = 1 << 20;
    const std::string slots = h.data + "/states/tg_main-7E57C0DE/";
    const std::string state = h.home / "big.fest", profile = h.home / "big.json";
    struct row {
        std::string file;
        uint64_t limit;
        std::vector<std::string> args;  // before the ROM
        std::function<void()> act;      // at the first turn
        std::string said;               // in the log, with FILE, SIZE and LIMIT
    };
    const char* const state_too_large = "file is too large for a save state (SIZE bytes, at most LIMIT)";
    const std::vector<row> rows = {
        {state, state_limit, {"--state", state}, nullptr,
         std::string("] --state FILE rejected: ") + state_too_large + "\n"},
        {slots + "slot03.fest", state_limit, {}, [] { fe_load_slot(3); },
         std::string("] Cannot load state: Slot 3 could not be loaded:\n") + state_too_large + "\n"},
        {slots + "autosave.fest", state_limit, {}, [] { fe_load_slot(0); },
         std::string("] Cannot load state: The autosave could not be loaded:\n") + state_too_large + "\n"},
        {h.data + "/movies/movie-tg_main-20000101-000000.femv", movie_limit, {}, [] { femovie_play_latest(); },
         "] Cannot play movie: file is too large for a movie (SIZE bytes, at most LIMIT)\n\nMovie file: FILE\n"},
        {h.data + "/settings.ini", text_limit, {}, nullptr,
         "] settings FILE not read: file is too large for a settings file (SIZE bytes, at most LIMIT); using the "
         "defaults\n"},
        {profile, text_limit, {"--profile", profile}, nullptr,
         "] profile FILE rejected: file is too large for a profile (SIZE bytes, at most LIMIT) (using adapter "
         "defaults)\n"},
        {h.data + "/nvram/tg_main-7E57C0DE.nv", nvram_limit, {}, nullptr,
         "] NVRAM file FILE ignored (unexpected size SIZE)\n"},
    };
    for (const row& r : rows)
        for (uint64_t size : {r.limit + 1, uint64_t(64) << 30}) {
            const std::string said = replaced(
                replaced(replaced(r.said, "FILE", as_shown(r.file)), "SIZE", std::to_string(size)), "LIMIT",
                std::to_string(r.limit));
            SCOPED_TRACE(said);
            path_mkdirs(r.file.substr(0, r.file.rfind('/')).c_str());
            write_text(r.file, "");
            ASSERT_EQ(truncate(r.file.c_str(), off_t(size)), 0);
            h.script = [&](int turn) {
                if (turn != 0) return;
                if (r.act) r.act();
                push_quit();
            };
            std::vector<std::string> args = r.args;
            args.push_back(rom);
            ASSERT_EQ(h.run(args), 0);
            EXPECT_NE(h.log().find(said), std::string::npos) << h.log();
            remove(r.file.c_str());
        }
}

// A recording stops at the longest movie that can be played back, and the
// file it leaves plays.
TEST(FileSizes, ARecordingStopsAtTheLongestMovieThatPlays) {
    harness h;
    const std::string rom = h.rom();
    std::string name;
    int recording_after = -1, played = 0;
    size_t file_size = 0, container = 0;
    h.script = [&](int turn) {
        if (turn == 0) fe.paused = 1;
        if (turn != 1) return;
        fe_movie_record_start();
        fe.paused = 1;
        name = std::string(fe.movie.status).substr(4);
        fe.movie.frames = FEMOVIE_MAX_FRAMES - 2;  // as after some 78 hours
        uint8_t keys[512] = {};
        for (int i = 0; i < 3; ++i) run_game_frame(keys);
        recording_after = fe.movie.rec != nullptr;
        const std::string file = read_text(h.data + "/movies/" + name);
        file_size = file.size();
        container = fe_get_le32(reinterpret_cast<const uint8_t*>(file.data()) + 8);
        played = femovie_play_latest();
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    EXPECT_EQ(recording_after, 0);
    EXPECT_EQ(file_size, 12 + container + 2 * 4);
    EXPECT_EQ(played, 1);
    const std::string log = h.log();
    const size_t stopped = log.find("] movie recording stopped at its longest (16777216 frames)\n");
    EXPECT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(stopped, log.find("] Recording saved\n"));
}

// Saving over a slot file too large to be a state keeps that file whole,
// moved aside to a kept name that no later save's backup copy takes,
// instead of losing it or reading it.
TEST(FileSizes, SavingOverASlotFileTooLargeForAStateMovesItAside) {
    harness h;
    const std::string rom = h.rom();
    const std::string slot = h.data + "/states/tg_main-7E57C0DE/slot02.fest";
    const uint64_t size = uint64_t(64) << 30;
    path_mkdirs(slot.substr(0, slot.rfind('/')).c_str());
    write_text(slot, "");
    ASSERT_EQ(truncate(slot.c_str(), off_t(size)), 0);
    int loaded = 0;
    h.script = [&](int turn) {
        if (turn != 1) return;
        fe_save_slot(2);
        loaded = fe_load_slot(2);
        push_quit();
    };
    ASSERT_EQ(h.run({"--no-menu", rom}), 0);
    struct stat st;
    ASSERT_EQ(stat((slot + ".1.bak").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_EQ(loaded, 1);
    EXPECT_NE(h.log().find("] " + as_shown(slot) + " moved to " + as_shown(slot) +
                           ".1.bak: file is too large for a save state (" +
                           std::to_string(size) + " bytes, at most "),
              std::string::npos)
        << h.log();
}
