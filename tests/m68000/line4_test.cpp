// Line 4 on the test machine, beyond what the instruction vectors show: a
// level held back by the mask taken right after MOVE to SR or RTE lowers
// it, a level raised while an instruction is stopped before or after its
// next-state latch, the trace after RTE by the T bit before and after it, STOP waiting
// for a level above the mask it loads, RESET's length, the privileged forms
// in user mode, and CLR, MOVE from SR and MOVEM stopped by a write that
// ends the timeslice (as the sound latches and the Z80 control word do on
// the board), saved there and finished by the twin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "m68k_states.h"
#include "tests/m68000/test_machine.h"

namespace {

const u32 PC = 0x1000;
const u32 SSP = 0x8000;
const u32 USP = 0x6000;
const u32 RETURN = 0x3000;      // where RTE returns to
const u32 HANDLER = 0x2000;     // every exception handler
const u16 ORI_B_0_D0 = 0x0000;  // zeroed memory: ORI.B #0,D0, 8 cycles

// Supervisor stack at SSP, user stack at USP, every exception vector at
// HANDLER, the instruction words at PC, an RTE frame (SR, RETURN) on the
// supervisor stack; interrupts acknowledged at once.
void setup(test_machine& m, std::vector<u16> code, u16 sr, u16 stacked_sr = 0x2700) {
    m.ack_without_wait = true;
    m.cpu.m_da[15] = USP;
    m.cpu.m_da[16] = SSP;
    for (u32 v = 2; v < 64; v++) m.poke32(v * 4, HANDLER);
    u32 a = PC;
    for (u16 w : code) {
        m.poke16(a, w);
        a += 2;
    }
    m.poke16(SSP, stacked_sr);
    m.poke32(SSP + 2, RETURN);
    m.enter(PC, sr);
}

// The frame an interrupt, trace or privilege violation leaves on the
// supervisor stack: the status register and the return address.
struct Frame {
    u16 sr;
    u32 pc;
};
Frame frame(const test_machine& m) {
    const u32 sp = m.cpu.m_da[16];
    return {m.peek16(sp), u32(m.peek16(sp + 2)) << 16 | m.peek16(sp + 4)};
}

// MOVE to SR and RTE set a new mask at their end: a level above it that was
// held back is taken right after the instruction, with the address of the
// next instruction (or RTE's return address) stacked; a level at or below
// it waits.
TEST(M68kLine4, LoweringTheMaskTakesAPendingLevelRightAfterTheInstruction) {
    struct {
        const char* what;
        std::vector<u16> code;
        u16 stacked_sr;
        bool taken;
        u32 next;  // the next instruction, or the return address stacked
        u16 new_sr;
    } rows[] = {
        {"MOVE #$2000,SR", {0x46fc, 0x2000}, 0x2700, true, PC + 4, 0x2000},
        {"MOVE #$2300,SR", {0x46fc, 0x2300}, 0x2700, true, PC + 4, 0x2300},
        {"MOVE #$2400,SR", {0x46fc, 0x2400}, 0x2700, false, PC + 4, 0x2400},
        {"RTE to mask 0", {0x4e73}, 0x2000, true, RETURN, 0x2000},
        {"RTE to mask 3 in user mode", {0x4e73}, 0x0300, true, RETURN, 0x0300},
        {"RTE to mask 4", {0x4e73}, 0x2400, false, RETURN, 0x2400},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        setup(m, r.code, 0x2700, r.stacked_sr);
        m.cpu.set_input(4, 1);
        m.step();
        EXPECT_EQ(m.cpu.m_sr, r.new_sr);
        if (!r.taken) {
            EXPECT_EQ(m.cpu.m_inst_state, m.cpu.decode_table[m.peek16(r.next)]);
            EXPECT_EQ(m.cpu.m_pc, r.next + 2);
            continue;
        }
        ASSERT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
        m.step();
        Frame f = frame(m);
        EXPECT_EQ(f.pc, r.next);
        EXPECT_EQ(f.sr, r.new_sr);
        EXPECT_EQ(m.cpu.m_sr & (SR_S | SR_I), SR_S | 0x0400);
        EXPECT_EQ(m.cpu.m_pc, HANDLER + 2);
    }
}

// Trace follows the T bit an instruction starts with: an RTE that sets T
// is not traced itself, the instruction it returns to is; an RTE that
// clears T is traced, with its return address and the new SR stacked.
TEST(M68kLine4, TraceAfterRteFollowsTheTBitItStartsWith) {
    {
        SCOPED_TRACE("RTE setting T");
        test_machine m;
        setup(m, {0x4e73}, 0x2700, 0xa700);
        m.step();
        ASSERT_EQ(m.cpu.m_inst_state, m.cpu.decode_table[ORI_B_0_D0]) << "the instruction at the return address first";
        m.step();
        ASSERT_EQ(m.cpu.m_inst_state, S_TRACE);
        m.step();
        Frame f = frame(m);
        EXPECT_EQ(f.pc, RETURN + 4);
        EXPECT_EQ(f.sr, 0xa704) << "T, and Z from ORI.B #0,D0";
        EXPECT_EQ(m.cpu.m_sr & SR_T, 0);
    }
    {
        SCOPED_TRACE("RTE clearing T");
        test_machine m;
        setup(m, {ORI_B_0_D0, 0x0000, 0x4e73}, 0xa700, 0x2700);
        m.step();  // the instruction before RTE ends with T set: RTE is traced
        ASSERT_EQ(m.cpu.m_inst_state, ST_rte_df);
        m.step();
        ASSERT_EQ(m.cpu.m_inst_state, S_TRACE);
        m.step();
        Frame f = frame(m);
        EXPECT_EQ(f.pc, RETURN);
        EXPECT_EQ(f.sr, 0x2700);
        EXPECT_EQ(m.cpu.m_pc, HANDLER + 2);
    }
}

// A level raised while an instruction is stopped at an access before its
// next-state latch is taken right after the instruction, one raised at a
// later access only after the next instruction. The latch comes right
// before a closing prefetch that is the last access (TAS, MOVEM, RTE, and
// PEA (xxx).L, which pushes before it), right after one that a write
// follows (CLR, MOVE from SR), and between the two words of a push (PEA
// (An) and d16(An)).
TEST(M68kLine4, InterruptRaisedWhileStoppedBeforeOrAfterTheLatch) {
    struct {
        const char* what;
        std::vector<u16> code;
        int accesses;
        int after_latch;  // the first access stopped at after the latch
    } rows[] = {
        {"CLR.B (A0)", {0x4210}, 3, 2},
        {"MOVE SR,(xxx).L", {0x40f9, 0x0000, 0x5000}, 5, 4},
        {"PEA (A0)", {0x4850}, 3, 2},
        {"PEA d16(A0)", {0x4868, 0x0010}, 4, 3},
        {"PEA (xxx).L", {0x4879, 0x0000, 0x5000}, 5, 4},
        {"TAS (A0)", {0x4ad0}, 3, 2},
        {"MOVEM.W D0-D1,(xxx).L", {0x48b9, 0x0003, 0x0000, 0x5000}, 6, 5},
        {"RTE", {0x4e73}, 5, 4},
    };
    for (auto& r : rows) {
        for (int k = 0; k < r.accesses; k++) {
            SCOPED_TRACE(testing::Message() << r.what << " stopped at access " << k);
            test_machine m;
            setup(m, r.code, 0x2000, 0x2000);
            m.cpu.m_da[8] = 0x4000;
            m.stop_at = k;
            const u16 state = m.cpu.m_inst_state;
            m.step();
            ASSERT_NE(m.cpu.m_inst_substate, 0);
            m.cpu.set_input(4, 1);
            m.cpu.m_icount = 1000;
            resumable_handlers[state](m.cpu);
            ASSERT_EQ(m.cpu.m_inst_substate, 0);
            EXPECT_EQ(m.access_count, r.accesses);
            if (k < r.after_latch) {
                EXPECT_EQ(m.cpu.m_inst_state, S_INTERRUPT) << "taken right after the instruction";
                continue;
            }
            ASSERT_NE(m.cpu.m_inst_state, S_INTERRUPT) << "the next instruction first";
            m.step();
            EXPECT_EQ(m.cpu.m_inst_state, S_INTERRUPT);
        }
    }
}

// STOP loads its word into SR and waits, spending the slice, until a level
// above the new mask comes; the interrupt stacks the new SR and the
// address after STOP. With S clear in its word the 68000 waits in user
// mode and the interrupt still runs on the supervisor stack.
TEST(M68kLine4, StopWaitsForALevelAboveTheMaskItLoads) {
    struct {
        const char* what;
        u16 word;
        int level;  // raised while stopped
        bool wakes;
    } rows[] = {
        {"STOP #$2000, level 4", 0x2000, 4, true},
        {"STOP #$2700, level 4", 0x2700, 4, false},
        {"STOP #$2700, level 7", 0x2700, 7, true},
        {"STOP #$0000 (S clear), level 1", 0x0000, 1, true},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        setup(m, {0x4e72, r.word}, 0x2700);
        for (int slice = 0; slice < 3; slice++) {
            m.run(400);
            EXPECT_EQ(m.cpu.m_inst_state, ST_stop_i16u_df);
        }
        EXPECT_EQ(m.cpu.m_sr, r.word);
        EXPECT_EQ(m.cpu.m_sp, (r.word & SR_S) ? 16u : 15u);
        m.cpu.set_input(r.level, 1);
        m.run(200);
        if (!r.wakes) {
            EXPECT_EQ(m.cpu.m_inst_state, ST_stop_i16u_df);
            continue;
        }
        EXPECT_NE(m.cpu.m_inst_state, ST_stop_i16u_df);
        EXPECT_EQ(m.cpu.m_da[16], SSP - 6);
        Frame f = frame(m);
        EXPECT_EQ(f.pc, PC + 4);
        EXPECT_EQ(f.sr, r.word);
        EXPECT_TRUE(m.cpu.m_sr & SR_S);
    }
}

// RESET: 132 cycles, the registers as they were, then the next instruction.
TEST(M68kLine4, ResetTakes132CyclesAndChangesNoRegister) {
    test_machine m;
    setup(m, {0x4e70}, 0x2700);
    for (int r = 0; r < 15; r++) m.cpu.m_da[r] = 0x11111111u * u32(r + 1);
    std::vector<u32> before(m.cpu.m_da, m.cpu.m_da + 17);
    EXPECT_EQ(m.step(), 132);
    EXPECT_EQ(std::vector<u32>(m.cpu.m_da, m.cpu.m_da + 17), before);
    EXPECT_EQ(m.cpu.m_sr, 0x2700);
    EXPECT_EQ(m.cpu.m_pc, PC + 4);
    EXPECT_EQ(m.cpu.m_inst_state, m.cpu.decode_table[ORI_B_0_D0]);
}

// In user mode the privileged forms spend nothing and take the privilege
// violation, which stacks their own address; MOVE from SR and MOVE to CCR
// are not privileged on the 68000.
TEST(M68kLine4, PrivilegedFormsInUserMode) {
    struct {
        const char* what;
        std::vector<u16> code;
        bool privileged;
    } rows[] = {
        {"MOVE #$2000,SR", {0x46fc, 0x2000}, true},
        {"MOVE D0,SR", {0x46c0}, true},
        {"RTE", {0x4e73}, true},
        {"STOP #$2000", {0x4e72, 0x2000}, true},
        {"RESET", {0x4e70}, true},
        {"MOVE A0,USP", {0x4e60}, true},
        {"MOVE USP,A0", {0x4e68}, true},
        {"MOVE SR,D0", {0x40c0}, false},
        {"MOVE #$1f,CCR", {0x44fc, 0x001f}, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        test_machine m;
        setup(m, r.code, 0x0000);
        if (!r.privileged) {
            EXPECT_GT(m.step(), 0);
            EXPECT_NE(m.cpu.m_inst_state, S_PRIVILEDGE);
            EXPECT_EQ(m.cpu.m_sp, 15u);
            continue;
        }
        EXPECT_EQ(m.step(), 0);
        ASSERT_EQ(m.cpu.m_inst_state, S_PRIVILEDGE);
        m.step();
        Frame f = frame(m);
        EXPECT_EQ(f.pc, PC);
        EXPECT_EQ(f.sr, 0x0000);
        EXPECT_EQ(m.cpu.m_da[15], USP) << "the user stack untouched";
        EXPECT_EQ(m.cpu.m_pc, HANDLER + 2);
    }
}

// ---- A write that ends the timeslice ---------------------------------------

const u32 LATCH = 0xc00002;  // a write here ends the slice, as a sound latch's does

// The state block with the cycle count and the redo flag left out.
std::vector<u8> record(m68000_cpu& c) {
    c.m_icount = 0;
    c.m_access_to_be_redone = 0;
    state_writer w;
    c.save_state(w);
    return w.data;
}

// The test machine's write, and at LATCH, once, what the scheduler's
// end_slice does to the running CPU: the cycles left go, the count is 0.
bool end_slice_armed = false;
void latch_write16(void* ctx, u32 address, u16 data, u16 mask) {
    test_machine* t = static_cast<test_machine*>(ctx);
    test_machine::write16(ctx, address, data, mask);
    if ((address & 0xfffffe) == LATCH && end_slice_armed) {
        end_slice_armed = false;
        t->removed_cycles += t->cpu.m_icount;
        t->cpu.m_icount = 0;
    }
}

struct LatchRun {
    std::vector<u8> regs;
    std::vector<u16> mem;
    s64 cycles = 0;
    int accesses_before_stop = -1;  // accesses made when the slice ended
    u16 stopped_at = 0;             // the resume number it stopped with
};

// The instruction at PC with the slice ended by the write to LATCH (the
// scheduler's end_slice: the cycles left go, the count is 0), the state
// saved there and loaded into a scrambled record, and the twin finishing
// it; or, with end_slice false, run through.
LatchRun run_with_latch(const std::vector<u16>& code, bool end_slice) {
    test_machine m;
    setup(m, code, 0x2700);
    m.cpu.m_da[0] = 0x1234abcd;
    m.cpu.m_da[1] = 0x5678ef01;
    m.cpu.m_isr = m.cpu.m_sr = 0x2715;
    end_slice_armed = end_slice;
    m.cpu.bus.write16 = latch_write16;
    m.cpu.m_bus_write16 = latch_write16;
    m.cpu.m_da[8] = LATCH + 1;  // CLR.B (A0): the low lane

    LatchRun out;
    const s32 budget = 100000;
    m.cpu.m_icount = budget;
    m.cpu.m_ipc = m.cpu.m_pc - 2;
    m.cpu.m_irdi = m.cpu.m_ird;
    full_handlers[m.cpu.m_inst_state](m.cpu);
    out.cycles = budget - m.cpu.m_icount;
    if (m.cpu.m_inst_substate != 0) {
        out.accesses_before_stop = m.access_count;
        out.stopped_at = m.cpu.m_inst_substate;
        EXPECT_TRUE(m.save_and_reload());
        m.cpu.m_icount = budget;
        resumable_handlers[m.cpu.m_inst_state](m.cpu);
        out.cycles += budget - m.cpu.m_icount;
    }
    out.cycles -= m.removed_cycles;
    out.regs = record(m.cpu);
    out.mem = m.mem;
    return out;
}

// CLR, MOVE from SR and MOVEM (its first word of two) write to the latch:
// the slice ends at that write's yield test, before any further access;
// the twin of the saved state ends the instruction as an uninterrupted run
// does, in the same cycles.
TEST(M68kLine4, AWriteThatEndsTheSliceStopsTheInstructionThere) {
    struct {
        const char* what;
        std::vector<u16> code;
        int accesses;  // up to and including the latch write: extension words, reads
    } rows[] = {
        // The address, the read the 68000 makes first, the prefetch, the write.
        {"CLR.W (xxx).L", {0x4279, 0x00c0, 0x0002}, 5},
        {"MOVE SR,(xxx).L", {0x40f9, 0x00c0, 0x0002}, 5},
        // The address, the word after it, the first of two writes.
        {"MOVEM.W D0-D1,(xxx).L", {0x48b9, 0x0003, 0x00c0, 0x0002}, 4},
        {"CLR.B (A0)", {0x4210}, 3},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        LatchRun ref = run_with_latch(r.code, false);
        ASSERT_EQ(ref.accesses_before_stop, -1);
        LatchRun cut = run_with_latch(r.code, true);
        EXPECT_EQ(cut.accesses_before_stop, r.accesses) << "no access after the latch write";
        EXPECT_NE(cut.stopped_at, 0);
        EXPECT_EQ(cut.cycles, ref.cycles);
        EXPECT_TRUE(cut.regs == ref.regs);
        EXPECT_TRUE(cut.mem == ref.mem);
    }
}

}  // namespace
