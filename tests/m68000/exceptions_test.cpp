// Interrupts and the special states.
#include <gtest/gtest.h>

#include "m68k_states.h"
#include "tests/m68000/test_machine.h"

namespace {

TEST(M68kInterrupts, LevelsEdgesAndMask) {
    test_machine m;
    m68000_cpu& c = m.cpu;
    c.m_sr = 0x2300;
    c.set_input(4, 1);
    EXPECT_EQ(c.m_int_level, 4u);
    EXPECT_EQ(c.m_int_next_state, 0x04000004u);
    c.m_sr = 0x2400;
    c.set_input(4, 1);
    EXPECT_EQ(c.m_int_next_state, 0u);
    c.m_sr = 0x2000;
    c.set_input(6, 1);
    EXPECT_EQ(c.m_int_level, 6u);
    c.set_input(6, 0);
    EXPECT_EQ(c.m_int_level, 4u);
    c.set_input(4, 2);  // any state but 1 clears
    EXPECT_EQ(c.m_int_level, 0u);
    u32 virq = c.m_virq_state;
    c.set_input(9, 1);
    c.set_input(11, 1);
    EXPECT_EQ(c.m_virq_state, virq);
    c.set_input(0, 1);
    EXPECT_EQ(c.m_virq_state, 1u);
    EXPECT_EQ(c.m_int_level, 0u);

    c.m_sr = 0x2700;
    c.set_input(M68K_LINE_NMI, 1);
    EXPECT_EQ(c.m_nmi_pending, 1u);
    EXPECT_TRUE(c.m_nmi_uses_generic);
    EXPECT_EQ(c.m_int_next_state, 0x07000004u);
    c.m_nmi_pending = 0;
    c.set_input(M68K_LINE_LEVEL7, 1);
    EXPECT_EQ(c.m_nmi_pending, 0u) << "level 7 already asserted: no new edge";
    EXPECT_FALSE(c.m_nmi_uses_generic);
}

TEST(M68kInterrupts, AcknowledgeReportsTheLineAndClearsTheEdge) {
    test_machine m;
    m68000_cpu& c = m.cpu;
    c.m_sr = 0x2700;
    c.set_input(M68K_LINE_NMI, 1);
    m.slot.lines[10].current_state = LINE_HOLD;
    c.m_next_state = c.m_int_next_state;
    m.set_input_calls = 0;
    c.acknowledge_interrupt();
    EXPECT_EQ(m.set_input_calls, 1) << "line 10 cleared through the slot";
    EXPECT_EQ(c.m_nmi_pending, 0u);
    EXPECT_EQ(c.m_int_level, 0u);
}

TEST(M68kSpecial, ResetLoadsStackPointerAndStartAddress) {
    test_machine m;
    m.poke32(0, 0x00fffe00);
    m.poke32(4, 0x00000400);
    m.poke16(0x400, 0x0a3c);
    m.poke16(0x402, 0x00ff);
    m.cpu.m_sr = 0x001f;
    m.cpu.reset();
    EXPECT_EQ(m.step(), 34);
    EXPECT_EQ(m.cpu.m_da[16], 0xfffe00u);
    EXPECT_EQ(m.cpu.m_pc, 0x402u);
    EXPECT_EQ(m.cpu.m_ir, 0x0a3c);
    EXPECT_EQ(m.cpu.m_ird, 0x0a3c);
    EXPECT_EQ(m.cpu.m_irc, 0x00ff);
    EXPECT_EQ(m.cpu.m_sr, 0x271f);
    EXPECT_EQ(m.cpu.m_inst_state, ST_eori_imm8_ccr_df);
}

// Supervisor code at 0x1000 (ORI.B #0,D0 in zeroed RAM), mask 3, SSP 0x10000.
void interrupt_setup(test_machine& m) {
    m.cpu.m_da[16] = 0x10000;
    m.poke32(0x70, 0x2000);  // autovector of level 4
    m.enter(0x1000, 0x2300);
}

TEST(M68kInterrupts, LevelFourFrameAndVector) {
    test_machine m;
    interrupt_setup(m);
    m.ack_without_wait = true;
    m.cpu.set_input(4, 1);
    m.step();  // ORI.B #0,D0 latches the interrupt
    EXPECT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
    s32 cycles = m.step();
    EXPECT_EQ(cycles, 44);
    EXPECT_EQ(m.peek16(0xfffe), 0x1004) << "return address low: the instruction not yet run";
    EXPECT_EQ(m.peek16(0xfffc), 0x0000);
    EXPECT_EQ(m.peek16(0xfffa), 0x2304) << "old SR, Z from ORI.B #0,D0";
    EXPECT_EQ(m.cpu.m_da[16], 0xfffau);
    EXPECT_EQ(m.cpu.m_sr & SR_I, 0x0400);
    EXPECT_EQ(m.cpu.m_pc, 0x2002u);
    EXPECT_EQ(m.cpu.m_int_vector, 0x70u);
}

// 44 cycles plus the acknowledge's wait for the E clock: begun at cycle 8
// (after ORI.B), the interrupt reads the acknowledge at cycle 18; the bus
// holds it until cycle 30 and charges one more, 13 in all.
TEST(M68kInterrupts, AcknowledgeWaitAddsItsCycles) {
    test_machine m;
    interrupt_setup(m);
    m.cpu.set_input(4, 1);
    m.step();  // ORI.B #0,D0, 8 cycles
    ASSERT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
    // The slot's clock as a timeslice begun at cycle 8 shows it.
    m.slot.total_cycles = 8;
    m.slot.cycles_running = 1 << 20;
    EXPECT_EQ(m.step(), 44 + 13);
    EXPECT_EQ(m.cpu.m_last_vpa_time, 30u);
    EXPECT_EQ(m.cpu.m_pc, 0x2002u);
}

TEST(M68kInterrupts, HeldLevelIsTakenOnce) {
    test_machine m;
    interrupt_setup(m);
    m.poke32(0x78, 0x3000);  // level 6
    m.poke16(0x3000, 0x027c);  // ANDI #$f8ff,SR: back to mask 0 in the handler
    m.poke16(0x3002, 0xf8ff);
    m.slot.lines[6].current_state = LINE_HOLD;
    m.cpu.set_input(6, 1);
    m.step();
    m.step();  // the interrupt, acknowledged: the hold is cleared
    EXPECT_EQ(m.cpu.m_int_level, 0u);
    m.step();  // ANDI lowers the mask; nothing is pending any more
    EXPECT_NE(m.cpu.m_inst_state, S_INTERRUPT);
}

TEST(M68kInterrupts, RaisedWhileStoppedBeforeTheLatchIsTakenAfterThisInstruction) {
    test_machine m;
    interrupt_setup(m);
    m.poke16(0x1000, 0x0010);  // ORI.B #1,(A0): the latch comes before its write
    m.poke16(0x1002, 0x0001);
    m.cpu.m_da[8] = 0x4000;
    m.enter(0x1000, 0x2300);
    m.run(12);  // stops after the closing fetch, before the latch
    ASSERT_EQ(m.cpu.m_inst_substate, 6);
    m.cpu.set_input(4, 1);
    m.run(5);  // the write and the end of the instruction, then the interrupt begins
    EXPECT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
}

TEST(M68kInterrupts, RaisedAfterTheLatchIsTakenAfterTheNextInstruction) {
    test_machine m;
    interrupt_setup(m);
    m.poke16(0x1000, 0x0010);
    m.poke16(0x1002, 0x0001);
    m.cpu.m_da[8] = 0x4000;
    m.enter(0x1000, 0x2300);
    m.run(16);  // stops at the write, after the latch
    ASSERT_EQ(m.cpu.m_inst_substate, 8);
    m.cpu.set_input(4, 1);
    m.cpu.m_icount = 1;
    resumable_handlers[m.cpu.m_inst_state](m.cpu);
    EXPECT_EQ(m.cpu.m_inst_state, ST_ori_b_imm8_ds_df) << "the next instruction runs first";
    m.step();
    EXPECT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
}

TEST(M68kInterrupts, RedoneAcknowledgeIsNotRepeated) {
    test_machine m;
    interrupt_setup(m);
    m.slot.lines[4].current_state = LINE_HOLD;
    m.cpu.set_input(4, 1);
    m.step();
    ASSERT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
    // 12 cycles reach the acknowledge read with too few left for the wait.
    m.set_input_calls = 0;
    m.run(12);
    ASSERT_EQ(m.cpu.m_inst_substate, 3);
    EXPECT_EQ(m.set_input_calls, 1) << "acknowledged once";
    m.slot.lines[4].current_state = LINE_HOLD;  // a second acknowledge would clear it again
    m.run(100);
    EXPECT_EQ(m.set_input_calls, 1);
    EXPECT_EQ(m.cpu.m_int_vector, 0x70u);
    EXPECT_EQ(m.peek16(0xfffa), 0x2304) << "old SR, Z from ORI.B #0,D0";
}

TEST(M68kSpecial, IllegalAndTraceReturnAddresses) {
    test_machine m;
    m.cpu.m_da[16] = 0x8000;
    m.poke16(0x1000, 0x4afc);
    m.poke32(0x10, 0x2000);
    m.enter(0x1000, 0x2000);
    ASSERT_EQ(m.cpu.m_inst_state, S_ILLEGAL);
    EXPECT_EQ(m.step(), 34);
    EXPECT_EQ(m.peek16(0x7ffc), 0x0000);
    EXPECT_EQ(m.peek16(0x7ffe), 0x1000) << "the address of the illegal opcode";

    // ORI #$8000,SR sets T: the next instruction runs, then the trace.
    test_machine t;
    t.cpu.m_da[16] = 0x8000;
    t.poke16(0x1000, 0x007c);
    t.poke16(0x1002, 0x8000);
    t.poke32(0x24, 0x3000);
    t.enter(0x1000, 0x2000);
    t.step();
    EXPECT_EQ(t.cpu.m_inst_state, ST_ori_b_imm8_ds_df);
    t.step();  // ORI.B #0,D0 at 0x1004
    EXPECT_EQ(t.cpu.m_inst_state, S_TRACE);
    t.step();
    EXPECT_EQ(t.peek16(0x7ffc), 0x0000);
    EXPECT_EQ(t.peek16(0x7ffe), 0x1008) << "the address of the next instruction";
    EXPECT_EQ(t.peek16(0x7ffa), 0xa004) << "old SR with T, and Z from ORI.B #0,D0";
    EXPECT_EQ(t.cpu.m_sr & SR_T, 0);
    EXPECT_EQ(t.cpu.m_pc, 0x3002u);
}

TEST(M68kSpecial, OddSupervisorStackRepeatsTheAddressError) {
    test_machine m;
    m.cpu.m_da[16] = 0x8001;
    m.poke16(0x1000, 0x4afc);
    m.enter(0x1000, 0x2000);
    EXPECT_EQ(m.step(), 12);
    EXPECT_EQ(m.cpu.m_inst_state, S_ADDRESS_ERROR);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(m.step(), 12);
        EXPECT_EQ(m.cpu.m_inst_state, S_ADDRESS_ERROR);
    }
}

