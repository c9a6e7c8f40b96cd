// The decode table as a whole: every one of the 65,536 opcode words against
// a classifier of the 68000 instruction set written here from its effective
// address categories, and against the decode records it came from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "m68k_states.h"
#include "tests/m68000/test_machine.h"

namespace {

// Effective-address categories of the instruction set.
enum class Ea { All, Data, DataNoImm, Control, Alterable, DataAlterable, MemoryAlterable, MovemOut, MovemIn };

bool ea_ok(u32 mode, u32 reg, Ea c) {
    if (mode == 7 && reg > 4) return false;
    bool absolute_or_below = mode < 7 || reg <= 1;  // not PC-relative, not immediate
    switch (c) {
        case Ea::All: return true;
        case Ea::Data: return mode != 1;
        case Ea::DataNoImm: return mode != 1 && !(mode == 7 && reg == 4);
        case Ea::Control: return mode == 2 || mode == 5 || mode == 6 || (mode == 7 && reg <= 3);
        case Ea::Alterable: return absolute_or_below;
        case Ea::DataAlterable: return mode != 1 && absolute_or_below;
        case Ea::MemoryAlterable: return mode >= 2 && absolute_or_below;
        case Ea::MovemOut: return mode == 2 || mode == 4 || mode == 5 || mode == 6 || (mode == 7 && reg <= 1);
        case Ea::MovemIn: return mode == 2 || mode == 3 || mode == 5 || mode == 6 || (mode == 7 && reg <= 3);
    }
    return false;
}

// True when the word is an instruction of the 68000 (lines A and F excluded).
bool legal(u16 w) {
    u32 line = w >> 12, x = (w >> 9) & 7, b8 = (w >> 8) & 1, sz = (w >> 6) & 3, m = (w >> 3) & 7, r = w & 7;
    switch (line) {
        case 0x0:
            if (w == 0x003c || w == 0x007c || w == 0x023c || w == 0x027c || w == 0x0a3c || w == 0x0a7c) return true;
            if (b8) return m == 1 || ea_ok(m, r, sz == 0 ? Ea::Data : Ea::DataAlterable);  // MOVEP, dynamic bit ops
            if (x == 4) return ea_ok(m, r, sz == 0 ? Ea::DataNoImm : Ea::DataAlterable);    // static bit ops
            return x != 7 && sz != 3 && ea_ok(m, r, Ea::DataAlterable);                      // immediate operations
        case 0x1:
        case 0x2:
        case 0x3: {
            u32 dm = (w >> 6) & 7;
            if (!ea_ok(m, r, Ea::All) || (line == 1 && m == 1)) return false;
            return dm == 1 ? line != 1 : ea_ok(dm, x, Ea::DataAlterable);  // MOVEA has no byte size
        }
        case 0x4:
            if (b8) return sz == 2 ? ea_ok(m, r, Ea::Data) : sz == 3 && ea_ok(m, r, Ea::Control);  // CHK, LEA
            switch (x) {
                case 0: return ea_ok(m, r, Ea::DataAlterable);                 // NEGX, MOVE from SR
                case 1: return sz != 3 && ea_ok(m, r, Ea::DataAlterable);      // CLR
                case 2:
                case 3: return ea_ok(m, r, sz == 3 ? Ea::Data : Ea::DataAlterable);  // NEG, NOT, MOVE to CCR/SR
                case 4:
                    if (sz == 0) return ea_ok(m, r, Ea::DataAlterable);                   // NBCD
                    if (sz == 1) return m == 0 || ea_ok(m, r, Ea::Control);               // SWAP, PEA
                    return m == 0 || ea_ok(m, r, Ea::MovemOut);                           // EXT, MOVEM
                case 5: return w != 0x4afc && ea_ok(m, r, Ea::DataAlterable);           // TST, TAS
                case 6: return sz >= 2 && ea_ok(m, r, Ea::MovemIn);                     // MOVEM
                default:
                    if (sz == 1) return (w & 0x3f) < 0x30 || ((w & 0x3f) <= 0x37 && (w & 0x3f) != 0x34);
                    return sz >= 2 && ea_ok(m, r, Ea::Control);  // JSR, JMP
            }
        case 0x5:
            if (sz == 3) return m == 1 || ea_ok(m, r, Ea::DataAlterable);  // DBcc, Scc
            return !(sz == 0 && m == 1) && ea_ok(m, r, Ea::Alterable);     // ADDQ, SUBQ
        case 0x6: return true;
        case 0x7: return b8 == 0;
        case 0x8:
        case 0xc:
            if (sz == 3 || !b8) return ea_ok(m, r, Ea::Data);  // DIVU, DIVS, MULU, MULS; OR, AND <ea>,Dn
            if (m < 2) return line == 0x8 ? sz == 0 : sz != 2 || m == 1;  // SBCD; ABCD, EXG
            return ea_ok(m, r, Ea::MemoryAlterable);
        case 0x9:
        case 0xb:
        case 0xd:
            if (sz == 3) return ea_ok(m, r, Ea::All);                             // SUBA, CMPA, ADDA
            if (!b8) return ea_ok(m, r, Ea::All) && !(sz == 0 && m == 1);         // SUB, CMP, ADD <ea>,Dn
            if (line == 0xb) return m == 1 || ea_ok(m, r, Ea::DataAlterable);    // CMPM, EOR
            return m < 2 || ea_ok(m, r, Ea::MemoryAlterable);                    // SUBX, ADDX; Dn,<ea>
        case 0xe:
            if (sz == 3) return !(w & 0x0800) && ea_ok(m, r, Ea::MemoryAlterable);  // memory shifts
            return true;
        default: return false;
    }
}

// The name of the state that runs the word, written from the instruction
// set: the mnemonic, the size where the state has one, then the operands in
// the order source, destination. An operand in the effective-address field
// ends in "s", one in the register field of bits 9-11 (or MOVE's
// destination) in "d"; the absolute, PC-relative and immediate forms have
// no ending. Empty for a word that is no instruction. Lines A and F are
// left to the other checks.
const char* const conditions[16] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                    "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

std::string ea_name(u32 mode, u32 reg, char end, u32 size) {
    static const char* const modes[7] = {"d", "a", "ai", "aip", "pai", "da", "dai"};
    static const char* const others[5] = {"adr16", "adr32", "dpc", "dpci", ""};
    if (mode < 7) return std::string(modes[mode]) + end;
    if (reg < 4) return others[reg];
    return size == 0 ? "imm8" : size == 1 ? "imm16" : "imm32";
}

std::string expected_name(u16 w) {
    if (!legal(w)) return "";
    u32 line = w >> 12, x = (w >> 9) & 7, b8 = (w >> 8) & 1, sz = (w >> 6) & 3, m = (w >> 3) & 7, r = w & 7;
    static const char* const sizes[3] = {"b", "w", "l"};
    std::string ea = ea_name(m, r, 's', sz), size = sz < 3 ? sizes[sz] : "";
    switch (line) {
        case 0x0: {
            static const char* const bit_ops[4] = {"btst", "bchg", "bclr", "bset"};
            static const char* const immediate_ops[8] = {"ori", "andi", "subi", "addi", "", "eori", "cmpi", ""};
            if ((w & 0xf1ff) == 0x003c || (w & 0xf1ff) == 0x007c)
                return std::string(immediate_ops[x]) + (sz == 0 ? "_imm8_ccr" : "_i16u_sr");
            if (b8 && m == 1) return std::string("movep_") + (sz & 1 ? "l" : "w") + (sz & 2 ? "_dd_das" : "_das_dd");
            if (b8) return std::string(bit_ops[sz]) + "_dd_" + (m == 7 && r == 4 ? "imm" : ea);
            if (x == 4) return std::string(bit_ops[sz]) + "_imm8_" + ea;
            return std::string(immediate_ops[x]) + "_" + size + "_" + ea_name(7, 4, 0, sz) + "_" + ea;
        }
        case 0x1:
        case 0x2:
        case 0x3: {
            u32 move_size = line == 1 ? 0 : line == 3 ? 1 : 2, dm = (w >> 6) & 7;
            std::string src = ea_name(m, r, 's', move_size);
            if (dm == 1) return std::string("movea_") + sizes[move_size] + "_" + src + "_ad";
            return std::string("move_") + sizes[move_size] + "_" + src + "_" + ea_name(dm, x, 'd', move_size);
        }
        case 0x4: {
            if (b8) return sz == 2 ? "chk_w_" + ea_name(m, r, 's', 1) + "_dd" : "lea_" + ea + "_ad";
            static const char* const single[6] = {"negx", "clr", "neg", "not", "nbcd", "tst"};
            if ((sz < 3 && (x < 4 || x == 5)) || (x == 4 && sz == 0)) return std::string(single[x]) + "_" + size + "_" + ea;
            if (x == 0) return "move_sr_" + ea;
            if (x == 2) return "move_" + ea_name(m, r, 's', 0) + "_ccr";
            if (x == 3) return "move_" + (m == 7 && r == 4 ? std::string("i16u") : ea) + "_sr";
            if (x == 4 && sz == 1) return m == 0 ? "swap_ds" : "pea_" + ea;
            if (x == 4 && m == 0) return std::string(sz == 2 ? "ext_w" : "ext_l") + "_ds";
            std::string movem = std::string("movem_") + (sz == 2 ? "w" : "l");
            if (x == 4) return movem + (m == 4 ? "_listp_" : "_list_") + ea;
            if (x == 5) return "tas_" + ea;
            if (x == 6) return movem + "_" + ea + "_list";
            if (sz == 2 || sz == 3) return std::string(sz == 2 ? "jsr_" : "jmp_") + ea;
            static const char* const groups[6] = {"trap_imm4", "trap_imm4", "link_as_imm16", "unlk_as", "move_as_usp",
                                                  "move_usp_as"};
            static const char* const singles[8] = {"reset", "nop", "stop_i16u", "rte", "", "rts", "trapv", "rtr"};
            return (w & 0x3f) < 0x30 ? groups[(w >> 3) & 7] : singles[w & 7];
        }
        case 0x5:
            if (sz == 3) {
                u32 cc = (w >> 8) & 15;
                if (m == 1) return std::string("db") + (cc == 1 ? "ra" : conditions[cc]) + "_ds_rel16";
                return std::string("s") + conditions[cc] + "_" + ea;
            }
            return std::string(b8 ? "subq_" : "addq_") + size + "_imm3_" + ea;
        case 0x6: {
            u32 cc = (w >> 8) & 15;
            return std::string(cc == 0 ? "bra" : cc == 1 ? "bsr" : std::string("b") + conditions[cc]) +
                   (w & 0xff ? "_rel8" : "_rel16");
        }
        case 0x7: return "moveq_imm8o_dd";
        case 0x8:
        case 0x9:
        case 0xb:
        case 0xc:
        case 0xd: {
            // Per line: the operation <ea>,Dn / Dn,<ea>, the word-size
            // operation in the size field 3 (b8 clear, set), and the
            // register-pair operation in the modes 0 and 1 with b8 set.
            struct Line {
                const char* op;
                const char* wide[2];
                const char* pair;
            };
            static const Line lines[16] = {
                {}, {}, {}, {}, {}, {}, {}, {},
                {"or", {"divu_w", "divs_w"}, "sbcd"},
                {"sub", {"suba_w", "suba_l"}, "subx"},
                {}, {"cmp", {"cmpa_w", "cmpa_l"}, "cmpm"},
                {"and", {"mulu_w", "muls_w"}, "abcd"},
                {"add", {"adda_w", "adda_l"}, "addx"}};
            const Line& l = lines[line];
            if (sz == 3) {
                bool long_size = line != 0x8 && line != 0xc && b8;
                return std::string(l.wide[b8]) + "_" + ea_name(m, r, 's', long_size ? 2 : 1) +
                       (line == 0x8 || line == 0xc ? "_dd" : "_ad");
            }
            if (!b8) return std::string(l.op) + "_" + size + "_" + ea + "_dd";
            if (line == 0xb) return m == 1 ? "cmpm_" + size + "_aips_aipd" : "eor_" + size + "_dd_" + ea;
            if (line == 0xc && sz != 0 && m < 2) return sz == 1 ? (m ? "exg_ad_as" : "exg_dd_ds") : "exg_dd_as";
            if (m < 2) {
                bool sized = line == 0x9 || line == 0xd;  // SUBX, ADDX; SBCD and ABCD are bytes
                return std::string(l.pair) + (sized ? "_" + size : "") + (m ? "_pais_paid" : "_ds_dd");
            }
            return std::string(l.op) + "_" + size + "_dd_" + ea;
        }
        case 0xe: {
            static const char* const shifts[4] = {"as", "ls", "rox", "ro"};
            const char* dir = b8 ? "l" : "r";
            if (sz == 3) return std::string(shifts[x & 3]) + dir + "_" + ea;
            return std::string(shifts[(w >> 3) & 3]) + dir + "_" + size + (w & 0x20 ? "_dd_ds" : "_imm3_ds");
        }
        default: return "?";
    }
}

// Every word decodes as the instruction set says, to the most specific
// record that matches it, and to a state with its handlers; a word no record
// matches is illegal (or line A or F). The classifier finds the 68000's
// 11,529 illegal words, and the table reaches every one of the 1,525
// instruction states and the illegal, line A and line F states.
TEST(M68kDecode, EveryOpcodeWordAgainstTheInstructionSet) {
    test_machine m;
    const u16* d = m.cpu.decode_table;
    int illegal_words = 0, built_states = 0;
    std::set<u16> reached;
    for (const decode_record* r = decode_records; r->mask; r++) built_states += r->state > S_LINEF;
    for (u32 w = 0; w < 0x10000; w++) {
        u32 line = w >> 12;
        u16 s = d[w];
        reached.insert(s);
        if (line == 0xa || line == 0xf) {
            EXPECT_EQ(s, line == 0xa ? S_LINEA : S_LINEF) << std::hex << w;
            continue;
        }
        illegal_words += !legal(u16(w));
        std::vector<const decode_record*> matching;
        const decode_record* chosen = nullptr;
        for (const decode_record* r = decode_records; r->mask; r++)
            if ((w & r->mask) == r->value) {
                matching.push_back(r);
                if (r->state == s) chosen = r;
            }
        if (s == S_ILLEGAL) {
            EXPECT_TRUE(matching.empty()) << std::hex << w << " matches the record of "
                                          << m68k_state_names[matching[0]->state];
        } else {
            ASSERT_NE(chosen, nullptr) << std::hex << w << " decodes to a state whose record does not match it";
            for (const decode_record* r : matching) {
                if (r != chosen) {
                    EXPECT_EQ(r->mask & chosen->mask, r->mask)
                        << std::hex << w << ": " << m68k_state_names[r->state] << " is as specific as "
                        << m68k_state_names[s];
                }
            }
        }
        EXPECT_EQ(legal(u16(w)), s > S_LINEF) << std::hex << w << " decodes to " << m68k_state_names[s];
        // A state that no handler runs would stop the core.
        EXPECT_TRUE(full_handlers[s] && resumable_handlers[s]) << std::hex << w << " decodes to state " << std::dec << s
                                                               << ", which has no handler or no twin";
    }
    EXPECT_EQ(illegal_words, 11529) << "the classifier itself";
    EXPECT_EQ(built_states, 1525);
    EXPECT_EQ(reached.size(), size_t(built_states) + 3) << "illegal, line A, line F and every instruction state";
}

// Every word reaches the state of its own instruction,
// by name: a record with a wrong value or mask that its table repeats still
// sends some word to a neighbour's state, which a legality check misses.
TEST(M68kDecode, EveryOpcodeWordReachesTheStateOfItsInstruction) {
    test_machine m;
    int failures = 0;
    for (u32 w = 0; w < 0x10000 && failures < 20; w++) {
        u32 line = w >> 12;
        if (line == 0xa || line == 0xf) continue;
        std::string want = expected_name(u16(w));
        std::string got = m68k_state_names[m.cpu.decode_table[w]];
        if (want.empty() ? m.cpu.decode_table[w] != S_ILLEGAL : got != want + "_df") {
            ADD_FAILURE() << std::hex << w << " decodes to " << got << ", the instruction set says "
                          << (want.empty() ? "illegal" : want);
            failures++;
        }
    }
}

}  // namespace
