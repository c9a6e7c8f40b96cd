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

// The end of a full handler's instruction. Inside m68000_cpu::run, with
// cycles left and no compiled code to look up, the handler enters the next
// state's handler itself, doing what the run loop does before that call:
// each handler then has its own indirect jump, which the host predicts far
// better than the loop's single one. The call is the handler's last act, so
// the optimised build (M68K_CHAIN_HANDLERS) makes it a jump; other builds
// and sanitized ones, where a call may stay a call and the stack would grow
// with every instruction, return to the loop instead.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define M68K_NO_CHAIN 1
#endif
#endif
#if defined(M68K_CHAIN_HANDLERS) && defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(M68K_NO_CHAIN)
#define M68K_END_INSTRUCTION()                                       \
    do {                                                             \
        if (cpu.in_run && S->m_icount > 0 && !cpu.compiled_lookup) { \
            u16 next_ = S->m_inst_state;                             \
            if (next_ >= S_first_instruction) {                      \
                S->m_ipc = S->m_pc - 2;                              \
                S->m_irdi = S->m_ird;                                \
                cpu.insns_interpreted++;                             \
            }                                                        \
            cpu.full[next_](cpu);                                    \
        }                                                            \
        return;                                                      \
    } while (0)
#else
#define M68K_END_INSTRUCTION() return
#endif
