// The game adapter: the descriptors, loading and refusing sets, inputs and
// DIP switches, the paced 16-bit stereo sound, the picture, NVRAM, machine
// states through the callbacks, the gadgets and the log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/log.h"
#include "pgm/pgm_adapter.h"
#include "pgm/pgm_rom_files.h"
#include "pgm/pgm_romset.h"
#include "tests/pgm/program_picture.h"
#include "tests/support/program_sets.h"

namespace {

pgm_adapter_state& A() { return pgm_adapter(); }

// Loads game `game`'s synthetic set through the adapter.
void load(int game, bool interpreter = true) {
    force_interpreter = interpreter;
    char err[512] = "";
    ASSERT_EQ(pgm_load_rom(game, program_sets::path(game).c_str(), err, sizeof err), 1) << err;
    ASSERT_TRUE(A().loaded);
}

class Adapter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(program_sets::missing(), "");
        pgm_unload();
        A().dip_byte = 0x00FF;
    }
    void TearDown() override {
        pgm_unload();
        force_interpreter = false;
        log_close();
    }
};

TEST(AdapterDescriptors, EachGameHasItsIdentityInputsAndCallbacks) {
    const char* const ids[3] = {"tavrel", "tavrel_arrange", "corvane"};
    const char* const prefixes[3] = {"tav_", "tarr_", "crv_"};
    for (int g = 0; g < 3; g++) {
        SCOPED_TRACE(g);
        fe_adapter d;
        memset(&d, 0xAB, sizeof d);
        ASSERT_EQ(build_pgm_adapter(&d, g), &d);
        EXPECT_STREQ(d.id, ids[g]);
        EXPECT_EQ(d.profile_id, d.id);
        EXPECT_EQ(d.get_frame16, nullptr);
        EXPECT_EQ(d.unplayable, nullptr);
        EXPECT_EQ(d.file_types, nullptr);
        for (auto* cb : {(void*)d.check_rom, (void*)d.load_rom, (void*)d.unload, (void*)d.reset, (void*)d.set_dips,
                         (void*)d.set_inputs, (void*)d.run_frame, (void*)d.get_frame32, (void*)d.save_state,
                         (void*)d.check_state, (void*)d.load_state, (void*)d.fingerprint, (void*)d.get_nvram,
                         (void*)d.set_nvram, (void*)d.nvram_due})
            EXPECT_NE(cb, nullptr);
        EXPECT_EQ(d.width * d.height, 448 * 224);
        EXPECT_EQ(d.max_audio_frames, 4096);
        EXPECT_EQ(d.sample_rate, 33075.0);
        // Button D stands after button C of the same player, in games 1 and 2 only.
        ASSERT_EQ(d.input_count, g == 0 ? 20 : 22);
        std::string labels;
        for (int i = 0; i < d.input_count; i++) {
            EXPECT_EQ(std::string(d.inputs[i].key).rfind(prefixes[g], 0), 0u) << d.inputs[i].key;
            labels += std::string(d.inputs[i].label) + ";";
        }
        EXPECT_EQ(labels.find("P1 Button C;P1 Button D;P1 Start;") != std::string::npos, g != 0) << labels;
        EXPECT_EQ(labels.find("P2 Button C;P2 Button D;P2 Start;") != std::string::npos, g != 0) << labels;
        EXPECT_EQ(labels.find("Button D") == std::string::npos, g == 0);
    }
}

