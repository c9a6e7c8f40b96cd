// CB-prefixed rotates, shifts and bit operations, and their DDCB/FDCB forms
// on (IX+d) and (IY+d).
#include "z80/z80_cpu.h"
#include "z80/z80_ops.h"

void z80_cpu::prefix_cb() {
    uint8_t op = fetch_opcode();

#define Z80_CB_ROW(base, body)                            \
    case base + 0: { uint8_t& v = reg_b(); body; } break; \
    case base + 1: { uint8_t& v = reg_c(); body; } break; \
    case base + 2: { uint8_t& v = reg_d(); body; } break; \
    case base + 3: { uint8_t& v = reg_e(); body; } break; \
    case base + 4: { uint8_t& v = reg_h(); body; } break; \
    case base + 5: { uint8_t& v = reg_l(); body; } break; \
    case base + 6: cb_on_hl(op); break;                   \
    case base + 7: { uint8_t& v = reg_a(); body; } break;
#define Z80_CB_BITS(base, n)                             \
    Z80_CB_ROW(base + 0x00, bit_test(n, v, v))           \
    Z80_CB_ROW(base + 0x40, v = uint8_t(v & ~(1u << n))) \
    Z80_CB_ROW(base + 0x80, v = uint8_t(v | (1u << n)))

    switch (op) {
    Z80_CB_ROW(0x00, v = shift_op<0>(v))
    Z80_CB_ROW(0x08, v = shift_op<1>(v))
    Z80_CB_ROW(0x10, v = shift_op<2>(v))
    Z80_CB_ROW(0x18, v = shift_op<3>(v))
    Z80_CB_ROW(0x20, v = shift_op<4>(v))
    Z80_CB_ROW(0x28, v = shift_op<5>(v))
    Z80_CB_ROW(0x30, v = shift_op<6>(v))
    Z80_CB_ROW(0x38, v = shift_op<7>(v))
    Z80_CB_BITS(0x40, 0)
    Z80_CB_BITS(0x48, 1)
    Z80_CB_BITS(0x50, 2)
    Z80_CB_BITS(0x58, 3)
    Z80_CB_BITS(0x60, 4)
    Z80_CB_BITS(0x68, 5)
    Z80_CB_BITS(0x70, 6)
    Z80_CB_BITS(0x78, 7)
    }
#undef Z80_CB_BITS
#undef Z80_CB_ROW
}

// The forms on (HL). BIT takes bits 5 and 3 from W; the others write the
// result back even when it did not change.
void z80_cpu::cb_on_hl(uint8_t op) {
    uint32_t address = hl;
    uint8_t v = read_byte_long(address);
    int y = (op >> 3) & 7;
    switch (op >> 6) {
    case 0: write_byte(address, shift_by(y, v)); break;
    case 1: bit_test(y, v, uint8_t(wz >> 8)); break;
    case 2: write_byte(address, uint8_t(v & ~(1u << y))); break;
    default: write_byte(address, uint8_t(v | (1u << y))); break;
    }
}

void z80_cpu::prefix_ddcb() { index_cb(ix); }
void z80_cpu::prefix_fdcb() { index_cb(iy); }

// DD CB d op / FD CB d op. The fourth byte is read as data, not fetched as an
// opcode, so R counts only DD/FD and CB. Except for BIT, the result also goes
// to the register that bits 2-0 name (the real H and L, not the index halves).
void z80_cpu::index_cb(uint32_t base) {
    ea = (base + uint32_t(int32_t(int8_t(fetch_byte())))) & 0xFFFF;
    wz = ea;
    uint8_t op = fetch_byte();
    eat_cycles(2);
    uint8_t v = read_byte_long(ea);
    int y = (op >> 3) & 7;
    uint8_t res;
    switch (op >> 6) {
    case 0: res = shift_by(y, v); break;
    case 1: bit_test(y, v, uint8_t(ea >> 8)); return;
    case 2: res = uint8_t(v & ~(1u << y)); break;
    default: res = uint8_t(v | (1u << y)); break;
    }
    switch (op & 7) {
    case 0: reg_b() = res; break;
    case 1: reg_c() = res; break;
    case 2: reg_d() = res; break;
    case 3: reg_e() = res; break;
    case 4: reg_h() = res; break;
    case 5: reg_l() = res; break;
    case 7: reg_a() = res; break;
    default: break;
    }
    write_byte(ea, res);
}
