// bench_m68k: the 68000 interpreter on a CPU-bound program that looks like
// a game's main loop (see m68k_bench_program.h) over a plain RAM bus, run in
// timeslices as the scheduler would. Prints the mix's instructions per
// second; the last line is emulated 68000 cycles per host second.
#include <cstdio>
#include <vector>

#include "bench/m68k_bench_program.h"
#include "m68000/m68000.h"

namespace {

std::vector<u16> ram(0x800000);

u16 read16(void*, u32 a, u16) { return ram[(a & 0xffffff) >> 1]; }
void write16(void*, u32 a, u16 d, u16 mask) {
    u16& w = ram[(a & 0xffffff) >> 1];
    w = u16((w & ~mask) | (d & mask));
}

}  // namespace

int main() {
    int per_routine = 0;
    m68k_bench_program(ram, &per_routine);
    printf("mix: %d instructions a routine, %d routines of %d passes a frame\n", per_routine, M68K_BENCH_ROUTINES,
           M68K_BENCH_OBJECTS);

    static m68000_cpu cpu;
    m68k_bench_cpu(cpu, read16, write16, ram.data());

    u64 cycles = 0;
    double secs = 0;
    m68k_bench_run(cpu, &cycles, &secs);
    printf("instructions interpreted: %llu, supervisor stack at %06x\n", (unsigned long long)cpu.insns_interpreted, cpu.m_da[16]);
    printf("emulated cycles: %llu in %.3f s\n", (unsigned long long)cycles, secs);
    printf("instructions per second: %.0f\n", double(cpu.insns_interpreted) / secs);
    printf("%.0f\n", double(cycles) / secs);
    return 0;
}
