// The machine state: a run interrupted by a save and a load goes on exactly
// as the uninterrupted run, on the interpreter, compiled and across the two;
// every state that cannot be taken is refused with the machine left exactly
// as it was (the bytes it saves are unchanged), and damaged states neither
// crash nor hang the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <random>

#include "tests/support/program_sets.h"
#include "tests/support/state_bytes.h"

namespace {

constexpr uint32_t INPUTS = 0x010080;  // coin 1 and player 1 start
constexpr int FRAMES = 16;

struct frame_record {
    std::vector<float> audio;
    std::vector<uint16_t> pens;
    bool operator==(const frame_record& o) const { return audio == o.audio && pens == o.pens; }
};

void run_frames(pgm_board& b, int n, std::vector<frame_record>* out = nullptr, uint32_t inputs = INPUTS) {
    for (int i = 0; i < n; i++) {
        b.inputs = inputs;
        b.run_frame();
        if (out) out->push_back({b.audio_out, b.video->frame.pixels});
    }
}

std::vector<uint8_t> state_of(const pgm_board& b) {
    std::vector<uint8_t> s;
    b.save_state(s);
    return s;
}

uint32_t get32(const std::vector<uint8_t>& s, size_t at) {
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}
uint64_t get64(const std::vector<uint8_t>& s, size_t at) { return get32(s, at) | uint64_t(get32(s, at + 4)) << 32; }
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t>& s, size_t at, uint64_t v) {
    put32(s, at, uint32_t(v));
    put32(s, at + 4, uint32_t(v >> 32));
}
emu_time get_time(const std::vector<uint8_t>& s, size_t at) {
    return emu_time{int32_t(get32(s, at)), int64_t(get64(s, at + 4))};
}
void put_time(std::vector<uint8_t>& s, size_t at, const emu_time& t) {
    put32(s, at, uint32_t(t.seconds));
    put64(s, at + 4, uint64_t(t.attoseconds));
}
// The base time of a state moved by a signed number of attoseconds.
emu_time from_base(const std::vector<uint8_t>& s, int32_t seconds, int64_t attoseconds = 0) {
    emu_time t = get_time(s, 20);
    t.seconds += seconds;
    t.attoseconds += attoseconds;
    if (t.attoseconds < 0) t.attoseconds += ATTOSECONDS_PER_SECOND, t.seconds--;
    if (t.attoseconds >= ATTOSECONDS_PER_SECOND) t.attoseconds -= ATTOSECONDS_PER_SECOND, t.seconds++;
    return t;
}
int64_t sample_period_of(uint32_t rate) { return (ATTOSECONDS_PER_SECOND + rate - 1) / rate; }

// Where the fields of a state lie, found by walking it as the format
// describes: a 20-byte header; the scheduler (12 + 1 + 8 + 4 bytes and 28
// per quantum); two slots of 4,973 bytes (38, then 35 lines of 141, each
// line's queue length 9 bytes in); the owned-timer count and 8 timers of
// 41; the active count and its entries (4 bytes, or 41 for a temporary
// timer); the devices; the five RAM blocks; latches and DIP byte; the
// audio fields (32 bytes); the frame timing (33); the video block.
struct state_layout {
    size_t quanta_count = 41, slots, owned_count, active_count, first_entry, entries_end, m68k, z80, ics, ram, main_ram,
           latches, audio, timing, video;
    std::vector<size_t> entries;  // offset of each active entry

    state_layout(const std::vector<uint8_t>& s, const pgm_board& b) {
        slots = quanta_count + 4 + 28 * get32(s, quanta_count);
        owned_count = slots + 2 * 4973;
        active_count = owned_count + 4 + 8 * 41;
        first_entry = active_count + 4;
        size_t at = first_entry;
        for (uint32_t i = 0; i < get32(s, active_count); i++) {
            entries.push_back(at);
            at += int32_t(get32(s, at)) < 0 ? 41 : 4;
        }
        entries_end = m68k = at;
        state_writer w;
        b.z80.save(w);
        const size_t z80_bytes = w.size();
        w.data.clear();
        b.ics.save(w);
        const size_t ics_bytes = w.size();
        z80 = m68k + 197;
        ics = z80 + z80_bytes;
        ram = main_ram = ics + ics_bytes + 59;
        latches = ram + 0x20000 + 0x8000 + 0x1200 + 0x10000 + 0x10000;
        audio = latches + 4;
        timing = audio + 32;
        video = timing + 33;
    }
    size_t line(int slot, int line_number) const { return slots + size_t(slot) * 4973 + 38 + size_t(line_number) * 141; }
    size_t local_time(int slot) const { return slots + size_t(slot) * 4973 + 18; }
    size_t owned_timer(int i) const { return owned_count + 4 + size_t(i) * 41; }
    // The owned timer of an active-list entry (an owned one).
    size_t owned_entry(const std::vector<uint8_t>& s, size_t entry) const {
        return owned_timer(int(get32(s, entries[entry])));
    }
};