TEST(M68kSpecial, AddressErrorFrame) {
    test_machine m;
    m.cpu.m_da[16] = 0x8000;
    m.cpu.m_da[8] = 0x5001;
    m.poke16(0x1000, 0x0050);  // ORI.W #1,(A0) with A0 odd
    m.poke16(0x1002, 0x0001);
    m.poke32(0x0c, 0x2000);
    m.enter(0x1000, 0x2000);
    EXPECT_EQ(m.step(), 12);
    ASSERT_EQ(m.cpu.m_inst_state, S_ADDRESS_ERROR);
    EXPECT_EQ(m.step(), 50);
    EXPECT_EQ(m.cpu.m_da[16], 0x8000u - 14);
    EXPECT_EQ(m.peek16(0x7ff2), (0x0050 & 0xffe0) | 0x11 | SSW_S) << "status word";
    EXPECT_EQ(m.peek16(0x7ff4), 0x0000);
    EXPECT_EQ(m.peek16(0x7ff6), 0x5001) << "faulting address";
    EXPECT_EQ(m.peek16(0x7ff8), 0x0050) << "opcode";
    EXPECT_EQ(m.peek16(0x7ffa), 0x2000) << "old SR";
    EXPECT_EQ(m.peek16(0x7ffe), 0x1004) << "the prefetch address at the fault";
    EXPECT_EQ(m.cpu.m_pc, 0x2002u);
}

