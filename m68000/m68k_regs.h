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

#define M68K_BUS_RD(S, a, m) ((S)->m_bus_read16((S)->m_bus_ctx, (a), (m)))
#define M68K_BUS_WR(S, a, d, m) ((S)->m_bus_write16((S)->m_bus_ctx, (a), (d), (m)))
#include "m68000/m68k_ops.inc"
