// Speed of the Z80 core: emulated T-states per host second on one core.
//
// bench_z80           runs a built-in loop shaped like a sound driver
//                     (indexed loads, ALU, calls, port I/O, block moves)
// bench_z80 FILE.com  runs a CP/M program such as zexdoc instead
//
// The last line printed is the figure: T-states per second.
#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/cpm_machine.h"

namespace {
const uint8_t driver_loop[] = {
    0x31, 0x00, 0xF0,        // 0000 LD SP,F000
    0xDD, 0x21, 0x00, 0x40,  // 0003 LD IX,4000
    0x06, 0x40,              // 0007 loop: LD B,40
    0xDD, 0x7E, 0x00,        // 0009 inner: LD A,(IX+0)
    0xDD, 0x86, 0x01,        // 000C ADD A,(IX+1)
    0xDD, 0x77, 0x02,        // 000F LD (IX+2),A
    0xDD, 0x23,              // 0012 INC IX
    0xA8,                    // 0014 XOR B
    0x07,                    // 0015 RLCA
    0x4F,                    // 0016 LD C,A
    0xD3, 0x10,              // 0017 OUT (10),A
    0xDB, 0x11,              // 0019 IN A,(11)
    0xCD, 0x40, 0x00,        // 001B CALL 0040
    0x10, 0xE9,              // 001E DJNZ inner
    0x21, 0x00, 0x40,        // 0020 LD HL,4000
    0x11, 0x00, 0x50,        // 0023 LD DE,5000
    0x01, 0x40, 0x00,        // 0026 LD BC,0040
    0xED, 0xB0,              // 0029 LDIR
    0xDD, 0x21, 0x00, 0x40,  // 002B LD IX,4000
    0x18, 0xD6,              // 002F JR loop
};
const uint8_t driver_sub[] = {
    0xC5,              // 0040 PUSH BC
    0x21, 0x00, 0x60,  // 0041 LD HL,6000
    0x34,              // 0044 INC (HL)
    0xCB, 0x46,        // 0045 BIT 0,(HL)
    0x28, 0x01,        // 0047 JR Z,+1
    0x1C,              // 0049 INC E
    0xC1,              // 004A POP BC
    0xC9,              // 004B RET
};
}  // namespace

int main(int argc, char** argv) {
    cpm_machine m;
    m.echo = false;
    if (argc > 1) {
        std::string err;
        if (!m.load(argv[1], err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 2;
        }
    } else {
        for (size_t k = 0; k < sizeof driver_loop; ++k) m.ram[k] = driver_loop[k];
        for (size_t k = 0; k < sizeof driver_sub; ++k) m.ram[0x40 + k] = driver_sub[k];
        m.cpu.init();
        m.cpu.reset();
        m.cpu.pc = 0x0003;  // past the address 0 that would end a CP/M program
        m.cpu.sp = 0xF000;
    }
    const uint64_t budget = 3000000000ULL;
    auto start = std::chrono::steady_clock::now();
    uint64_t cycles = m.run(budget);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = seconds > 0 ? double(cycles) / seconds : 0;
    std::printf("%llu T-states in %.2f s, %.1f x the board's 8467200 Hz\n", (unsigned long long)cycles, seconds,
                rate / 8467200.0);
    std::printf("%.0f T-states per second\n", rate);
    return 0;
}