TEST(M68kSpecial, PostRunBusError) {
    test_machine m;
    m.cpu.m_da[16] = 0x8000;
    m.poke32(0x08, 0x2000);
    m.enter(0x1000, 0x2000);
    m.cpu.m_post_run = PR_BERR;
    m.cpu.m_post_run_cycles = 60;  // 10 for the post-run, 50 for the exception
    m.run(8);
    EXPECT_EQ(m.cpu.m_post_run, u32(PR_NONE));
    EXPECT_EQ(m.cpu.m_ipc, 0x1000u) << "special states leave m_ipc alone";
    EXPECT_EQ(m.cpu.m_da[16], 0x8000u - 14);
    EXPECT_EQ(m.cpu.m_pc, 0x2002u);
}

TEST(M68kSpecial, DoubleFaultTakesEverySlice) {
    test_machine m;
    m.cpu.m_inst_state = S_DOUBLE_FAULT;
    m.cpu.m_pc = 0x1002;
    for (int i = 0; i < 3; i++) {
        m.run(1000);
        EXPECT_EQ(m.cpu.m_icount, 0);
        EXPECT_EQ(m.cpu.m_count_before_instruction_step, 0);
        EXPECT_EQ(m.cpu.m_inst_state, S_DOUBLE_FAULT);
        EXPECT_EQ(m.cpu.m_pc, 0x1002u);
    }
    m.cpu.m_inst_substate = 1;
    m.cpu.m_icount = 10;
    resumable_handlers[S_DOUBLE_FAULT](m.cpu);
    EXPECT_EQ(m.cpu.m_icount, 10) << "the twin acts only at substate 0";
}

