// Z80 core: flag tables, life cycle, input lines, interrupts, the run loop and
// the unprefixed and DD/FD opcode tables.
#include "z80/z80_cpu.h"

#include "emu/scheduler.h"
#include "emu/state_stream.h"

// Indexed by a result byte: S and bits 5 and 3 copied from the value, Z set only for 0.
uint8_t z80_flags_sz[256];
// As z80_flags_sz, plus P set only for 0, so P mirrors Z for BIT.
uint8_t z80_flags_sz_bit[256];
uint8_t z80_flags_szp[256];
uint8_t z80_flags_inc[256];
uint8_t z80_flags_dec[256];
// Flags are looked up from the operand A held, the result and the carry, not from the second
// operand: index carry * 65536 + old * 256 + new, so both tables hold 2 * 65536 entries.
uint8_t z80_flags_add[2 * 65536];
uint8_t z80_flags_sub[2 * 65536];

namespace {
// Process-wide guard; the tables are shared by every instance, so only the first init() builds
// them.
bool flag_tables_built = false;

// Each add/sub entry rebuilds the second operand from old, new and carry, then computes H, P and C
// from it. Example for add, old 0x7F, new 0x80, carry 0: operand 0x01, H from 0xF + 0x1 > 0xF, P
// because same-sign inputs gave a sign change, no C; F = 0x80 | 0x10 | 0x04 = 0x94.
void build_flag_tables() {
    constexpr uint8_t Z = 0x40, H = 0x10, P = 0x04, N = 0x02, C = 0x01;
    for (int v = 0; v < 256; ++v) {
        // 0xA8 keeps bit 7 (S) and bits 5 and 3 of the value.
        uint8_t sz = uint8_t((v & 0xA8) | (v == 0 ? Z : 0));
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
        z80_flags_sz[v] = sz;
        z80_flags_sz_bit[v] = uint8_t(sz | (v == 0 ? P : 0));
        // P is set for an even number of one bits: 0x03 has two, so P; 0x01 has one, so none.
        z80_flags_szp[v] = uint8_t(sz | ((bits & 1) == 0 ? P : 0));
        // Indexed by the value after the increment: a low nibble of 0 means a carry out of bit 3,
        // and 0x80 can only come from 0x7F, the one signed overflow. N stays clear.
        z80_flags_inc[v] = uint8_t(sz | ((v & 0x0F) == 0 ? H : 0) | (v == 0x80 ? P : 0));
        // Indexed by the value after the decrement: a low nibble of 0x0F means a borrow from bit
        // 4, and 0x7F can only come from 0x80. N is always set.
        z80_flags_dec[v] = uint8_t(sz | N | ((v & 0x0F) == 0x0F ? H : 0) | (v == 0x7F ? P : 0));
    }
    for (int c = 0; c < 2; ++c) {
        for (int old = 0; old < 256; ++old) {
            for (int nw = 0; nw < 256; ++nw) {
                int index = c * 65536 + old * 256 + nw;
                uint8_t sz = z80_flags_sz[nw];

                // new = old + b + c mod 256, so b is unique for each (old, new, c).
                int b = (nw - old - c) & 0xFF;
                uint8_t f = sz;
                if ((old & 0x0F) + (b & 0x0F) + c > 0x0F) f |= H;
                if (((old ^ b) & 0x80) == 0 && ((old ^ nw) & 0x80) != 0) f |= P;
                if (old + b + c > 0xFF) f |= C;
                z80_flags_add[index] = f;

                // For subtraction new = old - b - c, so b = old - new - c. Example old 0x00, new
                // 0xFF, c 0: b = 1, H and C from the borrows, no overflow; F = 0xA8 | N | H | C =
                // 0xBB.
                b = (old - nw - c) & 0xFF;
                f = uint8_t(sz | N);
                if ((old & 0x0F) - (b & 0x0F) - c < 0) f |= H;
                if (((old ^ b) & 0x80) != 0 && ((old ^ nw) & 0x80) != 0) f |= P;
                if (old - b - c < 0) f |= C;
                z80_flags_sub[index] = f;
            }
        }
    }
    // Set only after both loops finish; later init() calls skip the build.
    flag_tables_built = true;
}
}  // namespace

