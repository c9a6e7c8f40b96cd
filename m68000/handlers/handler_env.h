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

// The tail constant of the next opcode (m68k_set_ftu_const) by one lookup
// in a table on the whole opcode (m68k_ftu_by_opcode) instead of a choice
// among five values built on the stack.
static inline void m68k_handler_ftu(m68k_regs* S) { S->m_ftu = m68k_ftu_by_opcode.value[S->m_ird]; }
#undef set_ftu_const
#define set_ftu_const(s) m68k_handler_ftu(s)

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
#define M68K_END_INSTRUCTION_OF(R)                                     \
    do {                                                               \
        if (cpu.chain_handlers && (R)->m_icount > 0) {                 \
            u16 next_ = (R)->m_inst_state;                             \
            if (next_ >= S_first_instruction) {                        \
                M68K_START_INSTRUCTION(R, (R)->m_ird);                 \
                cpu.insns_interpreted++;                               \
            }                                                          \
            cpu.full[next_](cpu);                                      \
        }                                                              \
        return;                                                        \
    } while (0)
#else
#define M68K_END_INSTRUCTION_OF(R) return
#endif
#define M68K_END_INSTRUCTION() M68K_END_INSTRUCTION_OF(S)

// The bus accesses of a full handler that works on a local copy L of the
// device's record P. The generator defines, around each such handler,
// M68K_LOCALS_OUT (the stores of the fields it writes), M68K_LOCALS_IN (the
// loads of the handed-over fields it keeps) and M68K_TWIN (its resumable
// twin), and marks each access with M68K_ACCESS(its redo number). Plain
// memory is reached directly. An access for the callbacks stores the copy
// and hands the rest of the instruction to the twin, entered at the access
// itself; the locked accesses of a read-modify-write (number 0), whose twin
// entry stands elsewhere, call the bus here and take back the handed-over
// fields. Either way the callbacks see the device's record as it would be
// without the copy. Plain memory is found by page (m68000_cpu::read_pages),
// then by the record's own test where a page is not wholly plain.
#define M68K_ACCESS(k) (m68k_redo_ = (k))
static inline bool m68k_page_rd(const m68000_cpu& c, u32 a, u16* v) {
    if (const u16* page = c.read_pages[a >> 16]) {
        *v = *reinterpret_cast<const u16*>(reinterpret_cast<const u8*>(page) + (a & 0xfffe));
        return true;
    }
    return m68k_plain_rd(&c, a, v);
}
static inline bool m68k_page_wr(m68000_cpu& c, u32 a, u16 d, u16 m) {
    if (u16* page = c.write_pages[a >> 16]) {
        u16& w = *reinterpret_cast<u16*>(reinterpret_cast<u8*>(page) + (a & 0xfffe));
        w = u16((w & ~m) | (d & m));
        return true;
    }
    return m68k_plain_wr(&c, a, d, m);
}
#define M68K_LOCAL_HAND_OFF()                   \
    do {                                        \
        M68K_LOCALS_OUT();                      \
        if (m68k_redo_) {                       \
            P->m_inst_substate = m68k_redo_;    \
            return M68K_TWIN(cpu);              \
        }                                       \
    } while (0)
#define M68K_LOCAL_RD(a, m)                                              \
    ({                                                                   \
        u32 a_ = (a);                                                    \
        u16 v_;                                                          \
        if (__builtin_expect(!m68k_page_rd(cpu, a_, &v_), 0)) {          \
            M68K_LOCAL_HAND_OFF();                                       \
            v_ = P->m_bus_read16(P->m_bus_ctx, a_, (m));                 \
            M68K_LOCALS_IN();                                            \
        }                                                                \
        v_;                                                              \
    })
#define M68K_LOCAL_WR(a, d, m)                                           \
    ({                                                                   \
        u32 a_ = (a);                                                    \
        if (__builtin_expect(!m68k_page_wr(cpu, a_, (d), (m)), 0)) {     \
            M68K_LOCAL_HAND_OFF();                                       \
            P->m_bus_write16(P->m_bus_ctx, a_, (d), (m));                \
            M68K_LOCALS_IN();                                            \
        }                                                                \
    })
