// ICS2115 tables, output rate, timers, interrupt line, register access and
// save state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emu/scheduler.h"
#include "tests/ics2115/ics2115_test_util.h"
#include "tests/support/state_bytes.h"

using namespace ics_test;

namespace {

// --- tables ---------------------------------------------------------------

TEST(Ics2115Tables, MuLaw) {
    // Each listed byte is checked against its exact value, then the loop checks two properties
    // over the whole table. Setting bit 0x80 negates the entry, so 0x0F gives 16764 and 0x8F gives
    // -16764. Across 0x00 to 0x7F the entries fall strictly, which ends at 0x7F = 0 and so also
    // makes 0xFF = -0 = 0.
    chip_rig rig;
    const struct {
        int index;
        int value;
    } cases[] = {
        {0x00, 32124}, {0x01, 31100}, {0x0F, 16764}, {0x10, 15996}, {0x1F, 8316}, {0x2F, 4092},
        {0x3F, 1980},  {0x4F, 924},   {0x5F, 396},   {0x6F, 132},   {0x70, 120},  {0x7E, 8},
        {0x7F, 0},     {0x80, -32124}, {0x8F, -16764}, {0xFE, -8},  {0xFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.chip.ulaw_table[c.index], c.value) << "byte " << c.index;
    for (int i = 0; i < 0x80; ++i) {
        EXPECT_EQ(rig.chip.ulaw_table[i | 0x80], -rig.chip.ulaw_table[i]) << "byte " << i;
        if (i > 0) {
            EXPECT_LT(rig.chip.ulaw_table[i], rig.chip.ulaw_table[i - 1]) << "byte " << i;
        }
    }
}

// The table has 4096 entries that never decrease. The low region climbs by one per 256 indices:
// 0x100 through 0x1FF give 1, 0x7FF gives 127 and 0x800 gives 128. Past 0xF00 each index adds 64.
// For example 0xFFF gives 16384 + 255 * 64 = 32704.
TEST(Ics2115Tables, Volume) {
    chip_rig rig;
    const struct {
        int index;
        int value;
    } cases[] = {
        {0x000, 0},     {0x0FF, 0},     {0x100, 1},     {0x1FF, 1},     {0x200, 2},
        {0x7FF, 127},   {0x800, 128},   {0xEFF, 16352}, {0xF00, 16384}, {0xF01, 16448},
        {0xFFE, 32640}, {0xFFF, 32704},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.chip.volume_table[c.index], c.value) << "index " << c.index;
    for (int i = 1; i < 4096; ++i) EXPECT_GE(rig.chip.volume_table[i], rig.chip.volume_table[i - 1]) << i;
}

// Entry 0 stands apart at 4095. From 1 to 255 the value drops by one each time the index doubles,
// so it is 16 minus the index's highest set bit position. For example 8 through 15 give 16 - 3 =
// 13, and 128 through 255 give 9.
TEST(Ics2115Tables, Pan) {
    chip_rig rig;
    EXPECT_EQ(rig.chip.pan_table[0], 4095);
    const struct {
        int first, last, value;
    } ranges[] = {{1, 1, 16}, {2, 3, 15}, {4, 7, 14}, {8, 15, 13}, {16, 31, 12}, {32, 63, 11}, {64, 127, 10}, {128, 255, 9}};
    for (const auto& r : ranges) {
        for (int i = r.first; i <= r.last; ++i) EXPECT_EQ(rig.chip.pan_table[i], r.value) << "entry " << i;
    }
}

// --- output rate ----------------------------------------------------------

TEST(Ics2115Rate, ReportedAtResetAndForEveryActiveVoiceCount) {
    // Reset reports the rate exactly once and leaves 31 active voices. Every case fits a rate of
    // 1058400 / (active + 1), with active taken from the low five bits of the high lane. So 0x17
    // gives 23 and 1058400 / 24 = 44100, while 0xE3 gives 3 and 264600.
    chip_rig rig;
    rig.chip.reset();
    ASSERT_EQ(rig.rates, std::vector<uint32_t>{33075});
    EXPECT_EQ(rig.chip.active_voices, 31);

    const struct {
        uint8_t high;
        uint8_t active;
        uint32_t rate;
    } cases[] = {
        {0x17, 23, 44100}, {0x00, 0, 1058400}, {0x01, 1, 529200}, {0x0F, 15, 66150},
        {0x1F, 31, 33075}, {0xFF, 31, 33075},  {0xE3, 3, 264600},
    };
    for (const auto& c : cases) {
        // Clearing first isolates the report of this single write, so the check sees exactly one
        // rate per write.
        rig.rates.clear();
        rig.write_high(0x0E, c.high);
        EXPECT_EQ(rig.rates, std::vector<uint32_t>{c.rate}) << "high byte " << int(c.high);
        EXPECT_EQ(rig.read(0x0E), c.active);
    }
    // The low lane of register 0x0E does nothing but update its copy.
    rig.rates.clear();
    // The active count stays 3 from the last case (0xE3), which shows the low lane leaves it
    // alone.
    rig.write_low(0x0E, 0x05);
    EXPECT_TRUE(rig.rates.empty());
    EXPECT_EQ(rig.chip.active_voices, 3);
}

// The voice select wraps modulo active + 1. With the default 31 that is 32 voices, so 40 becomes
// 8. The high lane of 0x0C then lands in voice 8's pan. After writing 4 to 0x0E there are 5
// voices, so 13 becomes 3.
TEST(Ics2115Rate, ActiveVoicesBoundTheVoiceSelect) {
    chip_rig rig;
    rig.write_low(0x4F, 40);  // 40 mod 32
    EXPECT_EQ(rig.chip.voice_select, 8);
    rig.write_high(0x0C, 0x33);
    EXPECT_EQ(rig.chip.voices[8].pan, 0x33);
    rig.write_high(0x0E, 4);
    rig.write_low(0x4F, 13);  // 13 mod 5
    EXPECT_EQ(rig.chip.voice_select, 3);
}

// --- timers ---------------------------------------------------------------

struct timer_rig {
    // A test-side scheduler whose two timers stand in for the chip's timers. Expiries are recorded
    // here as text, then forwarded to the chip.
    scheduler sched;
    sched_timer* t0 = nullptr;
    sched_timer* t1 = nullptr;
    std::vector<std::string> fired;
    chip_rig* rig = nullptr;

    // These are static trampolines that recover the rig from the user pointer. Each passes the
    // index of its timer, 0 or 1.
    static void on_timer0(void* user, int32_t) { static_cast<timer_rig*>(user)->expire(0); }
    static void on_timer1(void* user, int32_t) { static_cast<timer_rig*>(user)->expire(1); }
    // The record has the form "timer@seconds:attoseconds", taken at the scheduler's current time.
    // The rig must be set before any slice runs, because the expiry is forwarded to the chip.
    void expire(int t) {
        emu_time now = sched.now();
        fired.push_back(std::to_string(t) + "@" + std::to_string(now.seconds) + ":" + std::to_string(now.attoseconds));
        rig->chip.timer_expired(t);
    }
    timer_rig() {
        // The quantum here is one millisecond of attoseconds, added before the timers are created.
        sched.add_quantum(ATTOSECONDS_PER_SECOND / 1000, emu_time_never);
        t0 = sched.new_timer(on_timer0, this, 16);
        t1 = sched.new_timer(on_timer1, this, 17);
    }
    // This runs whole slices, so every expiry due up to the limit fires in scheduler order.
    void run_until(emu_time limit) {
        while (sched.base_time < limit) sched.run_slice();
    }
};

// It builds the same string that expire records for a time of the given number of CHIP_CLOCK
// cycles. Expected lists can then be compared directly with fired.
std::string at(int timer, uint64_t clocks) {
    emu_time t = time_of_cycles(clocks, CHIP_CLOCK);
    return std::to_string(timer) + "@" + std::to_string(t.seconds) + ":" + std::to_string(t.attoseconds);
}

// Every case fits period = 16 * (low five bits of scale + 1) * (preset + 1) << (top three bits of
// scale). For example 0x41 with preset 2 gives 16 * 2 * 3 << 2 = 384, and 0xE0 gives 16 << 7 =
// 2048.
TEST(Ics2115Timers, PeriodFromScaleAndPreset) {
    const struct {
        uint8_t scale, preset;
        uint64_t clocks;
    } cases[] = {
        {0x00, 0x00, 16},   {0x20, 0x00, 32},   {0x1F, 0x00, 512},          {0x00, 0xFF, 4096},
        {0xE0, 0x00, 2048}, {0x41, 0x02, 2 * 3 * 64}, {0xFF, 0xFF, 32ull * 256 << 11},
    };
    for (const auto& c : cases) {
        timer_rig tr;
        chip_rig rig(0x100, tr.t0, tr.t1);
        tr.rig = &rig;
        // A write arms the scheduler timer at once, so its first expiry equals one period from
        // time zero. Timer 0 is never touched and stays at never.
        rig.write_low(0x43, c.scale);  // timer 1
        rig.write_low(0x41, c.preset);
        emu_time expect = time_of_cycles(c.clocks, CHIP_CLOCK);
        EXPECT_EQ(rig.chip.timers[1].period, c.clocks) << int(c.scale) << "/" << int(c.preset);
        EXPECT_EQ(tr.t1->period, expect);
        EXPECT_EQ(tr.t1->expiry, expect);
        EXPECT_TRUE(tr.t0->expiry.is_never());
        EXPECT_EQ(rig.read_low(0x41), c.preset);
    }
}

// Timer 0 fires every 16 clocks. Timer 1 was armed for 48 clocks by the preset write, since its
// scale is still 0 from the start. Rewriting scale 0 yields the same period and keeps that arming.
TEST(Ics2115Timers, ExpiriesSetThePendingBitOnce) {
    timer_rig tr;
    chip_rig rig(0x100, tr.t0, tr.t1);
    tr.rig = &rig;
    rig.write_low(0x40, 0x00);  // timer 0: 16 clocks
    rig.write_low(0x41, 0x02);  // timer 1: 48 clocks
    rig.write_low(0x43, 0x00);  // same period: not re-armed

    // Three ticks of 16 clocks is 48 clocks, so both timers reach their shared expiry inside the
    // run.
    emu_time tick = time_of_cycles(16, CHIP_CLOCK);
    tr.run_until(emu_time{0, tick.attoseconds * 3});
    // Timer 1 was armed for 48 before timer 0 was re-armed for it.
    EXPECT_EQ(tr.fired, (std::vector<std::string>{at(0, 16), at(0, 32), at(1, 48), at(0, 48)}));
    // The first expiry of each timer set its bit and reported the line (off,
    // as no timer interrupt is enabled); the repeats changed nothing.
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 0}));
    // Both pending bits are set, and register 0x43 reads the same two bits.
    EXPECT_EQ(rig.read(0x4A), 0x03);
    EXPECT_EQ(rig.read(0x43), 0x03);

    // Writing the same preset again keeps the phase; a new preset re-arms
    // from now.
    emu_time expiry = tr.t0->expiry;
    // Preset 0 gives the same 16-clock period, so the expiry already queued is kept. Preset 1
    // doubles it to 32 clocks, counted from the current time.
    rig.write_low(0x40, 0x00);
    EXPECT_EQ(tr.t0->expiry, expiry);
    rig.write_low(0x40, 0x01);
    EXPECT_EQ(tr.t0->expiry, emu_time_add(tr.sched.now(), time_of_cycles(32, CHIP_CLOCK)));
}