// Each game's entry points reach the game they name: the check of one game
// refuses another game's set with the sentence the verification gives.
TEST_F(Adapter, EntryPointsCheckAndLoadTheirOwnGame) {
    for (int g = 0; g < 3; g++) {
        fe_adapter d;
        build_pgm_adapter(&d, g);
        for (int set : {g, (g + 1) % 3}) {
            SCOPED_TRACE("game " + std::to_string(g) + ", set of game " + std::to_string(set));
            const std::string path = program_sets::path(set);
            char err[512] = "unchanged";
            std::string want;
            const bool ok = verify_rom_set(g, path.c_str(), want);
            EXPECT_EQ(d.check_rom(path.c_str(), err, sizeof err), ok ? 1 : 0);
            EXPECT_EQ(ok, g == set);
            if (!ok) {
                EXPECT_EQ(std::string(err), want);
            }
        }
    }
    fe_adapter d;
    build_pgm_adapter(&d, 2);
    force_interpreter = true;
    char err[512] = "";
    ASSERT_EQ(d.load_rom(program_sets::path(2).c_str(), err, sizeof err), 1) << err;
    EXPECT_EQ(A().loaded_game, 2);
    EXPECT_EQ(pgm_fingerprint(), program_sets::regions(2).crc);
}

// Sets that do not verify: each check and each load gives the sentence the
// verification gives, whole or cut to the buffer; a failed load ends the
// game that ran before it.
TEST_F(Adapter, BadSetsGiveTheirSentenceAndLeaveNoGame) {
    temp_dir t;
    const std::string tav = program_sets::path(0);
    // A folder of links to Tavrel's files, one of them left out or replaced
    // by a short file; the Arrange patch alone.
    auto linked_set = [&](const char* name, const char* left_out, bool short_file) {
        const std::string dir = t / name;
        std::string cmd = "mkdir -p '" + dir + "' && for f in '" + tav + "'/*; do ln -s \"$f\" '" + dir + "'/; done";
        cmd += " && rm '" + dir + "/" + left_out + "'";
        if (short_file) cmd += " && printf 'short' >'" + dir + "/" + left_out + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        return dir;
    };
    int rows = 0;
    const rom_file_spec* table = rom_file_table(0, &rows);
    const std::string alone = t / "alone";
    EXPECT_EQ(system(("mkdir -p '" + alone + "' && cp -r '" + program_sets::path(1) + "' '" + alone + "/'").c_str()), 0);
    const struct {
        const char* what;
        int game;
        std::string path;
        const char* cut = nullptr;  // in 10 bytes, where not the first 9 of the sentence
    } sets[] = {
        // The path, a name, gives up its middle before any word is cut.
        {"nothing there", 0, t / "nothing.zip", "\"\xE2\x80\xA6\" doe"},
        {"a file missing", 0, linked_set("missing", table[ROM_ROW_SPRMASK].file, false)},
        {"a file of the wrong size", 0, linked_set("wrong", table[ROM_ROW_SAMPLES].file, true)},
        {"another game's set", 0, program_sets::path(2)},
        {"the Arrange patch without Tavrel's set", 1, alone + "/tavarr17"},
    };
    std::vector<std::string> sentences;
    load(2);
    for (const auto& c : sets) {
        SCOPED_TRACE(c.what);
        std::string want;
        ASSERT_FALSE(verify_rom_set(c.game, c.path.c_str(), want));
        sentences.push_back(want);
        char err[512] = "";
        EXPECT_EQ(pgm_check_rom(c.game, c.path.c_str(), err, sizeof err), 0);
        EXPECT_EQ(std::string(err), want);
        EXPECT_EQ(pgm_load_rom(c.game, c.path.c_str(), err, sizeof err), 0);
        EXPECT_EQ(std::string(err), want);
        EXPECT_FALSE(A().loaded);
        EXPECT_EQ(A().machine, nullptr);
        EXPECT_EQ(pgm_fingerprint(), 0u);
        char shortbuf[12];
        memset(shortbuf, 'x', sizeof shortbuf);
        EXPECT_EQ(pgm_check_rom(c.game, c.path.c_str(), shortbuf, 10), 0);
        EXPECT_EQ(std::string(shortbuf), c.cut ? c.cut : want.substr(0, 9));
        EXPECT_EQ(shortbuf[11], 'x');
    }
    // Five different sentences.
    std::sort(sentences.begin(), sentences.end());
    EXPECT_EQ(std::unique(sentences.begin(), sentences.end()), sentences.end());
}

