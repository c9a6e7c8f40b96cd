// Compiled code against the interpreter on whole programs: random but valid
// 68000 programs (straight runs of every instruction form that exists,
// loops with DBcc, branches, JSR/RTS, computed jumps, memory operations over
// a RAM window, interrupts from a timer) run once interpreted and once
// compiled from seeds with the misses compiled after every frame, with
// timeslices of random length and the 68000's state saved and loaded at
// random points. The bus trace with the cycle of every access, the cycle
// totals, the registers and the RAM must be identical.
//
// The random instructions are drawn from the decode records of the states
// that exist, so the menu grows as opcode lines are built; the skeleton
// (loops, branches, calls, returns from interrupts) uses each construct
// only once its instructions exist. Beside them, the stack an instruction
// uses after MOVE to SR changed the mode inside a compiled block, and a
// STOP reached from compiled code.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "m68k_states.h"
#include "m68000/recompiler/m68k_templates.h"
#include "tests/m68000/recompiler/recomp_machine.h"

namespace {

using rng_t = std::mt19937;

constexpr u32 START = 0x400;
constexpr u32 STACK_TOP = recomp_machine::RAM_BASE + 0x1fff0;
constexpr u32 DATA_BASE = recomp_machine::RAM_BASE + 0x8000;  // A0-A6 start in 0x108000-0x10efff

// The skeleton's own instructions, used once they exist.
constexpr u16 OP_MOVEA_L_IMM = 0x207c;  // | An << 9
constexpr u16 OP_MOVE_L_IMM = 0x203c;   // | Dn << 9
constexpr u16 OP_MOVE_W_IMM = 0x303c;   // | Dn << 9
constexpr u16 OP_ANDI_SR = 0x027c;
constexpr u16 OP_DBCC = 0x50c8;  // | cc << 8 | Dn
constexpr u16 OP_BCC = 0x6000;   // | cc << 8 | d8
constexpr u16 OP_JSR_L = 0x4eb9;
constexpr u16 OP_JMP_AN = 0x4ed0;  // | An
constexpr u16 OP_RTS = 0x4e75;
constexpr u16 OP_RTE = 0x4e73;
constexpr u16 OP_ILLEGAL = 0x4afc;
constexpr u16 OP_PUSH_JUMP_REG = 0x2f0e;  // MOVE.L A6,-(A7)
constexpr u16 OP_POP_JUMP_REG = 0x2c5f;   // MOVEA.L (A7)+,A6
constexpr int LOOP_REG = 7;   // D7: loop counter, never touched by random instructions
constexpr int JUMP_REG = 6;   // A6: computed-jump address (random instructions may use it)

bool exists(const m68000_cpu& cpu, u16 op) {
    u16 s = cpu.decode_table[op];
    return s >= 10 && m68k_templates[s].body && full_handlers[s] && resumable_handlers[s];
}

// Instruction forms left out of the random runs: they change the flow, the
// stack pointer or the processor mode, which the skeleton does itself.
bool excluded(u16 op) {
    static const struct {
        u16 mask, value;
    } rules[] = {
        {0xffc0, 0x4e80},  // JSR
        {0xffc0, 0x46c0},  // MOVE to SR
        {0xffff, 0x007c}, {0xffff, 0x027c}, {0xffff, 0x0a7c},  // ORI, ANDI, EORI to SR
        {0xfff0, 0x4e60},  // MOVE USP
        {0xfff0, 0x4e50},  // LINK, UNLK
    };
    for (auto& r : rules)
        if ((op & r.mask) == r.value) return true;
    return (op & 0xffc0) == 0x4840 && (op & 0x0038) >= 0x0010;  // PEA
}

// The random part of a program: forms drawn from the decode records.
struct insn_menu {
    std::vector<const decode_record*> records;

    explicit insn_menu(const m68000_cpu& cpu) {
        const u16 zeros[4] = {0, 0, 0, 0};
        for (const decode_record* r = decode_records; r->mask; r++) {
            if (!exists(cpu, r->value) || excluded(r->value)) continue;
            insn_flow_t f = get_insn_flow(0, r->value, zeros);
            if (f.length == 0 || !f.continues || f.count) continue;
            records.push_back(r);
        }
    }

