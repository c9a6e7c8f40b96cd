// Instruction behaviour that the single-instruction vectors cannot show: the
// order and timing of bus accesses inside an instruction, runs of prefixes,
// block instructions across passes and interrupts, writes of unchanged
// bytes, absent port callbacks, and the flag tables themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/z80/z80_test_bus.h"

namespace {

// Each case builds its own bus, so RAM, the access log and CPU state never carry over from one
// case to the next.
std::unique_ptr<z80_test_bus> make_bus() { return std::make_unique<z80_test_bus>(); }

// The flags are Z80 bits S 0x80, Z 0x40, 5 0x20, H 0x10, 3 0x08, P/V 0x04, N 0x02, C 0x01. So INC
// giving 0x80 yields 0x94 (S, H, overflow), and SZP of 0x01 is 0 because one set bit is odd
// parity.
TEST(Z80Flags, TableEntries) {
    make_bus();  // init builds the tables
    EXPECT_EQ(z80_flags_inc[0x00], 0x50);
    EXPECT_EQ(z80_flags_inc[0x80], 0x94);
    EXPECT_EQ(z80_flags_dec[0x00], 0x42);
    EXPECT_EQ(z80_flags_dec[0x7F], 0x3E);
    EXPECT_EQ(z80_flags_szp[0x00], 0x44);
    EXPECT_EQ(z80_flags_szp[0x01], 0x00);
    EXPECT_EQ(z80_flags_sz_bit[0x00], 0x44);
    EXPECT_EQ(z80_flags_sz[0x00], 0x40);
    EXPECT_EQ(z80_flags_sz[0xA8], 0xA8);
    // The add and sub tables are indexed by carry-in << 16 | operand A << 8 | result. 0x7F + 0x01
    // gives result 0x80 at 0x7F80: S, H and overflow, so 0x94. 0xFF + 0x00 + 1 gives result 0x00
    // with carry-in: Z, H and C, so 0x51.
    EXPECT_EQ(z80_flags_add[0x7F80], 0x94);           // 0x7F + 0x01
    EXPECT_EQ(z80_flags_add[0x10000 | 0xFF00], 0x51);  // 0xFF + 0x00 + carry
    EXPECT_EQ(z80_flags_sub[0x00FF], 0xBB);           // 0x00 - 0x01
    EXPECT_EQ(z80_flags_sub[0x10000 | 0x8000 | 0x7E], 0x3E);  // 0x80 - 0x01 - borrow
}

// Where inside an instruction each access falls, counted from the start of
// the pass, and what the whole instruction costs.
TEST(Z80Timing, AccessesFallWhereTheHardwarePutsThem) {
    // Each field in `at` counts T-states from the start of the pass. The fetched bytes are checked
    // only by address, because step() logs them ahead of the other accesses.
    struct timing_case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<bus_access> accesses;  // after the opcode fetches, which are checked separately
        int fetches;                       // bytes read at pc, opcodes and operands alike
        int32_t cycles;
    };
    // Addresses follow from the register setup below. IX+5 is 0x1005. PUSH and CALL write the high
    // byte first at SP-1 = 0x7FFF. OUT (n),A puts A = 0x56 on the high address byte, giving
    // 0x5610. OTIR and OUTI output to 0x0134 because B drops from 0x02 to 0x01 before the port
    // write.
    const timing_case cases[] = {
        {"LD A,(nn)", {0x3A, 0x34, 0x12}, {{'r', 0x1234, 0, 10}}, 3, 13},
        {"INC (IX+5)", {0xDD, 0x34, 0x05}, {{'r', 0x1005, 0, 16}, {'w', 0x1005, 1, 20}}, 3, 23},
        {"LD (IX+5),n", {0xDD, 0x36, 0x05, 0x99}, {{'w', 0x1005, 0x99, 16}}, 4, 19},
        {"EX (SP),HL",
         {0xE3},
         {{'r', 0x8000, 0, 4}, {'r', 0x8001, 0, 7}, {'w', 0x8001, 0x12, 11}, {'w', 0x8000, 0x34, 14}},
         1,
         19},
        {"PUSH BC", {0xC5}, {{'w', 0x7FFF, 0x02, 5}, {'w', 0x7FFE, 0x34, 8}}, 1, 11},
        {"CALL nn", {0xCD, 0x00, 0x40}, {{'w', 0x7FFF, 0x01, 11}, {'w', 0x7FFE, 0x03, 14}}, 3, 17},
        {"OUT (n),A", {0xD3, 0x10}, {{'o', 0x5610, 0x56, 7}}, 2, 11},
        {"IN A,(n)", {0xDB, 0x10}, {{'i', 0x5610, 0, 7}}, 2, 11},
        {"IN A,(C)", {0xED, 0x78}, {{'i', 0x0234, 0, 8}}, 2, 12},
        {"OUT (C),A", {0xED, 0x79}, {{'o', 0x0234, 0x56, 8}}, 2, 12},
        {"OTIR repeating", {0xED, 0xB3}, {{'r', 0x1234, 0, 9}, {'o', 0x0134, 0, 12}}, 2, 21},
        {"BIT 0,(HL)", {0xCB, 0x46}, {{'r', 0x1234, 0, 8}}, 2, 12},
        {"RRD", {0xED, 0x67}, {{'r', 0x1234, 0, 8}, {'w', 0x1234, 0x60, 15}}, 2, 18},
        {"INI", {0xED, 0xA2}, {{'i', 0x0234, 0, 9}, {'w', 0x1234, 0, 13}}, 2, 16},
        {"OUTI", {0xED, 0xA3}, {{'r', 0x1234, 0, 9}, {'o', 0x0134, 0, 12}}, 2, 16},
        {"SET 0,(IX+5)", {0xDD, 0xCB, 0x05, 0xC6}, {{'r', 0x1005, 0, 16}, {'w', 0x1005, 1, 20}}, 4, 23},
        {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x50}, {{'w', 0x5000, 0x00, 14}, {'w', 0x5001, 0x10, 17}}, 4, 20},
    };
    for (const timing_case& k : cases) {
        SCOPED_TRACE(k.name);
        auto bus = make_bus();
        z80_cpu& c = bus->cpu;
        c.pc = 0x0100;
        c.sp = 0x8000;
        c.bc = 0x0234;
        c.hl = 0x1234;
        c.ix = 0x1000;
        c.af = 0x5600;
        c.de = 0;
        for (size_t n = 0; n < k.code.size(); ++n) bus->ram[0x100 + n] = k.code[n];
        bus->logging = true;
        // step() returns the T-states of the whole instruction, prefixes included.
        EXPECT_EQ(bus->step(), k.cycles);
        ASSERT_GE(bus->log.size(), size_t(k.fetches));
        // The first `fetches` accesses must read consecutive bytes from 0x100 on.
        for (int n = 0; n < k.fetches; ++n) EXPECT_EQ(bus->log[n].address, 0x100 + n);
        std::vector<bus_access> rest(bus->log.begin() + k.fetches, bus->log.end());
        ASSERT_EQ(rest.size(), k.accesses.size());
        for (size_t n = 0; n < rest.size(); ++n) {
            EXPECT_EQ(rest[n].kind, k.accesses[n].kind) << n;
            EXPECT_EQ(rest[n].address, k.accesses[n].address) << n;
            EXPECT_EQ(rest[n].at, k.accesses[n].at) << n;
            // Values are compared only for writes and outputs. Reads return whatever RAM or the
            // port holds, so their values prove nothing.
            if (k.accesses[n].kind == 'w' || k.accesses[n].kind == 'o') {
                EXPECT_EQ(rest[n].value, k.accesses[n].value) << n;
            }
        }
    }
}