// Cases of the pacing rule, one row each: the FIFO before the
// frame, the new samples, and what is emitted and kept.
TEST(AdapterAudio, PacingFollowsTheRule) {
    struct row {
        const char* what;
        bool prebuffered;
        double fraction;
        size_t queued, fresh;
        int emitted;
        size_t kept;
        bool prebuffered_after;
        double fraction_after;
    };
    const row rows[] = {
        {"1999 samples, not prebuffered", false, 0, 1000, 999, 0, 1999, false, 0},
        {"2000 samples end prebuffering", false, 0, 1339, 661, 1300, 700, true, 0},
        {"at most 4096 after prebuffering", false, 0, 9000, 1000, 4096, 5904, true, 0},
        {"fraction 0.9, 1000 samples", true, 0.9, 339, 661, 568, 432, true, 0.7352},
        {"an empty FIFO", true, 0, 0, 0, 0, 0, true, 0.8352},
        {"fewer samples than wanted", true, 0, 100, 0, 100, 0, true, 0.8352},
        {"a long backlog", true, 0, 4339, 661, 558 + 134, 5000 - 692, true, 0.8352},
        {"at most 4096 a frame", true, 0, 200000, 0, 4096, 200000 - 4096, true, 0.8352},
        {"a backlog below the level", true, 0.5, 300, 0, 300, 0, true, 0.3352},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pgm_unload();
        A().audio_fifo.clear();
        for (size_t i = 0; i < r.queued; i++) A().audio_fifo.push_back(float(i % 1000) / 2048.0f);
        A().prebuffered = r.prebuffered;
        A().pace_fraction = r.fraction;
        std::vector<float> fresh(r.fresh);
        for (size_t i = 0; i < r.fresh; i++) fresh[i] = float((r.queued + i) % 1000) / 2048.0f;
        std::vector<int16_t> stereo(2 * 4096 + 2, 0x7777);
        const int m = pgm_pace_audio(fresh.data(), fresh.size(), stereo.data());
        EXPECT_EQ(m, r.emitted);
        EXPECT_EQ(A().audio_fifo.size(), r.kept);
        EXPECT_EQ(A().prebuffered, r.prebuffered_after);
        EXPECT_NEAR(A().pace_fraction, r.fraction_after, 1e-9);
        // Oldest first, the same value on both channels, nothing past m.
        for (int i = 0; i < m; i++) {
            ASSERT_EQ(stereo[size_t(2 * i)], int16_t((i % 1000) * 16)) << "frame " << i;
            ASSERT_EQ(stereo[size_t(2 * i + 1)], stereo[size_t(2 * i)]);
        }
        EXPECT_EQ(stereo[size_t(2 * m)], 0x7777);
        if (!A().audio_fifo.empty()) {
            EXPECT_EQ(A().audio_fifo.front(), float(size_t(m) % 1000) / 2048.0f);
        }
    }
}

TEST(AdapterAudio, SamplesBecomeClippedTruncated16BitValues) {
    const struct {
        float sample;
        int16_t value;
    } rows[] = {
        {1.5f, 32767},     {-2.0f, -32768},   {0.99999f, 32767},  {-0.00001f, 0},  {1.0f, 32767},
        {-1.0f, -32768},   {0.5f, 16384},     {-0.5f, -16384},    {0.0000999f, 3}, {-0.0000999f, -3},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& r : rows) {
        pgm_unload();
        A().audio_fifo.clear();
        A().prebuffered = false;
        std::vector<float> fresh(2000, r.sample);
        std::vector<int16_t> stereo(2 * 4096);
        ASSERT_EQ(pgm_pace_audio(fresh.data(), fresh.size(), stereo.data()), 1300);
        EXPECT_EQ(stereo[0], r.value) << r.sample;
        EXPECT_EQ(stereo[1], r.value) << r.sample;
    }
}