    // An extension word that is a sane address whatever it stands for: as
    // d16 or a brief index word (A0-A6, word size) it keeps A0-A6 in the
    // RAM window, as an absolute address it lands in RAM, and it is even.
    // Some are plain noise, so immediates vary too.
    static u16 ext_word(rng_t& rng) {
        if (rng() % 10 == 0) return u16(rng() & 0xfffe);
        return u16(0x8000 | (rng() % 7) << 12 | (rng() & 0x00fe));
    }

    // Address registers an instruction may leave odd or unknown (a byte step
    // of (An)+ or -(An), a load from data or memory), bit n for An; the
    // program sets them afresh after it. Generous: any register field that
    // can name an address register counts.
    static u32 pointers_touched(u16 op) {
        u32 line = op >> 12, touched = 0;
        auto ea = [&](u32 mode, u32 reg) {
            if (mode == 1 || mode == 3 || mode == 4) touched |= 1u << reg;
        };
        ea((op >> 3) & 7, op & 7);
        if (line >= 1 && line <= 3) ea((op >> 6) & 7, (op >> 9) & 7);  // MOVE destination, MOVEA
        if (line == 4 && (op & 0x01c0) == 0x01c0) touched |= 1u << ((op >> 9) & 7);  // LEA
        if (line == 4 && (op & 0xfb80) == 0x4c80) touched = 0x7f;  // MOVEM to registers
        if (line >= 8 && line <= 0xd && line != 0xa) touched |= 1u << ((op >> 9) & 7) | 1u << (op & 7);
        return touched & 0x7f;
    }

    // Appends one instruction to words; its register fields avoid 7.
    // Returns the address registers it touches.
    u32 pick(const m68000_cpu& cpu, rng_t& rng, std::vector<u16>& words) const {
        for (;;) {
            const decode_record* r = records[rng() % records.size()];
            u16 op = u16(r->value | (rng() & ~r->mask));
            u16 free_bits = u16(~r->mask);
            if ((free_bits & 0x0007) == 0x0007) op = u16((op & ~0x0007) | rng() % 7);
            if ((free_bits & 0x0e00) == 0x0e00) op = u16((op & ~0x0e00) | (rng() % 7) << 9);
            if (cpu.decode_table[op] != r->state) continue;
            u16 ext[4];
            for (u16& e : ext) e = ext_word(rng);
            if ((op & 0xfb80) == 0x4880 && (op & 0x0038)) ext[0] &= u16(~0x8181);  // MOVEM: no D7, no A7
            insn_flow_t f = get_insn_flow(0, op, ext);
            words.push_back(op);
            for (int i = 1; i < f.length / 2; i++) words.push_back(ext[i - 1]);
            return pointers_touched(op);
        }
    }
};

// A small assembler: words, labels and the fix-ups that point at them.
struct assembler {
    std::vector<u16> words;  // from START
    std::map<int, u32> labels;
    struct fixup {
        size_t at;  // word index of the field
        int label;
        int kind;   // 0 rel8 in the opcode, 1 rel16 (from the opcode + 2), 2 abs.L
    };
    std::vector<fixup> fixups;
    int next_label = 0;
    std::vector<std::pair<u32, u32>> branches;  // (opcode address, target) of every relative branch