// Fields of an owned timer, after its start.
constexpr size_t TIMER_ENABLED = 0, TIMER_PERIOD = 5, TIMER_START = 17, TIMER_EXPIRY = 29;
// Fields of the audio stream, after its start.
constexpr size_t AUDIO_PERIOD = 4, AUDIO_SAMPLES = 16, AUDIO_PENDING = 28;

// An output rate with its sample period and the stream at the start of its second.
void put_rate(std::vector<uint8_t>& s, const state_layout& l, uint32_t rate) {
    put32(s, l.audio, rate);
    put64(s, l.audio + AUDIO_PERIOD, uint64_t(sample_period_of(rate)));
    put32(s, l.audio + AUDIO_SAMPLES, 0);
}

// The quantum list with `count` entries, each a copy of the first (entries
// start 45 bytes in and take 28 bytes).
void set_quanta(std::vector<uint8_t>& s, const state_layout& l, uint32_t count) {
    const std::vector<uint8_t> entry(s.begin() + 45, s.begin() + 73);
    s.erase(s.begin() + 45, s.begin() + 73);
    for (uint32_t i = 0; i < count; i++) s.insert(s.begin() + 45, entry.begin(), entry.end());
    put32(s, l.quanta_count, count);
}

// A temporary-timer entry due at the state's base time, put in front of the
// active list.
void insert_temporary(std::vector<uint8_t>& s, const state_layout& l, int32_t id, int32_t device, int32_t param) {
    std::vector<uint8_t> e(41);
    put32(e, 0, uint32_t(-1));
    put32(e, 4, uint32_t(id));
    put32(e, 8, uint32_t(device));
    put32(e, 12, uint32_t(param));
    std::memcpy(&e[16], &s[20], 12);  // start: the base time
    std::memcpy(&e[28], &s[20], 12);  // expiry: the base time
    e[40] = 1;
    s.insert(s.begin() + long(l.first_entry), e.begin(), e.end());
    put32(s, l.active_count, get32(s, l.active_count) + 1);
}

class MachineState : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(program_sets::missing(), "");
        ASSERT_EQ(program_sets::regions(0).maincpu.size(), ROM_MAINCPU_WORDS) << "the synthetic set did not load";
    }
};

// Saved at a random frame and at power-on, loaded after the machine ran on
// with other inputs or into another board, and run on: every later frame's picture and sound and
// the final machine equal the uninterrupted interpreted run's.
TEST_F(MachineState, InterruptedRunsGoOnExactlyAsTheUninterruptedRun) {
    std::vector<frame_record> reference;
    auto ref_board = program_sets::board(0, false);
    run_frames(*ref_board, FRAMES, &reference);
    const std::vector<uint8_t> ref_end = state_of(*ref_board);

    struct mode {
        const char* name;
        bool save_compiled, load_compiled, other_board;
    };
    const mode modes[] = {
        {"interpreted", false, false, false},
        {"compiled", true, true, false},
        {"saved compiled, loaded interpreted", true, false, true},
    };
    std::mt19937 rng(19111);
    for (const mode& m : modes) {
        // At power-on (the Z80's halt still queued on its input line) and
        // after a random frame.
        std::vector<int> at = {0, 1 + int(rng() % (FRAMES - 2))};
        for (int k : at) {
            SCOPED_TRACE(std::string(m.name) + ", saved after frame " + std::to_string(k));
            auto saver = program_sets::board(0, m.save_compiled);
            run_frames(*saver, k);
            const std::vector<uint8_t> state = state_of(*saver);
            std::unique_ptr<pgm_board> other;
            pgm_board* loader = saver.get();
            if (m.other_board) {
                other = program_sets::board(0, m.load_compiled);
                loader = other.get();
            }
            run_frames(*loader, 3, nullptr, 0x000F0F);  // somewhere else entirely
            ASSERT_TRUE(loader->check_state(state.data(), state.size()));
            ASSERT_TRUE(loader->load_state(state.data(), state.size()));
            EXPECT_EQ(state_of(*loader), state) << "the state was not taken over as saved";
            std::vector<frame_record> resumed;
            run_frames(*loader, FRAMES - k, &resumed);
            for (int f = 0; f < FRAMES - k; f++)
                ASSERT_TRUE(resumed[size_t(f)] == reference[size_t(k + f)]) << "frame " << k + f + 1;
            EXPECT_EQ(state_of(*loader), ref_end);
            EXPECT_EQ(loader->m68k.compiled_lookup != nullptr, m.load_compiled);
        }
    }
}