// Callbacks, slot, cycles and the cycle costs are left as they are. The later af store wins: A is
// 0 and F has only Z set. IX and IY start at 0xFFFF.
void z80_cpu::init() {
    if (!flag_tables_built) build_flag_tables();
    prev_pc = pc = sp = 0;
    af = bc = de = hl = 0;
    wz = 0;
    af_alt = bc_alt = de_alt = hl_alt = 0;
    r = r_bit7 = 0;
    iff1 = iff2 = 0;
    halted = 0;
    im = 0;
    i = 0;
    nmi_line = nmi_pending = irq_line = 0;
    wait_line = busrq_line = 0;
    after_ei = after_ld_a_ir = 0;
    ea = 0;
    xy_keep = 0;
    ix = iy = 0xFFFF;
    af = 0x0040;
}

// SP, the register pairs, IX, IY, the alternate set, IM and the input lines keep their values.
void z80_cpu::reset() {
    halted = 0;
    pc = 0;
    i = 0;
    nmi_pending = 0;
    after_ei = 0;
    after_ld_a_ir = 0;
    r = 0;
    r_bit7 = 0;
    iff1 = iff2 = 0;
    wz = 0;
}

// IRQ is stored as a level and tested on every poll. NMI latches nmi_pending only when the line
// goes from 0 to nonzero, so the old level must be compared before it is overwritten; holding the
// line high gives one NMI.
void z80_cpu::set_line(int32_t line, int32_t state) {
    switch (line) {
    case z80_line_irq: irq_line = uint8_t(state); break;
    case z80_line_wait: wait_line = state; break;
    case z80_line_busrq: busrq_line = state; break;
    case z80_line_nmi:
        if (state != 0 && nmi_line == 0) nmi_pending = 1;
        nmi_line = uint8_t(state);
        break;
    default: break;
    }
}

namespace {

// Every field of the Z80's block, in stream order.
constexpr auto state_fields = [](auto& c, const auto& v) {
    // The order of this list is the byte layout that save() writes and load() reads, and
    // z80_state_block_size() counts the same list. Adding, removing or reordering a field changes
    // all three together.
    v(c.prev_pc), v(c.pc), v(c.sp), v(c.af), v(c.bc), v(c.de), v(c.hl), v(c.ix), v(c.iy), v(c.wz);
    v(c.af_alt), v(c.bc_alt), v(c.de_alt), v(c.hl_alt);
    v(c.r), v(c.r_bit7), v(c.xy_keep_prev), v(c.xy_keep);
    v(c.iff1), v(c.iff2), v(c.halted), v(c.im), v(c.i), v(c.nmi_line), v(c.nmi_pending), v(c.irq_line);
    v(c.wait_line), v(c.busrq_line);
    v(c.after_ei), v(c.after_ld_a_ir);
    v(c.ea), v(c.cycles);
};

}  // namespace

// Derived from the same field list, so it always matches what save() writes.
size_t z80_state_block_size() { return state_block_size<z80_cpu>(state_fields); }

void z80_cpu::save(state_writer& w) const { state_fields(*this, field_writer{w}); }

// Fields are read straight from the stream in list order; the masking below runs afterwards.
void z80_cpu::load(state_reader& rd) {
    state_fields(*this, field_reader{rd});
    // Every pair holds 16 bits; a damaged state must not widen them.
    for (uint32_t* v : {&prev_pc, &pc, &sp, &af, &bc, &de, &hl, &ix, &iy, &wz, &af_alt, &bc_alt, &de_alt, &hl_alt})
        *v &= 0xFFFF;
}

// ---- interrupts ----

void z80_cpu::poll_interrupts() {
    // A pending NMI wins over IRQ. IRQ needs iff1 and is held off for the one instruction after
    // EI.
    if (nmi_pending)
        enter_nmi();
    else if (irq_line && iff1 && !after_ei)
        enter_irq();
}

// Only iff1 is cleared, so iff2 keeps the state it had before the NMI. The acknowledge counts in
// R. It costs 5 cycles plus the two stack writes before jumping to 0x0066.
void z80_cpu::enter_nmi() {
    halted = 0;
    iff1 = 0;
    r++;
    eat_cycles(5);
    push_word(pc);
    pc = 0x0066;
    wz = 0x0066;
    nmi_pending = 0;
}

