// What the generated handler sources see: the device, the template names of
// the micro-operations, and the register fields of the opcode. A full
// handler or twin takes the register numbers from m_irdi at each use; an
// address register 7 is the active stack pointer (m_sp) at that moment.
#pragma once

#include "m68000/m68000.h"
#include "m68000/m68k_template_names.inc"

static inline u32 m68k_rx(const m68k_regs* S) { return u32(S->m_irdi >> 9) & 7; }
static inline u32 m68k_ry(const m68k_regs* S) { return u32(S->m_irdi) & 7; }
static inline u32 m68k_rxa(const m68k_regs* S) { return m68k_rx(S) == 7 ? S->m_sp : 8 + m68k_rx(S); }
static inline u32 m68k_rya(const m68k_regs* S) { return m68k_ry(S) == 7 ? S->m_sp : 8 + m68k_ry(S); }

#define M68K_RX m68k_rx(S)
#define M68K_RY m68k_ry(S)
#define M68K_RXA m68k_rxa(S)
#define M68K_RYA m68k_rya(S)