TEST_F(MachineState, APendingInputLineChangeIsRecreatedForItsSlot) {
    auto a = program_sets::board(0, false);
    const std::vector<uint8_t> state = state_of(*a);  // at power-on: the Z80's halt is queued
    auto b = program_sets::board(0, false);
    run_frames(*b, 2);
    ASSERT_EQ(b->sched.active_list == nullptr || !b->sched.active_list->temporary, true);
    ASSERT_TRUE(b->load_state(state.data(), state.size()));
    const sched_timer* t = b->sched.active_list;
    while (t && !t->temporary) t = t->next;
    ASSERT_NE(t, nullptr) << "no temporary timer pending";
    EXPECT_EQ(t->id, INPUT_FLUSH_TIMER_ID);
    EXPECT_EQ(t->user, &b->soundcpu_slot);
    EXPECT_EQ(t->param, LINE_HALT);
    EXPECT_EQ(b->soundcpu_slot.lines[LINE_HALT].queue_length, 1);
    // Loaded again where a temporary timer is pending behind an owned one:
    // it is replaced, not kept beside the new one.
    const size_t timers = b->sched.timer_count();
    for (int i = 0; i < 3; i++) ASSERT_TRUE(b->load_state(state.data(), state.size()));
    EXPECT_EQ(b->sched.timer_count(), timers);
    EXPECT_EQ(state_of(*b), state);
    b->sched.run_slice();  // the timers due at power-on fire
    EXPECT_EQ(b->soundcpu_slot.lines[LINE_HALT].queue_length, 0);
    EXPECT_NE(b->soundcpu_slot.next_suspend & SUSPEND_HALT, 0u) << "the flush did not reach the Z80's slot";
}

// The board's own fields, every one with bytes of its own, in the order and
// at the widths the format lists them, around the blocks of the two CPU
// slots and the devices (each pinned by its own test). At power-on, so that
// the active list holds a temporary timer (the Z80's halt) among the
// board's own.
TEST_F(MachineState, EveryFieldOfTheBoardInItsPlace) {
    auto b = program_sets::board(0, false);
    block_pattern p;
    auto block = [&p](auto save) {
        state_writer w;
        save(w);
        p.bytes(w.data);
    };
    p.bytes({'D', 'M', 'G', 'P'});
    p.put(1, 4);
    p.put(PGM_STATE_BUILD_TAG, 4);
    p.put(uint32_t(b->roms.game), 4);
    p.put(b->roms.crc, 4);

    scheduler& s = b->sched;
    p.time(s.base_time);
    p.value(s.suspend_changes_pending, 1, 1);
    p.field(s.quantum_minimum, 8);
    p.put(s.quanta.size(), 4);
    for (quantum_entry& q : s.quanta) {
        p.fields(8, q.requested, q.actual);
        p.time(q.expiry);
    }
    for (cpu_slot* slot : {&b->maincpu_slot, &b->soundcpu_slot})
        block([slot](state_writer& w) { save_cpu_slot(*slot, w); });

    p.put(b->owned_timers.size(), 4);
    for (size_t i = 0; i < b->owned_timers.size(); i++) {
        sched_timer& t = *b->owned_timers[i];
        p.value(t.enabled, i & 1, 1);
        p.field(t.param, 4);
        p.time(t.period);
        p.time(t.start);
        p.time(t.expiry);
    }
    std::vector<sched_timer*> active;
    for (sched_timer* t = s.active_list; t; t = t->next) active.push_back(t);
    p.put(active.size(), 4);
    int temporaries = 0;
    for (sched_timer* t : active) {
        const auto owned = std::find(b->owned_timers.begin(), b->owned_timers.end(), t);
        if (owned != b->owned_timers.end()) {
            p.put(uint64_t(owned - b->owned_timers.begin()), 4);
            continue;
        }
        ASSERT_EQ(t->user, &b->soundcpu_slot);
        temporaries++;
        p.put(uint32_t(-1), 4);
        p.field(t->id, 4);
        p.put(1, 4);  // the "soundcpu" slot
        p.field(t->param, 4);
        p.time(t->start);
        p.time(t->expiry);
        p.value(t->enabled, 1, 1);
    }
    ASSERT_EQ(temporaries, 1);

    block([&b](state_writer& w) { b->m68k.save_state(w); });
    block([&b](state_writer& w) { b->z80.save(w); });
    block([&b](state_writer& w) { b->ics.save(w); });
    block([&b](state_writer& w) { b->rtc.save(w); });
    for (uint16_t& w : b->main_ram) p.field(w, 2);
    for (uint16_t& w : b->video_ram) p.field(w, 2);
    for (uint16_t& w : b->palette_ram) p.field(w, 2);
    for (uint16_t& w : b->video_regs) p.field(w, 2);
    for (uint8_t& x : b->sound_ram) p.field(x, 1);
    p.fields(1, b->latch1, b->latch2, b->latch3, b->dsw);
    p.field(b->audio_rate, 4);
    p.field(b->attos_per_sample, 8);
    p.fields(4, b->stream_pos.seconds, b->stream_pos.samples);
    p.field(b->samples_produced, 8);
    p.field(b->pending_rate, 4);
    p.time(b->frame_origin);
    p.time(b->vblank_end);
    p.field(b->frame_count, 8);
    p.value(b->first_scanline, 1, 1);
    block([&b](state_writer& w) { b->video->save(w); });
    EXPECT_TRUE(same_block(state_of(*b), p.want));
}