    u32 here() const { return START + u32(words.size() * 2); }
    int new_label() { return next_label++; }
    void bind(int l) { labels[l] = here(); }
    void put(std::initializer_list<u16> w) { words.insert(words.end(), w); }
    void put_long(u32 v) { put({u16(v >> 16), u16(v)}); }
    void ref(int label, int kind) {
        fixups.push_back({words.size() - (kind == 0 ? 1 : 0), label, kind});
        if (kind == 1) put({0});
        if (kind == 2) put_long(0);
    }
    bool resolve() {
        for (const fixup& f : fixups) {
            u32 target = labels.at(f.label);
            u32 base = START + u32(f.at * 2);
            if (f.kind != 2) branches.push_back({f.kind == 0 ? base : base - 2, target});
            if (f.kind == 0) {
                s32 d = s32(target) - s32(base + 2);
                if (d == 0 || d < -128 || d > 127) return false;
                words[f.at] = u16((words[f.at] & 0xff00) | (d & 0xff));
            } else if (f.kind == 1) {
                words[f.at] = u16(target - base);
            } else {
                words[f.at] = u16(target >> 16);
                words[f.at + 1] = u16(target);
            }
        }
        return true;
    }
};

struct program {
    std::vector<u16> words;
    std::vector<u32> entries;  // the seeds: START and the subroutines
    std::vector<std::pair<u32, u32>> branches;
    u32 irq = START;           // where interrupts lead
    u32 fix = START;           // where address errors lead: pointers set again, then the loop
    std::string shape;         // the constructs used, for messages
};

program make_program(const m68000_cpu& cpu, const insn_menu& menu, rng_t& rng) {
    const bool have_movea = exists(cpu, OP_MOVEA_L_IMM), have_move = exists(cpu, OP_MOVE_L_IMM);
    const bool have_loop = exists(cpu, u16(OP_DBCC | 1 << 8 | LOOP_REG)) && exists(cpu, u16(OP_MOVE_W_IMM | LOOP_REG << 9));
    const bool have_bcc = exists(cpu, u16(OP_BCC | 7 << 8 | 4)) && exists(cpu, u16(OP_BCC | 7 << 8));
    const bool have_bra = exists(cpu, OP_BCC);
    const bool have_call = exists(cpu, OP_JSR_L) && exists(cpu, OP_RTS);
    const bool have_rte = exists(cpu, OP_RTE) && exists(cpu, OP_PUSH_JUMP_REG) && exists(cpu, OP_POP_JUMP_REG);
    const bool have_jump = exists(cpu, u16(OP_JMP_AN | JUMP_REG)) && have_movea;
    program p;
    p.shape = std::string("straight runs") + (have_loop ? ", loops" : "") + (have_bcc ? ", branches" : "") +
              (have_call ? ", calls" : "") + (have_jump ? ", computed jumps" : "") +
              (have_rte ? ", interrupt handler" : ", interrupts restart");

    assembler a;
    auto pointer = [&](int n) {
        a.put({u16(OP_MOVEA_L_IMM | n << 9)});
        a.put_long(DATA_BASE + (rng() % 0x7000 & ~1u));
    };
    auto straight = [&](int n) {
        for (int i = 0; i < n; i++) {
            u32 touched = menu.pick(cpu, rng, a.words);
            for (int r = 0; r < 7 && have_movea; r++)
                if (touched & (1u << r)) pointer(r);
        }
    };
    std::vector<int> subs;
    if (have_call)
        for (int i = 0; i < 3; i++) subs.push_back(a.new_label());

    // Start: stack, interrupts on, data registers; then (also where an
    // address error leads) the address registers. Random code soon leaves
    // an address register odd (a byte step of (An)+, MOVEA from data): each
    // instruction that may do so is followed by setting them afresh.
    auto stack_and_interrupts = [&] {
        if (have_movea) {
            a.put({u16(OP_MOVEA_L_IMM | 7 << 9)});
            a.put_long(STACK_TOP);
        }
        if (exists(cpu, OP_ANDI_SR)) a.put({OP_ANDI_SR, 0xf8ff});
    };
    stack_and_interrupts();
    for (int n = 0; n < 7 && have_move; n++) {
        a.put({u16(OP_MOVE_L_IMM | n << 9)});
        a.put_long(u32(rng()) & ~1u);
    }
    p.fix = a.here();
    stack_and_interrupts();
    for (int n = 0; n < 7 && have_movea; n++) pointer(n);
    int loop_top = a.new_label();
    a.bind(loop_top);

    // The body: a random sequence of constructs.
    auto body = [&](int blocks, bool in_sub) {
        for (int b = 0; b < blocks; b++) {
            switch (rng() % 6) {
                case 0:
                    if (have_loop) {
                        a.put({u16(OP_MOVE_W_IMM | LOOP_REG << 9), u16(1 + rng() % 4)});
                        int top = a.new_label();
                        a.bind(top);
                        straight(1 + int(rng() % 3));
                        a.put({u16(OP_DBCC | (rng() % 16) << 8 | LOOP_REG)});
                        a.ref(top, 1);
                        break;
                    }
                    [[fallthrough]];
                case 1:
                    if (have_bcc) {
                        int skip = a.new_label();
                        bool wide = rng() % 3 == 0;
                        a.put({u16(OP_BCC | (2 + rng() % 14) << 8)});
                        a.ref(skip, wide ? 1 : 0);
                        straight(1 + int(rng() % 3));
                        a.bind(skip);
                        break;
                    }
                    [[fallthrough]];
                case 2:
                    if (have_call && !in_sub) {
                        a.put({OP_JSR_L});
                        a.ref(subs[rng() % subs.size()], 2);
                        break;
                    }
                    [[fallthrough]];
                case 3:
                    if (have_jump) {
                        // Reached only through the jump: compiled as a miss.
                        int after = a.new_label();
                        a.put({u16(OP_MOVEA_L_IMM | JUMP_REG << 9)});
                        a.ref(after, 2);
                        a.put({u16(OP_JMP_AN | JUMP_REG)});
                        a.put({OP_ILLEGAL});
                        a.bind(after);
                        break;
                    }
                    [[fallthrough]];
                default:
                    straight(2 + int(rng() % 6));
            }
        }
    };
    body(12 + int(rng() % 8), false);
    if (have_bra) {
        a.put({OP_BCC});
        a.ref(loop_top, 1);
    } else {
        a.put({OP_ILLEGAL});  // its handler is the start again
    }
    for (int s : subs) {
        a.bind(s);
        body(1 + int(rng() % 3), true);
        a.put({OP_RTS});
    }
    if (have_rte) {
        // The handler keeps the jump register: an interrupt between a
        // computed jump's load and the jump must not send it elsewhere.
        p.irq = a.here();
        a.put({OP_PUSH_JUMP_REG});
        straight(1 + int(rng() % 4));
        a.put({OP_POP_JUMP_REG});
        a.put({OP_RTE});
    }
    if (!a.resolve()) return make_program(cpu, menu, rng);  // a short branch out of reach: draw again
    p.words = a.words;
    p.branches = a.branches;
    p.entries.push_back(START);
    for (int s : subs) p.entries.push_back(a.labels[s]);
    return p;
}

// One run of a program; both runs draw the same events from the same seed.
struct run_driver {
    recomp_machine m;
    rng_t rng;
    sched_timer* irq_timer = nullptr;
    sched_timer* jitter_timer = nullptr;
    int save_loads = 0;