// Over 10,000 frames of a running board: nothing until 2,000 samples have
// come, then all but 700; afterwards each frame the frame's share (558 or
// 559, their sum never drifting from 558.8352 a frame) corrected by one
// for every 32 samples of backlog; no sample lost. A reset, a state load and
// a new load each start with prebuffering again.
TEST_F(Adapter, PacedSoundFollowsTheFrameRateWithoutDrift) {
    load(0);
    std::vector<int16_t> stereo(2 * 4096);
    // The CPUs are held and nothing is drawn: only the sound chip and the
    // timers run.
    auto hold_cpus = [] {
        A().machine->maincpu_slot.set_line_state(LINE_HALT, LINE_ASSERT);
        A().machine->render_enabled = false;
    };
    auto check_prebuffering = [&](const char* after) {
        SCOPED_TRACE(after);
        hold_cpus();
        size_t backlog = A().audio_fifo.size();
        EXPECT_EQ(backlog, 0u);
        for (int f = 0; f < 10; f++) {
            int m = -1;
            pgm_run_frame(stereo.data(), &m, nullptr, 0);
            backlog += A().machine->audio_out.size();
            if (backlog < 2000) {
                ASSERT_EQ(m, 0) << "frame " << f;
            } else {
                ASSERT_EQ(m, int(backlog - 700)) << "frame " << f;
                return;
            }
        }
        ADD_FAILURE() << "never prebuffered";
    };
    check_prebuffering("load");

    uint64_t emitted = 0;
    int drained = 0;
    size_t max_kept = 0;
    const int frames = 10000;
    for (int f = 0; f < frames; f++) {
        const size_t before = A().audio_fifo.size();
        int m = -1;
        ASSERT_EQ(pgm_run_frame(stereo.data(), &m, nullptr, 0), 0);
        const int64_t n = int64_t(before + A().machine->audio_out.size());
        emitted += uint64_t(m);
        ASSERT_EQ(A().audio_fifo.size(), size_t(n - m));
        const int64_t correction = (n - 700) / 32;
        if (m < n) {
            // The frame's share of 558.8352 samples, corrected.
            ASSERT_TRUE(m - correction == 558 || m - correction == 559) << "frame " << f << ": " << m << " of " << n;
        } else {
            // Everything there was (a frame without a 20 ms tick of the board).
            ASSERT_LE(m, 559 + correction) << "frame " << f;
            drained++;
        }
        max_kept = std::max(max_kept, A().audio_fifo.size());
    }
    EXPECT_LT(drained, frames / 5);
    EXPECT_NEAR(double(emitted), frames * PGM_SAMPLES_PER_FRAME, 1400.0) << "the sound drifts";
    EXPECT_LE(max_kept, 1400u) << "the backlog grew";

    pgm_reset();
    check_prebuffering("reset");
    void* s = nullptr;
    size_t size = 0;
    for (int f = 0; f < 20; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    s = pgm_save_state(&size);
    ASSERT_NE(s, nullptr);
    char err[200];
    ASSERT_EQ(pgm_load_state(s, size, err, sizeof err), 1) << err;
    free(s);
    check_prebuffering("state load");
}

TEST_F(Adapter, OppositeDirectionsCancelAndTheDipByteKeepsOnlyServiceMode) {
    pgm_set_inputs(0x3);  // no game: ignored
    const uint16_t service_on[1] = {0x0000};
    pgm_set_dips(service_on);  // kept for the game that comes
    EXPECT_EQ(A().dip_byte, 0x0000);
    load(0);
    pgm_reset();
    EXPECT_EQ(A().machine->dsw, 0xFE);
    const struct {
        uint32_t word, stored;
    } inputs[] = {
        {0x000003, 0x000000}, {0x000005, 0x000005}, {0x00000F, 0x000000}, {0x000310, 0x000010},
        {0x000C01, 0x000001}, {0x300C0F, 0x300000}, {0x0F0F0F, 0x0F0000}, {0x3FFFFF, 0x3FF0F0},
    };
    for (const auto& r : inputs) {
        pgm_set_inputs(r.word);
        EXPECT_EQ(A().machine->inputs, r.stored) << std::hex << r.word;
    }
    const struct {
        uint16_t bank;
        uint8_t dsw;
    } dips[] = {{0x0000, 0xFE}, {0x0001, 0xFF}, {0xFFFE, 0xFE}, {0xFF01, 0xFF}};
    for (const auto& r : dips) {
        pgm_set_dips(&r.bank);
        EXPECT_EQ(A().machine->dsw, r.dsw) << std::hex << r.bank;
    }
}

// A reset powers the same board on again with its work RAM: the 68000
// program starts over, the NVRAM area is kept.
TEST_F(Adapter, ResetPowerCyclesKeepingTheWorkRam) {
    load(0);
    std::vector<int16_t> stereo(2 * 4096);
    for (int f = 0; f < 10; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    pgm_board* board = A().machine.get();
    board->main_ram[0x1000] = 0xBEEF;  // an area the program leaves alone
    const uint16_t dips[1] = {0x0001};
    pgm_set_dips(dips);
    pgm_reset();
    EXPECT_EQ(A().machine.get(), board) << "a new board";
    EXPECT_EQ(board->main_ram[0x1000], 0xBEEF);
    EXPECT_EQ(board->frame_count, 0u);
    EXPECT_EQ(board->dsw, 0xFF);
    EXPECT_FALSE(A().prebuffered);
    EXPECT_TRUE(A().audio_fifo.empty());
}

TEST_F(Adapter, ThePictureIsTheProgramsInEveryGame) {
    for (int g = 0; g < 3; g++) {
        SCOPED_TRACE(g);
        load(g);
        std::vector<int16_t> stereo(2 * 4096);
        for (int f = 0; f < 3; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
        std::vector<uint32_t> pixels(448 * 224, 0xDEADBEEF);
        pgm_get_frame32(pixels.data());
        EXPECT_EQ(program_picture::mismatch([&](int x, int y) { return pixels[size_t(y) * 448 + size_t(x)]; }), "");
    }
}

// NVRAM images: taken only with room for them, due after a minute of play
// when main RAM differs from the image last written or restored; a restored
// image powers the board on with it.
TEST_F(Adapter, NvramIsHandedOutWhenDueAndTakenBack) {
    std::vector<uint8_t> buf(0x20000 + 1, 0x5A);
    EXPECT_EQ(pgm_get_nvram(buf.data(), buf.size()), 0u) << "no game";
    EXPECT_EQ(pgm_set_nvram(buf.data(), 0x20000), 0) << "no game";
    EXPECT_EQ(pgm_nvram_due(), 0);
    load(0);
    EXPECT_EQ(pgm_nvram_due(), 0);
    A().frames_since_nvram = 3599;
    EXPECT_EQ(pgm_get_nvram(buf.data(), 0x1FFFF), 0u);
    EXPECT_EQ(A().frames_since_nvram, 3599u) << "a refused copy counts as written";
    EXPECT_EQ(pgm_nvram_due(), 0);
    A().frames_since_nvram = 3600;
    EXPECT_EQ(pgm_nvram_due(), 1) << "nothing written yet";

    ASSERT_EQ(pgm_get_nvram(buf.data(), buf.size()), 0x20000u);
    EXPECT_EQ(buf[0x20000], 0x5A);
    EXPECT_EQ(buf[0], uint8_t(A().machine->main_ram[0])) << "low byte first";
    EXPECT_EQ(A().frames_since_nvram, 0u);
    std::vector<int16_t> stereo(2 * 4096);
    pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    EXPECT_EQ(A().frames_since_nvram, 1u);
    A().frames_since_nvram = 5000;
    const std::vector<uint8_t> written(buf.begin(), buf.begin() + 0x20000);
    std::vector<uint8_t> now;
    A().machine->get_nvram(now);
    // The program's first frame changed its counters in work RAM.
    EXPECT_EQ(pgm_nvram_due(), now != written ? 1 : 0);
    A().machine->power_on(written.data(), written.size());
    EXPECT_EQ(pgm_nvram_due(), 0) << "unchanged since written";
    A().machine->main_ram[0x8000] ^= 1;
    EXPECT_EQ(pgm_nvram_due(), 1) << "changed";

    // Restored: wrong sizes refused; the right one powers on with the image
    // (low byte first) and the DIP byte, leaving the sound queue alone.
    std::vector<uint8_t> image(0x20000);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(pgm_set_nvram(image.data(), 0x1FFFF), 0);
    EXPECT_EQ(pgm_set_nvram(image.data(), 0), 0);
    A().audio_fifo.assign(123, 0.25f);
    A().dip_byte = 0x00;
    ASSERT_EQ(pgm_set_nvram(image.data(), image.size()), 1);
    EXPECT_EQ(A().machine->main_ram[0x1000], uint16_t(image[0x2000] | image[0x2001] << 8));
    EXPECT_EQ(A().machine->frame_count, 0u);
    EXPECT_EQ(A().machine->dsw, 0xFE);
    EXPECT_EQ(A().audio_fifo.size(), 123u);
    A().frames_since_nvram = 3600;
    EXPECT_EQ(pgm_nvram_due(), 0) << "the restored image is what the file holds";
}

// Whether main RAM differs from the image last handed out or taken back,
// whatever the frames since: what the front-end writes when a game ends.
TEST_F(Adapter, NvramChangedComparesMainRamWithTheLastImageAtOnce) {
    EXPECT_EQ(pgm_nvram_changed(), 0) << "no game";
    load(0);
    EXPECT_EQ(pgm_nvram_changed(), 1) << "nothing written or restored yet";
    std::vector<uint8_t> buf(0x20000);
    ASSERT_EQ(pgm_get_nvram(buf.data(), buf.size()), 0x20000u);
    EXPECT_EQ(pgm_nvram_changed(), 0) << "just written";
    A().machine->main_ram[0x4000] ^= 0x0100;
    EXPECT_EQ(pgm_nvram_changed(), 1) << "a byte changed";
    EXPECT_EQ(pgm_nvram_due(), 0) << "a write during play waits for its minute";
    A().machine->main_ram[0x4000] ^= 0x0100;
    EXPECT_EQ(pgm_nvram_changed(), 0) << "changed back";
    buf[0x10] ^= 0xFF;
    ASSERT_EQ(pgm_set_nvram(buf.data(), buf.size()), 1);
    EXPECT_EQ(pgm_nvram_changed(), 0) << "the restored image is what the file holds";
    pgm_unload();
    EXPECT_EQ(pgm_nvram_changed(), 0) << "unloaded";
}

TEST_F(Adapter, StatesThroughTheCallbacks) {
    char err[200] = "";
    EXPECT_EQ(pgm_check_state("DMGP", 4, err, sizeof err), 0);
    EXPECT_STREQ(err, "This state belongs to another version, ROM revision or build of the runtime.");
    size_t size = 77;
    EXPECT_EQ(pgm_save_state(&size), nullptr) << "no game";
    EXPECT_EQ(size, 77u);
    load(0);
    std::vector<int16_t> stereo(2 * 4096);
    for (int f = 0; f < 8; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    void* s = pgm_save_state(&size);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> state(static_cast<uint8_t*>(s), static_cast<uint8_t*>(s) + size);
    free(s);
    ASSERT_GT(size, 0x49200u);  // more than the RAM blocks
    EXPECT_EQ(memcmp(state.data(), "DMGP", 4), 0);
    EXPECT_EQ(pgm_check_state(state.data(), state.size(), err, sizeof err), 1);

    // A state of this game cut anywhere is refused by the check, with the
    // load's sentence, before any load; the machine is left as it was.
    for (size_t cut : {size_t(20), size_t(size / 2), size - 100}) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
        err[0] = 0;
        EXPECT_EQ(pgm_check_state(state.data(), cut, err, sizeof err), 0);
        EXPECT_STREQ(err, "The state file is damaged or does not match this version.");
        size_t now = 0;
        s = pgm_save_state(&now);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(s), static_cast<uint8_t*>(s) + now), state);
        free(s);
    }
    std::vector<uint8_t> damaged = state;
    damaged.resize(damaged.size() - 100);
    err[0] = 0;
    EXPECT_EQ(pgm_load_state(damaged.data(), damaged.size(), err, sizeof err), 0);
    EXPECT_STREQ(err, "The state file is damaged or does not match this version.");
    EXPECT_TRUE(A().prebuffered) << "a refused load restarted the sound";

    for (int f = 0; f < 5; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    ASSERT_EQ(pgm_load_state(state.data(), state.size(), err, sizeof err), 1);
    s = pgm_save_state(&size);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(s), static_cast<uint8_t*>(s) + size), state);
    free(s);
    EXPECT_FALSE(A().prebuffered);
    EXPECT_TRUE(A().audio_fifo.empty());

    // Another game's state is refused by the check and by the load.
    load(2);
    EXPECT_EQ(pgm_check_state(state.data(), state.size(), err, sizeof err), 0);
    EXPECT_EQ(pgm_load_state(state.data(), state.size(), err, sizeof err), 0);
}