// Checks and loads `data` into b: the check says what the load does and
// leaves the machine as it was; the load takes it over exactly as it is (b
// then goes back to `valid`), or refuses it with the machine as it was.
void expect_load(pgm_board& b, const std::vector<uint8_t>& data, const std::vector<uint8_t>& valid, bool loads) {
    const std::vector<uint8_t> before = state_of(b);
    pgm_board* const running = current_board;
    EXPECT_EQ(b.check_state(data.data(), data.size()), loads) << "the check before a load judges otherwise";
    EXPECT_EQ(state_of(b), before) << "the check changed the machine";
    EXPECT_EQ(current_board, running) << "the check made another board current";
    EXPECT_EQ(b.load_state(data.data(), data.size()), loads);
    if (loads) {
        EXPECT_EQ(state_of(b), data) << "not taken over as it was";
        ASSERT_TRUE(b.load_state(valid.data(), valid.size()));
    } else {
        EXPECT_EQ(state_of(b), before) << "the machine changed";
    }
}

// One case of a damaged or foreign state: what is done to a valid state,
// whether the header is still this board's, and whether it loads.
struct damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const state_layout&)> apply;
    bool header_ok;
    bool loads;
};

TEST_F(MachineState, EveryRefusalLeavesTheMachineAsItWas) {
    auto b = program_sets::board(0, false);
    run_frames(*b, 10);
    const std::vector<uint8_t> valid = state_of(*b);
    const state_layout l(valid, *b);
    ASSERT_EQ(get32(valid, l.quanta_count), 1u);
    ASSERT_GE(l.entries.size(), 3u);
    for (size_t e : l.entries) ASSERT_GE(int32_t(get32(valid, e)), 0) << "only owned timers pending";
    ASSERT_EQ(get32(valid, l.audio), PGM_AUDIO_RATE) << "layout walk";
    ASSERT_EQ(get32(valid, l.timing + 24), 10u) << "layout walk: the frame counter";
    const size_t timers_before = b->sched.timer_count();

    const damage cases[] = {
        {"nothing", [](auto&, auto&) {}, true, true},
        {"empty", [](auto& s, auto&) { s.clear(); }, false, false},
        {"shorter than the header", [](auto& s, auto&) { s.resize(19); }, false, false},
        {"only the header", [](auto& s, auto&) { s.resize(20); }, true, false},
        {"magic", [](auto& s, auto&) { s[3] = 'Q'; }, false, false},
        {"format version 2", [](auto& s, auto&) { put32(s, 4, 2); }, false, false},
        {"another build", [](auto& s, auto&) { put32(s, 8, get32(s, 8) ^ 1); }, false, false},
        {"another game", [](auto& s, auto&) { put32(s, 12, 2); }, false, false},
        {"another program", [](auto& s, auto&) { put32(s, 16, get32(s, 16) ^ 0x80); }, false, false},
        {"quantum count 0", [](auto& s, auto& l) { put32(s, l.quanta_count, 0); }, true, false},
        {"quantum count 65", [](auto& s, auto& l) { put32(s, l.quanta_count, 65); }, true, false},
        {"owned-timer count 7", [](auto& s, auto& l) { put32(s, l.owned_count, 7); }, true, false},
        {"owned-timer count 9", [](auto& s, auto& l) { put32(s, l.owned_count, 9); }, true, false},
        {"active count 4097", [](auto& s, auto& l) { put32(s, l.active_count, 4097); }, true, false},
        {"owned index 8", [](auto& s, auto& l) { put32(s, l.entries[1], 8); }, true, false},
        {"an owned timer listed twice", [](auto& s, auto& l) { put32(s, l.entries[1], get32(s, l.entries[0])); },
         true, false},
        {"a pending latch 1 write", [](auto& s, auto& l) { insert_temporary(s, l, PGM_SYNC_LATCH1, -1, 0x5A); }, true,
         true},
        {"a pending 68000 line change", [](auto& s, auto& l) { insert_temporary(s, l, 1, 0, 6); }, true, true},
        {"a temporary timer of id 5", [](auto& s, auto& l) { insert_temporary(s, l, 5, -1, 0); }, true, false},
        {"a line change for device 2", [](auto& s, auto& l) { insert_temporary(s, l, 1, 2, 6); }, true, false},
        {"a line change for no device", [](auto& s, auto& l) { insert_temporary(s, l, 1, -1, 6); }, true, false},
        {"queue length 33", [](auto& s, auto& l) { put32(s, l.line(1, 0) + 9, 33); }, true, false},
        {"queue length -1", [](auto& s, auto& l) { put32(s, l.line(0, 6) + 9, uint32_t(-1)); }, true, false},
        {"queue length 32", [](auto& s, auto& l) { put32(s, l.line(1, 0) + 9, 32); }, true, true},
        {"output rate 0", [](auto& s, auto& l) { put32(s, l.audio, 0); }, true, false},
        {"sample period 0", [](auto& s, auto& l) { put64(s, l.audio + 4, 0); }, true, false},
        {"sample period not of the rate", [](auto& s, auto& l) { put64(s, l.audio + 4, 30234847); }, true, false},
        {"a 68000 state that does not exist", [](auto& s, auto& l) { s[l.m68k + 181] = s[l.m68k + 182] = 0xFF; }, true,
         false},
        {"one byte more", [](auto& s, auto&) { s.push_back(0); }, true, false},
        {"cut inside the RAM", [](auto& s, auto& l) { s.resize(l.ram + 0x12345); }, true, false},
        {"cut inside the slots", [](auto& s, auto& l) { s.resize(l.slots + 5000); }, true, false},
        {"cut in the video block", [](auto& s, auto&) { s.pop_back(); }, true, false},
        // Times and spans no state of this board has; each would make the
        // next frame run for ever or very long.
        {"attoseconds of a whole second", [](auto& s, auto&) { put64(s, 24, 1000000000000000000ULL); }, true, false},
        {"a CPU five seconds ahead", [](auto& s, auto& l) { put32(s, l.slots + 18, get32(s, l.slots + 18) + 5); },
         true, false},
        {"a timer period of one attosecond",
         [](auto& s, auto& l) {
             put32(s, l.owned_timer(0) + 5, 0);
             put64(s, l.owned_timer(0) + 9, 1);
         },
         true, false},
        {"a quantum of one attosecond", [](auto& s, auto& l) { put64(s, l.quanta_count + 12, 1); }, true, false},
        {"the pending timers out of order",
         [](auto& s, auto& l) {
             const uint32_t a = get32(s, l.entries.front()), c = get32(s, l.entries.back());
             put32(s, l.entries.front(), c);
             put32(s, l.entries.back(), a);
         },
         true, false},
        {"the stream ten seconds behind", [](auto& s, auto& l) { put32(s, l.audio + 12, 0xFFFFFFF6u); }, true,
         false},
        // The bounds of the counts, with every entry present.
        {"no quantum and no entry", [](auto& s, auto& l) { set_quanta(s, l, 0); }, true, false},
        {"64 quanta", [](auto& s, auto& l) { set_quanta(s, l, 64); }, true, true},
        {"65 quanta", [](auto& s, auto& l) { set_quanta(s, l, 65); }, true, false},
        {"4,096 pending timers",
         [](auto& s, auto& l) {
             for (size_t n = l.entries.size(); n < 4096; n++) insert_temporary(s, l, PGM_SYNC_LATCH2, -1, 1);
         },
         true, true},
        {"4,097 pending timers",
         [](auto& s, auto& l) {
             for (size_t n = l.entries.size(); n < 4097; n++) insert_temporary(s, l, PGM_SYNC_LATCH2, -1, 1);
         },
         true, false},
        // Every kind of pending temporary timer, and ids beside them.
        {"a pending latch 2 write", [](auto& s, auto& l) { insert_temporary(s, l, PGM_SYNC_LATCH2, -1, 7); }, true,
         true},
        {"a pending latch 3 write", [](auto& s, auto& l) { insert_temporary(s, l, PGM_SYNC_LATCH3, -1, 9); }, true,
         true},
        {"a pending Z80 line change", [](auto& s, auto& l) { insert_temporary(s, l, 1, 1, 0); }, true, true},
        {"a temporary timer of id 19", [](auto& s, auto& l) { insert_temporary(s, l, 19, -1, 0); }, true, false},
        {"a temporary timer of id 23", [](auto& s, auto& l) { insert_temporary(s, l, 23, -1, 0); }, true, false},
        // The shortest owned-timer period: 16 ICS2115 clocks; zero (a timer
        // that does not repeat) and never are no periods.
        {"an owned timer period of 15 ICS2115 clocks",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(0) + TIMER_PERIOD, time_of_cycles(15, PGM_ICS_CLOCK)); },
         true, false},
        {"an owned timer period of 16 ICS2115 clocks",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(0) + TIMER_PERIOD, time_of_cycles(16, PGM_ICS_CLOCK)); },
         true, true},
        {"an owned timer period of zero",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(0) + TIMER_PERIOD, emu_time_zero); }, true, true},
        {"an owned timer period of never",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(0) + TIMER_PERIOD, emu_time_never); }, true, true},
        // Times outside the representation, in a field nothing else checks.
        {"a timer start at second -1",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(1) + TIMER_START, emu_time{-1, 0}); }, true, false},
        {"a timer start at attosecond -1",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(1) + TIMER_START, emu_time{0, -1}); }, true, false},
        {"a timer start of a whole second of attoseconds",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(1) + TIMER_START, emu_time{0, ATTOSECONDS_PER_SECOND}); },
         true, false},
        {"a timer start an attosecond past never",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(1) + TIMER_START, emu_time{EMU_TIME_NEVER_SECONDS, 1}); },
         true, false},
        {"a timer start of never",
         [](auto& s, auto& l) { put_time(s, l.owned_timer(1) + TIMER_START, emu_time_never); }, true, true},
        // The quantum: at least a microsecond and the scheduler's minimum.
        {"a quantum of 1 us", [](auto& s, auto& l) { put64(s, l.quanta_count + 12, 1000000000000ULL); }, true, true},
        {"a quantum of 1 us less one attosecond",
         [](auto& s, auto& l) { put64(s, l.quanta_count + 12, 999999999999ULL); }, true, false},
        {"a quantum below the minimum",
         [](auto& s, auto& l) { put64(s, 33, get64(s, l.quanta_count + 12) + 1); },
         true, false},
        {"a quantum at the minimum",
         [](auto& s, auto& l) { put64(s, 33, get64(s, l.quanta_count + 12)); },
         true, true},
        // The CPUs lie within a second of the machine's time.
        {"the Z80 five seconds ahead", [](auto& s, auto& l) { put_time(s, l.local_time(1), from_base(s, 5)); }, true,
         false},
        {"the 68000 one second ahead", [](auto& s, auto& l) { put_time(s, l.local_time(0), from_base(s, 1)); }, true,
         true},
        {"the 68000 one second and an attosecond ahead",
         [](auto& s, auto& l) { put_time(s, l.local_time(0), from_base(s, 1, 1)); }, true, false},
        {"the Z80 one second and an attosecond ahead",
         [](auto& s, auto& l) { put_time(s, l.local_time(1), from_base(s, 1, 1)); }, true, false},
        // The pending timers are enabled and due within two seconds.
        {"a pending timer disabled", [](auto& s, auto& l) { s[l.owned_entry(s, 0) + TIMER_ENABLED] = 0; }, true, false},
        {"the last pending timer due two seconds on",
         [](auto& s, auto& l) { put_time(s, l.owned_entry(s, l.entries.size() - 1) + TIMER_EXPIRY, from_base(s, 2)); },
         true, true},
        {"the last pending timer due two seconds and an attosecond on",
         [](auto& s, auto& l) {
             put_time(s, l.owned_entry(s, l.entries.size() - 1) + TIMER_EXPIRY, from_base(s, 2, 1));
         },
         true, false},
        // The audio stream: its rate, its position within the second, and a
        // rate change the ICS2115 asked for, each from 1,000 to 1,000,000 Hz.
        {"output rate 999 Hz", [](auto& s, auto& l) { put_rate(s, l, 999); }, true, false},
        {"output rate 1,000 Hz", [](auto& s, auto& l) { put_rate(s, l, 1000); }, true, true},
        {"output rate 1,000,000 Hz", [](auto& s, auto& l) { put_rate(s, l, 1000000); }, true, true},
        {"output rate 1,000,001 Hz", [](auto& s, auto& l) { put_rate(s, l, 1000001); }, true, false},
        {"the stream at the last sample of its second",
         [](auto& s, auto& l) { put32(s, l.audio + AUDIO_SAMPLES, PGM_AUDIO_RATE - 1); }, true, true},
        {"the stream at a whole second of samples",
         [](auto& s, auto& l) { put32(s, l.audio + AUDIO_SAMPLES, PGM_AUDIO_RATE); }, true, false},
        {"the stream two seconds ahead", [](auto& s, auto& l) { put32(s, l.audio + 12, get32(s, 20) + 2); }, true,
         false},
        {"pending rate 999 Hz", [](auto& s, auto& l) { put32(s, l.audio + AUDIO_PENDING, 999); }, true, false},
        {"pending rate 1,000 Hz", [](auto& s, auto& l) { put32(s, l.audio + AUDIO_PENDING, 1000); }, true, true},
        {"pending rate 1,000,000 Hz", [](auto& s, auto& l) { put32(s, l.audio + AUDIO_PENDING, 1000000); }, true,
         true},
        {"pending rate 1,000,001 Hz", [](auto& s, auto& l) { put32(s, l.audio + AUDIO_PENDING, 1000001); }, true,
         false},
        // The frame timing lies within a second of the machine's time.
        // (Ahead: a time behind this early state would be negative.)
        {"the frame origin two seconds ahead", [](auto& s, auto& l) { put_time(s, l.timing, from_base(s, 2)); }, true,
         false},
        {"the vblank end two seconds ahead", [](auto& s, auto& l) { put_time(s, l.timing + 12, from_base(s, 2)); },
         true, false},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = valid;
        c.apply(data, l);
        EXPECT_EQ(b->state_header_matches(data.data(), data.size()), c.header_ok);
        expect_load(*b, data, valid, c.loads);
        EXPECT_EQ(b->restore_guard, 0);
    }
    EXPECT_EQ(b->sched.timer_count(), timers_before) << "temporary timers pile up";
}

