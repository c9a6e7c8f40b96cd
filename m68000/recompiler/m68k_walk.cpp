// Instruction facts for the recompiler's walk: length, fall-through and the
// static branch target of a 68000 instruction, read from its opcode word and
// the words after it. Compiled code checks its state and program counter
// itself, so these facts only guide the walk.
#include <algorithm>
#include <vector>

#include "m68000/recompiler/m68k_recompiler.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

constexpr u16 OP_ILLEGAL = 0x4afc;
constexpr u32 ADDRESS_MASK = 0xffffff;

// Operand size in bytes of the usual size field (bits 6-7); 0 for 3.
int size_of_field(u16 op) {
    static const int sizes[4] = {1, 2, 4, 0};
    return sizes[(op >> 6) & 3];
}

int ea_of(int base, u16 op, int size) { return ea_length(base, (op >> 3) & 7, op & 7, size); }

u32 sext16(u16 v) { return u32(s32(s16(v))); }

// Line 0: immediate operations, bit operations, MOVEP.
int length_line0(u16 op) {
    if (op & 0x0100) {
        if ((op & 0x0038) == 0x0008) return 4;  // MOVEP
        return ea_of(2, op, 1);                 // BTST/BCHG/BCLR/BSET Dn,<ea>
    }
    int kind = (op >> 9) & 7;
    if (kind == 4) return ea_of(4, op, 1);  // bit operations with a static bit number
    if (kind == 7) return 0;
    if ((op & 0x003f) == 0x003c) return 4;  // to CCR or SR
    int size = size_of_field(op);
    if (size == 0) return 0;
    return ea_of(2 + (size == 4 ? 4 : 2), op, size);
}

// Lines 1-3: MOVE and MOVEA, source then destination.
int length_move(u16 op) {
    static const int sizes[4] = {0, 1, 4, 2};
    int size = sizes[op >> 12];
    int src = ea_length(2, (op >> 3) & 7, op & 7, size);
    if (src == 0) return 0;
    return ea_length(src, (op >> 6) & 7, (op >> 9) & 7, size);
}

int length_line4(u16 op) {
    if (op == OP_ILLEGAL) return 0;
    if ((op & 0xfff0) == 0x4e40) return 2;                       // TRAP
    if ((op & 0xfff8) == 0x4e50) return 4;                       // LINK
    if ((op & 0xfff8) == 0x4e58 || (op & 0xfff0) == 0x4e60) return 2;  // UNLK, MOVE USP
    if (op >= 0x4e70 && op <= 0x4e77) return op == 0x4e72 ? 4 : 2;     // RESET ... RTR, STOP
    if ((op & 0xff80) == 0x4e80) return ea_of(2, op, 4);         // JSR, JMP
    if ((op & 0xfff8) == 0x4840) return 2;                       // SWAP
    if ((op & 0xffb8) == 0x4880) return 2;                       // EXT
    if ((op & 0xfb80) == 0x4880) return ea_of(4, op, 2);         // MOVEM
    if ((op & 0xf1c0) == 0x41c0) return ea_of(2, op, 4);         // LEA
    if ((op & 0xf1c0) == 0x4180) return ea_of(2, op, 2);         // CHK
    int size = size_of_field(op);
    return ea_of(2, op, size ? size : 2);  // single operand; size 3: the SR/CCR forms, TAS, NBCD
}

int length_line5(u16 op) {
    if ((op & 0x00f8) == 0x00c8) return 4;  // DBcc
    int size = size_of_field(op);
    return ea_of(2, op, size ? size : 1);    // ADDQ, SUBQ, Scc
}

// Lines 8, 9, B, C, D.
int length_arith(u16 op) {
    u32 line = op >> 12;
    int size = size_of_field(op);
    bool bit8 = (op & 0x0100) != 0;
    if (size == 0) {  // address forms (word, long by bit 8), MULx and DIVx (word)
        bool address_form = line == 0x9 || line == 0xb || line == 0xd;
        return ea_of(2, op, address_form && bit8 ? 4 : 2);
    }
    if (bit8 && (op & 0x0030) == 0 && line != 0xb) {
        // SBCD, ABCD (byte), SUBX, ADDX, EXG: register or -(An) pairs
        if (line == 0x8 || line == 0xc) {
            if (size == 1 || line == 0xc) return 2;
        } else {
            return 2;
        }
    }
    if (line == 0xb && bit8 && (op & 0x0038) == 0x0008) return 2;  // CMPM
    return ea_of(2, op, size);
}

}  // namespace

