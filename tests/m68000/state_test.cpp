// The 68000's block of the machine state, and instructions cut by the end
// of a timeslice.
#include <gtest/gtest.h>

#include <algorithm>

#include "m68k_states.h"
#include "tests/support/state_bytes.h"
#include "tests/m68000/hash_bus.h"
#include "tests/m68000/test_machine.h"

namespace {

// A program of line-0 instructions with memory operands, looping forever
// through the illegal-instruction exception.
void load_program(test_machine& m) {
    const u16 prog[] = {
        0x207c, 0x0000, 0x3000,  // MOVEA.L #$3000,A0: BCLR below moves it on
        0x0690, 0x1234, 0x5678,  // ADDI.L #$12345678,(A0)
        0x0a28, 0x00ff, 0x0004,  // EORI.B #$ff,4(A0)
        0x0c70, 0x0010, 0x1006,  // CMPI.W #$10,6(A0,D1.W)
        0x0198,                  // BCLR D0,(A0)+
        0x01c8, 0x0008,          // MOVEP.L D0,8(A0)
        0x08a8, 0x0003, 0x0002,  // BCLR #3,2(A0)
        0x0280, 0x00ff, 0xff00,  // ANDI.L #$00ffff00,D0
        0x4afc,                  // ILLEGAL: to the handler, which jumps back
    };
    u32 a = 0x1000;
    for (u16 w : prog) {
        m.poke16(a, w);
        a += 2;
    }
    m.poke32(0x10, 0x1000);  // illegal-instruction vector: back to the start
    m.cpu.m_da[8] = 0x3000;
    m.cpu.m_da[0] = 0x8000002a;
    m.cpu.m_da[1] = 0x0002;
    m.cpu.m_da[16] = 0x8000;
    m.enter(0x1000, 0x2700);
}

std::vector<u8> save(const m68000_cpu& c) {
    state_writer w;
    c.save_state(w);
    return w.data;
}

TEST(M68kState, BlockIs197Bytes) {
    test_machine m;
    EXPECT_EQ(save(m.cpu).size(), 197u);
    EXPECT_EQ(m68k_state_block_size(), 197u);
}

// Slices of every length from 1 to 40 cycles, with a save and load into a
// second machine between each pair: the same bus traffic and the same
// machine state as one long run.
TEST(M68kState, SavedAndLoadedBetweenSlicesRunsTheSame) {
    test_machine ref;
    load_program(ref);
    ref.keep_log = true;
    const int total = 4000;
    ref.run(total);
    // The reference went round the program's loop (184 cycles: 12 + 28 +
    // 20 + 18 + 12 + 24 + 20 + 16, and 34 for the illegal instruction) 21
    // times, fetching the vector each time; the 22nd round ends before it.
    int vector_reads = 0;
    for (u64 a : ref.log) vector_reads += (a & 0xffffff) == 0x10 && !(a >> 56);
    EXPECT_EQ(vector_reads, 21);
    const std::vector<u8> ref_block = save(ref.cpu);
    for (int slice = 1; slice <= 40; slice++) {
        // Two devices on one bus take turns.
        test_machine m;
        load_program(m);
        m.keep_log = true;
        m68000_cpu alt;
        alt.init();
        alt.bus = m.cpu.bus;
        alt.start();
        m68000_cpu* cur = &m.cpu;
        m68000_cpu* other = &alt;
        int done = 0;
        while (done < total) {
            int n = std::min(slice, total - done);
            cur->m_icount = n;
            cur->run();
            done += n;
            std::vector<u8> block = save(*cur);
            m68k_scramble_record(*other, 0x5a);
            state_reader rdr(block.data(), block.size());
            other->load_state(rdr);
            ASSERT_TRUE(rdr.finished_cleanly());
            std::swap(cur, other);
        }
        EXPECT_TRUE(save(*cur) == ref_block) << "slice " << slice;
        EXPECT_TRUE(m.log == ref.log) << "slice " << slice;
        EXPECT_TRUE(m.mem == ref.mem) << "slice " << slice;
    }
}

// The block's byte layout: the fields whose place or width is easy to get
// wrong, each at its offset, little-endian.
TEST(M68kState, FieldsSitAtTheirOffsets) {
    test_machine m;
    m68000_cpu& c = m.cpu;
    c.m_da[16] = 0x01020304;
    c.m_ipc = 0x11121314;
    c.m_movems = 0x0000000f;
    c.m_isr = 0x2122;
    c.m_ssw = 0x3132;
    c.m_dcr = 0x41;
    c.m_virq_state = 0x51525354;
    c.m_int_next_state = 0x07000004;
    c.m_nmi_uses_generic = 1;
    c.m_last_vpa_time = 0x6162636465666768ull;
    c.m_access_to_be_redone = 1;
    c.m_inst_state = 0x0203;
    c.m_inst_substate = 0x0405;
    c.m_next_state = 0x05000004;
    c.m_post_run = 0x01;
    c.m_post_run_cycles = 0x71727374;
    std::vector<u8> b = save(c);
    ASSERT_EQ(b.size(), 197u);
    auto at = [&](size_t off, int bytes) {
        u64 v = 0;
        for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b[off + size_t(i)];
        return v;
    };
    struct {
        const char* field;
        size_t offset;
        int bytes;
        u64 value;
    } fields[] = {
        {"m_da[16]", 64, 4, 0x01020304},   {"m_ipc", 68, 4, 0x11121314},
        {"m_movems", 116, 4, 0x0f},        {"m_isr", 120, 2, 0x2122},
        {"m_ssw", 152, 2, 0x3132},         {"m_dcr", 154, 1, 0x41},
        {"m_virq_state", 155, 4, 0x51525354}, {"m_int_next_state", 167, 4, 0x07000004},
        {"m_nmi_uses_generic", 171, 1, 1}, {"m_last_vpa_time", 172, 8, 0x6162636465666768ull},
        {"m_access_to_be_redone", 180, 1, 1}, {"m_inst_state", 181, 2, 0x0203},
        {"m_inst_substate", 183, 2, 0x0405}, {"m_next_state", 185, 4, 0x05000004},
        {"m_post_run", 189, 4, 1},         {"m_post_run_cycles", 193, 4, 0x71727374},
    };
    for (const auto& f : fields) EXPECT_EQ(at(f.offset, f.bytes), f.value) << f.field;
}

// The whole block, every field with bytes of its own, in the order and at
// the widths the format lists them.
TEST(M68kState, EveryFieldInItsPlace) {
    test_machine m;
    m68000_cpu& c = m.cpu;
    block_pattern p;
    for (u32& d : c.m_da) p.field(d, 4);
    p.fields(4, c.m_ipc, c.m_pc, c.m_au, c.m_at, c.m_aob, c.m_dt, c.m_int_vector, c.m_sp, c.m_icount, c.m_bcount,
             c.m_count_before_instruction_step, c.m_t, c.m_movems);
    p.fields(2, c.m_isr, c.m_sr, c.m_new_sr, c.m_dbin, c.m_dbout, c.m_edb, c.m_irc, c.m_ir, c.m_ird, c.m_ftu, c.m_aluo,
             c.m_alue, c.m_alub, c.m_movemr, c.m_irdi, c.m_base_ssw, c.m_ssw);
    p.field(c.m_dcr, 1);
    p.fields(4, c.m_virq_state, c.m_nmi_pending, c.m_int_level, c.m_int_next_state);
    p.field(c.m_nmi_uses_generic, 1);
    p.field(c.m_last_vpa_time, 8);
    p.field(c.m_access_to_be_redone, 1);
    p.fields(2, c.m_inst_state, c.m_inst_substate);
    p.fields(4, c.m_next_state, c.m_post_run, c.m_post_run_cycles);
    ASSERT_EQ(p.want.size(), 197u);
    EXPECT_TRUE(same_block(save(c), p.want));
}

TEST(M68kState, StackPointerFollowsTheLoadedStatus) {
    test_machine m;
    m.cpu.m_sr = 0x2700;
    m.cpu.m_sp = 15;
    std::vector<u8> block = save(m.cpu);
    m.cpu.m_sr = 0;
    state_reader r(block.data(), block.size());
    m.cpu.load_state(r);
    EXPECT_TRUE(r.finished_cleanly());
    EXPECT_EQ(m.cpu.m_sp, 16u);
}

TEST(M68kState, CutBlockZeroesTheRestAndFails) {
    test_machine m;
    m.cpu.m_sr = 0x2700;
    m.cpu.m_inst_state = ST_ori_b_imm8_ds_df;
    std::vector<u8> block = save(m.cpu);
    state_reader r(block.data(), 123);  // m_sr is cut in half
    m.cpu.load_state(r);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(m.cpu.m_sp, 15u);
    EXPECT_EQ(m.cpu.m_inst_state, S_RESET);
    EXPECT_EQ(m.cpu.m_dcr, 0);
}

TEST(M68kState, ValuesOutsideTheTablesFailTheLoad) {
    struct Bad {
        const char* what;
        size_t offset;
        u32 value;
        int bytes;
    } cases[] = {
        {"state beyond the table", 181, 1600, 2},
        {"state right after the table", 181, M68K_STATE_COUNT, 2},
        {"next state", 185, 0x1234, 4},
        {"interrupt level 9 in next state", 185, 0x09000004, 4},
        {"movem register index", 116, 17, 4},
        {"post-run code", 189, 7, 4},
        {"post-run cycles", 193, 0x7fffffff, 4},
        {"resume point the state does not have", 183, 5, 2},
    };
    for (const Bad& c : cases) {
        test_machine m;
        m.cpu.m_inst_state = ST_ori_b_imm8_ds_df;
        std::vector<u8> block = save(m.cpu);
        for (int i = 0; i < c.bytes; i++) block[c.offset + size_t(i)] = u8(c.value >> (8 * i));
        state_reader r(block.data(), block.size());
        m.cpu.load_state(r);
        EXPECT_TRUE(r.error) << c.what;
        EXPECT_LT(m.cpu.m_inst_state, M68K_STATE_COUNT) << c.what;
        EXPECT_NE(full_handlers[m.cpu.m_inst_state], nullptr) << c.what;
        EXPECT_LE(m.cpu.m_movems, 16u) << c.what;
    }
}

// Each bound of the block's checks at its edge and one step past it: the
// edge loads as written, the step past fails the load.
TEST(M68kState, EveryBoundOfTheBlockHoldsAtItsEdge) {
    constexpr size_t CARRY = 108, MOVEMS = 116, INT_LEVEL = 163, INT_NEXT = 167, STATE = 181, NEXT = 185,
                     POST_RUN = 189, POST_RUN_CYCLES = 193;
    const u32 interrupt_at = S_INTERRUPT;
    struct Row {
        const char* what;
        size_t offset;
        u32 value;
        int bytes;
        bool loads;
    } rows[] = {
        {"carry 0x1000000", CARRY, 0x1000000, 4, true},
        {"carry 0x1000001", CARRY, 0x1000001, 4, false},
        {"carry -1", CARRY, 0xffffffff, 4, false},
        {"movem register index 16", MOVEMS, 16, 4, true},
        {"movem register index 17", MOVEMS, 17, 4, false},
        {"interrupt level 7", INT_LEVEL, 7, 4, true},
        {"interrupt level 8", INT_LEVEL, 8, 4, false},
        {"interrupt next state at level 1", INT_NEXT, 0x01000000 | interrupt_at, 4, true},
        {"interrupt next state at level 7", INT_NEXT, 0x07000000 | interrupt_at, 4, true},
        {"interrupt next state at level 0", INT_NEXT, interrupt_at, 4, false},
        {"interrupt next state at level 8", INT_NEXT, 0x08000000 | interrupt_at, 4, false},
        {"interrupt next state a trace", INT_NEXT, S_TRACE, 4, false},
        {"next state a trace", NEXT, S_TRACE, 4, true},
        {"next state an interrupt at level 7", NEXT, 0x07000000 | interrupt_at, 4, true},
        {"next state an interrupt at level 8", NEXT, 0x08000000 | interrupt_at, 4, false},
        {"next state the reset", NEXT, S_RESET, 4, S_RESET == 0},
        {"the last state", STATE, M68K_STATE_COUNT - 1, 2, true},
        {"one past the last state", STATE, M68K_STATE_COUNT, 2, false},
        {"post-run bus error", POST_RUN, PR_BERR, 4, true},
        {"post-run code 2", POST_RUN, 2, 4, false},
        {"post-run cycles 0x1000000", POST_RUN_CYCLES, 0x1000000, 4, true},
        {"post-run cycles 0x1000001", POST_RUN_CYCLES, 0x1000001, 4, false},
        {"post-run cycles -1", POST_RUN_CYCLES, 0xffffffff, 4, false},
    };
    for (const Row& c : rows) {
        test_machine m;
        m.cpu.m_inst_state = ST_ori_b_imm8_ds_df;
        m.cpu.m_sp = (m.cpu.m_sr & SR_S) ? 16 : 15;  // as a load derives it
        std::vector<u8> block = save(m.cpu);
        for (int i = 0; i < c.bytes; i++) block[c.offset + size_t(i)] = u8(c.value >> (8 * i));
        state_reader r(block.data(), block.size());
        m.cpu.load_state(r);
        EXPECT_EQ(r.error, !c.loads) << c.what;
        if (c.loads) {
            const std::vector<u8> after = save(m.cpu);
            const size_t differs = size_t(std::mismatch(after.begin(), after.end(), block.begin()).first - after.begin());
            EXPECT_EQ(differs, block.size()) << c.what << ": not taken as written";
        }
    }
}

TEST(M68kTwins, ResumePointsAboveTheHighestChangeNothing) {
    test_machine m;
    load_program(m);
    for (int s = 0; s < M68K_STATE_COUNT; s++) {
        if (!resumable_handlers[s]) continue;
        m.cpu.m_inst_state = u16(s);
        m.cpu.m_inst_substate = u16(m68k_highest_resume[s] + 1);
        m.cpu.m_icount = 100;
        std::vector<u8> before = save(m.cpu);
        resumable_handlers[s](m.cpu);
        EXPECT_TRUE(save(m.cpu) == before) << m68k_state_names[s];
    }
}

// A suspended state loads exactly at the resume numbers its twin has an
// entry for: an entry changes the record (it makes an access or ends the
// instruction); at any other number the twin changes nothing, so a load
// that accepted it would leave an instruction that no handler can finish.
TEST(M68kTwins, LoadAcceptsExactlyTheNumbersTheTwinEnters) {
    hash_machine m;
    for (const state_sample& s : m.samples()) {
        int top = std::min(63, int(m68k_highest_resume[s.state]) + 2);
        for (int n = 1; n <= top; n++) {
            m.prepare(s, 0);
            m.cpu->m_inst_substate = u16(n);
            std::vector<u8> before = save(*m.cpu);
            resumable_handlers[s.state](*m.cpu);
            bool entered = save(*m.cpu) != before;
            m.prepare(s, 0);
            state_reader r(before.data(), before.size());
            m.cpu->load_state(r);
            EXPECT_EQ(!r.error, entered) << m68k_state_names[s.state] << " at resume number " << n;
        }
    }
}

TEST(M68kTwins, LongRegisterFormCanEndBelowZero) {
    test_machine m;
    m.poke16(0x1000, 0x0480);  // SUBI.L #1,D0
    m.poke32(0x1002, 1);
    m.cpu.m_da[0] = 0x00010000;
    m.enter(0x1000);
    m.cpu.m_icount = 14;  // the third fetch leaves 2, the internal steps take 4
    m.cpu.m_ipc = 0xffe;
    m.cpu.m_irdi = m.cpu.m_ird;
    full_handlers[m.cpu.m_inst_state](m.cpu);
    EXPECT_EQ(m.cpu.m_icount, -2);
    EXPECT_EQ(m.cpu.m_inst_substate, 0);
    EXPECT_EQ(m.cpu.m_da[0], 0x0000ffffu);
}

TEST(M68kTwins, MovepStopsAfterItsFirstByteRead) {
    test_machine m;
    m.poke16(0x1000, 0x0148);  // MOVEP.L 0(A0),D0
    m.poke16(0x1002, 0x0000);
    m.cpu.m_da[8] = 0x2000;
    m.poke32(0x2000, 0x11223344);
    m.poke32(0x2004, 0x55667788);
    m.enter(0x1000);
    m.run(8);
    EXPECT_EQ(m.cpu.m_inst_substate, 4);
    EXPECT_EQ(m.cpu.m_edb, 0x11);
    m.run(20);
    EXPECT_EQ(m.cpu.m_da[0], 0x11335577u);
}

}  // namespace