// The state with its clock's block read as the clock loads it, changed, and
// written back in place.
void edit_clock(std::vector<uint8_t>& s, const state_layout& l, const std::function<void(serial_rtc&)>& change) {
    const size_t at = l.ram - rtc_state_block_size();
    serial_rtc c;
    state_reader r(&s[at], rtc_state_block_size());
    c.load(r);
    change(c);
    state_writer w;
    c.save(w);
    std::copy(w.data.begin(), w.data.end(), s.begin() + long(at));
}

// Each field of the clock beyond what the clock can hold, with its BCD
// copies made to follow: the state is refused and the machine is as it was.
// The edges the clock can reach load.
TEST_F(MachineState, ClockValuesTheClockCannotHoldAreRefused) {
    auto b = program_sets::board(0, false);
    run_frames(*b, 10);
    const std::vector<uint8_t> valid = state_of(*b);
    const state_layout l(valid, *b);
    struct clock_case {
        std::string what;
        std::function<void(serial_rtc&)> change;
        bool loads;
    };
    std::vector<clock_case> cases;
    const int32_t MAX = 2147483647;
    const struct {
        const char* name;
        int32_t serial_rtc::*field;
        std::vector<int32_t> bad, good;
    } counts[] = {
        {"second", &serial_rtc::second, {-1, RTC_COUNT_LIMIT, 2000000000, MAX}, {0, RTC_COUNT_LIMIT - 1}},
        {"minute", &serial_rtc::minute, {-1, RTC_COUNT_LIMIT, MAX}, {RTC_COUNT_LIMIT - 1}},
        {"hour", &serial_rtc::hour, {-1, RTC_COUNT_LIMIT, MAX}, {RTC_COUNT_LIMIT - 1}},
        {"day", &serial_rtc::day, {-1, RTC_COUNT_LIMIT, MAX}, {0, RTC_COUNT_LIMIT - 1}},
        {"weekday", &serial_rtc::weekday, {-1, RTC_COUNT_LIMIT, MAX}, {0, RTC_COUNT_LIMIT - 1}},
        {"month", &serial_rtc::month, {-1, 166, MAX}, {0, 165}},
        {"year", &serial_rtc::year, {-1, 100, MAX}, {0, 99}},
    };
    for (const auto& f : counts)
        for (bool loads : {false, true})
            for (int32_t v : loads ? f.good : f.bad)
                cases.push_back({std::string(f.name) + " " + std::to_string(v), [f, v](serial_rtc& c) {
                                     c.*f.field = v;
                                     c.update_bcd();
                                 },
                                 loads});
    // Each BCD copy and the week number differing from its integer.
    const struct {
        const char* name;
        uint8_t serial_rtc::*field;
    } copies[] = {{"BCD second", &serial_rtc::bcd_second}, {"BCD minute", &serial_rtc::bcd_minute},
                  {"BCD hour", &serial_rtc::bcd_hour},     {"BCD day", &serial_rtc::bcd_day},
                  {"BCD weekday", &serial_rtc::bcd_weekday}, {"week number", &serial_rtc::week_number},
                  {"BCD month", &serial_rtc::bcd_month},   {"BCD year", &serial_rtc::bcd_year}};
    for (const auto& f : copies)
        cases.push_back({std::string(f.name) + " not its integer's", [f](serial_rtc& c) { c.*f.field ^= 1; }, false});
    // The serial state between two accesses: {data mode, command, bits received}.
    const struct {
        const char* what;
        uint8_t data_mode, command, bit_count;
        bool loads;
    } serial[] = {
        {"a command of 3 bits", 0, 15, 3, true},
        {"a command of 4 bits", 0, 3, 4, false},
        {"a command above 15", 0, 16, 0, false},
        {"7 data bits of register 13", 1, 13, 7, true},
        {"8 data bits", 1, 13, 8, false},
        {"data bits of command 14", 1, RTC_CMD_LOAD_CLOCK, 0, false},
        {"data mode 2", 2, 0, 0, false},
    };
    for (const auto& m : serial)
        cases.push_back({m.what, [m](serial_rtc& c) {
                             c.data_mode = m.data_mode;
                             c.command = m.command;
                             c.bit_count = m.bit_count;
                         },
                         m.loads});
    cases.push_back({"clock line 1", [](serial_rtc& c) { c.clock_line = 1; }, true});
    cases.push_back({"clock line 2", [](serial_rtc& c) { c.clock_line = 2; }, false});
    cases.push_back({"data bit 2", [](serial_rtc& c) { c.data_bit = 2; }, false});
    cases.push_back({"any shift, registers and reserved byte", [](serial_rtc& c) {
                         c.data_shift = c.reserved = 0xFF;
                         std::fill(std::begin(c.regs), std::end(c.regs), uint8_t(0xEE));
                     },
                     true});

    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = valid;
        edit_clock(data, l, c.change);
        ASSERT_NE(data, valid);
        expect_load(*b, data, valid, c.loads);
    }
}