    run_driver(const program& p, u32 seed, bool plain) : rng(seed) {
        std::copy(p.words.begin(), p.words.end(), m.rom.begin() + START / 2);
        if (plain) {
            // The bus names its ROM and RAM below 128 KiB above the RAM base
            // as plain memory, which both the interpreter and compiled code
            // reach without the callbacks.
            m.cpu->bus.direct_rom = m.rom.data();
            m.cpu->bus.direct_rom_bytes = recomp_machine::ROM_BYTES;
            m.cpu->bus.direct_ram = m.ram.data();
            m.cpu->bus.direct_ram_base = recomp_machine::RAM_BASE;
            m.cpu->bus.direct_ram_select = 0xfe0000;
            m.cpu->bus.direct_ram_mask = recomp_machine::RAM_MASK & ~1u;
            m.cpu->start();
            m.rec.plain_memory = true;
        }
        m.set_vector(0, STACK_TOP);
        m.set_vector(1, START);
        for (int n = 2; n < 64; n++) m.set_vector(n, START);  // errors and the like: start again
        m.set_vector(3, p.fix);
        for (int n = 25; n <= 31; n++) m.set_vector(n, p.irq);
        m.tracing = true;
        irq_timer = m.sched.new_timer(
            [](void* u, int32_t) {
                run_driver* d = static_cast<run_driver*>(u);
                d->m.slot.set_line_state(int32_t(1 + d->rng() % 6), LINE_HOLD);
                d->irq_timer->arm(time_of_cycles(2000 + d->rng() % 20000, recomp_machine::CLOCK), 0, emu_time_zero);
            },
            this, 10);
        jitter_timer = m.sched.new_timer(
            [](void* u, int32_t) {
                run_driver* d = static_cast<run_driver*>(u);
                if (d->rng() % 8 == 0) d->save_and_load();
                d->jitter_timer->arm(time_of_cycles(1 + d->rng() % 3000, recomp_machine::CLOCK), 0, emu_time_zero);
            },
            this, 11);
        irq_timer->arm(time_of_cycles(5000, recomp_machine::CLOCK), 0, emu_time_zero);
        jitter_timer->arm(time_of_cycles(100, recomp_machine::CLOCK), 0, emu_time_zero);
    }

