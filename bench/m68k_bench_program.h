// The CPU-bound 68000 program of bench_m68k, shared with bench_recompiler so
// that both measure the same code: a game's main loop. A frame runs 20
// object routines, each once per object over 8 objects (a count in memory,
// SUBQ and BNE), and every second routine is followed by a loop-heavy run (a
// DBRA loop of 16 passes over ADDQ, SUBQ, MOVEQ, Scc to a register and to
// memory, and branches taken and not taken). A routine's body is the mix
// (MOVE most, then compares and branches with DBcc loops, ADD/SUB/CMP, LEA,
// JSR/RTS, MOVEM, LINK/UNLK, logic, shifts and MULU, SUB/CMP/EOR/OR in
// memory and immediate modes and one DIVU), each routine in its own
// shuffled order. The frame ends with ILLEGAL, whose handler is the start of
// the program again.
#pragma once

#include <chrono>
#include <initializer_list>
#include <vector>

#include "m68000/m68000.h"

constexpr u32 M68K_BENCH_START = 0x1000;
constexpr u32 M68K_BENCH_SUBROUTINE = 0x0400;
constexpr int M68K_BENCH_ROUTINES = 20;
constexpr int M68K_BENCH_OBJECTS = 8;             // passes of each routine
constexpr u16 M68K_BENCH_COUNTER = 0x0100;        // the pass count, from A2, which the mix leaves as it finds it
constexpr int M68K_BENCH_LOOP_EVERY = 2;          // routines between the loop-heavy runs

// Instructions that go together (a compare and its branch, a push and its
// pop, a counted loop), with the number of copies in one routine.
struct m68k_bench_group {
    const char* what;
    int weight;
    std::vector<std::vector<u16>> insns;  // each an opcode and its extension words
};