// Both timers are armed here, then reset must clear their scale, preset and period and take both
// scheduler timers off the queue.
TEST(Ics2115Timers, ResetDisarmsThem) {
    timer_rig tr;
    chip_rig rig(0x100, tr.t0, tr.t1);
    rig.write_low(0x42, 0x05);
    rig.write_low(0x41, 0x07);
    ASSERT_FALSE(tr.t0->expiry.is_never());
    rig.chip.reset();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(rig.chip.timers[t].scale, 0);
        EXPECT_EQ(rig.chip.timers[t].preset, 0);
        EXPECT_EQ(rig.chip.timers[t].period, 0u);
    }
    EXPECT_TRUE(tr.t0->expiry.is_never());
    EXPECT_TRUE(tr.t1->expiry.is_never());
    EXPECT_TRUE(tr.t0->period.is_never());
    // The next write arms again even with the period of before.
    rig.write_low(0x42, 0x05);
    EXPECT_FALSE(tr.t0->expiry.is_never());
}

// --- interrupt line -------------------------------------------------------

TEST(Ics2115Interrupts, TimerTransitionsInOrder) {
    // Enabling both timer interrupts reports the line once, off, since nothing is pending yet.
    chip_rig rig;
    rig.write_low(0x4A, 0x03);
    EXPECT_EQ(rig.irq_calls, std::vector<int>{0});
    EXPECT_EQ(rig.chip.port_read(0), 0x00);

    // The first expiry sets timer 0 pending and turns the line on. A second expiry of the same
    // timer reports nothing, but a new pending timer reports again even though the line was
    // already on.
    rig.chip.timer_expired(0);
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.chip.port_read(0), 0x81);
    rig.chip.timer_expired(0);  // already pending
    EXPECT_EQ(rig.irq_calls.size(), 2u);
    rig.chip.timer_expired(1);
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 1, 1}));

    // Reading the low lane of 0x40 returns timer 0's preset and acknowledges it. The line is
    // reported again, still on because of timer 1.
    rig.chip.timers[0].preset = 0x5A;
    EXPECT_EQ(rig.read_low(0x40), 0x5A);  // acknowledges timer 0, timer 1 still pending
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(rig.read(0x4A), 0x02);
    EXPECT_EQ(rig.read_high(0x41), 0x00);  // acknowledges timer 1
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 1, 1, 1, 0}));
    EXPECT_EQ(rig.chip.port_read(0), 0x00);

    // A pending timer with its interrupt disabled leaves the line off until
    // it is enabled.
    rig.irq_calls.clear();
    // Each write to 0x4A and each new pending bit reports the line. That gives off for the 0x00
    // write, off for the expiry while disabled, and on once 0x02 enables timer 1. Enabling only
    // timer 0 drops it again.
    rig.write_low(0x4A, 0x00);
    rig.chip.timer_expired(1);
    rig.write_low(0x4A, 0x02);
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(rig.chip.port_read(0), 0x81);
    rig.write_low(0x4A, 0x01);
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{0, 0, 1, 0}));
}

