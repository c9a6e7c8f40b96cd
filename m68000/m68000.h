// The emulated MC68000: a cycle-exact micro-step machine whose whole state
// lives in m68k_regs (the first part of the device). Instruction states are
// run by generated handlers; see tools/gen_m68k_templates.
#pragma once

#include <cstdint>

#include "emu/scheduler.h"
#include "emu/state_stream.h"
#include "m68000/m68k_regs.h"
#include "m68000/m68k_state_count.h"

// The board's 16-bit big-endian bus. Addresses are 24-bit and even, bit 24
// marks CPU space; mem_mask 0xffff is a word, 0xff00 the even byte, 0x00ff
// the odd byte.
struct m68000_bus {
    u16 (*read16)(void* context, u32 address, u16 mem_mask) = nullptr;
    void (*write16)(void* context, u32 address, u16 data, u16 mem_mask) = nullptr;
    void* context = nullptr;
    // Plain memory that the handlers and compiled code reach without the
    // callbacks: the board sets these only where read16/write16 do nothing
    // but return or merge the word (the record's m_direct_* fields and
    // M68K_PLAIN_ROM/M68K_PLAIN_RAM say how they match).
    const u16* direct_rom = nullptr;
    u32 direct_rom_bytes = 0;
    u16* direct_ram = nullptr;
    u32 direct_ram_base = 0, direct_ram_select = 0, direct_ram_mask = 0;
};

// A view of the bus: program/data, opcode or CPU space.
struct m68000_space {
    m68000_bus* bus = nullptr;
    u32 address_mask = 0xffffff;
    u8 space = 0;

    u16 read16(u32 address, u16 mem_mask) const {
        return bus->read16(bus->context, (address & address_mask & ~1u) | (u32(space) << 24), mem_mask);
    }
    void write16(u32 address, u16 data, u16 mem_mask) const {
        bus->write16(bus->context, address & address_mask & ~1u, data, mem_mask);
    }
};

struct decode_record {
    u16 value;
    u16 mask;
    u16 state;
};

struct m68000_cpu;
using m68k_handler = void (*)(m68000_cpu& cpu);

// Compiled-code hook: the lookup returns a block (and its entry index) for
// an instruction address, or null; the block returns the number of
// instructions it ran, 0 meaning none.
using compiled_block_fn = s32 (*)(m68k_regs* regs, s32 entry);
using compiled_lookup_fn = compiled_block_fn (*)(void* context, u32 address, s32* entry);

// Generated tables (tools/gen_m68k_templates). Entries of states not built
// are null; decode_records ends with a record whose mask is 0.
extern const m68k_handler full_handlers[M68K_STATE_COUNT];
extern const m68k_handler resumable_handlers[M68K_STATE_COUNT];
extern const decode_record decode_records[];
// Highest resume number of each state (0 for states without bus accesses
// and for states not built).
extern const u16 m68k_highest_resume[M68K_STATE_COUNT];
// The resume numbers each state's handlers can leave in m_inst_substate:
// bit n set for number n (every number is below 64). A suspended state with
// any other number is refused by load_state.
extern const u64 m68k_resume_points[M68K_STATE_COUNT];
// The part of those numbers that a run started at the first step can leave.
// The rest belong to branches that a constant test never takes from the
// start (ST, SF, DBT, DBRA, BRA); the twin entered there still runs them.
extern const u64 m68k_start_resume_points[M68K_STATE_COUNT];
extern const char* const m68k_state_names[M68K_STATE_COUNT];

// Input lines: 1-7 are interrupt levels 1-7 (line 0 is recorded but carries
// no level). The generic NMI line also raises level 7; the CPU remembers
// which of the two raised it so the acknowledge names the same line.
constexpr s32 M68K_LINE_LEVEL7 = 7;
constexpr s32 M68K_LINE_NMI = 10;

struct m68000_cpu : m68k_regs {
    cpu_slot* slot = nullptr;
    bool interrupt_mixer = false;
    m68000_bus bus;
    compiled_lookup_fn compiled_lookup = nullptr;
    void* compiled_lookup_context = nullptr;
    // Set while run() runs with no compiled code to look up: a full handler
    // that ends its instruction with cycles left enters the next one itself
    // (see handler_env.h). Handlers called from elsewhere run one state and
    // return.
    bool chain_handlers = false;
    u64 insns_compiled = 0;
    u64 insns_interpreted = 0;
    u64 block_calls = 0;
    u16 decode_table[65536];
    // The plain memory of the record's m_direct_* fields by 64 KiB page, for
    // the full handlers: the word at address a is at byte (a & 0xfffe) of
    // read_pages[a >> 16] (write_pages for a store) where the whole page is
    // plain memory, and null elsewhere (CPU space included), where the
    // handlers take the record's own test. map_plain_memory() builds them;
    // start() calls it, and run() calls it when the fields have changed.
    // Who changes the fields and calls handlers outside run() calls it too.
    static constexpr u32 PLAIN_PAGES = 512;
    const u16* read_pages[PLAIN_PAGES] = {};
    u16* write_pages[PLAIN_PAGES] = {};
    struct plain_memory_key {
        const u16* rom;
        u32 rom_bytes;
        u16* ram;
        u32 ram_base, ram_select, ram_mask;
        bool operator==(const plain_memory_key& o) const {
            return rom == o.rom && rom_bytes == o.rom_bytes && ram == o.ram && ram_base == o.ram_base &&
                   ram_select == o.ram_select && ram_mask == o.ram_mask;
        }
    };
    plain_memory_key plain_key{};  // the fields the pages were built from
    plain_memory_key plain_fields() const {
        return {m_direct_rom, m_direct_rom_bytes, m_direct_ram, m_direct_ram_base, m_direct_ram_select,
                m_direct_ram_mask};
    }
    const m68k_handler* full = nullptr;
    const m68k_handler* resumable = nullptr;
    m68000_space program_space;
    m68000_space opcode_space;
    m68000_space cpu_space;

    m68000_cpu() : m68k_regs() {}
    m68000_cpu(const m68000_cpu&) = delete;
    m68000_cpu& operator=(const m68000_cpu&) = delete;

    void init();
    void start();
    void map_plain_memory();
    void reset();
    void run();
    void set_input(s32 line, s32 state);
    void acknowledge_interrupt();
    void save_state(state_writer& w) const;
    void load_state(state_reader& r);
};

// Bytes of the 68000 block in the machine state (197), counted from the
// same field list that save_state and load_state walk.
size_t m68k_state_block_size();
