// A 68000 on a bus of pseudo-random words, for tests that run every
// instruction state on noise: unwritten words are a hash of their address,
// every access is logged, and the slice can be made to end at one access.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "m68000/m68000.h"

struct hash_bus {
    m68000_cpu* cpu = nullptr;
    std::map<u32, u16> written;
    std::vector<u64> log;  // (kind << 56) | (mask << 40) | (data << 24) | address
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
        return it != written.end() ? it->second : word_at(a & 0xfffffe);
    }
    void note(u64 kind, u32 a, u16 d, u16 m) {
        if (int(log.size()) == stop_at) {
            if (stop_redo) {
                removed += cpu->m_icount;
                cpu->m_icount = 0;
                cpu->m_access_to_be_redone = 1;
            } else {
                removed += cpu->m_icount - 4;
                cpu->m_icount = 4;
            }
        }
        log.push_back(kind << 56 | u64(m) << 40 | u64(d) << 24 | a);
    }
    static u16 read16(void* ctx, u32 a, u16 m) {
        hash_bus* b = static_cast<hash_bus*>(ctx);
        u16 v = b->peek(a);
        b->note(1, a, v, m);
        return v;
    }
    static void write16(void* ctx, u32 a, u16 d, u16 m) {
        hash_bus* b = static_cast<hash_bus*>(ctx);
        u16 old = b->peek(a);
        b->written[a & 0xfffffe] = u16((old & ~m) | (d & m));
        b->note(2, a, d, m);
    }
};

// Where every instruction is placed.
constexpr u32 HASH_PC = 0x1000;

// One instruction state with an opcode word that decodes to it.
struct state_sample {
    int state;
    u16 opcode;
};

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
    // random, and both fields 7 (A7 is the active stack pointer).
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
        return out;
    }

    // The device at an instruction boundary at HASH_PC with the sample's
    // opcode: noise in every field, then the prefetch arrangement and sane
    // values in the fields that index. The seed picks the noise, an
    // interrupt pending (bit 0) and a trace latched (bit 1).
    void prepare(const state_sample& s, u32 seed, int stop_at = -1, bool stop_redo = false) {
        bus.written.clear();
        bus.written[HASH_PC] = s.opcode;
        bus.log.clear();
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
        r.m_irc = r.m_dbin = hash_bus::word_at(HASH_PC + 2);
        r.m_pc = HASH_PC + 2;
        r.m_au = HASH_PC + 4;
        r.m_ipc = HASH_PC;
        r.m_inst_state = u16(s.state);
        r.m_inst_substate = 0;
        r.m_icount = 1000;
    }
};
