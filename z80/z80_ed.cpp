// ED-prefixed instructions: port I/O through (C), 16-bit ADC/SBC, 16-bit
// loads at an absolute address, NEG, RETN/RETI, IM, I and R, RRD/RLD and the
// block instructions. Undefined opcodes are 8-cycle no-operations.
#include "z80/z80_cpu.h"

namespace {
bool odd_parity(uint32_t v) { return (z80_flags_szp[v & 0xFF] & z80_cpu::PF) == 0; }
}  // namespace

// Flags of INI/IND/OUTI/OUTD: v is the byte moved, k the sum that decides H
// and C; B has already been decremented.
void z80_cpu::block_io_flags(uint8_t v, uint32_t k) {
    uint8_t b = reg_b();
    uint8_t f = uint8_t(z80_flags_sz[b] | ((v >> 6) & NF));
    if (k > 0xFF) f |= HF | CF;
    f |= z80_flags_szp[(k & 7) ^ b] & PF;
    reg_f() = f;
    xy_keep = 0;
}

// Flags of a repeating INIR/INDR/OTIR/OTDR iteration, applied on top of the
// single form's flags once pc points back at the ED byte.
void z80_cpu::block_repeat_io_flags(uint8_t v) {
    uint8_t b = reg_b();
    uint8_t f1 = reg_f();
    uint8_t f = uint8_t((f1 & 0xD7) | ((pc >> 8) & 0x28));
    if (f1 & CF) {
        f &= uint8_t(~HF);
        if (v & 0x80) {
            if (odd_parity((b - 1) & 7)) f ^= PF;
            if ((b & 0x0F) == 0x00) f |= HF;
        } else {
            if (odd_parity((b + 1) & 7)) f ^= PF;
            if ((b & 0x0F) == 0x0F) f |= HF;
        }
    } else if (odd_parity(b & 7)) {
        f ^= PF;
    }
    reg_f() = f;
}

