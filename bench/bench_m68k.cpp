// bench_m68k: the 68000 interpreter on a CPU-bound program of line-0
// instructions (immediate operations on registers and memory, bit
// operations, MOVEP, CCR/SR forms) and MOVEs over a plain RAM bus, run in timeslices
// as the scheduler would. The last line is emulated 68000 cycles per host
// second.
#include <chrono>
#include <cstdio>
#include <vector>

#include "m68000/m68000.h"

namespace {

std::vector<u16> ram(0x800000);

u16 read16(void*, u32 a, u16) { return ram[(a & 0xffffff) >> 1]; }
void write16(void*, u32 a, u16 d, u16 mask) {
    u16& w = ram[(a & 0xffffff) >> 1];
    w = u16((w & ~mask) | (d & mask));
}

void put(u32& a, std::initializer_list<u16> words) {
    for (u16 w : words) {
        ram[a >> 1] = w;
        a += 2;
    }
}

}  // namespace

int main() {
    u32 a = 0x1000;
    for (int i = 0; i < 2000; i++) {
        put(a, {0x0680, 0x0001, 0x0001});          // ADDI.L #$10001,D0
        put(a, {0x0a41, 0x5555});                  // EORI.W #$5555,D1
        put(a, {0x0690, 0x0000, 0x0003});          // ADDI.L #3,(A0)
        put(a, {0x0c68, 0x1234, 0x0010});          // CMPI.W #$1234,16(A0)
        put(a, {0x0229, 0x00f0, 0x0020});          // ANDI.B #$f0,32(A1)
        put(a, {0x011b});                          // BTST D0,(A3)+
        put(a, {0x0870, 0x0003, 0x1000});          // BCHG #3,0(A0,D1.W)
        put(a, {0x03c9, 0x0040});                  // MOVEP.L D1,64(A1)
        put(a, {0x0482, 0x0000, 0x0100});          // SUBI.L #$100,D2
        put(a, {0x0a3c, 0x0000});                  // EORI #0,CCR
        put(a, {0x0179, 0x0002, 0x0000});          // BCHG D0,$20000
        put(a, {0x0023, 0x0011});                  // ORI.B #$11,-(A3)
        put(a, {0x2500});                          // MOVE.L D0,-(A2)
        put(a, {0x3828, 0x0008});                  // MOVE.W 8(A0),D4
        put(a, {0x1381, 0x0010});                  // MOVE.B D1,16(A1,D0.W)
        put(a, {0x2a7c, 0x0000, 0x1000});          // MOVEA.L #$1000,A5
        put(a, {0x33d5, 0x0003, 0x0000});          // MOVE.W (A5),$30000
        put(a, {0x261a});                          // MOVE.L (A2)+,D3
    }
    put(a, {0x4afc});  // ILLEGAL: the handler is the start of the program again
    ram[0x10 >> 1] = 0;
    ram[0x12 >> 1] = 0x1000;
    ram[0] = 0x00ff;
    ram[1] = 0xfff0;
    ram[2] = 0x0000;
    ram[3] = 0x1000;

    static m68000_cpu cpu;
    cpu.init();
    cpu.bus.read16 = read16;
    cpu.bus.write16 = write16;
    cpu.start();
    cpu.reset();
    cpu.m_da[8] = 0x100000;
    cpu.m_da[9] = 0x200000;
    cpu.m_da[10] = 0x300000;
    cpu.m_da[11] = 0x400000;

    const s32 slice = 20000;
    u64 cycles = 0;
    auto t0 = std::chrono::steady_clock::now();
    double secs = 0;
    do {
        for (int i = 0; i < 500; i++) {
            cpu.m_icount = slice;
            cpu.run();
            cycles += u64(slice);
        }
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (secs < 2.0);
    printf("instructions interpreted: %llu, supervisor stack at %06x\n", (unsigned long long)cpu.insns_interpreted, cpu.m_da[16]);
    printf("emulated cycles: %llu in %.3f s\n", (unsigned long long)cycles, secs);
    printf("%.0f\n", double(cycles) / secs);
    return 0;
}