TEST(M68kSpecial, PrivilegeViolationSpendsNothing) {
    test_machine m;
    m.poke16(0x1000, 0x027c);  // ANDI #x,SR in user mode
    m.enter(0x1000, 0x0000);
    EXPECT_EQ(m.step(), 0);
    EXPECT_EQ(m.cpu.m_inst_state, S_PRIVILEDGE);
    EXPECT_EQ(m.cpu.m_pc, 0x1002u);
}

TEST(M68kStatus, SrFormsSwitchStackAndInterrupts) {
    test_machine m;
    m.poke16(0x1000, 0x027c);  // ANDI #$dfff,SR
    m.poke16(0x1002, 0xdfff);
    m.enter(0x1000, 0x2700);
    EXPECT_EQ(m.step(), 20);
    EXPECT_EQ(m.cpu.m_sp, 15u);

    test_machine n;
    n.poke16(0x1000, 0x007c);  // ORI #$0700,SR over a pending level 6
    n.poke16(0x1002, 0x0700);
    n.enter(0x1000, 0x2000);
    n.cpu.set_input(6, 1);
    n.step();
    EXPECT_NE(n.cpu.m_inst_state, S_INTERRUPT);

    test_machine o;
    o.poke16(0x1000, 0x027c);  // ANDI #$f8ff,SR under a pending level 4
    o.poke16(0x1002, 0xf8ff);
    o.enter(0x1000, 0x2700);
    o.cpu.set_input(4, 1);
    o.step();
    EXPECT_EQ(o.cpu.m_inst_state, S_INTERRUPT);
}

}  // namespace