// Each extra prefix costs 4 T-states and one R step on top of the 14 T-states and 2 R steps of DD
// 21 nn. Only the last DD or FD decides which index register gets loaded.
TEST(Z80Prefixes, RunsOfPrefixesChooseTheLastIndexRegister) {
    struct prefix_case {
        std::vector<uint8_t> code;
        bool loads_ix;
        int32_t cycles;
        uint8_t r_steps;
    };
    const prefix_case cases[] = {
        {{0xDD, 0x21, 0x34, 0x12}, true, 14, 2},
        {{0xDD, 0xDD, 0x21, 0x34, 0x12}, true, 18, 3},
        {{0xDD, 0xFD, 0x21, 0x34, 0x12}, false, 18, 3},
        {{0xFD, 0xDD, 0x21, 0x34, 0x12}, true, 18, 3},
        {{0xFD, 0xFD, 0xDD, 0xFD, 0x21, 0x34, 0x12}, false, 26, 5},
    };
    for (const prefix_case& k : cases) {
        SCOPED_TRACE(k.code.size());
        auto bus = make_bus();
        z80_cpu& c = bus->cpu;
        for (size_t n = 0; n < k.code.size(); ++n) bus->ram[n] = k.code[n];
        // Passing exactly the expected cost as the budget shows the whole prefix run finishes
        // within one call.
        EXPECT_EQ(bus->run(k.cycles), k.cycles);  // one pass, however many prefixes
        EXPECT_EQ(c.pc, k.code.size());
        EXPECT_EQ(c.r, k.r_steps);
        EXPECT_EQ(k.loads_ix ? c.ix : c.iy, 0x1234u);
        // The register that was not chosen keeps the 0xFFFF the bus starts with. HL stays 0,
        // showing the prefix redirected the load away from HL.
        EXPECT_EQ(k.loads_ix ? c.iy : c.ix, 0xFFFFu);
        EXPECT_EQ(c.hl, 0u);
    }
}

