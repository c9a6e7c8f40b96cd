// A Z80 on 64 KiB of RAM and a port space that records every access with the
// point (in cycles since the run began) at which its callback ran.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "emu/scheduler.h"
#include "z80/z80_cpu.h"

struct bus_access {
    char kind;  // 'r' memory read, 'w' memory write, 'i' port in, 'o' port out
    uint16_t address;
    uint8_t value;
    int32_t at;  // cycles used before the callback ran
    bool operator==(const bus_access& o) const {
        return kind == o.kind && address == o.address && value == o.value && at == o.at;
    }
};

struct z80_test_bus {
    z80_cpu cpu;
    uint8_t ram[65536] = {};
    uint8_t ports[65536] = {};
    std::vector<bus_access> log;
    bool logging = false;
    int32_t run_start = 0;

    z80_test_bus() {
        cpu.mem_read = [](void* u, uint16_t a) -> uint8_t {
            auto* b = static_cast<z80_test_bus*>(u);
            b->record('r', a, b->ram[a]);
            return b->ram[a];
        };
        cpu.mem_write = [](void* u, uint16_t a, uint8_t v) {
            auto* b = static_cast<z80_test_bus*>(u);
            b->record('w', a, v);
            b->ram[a] = v;
        };
        cpu.port_read = [](void* u, uint16_t p) -> uint8_t {
            auto* b = static_cast<z80_test_bus*>(u);
            b->record('i', p, b->ports[p]);
            return b->ports[p];
        };
        cpu.port_write = [](void* u, uint16_t p, uint8_t v) {
            auto* b = static_cast<z80_test_bus*>(u);
            b->record('o', p, v);
            b->ports[p] = v;
        };
        cpu.user = this;
        cpu.init();
    }

    void record(char kind, uint16_t a, uint8_t v) {
        if (logging) log.push_back({kind, a, v, run_start - cpu.cycles});
    }

    void poke(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ram[at++] = b;
    }

    // One call of run() with a budget; returns the cycles used.
    int32_t run(int32_t budget) {
        run_start = budget;
        cpu.cycles = budget;
        cpu.run();
        return budget - cpu.cycles;
    }
    // Exactly one pass of the run loop (one instruction, or one interrupt
    // entry and the instruction after it); returns its cycles.
    int32_t step() { return run(1); }

    uint16_t word_at(uint16_t a) const { return uint16_t(ram[a] | (ram[uint16_t(a + 1)] << 8)); }
};

// The execute slot's callbacks, wired to a z80_cpu as the board does.
inline void wire_slot(cpu_slot& slot, z80_cpu& cpu) {
    slot.cycle_counter = &cpu.cycles;
    slot.user = &cpu;
    slot.run = [](void* u) { static_cast<z80_cpu*>(u)->run(); };
    slot.set_input = [](void* u, int32_t line, int32_t state) { static_cast<z80_cpu*>(u)->set_line(line, state); };
    slot.reset = [](void* u) { static_cast<z80_cpu*>(u)->reset(); };
    cpu.slot = &slot;
}