// States of the other games: Corvane's, and Arrange's, whose program differs
// from Tavrel's only by the patch.
// The largest state the front-end takes for this game is the one with the
// longest lists the board accepts: 64 quanta, 4,096 pending temporary timers
// and 256 sprites. Such a state is exactly that long, and loads.
TEST_F(MachineState, TheLongestListsMakeTheLargestStateAndItLoads) {
    auto b = program_sets::board(0, false);
    run_frames(*b, 3);
    std::vector<uint8_t> s = state_of(*b);
    const state_layout l(s, *b);
    ASSERT_LT(s.size(), pgm_state_max_bytes());
    // From the end back, so that the offsets found stay right.
    const size_t sprites = l.video + pgm_video::STATE_HEADER_BYTES;
    s.resize(sprites + size_t(pgm_video::MAX_SPRITES) * pgm_video::STATE_SPRITE_BYTES, 0);
    put32(s, sprites - 4, uint32_t(pgm_video::MAX_SPRITES));
    s.erase(s.begin() + long(l.first_entry), s.begin() + long(l.entries_end));
    put32(s, l.active_count, 0);
    for (int i = 0; i < 4096; i++) insert_temporary(s, l, 1, 0, 6);
    set_quanta(s, l, 64);
    EXPECT_EQ(s.size(), pgm_state_max_bytes());
    EXPECT_TRUE(b->load_state(s.data(), s.size()));
}