TEST(Ics2115Interrupts, VoiceSourcesAndStatus) {
    // Both voices play 8-bit data with wave interrupts enabled and share every setting except the
    // loop end and the volume control. Voice 9's loop end lies one 0x1000 step further, so its
    // wave interrupt comes one sample later than voice 5's.
    chip_rig rig(0x1000);
    // Voice 5: wave and volume interrupts both raised in the same sample.
    voice_setup s;
    s.position = 0x00010000;
    s.loop_end = 0x00010000 + 2 * 0x1000;
    s.wave_conf = ICS_WAVE_8BIT | ICS_WAVE_IRQ_ENABLE;
    s.volume = 0x00E0;  // 0x38000, two steps of 0x20 << 9 below the end, 1 << 18
    s.volume_ctl = ICS_VOL_IRQ_ENABLE;
    s.increment = 0x20;
    s.volume_end = 0x01;
    rig.play(5, s);
    // Voice 9: only a wave interrupt, one sample later.
    s.loop_end = 0x00010000 + 3 * 0x1000;
    s.volume_ctl = ICS_VOL_DONE;
    rig.play(9, s);

    // With no source yet, 0x0F reads 0xFF in its high byte.
    EXPECT_EQ(rig.read(0x0F), 0xFF00);
    rig.render(1);
    EXPECT_TRUE(rig.irq_calls.empty());
    rig.render(1);
    EXPECT_EQ(rig.irq_calls, std::vector<int>{1});
    EXPECT_EQ(rig.chip.port_read(0), 0x82);
    rig.render(1);  // voice 9 raises; voice 5 raises again
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{1, 1}));

    // Register 0x0F names voice 5 with both its sources, reporting the line
    // while they are still set, then clears them.
    rig.irq_calls.clear();
    // The low five bits of each read give the voice: 0x25 is voice 5 and 0x69 is voice 9. 0x20
    // goes with both sources and 0x60 with the wave source alone. Each read clears bit 0x80 of
    // that voice's wave and volume controls.
    EXPECT_EQ(rig.read_high(0x0F), 0x25);
    EXPECT_EQ(rig.irq_calls, std::vector<int>{1});
    EXPECT_EQ(rig.chip.voices[5].wave_conf & 0x80, 0);
    EXPECT_EQ(rig.chip.voices[5].volume_ctl & 0x80, 0);
    // Next voice 9, with a wave interrupt only; the line is off now that no
    // voice has both.
    EXPECT_EQ(rig.read_high(0x0F), 0x69);
    EXPECT_EQ(rig.irq_calls, (std::vector<int>{1, 0}));
    // Once every source is cleared the read gives 0xFF, and no further line report follows.
    EXPECT_EQ(rig.read_high(0x0F), 0xFF);
    EXPECT_EQ(rig.read_low(0x0F), 0x00);
    EXPECT_EQ(rig.irq_calls.size(), 2u);
    EXPECT_EQ(rig.chip.port_read(0), 0x00);
}

