// The recompiler's instruction facts: the edge cases of get_insn_flow and
// ea_length as one table, and, for every opcode whose state has a template,
// the length get_insn_flow gives against what the interpreter does with the
// instruction (where it goes next, or the return address it stacks).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_recompiler.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

struct flow_case {
    u32 address;
    u16 opcode;
    u16 ext[4];
    s32 length;
    bool continues;
    s32 count;
    u32 target;
};

TEST(M68kWalk, FlowOfTheEdgeCases) {
    const flow_case cases[] = {
        {0x1000, 0x6000, {0x0010}, 4, false, 1, 0x1012},            // BRA.W
        {0x1000, 0x60fe, {}, 2, false, 1, 0x1000},                   // BRA.S to itself
        {0x1000, 0x60ff, {}, 2, false, 1, 0x1001},                   // odd target, kept for the walk to drop
        {0x1000, 0x4ef8, {0xff80}, 4, false, 1, 0xffff80},           // JMP abs.W
        {0x1000, 0x4ef9, {0xff80, 0x8002}, 6, false, 1, 0x808002},   // JMP abs.L, 24 bits
        {0x1000, 0x4eb9, {0x0001, 0x2340}, 6, true, 1, 0x12340},     // JSR abs.L
        {0x1000, 0x4eba, {0xfffe}, 4, true, 1, 0x1000},              // JSR d16(PC)
        {0x1000, 0x4ed0, {}, 2, false, 0, 0},                        // JMP (A0): no static target
        {0x1000, 0x4e90, {}, 2, true, 0, 0},                         // JSR (A0)
        {0x1000, 0x4ef3, {0x1000}, 4, false, 0, 0},                  // JMP d8(A3,D1.W)
        {0x1000, 0x4e72, {0x2700}, 4, false, 0, 0},                  // STOP
        {0x1000, 0x4e40, {}, 2, false, 0, 0},                        // TRAP #0
        {0x1000, 0x4e73, {}, 2, false, 0, 0},                        // RTE
        {0x1000, 0x4e75, {}, 2, false, 0, 0},                        // RTS
        {0x1000, 0x4e77, {}, 2, false, 0, 0},                        // RTR
        {0x1000, 0x4e76, {}, 2, true, 0, 0},                         // TRAPV
        {0x1000, 0x4e70, {}, 2, true, 0, 0},                         // RESET
        {0x1000, 0x4e56, {0xfff0}, 4, true, 0, 0},                   // LINK
        {0x2000, 0x51c8, {0xfffe}, 4, true, 1, 0x2000},              // DBRA D0
        {0x2000, 0x6702, {}, 2, true, 1, 0x2004},                    // BEQ.S
        {0x2000, 0x6100, {0x8000}, 4, true, 1, 0xffa002},            // BSR.W backwards past 0
        {0x1000, 0x23f9, {0, 0, 0, 0}, 10, true, 0, 0},              // MOVE.L abs.L,abs.L
        {0x1000, 0x0c80, {0, 0}, 6, true, 0, 0},                     // CMPI.L #,D0
        {0x1000, 0x003c, {0x0010}, 4, true, 0, 0},                   // ORI #,CCR
        {0x1000, 0x027c, {0xf8ff}, 4, true, 0, 0},                   // ANDI #,SR
        {0x1000, 0x0838, {3, 0x1234}, 6, true, 0, 0},                // BTST #3,abs.W
        {0x1000, 0x013c, {0x00ff}, 4, true, 0, 0},                   // BTST D0,#imm
        {0x1000, 0x0188, {0x0010}, 4, true, 0, 0},                   // MOVEP.W D0,16(A0)
        {0x1000, 0x48e7, {0xfffe}, 4, true, 0, 0},                   // MOVEM.L list,-(A7)
        {0x1000, 0x4cf9, {0x00ff, 0, 0x1000}, 8, true, 0, 0},        // MOVEM.L abs.L,list
        {0x1000, 0x46fc, {0x2700}, 4, true, 0, 0},                   // MOVE #,SR
        {0x1000, 0x41bc, {0x0010}, 4, true, 0, 0},                   // CHK #,D0
        {0x1000, 0x7001, {}, 2, true, 0, 0},                         // MOVEQ
        {0x1000, 0xd0bc, {0, 1}, 6, true, 0, 0},                     // ADD.L #,D0
        {0x1000, 0xd1fc, {0, 1}, 6, true, 0, 0},                     // ADDA.L #,A0
        {0x1000, 0xd0fc, {1}, 4, true, 0, 0},                        // ADDA.W #,A0
        {0x1000, 0x81fc, {1}, 4, true, 0, 0},                        // DIVS #,D0
        {0x1000, 0xc149, {}, 2, true, 0, 0},                         // EXG A0,A1
        {0x1000, 0xb308, {}, 2, true, 0, 0},                         // CMPM.B
        {0x1000, 0xe1f9, {0, 0x1000}, 6, true, 0, 0},                // ASL abs.L
        {0x1000, 0xe348, {}, 2, true, 0, 0},                         // LSL.W #1,D0
        {0x1000, 0x4afc, {}, 0, true, 0, 0},                         // ILLEGAL
        {0x1000, 0xa123, {}, 0, true, 0, 0},                         // line A
        {0x1000, 0xf000, {}, 0, true, 0, 0},                         // line F
    };
    for (const flow_case& c : cases) {
        insn_flow_t f = get_insn_flow(c.address, c.opcode, c.ext);
        SCOPED_TRACE(testing::Message() << std::hex << "opcode " << c.opcode << " at " << c.address);
        EXPECT_EQ(f.length, c.length);
        EXPECT_EQ(bool(f.continues), c.continues);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.targets[0], c.target);
        EXPECT_EQ(f.targets[1], 0u);
    }
}