namespace {

// Special-state sequences cut at every memory access (going on after it,
// or with the bus asking for a redo), saved and loaded at the cut and
// finished by the twin, end exactly as an uninterrupted run, 4 cycles more
// per redo.
struct Outcome {
    std::vector<u8> regs;  // the saved block, cycle count and redo flag cleared
    std::vector<u16> mem;
    s64 cycles;
    int accesses;
};

Outcome run_sequence(void (*setup)(test_machine&), int stop_at, bool redo) {
    test_machine m;
    setup(m);
    m.stop_at = stop_at;
    m.stop_redo = redo;
    const s32 budget = 100000;
    m.cpu.m_icount = budget;
    full_handlers[m.cpu.m_inst_state](m.cpu);
    s64 cycles = budget - m.cpu.m_icount;
    if (m.cpu.m_inst_substate != 0) {
        EXPECT_TRUE(m.save_and_reload());
        m.cpu.m_icount = budget;
        resumable_handlers[m.cpu.m_inst_state](m.cpu);
        cycles += budget - m.cpu.m_icount + (redo ? 4 : 0);
    }
    Outcome o;
    m.cpu.m_icount = 0;
    m.cpu.m_access_to_be_redone = 0;
    state_writer w;
    m.cpu.save_state(w);
    o.regs = w.data;
    o.mem = m.mem;
    o.cycles = cycles - m.removed_cycles;
    o.accesses = m.access_count;
    return o;
}

void reset_setup(test_machine& m) {
    m.poke32(0, 0x00fffe00);
    m.poke32(4, 0x00000400);
    m.cpu.reset();
}
void interrupt_setup_level2(test_machine& m) {
    m.ack_without_wait = true;
    m.cpu.m_da[16] = 0x10000;
    m.poke32(0x68, 0x2000);
    m.enter(0x1000, 0x2100);
    m.cpu.set_input(2, 1);
    m.cpu.m_next_state = m.cpu.m_int_next_state;
    m.cpu.m_inst_state = S_INTERRUPT;
}
void trace_setup(test_machine& m) {
    m.cpu.m_da[16] = 0x10000;
    m.poke32(0x24, 0x2000);
    m.enter(0x1000, 0xa000);
    m.cpu.m_inst_state = S_TRACE;
}
void bus_error_setup(test_machine& m) {
    m.cpu.m_da[16] = 0x10000;
    m.poke32(0x08, 0x2000);
    m.enter(0x1000, 0x0004);
    m.cpu.m_aob = 0x123457;
    m.cpu.m_base_ssw = 0x11;
    m.cpu.m_inst_state = S_BUS_ERROR;
}

TEST(M68kSpecial, SequencesResumeExactlyAtEveryAccess) {
    struct {
        const char* name;
        void (*setup)(test_machine&);
    } cases[] = {{"reset", reset_setup},
                 {"interrupt", interrupt_setup_level2},
                 {"trace", trace_setup},
                 {"bus error", bus_error_setup}};
    for (auto& c : cases) {
        Outcome ref = run_sequence(c.setup, -1, false);
        for (int i = 0; i < ref.accesses; i++) {
            for (bool redo : {false, true}) {
                Outcome o = run_sequence(c.setup, i, redo);
                std::string where = std::string(c.name) + " stopped at access " + std::to_string(i) + (redo ? " (redo)" : "");
                EXPECT_EQ(o.cycles, ref.cycles + (redo ? 4 : 0)) << where;
                EXPECT_TRUE(o.regs == ref.regs) << where;
                EXPECT_TRUE(o.mem == ref.mem) << where;
            }
        }
    }
}

}  // namespace