TEST(Ics2115Interrupts, VoicesAboveTheActiveCountAreNotSources) {
    // Voice 12 gets both pending bits while 0x0E = 11 limits the voices to 0 through 11. The line
    // still turns on, but the status and register 0x0F ignore voice 12.
    chip_rig rig;
    rig.chip.voices[12].wave_conf |= ICS_WAVE_IRQ_PENDING;
    rig.chip.voices[12].volume_ctl |= ICS_VOL_IRQ_PENDING;
    rig.write_high(0x0E, 11);
    rig.write_low(0x4A, 0);  // the line looks at all 32 voices
    EXPECT_EQ(rig.irq_calls, std::vector<int>{1});
    EXPECT_EQ(rig.chip.port_read(0), 0x80);  // ... the status only at the active ones
    EXPECT_EQ(rig.read_high(0x0F), 0xFF);
    // With 12 written, voice 12 counts, and 0x0F gives 0x2C, the voice number 12 with 0x20.
    rig.write_high(0x0E, 12);
    EXPECT_EQ(rig.chip.port_read(0), 0x82);
    EXPECT_EQ(rig.read_high(0x0F), 0x2C);
}

// --- register access ------------------------------------------------------

TEST(Ics2115Registers, WritesAndReadsBack) {
    // Each case pairs a written word with what reading it back yields, which shows the bits the
    // chip keeps. For example 0x01 drops bit 0 (0x1235 reads 0x1234), 0x03 keeps only its high
    // lane, and 0x0B clears its low three bits (0x56FF reads 0x56F8).
    const struct {
        uint8_t reg;
        uint16_t write;
        uint16_t read;
    } cases[] = {
        {0x00, 0xFF55, 0x7F00}, {0x01, 0x1235, 0x1234}, {0x02, 0xABCD, 0xABCD}, {0x03, 0x12FF, 0x1200},
        {0x04, 0x9876, 0x9876}, {0x05, 0xEE11, 0xEE00}, {0x06, 0x9A77, 0x009A}, {0x07, 0x11C3, 0x00C3},
        {0x08, 0x22D4, 0x00D4}, {0x09, 0xBEEF, 0xBEEF}, {0x0A, 0x1234, 0x1234}, {0x0B, 0x56FF, 0x56F8},
        {0x0C, 0x80FF, 0x8000}, {0x0D, 0x2000, 0x8100}, {0x0D, 0x1F00, 0x0100}, {0x10, 0x0F00, 0x0F00},
        {0x11, 0x03FF, 0x0300}, {0x12, 0x0000, 0x0000}, {0x13, 0x5555, 0x0000}, {0x4B, 0x1234, 0x0080},
        {0x4C, 0x1234, 0x0001}, {0x4D, 0x1234, 0x0000}, {0x4F, 0x0003, 0x0000}, {0x80, 0x1234, 0x0000},
    };
    // A fresh rig per case keeps earlier writes out of the check. Port 1 reads back the register
    // select. Voice and global copies hold the raw written word, whatever the read gives.
    for (const auto& c : cases) {
        chip_rig rig;
        rig.write(c.reg, c.write);
        EXPECT_EQ(rig.read(c.reg), c.read) << "register " << int(c.reg);
        EXPECT_EQ(rig.chip.port_read(1), c.reg);
        if (c.reg < 0x20) {
            EXPECT_EQ(rig.chip.voices[rig.chip.voice_select].regs[c.reg], c.write);
        } else if (c.reg >= 0x40 && c.reg < 0x80) {
            EXPECT_EQ(rig.chip.global_regs[c.reg - 0x40], c.write);
        }
    }
}