inline const std::vector<m68k_bench_group>& m68k_bench_mix() {
    static const std::vector<m68k_bench_group> mix = {
        // Moves: 36 in a routine.
        {"MOVE.L Dn,-(An) / MOVE.L (An)+,Dn", 3, {{0x2500}, {0x261a}}},
        {"MOVE.W d16(An),Dn", 3, {{0x3828, 0x0008}}},
        {"MOVE.B Dn,d8(An,Dn.W)", 2, {{0x1381, 0x0010}}},
        {"MOVEA.L #,An / MOVE.W (An),(xxx).L", 2, {{0x2a7c, 0x0000, 0x1000}, {0x33d5, 0x0003, 0x0000}}},
        {"MOVE.W #,Dn", 3, {{0x3a3c, 0x1234}}},
        {"MOVE.L d16(An),Dn / MOVE.L Dn,d16(An)", 3, {{0x2c2b, 0x0004}, {0x2746, 0x000c}}},
        {"MOVE.W Dn,Dn", 3, {{0x3c02}}},
        {"MOVEQ", 3, {{0x7401}}},
        {"MOVE.B (An),Dn", 2, {{0x1210}}},
        // Compares, tests and branches: 19, with the DBcc loops 31.
        {"CMP.W / BEQ.S / ADDQ.W", 4, {{0xb240}, {0x6702}, {0x5242}}},
        {"TST.W / BNE.S / CLR.W", 3, {{0x4a43}, {0x6602}, {0x4244}}},
        {"BRA.S", 1, {{0x6002}, {0x4e71}}},  // the NOP is jumped over
        {"MOVEQ / DBF loop of ADD.W and LSL.W", 2, {{0x7e01}, {0xd041}, {0xe349}, {0x51cf, 0xfffa}}},
        // Arithmetic: 17.
        {"ADD.W Dn,Dn", 3, {{0xd041}}},
        {"ADD.L Dn,Dn", 2, {{0xd682}}},
        {"SUB.W Dn,Dn", 2, {{0x9240}}},
        {"ADDQ.L", 2, {{0x5885}}},
        {"SUBQ.W", 2, {{0x5346}}},
        {"CMP.L Dn,Dn", 2, {{0xb680}}},
        {"CMPI.W #,d16(An)", 1, {{0x0c68, 0x1234, 0x0010}}},
        {"ADD.W d16(An),Dn", 1, {{0xd268, 0x0008}}},
        {"ADDA.L Dn,An", 1, {{0xddc2}}},
        {"ADD.W Dn,(An)", 1, {{0xd353}}},
        // Subtractions, compares and logic in memory and immediate modes, and
        // one division a routine: 8.
        {"SUB.W (An),Dn", 1, {{0x9650}}},
        {"CMP.L #,Dn", 1, {{0xb0bc, 0x1234, 0x5678}}},
        {"CMP.W d16(An),Dn", 1, {{0xb869, 0x0008}}},
        {"CMPA.L An,An", 1, {{0xb3c8}}},
        {"EOR.W Dn,d16(An)", 1, {{0xb368, 0x0010}}},
        {"OR.W d16(An),Dn", 1, {{0x8668, 0x0004}}},
        {"MOVE.L # / DIVU.W #", 1, {{0x2e3c, 0x0001, 0xe240}, {0x8efc, 0x0007}}},  // 123456 / 7, a full division
        // Addresses, calls, saves.
        {"LEA d16(An),An", 4, {{0x49e8, 0x0010}}},
        {"JSR (xxx).W / MOVE.W / ADD.W / RTS", 3, {{0x4eb8, M68K_BENCH_SUBROUTINE}}},
        {"MOVEM.L push / pop", 1, {{0x48e7, 0xf080}, {0x4cdf, 0x010f}}},
        {"LINK / MOVE.L Dn,d16(An) / UNLK", 1, {{0x4e56, 0xfff8}, {0x2d40, 0xfffc}, {0x4e5e}}},  // a frame with a local
        // Logic and bits: 9.
        {"AND.W Dn,Dn", 1, {{0xc441}}},
        {"ORI.B #,Dn", 1, {{0x0003, 0x0011}}},
        {"EOR.W Dn,Dn", 1, {{0xb141}}},
        {"ANDI.W #,Dn", 1, {{0x0244, 0x00ff}}},
        {"BTST #,Dn", 1, {{0x0800, 0x0003}}},
        {"EXT.W / SWAP", 1, {{0x4881}, {0x4842}}},
        {"TST.B (An)", 1, {{0x4a10}}},
        {"CLR.L Dn", 1, {{0x4286}}},
        // Shifts and multiplications: 8.
        {"LSL.W #,Dn", 2, {{0xe548}}},
        {"ASR.L #,Dn", 2, {{0xe883}}},
        {"ROL.W #,Dn", 1, {{0xe75c}}},
        {"LSR.B #,Dn", 1, {{0xe209}}},
        {"MULU.W Dn,Dn", 1, {{0xc4c1}}},
        {"MULU.W #,Dn", 1, {{0xc6fc, 0x0140}}},
    };
    return mix;
}

