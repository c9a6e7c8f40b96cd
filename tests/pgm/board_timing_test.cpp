// The board's time: timer geometry after power-on, delay_to_offset and
// vpos, the frame run with its interrupts and line timers, the audio
// stream's arithmetic and rate changes, power-on's RAM and NVRAM rules and
// the Z80 control word.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.h"

namespace {

using board_test::at;
using board_test::make_board;
using board_test::make_regions;

constexpr int64_t F = PGM_FRAME_PERIOD;
constexpr int64_t L = PGM_LINE_PERIOD;
constexpr int64_t P = PGM_PIXEL_PERIOD;

TEST(BoardTiming, PowerOnArmsTheTimersAtTheirPlaces) {
    auto b = make_board(make_regions(0));
    EXPECT_EQ(b->sched.now(), emu_time_zero);
    EXPECT_EQ(b->frame_count, 0u);
    EXPECT_EQ(b->frame_period, 16896000000000000LL);
    EXPECT_EQ(b->vblank_period, 2560000000000000LL);
    struct row {
        sched_timer* timer;
        int32_t id;
        emu_time expiry;
        emu_time period;
    };
    // The rows follow the order of owned_timers, so ids 10 to 17 must match both the list order
    // and each timer's own id; the audio timer repeats every 20 ms and the clock's every emulated
    // second.
    const row rows[] = {
        {b->timer_audio, 10, at(20000000000000000LL), at(20000000000000000LL)},
        {b->timer_scanline, 11, emu_time_zero, emu_time_never},
        {b->timer_rtc, 12, emu_time{1, 0}, emu_time{1, 0}},
        {b->timer_vblank, 13, at(F), emu_time_never},
        {b->timer_vblank_end, 14, emu_time_never, emu_time_never},
        {b->timer_visible, 15, at(40 * L), emu_time_never},
        {b->timer_ics0, 16, emu_time_never, emu_time_never},
        {b->timer_ics1, 17, emu_time_never, emu_time_never},
    };
    ASSERT_EQ(b->owned_timers.size(), 8u);
    for (size_t i = 0; i < 8; i++) {
        const row& r = rows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(b->owned_timers[i], r.timer);
        EXPECT_EQ(r.timer->id, r.id);
        EXPECT_EQ(r.timer->expiry, r.expiry);
        EXPECT_EQ(r.timer->period, r.period);
    }
    ASSERT_EQ(b->sched.quanta.size(), 1u);
    // 16666666666666666 is 1/60 s in attoseconds, rounded down; no quantum expiry is set.
    EXPECT_EQ(b->sched.quanta[0].actual, 16666666666666666LL);
    EXPECT_TRUE(b->sched.quanta[0].expiry.is_never());
    ASSERT_NE(b->sched.execute_list, nullptr);
    // The scheduler runs the main CPU before the sound CPU in each slice.
    EXPECT_EQ(b->sched.execute_list, &b->maincpu_slot);
    EXPECT_EQ(b->sched.execute_list->next, &b->soundcpu_slot);
    EXPECT_EQ(b->audio_rate, 33075u);
    // 10^18 / 33075 rounded up: 33075 samples of 30234315948602 come to 11150 attoseconds more
    // than one second.
    EXPECT_EQ(b->attos_per_sample, 30234315948602LL);
}

TEST(BoardTiming, DelayToOffsetAndVpos) {
    auto b = make_board(make_regions(0));
    struct row {
        const char* what;
        emu_time origin;
        // Negative when the scheduler's time lies before the frame origin.
        int64_t since;  // now - origin
        int64_t offset;
        int64_t delay;
        int32_t vpos;
    };
    const row rows[] = {
        {"at the origin, offset 0", at(0), 0, 0, F, 224},
        {"at the origin, line 0", at(0), 0, 40 * L, 40 * L, 224},
        {"half a pixel before line 0", at(0), 40 * L - P / 2, 40 * L, F + P / 2, 0},
        {"just over half a pixel before", at(0), 40 * L - P / 2 - 1, 40 * L, P / 2 + 1, 263},
        {"inside line 5", at(F), 45 * L + 7, 46 * L, L - 7, 5},
        {"last line of the vblank", at(F), 39 * L, 40 * L, L, 263},
        {"two frames late", at(F), 2 * F + 5, 0, F - 5, 224},
        {"origin in the next second", emu_time{1, 0}, F, 10 * L, 10 * L, 224},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        b->frame_origin = r.origin;
        b->sched.base_time = emu_time_add(r.origin, at(r.since));
        EXPECT_EQ(b->delay_to_offset(r.offset), r.delay);
        EXPECT_EQ(b->vpos(), r.vpos);
    }
    // A moment before the origin, and more than a second after it.
    b->frame_origin = at(100 * L);
    // Before the origin the delay is not wrapped: 100 L - 10 L gives 90 L.
    b->sched.base_time = at(10 * L);
    EXPECT_EQ(b->delay_to_offset(0), 90 * L);
    b->frame_origin = at(0);
    b->sched.base_time = emu_time{3, 0};
    const int64_t d = 1000000000000000000LL;
    // With a whole second (10^18) since the origin, the remainder against F still decides the
    // delay.
    EXPECT_EQ(b->delay_to_offset(0), F - d % F);
}

// What the board asked of the 68000's input lines, and when.
struct line_event {
    int32_t line, state;
    emu_time when;
};
// Shared by the two wrappers below and cleared at the start of each test that installs them; both
// read the time through current_board, so they need that board to be current.
std::vector<line_event> line_events;
std::vector<std::pair<int32_t, emu_time>> scanlines;

void record_input(void* user, int32_t line, int32_t state) {
    line_events.push_back({line, state, current_board->sched.now()});
    // Forwarding keeps the 68000's lines behaving as without the wrapper.
    maincpu_set_input(user, line, state);
}

void record_scanline(void* user, int32_t param) {
    // vpos and the time are taken before the real callback reschedules the timer.
    scanlines.push_back({current_board->vpos(), current_board->sched.now()});
    on_scanline_timer(user, param);
}

TEST(BoardTiming, FramesRunFromVblankToVblankWithOneInterruptOfEachLevel) {
    // An empty program: the 68000 runs zero words with its interrupts masked.
    auto b = make_board(make_regions(0));
    // Clearing first keeps events from earlier tests out of the counts below.
    line_events.clear();
    scanlines.clear();
    b->maincpu_slot.set_input = record_input;
    b->timer_scanline->callback = record_scanline;
    const int frames = 3;
    size_t samples = 0;
    for (int f = 1; f <= frames; f++) {
        b->run_frame();
        EXPECT_EQ(b->frame_count, uint64_t(f));
        EXPECT_EQ(b->frame_origin, at(f * F));
        EXPECT_EQ(b->sched.base_time, at(f * F)) << "the frame ends with the vblank's slice";
        samples += b->audio_out.size();
        // Audio ticks come every 20 ms and render 661.5 samples on average, so a frame holds
        // either no tick (0) or one (661 or 662).
        EXPECT_TRUE(b->audio_out.size() == 0 || b->audio_out.size() == 661 || b->audio_out.size() == 662)
            << b->audio_out.size();
    }
    std::vector<line_event> level4, level6;
    // Any line other than 4 is counted as level 6.
    for (const line_event& e : line_events) (e.line == 4 ? level4 : level6).push_back(e);
    ASSERT_EQ(level4.size(), size_t(frames));
    ASSERT_EQ(level6.size(), size_t(frames));
    for (int f = 0; f < frames; f++) {
        EXPECT_EQ(level4[f].when, at(f * F + 40 * L));
        EXPECT_EQ(level6[f].when, at((f + 1) * F));
        EXPECT_EQ(level4[f].state, 1);
    }
    // The first call aims at line 0 and raises nothing; then one call per line.
    ASSERT_EQ(scanlines.size(), size_t(1 + 224 + (frames - 1) * 264 + 1));
    EXPECT_EQ(scanlines[0].second, emu_time_zero);
    for (size_t i = 1; i < scanlines.size(); i++) {
        const int32_t line = int32_t((i - 1) % 264);
        ASSERT_EQ(scanlines[i].first, line) << "call " << i;
        ASSERT_EQ(scanlines[i].second, at(40 * L + int64_t(i - 1) * L)) << "call " << i;
    }
    // The stream's samples are those due by the last tick.
    EXPECT_EQ(samples, b->samples_produced);
    const int64_t aps = b->attos_per_sample;
    // Three frames end at 50.688 ms, past the ticks at 20 and 40 ms; a sample that has begun by 40
    // ms counts, so the division rounds up.
    EXPECT_EQ(int64_t(b->samples_produced), (40000000000000000LL + aps - 1) / aps);  // ticks at 20 and 40 ms
    EXPECT_EQ(b->timer_vblank_end->expiry, at(frames * F + 40 * L));
}

TEST(BoardTiming, ClockTicksOncePerEmulatedSecond) {
    auto b = make_board(make_regions(0));
    EXPECT_EQ(b->rtc.second, 26);
    // 60 frames cross exactly one emulated second, so the clock's second goes up by one, from the
    // fixture's starting 26.
    for (int f = 0; f < 60; f++) b->run_frame();  // 1.01376 s
    EXPECT_EQ(b->rtc.second, 27);
    EXPECT_EQ(b->rtc.minute, 9);
}

TEST(BoardTiming, AudioStreamArithmetic) {
    auto b = make_board(make_regions(0));
    const int64_t aps = b->attos_per_sample;
    struct row {
        const char* what;
        pgm_stream_pos from;
        emu_time now;
        int64_t count;
        pgm_stream_pos to;
    };
    const row rows[] = {
        {"nothing due at the position", {0, 100}, at(100 * aps), 0, {0, 100}},
        {"a sample that has begun counts", {0, 100}, at(100 * aps + 1), 1, {0, 101}},
        {"now before the position", {1, 5}, at(3 * aps), 0, {1, 5}},
        {"across the second", {0, 33074}, emu_time{1, 2 * aps}, 3, {1, 2}},
        {"rounding up to the second's end", {0, 33000}, at(999999999999999999LL), 75, {1, 0}},
        {"a whole second later", {0, 10}, emu_time{1, 10 * aps}, 33075, {1, 10}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        b->stream_pos = r.from;
        b->audio_out.clear();
        const uint64_t before = b->samples_produced;
        b->sched.base_time = r.now;
        b->update_audio();
        EXPECT_EQ(int64_t(b->samples_produced - before), r.count);
        EXPECT_EQ(int64_t(b->audio_out.size()), r.count);
        EXPECT_EQ(b->stream_pos.seconds, r.to.seconds);
        EXPECT_EQ(b->stream_pos.samples, r.to.samples);
        // A second call at an unchanged moment must add nothing, or the audio would be doubled.
        b->update_audio();  // the same moment again renders nothing
        EXPECT_EQ(int64_t(b->audio_out.size()), r.count);
    }
}

TEST(BoardTiming, RateChangesApplyAtTheNextAudioTick) {
    auto b = make_board(make_regions(0));
    on_ics_rate(b.get(), 33075);
    // Reporting the rate already in use leaves nothing pending.
    EXPECT_EQ(b->pending_rate, 0u);
    on_ics_rate(b.get(), 35280);
    EXPECT_EQ(b->pending_rate, 35280u);
    EXPECT_EQ(b->audio_rate, 33075u);

    b->stream_pos = {0, 33000};
    // With the time at zero, before the position, the tick only applies the new rate.
    b->sched.base_time = emu_time_zero;  // nothing due: only the rate changes
    b->on_audio_timer();
    EXPECT_EQ(b->audio_rate, 35280u);
    EXPECT_EQ(b->attos_per_sample, 28344671201815LL);
    // The position keeps its moment: 33000 x 30234315948602 = 997732426303866000 attoseconds,
    // which is 22000 short of 35200 samples at the new 28344671201815, so it becomes 35199.
    EXPECT_EQ(b->stream_pos.samples, 35199u);
    EXPECT_EQ(b->pending_rate, 0u);

    // Back to the first rate, reported and then cancelled before the tick.
    on_ics_rate(b.get(), 33075);
    // The second report matches the rate in use and so cancels the pending 33075.
    on_ics_rate(b.get(), 35280);
    b->on_audio_timer();
    EXPECT_EQ(b->audio_rate, 35280u);

    // The chip's own report: all voices but 8 switched off.
    b->ics.port_write(1, 0x0E);
    b->ics.port_write(3, 7);
    // The chip's writes reach the board through the same rate report, here for eight voices.
    EXPECT_EQ(b->pending_rate, PGM_ICS_CLOCK / (8 * 32));
}

TEST(BoardTiming, PowerOnClearsTheRamsAndLoadsTheNvramImage) {
    std::vector<uint8_t> image(0x20000), set_default(0x20000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = uint8_t(i * 13 + 1);
        set_default[i] = uint8_t(i * 5 + 3);
    }

    struct row {
        const char* what;
        int32_t game;
        size_t size;
        // Only an image of exactly 0x20000 bytes is loaded; any other size, or none, falls back to
        // the set's sram region, and with no region the NVRAM is all zero.
        const std::vector<uint8_t>* expected;  // null: all zero
    };
    const row rows[] = {
        {"exact image", 0, 0x20000, &image},
        {"short image falls back to the set's", 0, 0x1FFFF, &set_default},
        {"no image", 1, 0, &set_default},
        {"game 2 has no default", 2, 0, nullptr},
        {"game 2 with an image", 2, 0x20000, &image},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        rom_regions regions = make_regions(r.game);
        // Game 2's regions get no sram, so it has no default image.
        if (r.game != 2) regions.sram = set_default;
        auto b = make_board(std::move(regions));
        // Marking the other RAMs and the latches first shows that power-on clears them.
        b->video_ram[5] = b->palette_ram[5] = b->video_regs[5] = 1;
        b->sound_ram[5] = b->latch1 = b->latch2 = b->latch3 = 1;
        b->power_on(r.size ? image.data() : nullptr, r.size);
        std::vector<uint8_t> nv;
        b->get_nvram(nv);
        ASSERT_EQ(nv.size(), 0x20000u);
        if (r.expected)
            EXPECT_EQ(nv, *r.expected);
        else
            EXPECT_EQ(nv, std::vector<uint8_t>(0x20000, 0));
        // Held as host words, so word 0 is byte 0 + 256 x byte 1.
        EXPECT_EQ(b->main_ram[0], uint16_t(nv[0] | nv[1] << 8));
        EXPECT_EQ(b->video_ram[5] | b->palette_ram[5] | b->video_regs[5], 0);
        EXPECT_EQ(b->sound_ram[5] | b->latch1 | b->latch2 | b->latch3, 0);
    }
}

TEST(BoardTiming, NewestBoardOwnsTheCallbacks) {
    auto first = make_board(make_regions(0));
    EXPECT_EQ(current_board, first.get());
    auto second = std::make_unique<pgm_board>();
    // Constructing a board makes it current; destroying an older board leaves the newer one
    // current, and destroying the current one leaves none.
    EXPECT_EQ(current_board, second.get());
    first.reset();
    EXPECT_EQ(current_board, second.get());
    second.reset();
    EXPECT_EQ(current_board, nullptr);
    // run_frame takes the callbacks back for its board.
    auto a = make_board(make_regions(0));
    auto c = make_board(make_regions(0));
    a->run_frame();
    EXPECT_EQ(current_board, a.get());
    EXPECT_EQ(a->frame_count, 1u);
    EXPECT_EQ(c->frame_count, 0u);
}

// A Z80 program that counts its starts at 0x0100 and then spins.
const uint8_t count_starts[] = {
    0x3A, 0x00, 0x01,  // ld a,(0x0100)
    0x3C,              // inc a
    0x32, 0x00, 0x01,  // ld (0x0100),a
    0x18, 0xFE,        // jr $
};

TEST(BoardTiming, ControlWordReleasesHaltsAndRestartsTheZ80) {
    auto b = make_board(make_regions(0));
    for (size_t i = 0; i < sizeof count_starts; i += 2)
        b->main_write16(0xC10000 + uint32_t(i), uint16_t(count_starts[i] << 8 | (i + 1 < sizeof count_starts ? count_starts[i + 1] : 0)), 0xFFFF);
    struct row {
        uint16_t control;
        uint8_t starts;
        bool running;
    };
    // Each 0x5050 restarts the Z80 from its reset, even while it runs, so the count rises once per
    // write; 0x0000 halts it, and 0x5051 leaves a halted Z80 halted.
    const row rows[] = {
        {0x0000, 0, false},  // still halted from the reset
        {0x5050, 1, true},   {0x5050, 2, true}, {0x0000, 2, false},
        {0x5051, 2, false},  {0x5050, 3, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.control);
        // The mask holds only the high byte lane, yet the whole control word is taken.
        b->main_write16(0xC00008, r.control, 0xFF00);  // any lanes
        b->run_frame();
        EXPECT_EQ(b->sound_ram[0x100], r.starts);
        EXPECT_EQ((b->soundcpu_slot.suspend & SUSPEND_HALT) == 0, r.running);
        if (r.running) {
            // Address 7 is the jr $ loop, reached after one pass through the counting code.
            EXPECT_EQ(b->z80.pc, 7u);
        }
    }
}

}  // namespace