TEST(Ics2115Registers, LanesWriteTheirOwnBits) {
    chip_rig rig;
    ics2115_voice& v = rig.chip.voices[0];
    // Frequency keeps bits 15 to 1, so 0xFF in the low lane becomes 0x00FE. Loop start takes
    // 0x02's high and low lanes as bytes 3 and 2 and 0x03's high lane as byte 1, giving
    // 0x12345600.
    rig.write_low(0x01, 0xFF);
    EXPECT_EQ(v.frequency, 0x00FE);
    rig.write_high(0x01, 0x81);
    EXPECT_EQ(v.frequency, 0x81FE);
    rig.write_low(0x02, 0x34);
    rig.write_high(0x03, 0x56);
    rig.write_high(0x02, 0x12);
    EXPECT_EQ(v.loop_start, 0x12345600u);
    rig.write_low(0x03, 0x99);  // no low lane
    EXPECT_EQ(v.loop_start, 0x12345600u);
    // Position puts 0x0B's high lane in bits 15 to 8, the top five bits of its low lane (0xCF to
    // 0xC8) below them, and 0x0A's low lane at bits 23 to 16.
    rig.write_high(0x0B, 0xAB);
    rig.write_low(0x0B, 0xCF);
    rig.write_low(0x0A, 0x22);
    EXPECT_EQ(v.position, 0x0022ABC8u);
    // Volume is the 16-bit register shifted left 10, so 0x4321 becomes 0x4321 << 10.
    rig.write_low(0x09, 0x21);
    EXPECT_EQ(v.volume, 0x21u << 10);
    rig.write_high(0x09, 0x43);
    EXPECT_EQ(v.volume, 0x4321u << 10);
    EXPECT_EQ(v.regs[0x09], 0x4321);
    rig.write_high(0x07, 0x77);  // volume start and end take the low lane only
    EXPECT_EQ(v.volume_start, 0u);

    // The top bit of the wave and volume controls survives their writes.
    v.wave_conf = 0x80;
    v.volume_ctl = 0x80;
    rig.write_high(0x00, 0x08);
    rig.write_high(0x0D, 0xFF);
    EXPECT_EQ(v.wave_conf, 0x88);
    EXPECT_EQ(v.volume_ctl, 0xFF);
    rig.write_high(0x0D, 0x01);
    EXPECT_EQ(v.volume_ctl, 0x81);

    // Global copies keep both lanes; registers between 0x20 and 0x3F have no
    // copy at all.
    rig.write_low(0x7F, 0x12);
    rig.write_high(0x7F, 0x34);
    EXPECT_EQ(rig.chip.global_regs[0x3F], 0x3412);
    rig.write(0x25, 0xFFFF);
    for (int i = 0; i < 0x3F; ++i) EXPECT_EQ(rig.chip.global_regs[i], 0) << i;
    for (uint16_t r : rig.chip.voices[1].regs) EXPECT_EQ(r, 0);
}