TEST(Z80Prefixes, PrefixRunCutAtTheEndOfASliceFinishesInTheNext) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    bus->poke(0, {0xDD, 0xFD, 0x21, 0x34, 0x12});
    EXPECT_EQ(bus->step(), 4);  // the slice ends on the FD, which is left for the next pass
    EXPECT_EQ(c.pc, 1u);
    EXPECT_EQ(c.r, 1);
    // The next pass starts fresh on FD 21 34 12, which costs 14 T-states. IY is loaded, so the DD
    // from the cut pass is forgotten.
    EXPECT_EQ(bus->step(), 14);
    EXPECT_EQ(c.iy, 0x1234u);
    EXPECT_EQ(c.ix, 0xFFFFu);
    EXPECT_EQ(c.pc, 5u);
    EXPECT_EQ(c.r, 3);

    // Memory holding nothing but prefixes still ends every run.
    std::memset(bus->ram, 0xDD, sizeof bus->ram);
    c.pc = 0;
    for (int k = 0; k < 3; ++k) {
        // A run may overshoot its budget by at most part of one prefix. It cannot spin on prefixes
        // past the budget.
        int32_t used = bus->run(1000);
        EXPECT_GE(used, 1000);
        EXPECT_LT(used, 1004);
    }
    // Three runs of 1000 T-states at 4 per prefix is 750 prefixes, one byte each.
    EXPECT_EQ(c.pc, 750u);
}

TEST(Z80Prefixes, IndexPrefixBeforeOtherTables) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    c.de = 0x1111;
    c.hl = 0x2222;
    bus->poke(0, {0xDD, 0xEB, 0xDD, 0x00, 0xDD, 0x76});  // EX DE,HL; no-op; HALT, all behind DD
    // DD before EB costs an extra 4 T-states but still swaps DE and HL. IX is untouched.
    EXPECT_EQ(bus->step(), 8);
    EXPECT_EQ(c.de, 0x2222u);
    EXPECT_EQ(c.hl, 0x1111u);
    EXPECT_EQ(c.ix, 0xFFFFu);
    EXPECT_EQ(bus->step(), 8);
    EXPECT_EQ(c.pc, 4u);
    EXPECT_EQ(bus->step(), 8);
    EXPECT_EQ(c.halted, 1);
    EXPECT_EQ(c.pc, 6u);
    // A halted CPU spends 4 T-states per step and keeps pc on the byte after HALT.
    EXPECT_EQ(bus->step(), 4);
    EXPECT_EQ(c.pc, 6u);
}

TEST(Z80Block, LdirBehindDdRepeatsWithoutThePrefix) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    c.pc = 0x0100;
    c.hl = 0x2000;
    c.de = 0x3000;
    c.bc = 3;
    bus->poke(0x0100, {0xDD, 0xED, 0xB0});
    bus->poke(0x2000, {0x11, 0x22, 0x33});
    // This first pass costs 4 for DD plus 21 for a repeating LDIR.
    EXPECT_EQ(bus->step(), 25);
    EXPECT_EQ(c.pc, 0x0101u);  // back on the ED byte
    // WZ is set to the repeat address plus one.
    EXPECT_EQ(c.wz, 0x0102u);
    // Later repeats cost 21 without the prefix. The last pass, with BC reaching 0, costs 16.
    EXPECT_EQ(bus->step(), 21);
    EXPECT_EQ(bus->step(), 16);
    EXPECT_EQ(c.pc, 0x0103u);
    EXPECT_EQ(c.bc, 0u);
    EXPECT_EQ(bus->ram[0x3002], 0x33);
}

TEST(Z80Block, LdirFromZeroMovesTheWholeSpace) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    // Filling starts at 2 so the ED B0 at 0 and 1 is not overwritten.
    for (int a = 2; a < 65536; ++a) bus->ram[a] = uint8_t(a * 13 + 5);
    bus->poke(0x0000, {0xED, 0xB0});
    c.hl = c.de = 0x8000;  // every byte onto itself, so the code survives
    // With BC = 0 the first decrement gives 0xFFFF, so 65536 bytes move. That is 65535 repeating
    // passes at 21 and a final one at 16.
    c.bc = 0;
    int passes = 0;
    int32_t cycles = 0;
    // The pass cap keeps a faulty repeat from looping forever.
    while (c.pc != 2 && passes < 70000) {
        cycles += bus->step();
        passes++;
    }
    EXPECT_EQ(passes, 65536);
    EXPECT_EQ(cycles, 65535 * 21 + 16);
    EXPECT_EQ(c.bc, 0u);
    EXPECT_EQ(c.hl, 0x8000u);  // wrapped all the way round
    EXPECT_EQ(c.de, 0x8000u);
    // P/V is clear because BC ended at zero.
    EXPECT_EQ(c.reg_f() & z80_cpu::PF, 0);
}

