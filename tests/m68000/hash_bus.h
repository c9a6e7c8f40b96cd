// A 68000 on a bus of pseudo-random words, for tests that run every
// instruction state on noise: unwritten words are a hash of their address
// and of the run's seed, every access is logged, and the slice can be made
// to end at one access.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "m68000/m68000.h"

struct hash_bus {
    m68000_cpu* cpu = nullptr;
    u32 seed = 0;  // picks the noise
    std::map<u32, u16> written;
    std::vector<u64> log;      // (kind << 56) | (mask << 40) | (data << 24) | address
    std::vector<s32> icounts;  // m_icount as each access began
    int stop_at = -1;
    bool stop_redo = false;
    s32 removed = 0;  // budget taken away by the stop

    static u16 word_at(u32 a) {
        u32 h = a * 0x9e3779b1u;
        h ^= h >> 15;
        h *= 0x85ebca6bu;
        return u16(h ^ (h >> 13));
    }
    u16 peek(u32 a) const {
        auto it = written.find(a & 0xfffffe);
        return it != written.end() ? it->second : word_at((a & 0xfffffe) | seed << 24);
    }
    // Logs an access; returns false when the bus refuses it (a redo).
    bool note(u64 kind, u32 a, u16 d, u16 m) {
        icounts.push_back(cpu->m_icount);
        bool refused = false;
        if (int(log.size()) == stop_at) {
            if (stop_redo) {
                removed += cpu->m_icount;
                cpu->m_icount = 0;
                cpu->m_access_to_be_redone = 1;
                refused = true;
            } else {
                removed += cpu->m_icount - 4;
                cpu->m_icount = 4;
            }
        }
        log.push_back(kind << 56 | u64(m) << 40 | u64(d) << 24 | a);
        return !refused;
    }
    static u16 read16(void* ctx, u32 a, u16 m) {
        hash_bus* b = static_cast<hash_bus*>(ctx);
        u16 v = b->peek(a);
        b->note(1, a, v, m);
        return v;
    }
    // A write that the bus asks to redo has not been made.
    static void write16(void* ctx, u32 a, u16 d, u16 m) {
        hash_bus* b = static_cast<hash_bus*>(ctx);
        u16 old = b->peek(a);
        if (b->note(2, a, d, m)) b->written[a & 0xfffffe] = u16((old & ~m) | (d & m));
    }
};

// Where every instruction is placed.
constexpr u32 HASH_PC = 0x1000;

struct hash_machine;

// One instruction state with an opcode word that decodes to it, and for a
// directed sample the operands it sets over the noise.
struct state_sample {
    int state;
    u16 opcode;
    void (*setup)(hash_machine& m) = nullptr;
    const char* what = nullptr;
};

// Operands that noise reaches too rarely, added by the families for the
// paths that need them (a zero divisor, CHK out of bounds, an empty MOVEM
// mask, a zero shift count): an opcode and a setup that runs after the
// noise. Each family keeps its rows in tests/m68000/directed_<family>.cpp.
struct directed_operand {
    const char* what;
    u16 opcode;
    void (*setup)(hash_machine& m);
};
extern const std::vector<directed_operand> directed_line4, directed_lines5_7, directed_lines8_b,
    directed_linesc_e;
// Every family's rows.
const std::vector<directed_operand>& m68k_directed_operands();

// A device on its own hash bus.
struct hash_machine {
    std::unique_ptr<m68000_cpu> cpu = std::make_unique<m68000_cpu>();
    hash_bus bus;

    hash_machine() {
        bus.cpu = cpu.get();
        cpu->init();
        cpu->bus.read16 = hash_bus::read16;
        cpu->bus.write16 = hash_bus::write16;
        cpu->bus.context = &bus;
        cpu->start();
    }

    // Two opcodes for every built instruction state: register fields at
    // random, and both fields 7 (A7 is the active stack pointer); then the
    // directed operands of the families whose opcodes decode to a state.
    std::vector<state_sample> samples() const {
        std::vector<state_sample> out;
        for (const decode_record* r = decode_records; r->mask; r++) {
            if (r->state < 10) continue;
            u16 free_bits = u16(~r->mask);
            u16 picks[2] = {u16(r->value | (hash_bus::word_at(r->state) & free_bits)),
                            u16(r->value | (0x0e07 & free_bits))};
            for (u16 op : picks)
                if (cpu->decode_table[op] == r->state) out.push_back({r->state, op});
        }
        for (const directed_operand& d : m68k_directed_operands())
            if (cpu->decode_table[d.opcode] >= 10) out.push_back({cpu->decode_table[d.opcode], d.opcode, d.setup, d.what});
        return out;
    }