// A zero high lane in 0x10 keys the voice on and sets ramp to 64. The wave control, still stopped
// from reset, is not started by it.
TEST(Ics2115Registers, ControlKeysVoicesOnAndOff) {
    chip_rig rig;
    ics2115_voice& v = rig.chip.voices[0];
    rig.write_high(0x10, 0x00);
    EXPECT_TRUE(v.on);
    EXPECT_EQ(v.ramp, 64);
    EXPECT_EQ(v.wave_conf, ICS_WAVE_STOP);  // still stopped from reset

    rig.write_high(0x00, ICS_WAVE_8BIT);
    rig.write_high(0x0D, 0x00);
    EXPECT_TRUE(v.playing());
    // Control 0x0F stops both the wave and the volume control, keeping the 8-bit flag, and leaves
    // ramp at 64.
    rig.write_high(0x10, 0x0F);
    EXPECT_FALSE(v.on);
    EXPECT_EQ(v.wave_conf, ICS_WAVE_8BIT | ICS_WAVE_STOP);
    EXPECT_EQ(v.volume_ctl, ICS_VOL_STOP);
    EXPECT_EQ(v.ramp, 64);

    // With voice mode set, 0x0F only keys the voice off.
    rig.write_high(0x00, ICS_WAVE_8BIT);
    rig.write_high(0x0D, 0x00);
    rig.write_high(0x10, 0x00);
    rig.write_high(0x12, 1);
    rig.write_high(0x10, 0x0F);
    EXPECT_FALSE(v.on);
    EXPECT_EQ(v.wave_conf, ICS_WAVE_8BIT);
    EXPECT_EQ(v.volume_ctl, 0);
    EXPECT_EQ(rig.read(0x0D), 0x0100);

    // Any other non-zero control keys it off and touches nothing else.
    v.ramp = 10;
    rig.write_high(0x10, 0x00);
    EXPECT_EQ(v.ramp, 64);
    // The control byte is stored as written.
    rig.write_high(0x10, 0x02);
    EXPECT_FALSE(v.on);
    EXPECT_EQ(v.ramp, 64);
    EXPECT_EQ(v.control, 0x02);
}

TEST(Ics2115Registers, ResetKeepsOnlyTheGlobalCopies) {
    // The chip's state is made busy before reset: a global copy, a voice select, a voice register,
    // the voice mode and a pending enabled timer. Reset must clear all of it except the global
    // copy. It reports the rate but not the line, even though the line was on.
    chip_rig rig;
    rig.write(0x7A, 0xCAFE);
    rig.write_low(0x4F, 3);
    rig.write(0x0C, 0x1100);
    rig.write_high(0x12, 1);
    rig.write_low(0x4A, 3);
    rig.chip.timer_expired(0);
    rig.irq_calls.clear();
    rig.chip.reset();
    EXPECT_TRUE(rig.irq_calls.empty());
    EXPECT_EQ(rig.rates, std::vector<uint32_t>{33075});
    EXPECT_EQ(rig.chip.global_regs[0x3A], 0xCAFE);
    EXPECT_EQ(rig.chip.voice_select, 0);
    EXPECT_EQ(rig.chip.reg_select, 0);
    EXPECT_EQ(rig.chip.voice_mode, 0);
    EXPECT_EQ(rig.chip.irq_enable, 0);
    EXPECT_EQ(rig.chip.irq_pending, 0);
    EXPECT_EQ(rig.chip.irq_on, 0);
    for (const ics2115_voice& v : rig.chip.voices) {
        EXPECT_EQ(v.wave_conf, ICS_WAVE_STOP);
        EXPECT_EQ(v.volume_ctl, ICS_VOL_DONE);
        EXPECT_EQ(v.pan, 0x7F);
        EXPECT_EQ(v.regs[0x0C], 0);
        EXPECT_FALSE(v.on);
    }
}

// --- save state -----------------------------------------------------------

constexpr size_t STATE_SIZE = 20 + 7 + 128 + 32 * 116;

// This reads an unsigned little-endian value of the given width starting at offset at. Bytes 4A 07
// 03 02 give 0x0203074A, and any offset past the end throws from vector::at.
uint64_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b.at(at + size_t(i))) << (8 * i);
    return v;
}