void z80_cpu::prefix_ed() {
    uint8_t op = fetch_opcode();
    uint8_t& A = reg_a();
    uint8_t& F = reg_f();
    uint8_t& B = reg_b();
    uint8_t& C = reg_c();

    // Register by opcode bits 5-3 for IN r,(C) / OUT (C),r; 6 has none.
    auto reg8 = [&](int y) -> uint8_t* {
        switch (y) {
        case 0: return &B;
        case 1: return &C;
        case 2: return &reg_d();
        case 3: return &reg_e();
        case 4: return &reg_h();
        case 5: return &reg_l();
        case 7: return &A;
        default: return nullptr;
        }
    };
    auto pair = [&](int p) -> uint32_t& {
        switch (p) {
        case 0: return bc;
        case 1: return de;
        case 2: return hl;
        default: return sp;
        }
    };
    // The end of a repeating iteration that goes round again.
    auto repeat = [&]() {
        eat_cycles(5);
        pc = (pc - 2) & 0xFFFF;
        wz = (pc + 1) & 0xFFFF;
    };

    if (op >= 0x40 && op < 0x80) {
        int y = (op >> 3) & 7;
        switch (op & 7) {
        case 0: {  // IN r,(C)
            uint8_t v = port_in(bc);
            if (uint8_t* reg = reg8(y)) *reg = v;
            F = uint8_t((F & CF) | z80_flags_szp[v]);
            xy_keep = 0;
            wz = (bc + 1) & 0xFFFF;
        } break;
        case 1: {  // OUT (C),r
            uint8_t* reg = reg8(y);
            port_out(bc, reg ? *reg : 0);
            wz = (bc + 1) & 0xFFFF;
        } break;
        case 2: {  // SBC HL,rr / ADC HL,rr
            eat_cycles(7);
            uint32_t x = hl, v = pair(y >> 1), c = F & CF;
            wz = (x + 1) & 0xFFFF;
            uint32_t res, pv;
            uint8_t n;
            if (y & 1) {
                res = x + v + c;
                pv = ~(x ^ v) & (v ^ res);
                n = 0;
            } else {
                res = x - v - c;
                pv = (x ^ v) & (x ^ res);
                n = NF;
            }
            hl = res & 0xFFFF;
            F = uint8_t(((res >> 8) & (SF | 0x28)) | (hl == 0 ? ZF : 0) | (((x ^ v ^ res) >> 8) & HF) |
                        ((res >> 16) & CF) | n | ((pv >> 13) & PF));
            xy_keep = 0;
        } break;
        case 3: {  // LD (nn),rr / LD rr,(nn)
            uint32_t nn = fetch_word();
            ea = nn;
            uint32_t& rr = pair(y >> 1);
            if (y & 1) {
                uint32_t lo_byte = read_byte(nn);
                uint32_t hi_byte = read_byte((nn + 1) & 0xFFFF);
                rr = (hi_byte << 8) | lo_byte;
            } else {
                write_byte(nn, uint8_t(rr));
                write_byte((nn + 1) & 0xFFFF, uint8_t(rr >> 8));
            }
            wz = (nn + 1) & 0xFFFF;
        } break;
        case 4: {  // NEG
            A = uint8_t(0 - A);
            F = z80_flags_sub[A];
            xy_keep = 0;
        } break;
        case 5:  // RETN; RETI behaves the same
            pc = pop_word();
            wz = pc;
            iff1 = iff2;
            break;
        case 6:  // IM
            im = (y & 3) == 2 ? 1 : (y & 3) == 3 ? 2 : 0;
            break;
        default:
            switch (y) {
            case 0: eat_cycles(1); i = A; break;
            case 1: eat_cycles(1); r = A; r_bit7 = A & 0x80; break;
            case 2:
            case 3:
                eat_cycles(1);
                A = y == 2 ? i : uint8_t((r & 0x7F) | r_bit7);
                F = uint8_t((F & CF) | z80_flags_sz[A] | (iff2 ? PF : 0));
                xy_keep = 0;
                after_ld_a_ir = 1;
                break;
            case 4:
            case 5: {  // RRD / RLD
                uint8_t m = read_byte(hl);
                wz = (hl + 1) & 0xFFFF;
                eat_cycles(4);
                if (y == 4) {
                    write_byte(hl, uint8_t((A << 4) | (m >> 4)));
                    A = uint8_t((A & 0xF0) | (m & 0x0F));
                } else {
                    write_byte(hl, uint8_t((m << 4) | (A & 0x0F)));
                    A = uint8_t((A & 0xF0) | (m >> 4));
                }
                F = uint8_t((F & CF) | z80_flags_szp[A]);
                xy_keep = 0;
            } break;
            default: break;  // ED 77, ED 7F
            }
            break;
        }
        return;
    }

    if (op < 0xA0 || op > 0xBB || (op & 4)) return;  // undefined: no operation

    const uint32_t step = (op & 0x08) ? 0xFFFF : 1;  // +1 or -1, wrapping at 16 bits
    const bool repeating = op & 0x10;
    switch (op & 3) {
    case 0: {  // LDI LDD LDIR LDDR
        uint8_t v = read_byte(hl);
        write_byte(de, v);
        eat_cycles(2);
        uint32_t n = A + v;
        hl = (hl + step) & 0xFFFF;
        de = (de + step) & 0xFFFF;
        bc = (bc - 1) & 0xFFFF;
        F = uint8_t((F & (SF | ZF | CF)) | (n & XF) | ((n & 0x02) << 4) | (bc != 0 ? PF : 0));
        xy_keep = 0;
        if (repeating && bc != 0) {
            repeat();
            F = uint8_t((F & (SF | ZF | CF)) | PF | ((pc >> 8) & 0x28));
        }
    } break;
    case 1: {  // CPI CPD CPIR CPDR
        uint8_t v = read_byte(hl);
        eat_cycles(5);
        wz = (wz + step) & 0xFFFF;
        hl = (hl + step) & 0xFFFF;
        bc = (bc - 1) & 0xFFFF;
        uint32_t res = (A - v) & 0xFF;
        uint32_t h = (A ^ v ^ res) & HF;
        uint32_t n = h ? res - 1 : res;
        F = uint8_t((z80_flags_sz[res] & (SF | ZF)) | h | (F & CF) | (n & XF) | ((n & 0x02) << 4) | NF |
                    (bc != 0 ? PF : 0));
        xy_keep = 0;
        if (repeating && bc != 0 && res != 0) {
            repeat();
            F = uint8_t((F & 0x97) | ((pc >> 8) & 0x28));
        }
    } break;
    case 2: {  // INI IND INIR INDR
        eat_cycles(1);
        uint8_t v = port_in(bc);
        wz = (bc + step) & 0xFFFF;
        B--;
        write_byte(hl, v);
        hl = (hl + step) & 0xFFFF;
        block_io_flags(v, v + ((C + step) & 0xFF));
        if (repeating && B != 0) {
            repeat();
            block_repeat_io_flags(v);
        }
    } break;
    default: {  // OUTI OUTD OTIR OTDR
        eat_cycles(1);
        uint8_t v = read_byte(hl);
        B--;
        wz = (bc + step) & 0xFFFF;
        port_out(bc, v);
        hl = (hl + step) & 0xFFFF;
        block_io_flags(v, v + reg_l());
        if (repeating && B != 0) {
            repeat();
            block_repeat_io_flags(v);
        }
    } break;
    }
}
