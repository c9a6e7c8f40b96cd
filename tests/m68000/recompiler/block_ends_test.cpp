// Where a compiled block ends, against the interpreter at the very cycle: a
// small program runs once interpreted and once compiled, from power-on, for
// every timeslice length of a range. At the end of the slice both register
// records must be equal (same instruction, same resume point, same cycles
// left over); then an interrupt is raised, which must be taken at the same
// instruction, and after a further run the bus traces with the cycle of
// every access, the records and the RAM must be equal. Each program ends
// its blocks one way: cycles used up at an instruction's end or inside one,
// branches taken and not taken within the block, a next label that is not
// the next instruction, jumps to another module and to code compiled
// nowhere, jumps between loops of one module walked out of address order,
// and the state changed by an exception, a trace or an interrupt let in by
// the instruction before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/m68000/recompiler/recomp_machine.h"

namespace {

constexpr u32 START = 0x400;
constexpr u32 STACK_TOP = recomp_machine::RAM_BASE + 0x1fff0;
constexpr u32 NMI_HANDLER = 0x300;  // level 7, raised after every slice: ADDQ.W #1,D6; RTE
constexpr u32 HANDLER = 0x340;      // the exception of a program
constexpr u32 ELSEWHERE = 0x800;    // code a program reaches in another module or in none
constexpr u32 IN_RAM = recomp_machine::RAM_BASE + 0x1000;

constexpr u16 ADDQ_W_1_D0 = 0x5240, ADDQ_W_1_D1 = 0x5241, ADDQ_W_1_D2 = 0x5242, ADDQ_W_1_D6 = 0x5246;
constexpr u16 ADDQ_L_1_D0 = 0x5280, ADDQ_L_1_D1 = 0x5281, ADDQ_L_2_D1 = 0x5481, ADDQ_L_1_D2 = 0x5282;
constexpr u16 ADDQ_L_3_D3 = 0x5683;
constexpr u16 RTE = 0x4e73, RTS = 0x4e75, JSR_L = 0x4eb9, JMP_L = 0x4ef9, JMP_A0 = 0x4ed0, TRAP_0 = 0x4e40;
constexpr u16 MOVEA_L_IMM_A0 = 0x207c, MOVEA_L_IMM_A1 = 0x227c, MOVEA_L_IMM_A7 = 0x2e7c;
constexpr u16 ORI_SR = 0x007c, ANDI_SR = 0x027c;

// BRA.S / Bcc.S from the opcode at `from` to `to`.
u16 branch_s(u32 from, u32 to, u16 cc = 0) { return u16(0x6000 | cc << 8 | ((to - (from + 2)) & 0xff)); }

struct placed {
    u32 at;
    std::vector<u16> words;
};

struct block_case {
    const char* what;
    std::vector<placed> code;                 // besides the NMI handler
    std::vector<std::vector<u32>> modules;    // the starts of each module, compiled in turn
    std::vector<std::pair<int, u32>> vectors; // exception vector -> handler
    int pending_level;                        // held from power-on (0: none)
    int from, to;                             // timeslice lengths in cycles
    int after;                                // cycles run after the interrupt
    u32 slice_end_write = 0;                  // a write here ends the timeslice
};

void set_up(recomp_machine& m, const block_case& c) {
    m.set_vector(0, STACK_TOP);
    m.set_vector(1, START);
    m.set_vector(31, NMI_HANDLER);
    for (const auto& v : c.vectors) m.set_vector(v.first, v.second);
    m.put_rom(NMI_HANDLER, {ADDQ_W_1_D6, RTE});
    for (const placed& p : c.code) {
        u32 a = p.at;
        for (u16 w : p.words) {
            if (a < recomp_machine::ROM_BYTES)
                m.rom[a >> 1] = w;
            else
                m.ram[(a & recomp_machine::RAM_MASK) >> 1] = w;
            a += 2;
        }
    }
    m.tracing = true;
    m.slice_end_write = c.slice_end_write;
}

// Power-on with the same RAM every time: the code placed there again.
void restart(recomp_machine& m, const block_case& c) {
    std::fill(m.ram.begin(), m.ram.end(), u16(0));
    for (const placed& p : c.code)
        if (p.at >= recomp_machine::RAM_BASE)
            for (size_t i = 0; i < p.words.size(); i++)
                m.ram[((p.at + 2 * u32(i)) & recomp_machine::RAM_MASK) >> 1] = p.words[i];
    m.slot.after_reset();
    m.cpu->reset();
    m.trace.clear();
    if (c.pending_level) m.slot.set_line_state(c.pending_level, LINE_HOLD);
}

std::string describe(const m68k_regs& r) {
    std::ostringstream o;
    o << std::hex << "pc " << r.m_pc << " state " << std::dec << r.m_inst_state << "/" << r.m_inst_substate
      << " icount " << r.m_icount << " carry " << r.m_count_before_instruction_step << std::hex << " sr " << r.m_sr
      << " d0-d7";
    for (int i = 0; i < 8; i++) o << " " << r.m_da[i];
    return o.str();
}

bool same_record(const recomp_machine& a, const recomp_machine& b) {
    return memcmp(static_cast<const m68k_regs*>(a.cpu.get()), static_cast<const m68k_regs*>(b.cpu.get()),
                  offsetof(m68k_regs, m_decode_table)) == 0;
}

// Runs the case at every slice length; stops at the first that differs.
void compare_at_every_slice_end(const block_case& c) {
    SCOPED_TRACE(c.what);
    recomp_machine interpreted, compiled;
    set_up(interpreted, c);
    set_up(compiled, c);
    compiled.rec.reset(compiled.rom.data(), recomp_machine::ROM_BYTES, compiled.cpu->decode_table);
    char err[4096] = "";
    for (const std::vector<u32>& starts : c.modules) {
        const size_t modules = compiled.rec.modules.size();
        ASSERT_TRUE(compiled.rec.compile(starts.data(), starts.size(), err, sizeof err)) << err;
        ASSERT_EQ(compiled.rec.modules.size(), modules + 1) << "each list of starts makes one module";
    }
    compiled.install_hook();
    for (int budget = c.from; budget < c.to; budget++) {
        SCOPED_TRACE(testing::Message() << "a slice of " << budget << " cycles");
        for (recomp_machine* m : {&interpreted, &compiled}) {
            restart(*m, c);
            m->run_cycles(u64(budget));
        }
        ASSERT_TRUE(same_record(interpreted, compiled)) << "at the end of the slice\n  interpreted: "
                                                        << describe(*interpreted.cpu)
                                                        << "\n  compiled:    " << describe(*compiled.cpu);
        for (recomp_machine* m : {&interpreted, &compiled}) {
            m->slot.set_line_state(7, LINE_HOLD);
            m->run_cycles(u64(c.after));
        }
        ASSERT_EQ(interpreted.trace.size(), compiled.trace.size());
        for (size_t i = 0; i < interpreted.trace.size(); i++) {
            const bus_event &x = interpreted.trace[i], &y = compiled.trace[i];
            ASSERT_TRUE(x == y) << "bus access " << i << ": interpreted " << x.time << " " << std::hex << x.address
                                << ":" << x.data << " kind " << int(x.kind) << ", compiled " << std::dec << y.time
                                << " " << std::hex << y.address << ":" << y.data << " kind " << int(y.kind);
        }
        ASSERT_TRUE(same_record(interpreted, compiled)) << "after the interrupt\n  interpreted: "
                                                        << describe(*interpreted.cpu)
                                                        << "\n  compiled:    " << describe(*compiled.cpu);
        ASSERT_TRUE(interpreted.ram == compiled.ram);
        ASSERT_GT(interpreted.cpu->m_da[6], 0u) << "the interrupt was taken";
    }
    EXPECT_EQ(interpreted.cpu->insns_compiled, 0u);
    EXPECT_GT(compiled.cpu->insns_compiled * 2, compiled.cpu->insns_interpreted) << "most of it ran compiled";
}

TEST(CompiledBlockEnds, CyclesUsedUpExactlyAtTheEndOfAnInstruction) {
    // ADDQ.W takes 4 cycles, ADDQ.L 8: slices end on every instruction
    // boundary, the block must stop there and not start the next one.
    std::vector<u16> line;
    for (int i = 0; i < 12; i++) line.push_back(i % 3 == 2 ? ADDQ_L_1_D1 : ADDQ_W_1_D0);
    line.push_back(branch_s(START + 2 * u32(line.size()), START));
    compare_at_every_slice_end({"a straight line of ADDQ", {{START, line}}, {{START}}, {}, 0, 40, 140, 200});
}

TEST(CompiledBlockEnds, CyclesUsedUpInsideAnInstruction) {
    // MOVE.L (A0)+,(A1)+: five bus accesses, a slice may end after any.
    compare_at_every_slice_end({"MOVE.L (A0)+,(A1)+",
                                {{START,
                                  {MOVEA_L_IMM_A0, 0x0010, 0x4000, MOVEA_L_IMM_A1, 0x0010, 0x8000, 0x22d8, 0x22d8,
                                   0x22d8, ADDQ_W_1_D0, branch_s(START + 20, START + 12)}}},
                                {{START}},
                                {},
                                0,
                                40,
                                200,
                                200});
}

TEST(CompiledBlockEnds, AWriteThatEndsTheTimeslice) {
    // A write the board synchronises (a sound latch) ends the slice at once:
    // the block stops after the instruction that wrote, with the cycles left
    // given up. MOVEA.L #LATCH,A0; loop: ADDQ.W #1,D0; MOVE.W D0,(A0);
    // ADDQ.W #1,D1; MOVE.L D0,(A0)+; ADDQ.W #1,D2; SUBQ.L #4,A0; BRA.S loop
    constexpr u32 latch = recomp_machine::RAM_BASE + 0x4000;
    compare_at_every_slice_end({"a write that ends the slice",
                                {{START,
                                  {MOVEA_L_IMM_A0, u16(latch >> 16), u16(latch), ADDQ_W_1_D0, 0x3080, ADDQ_W_1_D1,
                                   0x20c0, ADDQ_W_1_D2, 0x5988, branch_s(START + 18, START + 6)}}},
                                {{START}},
                                {},
                                0,
                                40,
                                200,
                                300,
                                latch});
}

TEST(CompiledBlockEnds, BranchesTakenAndNotTakenWithinTheBlock) {
    // MOVEQ #3,D7; loop: ADDQ.W #1,D0; DBF D7,loop; MOVE.W D0,D4;
    // ANDI.W #1,D4; BEQ.S skip; ADDQ.W #1,D1; skip: ADDQ.W #1,D2; BRA.S START
    compare_at_every_slice_end({"DBF and BEQ",
                                {{START,
                                  {0x7e03, ADDQ_W_1_D0, 0x51cf, 0xfffc, 0x3800, 0x0244, 0x0001,
                                   branch_s(START + 14, START + 18, 7), ADDQ_W_1_D1, ADDQ_W_1_D2,
                                   branch_s(START + 20, START)}}},
                                {{START}},
                                {},
                                0,
                                40,
                                180,
                                300});
}

TEST(CompiledBlockEnds, TheNextLabelIsNotTheNextInstruction) {
    // MOVE.L #$2A0460FE,D0; MOVE.L D0,D1; BRA.S *. Compiled from START and
    // from START + 2, inside the first instruction, where the words read
    // MOVE.L D4,D5 and BRA.S *: the label after START's is START + 2, which
    // is not where the instruction at START goes on.
    compare_at_every_slice_end({"an instruction inside another",
                                {{START, {0x203c, 0x2a04, 0x60fe, 0x2200, 0x60fe}}},
                                {{START, START + 2}},
                                {},
                                0,
                                40,
                                100,
                                200});
}

TEST(CompiledBlockEnds, AJumpIntoAnotherModuleAndBack) {
    // ELSEWHERE: ADDQ.L #2,D1; ADDQ.L #3,D3; RTS, compiled first as a module
    // of its own. START: ADDQ.L #1,D0; JSR ELSEWHERE; ADDQ.L #1,D2; BRA.S START,
    // compiled second: the call and the return cross between the modules,
    // whose labels share numbers (and, at 0, a state) but not addresses.
    compare_at_every_slice_end({"between two modules",
                                {{START, {ADDQ_L_1_D0, JSR_L, 0, ELSEWHERE, ADDQ_L_1_D2, branch_s(START + 10, START)}},
                                 {ELSEWHERE, {ADDQ_L_2_D1, ADDQ_L_3_D3, RTS}}},
                                {{ELSEWHERE}, {START}},
                                {},
                                0,
                                40,
                                160,
                                300});
}

TEST(CompiledBlockEnds, CodeThatRunsOnIntoAnEarlierModule) {
    // START + 2: MOVEQ #2,D1; ADDQ.W #1,D2; BRA.S START + 2, compiled first.
    // START: MOVEQ #1,D0, compiled second with ELSEWHERE: MOVEQ #3,D3;
    // BRA.S *. The second module's walk stops where the first's code
    // begins, so its MOVEQ runs on into the other module; its own next
    // instruction in address order is a MOVEQ too, in the same state.
    constexpr u16 MOVEQ_1_D0 = 0x7001, MOVEQ_2_D1 = 0x7202, MOVEQ_3_D3 = 0x7603;
    compare_at_every_slice_end({"into an earlier module",
                                {{START, {MOVEQ_1_D0, MOVEQ_2_D1, ADDQ_W_1_D2, branch_s(START + 6, START + 2)}},
                                 {ELSEWHERE, {MOVEQ_3_D3, branch_s(ELSEWHERE + 2, ELSEWHERE + 2)}}},
                                {{START + 2}, {START, ELSEWHERE}},
                                {},
                                0,
                                40,
                                120,
                                200});
}

TEST(CompiledBlockEnds, ComputedJumpsWithinTheModuleAndToCodeCompiledNowhere) {
    // START: ADDQ.L #1,D0; MOVEA.L #START+10,A1; JMP (A1): into the same
    // module by its table. START+10: ADDQ.L #1,D1; MOVEA.L #ELSEWHERE,A0;
    // JMP (A0): to ROM that no module holds. ELSEWHERE: ADDQ.L #1,D2;
    // MOVEA.L #IN_RAM,A0; JMP (A0). IN_RAM: ADDQ.L #3,D3; JMP START.
    compare_at_every_slice_end({"computed jumps",
                                {{START,
                                  {ADDQ_L_1_D0, MOVEA_L_IMM_A1, 0, START + 10, 0x4ed1, ADDQ_L_1_D1, MOVEA_L_IMM_A0, 0,
                                   ELSEWHERE, JMP_A0}},
                                 {ELSEWHERE, {ADDQ_L_1_D2, MOVEA_L_IMM_A0, u16(IN_RAM >> 16), u16(IN_RAM), JMP_A0}},
                                 {IN_RAM, {ADDQ_L_3_D3, JMP_L, 0, START}}},
                                {{START, START + 10}},
                                {},
                                0,
                                40,
                                200,
                                300});
}

TEST(CompiledBlockEnds, TwoLoopsOfOneModuleWalkedFromTheHigherStart) {
    // START: MOVEQ #2,D7; loop: ADDQ.W #1,D0; DBF D7,loop; JMP ELSEWHERE.
    // ELSEWHERE: MOVEQ #2,D5; loop: ADDQ.W #1,D1; ADDQ.W #1,D2; DBF D5,loop;
    // JMP START. One module from both starts: the walk takes the last start
    // first, so it walks ELSEWHERE's loop before START's, yet every jump of
    // the module must reach the instruction at its address. The loops share
    // their instructions' states and differ in their registers only, so an
    // instruction found at another address runs as if it were the right one.
    constexpr u16 MOVEQ_2_D5 = 0x7a02, MOVEQ_2_D7 = 0x7e02, DBF_D5 = 0x51cd, DBF_D7 = 0x51cf;
    compare_at_every_slice_end({"two loops walked higher first",
                                {{START, {MOVEQ_2_D7, ADDQ_W_1_D0, DBF_D7, 0xfffc, JMP_L, 0, ELSEWHERE}},
                                 {ELSEWHERE, {MOVEQ_2_D5, ADDQ_W_1_D1, ADDQ_W_1_D2, DBF_D5, 0xfffa, JMP_L, 0, START}}},
                                {{START, ELSEWHERE}},
                                {},
                                0,
                                40,
                                200,
                                400});
}

TEST(CompiledBlockEnds, AnExceptionInsideTheBlock) {
    const block_case cases[] = {
        // ADDQ.W #1,D0; TRAP #0; ADDQ.W #1,D1; BRA.S START; the handler: ADDQ.W #1,D2; RTE
        {"TRAP",
         {{START, {ADDQ_W_1_D0, TRAP_0, ADDQ_W_1_D1, branch_s(START + 6, START)}},
          {HANDLER, {ADDQ_W_1_D2, RTE}}},
         {{START, HANDLER}},
         {{32, HANDLER}},
         0,
         40,
         160,
         300},
        // MOVEQ #0,D1; ADDQ.W #1,D0; DIVU D1,D0; ADDQ.W #1,D2; BRA.S START
        {"division by zero",
         {{START, {0x7200, ADDQ_W_1_D0, 0x80c1, ADDQ_W_1_D2, branch_s(START + 8, START)}},
          {HANDLER, {ADDQ_W_1_D1, RTE}}},
         {{START, HANDLER}},
         {{5, HANDLER}},
         0,
         40,
         200,
         300},
        // MOVEA.L #odd,A0; ADDQ.W #1,D0; MOVE.W (A0),D1; the handler resets the
        // stack and starts again: MOVEA.L #STACK_TOP,A7; ADDQ.W #1,D2; JMP START
        {"address error",
         {{START, {MOVEA_L_IMM_A0, 0x0010, 0x4001, ADDQ_W_1_D0, 0x3210, ADDQ_W_1_D1, branch_s(START + 12, START)}},
          {HANDLER, {MOVEA_L_IMM_A7, u16(STACK_TOP >> 16), u16(STACK_TOP), ADDQ_W_1_D2, JMP_L, 0, START}}},
         {{START, HANDLER}},
         {{3, HANDLER}},
         0,
         40,
         200,
         300},
    };
    for (const block_case& c : cases) compare_at_every_slice_end(c);
}

TEST(CompiledBlockEnds, AnInstructionThatLetsAnInterruptOrATraceIn) {
    const block_case cases[] = {
        // Level 3 held from power-on. ORI #$0700,SR; ADDQ.W #1,D0;
        // ANDI #$F8FF,SR (the interrupt is taken after it); ADDQ.W #1,D1;
        // BRA.S START; the handler: ADDQ.W #1,D2; RTE (with the mask at 0,
        // the next ORI closes it again).
        {"an interrupt let in by ANDI to SR",
         {{START, {ORI_SR, 0x0700, ADDQ_W_1_D0, ANDI_SR, 0xf8ff, ADDQ_W_1_D1, branch_s(START + 12, START)}},
          {HANDLER, {ADDQ_W_1_D2, RTE}}},
         {{START, HANDLER}},
         {{27, HANDLER}},
         3,
         40,
         200,
         300},
        // ORI #$8000,SR: a trace after every instruction until ANDI #$7FFF,SR.
        // ADDQ.W #1,D0; ANDI; ADDQ.W #1,D1; BRA.S START; the handler: ADDQ.W #1,D2; RTE
        {"a trace set by ORI to SR",
         {{START,
           {ORI_SR, 0x8000, ADDQ_W_1_D0, ANDI_SR, 0x7fff, ADDQ_W_1_D1, branch_s(START + 12, START)}},
          {HANDLER, {ADDQ_W_1_D2, RTE}}},
         {{START, HANDLER}},
         {{9, HANDLER}},
         0,
         40,
         200,
         400},
    };
    for (const block_case& c : cases) compare_at_every_slice_end(c);
}

}  // namespace