// Both flip-flops are cleared. With no slot the vector is 0.
void z80_cpu::enter_irq() {
    halted = 0;
    iff1 = iff2 = 0;
    r++;
    uint32_t vector = slot ? uint32_t(slot->acknowledge_irq(z80_line_irq)) : 0;
    if (im == 1) {
        eat_cycles(7);
        push_word(pc);
        pc = 0x0038;
    } else if (im == 2) {
        eat_cycles(7);
        push_word(pc);
        // The vector table entry lives at I * 256 + low byte of the vector: I 0x12 and vector 0x34
        // read the new PC from 0x1234 (low) and 0x1235 (high).
        uint32_t table = (uint32_t(i) << 8) | (vector & 0xFF);
        uint32_t lo_byte = read_byte(table);
        // The second byte wraps to 0x0000 when the entry sits at 0xFFFF.
        uint32_t hi_byte = read_byte((table + 1) & 0xFFFF);
        pc = (hi_byte << 8) | lo_byte;
    } else {
        // Mode 0: the vector is the instruction the device puts on the bus.
        if (vector == 0) {
            // A vector of 0 is run as NOP (opcode 0x00 in the table below): PC is unchanged.
            eat_cycles(2);
        } else if (((vector >> 16) & 0xFF) == 0xC3) {
            eat_cycles(12);
            pc = vector & 0xFFFF;
        } else if (((vector >> 16) & 0xFF) == 0xCD) {
            eat_cycles(13);
            push_word(pc);
            pc = vector & 0xFFFF;
        } else if (vector == 0xFB) {
            iff1 = iff2 = 1;
            eat_cycles(6);
        } else if ((vector & 0xC7) == 0xC7) {
            eat_cycles(7);
            push_word(pc);
            pc = vector & 0x38;
        } else {
            // Any other vector is charged like a NOP and PC is unchanged.
            eat_cycles(2);
        }
    }
    // Every path leaves WZ equal to the PC it leaves behind.
    wz = pc;
}

// ---- the opcode table ----
//
// X = 0 is the unprefixed table; X = 1 and 2 are the DD and FD tables, where
// HL becomes IX or IY, H and L become their halves in the forms without a
// memory operand, and (HL) becomes (IX+d) or (IY+d). Every other entry is the
// unprefixed instruction unchanged.