// Every field gets a value unique to its place and voice number, so a field saved at the wrong
// offset or width shows up as a wrong value. Timer members are listed as scale, preset, scheduler
// pointer and period.
void fill_distinct(ics2115_chip& c) {
    c.timers[0] = {0x11, 0x12, nullptr, 0x0102030405060708ull};
    c.timers[1] = {0x21, 0x22, nullptr, 0x1112131415161718ull};
    c.reg_select = 0x4A;
    c.voice_select = 7;
    c.irq_enable = 3;
    c.irq_pending = 2;
    c.irq_on = 1;
    c.active_voices = 30;
    c.voice_mode = 5;
    for (int i = 0; i < 64; ++i) c.global_regs[i] = uint16_t(0xA000 + i);
    for (int n = 0; n < ICS_VOICES; ++n) {
        ics2115_voice& v = c.voices[n];
        for (int i = 0; i < 32; ++i) v.regs[i] = uint16_t(n << 8 | i);
        v.wave_conf = uint8_t(0x80 | n);
        v.on = n & 1;
        v.ramp = n * 2;
        v.volume_ctl = uint8_t(0x40 | n);
        v.wave_left = -1000 - n;
        v.position = 0x10000000u + uint32_t(n);
        v.loop_start = 0x20000000u + uint32_t(n);
        v.loop_end = 0x30000000u + uint32_t(n);
        v.frequency = uint16_t(0x1000 + n);
        v.control = uint8_t(n);
        v.bank = uint8_t(0x10 + n);
        v.volume_left = -2000 - n;
        v.volume_step = 0x400u + uint32_t(n);
        v.volume_start = 0x500u + uint32_t(n);
        v.volume_end = 0x600u + uint32_t(n);
        v.volume = 0x700u + uint32_t(n);
        v.volume_reg = uint16_t(0x800 + n);
        v.increment = uint8_t(0x90 + n);
        v.pan = uint8_t(0xA0 + n);
        v.volume_mode = uint8_t(n);
    }
}

// The block runs as follows: two timers of 10 bytes each (8-byte period, then scale and preset),
// then 7 one-byte chip fields at 20, then 64 global words at 27. Voices follow, 116 bytes each,
// from 155. Voice 1 therefore starts at 271.
TEST(Ics2115State, LayoutAndRoundTrip) {
    chip_rig a;
    fill_distinct(a.chip);
    std::vector<uint8_t> blob = save_bytes(a.chip);
    ASSERT_EQ(blob.size(), STATE_SIZE);
    EXPECT_EQ(le(blob, 0, 8), 0x0102030405060708ull);
    EXPECT_EQ(le(blob, 8, 1), 0x11u);
    EXPECT_EQ(le(blob, 9, 1), 0x12u);
    EXPECT_EQ(le(blob, 10, 8), 0x1112131415161718ull);
    EXPECT_EQ(le(blob, 18, 2), 0x2221u);
    EXPECT_EQ(le(blob, 20, 4), 0x0203074Au);  // register select, voice select, enable, pending
    EXPECT_EQ(le(blob, 24, 3), 0x051E01u);    // interrupt on, active voices, voice mode
    EXPECT_EQ(le(blob, 27, 2), 0xA000u);
    EXPECT_EQ(le(blob, 27 + 126, 2), 0xA03Fu);
    const size_t v1 = 155 + 116;  // voice 1
    EXPECT_EQ(le(blob, v1, 2), 0x0100u);
    EXPECT_EQ(le(blob, v1 + 62, 2), 0x011Fu);
    EXPECT_EQ(le(blob, v1 + 64, 1), 0x81u);          // wave configuration
    EXPECT_EQ(le(blob, v1 + 65, 1), 1u);             // on
    EXPECT_EQ(le(blob, v1 + 66, 4), 2u);             // ramp
    EXPECT_EQ(le(blob, v1 + 70, 1), 0x41u);          // volume control
    // Signed fields are stored in two's complement, so -1001 reads back as uint32_t(-1001).
    EXPECT_EQ(le(blob, v1 + 71, 4), uint32_t(-1001)); // wave left
    EXPECT_EQ(le(blob, v1 + 75, 4), 0x10000001u);
    EXPECT_EQ(le(blob, v1 + 79, 4), 0x20000001u);
    EXPECT_EQ(le(blob, v1 + 83, 4), 0x30000001u);
    EXPECT_EQ(le(blob, v1 + 87, 2), 0x1001u);
    EXPECT_EQ(le(blob, v1 + 89, 2), 0x1101u);        // control, bank
    EXPECT_EQ(le(blob, v1 + 91, 4), uint32_t(-2001));
    EXPECT_EQ(le(blob, v1 + 95, 4), 0x401u);
    EXPECT_EQ(le(blob, v1 + 99, 4), 0x501u);
    EXPECT_EQ(le(blob, v1 + 103, 4), 0x601u);
    EXPECT_EQ(le(blob, v1 + 107, 4), 0x701u);
    EXPECT_EQ(le(blob, v1 + 111, 2), 0x801u);
    EXPECT_EQ(le(blob, v1 + 113, 3), 0x01A191u);      // increment, pan, volume mode

    // A fresh chip takes it back whole, without re-arming timers or
    // reporting a rate.
    timer_rig tr;
    chip_rig b(0x100, tr.t0, tr.t1);
    state_reader r(blob.data(), blob.size());
    b.chip.load(r);
    EXPECT_TRUE(r.finished_cleanly());
    EXPECT_EQ(save_bytes(b.chip), blob);
    EXPECT_TRUE(b.rates.empty());
    EXPECT_TRUE(b.irq_calls.empty());
    EXPECT_TRUE(tr.t0->expiry.is_never());
    EXPECT_EQ(b.chip.timers[0].timer, tr.t0);
}

