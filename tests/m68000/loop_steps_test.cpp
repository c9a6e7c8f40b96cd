// The multiply and divide loops made at once (m68k_mul_steps,
// m68k_divu_steps, m68k_divs_steps) against their bit-by-bit steps written
// out here one micro-step at a time, as the states describe them: the whole
// register record must come out the same, cycles included, from the record
// the set-up leaves and from any other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "m68000/m68k_regs.h"
#include "m68000/m68k_template_names.inc"

namespace {

// DX of the states: the destination register the tests use.
#define DX S->m_da[3]

// MULU and MULS from the branch after the final prefetch to the end step.
void multiply_model(m68k_regs* S, bool sign) {
    if (!S->m_t) goto mulm4;
    if (sign) goto mulm5;
    goto mulm3;
mulm4:
    if (sign)
        S->m_t = (S->m_au & 0x3f) == 0 ? 0 : (S->m_alue & 3) == 1 ? 1 : (S->m_alue & 3) == 2 ? 2 : 3;
    else
        S->m_t = (S->m_au & 0x3f) == 0 ? 0 : (S->m_alue & 2) ? 1 : 2;
    set_16l(S->m_pc, S->m_at);
    S->m_au = S->m_au - 1;
    if (sign)
        alu_roxr32ms(S->m_aluo);
    else
        alu_roxr32mu(S->m_aluo);
    sr_nzvc_u();
    S->m_icount -= 2;
    if (S->m_t == 0) return;
    if (S->m_t == 1) goto mulm3;
    if (S->m_t == 2 && sign) goto mulm5;
    goto mulm4;
mulm3:
    alu_add(S->m_alub, S->m_aluo);
    sr_nzvc_u();
    S->m_icount -= 2;
    goto mulm4;
mulm5:
    alu_sub(S->m_alub, S->m_aluo);
    sr_nzvc_u();
    S->m_icount -= 2;
    goto mulm4;
}

// DIVU.W from the loop's first shift to the final prefetch.
void divu_model(m68k_regs* S) {
dvum5:
    S->m_t = S->m_isr & SR_N;
    S->m_au = S->m_au - 1;
    alu_sla0(S->m_aluo);
    S->m_icount -= 2;
    if (!S->m_t) goto dvum8;
    goto dvum7;
dvum6:
    S->m_t = S->m_isr & SR_N;
    S->m_au = S->m_au - 1;
    alu_sla1(S->m_aluo);
    S->m_icount -= 2;
    if (!S->m_t) goto dvum8;
dvum7:
    S->m_t = (S->m_au & 0x3f) == 0;
    set_16l(S->m_at, S->m_aluo);
    alu_sub(S->m_alub, S->m_aluo);
    sr_nzvc();
    S->m_icount -= 2;
    if (!S->m_t) goto dvum6;
    goto dvum9;
dvum8:
    S->m_t = (S->m_au & 0x3f) == 0;
    set_16l(S->m_at, S->m_aluo);
    alu_sub(S->m_alub, S->m_aluo);
    sr_nzvc();
    S->m_icount -= 2;
    if (S->m_t) goto dvumc;
    S->m_t = S->m_isr & SR_C;
    S->m_icount -= 2;
    if (!S->m_t) goto dvum6;
    alu_and(S->m_at, 0xffff);
    sr_nzvc();
    S->m_icount -= 2;
    goto dvum5;
dvum9:
    set_16h(DX, S->m_aluo);
    alu_and(S->m_aluo, 0);
    S->m_icount -= 2;
    goto dvumd;
dvumc:
    S->m_t = S->m_isr & SR_C;
    set_16h(DX, S->m_aluo);
    alu_and(S->m_aluo, 0);
    S->m_icount -= 2;
    if (S->m_t) goto dvumf;
dvumd:
    S->m_aob = S->m_pc;
    S->m_ir = S->m_irc;
    S->m_alub = S->m_aluo;
    S->m_au = S->m_pc + 2;
    alu_sla1(S->m_aluo);
    return;
dvumf:
    S->m_aob = S->m_pc;
    S->m_ir = S->m_irc;
    S->m_alub = S->m_aluo;
    set_16h(DX, S->m_at);
    S->m_au = S->m_pc + 2;
    alu_sla0(S->m_aluo);
}

// DIVS.W's loop on the magnitudes, to the sign tests.
void divs_model(m68k_regs* S) {
dvs09:
    S->m_au = S->m_au - 1;
    alu_sla0(S->m_aluo);
    S->m_icount -= 2;
dvs0c:
    S->m_t = (S->m_au & 0x3f) == 0;
    set_16l(S->m_at, S->m_aluo);
    alu_sub(S->m_alub, S->m_aluo);
    sr_nzvc();
    S->m_icount -= 2;
    if (S->m_t) goto dvs0e;
    S->m_t = S->m_isr & SR_C;
    S->m_icount -= 2;
    if (S->m_t) goto dvs0f;
    S->m_au = S->m_au - 1;
    alu_sla1(S->m_aluo);
    S->m_icount -= 2;
    goto dvs0c;
dvs0f:
    alu_and(S->m_at, 0xffff);
    sr_nzvc();
    S->m_icount -= 2;
    goto dvs09;
dvs0e:
    S->m_t = S->m_isr & SR_C;
    S->m_icount -= 2;
    if (S->m_t) goto dvs12;
    set_16l(S->m_at, S->m_aluo);
    alu_sla1(S->m_aluo);
    S->m_icount -= 2;
    return;
dvs12:
    S->m_au = S->m_au - 1;
    alu_sla0(S->m_aluo);
    S->m_icount -= 2;
}

// A register shift or rotate from the branch after the final prefetch:
// one pass a count, the single-bit step of the operation and its flags.
void shift_model(m68k_regs* S, u32 op, u32 w) {
    void (*const step[8])(m68k_regs*, u32, u32) = {m68k_asr_w, m68k_lsr_w, m68k_roxr_w, m68k_ror_w,
                                                   m68k_asl_w, m68k_lsl_w, m68k_roxl_w, m68k_rol_w};
    if (S->m_t) return;
pass:
    S->m_t = (S->m_au & 0x3f) == 0;
    S->m_au = S->m_au - 1;
    step[op](S, S->m_aluo, w);
    if ((op & 3) == 3)
        sr_nzvc();
    else
        sr_xnzvc();
    S->m_icount -= 2;
    if (!S->m_t) goto pass;
}

#undef DX

enum class Loop { Mulu, Muls, Divu, Divs };

const char* loop_name(Loop l) {
    switch (l) {
        case Loop::Mulu: return "MULU";
        case Loop::Muls: return "MULS";
        case Loop::Divu: return "DIVU";
        case Loop::Divs: return "DIVS";
    }
    return "?";
}

void run_model(Loop l, m68k_regs* S) {
    switch (l) {
        case Loop::Mulu: multiply_model(S, false); break;
        case Loop::Muls: multiply_model(S, true); break;
        case Loop::Divu: divu_model(S); break;
        case Loop::Divs: divs_model(S); break;
    }
}

// As the states print the closed step.
void run_closed(Loop l, m68k_regs* S) {
    switch (l) {
        case Loop::Mulu: mulu_steps(); break;
        case Loop::Muls: muls_steps(); break;
        case Loop::Divu: set_16h(S->m_da[3], divu_steps()); break;
        case Loop::Divs: divs_steps(); break;
    }
}

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// The fields the loops touch, named when the records differ.
std::string differences(const m68k_regs& a, const m68k_regs& b) {
    std::string s;
#define FIELD(f) \
    if (a.f != b.f) s += std::string(" " #f " ") + hex(u32(a.f)) + " against " + hex(u32(b.f));
    FIELD(m_t) FIELD(m_au) FIELD(m_at) FIELD(m_pc) FIELD(m_aob) FIELD(m_aluo) FIELD(m_alue) FIELD(m_alub)
    FIELD(m_isr) FIELD(m_sr) FIELD(m_ir) FIELD(m_icount) FIELD(m_da[3])
#undef FIELD
    return s.empty() ? " (a field not listed)" : s;
}

// Runs both from the record and compares them whole.
void expect_same(Loop l, const m68k_regs& entry, const std::string& what) {
    m68k_regs want = entry, got = entry;
    run_model(l, &want);
    run_closed(l, &got);
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
        << loop_name(l) << " " << what << ": model against closed:" << differences(want, got);
}

// A record with every field noise, then the loop's inputs.
m68k_regs noise(std::mt19937& rng) {
    m68k_regs r;
    std::memset(&r, 0, sizeof r);
    for (u32& d : r.m_da) d = rng();
    r.m_pc = rng() & 0xfffffe;
    r.m_au = rng();
    r.m_at = rng();
    r.m_aob = rng();
    r.m_icount = s32(rng() % 100000);
    r.m_t = s32(rng() % 4);
    r.m_isr = u16(rng());
    r.m_sr = u16(rng() & 0xa71f);
    r.m_irc = u16(rng());
    r.m_ir = u16(rng());
    r.m_aluo = u16(rng());
    r.m_alue = u16(rng());
    r.m_alub = u16(rng());
    return r;
}

// The record as each state's set-up leaves it before the loop: a (the
// multiplicand, the divisor) and b (the multiplier, the dividend).
m68k_regs entry(Loop l, std::mt19937& rng, u32 a, u32 b) {
    m68k_regs r = noise(rng);
    const u16 x = r.m_sr & SR_X;
    r.m_alub = u16(a);
    if (l == Loop::Mulu || l == Loop::Muls) {
        r.m_alue = u16(b);
        r.m_aluo = 0;
        r.m_isr = u16(x | SR_Z);
        r.m_sr = u16((r.m_sr & ~0xf) | SR_Z);
        r.m_au = 0xf;
        r.m_t = b & 1;
    } else {
        r.m_aluo = u16(b >> 16);
        r.m_alue = u16(b);
        r.m_isr = u16(x | (r.m_aluo ? 0 : SR_Z) | (r.m_aluo & 0x8000 ? SR_N : 0));
        r.m_sr = u16((r.m_sr & ~0xf) | (r.m_isr & 0xf));
        r.m_at = (r.m_at & 0xffff0000u) | r.m_aluo;
        r.m_au = 0x10;
    }
    return r;
}

TEST(M68kLoopSteps, ClosedStepsLeaveTheRecordAsTheStepsDo) {
    std::mt19937 rng(20261212);
    const Loop loops[] = {Loop::Mulu, Loop::Muls, Loop::Divu, Loop::Divs};
    // Edge operands of the multiplications, both ways round.
    const u32 edges[] = {0, 1, 2, 0x7fff, 0x8000, 0x8001, 0xffff, 0xfffe, 0x5555, 0xaaaa};
    // Divisions that reach the loop (high word below the divisor): divisor
    // 1, quotients at and past 0x7fff and 0xffff (DIVS overflows after the
    // loop), remainders of zero and of divisor - 1.
    struct Div {
        u32 divisor, dividend;
    };
    const Div divisions[] = {
        {1, 0},          {1, 0xffff},       {1, 0x8000},      {1, 0x7fff},     {0xffff, 0xfffeffff},
        {0xffff, 0},     {0x8000, 0x7fffffff}, {0x8000, 0x7fff8000}, {0x7fff, 0x7ffe0001}, {2, 0x0001ffff},
        {3, 0x00020000}, {0x8001, 0x80000000}, {0x100, 0x00ffffff}, {0xfffe, 0xfffdffff}, {7, 0x0000fffa},
    };
    for (Loop l : loops) {
        const bool multiply = l == Loop::Mulu || l == Loop::Muls;
        if (multiply) {
            for (u32 a : edges)
                for (u32 b : edges) expect_same(l, entry(l, rng, a, b), hex(a) + " by " + hex(b));
        } else {
            for (const Div& d : divisions)
                expect_same(l, entry(l, rng, d.divisor, d.dividend), hex(d.dividend) + " by " + hex(d.divisor));
        }
        for (int i = 0; i < 20000; i++) {
            u32 a = rng() & 0xffff, b = rng();
            if (i & 1) a >>= rng() % 16;  // small divisors and multiplicands too
            if (!multiply) {
                if (!a) a = 1;
                b = (b % (a << 16)) | (b & (i & 2 ? 0 : 0xffff));
                if ((b >> 16) >= a) b &= 0xffff;
            }
            expect_same(l, entry(l, rng, a, b), "random " + hex(b) + " by " + hex(a));
        }
        // Records no set-up leaves (a record loaded at the access before):
        // other pass counts, a high half, flags and m_t the loop did not set.
        for (int i = 0; i < 20000; i++) {
            m68k_regs r = noise(rng);
            if (i & 1) r.m_au = (r.m_au & ~0x3fu) | (multiply ? 15 : 16) | (i & 2 ? 0x40 : 0);
            if (multiply && (i & 4)) r.m_aluo = 0;
            expect_same(l, r, "noise " + std::to_string(i));
        }
    }
}

TEST(M68kLoopSteps, ShiftPassesLeaveTheRecordAsTheStepsDo) {
    std::mt19937 rng(1212);
    const char* names[8] = {"ASR", "LSR", "ROXR", "ROR", "ASL", "LSL", "ROXL", "ROL"};
    const u32 operands[] = {0, 1, 0x80, 0x8000, 0x80000000u, 0xffffffffu, 0x7fffffffu, 0x55555555u, 0x00018001u};
    for (u32 op = 0; op < 8; op++)
        for (u32 w : {8u, 16u, 32u})
            for (int i = 0; i < 3000; i++) {
                m68k_regs entry = noise(rng);
                const u32 v = i < 9 * 66 ? operands[i / 66] : u32(rng());
                entry.m_aluo = u16(v);
                entry.m_alue = u16(v >> 16);
                entry.m_t = i % 5 == 0;  // a count of zero
                if (i < 9 * 66) entry.m_au = u32(i % 66);  // every count, and past 63
                m68k_regs want = entry, got = entry;
                shift_model(&want, op, w);
                m68k_regs* S = &got;
                shift_steps(op, w);
                EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
                    << names[op] << w << " of " << hex(v) << " count " << (entry.m_au & 0x3f) + 1 << ":"
                    << differences(want, got);
            }
}

}  // namespace
