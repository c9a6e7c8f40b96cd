// Operations shared by the CB and the DDCB/FDCB tables. Internal to z80/.
#pragma once

#include "z80/z80_cpu.h"

// Rotates and shifts by opcode bits 5-3: RLC RRC RL RR SLA SRA SLL SRL.
// Sets F from the result and the bit shifted out.
template <int Y>
inline uint8_t z80_cpu::shift_op(uint8_t v) {
    uint32_t res = 0, c = 0;
    switch (Y) {
    case 0: res = (v << 1) | (v >> 7); c = v >> 7; break;
    case 1: res = (v >> 1) | (v << 7); c = v & 1; break;
    case 2: res = (v << 1) | (reg_f() & CF); c = v >> 7; break;
    case 3: res = (v >> 1) | ((reg_f() & CF) << 7); c = v & 1; break;
    case 4: res = v << 1; c = v >> 7; break;
    case 5: res = (v >> 1) | (v & 0x80); c = v & 1; break;
    case 6: res = (v << 1) | 1; c = v >> 7; break;
    default: res = v >> 1; c = v & 1; break;
    }
    res &= 0xFF;
    reg_f() = uint8_t(z80_flags_szp[res] | c);
    xy_keep = 0;
    return uint8_t(res);
}

inline uint8_t z80_cpu::shift_by(int y, uint8_t v) {
    switch (y & 7) {
    case 0: return shift_op<0>(v);
    case 1: return shift_op<1>(v);
    case 2: return shift_op<2>(v);
    case 3: return shift_op<3>(v);
    case 4: return shift_op<4>(v);
    case 5: return shift_op<5>(v);
    case 6: return shift_op<6>(v);
    default: return shift_op<7>(v);
    }
}

// BIT b: Z and P/V for a clear bit, S for a set bit 7, H set, N clear, C
// kept; bits 5 and 3 from `xy`, whose source differs by form.
inline void z80_cpu::bit_test(int b, uint8_t v, uint8_t xy) {
    uint8_t t = uint8_t(v & (1u << b));
    reg_f() = uint8_t((reg_f() & CF) | (z80_flags_sz_bit[t] & 0xC7) | (xy & 0x28) | HF);
    xy_keep = 0;
}
