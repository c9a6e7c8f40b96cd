// The 68000 device: bus views, decode table, the run loop with its compiled-code
// hook, interrupts and reset, and the device's block of the machine state.
#include "m68000/m68000.h"

#include <cstring>

void m68000_cpu::init() {
    slot = nullptr;
    interrupt_mixer = true;
    bus = m68000_bus();
    compiled_lookup = nullptr;
    compiled_lookup_context = nullptr;
    insns_compiled = insns_interpreted = block_calls = 0;
    full = full_handlers;
    resumable = resumable_handlers;
    m68000_space* views[3] = {&program_space, &opcode_space, &cpu_space};
    for (int i = 0; i < 3; i++) {
        views[i]->bus = &bus;
        views[i]->address_mask = 0xffffff;
        views[i]->space = i == 2 ? 1 : 0;
    }
}

void m68000_cpu::start() {
    for (u32 i = 0; i < 65536; i++) decode_table[i] = S_ILLEGAL;
    for (const decode_record* r = decode_records; r->mask != 0; r++) {
        u16 free_bits = u16(~r->mask);
        u16 d = 0;
        do {
            u16 w = u16(r->value | d);
            if (decode_table[w] == S_ILLEGAL) decode_table[w] = r->state;
            d = u16(((d | r->mask) + 1) & free_bits);
        } while (d != 0);
    }
    m68k_regs& regs = *this;
    regs = m68k_regs();
    m_decode_table = decode_table;
    m_bus_read16 = bus.read16;
    m_bus_write16 = bus.write16;
    m_bus_ctx = bus.context;
}

void m68000_cpu::reset() {
    m_inst_state = S_RESET;
    m_inst_substate = 0;
    m_count_before_instruction_step = 0;
    m_post_run = PR_NONE;
    m_post_run_cycles = 0;
    m_last_vpa_time = 0;
    m68k_update_user_super(this);
}

void m68000_cpu::run() {
    s32 n = m_icount - m_count_before_instruction_step;
    if (n > 0) {
        m_icount = n;
        m_count_before_instruction_step = 0;
    } else {
        m_icount = 0;
        m_count_before_instruction_step = -n;
    }
    for (;;) {
        if (m_icount > 0 && m_inst_substate != 0) resumable[m_inst_state](*this);
        while (m_icount > 0) {
            u16 s = m_inst_state;
            if (s < S_first_instruction) {
                full[s](*this);
                continue;
            }
            m_ipc = m_pc - 2;
            m_irdi = m_ird;
            if (compiled_lookup) {
                s32 entry = 0;
                compiled_block_fn block = compiled_lookup(compiled_lookup_context, m_ipc, &entry);
                if (block) {
                    s32 r = block(this, entry);
                    if (r != 0) {
                        insns_compiled += u64(r);
                        block_calls++;
                        continue;
                    }
                }
            }
            insns_interpreted++;
            full[m_inst_state](*this);
        }
        if (m_post_run == PR_NONE) break;
        m_icount = m_post_run_cycles;
        m_post_run_cycles = 0;
        if (m_post_run == PR_BERR) {
            m_inst_state = S_BUS_ERROR;
            m_inst_substate = 0;
            m_icount -= 10;
        }
        m_post_run = PR_NONE;
    }
    if (m_icount < 0) {
        m_count_before_instruction_step = -m_icount;
        m_icount = 0;
    }
}

void m68000_cpu::set_input(s32 line, s32 state) {
    if (line == 10) {
        m_nmi_uses_generic = 1;
        line = 7;
    } else if (line == 7) {
        m_nmi_uses_generic = 0;
    }
    if (line < 0 || line > 7) return;
    u32 old = m_int_level;
    if (state == 1)
        m_virq_state |= 1u << line;
    else
        m_virq_state &= ~(1u << line);
    u32 level = 0;
    for (u32 l = 7; l >= 1; l--) {
        if (m_virq_state & (1u << l)) {
            level = l;
            break;
        }
    }
    m_int_level = level;
    if (level == 7 && old != 7) m_nmi_pending = 1;
    m68k_update_interrupt(this);
}

void m68000_cpu::acknowledge_interrupt() {
    u32 level = (m_next_state >> 24) & 7;
    if (slot && !m_disable_interrupt_callback)
        slot->acknowledge_irq(level == 7 && m_nmi_uses_generic ? 10 : s32(level));
    if (level == 7) {
        m_nmi_pending = 0;
        m_int_next_state = m_int_level > u32((m_sr >> 8) & 7) ? (m_int_level << 24) | S_INTERRUPT : 0;
    }
}