TEST(Z80Block, InterruptBetweenIterationsReturnsToTheEdByte) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    c.pc = 0x0100;
    c.sp = 0x8000;
    c.im = 1;
    c.iff1 = c.iff2 = 1;
    c.hl = 0x2000;
    c.de = 0x3000;
    c.bc = 4;
    bus->poke(0x0100, {0xED, 0xB0});
    bus->poke(0x0038, {0xFB, 0xED, 0x4D});  // EI; RETI
    // One iteration runs, BC goes from 4 to 3, and pc returns to 0x0100.
    bus->step();
    c.set_line(z80_line_irq, 1);
    bus->step();  // entry, then EI
    // The pushed return address is the ED byte, so returning restarts the block instruction
    // instead of skipping it.
    EXPECT_EQ(bus->word_at(0x7FFE), 0x0100);
    // The line is dropped before RETI, so the EI in the handler cannot take the interrupt again.
    c.set_line(z80_line_irq, 0);
    bus->step();  // RETI
    EXPECT_EQ(c.pc, 0x0100u);
    while (c.pc != 0x0102) bus->step();
    EXPECT_EQ(c.bc, 0u);
    // DE advanced by exactly 4, so the interrupt neither lost nor repeated an iteration.
    EXPECT_EQ(c.de, 0x3004u);
}

// RES, SET and rotates on memory always end with a write, even when the byte keeps its value.
TEST(Z80Memory, ReadModifyWriteWritesUnchangedBytes) {
    struct rmw_case {
        std::vector<uint8_t> code;
        uint8_t before;
    };
    const rmw_case cases[] = {
        {{0xCB, 0x86}, 0xFE},              // RES 0,(HL) on a clear bit
        {{0xCB, 0xC6}, 0x01},              // SET 0,(HL) on a set bit
        {{0xDD, 0xCB, 0x00, 0x86}, 0xFE},  // RES 0,(IX+0)
        {{0xCB, 0x0E}, 0x00},              // RRC (HL) of 0
    };
    for (const rmw_case& k : cases) {
        auto bus = make_bus();
        z80_cpu& c = bus->cpu;
        c.hl = c.ix = 0x4000;
        c.pc = 0x100;
        for (size_t n = 0; n < k.code.size(); ++n) bus->ram[0x100 + n] = k.code[n];
        bus->ram[0x4000] = k.before;
        bus->logging = true;
        bus->step();
        ASSERT_FALSE(bus->log.empty());
        EXPECT_EQ(bus->log.back().kind, 'w');
        EXPECT_EQ(bus->log.back().address, 0x4000);
        EXPECT_EQ(bus->log.back().value, k.before);
    }
}

TEST(Z80Ports, AbsentCallbacksReadFFAndStillCharge) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    c.port_read = nullptr;
    c.port_write = nullptr;
    // F starts as 0x01 so the test can show carry survives IN A,(C).
    c.af = 0x0001;
    bus->poke(0, {0xDB, 0x10, 0xED, 0x78, 0xD3, 0x10, 0xED, 0x71});  // IN A,(n); IN A,(C); OUT (n),A; OUT (C),0
    EXPECT_EQ(bus->step(), 11);
    // With no callback the read gives 0xFF.
    EXPECT_EQ(c.af, 0xFF01u);  // IN A,(n) leaves F alone
    EXPECT_EQ(bus->step(), 12);
    EXPECT_EQ(c.reg_a(), 0xFF);
    EXPECT_EQ(c.reg_f(), 0xAD);  // S, 5, 3, P/V; C kept
    // The writes with no callback still cost their full 11 and 12 T-states.
    EXPECT_EQ(bus->step(), 11);
    EXPECT_EQ(bus->step(), 12);
}

TEST(Z80Ports, OutZeroAndInFlagsOnly) {
    auto bus = make_bus();
    z80_cpu& c = bus->cpu;
    c.bc = 0x1234;
    c.de = 0x5678;
    bus->ports[0x1234] = 0x00;
    bus->poke(0, {0xED, 0x71, 0xED, 0x70});
    // The port is set to 0x99 first, so the 0 seen afterwards must come from OUT (C),0.
    bus->ports[0x1234] = 0x99;
    bus->step();
    EXPECT_EQ(bus->ports[0x1234], 0x00);  // OUT (C),0
    bus->step();
    // ED 70 reads the 0 back and sets only flags: 0 gives Z and even parity. No register changes.
    EXPECT_EQ(c.reg_f() & (z80_cpu::ZF | z80_cpu::PF), z80_cpu::ZF | z80_cpu::PF);
    EXPECT_EQ(c.bc, 0x1234u);
    EXPECT_EQ(c.de, 0x5678u);
    EXPECT_EQ(c.hl, 0u);
}

}  // namespace
