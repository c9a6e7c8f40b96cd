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
    m_direct_rom = bus.direct_rom;
    m_direct_rom_bytes = bus.direct_rom ? bus.direct_rom_bytes : 0;
    m_direct_ram = bus.direct_ram;
    m_direct_ram_base = bus.direct_ram_base;
    m_direct_ram_select = bus.direct_ram_select;
    m_direct_ram_mask = bus.direct_ram_mask;
    map_plain_memory();
}

void m68000_cpu::map_plain_memory() {
    plain_key = plain_fields();
    constexpr u32 PAGE = 0x10000;
    for (u32 p = 0; p < PLAIN_PAGES; p++) {
        read_pages[p] = nullptr;
        write_pages[p] = nullptr;
        const u32 a = p * PAGE;
        if (a > 0xffffff) continue;  // CPU space
        // A page is RAM when every address in it passes the window's test
        // (the first does and the window's select ignores the page's low
        // bits) and its words lie in order in the window.
        const bool ram = M68K_PLAIN_RAM(this, a) && (m_direct_ram_select & (PAGE - 1)) == 0 &&
                         (m_direct_ram_mask & 0xfffe) == 0xfffe;
        u16* ram_page = ram ? m_direct_ram + (M68K_PLAIN_RAM_OFFSET(this, a) >> 1) : nullptr;
        write_pages[p] = ram_page;
        // Reads take the ROM first, as m68k_plain_rd does: a page whose last
        // byte is ROM is ROM, one whose first is not is RAM where the window
        // says so, and one the ROM ends inside stays with the test.
        if (m_direct_rom && M68K_PLAIN_ROM(this, u64(a) + PAGE - 1))
            read_pages[p] = m_direct_rom + a / 2;
        else if (!M68K_PLAIN_ROM(this, a))
            read_pages[p] = ram_page;
    }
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
    if (!(plain_key == plain_fields())) map_plain_memory();
    s32 n = m_icount - m_count_before_instruction_step;
    if (n > 0) {
        m_icount = n;
        m_count_before_instruction_step = 0;
    } else {
        m_icount = 0;
        m_count_before_instruction_step = -n;
    }
    chain_handlers = !compiled_lookup;
    for (;;) {
        if (m_icount > 0 && m_inst_substate != 0) resumable[m_inst_state](*this);
        while (m_icount > 0) {
            u16 s = m_inst_state;
            if (s < S_first_instruction) {
                full[s](*this);
                continue;
            }
            M68K_START_INSTRUCTION(this, m_ird);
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
    chain_handlers = false;
    if (m_icount < 0) {
        m_count_before_instruction_step = -m_icount;
        m_icount = 0;
    }
}

void m68000_cpu::set_input(s32 line, s32 state) {
    // Level 7 has two lines: its own, and the scheduler's generic NMI line,
    // whose acknowledge must be reported back on the line it came in on.
    if (line == M68K_LINE_NMI) {
        m_nmi_uses_generic = 1;
        line = M68K_LINE_LEVEL7;
    } else if (line == M68K_LINE_LEVEL7) {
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
        slot->acknowledge_irq(level == 7 && m_nmi_uses_generic ? M68K_LINE_NMI : s32(level));
    if (level == 7) {
        m_nmi_pending = 0;
        m_int_next_state = m_int_level > u32((m_sr >> 8) & 7) ? (m_int_level << 24) | S_INTERRUPT : 0;
    }
}

// The handlers' table of tail constants (handlers/handler_env.h), one per
// opcode.
const m68k_ftu_table m68k_ftu_by_opcode = [] {
    m68k_ftu_table t{};
    m68k_regs r{};
    for (u32 op = 0; op < 0x10000; op++) {
        r.m_ird = u16(op);
        m68k_set_ftu_const(&r);
        t.value[op] = r.m_ftu;
    }
    return t;
}();

namespace {

// Every field of the 68000 block, in stream order: save, load and the block
// size all walk this one list, so they cannot drift apart.
constexpr auto state_fields = [](auto& r, const auto& v) {
    for (auto& x : r.m_da) v(x);
    v(r.m_ipc), v(r.m_pc), v(r.m_au), v(r.m_at), v(r.m_aob), v(r.m_dt), v(r.m_int_vector), v(r.m_sp);
    v(r.m_icount), v(r.m_bcount), v(r.m_count_before_instruction_step), v(r.m_t);
    v(r.m_movems);
    v(r.m_isr), v(r.m_sr), v(r.m_new_sr), v(r.m_dbin), v(r.m_dbout), v(r.m_edb), v(r.m_irc), v(r.m_ir), v(r.m_ird);
    v(r.m_ftu), v(r.m_aluo), v(r.m_alue), v(r.m_alub), v(r.m_movemr), v(r.m_irdi), v(r.m_base_ssw), v(r.m_ssw);
    v(r.m_dcr);
    v(r.m_virq_state), v(r.m_nmi_pending), v(r.m_int_level), v(r.m_int_next_state);
    v(r.m_nmi_uses_generic);
    v(r.m_last_vpa_time);
    v(r.m_access_to_be_redone);
    v(r.m_inst_state), v(r.m_inst_substate), v(r.m_next_state), v(r.m_post_run), v(r.m_post_run_cycles);
};

}  // namespace

size_t m68k_state_block_size() {
    static const size_t size = state_block_size<m68k_regs>(state_fields);
    return size;
}

void m68000_cpu::save_state(state_writer& w) const { state_fields(*this, field_writer{w}); }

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
    state_fields(*this, field_reader{r});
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