// The whole block, every field with bytes of its own, in the order and at
// the widths the format lists them.
TEST(Ics2115State, EveryFieldInItsPlace) {
    chip_rig a;
    ics2115_chip& c = a.chip;
    block_pattern p;
    for (ics2115_timer& t : c.timers) {
        p.field(t.period, 8);
        p.fields(1, t.scale, t.preset);
    }
    p.fields(1, c.reg_select, c.voice_select, c.irq_enable, c.irq_pending, c.irq_on, c.active_voices, c.voice_mode);
    for (uint16_t& r : c.global_regs) p.field(r, 2);
    for (int n = 0; n < ICS_VOICES; ++n) {
        ics2115_voice& v = c.voices[n];
        for (uint16_t& r : v.regs) p.field(r, 2);
        p.field(v.wave_conf, 1);
        p.value(v.on, n & 1, 1);
        p.field(v.ramp, 4);
        p.field(v.volume_ctl, 1);
        p.fields(4, v.wave_left, v.position, v.loop_start, v.loop_end);
        p.field(v.frequency, 2);
        p.fields(1, v.control, v.bank);
        p.fields(4, v.volume_left, v.volume_step, v.volume_start, v.volume_end, v.volume);
        p.field(v.volume_reg, 2);
        p.fields(1, v.increment, v.pan, v.volume_mode);
    }
    ASSERT_EQ(p.want.size(), STATE_SIZE);
    EXPECT_TRUE(same_block(save_bytes(c), p.want));
}

// The saved state of a fresh chip is altered at these offsets: byte 21 is the voice select, 25 the
// active voices, and 66 into a voice is its ramp.
TEST(Ics2115State, LoadKeepsSelectsAndRampInRange) {
    chip_rig a;
    std::vector<uint8_t> blob = save_bytes(a.chip);
    blob[21] = 0xE5;  // voice select
    blob[25] = 0xFF;  // active voices
    const size_t ramp0 = 155 + 66, ramp1 = 155 + 116 + 66;
    blob[ramp0] = 0xE8;  // 1000
    blob[ramp0 + 1] = 0x03;
    for (int i = 0; i < 4; ++i) blob[ramp1 + size_t(i)] = 0xFF;  // -1
    chip_rig b;
    state_reader r(blob.data(), blob.size());
    b.chip.load(r);
    // Out-of-range values are brought into range without setting the error flag. Both selects keep
    // their low five bits (0xE5 to 0x05, 0xFF to 0x1F), and ramp is held within 0 to 64, so 1000
    // gives 64 and -1 gives 0.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(b.chip.voice_select, 0x05);
    EXPECT_EQ(b.chip.active_voices, 0x1F);
    EXPECT_EQ(b.chip.voices[0].ramp, 64);
    EXPECT_EQ(b.chip.voices[1].ramp, 0);
}

// Each cut falls at a field boundary of interest: nothing, inside the first timer, right after the
// global copies, and one byte short of the end. Every field past the cut is zeroed rather than
// left from fill_distinct. So global 63, ending at byte 155, survives only from cut 155, and voice
// 0's position only in the last cut.
TEST(Ics2115State, ShortDataSetsTheErrorFlagAndZeroesTheRest) {
    chip_rig a;
    fill_distinct(a.chip);
    std::vector<uint8_t> blob = save_bytes(a.chip);
    for (size_t cut : {size_t(0), size_t(5), size_t(155), STATE_SIZE - 1}) {
        chip_rig b;
        fill_distinct(b.chip);
        state_reader r(blob.data(), cut);
        b.chip.load(r);
        EXPECT_TRUE(r.error) << cut;
        EXPECT_EQ(b.chip.voices[31].volume_mode, 0) << cut;
        EXPECT_EQ(b.chip.global_regs[63], cut >= 155 ? 0xA03F : 0) << cut;
        EXPECT_EQ(b.chip.voices[0].position, cut == STATE_SIZE - 1 ? 0x10000000u : 0u) << cut;
        std::vector<float> l(64), rr(64);
        // Rendering 64 frames from a partly loaded chip must still complete.
        b.chip.update(l.data(), rr.data(), 64);  // whatever was taken renders safely
    }
}

}  // namespace