    // The i-th word after the opcode; the first is also in m_irc and m_dbin.
    void set_extension(int i, u16 w) {
        bus.written[HASH_PC + 2 + 2 * u32(i)] = w;
        if (i == 0) cpu->m_irc = cpu->m_dbin = w;
    }

    // The device at an instruction boundary at HASH_PC with the sample's
    // opcode: noise in every field and in memory, then the prefetch
    // arrangement and sane values in the fields that index, then the
    // sample's directed operands. The seed picks the noise, an interrupt
    // pending (bit 0) and a trace latched (bit 1).
    void prepare(const state_sample& s, u32 seed, int stop_at = -1, bool stop_redo = false) {
        bus.seed = seed;
        bus.written.clear();
        bus.written[HASH_PC] = s.opcode;
        bus.log.clear();
        bus.icounts.clear();
        bus.stop_at = stop_at;
        bus.stop_redo = stop_redo;
        bus.removed = 0;
        m68k_regs& r = *cpu;
        const u16* table = r.m_decode_table;
        u8* bytes = reinterpret_cast<u8*>(&r);
        for (size_t i = 0; i < offsetof(m68k_regs, m_decode_table); i++)
            bytes[i] = u8(hash_bus::word_at(seed * 977u + u32(i)));
        r.m_decode_table = table;
        r.m_disable_interrupt_callback = 0;
        r.m_access_to_be_redone = 0;
        r.m_sr &= SR_CCR | SR_SR;
        m68k_update_user_super(&r);
        r.m_movems %= 17;
        r.m_int_level %= 8;
        r.m_post_run = PR_NONE;
        r.m_post_run_cycles = 0;
        r.m_count_before_instruction_step = 0;
        r.m_int_next_state = (seed & 1) ? 0x05000004 : 0;
        r.m_next_state = (seed & 2) ? S_TRACE : 0;
        r.m_ir = r.m_ird = r.m_irdi = s.opcode;
        r.m_irc = r.m_dbin = bus.peek(HASH_PC + 2);
        r.m_pc = HASH_PC + 2;
        r.m_au = HASH_PC + 4;
        r.m_ipc = HASH_PC;
        r.m_inst_state = u16(s.state);
        r.m_inst_substate = 0;
        r.m_icount = 1000;
        if (s.setup) s.setup(*this);
    }
};

// Seeds every sample runs with, and how far the runs go on for a state
// whose resume points are not all reached yet.
constexpr u32 SWEEP_SEEDS = 4;
constexpr u32 SWEEP_SEEDS_MAX = 64;

// Which resume numbers the cut runs of each state left: every number that
// a handler can store must be reached by some cut.
struct site_coverage {
    std::map<int, u64> reached;  // state -> bit n: number n was left

    void note(int state, u16 substate) {
        if (substate && substate < 64) reached[state] |= 1ull << substate;
    }
    bool complete(int state, u64 storable) const {
        auto it = reached.find(state);
        return (storable & ~(it == reached.end() ? 0 : it->second)) == 0;
    }
    // "name: 9 10" for every sampled state with numbers never reached.
    std::vector<std::string> unreached(const std::vector<state_sample>& samples, const u64* storable,
                                       const char* const* names) const {
        std::vector<std::string> out;
        std::map<int, bool> done;
        for (const state_sample& s : samples) {
            if (done[s.state]) continue;
            done[s.state] = true;
            auto it = reached.find(s.state);
            u64 missing = storable[s.state] & ~(it == reached.end() ? 0 : it->second);
            if (!missing) continue;
            std::string line = std::string(names[s.state]) + ":";
            for (int n = 1; n < 64; n++)
                if (missing >> n & 1) line += " " + std::to_string(n);
            out.push_back(line);
        }
        return out;
    }
};