int ea_length(int base, int mode, int reg, int size) {
    switch (mode) {
        case 0: case 1: case 2: case 3: case 4: return base;
        case 5: case 6: return base + 2;
        default: break;
    }
    switch (reg) {
        case 0: return base + 2;
        case 1: return base + 4;
        case 2: case 3: return base + 2;
        case 4: return base + (size == 4 ? 4 : 2);
        default: return 0;
    }
}

insn_flow_t get_insn_flow(u32 address, u16 op, const u16 ext[4]) {
    insn_flow_t f;
    u32 line = op >> 12;
    switch (line) {
        case 0x0: f.length = length_line0(op); break;
        case 0x1: case 0x2: case 0x3: f.length = length_move(op); break;
        case 0x4: f.length = length_line4(op); break;
        case 0x5: f.length = length_line5(op); break;
        case 0x6: f.length = (op & 0xff) ? 2 : 4; break;
        case 0x7: f.length = 2; break;
        case 0xe: f.length = (op & 0x00c0) == 0x00c0 ? ea_of(2, op, 2) : 2; break;
        case 0xa: case 0xf: f.length = 0; break;
        default: f.length = length_arith(op); break;
    }

    // Fall-through: TRAP, STOP, RTE, RTS, RTR, JMP and BRA end a chain.
    if ((op & 0xfff0) == 0x4e40 || op == 0x4e72 || op == 0x4e73 || op == 0x4e75 || op == 0x4e77 ||
        (op & 0xffc0) == 0x4ec0 || (op & 0xff00) == 0x6000)
        f.continues = 0;

    // Static targets.
    u32 target = 0;
    bool has_target = false;
    if (line == 0x6) {
        u32 d = (op & 0xff) ? u32(s32(s8(op & 0xff))) : sext16(ext[0]);
        target = address + 2 + d;
        has_target = true;
    } else if ((op & 0xf0f8) == 0x50c8) {  // DBcc
        target = address + 2 + sext16(ext[0]);
        has_target = true;
    } else if ((op & 0xff80) == 0x4e80 && ((op >> 3) & 7) == 7) {  // JSR, JMP
        switch (op & 7) {
            case 0: target = sext16(ext[0]); has_target = true; break;
            case 1: target = u32(ext[0]) << 16 | ext[1]; has_target = true; break;
            case 2: target = address + 2 + sext16(ext[0]); has_target = true; break;
            default: break;
        }
    }
    if (has_target) {
        f.count = 1;
        f.targets[0] = target & ADDRESS_MASK;
    }
    return f;
}

void m68k_recompiler::walk(const u32* starts, size_t count, std::vector<m68k_walk_record>& records) {
    // Last in, first out; each chain runs until an instruction that does not
    // continue or a word the walk cannot take.
    std::vector<u32> work;
    for (size_t i = 0; i < count; i++) {
        u32 a = starts[i];
        if (!(a & 1) && a < rom_length && MODS[a >> 1] == 0) work.push_back(a);
    }
    std::vector<u8>& walked = walk_marks;
    walked.resize(rom_length / 2, 0);
    // The first compile after a reset (the seeds) walks most of the program:
    // room for an instruction at every word, so that its records are not
    // copied as they grow (the pages it does not fill are never touched). A
    // frame's misses walk little.
    if (modules.empty()) records.reserve(rom_length / 2);
    while (!work.empty()) {
        u32 v = work.back();
        work.pop_back();
        for (;;) {
            if (v + 1 >= rom_length || walked[v >> 1] || MODS[v >> 1]) break;
            u16 opcode = rom_words[v >> 1];
            u16 state = decode_table[opcode];
            if (state >= M68K_TEMPLATE_COUNT || !m68k_templates[state].body) break;
            u16 ext[4];
            for (u32 i = 0; i < 4; i++) {
                u32 a = v + 2 + 2 * i;
                ext[i] = a + 1 < rom_length ? rom_words[a >> 1] : 0;
            }
            insn_flow_t flow = get_insn_flow(v, opcode, ext);
            if (flow.length == 0 || u64(v) + u64(flow.length) > rom_length) break;
            walked[v >> 1] = 1;
            records.push_back({v, flow});
            for (s32 t = 0; t < flow.count; t++)
                if (!(flow.targets[t] & 1) && flow.targets[t] < rom_length) work.push_back(flow.targets[t]);
            if (!flow.continues) break;
            v += u32(flow.length);
        }
    }
    std::sort(records.begin(), records.end(),
              [](const m68k_walk_record& a, const m68k_walk_record& b) { return a.address < b.address; });
}
