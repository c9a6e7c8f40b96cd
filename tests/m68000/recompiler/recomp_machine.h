// A small board for the recompiler's tests: a 68000 on a scheduler slot, a
// 64 KB program ROM at 0 (writes to it are dropped, so the bus always
// returns the words the recompiler compiled), 128 KB of RAM mirrored over
// every address above the ROM, a log of every bus access with its cycle
// time, and the recompiler driven the way the board drives it: seeds at
// power-on, missed addresses after every frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emu/scheduler.h"
#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_recompiler.h"

struct bus_event {
    u64 time;  // cycles since power-on
    u32 address;
    u16 data, mask;
    u8 kind;  // 1 read, 2 write, 3 CPU-space read
    bool operator==(const bus_event& o) const {
        return time == o.time && address == o.address && data == o.data && mask == o.mask && kind == o.kind;
    }
};

struct recomp_machine {
    static constexpr u32 ROM_BYTES = 0x10000;
    static constexpr u32 RAM_BASE = 0x100000;
    static constexpr u32 RAM_MASK = 0x1ffff;
    static constexpr u32 CLOCK = 20000000;
    static constexpr int64_t QUANTUM = 16666666666666666;  // 1/60 s

    scheduler sched;
    cpu_slot slot;
    std::unique_ptr<m68000_cpu> cpu = std::make_unique<m68000_cpu>();
    std::vector<u16> rom = std::vector<u16>(ROM_BYTES / 2, 0x4afc);
    std::vector<u16> ram = std::vector<u16>((RAM_MASK + 1) / 2, 0);
    m68k_recompiler rec;
    bool hook = false;     // the lookup is installed
    bool stopped = false;  // a miss compile failed: interpreter until the next power-on
    std::string stop_reason;
    std::vector<bus_event> trace;
    bool tracing = false;
    u8 user_vector = 0;  // answer to an interrupt acknowledge; 0: the autovector
    u32 slice_end_write = 0;  // a write here ends the timeslice, as a board's synchronised write does; 0: none
    // A read here asks once for the access to be made again, as a bus that
    // could not complete it does, and leaves the cycles as they are; 0: none.
    u32 redo_read = 0;
    sched_timer* frame_timer = nullptr;

    recomp_machine() {
        cpu->init();
        slot.setup(&sched, "maincpu", CLOCK);
        slot.cycle_counter = &cpu->m_icount;
        slot.user = this;
        slot.run = [](void* u) { static_cast<recomp_machine*>(u)->cpu->run(); };
        slot.set_input = [](void* u, int32_t line, int32_t state) {
            static_cast<recomp_machine*>(u)->cpu->set_input(line, state);
        };
        slot.reset = [](void* u) { static_cast<recomp_machine*>(u)->cpu->reset(); };
        cpu->slot = &slot;
        cpu->bus.read16 = read16;
        cpu->bus.write16 = write16;
        cpu->bus.context = this;
        cpu->start();
        sched.order_slots();
        sched.add_quantum(QUANTUM, emu_time_never);
        frame_timer = sched.new_timer(nullptr, nullptr, 0);
    }
    recomp_machine(const recomp_machine&) = delete;
    recomp_machine& operator=(const recomp_machine&) = delete;

    u64 now() const { return slot.total_cycles + u64(s64(slot.cycles_running) - cpu->m_icount); }

    static u16 read16(void* ctx, u32 address, u16 mask) {
        recomp_machine* m = static_cast<recomp_machine*>(ctx);
        u16 v;
        u8 kind = 1;
        if (address & 0x1000000) {
            kind = 3;
            v = m->user_vector ? m->user_vector : u16(24 + ((address >> 1) & 7));
        } else {
            v = m->peek16(address);
            if (m->redo_read && address == m->redo_read) {
                m->redo_read = 0;
                m->cpu->m_access_to_be_redone = 1;
            }
        }
        if (m->tracing) m->trace.push_back({m->now(), address, v, mask, kind});
        return v;
    }
    static void write16(void* ctx, u32 address, u16 data, u16 mask) {
        recomp_machine* m = static_cast<recomp_machine*>(ctx);
        address &= 0xfffffe;
        if (address >= ROM_BYTES) {
            u16& w = m->ram[(address & RAM_MASK) >> 1];
            w = u16((w & ~mask) | (data & mask));
        }
        if (m->tracing) m->trace.push_back({m->now(), address, data, mask, 2});
        if (m->slice_end_write && address == m->slice_end_write) m->slot.end_slice();
    }

    u16 peek16(u32 a) const {
        a &= 0xfffffe;
        return a < ROM_BYTES ? rom[a >> 1] : ram[(a & RAM_MASK) >> 1];
    }
    void put_rom(u32 a, std::initializer_list<u16> words) {
        for (u16 w : words) {
            rom[a >> 1] = w;
            a += 2;
        }
    }
    void set_vector(int n, u32 target) {
        rom[n * 2] = u16(target >> 16);
        rom[n * 2 + 1] = u16(target);
    }

    // Power-on as the board does it: the 68000 reset, and with compiled
    // true the recompiler reset over the ROM, the seeds compiled and the
    // hook installed when that works. Returns the seed compile's result.
    bool power_on(bool compiled, const std::vector<u32>& seeds = {}, std::string* error = nullptr) {
        remove_hook();
        stopped = false;
        slot.after_reset();
        cpu->reset();
        if (!compiled) return true;
        rec.reset(rom.data(), ROM_BYTES, cpu->decode_table);
        char err[4096] = "";
        bool ok = rec.compile_seeds(seeds.data(), seeds.size(), err, sizeof err);
        if (error) *error = err;
        if (ok) install_hook();
        return ok;
    }
    void install_hook() {
        cpu->compiled_lookup = m68k_recompiler::lookup;
        cpu->compiled_lookup_context = &rec;
        hook = true;
    }
    void remove_hook() {
        cpu->compiled_lookup = nullptr;
        cpu->compiled_lookup_context = nullptr;
        hook = false;
    }

    // Runs the scheduler for the given number of cycles (one frame), then
    // compiles the frame's misses as the board does.
    void run_frame(u64 cycles) {
        run_cycles(cycles);
        end_of_frame();
    }
    void run_cycles(u64 cycles) {
        emu_time target = emu_time_add(sched.now(), time_of_cycles(cycles, CLOCK));
        frame_timer->arm(emu_time_sub(target, sched.now()), 0, emu_time_zero);
        while (sched.base_time < target || sched.active_list == frame_timer) sched.run_slice();
    }
    void end_of_frame() {
        if (!hook || rec.misses.empty()) return;
        char err[4096] = "";
        if (!rec.compile_misses(err, sizeof err)) {
            stop_reason = err;
            stopped = true;
            remove_hook();
        }
    }
};
