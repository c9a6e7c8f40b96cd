// The Z80 core around the instructions: power-on and reset values, the run
// loop and its cycle budget, the input lines, NMI, the three interrupt modes,
// HALT, the EI delay, R, the save state, and the core under the scheduler.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "emu/state_stream.h"
#include "tests/support/state_bytes.h"
#include "tests/z80/z80_test_bus.h"

namespace {

struct Z80Core : ::testing::Test {
    scheduler sched;
    cpu_slot slot;
    std::unique_ptr<z80_test_bus> bus = std::make_unique<z80_test_bus>();
    z80_cpu& cpu = bus->cpu;

    void SetUp() override {
        slot.setup(&sched, "soundcpu", 8467200);
        wire_slot(slot, cpu);
    }
    // Drives the interrupt line through the slot, as the board does.
    void irq(int32_t state, int32_t vector = 0) {
        slot.lines[z80_line_irq].stored_vector = vector;
        slot.set_line_state(z80_line_irq, state);
        slot.flush_input_line(z80_line_irq);
    }
    // Enabled interrupts in a mode, at pc 0x0100 with the stack at 0x8000,
    // and a mode 2 table entry for vector 0xFF at 0x12FF.
    void ready_for_entry(uint8_t im) {
        std::memset(bus->ram, 0, sizeof bus->ram);
        bus->ram[0x12FF] = 0x34;
        bus->ram[0x1300] = 0x56;
        cpu.init();
        cpu.pc = 0x0100;
        cpu.sp = 0x8000;
        cpu.im = im;
        cpu.i = 0x12;
        cpu.iff1 = cpu.iff2 = 1;
    }
};

TEST_F(Z80Core, InitAndResetValues) {
    cpu.pc = cpu.sp = cpu.bc = cpu.wz = cpu.hl_alt = 0x1234;
    cpu.r = cpu.i = 9;
    cpu.im = 2;
    cpu.halted = cpu.iff1 = cpu.iff2 = 1;
    cpu.init();
    EXPECT_EQ(cpu.af, 0x0040u);
    EXPECT_EQ(cpu.ix, 0xFFFFu);
    EXPECT_EQ(cpu.iy, 0xFFFFu);
    for (uint32_t v : {cpu.pc, cpu.sp, cpu.bc, cpu.de, cpu.hl, cpu.wz, cpu.af_alt, cpu.hl_alt}) EXPECT_EQ(v, 0u);
    for (uint8_t v : {cpu.r, cpu.i, cpu.im, cpu.halted, cpu.iff1, cpu.iff2, cpu.xy_keep}) EXPECT_EQ(v, 0);
    EXPECT_EQ(cpu.m1_cycles, 4);
    EXPECT_EQ(cpu.mem_cycles, 3);
    EXPECT_EQ(cpu.io_cycles, 4);

    cpu.im = 2;
    cpu.sp = 0x8000;
    cpu.af = 0x5678;
    cpu.bc = 0x1111;
    cpu.pc = cpu.wz = 0x4000;
    cpu.i = 0x12;
    cpu.r = 0x55;
    cpu.r_bit7 = 0x80;
    cpu.iff1 = cpu.iff2 = cpu.halted = cpu.nmi_pending = cpu.after_ei = cpu.after_ld_a_ir = 1;
    cpu.nmi_line = cpu.irq_line = 1;
    cpu.reset();
    EXPECT_EQ(cpu.im, 2);
    EXPECT_EQ(cpu.sp, 0x8000u);
    EXPECT_EQ(cpu.af, 0x5678u);
    EXPECT_EQ(cpu.bc, 0x1111u);
    EXPECT_EQ(cpu.nmi_line, 1);
    EXPECT_EQ(cpu.irq_line, 1);
    for (uint32_t v : {cpu.pc, cpu.wz}) EXPECT_EQ(v, 0u);
    for (uint8_t v : {cpu.i, cpu.r, cpu.r_bit7, cpu.iff1, cpu.iff2, cpu.halted, cpu.nmi_pending, cpu.after_ei,
                      cpu.after_ld_a_ir})
        EXPECT_EQ(v, 0);
}

TEST_F(Z80Core, RunUsesItsBudgetAndKeepsTheOvershoot) {
    EXPECT_EQ(bus->run(1), 4);  // one whole NOP
    EXPECT_EQ(cpu.cycles, -3);
    EXPECT_EQ(cpu.pc, 1u);
    bus->poke(1, {0x01, 0x34, 0x12});  // LD BC,nn: 10 cycles
    EXPECT_EQ(bus->run(5), 10);
    EXPECT_EQ(cpu.cycles, -5);
    EXPECT_EQ(cpu.bc, 0x1234u);
    EXPECT_EQ(bus->run(12), 12);  // three NOPs end exactly on the budget
    EXPECT_EQ(cpu.cycles, 0);
    EXPECT_EQ(cpu.pc, 7u);
}

TEST_F(Z80Core, InputLines) {
    cpu.set_line(z80_line_busrq, 1);
    cpu.set_line(3, 1);  // not a Z80 line
    cpu.set_line(z80_line_irq, 1);
    EXPECT_EQ(cpu.busrq_line, 1);
    EXPECT_EQ(cpu.irq_line, 1);
    EXPECT_EQ(cpu.wait_line, 0);
    EXPECT_EQ(bus->step(), 4);  // BUSRQ stops nothing; interrupts are disabled
    cpu.set_line(z80_line_irq, 0);
    EXPECT_EQ(cpu.irq_line, 0);
}

TEST_F(Z80Core, WaitStopsEverythingUntilCleared) {
    cpu.sp = 0x8000;
    cpu.set_line(z80_line_wait, 1);
    cpu.set_line(z80_line_nmi, 1);
    bus->logging = true;
    EXPECT_EQ(bus->run(100), 100);
    EXPECT_EQ(cpu.cycles, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_TRUE(bus->log.empty());
    EXPECT_EQ(cpu.nmi_pending, 1);

    cpu.set_line(z80_line_wait, 0);
    EXPECT_EQ(bus->step(), 11 + 4);  // the NMI first, then the NOP at 0x66
    EXPECT_EQ(cpu.pc, 0x67u);
    EXPECT_EQ(bus->word_at(0x7FFE), 0x0000);
}

TEST_F(Z80Core, NmiIsTakenOnRisingEdgesOnly) {
    cpu.sp = 0x8000;
    cpu.iff1 = cpu.iff2 = 1;
    cpu.set_line(z80_line_nmi, 1);
    EXPECT_EQ(bus->step(), 15);
    EXPECT_EQ(cpu.r, 2);  // the entry counts in R like a fetch
    EXPECT_EQ(cpu.iff1, 0);
    EXPECT_EQ(cpu.iff2, 1);  // kept for RETN
    EXPECT_EQ(cpu.wz, 0x66u);
    EXPECT_EQ(cpu.sp, 0x7FFEu);
    cpu.set_line(z80_line_nmi, 1);  // still high: no new edge
    EXPECT_EQ(bus->step(), 4);
    EXPECT_EQ(cpu.sp, 0x7FFEu);
    cpu.set_line(z80_line_nmi, 0);
    cpu.set_line(z80_line_nmi, 1);
    EXPECT_EQ(bus->step(), 15);
    EXPECT_EQ(cpu.sp, 0x7FFCu);
    EXPECT_EQ(bus->word_at(0x7FFC), 0x0068);
}

TEST_F(Z80Core, HaltRepeatsItsFetchUntilAnNmi) {
    cpu.sp = 0x8000;
    cpu.iff1 = cpu.iff2 = 1;
    bus->poke(0x0000, {0xF3, 0x76});  // DI; HALT
    bus->poke(0x0066, {0xED, 0x45});  // RETN
    bus->step();
    EXPECT_EQ(bus->step(), 4);
    EXPECT_EQ(cpu.halted, 1);
    EXPECT_EQ(cpu.pc, 2u);
    for (int k = 0; k < 3; ++k) {
        uint8_t r = cpu.r;
        EXPECT_EQ(bus->step(), 4);
        EXPECT_EQ(cpu.pc, 2u);
        EXPECT_EQ(cpu.r, uint8_t(r + 1));
    }
    cpu.iff2 = 1;
    cpu.set_line(z80_line_nmi, 1);
    EXPECT_EQ(bus->step(), 11 + 14);  // entry, then RETN
    EXPECT_EQ(cpu.halted, 0);
    EXPECT_EQ(cpu.pc, 2u);  // the byte after HALT was pushed
    EXPECT_EQ(cpu.iff1, 1);  // RETN copied IFF2 back
}

TEST_F(Z80Core, EiDefersTheMaskableInterruptByOneInstruction) {
    cpu.sp = 0x8000;
    cpu.im = 1;
    bus->poke(0x0000, {0xFB, 0x00, 0x00});  // EI; NOP
    irq(LINE_ASSERT);
    bus->step();
    EXPECT_EQ(cpu.after_ei, 1);
    EXPECT_EQ(bus->step(), 4);  // the NOP runs first
    EXPECT_EQ(cpu.pc, 2u);
    EXPECT_EQ(bus->step(), 13 + 4);
    EXPECT_EQ(cpu.pc, 0x39u);
    EXPECT_EQ(bus->word_at(0x7FFE), 0x0002);

    // A run of EIs keeps deferring it; an NMI is not deferred.
    cpu.init();
    cpu.sp = 0x8000;
    cpu.im = 1;
    cpu.irq_line = 1;
    bus->poke(0x0000, {0xFB, 0xFB, 0xFB, 0xFB});
    bus->step();
    bus->step();
    EXPECT_EQ(cpu.pc, 2u);
    cpu.set_line(z80_line_nmi, 1);
    EXPECT_EQ(bus->step(), 11 + 4);
    EXPECT_EQ(cpu.pc, 0x67u);
}

TEST_F(Z80Core, InterruptModeEntries) {
    struct entry_case {
        uint8_t im;
        int32_t vector;
        int32_t cycles;
        uint16_t new_pc;  // where the entry leaves pc (before the next instruction)
        bool pushes;
        uint8_t iff_after;
    };
    const entry_case cases[] = {
        {1, 0, 13, 0x0038, true, 0},
        {1, 0xC7, 13, 0x0038, true, 0},        // the vector means nothing in mode 1
        {2, 0xFF, 19, 0x5634, true, 0},        // table at 0x12FF/0x1300
        {0, 0, 2, 0x0100, false, 0},           // nothing on the bus
        {0, 0xC31234, 12, 0x1234, false, 0},   // JP
        {0, 0xCD1234, 19, 0x1234, true, 0},    // CALL
        {0, 0xFB, 6, 0x0100, false, 1},        // EI
        {0, 0xFF, 13, 0x0038, true, 0},        // RST 38
        {0, 0xD7, 13, 0x0010, true, 0},        // RST 10
        {0, 0x12, 2, 0x0100, false, 0},        // anything else
        {3, 0xFF, 13, 0x0038, true, 0},        // a damaged mode acts as mode 0
    };
    for (const entry_case& k : cases) {
        SCOPED_TRACE(testing::Message() << "im " << int(k.im) << " vector " << std::hex << k.vector);
        ready_for_entry(k.im);
        irq(LINE_HOLD, k.vector);
        EXPECT_EQ(bus->step(), k.cycles + 4);  // the entry, then a NOP where it lands
        EXPECT_EQ(cpu.pc, uint32_t(k.new_pc + 1));
        EXPECT_EQ(cpu.wz, k.new_pc);
        EXPECT_EQ(cpu.r, 2);
        EXPECT_EQ(cpu.sp, k.pushes ? 0x7FFEu : 0x8000u);
        if (k.pushes) {
            EXPECT_EQ(bus->word_at(0x7FFE), 0x0100);
        }
        EXPECT_EQ(cpu.iff1, k.iff_after);
        EXPECT_EQ(cpu.iff2, k.iff_after);
        EXPECT_EQ(cpu.irq_line, 0);  // the held line was acknowledged
        EXPECT_EQ(slot.lines[z80_line_irq].current_state, LINE_CLEAR);
    }
}

// The internal cycles of an entry come before its stack writes; in mode 2 the
// table is read after the push. The first fetch where the entry lands closes
// each list.
TEST_F(Z80Core, InterruptEntriesAccessTheBusInOrder) {
    struct order_case {
        const char* name;
        bool nmi;
        uint8_t im;
        int32_t vector;
        std::vector<bus_access> accesses;
    };
    const std::vector<bus_access> push_at_7 = {{'w', 0x7FFF, 0x01, 7}, {'w', 0x7FFE, 0x00, 10}};
    const order_case cases[] = {
        {"NMI", true, 1, 0, {{'w', 0x7FFF, 0x01, 5}, {'w', 0x7FFE, 0x00, 8}, {'r', 0x0066, 0, 11}}},
        {"IM 1", false, 1, 0, {push_at_7[0], push_at_7[1], {'r', 0x0038, 0, 13}}},
        {"IM 2",
         false,
         2,
         0xFF,
         {push_at_7[0], push_at_7[1], {'r', 0x12FF, 0x34, 13}, {'r', 0x1300, 0x56, 16}, {'r', 0x5634, 0, 19}}},
        {"IM 0 RST", false, 0, 0xEF, {push_at_7[0], push_at_7[1], {'r', 0x0028, 0, 13}}},
        {"IM 0 CALL",
         false,
         0,
         0xCD2000,
         {{'w', 0x7FFF, 0x01, 13}, {'w', 0x7FFE, 0x00, 16}, {'r', 0x2000, 0, 19}}},
        {"IM 0 JP", false, 0, 0xC32000, {{'r', 0x2000, 0, 12}}},
    };
    for (const order_case& k : cases) {
        SCOPED_TRACE(k.name);
        ready_for_entry(k.im);
        if (k.nmi) {
            cpu.set_line(z80_line_nmi, 1);
            cpu.set_line(z80_line_nmi, 0);
        } else {
            irq(LINE_HOLD, k.vector);
        }
        bus->log.clear();
        bus->logging = true;
        bus->step();
        bus->logging = false;
        EXPECT_EQ(bus->log, k.accesses);
    }
}

TEST_F(Z80Core, AssertedLineIsTakenAgainWhileEnabled) {
    cpu.im = 0;
    cpu.iff1 = cpu.iff2 = 1;
    irq(LINE_ASSERT, 0xFB);  // the device keeps putting EI on the bus
    EXPECT_EQ(bus->step(), 6 + 4);
    EXPECT_EQ(bus->step(), 6 + 4);
    EXPECT_EQ(cpu.pc, 2u);
    EXPECT_EQ(cpu.irq_line, 1);
    cpu.iff1 = 0;
    EXPECT_EQ(bus->step(), 4);
}

TEST_F(Z80Core, RefreshRegisterAndItsBit7) {
    cpu.r = 0xFF;
    cpu.r_bit7 = 0;
    bus->step();
    EXPECT_EQ(cpu.r, 0x00);  // the whole byte counts
    EXPECT_EQ(cpu.r_bit7, 0);

    struct r_case {
        uint8_t a, seen;
    };
    // LD R,A then LD A,R: the two fetches of LD A,R count, bit 7 stays as written.
    for (r_case k : {r_case{0x7F, 0x01}, r_case{0x80, 0x82}, r_case{0xFF, 0x81}, r_case{0x10, 0x12}}) {
        cpu.init();
        bus->poke(0, {0xED, 0x4F, 0xED, 0x5F});
        cpu.reg_a() = k.a;
        bus->step();
        EXPECT_EQ(cpu.r, k.a);
        EXPECT_EQ(cpu.r_bit7, k.a & 0x80);
        bus->step();
        EXPECT_EQ(cpu.reg_a(), k.seen) << int(k.a);
        EXPECT_EQ(cpu.after_ld_a_ir, 1);
    }
}

// ---- save state ----

// A program that keeps flags, the EI delay, interrupts, block moves and
// ports busy.
void load_busy_program(z80_test_bus& b) {
    b.poke(0x0000, {0x31, 0x00, 0xF0,    // LD SP,F000
                    0xED, 0x56,          // IM 1
                    0x3E, 0x05,          // loop: LD A,5
                    0xFE, 0x28,          // CP 28: bits 5 and 3 of F from 0x28, not A
                    0x37,                // SCF (right after flags were computed)
                    0xFB,                // EI
                    0x3F,                // CCF
                    0xF5, 0xF1,          // PUSH AF; POP AF: F reaches memory
                    0x21, 0x00, 0x20,    // LD HL,2000
                    0x11, 0x00, 0x30,    // LD DE,3000
                    0x01, 0x10, 0x00,    // LD BC,0010
                    0xED, 0xB0,          // LDIR
                    0xD3, 0x10,          // OUT (10),A
                    0xDD, 0x34, 0x03,    // INC (IX+3)
                    0xCB, 0x46,          // BIT 0,(HL): bits 5 and 3 from W
                    0xF5, 0xF1,          // PUSH AF; POP AF
                    0x76,                // HALT until an interrupt
                    0x10, 0xE0});        // DJNZ loop
    b.poke(0x0038, {0x3C, 0xFB, 0xED, 0x4D});  // INC A; EI; RETI
    b.poke(0x0066, {0xFD, 0x23, 0xED, 0x45});  // INC IY; RETN
    for (int k = 0; k < 16; ++k) b.ram[0x2000 + k] = uint8_t(k * 7);
    b.cpu.ix = 0x2800;
}

// Line changes at fixed passes of the run loop.
void apply_events(z80_cpu& c, int pass) {
    if (pass % 37 == 12) c.set_line(z80_line_irq, 1);
    if (pass % 37 == 14) c.set_line(z80_line_irq, 0);
    if (pass == 57) c.set_line(z80_line_irq, 1);  // right after the second EI
    if (pass == 59) c.set_line(z80_line_irq, 0);
    if (pass % 53 == 20) c.set_line(z80_line_nmi, 1);
    if (pass % 53 == 21) c.set_line(z80_line_nmi, 0);
}

std::vector<uint8_t> state_of(const z80_cpu& c) {
    state_writer w;
    c.save(w);
    return w.data;
}

TEST(Z80State, BlockLayout) {
    z80_test_bus b;
    z80_cpu& c = b.cpu;
    c.prev_pc = 0x1111;
    c.pc = 0x2222;
    c.hl_alt = 0x3333;
    c.r = 0x44;
    c.xy_keep_prev = 0x28;
    c.xy_keep = 0x00;
    c.irq_line = 1;
    c.wait_line = 0x01020304;
    c.after_ld_a_ir = 1;
    c.ea = 0x5555;
    c.cycles = -3;
    std::vector<uint8_t> s = state_of(c);
    ASSERT_EQ(s.size(), 86u);
    EXPECT_EQ(z80_state_block_size(), 86u);
    auto u32 = [&](size_t at) { return uint32_t(s[at] | s[at + 1] << 8 | s[at + 2] << 16 | uint32_t(s[at + 3]) << 24); };
    EXPECT_EQ(u32(0), 0x1111u);
    EXPECT_EQ(u32(4), 0x2222u);
    EXPECT_EQ(u32(52), 0x3333u);
    EXPECT_EQ(s[56], 0x44);
    EXPECT_EQ(s[58], 0x28);  // xy_keep_prev before xy_keep
    EXPECT_EQ(s[59], 0x00);
    EXPECT_EQ(s[67], 1);  // irq_line
    EXPECT_EQ(u32(68), 0x01020304u);
    EXPECT_EQ(s[77], 1);  // after_ld_a_ir
    EXPECT_EQ(u32(78), 0x5555u);
    EXPECT_EQ(u32(82), uint32_t(-3));

    // A block that runs out zeroes what it cannot fill and flags the reader.
    z80_test_bus other;
    other.cpu.cycles = 77;
    other.cpu.ea = 9;
    state_reader rd(s.data(), 60);
    other.cpu.load(rd);
    EXPECT_TRUE(rd.error);
    EXPECT_EQ(other.cpu.pc, 0x2222u);
    EXPECT_EQ(other.cpu.xy_keep, 0);
    EXPECT_EQ(other.cpu.ea, 0u);
    EXPECT_EQ(other.cpu.cycles, 0);
}

// The whole block, every field with bytes of its own, in the order and at
// the widths the format lists them.
TEST(Z80State, EveryFieldInItsPlace) {
    z80_test_bus b;
    z80_cpu& c = b.cpu;
    block_pattern p;
    p.fields(4, c.prev_pc, c.pc, c.sp, c.af, c.bc, c.de, c.hl, c.ix, c.iy, c.wz, c.af_alt, c.bc_alt, c.de_alt, c.hl_alt);
    p.fields(1, c.r, c.r_bit7, c.xy_keep_prev, c.xy_keep);
    p.fields(1, c.iff1, c.iff2, c.halted, c.im, c.i, c.nmi_line, c.nmi_pending, c.irq_line);
    p.fields(4, c.wait_line, c.busrq_line);
    p.fields(1, c.after_ei, c.after_ld_a_ir);
    p.fields(4, c.ea, c.cycles);
    ASSERT_EQ(p.want.size(), 86u);
    EXPECT_TRUE(same_block(state_of(c), p.want));
}

TEST(Z80State, SaveAndLoadMidRunContinueIdentically) {
    constexpr int passes = 400;
    auto reference = std::make_unique<z80_test_bus>();
    load_busy_program(*reference);
    reference->logging = true;
    for (int p = 0; p < passes; ++p) {
        apply_events(reference->cpu, p);
        reference->step();
    }

    // Saved before passes that follow an EI, an ADD, a pending NMI, a repeat
    // of LDIR, and so on: every point of the first 120 passes.
    for (int at = 0; at < 120; ++at) {
        SCOPED_TRACE(at);
        auto first = std::make_unique<z80_test_bus>();
        load_busy_program(*first);
        first->logging = true;
        for (int p = 0; p < at; ++p) {
            apply_events(first->cpu, p);
            first->step();
        }
        apply_events(first->cpu, at);
        std::vector<uint8_t> saved = state_of(first->cpu);

        auto second = std::make_unique<z80_test_bus>();
        std::memcpy(second->ram, first->ram, sizeof first->ram);
        second->cpu.init();
        state_reader rd(saved.data(), saved.size());
        second->cpu.load(rd);
        ASSERT_TRUE(rd.finished_cleanly());
        second->log = first->log;
        second->logging = true;
        for (int p = at; p < passes; ++p) {
            if (p != at) apply_events(second->cpu, p);
            second->step();
        }
        EXPECT_EQ(state_of(second->cpu), state_of(reference->cpu));
        EXPECT_EQ(std::memcmp(second->ram, reference->ram, sizeof reference->ram), 0);
        EXPECT_TRUE(second->log == reference->log);
    }
}

// ---- under the scheduler ----

// A Z80 in its execute slot, released from reset, with 1 ms quanta.
struct Z80Slot : ::testing::Test {
    scheduler sched;
    cpu_slot slot;
    std::unique_ptr<z80_test_bus> bus = std::make_unique<z80_test_bus>();
    z80_cpu& cpu = bus->cpu;

    void SetUp() override {
        slot.setup(&sched, "soundcpu", 8467200);
        wire_slot(slot, cpu);
        sched.order_slots();
        sched.add_quantum(1000000000000000LL, emu_time_never);
        slot.after_reset();
    }
};

TEST_F(Z80Slot, RunsThroughItsExecuteSlot) {

    bus->poke(0x0000, {0x31, 0x00, 0x80, 0xED, 0x5E, 0xFB, 0x18, 0xFE});  // LD SP; IM 2; EI; JR $
    bus->ram[0x00A0] = 0x00;
    bus->ram[0x00A1] = 0x10;
    bus->poke(0x1000, {0x3C, 0xFB, 0xED, 0x4D});  // INC A; EI; RETI

    struct raise_ctx {
        cpu_slot* slot;
        int fired = 0;
    } ctx{&slot};
    sched_timer* raise = sched.new_timer(
        [](void* u, int32_t) {
            auto* c = static_cast<raise_ctx*>(u);
            c->slot->lines[z80_line_irq].stored_vector = 0xA0;
            c->slot->set_line_state(z80_line_irq, LINE_HOLD);
            c->fired++;
        },
        &ctx, 50);
    emu_time every = time_of_cycles(10000, 8467200);
    raise->arm(every, 0, every);
    sched_timer* stop = sched.new_timer(nullptr, nullptr, 51);
    emu_time end = time_of_cycles(105000, 8467200);
    stop->arm(end, 0, emu_time_never);
    while (sched.base_time < end) sched.run_slice();

    EXPECT_EQ(ctx.fired, 10);
    EXPECT_EQ(cpu.reg_a(), 10);  // one interrupt per hold, each acknowledged
    EXPECT_EQ(slot.lines[z80_line_irq].current_state, LINE_CLEAR);
    EXPECT_GE(slot.total_cycles, 105000u - 32);
    EXPECT_LT(slot.total_cycles, 105000u + 32);
}

// A port write whose callback schedules a synchronised call (as the board's
// latch writes do) sees the cycles used before its own access, ends the slice,
// and the run stops after that instruction with the overshoot counted.
TEST_F(Z80Slot, PortWriteThatEndsTheSliceStopsAfterItsInstruction) {
    sched_timer* stop = sched.new_timer(nullptr, nullptr, 51);
    stop->arm(time_of_cycles(1000, 8467200), 0, emu_time_never);

    struct latch_ctx {
        scheduler* sched;
        emu_time written_at;
        emu_time fired_at;
        int fired = 0;
    } ctx{&sched, {}, {}};
    cpu.user = &ctx;
    cpu.port_write = [](void* u, uint16_t, uint8_t) {
        auto* c = static_cast<latch_ctx*>(u);
        c->written_at = c->sched->now();
        c->sched->sync_call(
            [](void* u2, int32_t) {
                auto* c2 = static_cast<latch_ctx*>(u2);
                c2->fired_at = c2->sched->now();
                c2->fired++;
            },
            c, 0x5A, 20);
    };
    cpu.mem_read = [](void*, uint16_t a) -> uint8_t {
        static const uint8_t code[] = {0x3E, 0x05, 0xD3, 0x10};  // LD A,5; OUT (10),A; then NOPs
        return a < sizeof code ? code[a] : 0x00;
    };
    sched.run_slice();

    EXPECT_EQ(ctx.fired, 1);
    EXPECT_EQ(ctx.written_at, time_of_cycles(14, 8467200));  // 7 + 7 cycles before the port access
    EXPECT_EQ(ctx.fired_at, ctx.written_at);
    EXPECT_EQ(cpu.pc, 4u);  // nothing after the OUT ran
    EXPECT_EQ(slot.total_cycles, 18u);
    EXPECT_EQ(slot.local_time, time_of_cycles(18, 8467200));
}

}  // namespace