TEST_F(MachineState, AnotherGamesStateIsRefusedByItsHeader) {
    auto tavrel = program_sets::board(0, false);
    run_frames(*tavrel, 2);
    const std::vector<uint8_t> before = state_of(*tavrel);
    for (int game : {1, 2}) {
        SCOPED_TRACE(game);
        auto other = program_sets::board(game, false);
        ASSERT_EQ(other->roms.game, game);
        run_frames(*other, 2);
        const std::vector<uint8_t> s = state_of(*other);
        EXPECT_FALSE(tavrel->check_state(s.data(), s.size()));
        EXPECT_FALSE(tavrel->load_state(s.data(), s.size()));
        EXPECT_EQ(state_of(*tavrel), before);
        EXPECT_TRUE(other->load_state(s.data(), s.size()));
    }
}

// Cut anywhere: refused by the check and by the load, and the machine is
// as it was.
TEST_F(MachineState, EveryCutIsRefused) {
    auto b = program_sets::board(0, false);
    run_frames(*b, 5);
    const std::vector<uint8_t> valid = state_of(*b);
    const state_layout l(valid, *b);
    // Every cut outside the RAM blocks (the slots' lines every seventh
    // byte, the devices' blocks every third), and a few cuts in the RAM.
    std::vector<size_t> cuts;
    auto span = [&](size_t from, size_t to, size_t step) {
        for (size_t n = from; n < to; n += step) cuts.push_back(n);
    };
    span(0, l.slots + 60, 1);
    span(l.slots + 60, l.owned_count, 7);
    span(l.owned_count, l.entries_end + 1, 1);
    span(l.entries_end + 1, l.ram, 3);
    span(l.latches - 3, valid.size(), 1);
    std::mt19937 rng(7);
    for (int i = 0; i < 24; i++) cuts.push_back(l.ram + rng() % (l.latches - l.ram));
    std::vector<uint8_t> after;
    for (size_t n : cuts) {
        ASSERT_FALSE(b->check_state(valid.data(), n)) << "cut at " << n;
        ASSERT_FALSE(b->load_state(valid.data(), n)) << "cut at " << n;
        b->save_state(after);
        ASSERT_EQ(after, valid) << "cut at " << n;
    }
}

