// The CPU-bound 68000 program of bench_m68k, shared with bench_recompiler so
// that both measure the same code: 2,000 copies of a run of line-0
// instructions (immediate operations on registers and memory, bit
// operations, MOVEP, CCR/SR forms) and MOVEs, then 200 copies of a loop-heavy
// mix (a DBRA loop of 16 passes over ADDQ, SUBQ, MOVEQ, Scc to a register and
// to memory, and branches taken and not taken), ended by ILLEGAL, whose
// handler is the start of the program again.
#pragma once

#include <chrono>
#include <initializer_list>
#include <vector>

#include "m68000/m68000.h"

constexpr u32 M68K_BENCH_START = 0x1000;

// Writes the program and its vectors into mem (words, 16 MB) and returns
// the address just after the program.
inline u32 m68k_bench_program(std::vector<u16>& mem) {
    u32 a = M68K_BENCH_START;
    auto put = [&](std::initializer_list<u16> words) {
        for (u16 w : words) {
            mem[a >> 1] = w;
            a += 2;
        }
    };
    for (int i = 0; i < 2000; i++) {
        put({0x0680, 0x0001, 0x0001});  // ADDI.L #$10001,D0
        put({0x0a41, 0x5555});          // EORI.W #$5555,D1
        put({0x0690, 0x0000, 0x0003});  // ADDI.L #3,(A0)
        put({0x0c68, 0x1234, 0x0010});  // CMPI.W #$1234,16(A0)
        put({0x0229, 0x00f0, 0x0020});  // ANDI.B #$f0,32(A1)
        put({0x011b});                  // BTST D0,(A3)+
        put({0x0870, 0x0003, 0x1000});  // BCHG #3,0(A0,D1.W)
        put({0x03c9, 0x0040});          // MOVEP.L D1,64(A1)
        put({0x0482, 0x0000, 0x0100});  // SUBI.L #$100,D2
        put({0x0a3c, 0x0000});          // EORI #0,CCR
        put({0x0179, 0x0002, 0x0000});  // BCHG D0,$20000
        put({0x0023, 0x0011});          // ORI.B #$11,-(A3)
        put({0x2500});                  // MOVE.L D0,-(A2)
        put({0x3828, 0x0008});          // MOVE.W 8(A0),D4
        put({0x1381, 0x0010});          // MOVE.B D1,16(A1,D0.W)
        put({0x2a7c, 0x0000, 0x1000});  // MOVEA.L #$1000,A5
        put({0x33d5, 0x0003, 0x0000});  // MOVE.W (A5),$30000
        put({0x261a});                  // MOVE.L (A2)+,D3
    }
    for (int i = 0; i < 200; i++) {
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
    mem[0x10 >> 1] = 0;
    mem[0x12 >> 1] = M68K_BENCH_START;
    mem[0] = 0x00ff;
    mem[1] = 0xfff0;
    mem[2] = 0x0000;
    mem[3] = M68K_BENCH_START;
    return end;
}

// Starts the CPU on the given bus and resets it, with the registers the
// program expects.
inline void m68k_bench_cpu(m68000_cpu& cpu, u16 (*read16)(void*, u32, u16), void (*write16)(void*, u32, u16, u16)) {
    cpu.init();
    cpu.bus.read16 = read16;
    cpu.bus.write16 = write16;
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
