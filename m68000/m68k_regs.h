// The 68000 register record and the shared micro-operations, as the C++
// core and handlers see them. The record's declaration, the constants and
// the operations are kept in .inc files written in plain C, because the
// template prelude of the recompiler embeds the same text.
#pragma once

#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef unsigned char m68k_bool;

#include "m68000/m68k_constants.inc"
#include "m68000/m68k_regs.inc"

// A bus access. Where the bus names plain memory (program ROM below a length,
// a RAM window: M68K_PLAIN_ROM and M68K_PLAIN_RAM, m68k_regs.inc) the word
// is read or merged here, as the bus's own callbacks would do it; every
// other access goes to the callbacks.
// The plain-memory part of an access: true when the word was read (into *v)
// or merged there, false when the access belongs to the callbacks.
static inline bool m68k_plain_rd(const m68k_regs* S, u32 a, u16* v) {
    if (M68K_PLAIN_ROM(S, a)) {
        *v = S->m_direct_rom[a >> 1];
        return true;
    }
    if (M68K_PLAIN_RAM(S, a)) {
        *v = S->m_direct_ram[M68K_PLAIN_RAM_OFFSET(S, a) >> 1];
        return true;
    }
    return false;
}
static inline bool m68k_plain_wr(const m68k_regs* S, u32 a, u16 d, u16 m) {
    if (!M68K_PLAIN_RAM(S, a)) return false;
    u16& w = S->m_direct_ram[M68K_PLAIN_RAM_OFFSET(S, a) >> 1];
    w = u16((w & ~m) | (d & m));
    return true;
}
static inline u16 m68k_bus_rd(m68k_regs* S, u32 a, u16 m) {
    u16 v;
    if (m68k_plain_rd(S, a, &v)) return v;
    return S->m_bus_read16(S->m_bus_ctx, a, m);
}
static inline void m68k_bus_wr(m68k_regs* S, u32 a, u16 d, u16 m) {
    if (!m68k_plain_wr(S, a, d, m)) S->m_bus_write16(S->m_bus_ctx, a, d, m);
}
#define M68K_BUS_RD(S, a, m) m68k_bus_rd((S), (a), (m))
#define M68K_BUS_WR(S, a, d, m) m68k_bus_wr((S), (a), (d), (m))
#include "m68000/m68k_ops.inc"

// m68k_set_ftu_const as a table on the whole opcode (128 KiB, of which a
// program touches the lines of the opcodes it runs). Built once from
// m68k_set_ftu_const (m68000.cpp); the full handlers use it.
struct m68k_ftu_table {
    u16 value[65536];
};
extern const m68k_ftu_table m68k_ftu_by_opcode;
