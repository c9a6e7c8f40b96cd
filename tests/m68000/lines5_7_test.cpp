// Lines 5-7 (ADDQ, SUBQ, Scc, DBcc, BRA, BSR, Bcc, MOVEQ) beyond what the
// instruction vectors show: the sixteen condition tests in all three forms
// against a model of their own, the decoding of the two displacement sizes
// and of line 7, the loop counter's edges, the latch that branches run
// twice, the ALU output that a cut leaves, and the twins of the constant
// tests entered on the arm their test never takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "m68000/recompiler/m68k_templates.h"
#include "m68k_states.h"
#include "tests/m68000/hash_bus.h"
#include "tests/m68000/tcc_module.h"
#include "tests/m68000/test_machine.h"

namespace {

constexpr u32 AT = 0x1000;  // where each instruction is placed

// The value a condition leaves in m_t, from the flags by name: 1 or 0, and
// for CS, EQ, VS and MI the flag's own bit.
int model_condition(int c, bool n, bool z, bool v, bool carry) {
    switch (c) {
        case 0: return 1;                       // T
        case 1: return 0;                       // F
        case 2: return !carry && !z;            // HI
        case 3: return carry || z;              // LS
        case 4: return !carry;                  // CC
        case 5: return carry ? 1 : 0;           // CS
        case 6: return !z;                      // NE
        case 7: return z ? 4 : 0;               // EQ
        case 8: return !v;                      // VC
        case 9: return v ? 2 : 0;               // VS
        case 10: return !n;                     // PL
        case 11: return n ? 8 : 0;              // MI
        case 12: return n == v;                 // GE
        case 13: return n != v;                 // LT
        case 14: return !z && n == v;           // GT
        default: return z || n != v;            // LE
    }
}

std::vector<u8> block_of(const m68000_cpu& c) {
    state_writer w;
    c.save_state(w);
    return w.data;
}

// One instruction whose outcome shows its condition: Scc D2, Bcc.S +4
// (BRA.S for T) and DBcc D1 with a count of 5 and a displacement of +16.
struct conditional {
    const char* what;
    u16 opcode, extension;
    bool applies(int c) const { return !((opcode & 0xf000) == 0x6000 && c == 1); }  // 0x61xx is BSR
    u16 op(int c) const { return u16(opcode | c << 8); }
};
const conditional conditionals[] = {
    {"Scc D2", 0x50c2, 0x4e71},
    {"Bcc.S +4", 0x6004, 0x4e71},
    {"DBcc D1,+16", 0x50c9, 0x0010},
};

// The condition tests of Bcc, DBcc and Scc are one set: every condition on
// every combination of N, Z, V and C, through the full handler, the twin
// entered at 0 and the compiled template, against the model.
TEST(M68kConditions, EveryConditionOnEveryFlagCombinationInEveryForm) {
    test_machine m;
    std::string src = m68k_prelude;
    std::vector<std::pair<const conditional*, int>> built;
    for (const conditional& k : conditionals)
        for (int c = 0; c < 16; c++) {
            if (!k.applies(c)) continue;
            u16 state = m.cpu.decode_table[k.op(c)];
            ASSERT_NE(m68k_templates[state].body, nullptr) << k.what << " " << c;
            src += template_function("cond_" + std::to_string(built.size()), m68k_templates[state].body, k.op(c), AT);
            built.push_back({&k, c});
        }
    tcc_module mod;
    ASSERT_TRUE(mod.compile(src)) << mod.errors;

    for (size_t i = 0; i < built.size(); i++) {
        const conditional& k = *built[i].first;
        const int c = built[i].second;
        block_fn compiled = mod.function("cond_" + std::to_string(i));
        ASSERT_NE(compiled, nullptr);
        for (u16 nzvc = 0; nzvc < 16; nzvc++) {
            const bool n = nzvc & 8, z = nzvc & 4, v = nzvc & 2, carry = nzvc & 1;
            const int want = model_condition(c, n, z, v, carry);
            std::vector<u8> first;
            for (int form = 0; form < 3; form++) {
                m.poke16(AT, k.op(c));
                m.poke16(AT + 2, k.extension);
                m.enter(AT, u16(0x2700 | nzvc));
                m.cpu.m_da[1] = 0xabcd0005;
                m.cpu.m_da[2] = 0x12345678;
                m.cpu.m_ipc = AT;
                m.cpu.m_irdi = m.cpu.m_ird;
                m.cpu.m_icount = 1000;
                if (form == 0) full_handlers[m.cpu.m_inst_state](m.cpu);
                if (form == 1) resumable_handlers[m.cpu.m_inst_state](m.cpu);
                if (form == 2) compiled(&m.cpu);
                std::string what = std::string(k.what) + " condition " + std::to_string(c) + " flags " +
                                   std::to_string(nzvc) + " form " + std::to_string(form);
                const bool holds = want != 0;
                if (k.opcode == 0x50c2) {
                    EXPECT_EQ(m.cpu.m_t, want) << what;
                    EXPECT_EQ(m.cpu.m_da[2], holds ? 0x123456ffu : 0x12345600u) << what;
                } else if (k.opcode == 0x6004) {
                    EXPECT_EQ(m.cpu.m_t, want) << what;
                    EXPECT_EQ(m.cpu.m_pc, holds ? AT + 8 : AT + 4) << what;
                } else {
                    EXPECT_EQ(m.cpu.m_t, holds ? want : 0) << what << " (a loop that goes on leaves 0)";
                    EXPECT_EQ(m.cpu.m_da[1], holds ? 0xabcd0005u : 0xabcd0004u) << what;
                    EXPECT_EQ(m.cpu.m_pc, holds ? AT + 6 : AT + 2 + 0x10 + 2) << what;
                }
                EXPECT_EQ(m.cpu.m_inst_substate, 0) << what;
                if (form == 0)
                    first = block_of(m.cpu);
                else
                    EXPECT_EQ(block_of(m.cpu), first) << what << ": differs from the full handler";
            }
        }
    }
}

// 0x6x00 takes its displacement from the extension word, 0x6x01-0x6xff
// from the opcode; line-7 opcodes with bit 8 set are no instruction.
TEST(M68kLines5_7, DecodeOfTheDisplacementSizesAndOfLine7) {
    test_machine m;
    const u16* d = m.cpu.decode_table;
    for (u32 c = 0; c < 16; c++)
        for (u32 low = 0; low < 0x100; low++) {
            u16 op = u16(0x6000 | c << 8 | low);
            std::string name = m68k_state_names[d[op]];
            EXPECT_EQ(name.find(low ? "_rel8_df" : "_rel16_df"), name.size() - (low ? 8 : 9)) << std::hex << op;
        }
    for (u32 op = 0x7000; op < 0x8000; op++)
        EXPECT_EQ(d[op], (op & 0x100) ? S_ILLEGAL : ST_moveq_imm8o_dd_df) << std::hex << op;

    // BEQ.W with Z set goes to I + 2 + d16; BEQ.S -1 (0x67ff) to I + 1, an
    // odd target: the fetch at I, then the address error, 10 cycles.
    struct {
        u16 opcode, extension, sr;
        u32 pc;  // m_pc after the handler
        u16 state;
        s32 cycles;
    } cases[] = {
        {0x6700, 0x0100, 0x2704, AT + 2 + 0x100 + 2, 0, 10},
        {0x6700, 0x0100, 0x2700, AT + 6, 0, 12},
        {0x67ff, 0x4e71, 0x2704, AT + 2, S_ADDRESS_ERROR, 10},
        {0x67ff, 0x4e71, 0x2700, AT + 4, 0, 8},
    };
    for (const auto& c : cases) {
        m.poke16(AT, c.opcode);
        m.poke16(AT + 2, c.extension);
        m.enter(AT, c.sr);
        s32 cycles = m.step();
        EXPECT_EQ(m.cpu.m_pc, c.pc) << std::hex << c.opcode << " sr " << c.sr;
        EXPECT_EQ(cycles, c.cycles) << std::hex << c.opcode << " sr " << c.sr;
        if (c.state) {
            EXPECT_EQ(m.cpu.m_inst_state, c.state);
            EXPECT_EQ(m.cpu.m_aob, AT + 1);
        }
    }
}

// DBcc's counter is the low word alone: it wraps from 0 to 0xffff (the end
// of the loop), from 0x8000 to 0x7fff (the loop goes on), and an odd
// target fails at its fetch before the count is written.
TEST(M68kLines5_7, DbccCounterEdges) {
    struct {
        const char* what;
        u16 opcode, displacement, sr;
        u32 d3, want_d3;
        s32 cycles;
        u32 pc;  // m_pc after the handler
        s32 t;
        u16 isr;  // flags of the count in m_isr (0: not looked at)
        bool address_error;
    } cases[] = {
        {"DBRA, count 0: runs out", 0x51cb, 0x0010, 0x2700, 0x12340000, 0x1234ffff, 14, AT + 6, 4, SR_N, false},
        {"DBRA, count 1: branches with 0", 0x51cb, 0x0010, 0x2700, 0x12340001, 0x12340000, 10, AT + 0x14, 0, 0, false},
        {"DBRA, count 0x8000", 0x51cb, 0x0010, 0x2710, 0xffff8000, 0xffff7fff, 10, AT + 0x14, 0,
         SR_X | SR_V | SR_C, false},
        {"DBRA to itself", 0x51cb, 0xfffe, 0x2700, 0x00000002, 0x00000001, 10, AT + 2, 0, 0, false},
        {"DBRA, odd target, count 0", 0x51cb, 0x0011, 0x2700, 0x55550000, 0x55550000, 10, AT + 4, 4, 0, true},
        {"DBRA, odd target, count 5", 0x51cb, 0x0011, 0x2700, 0x55550005, 0x55550005, 10, AT + 4, 0, 0, true},
        {"DBEQ, Z set: ends at once", 0x57cb, 0x0011, 0x2704, 0x00000000, 0x00000000, 12, AT + 6, 4, 0, false},
        {"DBT: odd target never fetched", 0x50cb, 0x0011, 0x2700, 0x00000000, 0x00000000, 12, AT + 6, 1, 0, false},
        {"DBLE, Z set: m_t 1", 0x5fcb, 0x0010, 0x2704, 0x00000007, 0x00000007, 12, AT + 6, 1, 0, false},
    };
    test_machine m;
    for (const auto& c : cases) {
        m.poke16(AT, c.opcode);
        m.poke16(AT + 2, c.displacement);
        m.enter(AT, c.sr);
        m.cpu.m_da[3] = c.d3;
        s32 cycles = m.step();
        EXPECT_EQ(m.cpu.m_da[3], c.want_d3) << c.what;
        EXPECT_EQ(cycles, c.cycles) << c.what;
        EXPECT_EQ(m.cpu.m_pc, c.pc) << c.what;
        EXPECT_EQ(m.cpu.m_t, c.t) << c.what;
        EXPECT_EQ(m.cpu.m_sr, c.sr) << c.what;
        if (c.isr) {
            EXPECT_EQ(m.cpu.m_isr, c.isr) << c.what;
        }
        EXPECT_EQ(m.cpu.m_inst_state == S_ADDRESS_ERROR, c.address_error) << c.what;
    }
}

// A branch not taken runs the decode latch and the trace test once before
// its final fetch and again at it: with the trace bit set and an interrupt
// pending, the first trace test wins when the branch is not taken, while a
// taken branch latches the interrupt and traces after it. DBcc likewise.
TEST(M68kLines5_7, TraceAndInterruptAtTheLatchesOfABranch) {
    struct {
        const char* what;
        u16 opcode, extension, ccr;
        u32 d3;
        u16 state;  // m_inst_state after the handler
        u32 next;   // m_next_state after the handler
    } cases[] = {
        {"BNE.S not taken", 0x6604, 0x4e71, SR_Z, 0, S_TRACE, S_TRACE},
        {"BNE.S taken", 0x6604, 0x4e71, 0, 0, S_INTERRUPT, S_TRACE},
        {"BNE.W not taken", 0x6600, 0x0010, SR_Z, 0, S_TRACE, S_TRACE},
        {"BNE.W taken", 0x6600, 0x0010, 0, 0, S_INTERRUPT, S_TRACE},
        {"DBNE, condition holds", 0x56cb, 0x0010, 0, 5, S_TRACE, S_TRACE},
        {"DBNE, loop goes on", 0x56cb, 0x0010, SR_Z, 5, S_INTERRUPT, S_TRACE},
        {"DBNE, count runs out", 0x56cb, 0x0010, SR_Z, 0, S_TRACE, S_TRACE},
    };
    test_machine m;
    for (const auto& c : cases) {
        m.poke16(AT, c.opcode);
        m.poke16(AT + 2, c.extension);
        m.enter(AT, u16(0xa700 | c.ccr));
        m.cpu.m_da[3] = c.d3;
        m.cpu.m_int_next_state = 5u << 24 | S_INTERRUPT;
        m.step();
        EXPECT_EQ(m.cpu.m_inst_state, c.state) << c.what;
        EXPECT_EQ(m.cpu.m_next_state, c.next) << c.what;
    }
}

// The byte routines leave 9 bits (an addition) or 16 (a subtraction) in
// m_aluo: a cut after the operation saves them, and the twin of a loaded
// device finishes the instruction.
TEST(M68kLines5_7, ByteResultWidthInAStateSavedMidInstruction) {
    struct {
        const char* what;
        u16 opcode;
        u8 byte, want_byte;
        u16 aluo, ccr;
    } cases[] = {
        {"ADDQ.B #1,(A0) on 0xff", 0x5210, 0xff, 0x00, 0x0100, SR_X | SR_Z | SR_C},
        {"SUBQ.B #1,(A0) on 0x00", 0x5310, 0x00, 0xff, 0xffff, SR_X | SR_N | SR_C},
        {"ADDQ.B #8,(A0) on 0x7f", 0x5010, 0x7f, 0x87, 0x0087, SR_N | SR_V},
    };
    for (const auto& c : cases) {
        test_machine m, other;
        m.poke16(AT, c.opcode);
        m.poke16(AT + 2, 0x4e71);
        m.poke16(0x3000, u16(c.byte << 8 | 0x5a));
        m.enter(AT, 0x2700);
        m.cpu.m_da[8] = 0x3000;
        m.stop_at = 1;  // the prefetch after the operation
        m.cpu.m_icount = 1000;
        m.cpu.m_ipc = AT;
        m.cpu.m_irdi = m.cpu.m_ird;
        full_handlers[m.cpu.m_inst_state](m.cpu);
        ASSERT_EQ(m.cpu.m_inst_substate, 4) << c.what;
        std::vector<u8> cut = block_of(m.cpu);
        state_reader r(cut.data(), cut.size());
        other.mem = m.mem;
        other.cpu.load_state(r);
        ASSERT_FALSE(r.error) << c.what;
        EXPECT_EQ(other.cpu.m_aluo, c.aluo) << c.what;
        other.cpu.m_icount = 1000;
        resumable_handlers[other.cpu.m_inst_state](other.cpu);
        EXPECT_EQ(other.cpu.m_inst_substate, 0) << c.what;
        EXPECT_EQ(other.peek16(0x3000), u16(c.want_byte << 8 | 0x5a)) << c.what;
        EXPECT_EQ(other.cpu.m_sr & SR_CCR, c.ccr) << c.what;
    }
}

// ST, SF, DBT, DBRA and BRA never reach the resume numbers of the arm that
// their constant test excludes, yet their twins accept them and run that
// arm's steps as the whole step list gives them: as the twin of a state
// with a real test (HI) does at the same number on the same record.
TEST(M68kLines5_7, TwinsOfConstantTestsRunTheArmTheTestNeverTakes) {
    struct {
        u16 first, last;  // constant states
        u16 sibling;      // the state of first's form with the HI test
    } blocks[] = {{811, 819, 855}, {846, 854, 855}, {981, 982, 985}};
    hash_machine m;
    int entries = 0;
    for (const auto& b : blocks)
        for (u16 s = b.first; s <= b.last; s++) {
            const u16 sibling = u16(b.sibling + (s - b.first));
            const u64 pruned = m68k_resume_points[s] & ~m68k_start_resume_points[s];
            if (s != 982) {
                EXPECT_NE(pruned, 0u) << m68k_state_names[s];  // BRA.S: its other arm makes no access
            }
            EXPECT_EQ(m68k_resume_points[s], m68k_resume_points[sibling]) << m68k_state_names[s];
            u16 opcode = 0;
            for (const decode_record* r = decode_records; r->mask; r++)
                if (r->state == s) opcode = u16(r->value | (3 & ~r->mask));
            for (u16 k = 1; k < 64; k++) {
                if (!(pruned >> k & 1)) continue;
                for (u32 seed = 0; seed < 4; seed++) {
                    std::vector<u8> block[2];
                    std::vector<u64> log[2];
                    for (int i = 0; i < 2; i++) {
                        m.prepare({s, opcode}, seed);
                        m.cpu->m_inst_state = i ? sibling : s;
                        m.cpu->m_inst_substate = k;
                        resumable_handlers[m.cpu->m_inst_state](*m.cpu);
                        EXPECT_EQ(m.cpu->m_inst_substate, 0) << m68k_state_names[s] << " entered at " << k;
                        block[i] = block_of(*m.cpu);
                        log[i] = m.bus.log;
                    }
                    EXPECT_EQ(block[0], block[1]) << m68k_state_names[s] << " entered at " << k << " seed " << seed;
                    EXPECT_EQ(log[0], log[1]) << m68k_state_names[s] << " entered at " << k << " seed " << seed;
                    entries++;
                }
            }
        }
    EXPECT_GT(entries, 0);
}

}  // namespace