TEST(M68kWalk, EaLengthOfEveryMode) {
    struct {
        int mode, reg, size, want;
    } cases[] = {
        {0, 3, 4, 2}, {1, 0, 2, 2}, {2, 7, 1, 2}, {3, 1, 4, 2}, {4, 5, 2, 2}, {5, 2, 1, 4}, {6, 6, 4, 4},
        {7, 0, 1, 4}, {7, 1, 2, 6}, {7, 2, 4, 4}, {7, 3, 1, 4}, {7, 4, 1, 4}, {7, 4, 2, 4}, {7, 4, 4, 6},
        {7, 5, 2, 0}, {7, 6, 4, 0}, {7, 7, 1, 0},
    };
    for (auto& c : cases) EXPECT_EQ(ea_length(2, c.mode, c.reg, c.size), c.want) << c.mode << "/" << c.reg;
}

// A bus of even pseudo-random words (so that every pointer read from memory
// is even) with the instruction's words at their place; writes are logged.
struct walk_bus {
    std::map<u32, u16> words;
    std::vector<std::pair<u32, u16>> writes;
    static u16 noise(u32 a) {
        u32 h = a * 0x9e3779b1u;
        h ^= h >> 15;
        h *= 0x85ebca6bu;
        return u16((h ^ (h >> 13)) & 0xfffe);
    }
    static u16 read16(void* ctx, u32 a, u16) {
        walk_bus* b = static_cast<walk_bus*>(ctx);
        auto it = b->words.find(a & 0xfffffe);
        return it != b->words.end() ? it->second : noise(a & 0xfffffe);
    }
    static void write16(void* ctx, u32 a, u16 d, u16 m) {
        walk_bus* b = static_cast<walk_bus*>(ctx);
        u16 old = read16(ctx, a, 0xffff);
        b->words[a & 0xfffffe] = u16((old & ~m) | (d & m));
        if (m == 0xffff) b->writes.push_back({a & 0xfffffe, d});
    }
    // v stacked as a long word, its two words written in either order and
    // not necessarily one after the other (an exception frame writes the
    // low word, the status register, then the high word).
    bool stacked(u32 v) const {
        for (const auto& high : writes)
            if (high.second == u16(v >> 16))
                for (const auto& low : writes)
                    if (low.first == high.first + 2 && low.second == u16(v)) return true;
        return false;
    }
};

TEST(M68kWalk, LengthOfEveryTemplatedOpcodeAgreesWithTheInterpreter) {
    const u32 at = 0x4000;
    auto cpu = std::make_unique<m68000_cpu>();
    walk_bus bus;
    cpu->init();
    cpu->bus.read16 = walk_bus::read16;
    cpu->bus.write16 = walk_bus::write16;
    cpu->bus.context = &bus;
    cpu->start();
    int checked = 0, failures = 0;
    for (u32 op = 0; op < 0x10000 && failures < 20; op++) {
        u16 state = cpu->decode_table[op];
        if (state < 10 || !m68k_templates[state].body || !full_handlers[state]) continue;
        u16 ext[4];
        for (u32 i = 0; i < 4; i++) ext[i] = walk_bus::noise(op * 8 + i);
        insn_flow_t f = get_insn_flow(at, u16(op), ext);

        bus.words.clear();
        bus.writes.clear();
        bus.words[at] = u16(op);
        for (u32 i = 0; i < 4; i++) bus.words[at + 2 + 2 * i] = ext[i];
        m68k_regs& r = *cpu;
        for (int i = 0; i < 17; i++) r.m_da[i] = u32(walk_bus::noise(op + 97 * u32(i))) << 4;
        r.m_sr = 0x2700;
        m68k_update_user_super(&r);
        r.m_ir = r.m_ird = r.m_irdi = u16(op);
        m68k_set_ftu_const(&r);  // the quick value or 8-bit displacement of the opcode
        r.m_irc = r.m_dbin = ext[0];
        r.m_pc = at + 2;
        r.m_au = at + 4;
        r.m_ipc = at;
        r.m_inst_state = state;
        r.m_inst_substate = 0;
        r.m_next_state = r.m_int_next_state = 0;
        r.m_icount = 1 << 20;
        full_handlers[state](*cpu);

        if (r.m_inst_state == S_ADDRESS_ERROR) continue;  // an odd jump: nothing to see
        checked++;
        u32 next = (r.m_pc - 2) & 0xffffff;  // a branch below 0 wraps; the walk's targets are bus addresses
        bool ok = next == at + u32(f.length) || (f.count && next == f.targets[0]) || bus.stacked(at + u32(f.length));
        if (!ok && !f.continues) {
            // Gone elsewhere without stacking anything (RTS, JMP (An) ...):
            // the length cannot be seen, but it must not be 0.
            ok = f.length >= 2;
        }
        if (!ok) {
            failures++;
            ADD_FAILURE() << std::hex << "opcode " << op << " (" << m68k_state_names[state] << "): length " << std::dec
                          << f.length << ", the interpreter went on at " << std::hex << next;
        }
    }
    EXPECT_GT(checked, 1000);
}

}  // namespace