    // The 68000's state saved, its record scrambled and the state loaded back.
    void save_and_load() {
        state_writer w;
        m.cpu->save_state(w);
        m68k_regs& r = *m.cpu;
        memset(static_cast<void*>(&r), 0x5a, offsetof(m68k_regs, m_decode_table));
        r.m_disable_interrupt_callback = 0;
        state_reader rd(w.data.data(), w.data.size());
        m.cpu->load_state(rd);
        ASSERT_TRUE(rd.finished_cleanly());
        save_loads++;
    }
};

// Random programs compiled against interpreted; plain: on a bus that names
// plain memory (the accesses there leave the trace in both runs).
void random_programs(int programs, bool plain) {
    const int frames = 8;
    const u64 frame_cycles = 40000;
    recomp_machine probe;
    insn_menu menu(*probe.cpu);
    ASSERT_GT(menu.records.size(), 100u);
    for (int pi = 0; pi < programs; pi++) {
        rng_t gen(1000 + u32(pi));
        program p = make_program(*probe.cpu, menu, gen);
        ASSERT_LT(START + p.words.size() * 2, size_t(recomp_machine::ROM_BYTES));
        SCOPED_TRACE(testing::Message() << "program " << pi << " (" << p.words.size() << " words; " << p.shape << ")");
        // The walk must see each branch of the skeleton where it goes.
        for (auto& b : p.branches) {
            u16 w[5] = {0, 0, 0, 0, 0};
            for (size_t i = 0, at = (b.first - START) / 2; i < 5 && at + i < p.words.size(); i++) w[i] = p.words[at + i];
            insn_flow_t f = get_insn_flow(b.first, w[0], w + 1);
            EXPECT_EQ(f.count, 1);
            EXPECT_EQ(f.targets[0], b.second) << std::hex << "branch at " << b.first;
        }

        run_driver interpreted(p, 77 + u32(pi), plain), compiled(p, 77 + u32(pi), plain);
        interpreted.m.power_on(false);
        std::string err;
        ASSERT_TRUE(compiled.m.power_on(true, p.entries, &err)) << err;
        for (int f = 0; f < frames; f++) {
            interpreted.m.run_frame(frame_cycles);
            compiled.m.run_frame(frame_cycles);
            ASSERT_FALSE(compiled.m.stopped) << compiled.m.stop_reason;
        }
        const recomp_machine &a = interpreted.m, &b = compiled.m;
        EXPECT_GT(interpreted.save_loads, 0);
        EXPECT_EQ(a.slot.total_cycles, b.slot.total_cycles);
        ASSERT_EQ(a.trace.size(), b.trace.size());
        for (size_t i = 0; i < a.trace.size(); i++)
            if (!(a.trace[i] == b.trace[i])) {
                const bus_event &x = a.trace[i], &y = b.trace[i];
                ADD_FAILURE() << "bus access " << i << " differs: interpreted " << x.time << " " << std::hex << x.address
                              << ":" << x.data << " kind " << int(x.kind) << ", compiled " << std::dec << y.time << " "
                              << std::hex << y.address << ":" << y.data << " kind " << int(y.kind);
                break;
            }
        EXPECT_EQ(memcmp(static_cast<const m68k_regs*>(a.cpu.get()), static_cast<const m68k_regs*>(b.cpu.get()),
                         offsetof(m68k_regs, m_decode_table)),
                  0);
        EXPECT_TRUE(a.ram == b.ram);
        u64 all = b.cpu->insns_compiled + b.cpu->insns_interpreted;
        EXPECT_EQ(all, a.cpu->insns_interpreted);
        EXPECT_GT(b.cpu->insns_compiled * 2, all) << "most instructions run as compiled code";
    }
}

TEST(M68kEquivalence, RandomProgramsRunTheSameCompiledAndInterpreted) { random_programs(12, false); }
TEST(M68kEquivalence, RandomProgramsRunTheSameOnPlainMemory) { random_programs(6, true); }

// A register field is read at each use: once MOVE to SR clears S inside a
// compiled block, A7 in the instructions after it is the user stack, as in
// the interpreter.
TEST(M68kEquivalence, MoveToSrSwitchesTheStackOfTheInstructionsAfterIt) {
    const u32 user_top = recomp_machine::RAM_BASE + 0x10000;
    const u16 program[] = {
        0x207c, u16(user_top >> 16), u16(user_top),  // MOVEA.L #user_top,A0
        0x4e60,                                      // MOVE A0,USP
        0x203c, 0x1122, 0x3344,                      // MOVE.L #$11223344,D0
        0x46fc, 0x0000,                              // MOVE #$0000,SR: user mode
        0x2f00,                                      // MOVE.L D0,-(A7)
        0x220f,                                      // MOVE.L A7,D1
        0x4e71, 0x60fc,                              // NOP; BRA.S back to the NOP
    };
    recomp_machine interpreted, compiled;
    for (recomp_machine* m : {&interpreted, &compiled}) {
        m->set_vector(0, STACK_TOP);
        m->set_vector(1, START);
        u32 a = START;
        for (u16 w : program) {
            m->put_rom(a, {w});
            a += 2;
        }
    }
    interpreted.power_on(false);
    std::string err;
    ASSERT_TRUE(compiled.power_on(true, {START}, &err)) << err;
    interpreted.run_frame(2000);
    compiled.run_frame(2000);
    EXPECT_GE(compiled.cpu->insns_compiled, 6u) << "the block with MOVE to SR ran compiled";
    for (recomp_machine* m : {&interpreted, &compiled}) {
        SCOPED_TRACE(m == &compiled ? "compiled" : "interpreted");
        EXPECT_EQ(m->cpu->m_sp, 15u);
        EXPECT_EQ(m->cpu->m_da[1], user_top - 4);
        EXPECT_EQ(m->cpu->m_da[15], user_top - 4);
        EXPECT_EQ(m->cpu->m_da[16], STACK_TOP) << "the supervisor stack untouched";
        EXPECT_EQ(m->peek16(user_top - 4), 0x1122);
        EXPECT_EQ(m->peek16(user_top - 2), 0x3344);
    }
}

// A STOP reached from compiled code waits as in the interpreter, even with
// the code after it compiled, and goes on there after the interrupt.
TEST(M68kEquivalence, StopFromCompiledCodeWaitsForTheInterrupt) {
    const u32 handler = 0x300;
    recomp_machine interpreted, compiled;
    for (recomp_machine* m : {&interpreted, &compiled}) {
        m->set_vector(0, STACK_TOP);
        m->set_vector(1, START);
        m->set_vector(28, handler);                        // level 4
        m->put_rom(handler, {OP_RTE});
        m->put_rom(START, {0x4e72, 0x2000, 0x5281, 0x60fc});  // STOP #$2000; ADDQ.L #1,D1; BRA.S to the ADDQ
        m->tracing = true;
    }
    interpreted.power_on(false);
    std::string err;
    ASSERT_TRUE(compiled.power_on(true, {START, START + 4, handler}, &err)) << err;
    for (int f = 0; f < 3; f++) {
        if (f == 2)
            for (recomp_machine* m : {&interpreted, &compiled}) m->slot.set_line_state(4, LINE_HOLD);
        interpreted.run_frame(20000);
        compiled.run_frame(20000);
        SCOPED_TRACE(testing::Message() << "frame " << f);
        for (recomp_machine* m : {&interpreted, &compiled}) {
            EXPECT_EQ(m->cpu->m_inst_state == ST_stop_i16u_df, f < 2);
            EXPECT_EQ(m->cpu->m_da[1] > 0, f == 2);
        }
    }
    EXPECT_GT(compiled.cpu->insns_compiled, 1000u) << "the loop after the STOP ran compiled";
    EXPECT_EQ(interpreted.cpu->m_da[1], compiled.cpu->m_da[1]);
    EXPECT_TRUE(interpreted.trace == compiled.trace);
}

}  // namespace
