// The device: decode table, bus views, execute loop and compiled-code hook.
#include <gtest/gtest.h>

#include "m68000/handlers/handler_env.h"
#include "m68k_states.h"
#include "tests/m68000/cut_sweep.h"
#include "tests/m68000/test_machine.h"

namespace {

TEST(M68kDecode, TableFromTheRecords) {
    test_machine m;
    const u16* d = m.cpu.decode_table;
    EXPECT_EQ(d[0x4afc], S_ILLEGAL);
    EXPECT_EQ(d[0xa123], S_LINEA);
    EXPECT_EQ(d[0xafff], S_LINEA);
    EXPECT_EQ(d[0xf000], S_LINEF);
    EXPECT_EQ(d[0x0000], ST_ori_b_imm8_ds_df);
    EXPECT_EQ(d[0x0f3c], ST_btst_dd_imm_df);
    EXPECT_EQ(d[0x0f08], ST_movep_w_das_dd_df);
    EXPECT_EQ(d[0x0008], S_ILLEGAL) << "ORI to an address register";
    EXPECT_EQ(d[0x017a], S_ILLEGAL) << "BCHG Dn,d16(PC)";
    EXPECT_EQ(d[0x083c], S_ILLEGAL) << "BTST #,#";
    EXPECT_EQ(d[0x00bc], S_ILLEGAL) << "ORI.L to #<data>";
    // Legal opcodes in each 256-word block of line 0, counted from the
    // instruction set: an immediate operation takes 50 data-alterable
    // operands in 3 sizes (ORI, ANDI and EORI also CCR and SR); BTST #n
    // takes 52 data operands and BCHG, BCLR, BSET #n 50 each; with a register
    // bit number BTST takes 53 (immediate too), the other three 50 each, and
    // MOVEP fills their 32 An forms. 0x0e00-0x0eff holds nothing.
    const int legal[16] = {152, 235, 152, 235, 150, 235, 150, 235, 202, 235, 152, 235, 150, 235, 0, 235};
    for (u32 block = 0; block < 16; block++) {
        int decoded = 0;
        for (u32 w = block << 8; w < (block + 1) << 8; w++) decoded += d[w] != S_ILLEGAL;
        EXPECT_EQ(decoded, legal[block]) << "opcodes 0x" << std::hex << (block << 8);
    }
    // Every built instruction state owns some opcode of its record (an
    // earlier, narrower record may take the record's own value: Bcc.W
    // takes 0x6x00 from Bcc.B).
    for (const decode_record* r = decode_records; r->mask; r++) {
        bool owns = false;
        for (u32 w = 0; w < 0x10000 && !owns; w++) owns = (w & r->mask) == r->value && d[w] == r->state;
        EXPECT_TRUE(owns) << m68k_state_names[r->state];
    }
}

TEST(M68kDevice, ViewsPlaceAddressesAndSpace) {
    test_machine m;
    u32 seen = 0;
    static u32* out;
    out = &seen;
    m.cpu.bus.read16 = [](void*, u32 a, u16) -> u16 {
        *out = a;
        return 0;
    };
    m.cpu.bus.write16 = [](void*, u32 a, u16, u16) { *out = a; };
    m.cpu.cpu_space.read16(0xfffff8, 0xffff);
    EXPECT_EQ(seen, 0x1fffff8u);
    m.cpu.program_space.read16(0x12345679, 0xffff);
    EXPECT_EQ(seen, 0x345678u);
    m.cpu.cpu_space.write16(0x001001, 0, 0x00ff);
    EXPECT_EQ(seen, 0x001000u);
}

TEST(M68kRun, CarriesTheOvershootIntoTheNextRun) {
    test_machine m;  // zeroed RAM: ORI.B #0,D0 everywhere, 8 cycles each
    m.enter(0x1000);
    m.cpu.m_count_before_instruction_step = 4;
    m.run(10);
    EXPECT_EQ(m.cpu.m_pc, 0x1006u) << "one instruction ran from 6 cycles";
    EXPECT_EQ(m.cpu.m_count_before_instruction_step, 2);
    EXPECT_EQ(m.cpu.m_icount, 0);

    m.enter(0x1000);
    m.cpu.m_count_before_instruction_step = 7;
    m.run(3);
    EXPECT_EQ(m.cpu.m_pc, 0x1002u) << "nothing ran";
    EXPECT_EQ(m.cpu.m_count_before_instruction_step, 4);
    EXPECT_EQ(m.cpu.m_icount, 0);
}

// Inside run() each handler enters the next one itself: a long slice of a
// branch to itself (10 cycles) must run every instruction, count each, stop
// on the budget and not grow the stack with the instructions it runs.
TEST(M68kRun, LongSliceOfChainedHandlers) {
    test_machine m;
    m.poke16(0x1000, 0x60fe);  // BRA.S *
    m.enter(0x1000);
    m.run(40000000);
    EXPECT_EQ(m.cpu.insns_interpreted, 4000000u);
    EXPECT_EQ(m.cpu.m_pc, 0x1002u);
    EXPECT_EQ(m.cpu.m_inst_state, ST_bra_rel8_df);
    EXPECT_EQ(m.cpu.m_icount, 0);
    EXPECT_FALSE(m.cpu.chain_handlers);
}

TEST(M68kRun, StoppedInstructionFinishesFirst) {
    test_machine m;
    m.poke16(0x1000, 0x0010);  // ORI.B #$81,(A0)
    m.poke16(0x1002, 0x0081);
    m.cpu.m_da[8] = 0x2001;
    m.poke16(0x2000, 0x1234);
    m.enter(0x1000);
    m.run(8);  // the immediate fetch and the byte read
    EXPECT_EQ(m.cpu.m_inst_state, ST_ori_b_imm8_ais_df);
    EXPECT_EQ(m.cpu.m_inst_substate, 4);
    m.run(8);  // the twin: the closing fetch and the write, which uses the 8 cycles up
    EXPECT_EQ(m.cpu.m_inst_substate, 8);
    EXPECT_EQ(m.peek16(0x2000), 0x12b5);
    EXPECT_EQ(m.cpu.m_sr & 0x1f, SR_N);
    EXPECT_EQ(m.cpu.m_pc, 0x1006u);
    EXPECT_EQ(m.cpu.insns_interpreted, 1u) << "the twin counts as no new instruction";
    m.run(1);  // the end of the instruction, then the next one begins
    EXPECT_EQ(m.cpu.insns_interpreted, 2u);
    EXPECT_EQ(m.cpu.m_ipc, 0x1004u);
}

s32 block_runs_two(m68k_regs* r, s32 entry) {
    r->m_icount -= 16 + entry;
    return 2;
}
s32 block_runs_none(m68k_regs*, s32) { return 0; }

TEST(M68kRun, CompiledCodeHook) {
    test_machine m;
    m.enter(0x1000);
    m.run(16);
    EXPECT_EQ(m.cpu.insns_interpreted, 2u);
    EXPECT_EQ(m.cpu.insns_compiled, 0u);

    static u32 asked_at;
    m.cpu.compiled_lookup = [](void*, u32 address, s32* entry) -> compiled_block_fn {
        asked_at = address;
        *entry = 0;
        return block_runs_none;
    };
    m.enter(0x1000);
    m.run(8);
    EXPECT_EQ(asked_at, 0x1000u);
    EXPECT_EQ(m.cpu.insns_interpreted, 3u) << "a block that runs nothing falls back to the handler";
    EXPECT_EQ(m.cpu.m_pc, 0x1006u);

    m.cpu.compiled_lookup = [](void*, u32, s32* entry) -> compiled_block_fn {
        *entry = 0;
        return block_runs_two;
    };
    m.run(16);
    EXPECT_EQ(m.cpu.insns_compiled, 2u);
    EXPECT_EQ(m.cpu.block_calls, 1u);
    EXPECT_EQ(m.cpu.insns_interpreted, 3u);
}

// The constant that the end of an instruction leaves for the next opcode,
// by its line: the quick value (0 meaning 8), the branch or MOVEQ byte
// sign-extended, 0x80 for line 4, 0x000f for lines 8 and C, else 0.
u16 constant_of(u16 opcode) {
    u16 quick = opcode >> 9 & 7;
    switch (opcode >> 12) {
        case 0x4: return 0x80;
        case 0x5:
        case 0xe: return quick ? quick : 8;
        case 0x6:
        case 0x7: return (opcode & 0x80) ? 0xff00 | (opcode & 0xff) : opcode & 0xff;
        case 0x8:
        case 0xc: return 0x000f;
        default: return 0;
    }
}

TEST(M68kTail, ConstantOfTheNextOpcode) {
    struct {
        u16 opcode;
        u16 want;
    } cases[] = {
        {0x5000, 8},      {0x5e40, 7},      {0xe308, 1},   {0x70ff, 0xffff}, {0x607f, 0x007f},
        {0x4e71, 0x0080}, {0x80c0, 0x000f}, {0xc0c0, 0xf}, {0x0000, 0},      {0x2200, 0},
    };
    test_machine m;
    for (const auto& c : cases) {
        m.poke16(0x1000, 0x0000);  // ORI.B #0,D0 ...
        m.poke16(0x1002, 0x0000);
        m.poke16(0x1004, c.opcode);  // ... then the opcode whose constant is taken
        m.enter(0x1000);
        m.step();
        EXPECT_EQ(m.cpu.m_ird, c.opcode);
        EXPECT_EQ(m.cpu.m_ftu, c.want) << std::hex << c.opcode;
        EXPECT_EQ(constant_of(c.opcode), c.want) << std::hex << c.opcode;
    }
}

// Every instruction that ends normally leaves what the next one starts
// from: the next opcode in m_ir and m_ird, the word after it in m_irc and
// m_dbin, m_pc its address, m_au two beyond, m_ftu its constant, and the
// next state chosen by the tail. STOP, which makes no access, is the
// exception (its own test is with the line-4 tests).
// The handlers' table form of the tail constant gives m68k_set_ftu_const's
// value for every opcode.
TEST(M68kTail, TableConstantMatchesTheOperation) {
    m68k_regs a{}, b{};
    for (u32 ird = 0; ird < 0x10000; ird++) {
        a.m_ird = b.m_ird = u16(ird);
        m68k_set_ftu_const(&a);
        m68k_handler_ftu(&b);
        ASSERT_EQ(b.m_ftu, a.m_ftu) << std::hex << ird;
    }
}

TEST(M68kTail, EveryInstructionStateLeavesThePrefetchArrangement) {
    hash_machine m;
    for (const state_sample& s : m.samples())
        for (u32 seed = 0; seed < 4; seed++) {
            m.prepare(s, seed);
            full_handlers[s.state](*m.cpu);
            const m68000_cpu& c = *m.cpu;
            if (c.m_inst_state == S_ADDRESS_ERROR || c.m_inst_state == S_PRIVILEDGE) continue;
            // A state without an access (STOP) moves no prefetch: it waits
            // on its own opcode.
            if (m68k_highest_resume[s.state] == 0) continue;
            std::string what = std::string(m68k_state_names[s.state]) + " seed " + std::to_string(seed);
            EXPECT_EQ(c.m_inst_substate, 0) << what;
            EXPECT_EQ(c.m_ir, c.m_ird) << what;
            EXPECT_EQ(c.m_irc, c.m_dbin) << what;
            EXPECT_EQ(c.m_au, c.m_pc + 2) << what;
            if (!m.bus.written.count((c.m_pc - 2) & 0xfffffe)) {
                EXPECT_EQ(c.m_ird, m.bus.peek(c.m_pc - 2)) << what;
            }
            if (!m.bus.written.count(c.m_pc & 0xfffffe)) {
                EXPECT_EQ(c.m_irc, m.bus.peek(c.m_pc)) << what;
            }
            EXPECT_EQ(c.m_ftu, constant_of(c.m_ird)) << what;
            if (seed & 2) {
                EXPECT_EQ(c.m_inst_state, S_TRACE) << what;
            } else if (c.m_inst_state != S_INTERRUPT) {
                EXPECT_EQ(c.m_inst_state, c.m_decode_table[c.m_ird]) << what;
            }
            if (c.m_sr & SR_T) {
                EXPECT_EQ(c.m_next_state, u32(S_TRACE)) << what;
            }
        }
}

// Every instruction state cut at any of its accesses (going on after it, or
// with the bus asking for a redo), saved and loaded at the cut and finished
// by its twin, ends as the uninterrupted run (cut_sweep). Every resume
// number a run from the first step can leave must be reached: a state whose
// numbers are not all reached after the usual seeds runs with further seeds.
TEST(M68kTwins, EveryInstructionStateResumesAtEveryAccess) {
    hash_machine m;
    cut_sweep sweep(m);
    std::vector<state_sample> samples = m.samples();
    auto start = [](hash_machine& h) { full_handlers[h.cpu->m_inst_state](*h.cpu); };
    auto finish = [](hash_machine& h) { resumable_handlers[h.cpu->m_inst_state](*h.cpu); };
    for (u32 seed = 0; seed < SWEEP_SEEDS_MAX && sweep.failures.size() < 10; seed++)
        for (const state_sample& s : samples)
            if (seed < SWEEP_SEEDS || !sweep.sites.complete(s.state, m68k_start_resume_points[s.state]))
                sweep.run(s, seed, start, finish, m68k_resume_points[s.state],
                          s.what ? s.what : m68k_state_names[s.state]);
    for (size_t i = 0; i < sweep.failures.size() && i < 10; i++) ADD_FAILURE() << sweep.failures[i];
    for (const std::string& u : sweep.sites.unreached(samples, m68k_start_resume_points, m68k_state_names))
        ADD_FAILURE() << "resume numbers no cut reached: " << u;
}

// Every instruction state run on plain memory (which its full handler
// reaches without the callbacks, keeping the record's fields in locals)
// ends as on the bus of callbacks (where its first access hands the rest to
// the twin): the same record and the same memory, with budgets that stop it
// at each of its first accesses and one that lets it finish.
TEST(M68kPlainMemory, EveryInstructionStateRunsAsOnTheCallbacks) {
    hash_machine bus, plain;
    std::vector<u16> memory(0x800000);
    const s32 budgets[] = {1000, 1, 5, 9, 13, 17, 21, 29, 37};
    int failures = 0;
    for (u32 seed = 0; seed < 4 && failures < 10; seed++) {
        auto noise = [&](u32 a) { return hash_bus::word_at((a & 0xfffffe) | seed << 24); };
        for (u32 i = 0; i < memory.size(); i++) memory[i] = noise(2 * i);
        for (const state_sample& s : bus.samples())
            for (s32 budget : budgets) {
                bus.prepare(s, seed);
                plain.prepare(s, seed);
                for (const auto& w : plain.bus.written) memory[w.first >> 1] = w.second;
                m68k_regs& p = *plain.cpu;
                p.m_direct_rom_bytes = 0;
                p.m_direct_ram = memory.data();
                p.m_direct_ram_base = p.m_direct_ram_select = 0;
                p.m_direct_ram_mask = 0xfffffe;
                plain.cpu->map_plain_memory();
                bus.cpu->m_icount = p.m_icount = budget;
                full_handlers[s.state](*bus.cpu);
                full_handlers[s.state](*plain.cpu);
                std::string what = std::string(s.what ? s.what : m68k_state_names[s.state]) + " seed " +
                                   std::to_string(seed) + " budget " + std::to_string(budget);
                const u8* a = reinterpret_cast<const u8*>(static_cast<m68k_regs*>(bus.cpu.get()));
                const u8* b = reinterpret_cast<const u8*>(&p);
                for (size_t i = 0; i < offsetof(m68k_regs, m_decode_table); i++)
                    if (a[i] != b[i]) {
                        ADD_FAILURE() << what << ": record byte " << i << " " << int(b[i]) << ", on the bus "
                                      << int(a[i]);
                        failures++;
                        break;
                    }
                for (const auto& w : bus.bus.written) {
                    if (memory[w.first >> 1] != w.second) {
                        ADD_FAILURE() << what << ": word at " << w.first;
                        failures++;
                    }
                    memory[w.first >> 1] = noise(w.first);
                }
                for (const auto& w : plain.bus.written) memory[w.first >> 1] = noise(w.first);
            }
    }
}

// The handlers' pages of plain memory agree with the record's own test for
// every page of every window: ROM wholly or partly below its end, RAM with
// a select that keeps the page or cuts it, mirrors, a mask that breaks the
// page's order, no RAM at all, and CPU space. run() maps them again when
// the fields change.
TEST(M68kPlainMemory, PagesAgreeWithTheRecordsTest) {
    std::vector<u16> rom(0x100000), ram(0x20000);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = u16(i * 7);
    for (size_t i = 0; i < ram.size(); i++) ram[i] = u16(i * 13 + 1);
    // Pages the tables must name (the rest take the record's test): ROM
    // pages wholly below its end, and RAM pages whose every word the window
    // selects in order, in the 24-bit space.
    struct window {
        const char* what;
        u32 rom_bytes;
        bool with_ram;
        u32 base, select, mask;
        u32 read_pages, write_pages;
    } windows[] = {
        {"ROM ending on a page", 0x100000, true, 0x800000, 0xfe0000, 0x1fffe, 16 + 2, 2},
        {"ROM ending inside a page", 0x0f8000, true, 0x800000, 0xf00000, 0x1fffe, 15 + 16, 16},
        {"RAM below the end of ROM", 0x0f8000, true, 0x000000, 0xf00000, 0x1fffe, 15, 16},
        {"select inside a page", 0x000000, true, 0x000000, 0x00c000, 0x1fffe, 0, 0},
        {"select inside a page, upper quarter", 0x000000, true, 0x00c000, 0x00c000, 0x1fffe, 0, 0},
        {"mask breaking the page's order", 0x000000, true, 0x800000, 0xf00000, 0x0fffc, 0, 0},
        {"no RAM", 0x040000, false, 0, 0, 0, 4, 0},
        {"everything RAM", 0x000000, true, 0x000000, 0x1000000, 0x1fffe, 256, 256},
    };
    test_machine m;
    for (const window& w : windows) {
        m68k_regs& r = m.cpu;
        r.m_direct_rom = rom.data();
        r.m_direct_rom_bytes = w.rom_bytes;
        r.m_direct_ram = w.with_ram ? ram.data() : nullptr;
        r.m_direct_ram_base = w.base;
        r.m_direct_ram_select = w.select;
        r.m_direct_ram_mask = w.mask;
        m.cpu.m_icount = 0;
        m.cpu.run();  // maps the pages: the fields changed
        u32 reads = 0, writes = 0;
        for (u32 page = 0; page < m68000_cpu::PLAIN_PAGES; page++) {
            reads += m.cpu.read_pages[page] != nullptr;
            writes += m.cpu.write_pages[page] != nullptr;
        }
        EXPECT_EQ(reads, w.read_pages) << w.what;
        EXPECT_EQ(writes, w.write_pages) << w.what;
        for (u32 page = 0; page < m68000_cpu::PLAIN_PAGES; page++)
            for (u32 offset : {0u, 2u, 0x4000u, 0x8000u, 0xfffeu}) {
                const u32 a = page << 16 | offset;
                u16 by_test = 0xdead, by_page = 0xbeef;
                const bool plain = m68k_plain_rd(&r, a, &by_test);
                const bool paged = m68k_page_rd(m.cpu, a, &by_page);
                ASSERT_EQ(paged, plain) << w.what << " " << std::hex << a;
                if (plain) {
                    ASSERT_EQ(by_page, by_test) << w.what << " " << std::hex << a;
                }
                if (const u16* p = m.cpu.read_pages[page]) {
                    ASSERT_EQ(p[offset / 2], by_test) << w.what << " page " << std::hex << a;
                }
                if (u16* p = m.cpu.write_pages[page]) {
                    ASSERT_TRUE(M68K_PLAIN_RAM(&r, a)) << w.what << " " << std::hex << a;
                    ASSERT_EQ(p + offset / 2, &r.m_direct_ram[(a & r.m_direct_ram_mask) >> 1]) << w.what;
                }
            }
    }
}

// A directed operand must name an opcode that decodes to a built state.
TEST(M68kTwins, DirectedOperandsDecodeToBuiltStates) {
    hash_machine m;
    for (const directed_operand& d : m68k_directed_operands())
        EXPECT_GE(m.cpu->decode_table[d.opcode], 10) << d.what;
}

TEST(M68kDevice, ResetKeepsTheStackPointerOfTheRestoredStatus) {
    test_machine m;
    m.cpu.m_sr = 0x0000;
    m.cpu.reset();
    EXPECT_EQ(m.cpu.m_sp, 15u);
    EXPECT_EQ(m.cpu.m_inst_state, S_RESET);
}

}  // namespace