template <int X>
__attribute__((always_inline)) inline void z80_cpu::execute(uint8_t op) {
    uint8_t& A = reg_a();
    uint8_t& F = reg_f();
    uint8_t& B = reg_b();
    uint8_t& C = reg_c();
    uint8_t& D = reg_d();
    uint8_t& E = reg_e();
    uint8_t& H = reg_h();
    uint8_t& L = reg_l();
    // XR, XH and XL are HL, H and L in table 0 and IX or IY and their halves in tables 1 and 2.
    // The cases below use them wherever the prefix swaps the register.
    uint32_t& XR = X == 0 ? hl : (X == 1 ? ix : iy);
    uint8_t& XH = hi(XR);
    uint8_t& XL = lo(XR);

    // Address of the memory operand: HL, or IX/IY plus a displacement.
    auto mem_operand = [&]() -> uint32_t {
        if constexpr (X == 0) {
            return hl;
        } else {
            uint32_t address = (XR + uint32_t(int32_t(int8_t(fetch_byte())))) & 0xFFFF;
            wz = address;
            ea = address;
            eat_cycles(5);
            return address;
        }
    };
    // The flags come from A before the add, the result and the carry: A 0x7F plus 1 gives 0x80 and
    // F 0x94.
    auto add8 = [&](uint32_t v, uint32_t c) {
        uint32_t a = A;
        uint32_t res = (a + v + c) & 0xFF;
        F = z80_flags_add[(c << 16) | (a << 8) | res];
        A = uint8_t(res);
        xy_keep = 0;
    };
    auto sub8 = [&](uint32_t v, uint32_t c) {
        uint32_t a = A;
        uint32_t res = (a - v - c) & 0xFF;
        F = z80_flags_sub[(c << 16) | (a << 8) | res];
        A = uint8_t(res);
        xy_keep = 0;
    };
    auto cp8 = [&](uint32_t v) {
        uint32_t a = A;
        uint32_t res = (a - v) & 0xFF;
        // CP takes bits 5 and 3 from the operand, not the result: mask 0xD7 clears them from the
        // table entry.
        F = uint8_t((z80_flags_sub[(a << 8) | res] & 0xD7) | (v & 0x28));
        xy_keep = 0;
    };
    auto logic8 = [&](uint8_t res, uint8_t extra) {
        A = res;
        F = uint8_t(z80_flags_szp[res] | extra);
        xy_keep = 0;
    };
    // INC and DEC keep C; every other flag comes from the table for the new value.
    auto inc8 = [&](uint8_t& reg) {
        reg++;
        F = uint8_t((F & CF) | z80_flags_inc[reg]);
        xy_keep = 0;
    };
    auto dec8 = [&](uint8_t& reg) {
        reg--;
        F = uint8_t((F & CF) | z80_flags_dec[reg]);
        xy_keep = 0;
    };
    // S, Z and P are kept. H is the carry out of bit 11: x 0x0FFF plus v 1 gives sum 0x1000, and
    // bit 12 of x ^ v ^ sum is set. C is bit 16 of the sum. WZ takes the old value plus 1.
    auto add16 = [&](uint32_t v) {
        eat_cycles(7);
        uint32_t x = XR;
        uint32_t sum = x + v;
        wz = (x + 1) & 0xFFFF;
        F = uint8_t((F & (SF | ZF | PF)) | ((sum >> 8) & 0x28) | (((x ^ v ^ sum) >> 8) & HF) | (sum >> 16));
        XR = sum & 0xFFFF;
        xy_keep = 0;
    };
    // The displacement is fetched and charged even when the jump is not taken, so PC always moves
    // past it.
    auto jr = [&](bool taken) {
        uint32_t e = uint32_t(int32_t(int8_t(fetch_byte())));
        if (taken) {
            eat_cycles(5);
            pc = (pc + e) & 0xFFFF;
            wz = pc;
        }
    };
    // The extra cycle is charged whether or not the return is taken.
    auto ret_cond = [&](bool taken) {
        eat_cycles(1);
        if (taken) {
            pc = pop_word();
            wz = pc;
        }
    };
    // WZ takes the target even when the jump is not taken.
    auto jp_cond = [&](bool taken) {
        uint32_t nn = fetch_word();
        wz = nn;
        if (taken) pc = nn;
    };
    auto push = [&](uint32_t v) {
        eat_cycles(1);
        push_word(v);
    };
    auto rst = [&](uint32_t p) {
        eat_cycles(1);
        push_word(pc);
        pc = p;
        wz = p;
    };

    // The conditions are read once, before any flags change, and every conditional case uses these
    // copies.
    const bool fz = F & ZF, fc = F & CF, fp = F & PF, fs = F & SF;

// The register form uses XH/XL, but the memory form writes dst_mem, the real H or L: under DD,
// opcode 0x66 loads H from (IX+d).
#define Z80_LD_ROW(base, dst, dst_mem)                        \
    case base + 0: dst = B; break;                            \
    case base + 1: dst = C; break;                            \
    case base + 2: dst = D; break;                            \
    case base + 3: dst = E; break;                            \
    case base + 4: dst = XH; break;                           \
    case base + 5: dst = XL; break;                           \
    case base + 6: dst_mem = read_byte(mem_operand()); break; \
    case base + 7: dst = A; break;

// As for loads, the register sources are the index halves, while source 6 reads (HL) or (IX/IY+d).
#define Z80_ALU_ROW(base, apply)                                           \
    case base + 0: { uint8_t v = B; apply; } break;                        \
    case base + 1: { uint8_t v = C; apply; } break;                        \
    case base + 2: { uint8_t v = D; apply; } break;                        \
    case base + 3: { uint8_t v = E; apply; } break;                        \
    case base + 4: { uint8_t v = XH; apply; } break;                       \
    case base + 5: { uint8_t v = XL; apply; } break;                       \
    case base + 6: { uint8_t v = read_byte(mem_operand()); apply; } break; \
    case base + 7: { uint8_t v = A; apply; } break;

    switch (op) {
    case 0x00: break;
    case 0x01: bc = fetch_word(); break;
    case 0x11: de = fetch_word(); break;
    case 0x21: XR = fetch_word(); break;
    case 0x31: sp = fetch_word(); break;

    // WZ: low byte is the low byte of the address plus 1, high byte is A.
    case 0x02: write_byte(bc, A); wz = ((bc + 1) & 0xFF) | (uint32_t(A) << 8); break;
    case 0x12: write_byte(de, A); wz = ((de + 1) & 0xFF) | (uint32_t(A) << 8); break;
    case 0x0A: A = read_byte(bc); wz = (bc + 1) & 0xFFFF; break;
    case 0x1A: A = read_byte(de); wz = (de + 1) & 0xFFFF; break;

    case 0x03: eat_cycles(2); bc = (bc + 1) & 0xFFFF; break;
    case 0x13: eat_cycles(2); de = (de + 1) & 0xFFFF; break;
    case 0x23: eat_cycles(2); XR = (XR + 1) & 0xFFFF; break;
    case 0x33: eat_cycles(2); sp = (sp + 1) & 0xFFFF; break;
    case 0x0B: eat_cycles(2); bc = (bc - 1) & 0xFFFF; break;
    case 0x1B: eat_cycles(2); de = (de - 1) & 0xFFFF; break;
    case 0x2B: eat_cycles(2); XR = (XR - 1) & 0xFFFF; break;
    case 0x3B: eat_cycles(2); sp = (sp - 1) & 0xFFFF; break;

    case 0x04: inc8(B); break;
    case 0x0C: inc8(C); break;
    case 0x14: inc8(D); break;
    case 0x1C: inc8(E); break;
    case 0x24: inc8(XH); break;
    case 0x2C: inc8(XL); break;
    case 0x3C: inc8(A); break;
    case 0x05: dec8(B); break;
    case 0x0D: dec8(C); break;
    case 0x15: dec8(D); break;
    case 0x1D: dec8(E); break;
    case 0x25: dec8(XH); break;
    case 0x2D: dec8(XL); break;
    case 0x3D: dec8(A); break;
    // read_byte_long charges one cycle more than read_byte; the write goes back to the same
    // address.
    case 0x34: {
        uint32_t address = mem_operand();
        uint8_t v = read_byte_long(address);
        inc8(v);
        write_byte(address, v);
    } break;
    case 0x35: {
        uint32_t address = mem_operand();
        uint8_t v = read_byte_long(address);
        dec8(v);
        write_byte(address, v);
    } break;

    case 0x06: B = fetch_byte(); break;
    case 0x0E: C = fetch_byte(); break;
    case 0x16: D = fetch_byte(); break;
    case 0x1E: E = fetch_byte(); break;
    case 0x26: XH = fetch_byte(); break;
    case 0x2E: XL = fetch_byte(); break;
    case 0x3E: A = fetch_byte(); break;
    // Under DD/FD the displacement comes before the immediate byte, so mem_operand() cannot be
    // used; 2 cycles are charged instead of its 5.
    case 0x36:
        if constexpr (X == 0) {
            uint8_t n = fetch_byte();
            write_byte(hl, n);
        } else {
            uint32_t address = (XR + uint32_t(int32_t(int8_t(fetch_byte())))) & 0xFFFF;
            wz = address;
            ea = address;
            uint8_t n = fetch_byte();
            eat_cycles(2);
            write_byte(address, n);
        }
        break;

    // The bit rotated out of bit 7 becomes both bit 0 and C. Bits 5 and 3 come from the new A, and
    // S, Z and P are kept.
    case 0x07: {
        A = uint8_t((A << 1) | (A >> 7));
        F = uint8_t((F & (SF | ZF | PF)) | (A & (0x28 | CF)));
        xy_keep = 0;
    } break;
    case 0x0F: {
        uint8_t c = A & 1;
        A = uint8_t((A >> 1) | (A << 7));
        F = uint8_t((F & (SF | ZF | PF)) | (A & 0x28) | c);
        xy_keep = 0;
    } break;
    case 0x17: {
        uint8_t c = A >> 7;
        A = uint8_t((A << 1) | (F & CF));
        F = uint8_t((F & (SF | ZF | PF)) | (A & 0x28) | c);
        xy_keep = 0;
    } break;
    case 0x1F: {
        uint8_t c = A & 1;
        A = uint8_t((A >> 1) | ((F & CF) << 7));
        F = uint8_t((F & (SF | ZF | PF)) | (A & 0x28) | c);
        xy_keep = 0;
    } break;

    case 0x08: { uint32_t t = af; af = af_alt; af_alt = t; } break;

    case 0x09: add16(bc); break;
    case 0x19: add16(de); break;
    case 0x29: add16(XR); break;
    case 0x39: add16(sp); break;

    case 0x10: {
        eat_cycles(1);
        B--;
        uint32_t e = uint32_t(int32_t(int8_t(fetch_byte())));
        if (B != 0) {
            eat_cycles(5);
            pc = (pc + e) & 0xFFFF;
            wz = pc;
        }
    } break;
    case 0x18: jr(true); break;
    case 0x20: jr(!fz); break;
    case 0x28: jr(fz); break;
    case 0x30: jr(!fc); break;
    case 0x38: jr(fc); break;

    case 0x22: {
        uint32_t nn = fetch_word();
        ea = nn;
        write_byte(nn, XL);
        write_byte((nn + 1) & 0xFFFF, XH);
        wz = (nn + 1) & 0xFFFF;
    } break;
    case 0x2A: {
        uint32_t nn = fetch_word();
        ea = nn;
        XL = read_byte(nn);
        XH = read_byte((nn + 1) & 0xFFFF);
        wz = (nn + 1) & 0xFFFF;
    } break;
    case 0x32: {
        uint32_t nn = fetch_word();
        ea = nn;
        write_byte(nn, A);
        wz = ((nn + 1) & 0xFF) | (uint32_t(A) << 8);
    } break;
    case 0x3A: {
        uint32_t nn = fetch_word();
        ea = nn;
        A = read_byte(nn);
        wz = (nn + 1) & 0xFFFF;
    } break;

    // Example: A 0x9A after an add: low digit above 9 adds 6 (0xA0), A above 0x99 adds 0x60,
    // giving 0x00 with C set. H is bit 4 of A XOR the first step.
    case 0x27: {
        uint8_t a = A, f = F;
        uint8_t low = ((a & 0x0F) > 9 || (f & HF)) ? 6 : 0;
        uint8_t t = uint8_t((f & NF) ? a - low : a + low);
        uint8_t high = ((f & CF) || a > 0x99) ? 0x60 : 0;
        uint8_t res = uint8_t((f & NF) ? t - high : t + high);
        // C stays set if it was set, and is also set when A was above 0x99.
        F = uint8_t((f & (NF | CF)) | (a > 0x99 ? CF : 0) | z80_flags_szp[res] | ((a ^ t) & HF));
        A = res;
        xy_keep = 0;
    } break;
    case 0x2F:
        A = uint8_t(~A);
        F = uint8_t((F & (SF | ZF | PF | CF)) | HF | NF | (A & 0x28));
        xy_keep = 0;
        break;
    case 0x37:
        // xy_keep_prev is 0 when the previous instruction computed flags; then bits 5 and 3 come
        // from A alone, otherwise from A ORed with the old F.
        F = uint8_t((F & (SF | ZF | PF)) | CF | ((A | (F & xy_keep_prev)) & 0x28));
        xy_keep = 0;
        break;
    case 0x3F:
        // H takes the old carry (bit 0 shifted to bit 4), then the final XOR inverts C.
        F = uint8_t(((F & (SF | ZF | PF | CF)) | ((F & CF) << 4) | ((A | (F & xy_keep_prev)) & 0x28)) ^ CF);
        xy_keep = 0;
        break;

    Z80_LD_ROW(0x40, B, B)
    Z80_LD_ROW(0x48, C, C)
    Z80_LD_ROW(0x50, D, D)
    Z80_LD_ROW(0x58, E, E)
    Z80_LD_ROW(0x60, XH, H)
    Z80_LD_ROW(0x68, XL, L)
    Z80_LD_ROW(0x78, A, A)
    case 0x70: write_byte(mem_operand(), B); break;
    case 0x71: write_byte(mem_operand(), C); break;
    case 0x72: write_byte(mem_operand(), D); break;
    case 0x73: write_byte(mem_operand(), E); break;
    case 0x74: write_byte(mem_operand(), H); break;
    case 0x75: write_byte(mem_operand(), L); break;
    case 0x77: write_byte(mem_operand(), A); break;
    // PC is already past HALT; the run loop keeps PC there, so an interrupt pushes the address
    // after HALT.
    case 0x76: halted = 1; break;

    Z80_ALU_ROW(0x80, add8(v, 0))
    Z80_ALU_ROW(0x88, add8(v, F & CF))
    Z80_ALU_ROW(0x90, sub8(v, 0))
    Z80_ALU_ROW(0x98, sub8(v, F & CF))
    Z80_ALU_ROW(0xA0, logic8(A & v, HF))
    Z80_ALU_ROW(0xA8, logic8(A ^ v, 0))
    Z80_ALU_ROW(0xB0, logic8(A | v, 0))
    Z80_ALU_ROW(0xB8, cp8(v))
    case 0xC6: add8(fetch_byte(), 0); break;
    case 0xCE: { uint8_t v = fetch_byte(); add8(v, F & CF); } break;
    case 0xD6: sub8(fetch_byte(), 0); break;
    case 0xDE: { uint8_t v = fetch_byte(); sub8(v, F & CF); } break;
    case 0xE6: { uint8_t v = fetch_byte(); logic8(A & v, HF); } break;
    case 0xEE: { uint8_t v = fetch_byte(); logic8(A ^ v, 0); } break;
    case 0xF6: { uint8_t v = fetch_byte(); logic8(A | v, 0); } break;
    case 0xFE: cp8(fetch_byte()); break;

    case 0xC0: ret_cond(!fz); break;
    case 0xC8: ret_cond(fz); break;
    case 0xD0: ret_cond(!fc); break;
    case 0xD8: ret_cond(fc); break;
    case 0xE0: ret_cond(!fp); break;
    case 0xE8: ret_cond(fp); break;
    case 0xF0: ret_cond(!fs); break;
    case 0xF8: ret_cond(fs); break;

    case 0xC1: bc = pop_word(); break;
    case 0xD1: de = pop_word(); break;
    case 0xE1: XR = pop_word(); break;
    // F is restored from the low byte on the stack.
    case 0xF1: af = pop_word(); break;

    case 0xC2: jp_cond(!fz); break;
    case 0xCA: jp_cond(fz); break;
    case 0xD2: jp_cond(!fc); break;
    case 0xDA: jp_cond(fc); break;
    case 0xE2: jp_cond(!fp); break;
    case 0xEA: jp_cond(fp); break;
    case 0xF2: jp_cond(!fs); break;
    case 0xFA: jp_cond(fs); break;
    case 0xC3: jp_cond(true); break;

    case 0xC4: call_cond(!fz); break;
    case 0xCC: call_cond(fz); break;
    case 0xD4: call_cond(!fc); break;
    case 0xDC: call_cond(fc); break;
    case 0xE4: call_cond(!fp); break;
    case 0xEC: call_cond(fp); break;
    case 0xF4: call_cond(!fs); break;
    case 0xFC: call_cond(fs); break;
    case 0xCD: {
        uint32_t nn = fetch_word();
        ea = nn;
        eat_cycles(1);
        push_word(pc);
        pc = nn;
        wz = nn;
    } break;

    case 0xC5: push(bc); break;
    case 0xD5: push(de); break;
    case 0xE5: push(XR); break;
    case 0xF5: push(af); break;

    case 0xC7: rst(0x00); break;
    case 0xCF: rst(0x08); break;
    case 0xD7: rst(0x10); break;
    case 0xDF: rst(0x18); break;
    case 0xE7: rst(0x20); break;
    case 0xEF: rst(0x28); break;
    case 0xF7: rst(0x30); break;
    case 0xFF: rst(0x38); break;

    case 0xC9: pc = pop_word(); wz = pc; break;

    // The port's high byte is A. WZ: low byte n plus 1, high byte A.
    case 0xD3: {
        uint32_t n = fetch_byte();
        port_out((uint32_t(A) << 8) | n, A);
        wz = ((n + 1) & 0xFF) | (uint32_t(A) << 8);
    } break;
    // IN A,(n) changes no flags.
    case 0xDB: {
        uint32_t port = (uint32_t(A) << 8) | fetch_byte();
        A = port_in(port);
        wz = (port + 1) & 0xFFFF;
    } break;

    // AF is not swapped; EX AF,AF' does that.
    case 0xD9: {
        uint32_t t = bc; bc = bc_alt; bc_alt = t;
        t = de; de = de_alt; de_alt = t;
        t = hl; hl = hl_alt; hl_alt = t;
    } break;
    case 0xE3: {
        uint32_t lo_byte = read_byte(sp);
        uint32_t hi_byte = read_byte((sp + 1) & 0xFFFF);
        eat_cycles(1);
        write_byte((sp + 1) & 0xFFFF, XH);
        write_byte(sp, XL);
        eat_cycles(2);
        XR = (hi_byte << 8) | lo_byte;
        wz = XR;
    } break;
    case 0xE9: pc = XR; break;
    // EX DE,HL swaps the real HL in every table; the prefix does not reach it.
    case 0xEB: { uint32_t t = de; de = hl; hl = t; } break;
    case 0xF3: iff1 = iff2 = 0; break;
    case 0xF9: eat_cycles(2); sp = XR; break;
    // after_ei holds off IRQ for one instruction: the next loop pass polls while it is still set,
    // then clears it before fetching.
    case 0xFB: iff1 = iff2 = 1; after_ei = 1; break;

    // After a DD or FD prefix, CB goes to the indexed forms, which read a displacement before the
    // opcode.
    case 0xCB:
        if constexpr (X == 0)
            prefix_cb();
        else if constexpr (X == 1)
            prefix_ddcb();
        else
            prefix_fdcb();
        break;
    case 0xDD: prefix_dd(); break;
    case 0xED: prefix_ed(); break;
    case 0xFD: prefix_fd(); break;
    }
#undef Z80_LD_ROW
#undef Z80_ALU_ROW
}