// Writes the program and its vectors into mem (words, 16 MB) and returns
// the address just after the program. instructions, when given, receives
// the instructions of one routine's body as placed (a loop's body counted
// once).
inline u32 m68k_bench_program(std::vector<u16>& mem, int* instructions = nullptr) {
    std::vector<int> order;
    int per_routine = 0;
    const std::vector<m68k_bench_group>& mix = m68k_bench_mix();
    for (size_t g = 0; g < mix.size(); g++) {
        for (int k = 0; k < mix[g].weight; k++) order.push_back(int(g));
        per_routine += mix[g].weight * int(mix[g].insns.size());
    }
    if (instructions) *instructions = per_routine;
    u32 a = M68K_BENCH_START;
    auto put = [&](const std::vector<u16>& words) {
        for (u16 w : words) {
            mem[a >> 1] = w;
            a += 2;
        }
    };
    u32 seed = 1;
    for (int f = 0; f < M68K_BENCH_ROUTINES; f++) {
        for (size_t i = order.size(); i > 1; i--) {  // each routine its own order
            seed = seed * 1103515245u + 12345u;
            std::swap(order[i - 1], order[(seed >> 8) % i]);
        }
        // The routine runs once per object: its count in memory.
        put({0x357c, u16(M68K_BENCH_OBJECTS), M68K_BENCH_COUNTER});  // MOVE.W #objects,counter(A2)
        u32 body = a;
        for (int g : order)
            for (const std::vector<u16>& insn : mix[size_t(g)].insns) put(insn);
        put({0x536a, M68K_BENCH_COUNTER});        // SUBQ.W #1,counter(A2)
        put({0x6600, u16(body - (a + 2))});       // BNE.W body
        if (f % M68K_BENCH_LOOP_EVERY != 0) continue;
        // Now and then a loop-heavy run.
        put({0x7e0f});  // MOVEQ #15,D7
        u32 loop = a;
        put({0x5246});  // ADDQ.W #1,D6
        put({0x6602});  // BNE.S +2: taken but once in 65536
        put({0x5201});  // ADDQ.B #1,D1
        put({0x5785});  // SUBQ.L #3,D5
        put({0x54c2});  // SCC D2
        put({0x6502});  // BCS.S +2: taken when the subtraction borrows
        put({0x5401});  // ADDQ.B #2,D1
        put({0x57d4});  // SEQ (A4)
        put({0x5254});  // ADDQ.W #1,(A4)
        put({0x70ff});  // MOVEQ #-1,D0
        put({0x6a02});  // BPL.S +2: never taken
        put({0x5340});  // SUBQ.W #1,D0
        put({0x51cf, u16(loop - (a + 2))});  // DBRA D7,loop
        put({0x6002, 0x7000});  // BRA.S +2 over a MOVEQ #0,D0
    }
    put({0x4afc});  // ILLEGAL: the handler is the start of the program again
    u32 end = a;
    a = M68K_BENCH_SUBROUTINE;
    put({0x3200, 0xd242, 0x4e75});  // MOVE.W D0,D1; ADD.W D2,D1; RTS
    mem[0x10 >> 1] = 0;
    mem[0x12 >> 1] = M68K_BENCH_START;
    mem[0] = 0x00ff;
    mem[1] = 0xfff0;
    mem[2] = 0x0000;
    mem[3] = M68K_BENCH_START;
    return end;
}

// Starts the CPU on the given bus and resets it, with the registers the
// program expects. A bus whose whole 16 MiB is plain memory (the callbacks
// only return or merge the word) names it as plain_ram, as the board names its
// program ROM and main RAM.
inline void m68k_bench_cpu(m68000_cpu& cpu, u16 (*read16)(void*, u32, u16), void (*write16)(void*, u32, u16, u16),
                           u16* plain_ram = nullptr) {
    cpu.init();
    cpu.bus.read16 = read16;
    cpu.bus.write16 = write16;
    if (plain_ram) {
        cpu.bus.direct_ram = plain_ram;
        cpu.bus.direct_ram_base = 0;
        cpu.bus.direct_ram_select = 0x1000000;  // every data and program address, never CPU space
        cpu.bus.direct_ram_mask = 0xfffffe;
    }
    cpu.start();
    cpu.reset();
    cpu.m_da[8] = 0x100000;
    cpu.m_da[9] = 0x200000;
    cpu.m_da[10] = 0x300000;
    cpu.m_da[11] = 0x400000;
    cpu.m_da[12] = 0x500000;
}

// Runs the program in timeslices of 20,000 cycles, as the scheduler would,
// for about two seconds; returns the emulated cycles and the seconds taken.
inline void m68k_bench_run(m68000_cpu& cpu, u64* cycles, double* secs) {
    const s32 slice = 20000;
    *cycles = 0;
    auto t0 = std::chrono::steady_clock::now();
    do {
        for (int i = 0; i < 500; i++) {
            cpu.m_icount = slice;
            cpu.run();
            *cycles += u64(slice);
        }
        *secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (*secs < 2.0);
}