// Single bit flips anywhere, most of them outside the RAM: refused with the
// machine unchanged, or taken; either way the machine then runs frames.
TEST_F(MachineState, BitFlipsNeitherCrashNorHang) {
    auto b = program_sets::board(0, false);
    run_frames(*b, 6);
    const std::vector<uint8_t> valid = state_of(*b);
    const state_layout l(valid, *b);
    std::mt19937 rng(1902);
    std::vector<uint8_t> data = valid, after;
    int refused = 0, taken = 0;
    for (int i = 0; i < 600; i++) {
        size_t at;
        switch (rng() % 4) {
            case 0: at = rng() % l.ram; break;
            case 1: at = l.latches + rng() % (valid.size() - l.latches); break;
            case 2: at = 20 + rng() % (l.entries_end - 20); break;
            default: at = rng() % valid.size(); break;
        }
        const uint8_t bit = uint8_t(1 << (rng() % 8));
        data[at] ^= bit;
        SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
        if (b->load_state(data.data(), data.size())) {
            taken++;
            run_frames(*b, 2);
        } else {
            refused++;
            b->save_state(after);
            ASSERT_EQ(after, valid);
        }
        data[at] ^= bit;
        ASSERT_TRUE(b->load_state(valid.data(), valid.size()));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0);
}

// Words of RAM are written low byte first on every host, in the state and in
// the NVRAM image.
TEST_F(MachineState, RamIsLittleEndianInTheStateAndTheNvramImage) {
    auto b = program_sets::board(0, false);
    b->main_ram[0] = 0x1234;
    b->main_ram[0xFFFF] = 0xABCD;
    const std::vector<uint8_t> s = state_of(*b);
    const state_layout l(s, *b);
    EXPECT_EQ(s[l.main_ram], 0x34);
    EXPECT_EQ(s[l.main_ram + 1], 0x12);
    EXPECT_EQ(s[l.main_ram + 0x1FFFE], 0xCD);
    EXPECT_EQ(s[l.main_ram + 0x1FFFF], 0xAB);
    std::vector<uint8_t> image;
    b->get_nvram(image);
    ASSERT_EQ(image.size(), 0x20000u);
    EXPECT_EQ(image[0], 0x34);
    EXPECT_EQ(image[1], 0x12);
    image[2] = 0x78;
    image[3] = 0x56;
    b->power_on(image.data(), image.size());
    EXPECT_EQ(b->main_ram[0], 0x1234);
    EXPECT_EQ(b->main_ram[1], 0x5678);
    // The set's default image is read the same way: byte i = (i * 13 + (i >> 8)) & 0xFF.
    b->power_on(nullptr, 0);
    EXPECT_EQ(b->main_ram[0x81], uint16_t(((0x103 * 13 + 1) & 0xFF) << 8 | ((0x102 * 13 + 1) & 0xFF)));
}

}  // namespace