// ---- the run loop ----

void z80_cpu::run() {
    // Runs at least one instruction, because the cycle count is tested only at the bottom.
    do {
        if (wait_line != 0) {
            // The whole slice counts as used while WAIT is held.
            cycles = 0;
            return;
        }
        // Polls only when a line is active.
        if (nmi_pending || irq_line) poll_interrupts();
        after_ei = 0;
        after_ld_a_ir = 0;
        prev_pc = pc;
        uint8_t op = fetch_opcode();
        // HALT still pays a full opcode fetch and counts in R each pass; PC is stepped back, so
        // the same address is fetched until an interrupt clears halted.
        if (halted) {
            pc = (pc - 1) & 0xFFFF;  // HALT repeats its fetch at the same address
            continue;
        }
        execute<0>(op);
    } while (cycles > 0);
}

// WZ takes the target in both cases; only a taken call pays the extra cycle and the push.
void z80_cpu::call_cond(bool taken) {
    uint32_t nn = fetch_word();
    wz = nn;
    if (taken) {
        ea = nn;
        eat_cycles(1);
        push_word(pc);
        pc = nn;
    }
}

// ---- DD and FD ----

void z80_cpu::prefix_dd() { run_index(true); }
void z80_cpu::prefix_fd() { run_index(false); }

// A run of prefixes: the last one chooses the index register. Memory full of
// prefixes would never end the instruction, so once the slice is used up the
// pass ends with pc back on the prefix just fetched and that fetch given back;
// the next pass starts the instruction again from that prefix.
void z80_cpu::run_index(bool use_ix) {
    // Example: cycles 2 and memory DD FD: the DD fetch in run leaves -2 and the FD fetch leaves
    // -6, so PC goes back onto FD, R is decremented and 4 is refunded, leaving -2 for the slot.
    for (;;) {
        uint8_t op = fetch_opcode();
        if (op == 0xDD || op == 0xFD) {
            use_ix = op == 0xDD;
            if (cycles <= 0) {
                pc = (pc - 1) & 0xFFFF;
                r--;
                cycles += m1_cycles;
                return;
            }
            continue;
        }
        // The last prefix wins: DD FD 21 nn loads IY.
        if (use_ix)
            execute<1>(op);
        else
            execute<2>(op);
        return;
    }
}