void m68000_cpu::save_state(state_writer& w) const {
    u8 da[68];
    for (int i = 0; i < 17; i++) {
        da[i * 4 + 0] = u8(m_da[i]);
        da[i * 4 + 1] = u8(m_da[i] >> 8);
        da[i * 4 + 2] = u8(m_da[i] >> 16);
        da[i * 4 + 3] = u8(m_da[i] >> 24);
    }
    w.put_bytes(da, sizeof da);
    for (u32 v : {m_ipc, m_pc, m_au, m_at, m_aob, m_dt, m_int_vector, m_sp}) w.put_u32(v);
    for (s32 v : {m_icount, m_bcount, m_count_before_instruction_step, m_t}) w.put_s32(v);
    w.put_u32(m_movems);
    for (u16 v : {m_isr, m_sr, m_new_sr, m_dbin, m_dbout, m_edb, m_irc, m_ir, m_ird, m_ftu, m_aluo, m_alue, m_alub,
                  m_movemr, m_irdi, m_base_ssw, m_ssw})
        w.put_u16(v);
    w.put_u8(m_dcr);
    for (u32 v : {m_virq_state, m_nmi_pending, m_int_level, m_int_next_state}) w.put_u32(v);
    w.put_u8(m_nmi_uses_generic);
    w.put_u64(m_last_vpa_time);
    w.put_u8(m_access_to_be_redone);
    w.put_u16(m_inst_state);
    w.put_u16(m_inst_substate);
    w.put_u32(m_next_state);
    w.put_u32(m_post_run);
    w.put_s32(m_post_run_cycles);
}

namespace {

// A value of m_next_state or m_int_next_state: 0, S_TRACE (next state
// only) or an interrupt of level 1-7.
bool valid_forced_state(u32 v, bool trace_allowed) {
    if (v == 0) return true;
    if (trace_allowed && v == S_TRACE) return true;
    return (v & 0x00ffffff) == S_INTERRUPT && (v >> 24) >= 1 && (v >> 24) <= 7;
}

}  // namespace

void m68000_cpu::load_state(state_reader& r) {
    u8 da[68];
    r.take_bytes(da, sizeof da);
    for (int i = 0; i < 17; i++)
        m_da[i] = u32(da[i * 4]) | u32(da[i * 4 + 1]) << 8 | u32(da[i * 4 + 2]) << 16 | u32(da[i * 4 + 3]) << 24;
    for (u32* v : {&m_ipc, &m_pc, &m_au, &m_at, &m_aob, &m_dt, &m_int_vector, &m_sp}) r.take_u32(*v);
    for (s32* v : {&m_icount, &m_bcount, &m_count_before_instruction_step, &m_t}) r.take_s32(*v);
    r.take_u32(m_movems);
    for (u16* v : {&m_isr, &m_sr, &m_new_sr, &m_dbin, &m_dbout, &m_edb, &m_irc, &m_ir, &m_ird, &m_ftu, &m_aluo,
                   &m_alue, &m_alub, &m_movemr, &m_irdi, &m_base_ssw, &m_ssw})
        r.take_u16(*v);
    r.take_u8(m_dcr);
    for (u32* v : {&m_virq_state, &m_nmi_pending, &m_int_level, &m_int_next_state}) r.take_u32(*v);
    u8 b = 0;
    r.take_u8(b);
    m_nmi_uses_generic = b;
    r.take_u64(m_last_vpa_time);
    r.take_u8(b);
    m_access_to_be_redone = b;
    r.take_u16(m_inst_state);
    r.take_u16(m_inst_substate);
    r.take_u32(m_next_state);
    r.take_u32(m_post_run);
    r.take_s32(m_post_run_cycles);
    m_sp = (m_sr & SR_S) ? 16 : 15;

    // Nothing may index past a table, and a resume point must be one the
    // state has (the twin would ignore it, the full handler would leave it
    // standing, and the next instruction would resume in its middle): a
    // damaged block fails the load (the board then rolls the machine back)
    // and is made harmless meanwhile.
    bool ok = m_inst_state < M68K_STATE_COUNT && full[m_inst_state] != nullptr &&
              (m_inst_substate == 0 || (resumable[m_inst_state] != nullptr && m_inst_substate < 64 &&
                                        (m68k_resume_points[m_inst_state] >> m_inst_substate & 1))) &&
              valid_forced_state(m_next_state, true) && valid_forced_state(m_int_next_state, false) &&
              m_movems <= 16 && m_int_level <= 7 && (m_post_run == PR_NONE || m_post_run == PR_BERR) &&
              m_post_run_cycles >= 0 && m_post_run_cycles <= 0x1000000 && m_count_before_instruction_step >= 0 &&
              m_count_before_instruction_step <= 0x1000000;
    if (!ok) {
        r.error = true;
        m_inst_state = S_RESET;
        m_inst_substate = 0;
        m_next_state = 0;
        m_int_next_state = 0;
        m_movems = 0;
        m_int_level = 0;
        m_post_run = PR_NONE;
        m_post_run_cycles = 0;
        m_count_before_instruction_step = 0;
    }
}
