// A 68000 on a test bus modelled on the board's: 16 MB of RAM, and the
// CPU-space read that acknowledges an interrupt with the autovector after
// the E-clock wait, asking for a redo when the slice cannot cover the wait.
#pragma once

#include <cstring>
#include <vector>

#include "emu/scheduler.h"
#include "m68000/m68000.h"

// Fills a device's register record with noise, so that nothing survives a
// state load by chance; its bus views and decode table stay.
inline void m68k_scramble_record(m68000_cpu& c, u8 noise) {
    m68k_regs& r = c;
    const m68k_regs views = r;
    memset(static_cast<void*>(&r), noise, sizeof r);
    r.m_decode_table = views.m_decode_table;
    r.m_bus_read16 = views.m_bus_read16;
    r.m_bus_write16 = views.m_bus_write16;
    r.m_bus_ctx = views.m_bus_ctx;
    r.m_direct_rom = views.m_direct_rom;
    r.m_direct_rom_bytes = views.m_direct_rom_bytes;
    r.m_direct_ram = views.m_direct_ram;
    r.m_direct_ram_base = views.m_direct_ram_base;
    r.m_direct_ram_select = views.m_direct_ram_select;
    r.m_direct_ram_mask = views.m_direct_ram_mask;
    r.m_disable_interrupt_callback = 0;
}

struct test_machine {
    scheduler sched;
    cpu_slot slot;
    m68000_cpu cpu;
    std::vector<u16> mem = std::vector<u16>(0x800000, 0);
    int set_input_calls = 0;
    // Optional stop at one memory access (counting from 0): the slice ends
    // right after it, or, with stop_redo, the bus asks for it to be redone.
    int access_count = 0;
    int stop_at = -1;
    bool stop_redo = false;
    s64 removed_cycles = 0;  // budget taken away by the stop
    bool ack_without_wait = false;  // autovector at once, no E-clock wait
    // With keep_log, every memory access: (write << 56) | (mask << 40) |
    // (data << 24) | address.
    bool keep_log = false;
    std::vector<u64> log;

    test_machine() {
        cpu.init();
        slot.setup(&sched, "maincpu", 20000000);
        slot.cycle_counter = &cpu.m_icount;
        slot.user = this;
        slot.run = [](void* u) { static_cast<test_machine*>(u)->cpu.run(); };
        slot.set_input = [](void* u, int32_t line, int32_t state) {
            test_machine* m = static_cast<test_machine*>(u);
            m->set_input_calls++;
            m->cpu.set_input(line, state);
        };
        slot.reset = [](void* u) { static_cast<test_machine*>(u)->cpu.reset(); };
        cpu.slot = &slot;
        cpu.bus.read16 = read16;
        cpu.bus.write16 = write16;
        cpu.bus.context = this;
        cpu.start();
    }
    test_machine(const test_machine&) = delete;
    test_machine& operator=(const test_machine&) = delete;

    static u16 read16(void* ctx, u32 address, u16 mask) {
        test_machine* m = static_cast<test_machine*>(ctx);
        if (address & 0x1000000) {
            u32 a = address & 0xfffffe;
            if (a <= 0xfffff1 || !(mask & 0x00ff)) return 0;
            u32 level = (a >> 1) & 7;
            if (m->ack_without_wait) return u16(24 + level);
            m68000_cpu& c = m->cpu;
            u64 now = u64(m->slot.cycles_running - c.m_icount) + m->slot.total_cycles;
            if (c.m_last_vpa_time < now) {
                u64 base = now / 10 * 10;
                c.m_last_vpa_time = base + (now % 10 < 7 ? 10 : 20);
            }
            s64 w = s64(c.m_last_vpa_time) - s64(now);
            if (w < 0) w = 0;
            if (c.m_icount > w) {
                c.m_icount -= s32(w) + 1;
                return u16(24 + level);
            }
            if (c.m_icount > 0) c.m_icount = 0;
            c.m_access_to_be_redone = 1;
            return 0;
        }
        m->count_access();
        u16 v = m->mem[(address & 0xffffff) >> 1];
        if (m->keep_log) m->log.push_back(u64(mask) << 40 | u64(v) << 24 | (address & 0xffffff));
        return v;
    }
    void count_access() {
        if (access_count++ != stop_at) return;
        if (stop_redo) {
            removed_cycles += cpu.m_icount;
            cpu.m_icount = 0;
            cpu.m_access_to_be_redone = 1;
        } else {
            removed_cycles += cpu.m_icount - 4;
            cpu.m_icount = 4;
        }
    }
    static void write16(void* ctx, u32 address, u16 data, u16 mask) {
        test_machine* m = static_cast<test_machine*>(ctx);
        u16& w = m->mem[(address & 0xffffff) >> 1];
        w = u16((w & ~mask) | (data & mask));
        if (m->keep_log) m->log.push_back(u64(1) << 56 | u64(mask) << 40 | u64(data) << 24 | (address & 0xffffff));
        m->count_access();
    }

    void poke16(u32 a, u16 v) { mem[(a & 0xffffff) >> 1] = v; }
    void poke32(u32 a, u32 v) {
        poke16(a, u16(v >> 16));
        poke16(a + 2, u16(v));
    }
    u16 peek16(u32 a) const { return mem[(a & 0xffffff) >> 1]; }
    u8 peek8(u32 a) const { return u8((a & 1) ? peek16(a) : peek16(a) >> 8); }

    // Places the CPU at an instruction boundary at pc, in the arrangement
    // every instruction starts from (m_ftu the constant of its opcode).
    void enter(u32 pc, u16 sr = 0x2700) {
        cpu.m_sr = sr;
        m68k_update_user_super(&cpu);
        cpu.m_ir = cpu.m_ird = peek16(pc);
        m68k_set_ftu_const(&cpu);
        cpu.m_irc = cpu.m_dbin = peek16(pc + 2);
        cpu.m_pc = pc + 2;
        cpu.m_au = pc + 4;
        cpu.m_inst_state = cpu.decode_table[cpu.m_ird];
        cpu.m_inst_substate = 0;
        cpu.m_next_state = 0;
    }
    // Runs the full handler of the current state with plenty of cycles and
    // returns the cycles it used.
    s32 step() {
        cpu.m_icount = 1 << 20;
        if (cpu.m_inst_state >= S_first_instruction) {
            cpu.m_ipc = cpu.m_pc - 2;
            cpu.m_irdi = cpu.m_ird;
        }
        full_handlers[cpu.m_inst_state](cpu);
        return (1 << 20) - cpu.m_icount;
    }
    // Saves the CPU's state, scrambles its record and loads the state back,
    // as into a second device on the same bus; true when it loads cleanly.
    bool save_and_reload() {
        state_writer w;
        cpu.save_state(w);
        m68k_scramble_record(cpu, 0x33);
        state_reader rd(w.data.data(), w.data.size());
        cpu.load_state(rd);
        return rd.finished_cleanly();
    }
    // One execute-loop run with the given cycles (as a timeslice would).
    void run(s32 cycles) {
        cpu.m_icount = cycles;
        slot.cycles_running = cycles;
        cpu.run();
        slot.total_cycles += u64(cycles);
    }
};