TEST_F(Adapter, GadgetsAndLogLinesTellWhatRunsTheProgram) {
    temp_dir t;
    log_open((t / "log.txt").c_str());
    char buf[64];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(pgm_gadget_version(buf, sizeof buf), 0);
    EXPECT_EQ(pgm_gadget_native(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 'x') << "written with no game";

    load(1, true);
    EXPECT_EQ(pgm_gadget_version(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Tavrel Arrange 1.7");
    EXPECT_EQ(pgm_gadget_version(buf, 7), 1);
    EXPECT_STREQ(buf, "Tavrel");
    EXPECT_EQ(pgm_gadget_native(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "68000: interpreter");

    load(0, false);
    const unsigned compiled = A().machine->recompiler.compiled_insns;
    ASSERT_GT(compiled, 0u);
    ASSERT_EQ(pgm_gadget_native(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), "68000 native 0.00% (" + std::to_string(compiled) + " insns)");
    std::vector<int16_t> stereo(2 * 4096);
    for (int f = 0; f < 3; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    pgm_gadget_native(buf, sizeof buf);
    const pgm_board& b = *A().machine;
    char want[64];
    snprintf(want, sizeof want, "68000 native %.2f%% (%u insns)",
             100.0 * double(b.m68k.insns_compiled) / double(b.m68k.insns_compiled + b.m68k.insns_interpreted),
             b.recompiler.compiled_insns);
    EXPECT_STREQ(buf, want);

    // A compilation after a frame that fails: logged once, on the interpreter.
    static m68k_tcc_api failing = m68k_libtcc;
    failing.compile_string = [](void*, const char*) { return -1; };
    A().machine->recompiler.tcc = &failing;
    // Beyond the program: zero words, ORI.B #0,D0 to the walk, compiled after the frame.
    A().machine->recompiler.misses.push_back(0x100000);
    for (int f = 0; f < 4; f++) pgm_run_frame(stereo.data(), nullptr, nullptr, 0);
    EXPECT_FALSE(A().machine->stop_reason.empty());
    pgm_gadget_native(buf, sizeof buf);
    EXPECT_STREQ(buf, "68000: interpreter");

    log_close();
    const std::string log = read_text(t / "log.txt");
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("] 68000 on the interpreter (--interpreter)\n"), 1u) << log;
    EXPECT_EQ(count("] 68000 program recompiled: " + std::to_string(compiled) + " instructions, "), 1u) << log;
    EXPECT_EQ(count("] 68000 recompiler stopped (" + A().machine->stop_reason + "); continuing on the interpreter\n"),
              1u)
        << log;
}

}  // namespace
