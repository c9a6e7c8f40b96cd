// z80_exerciser FILE.com: runs a CP/M instruction exerciser (zexdoc) on the
// Z80 core, prints what it prints, then the emulated clock rate reached.
// Exits non-zero when a line says ERROR or the program does not finish.
#include <chrono>
#include <cstdio>

#include "tests/z80/cpm_machine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.com\n", argv[0]);
        return 2;
    }
    cpm_machine m;
    std::string err;
    if (!m.load(argv[1], err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    // zexdoc needs some tens of billions of T-states; far more means a hang.
    const uint64_t limit = 400000000000ULL;
    auto start = std::chrono::steady_clock::now();
    uint64_t cycles = m.run(limit);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!m.line.empty()) m.put('\n');

    double rate = seconds > 0 ? double(cycles) / seconds : 0;
    std::printf("\n%llu T-states in %.1f s\n", (unsigned long long)cycles, seconds);
    if (!m.finished) std::printf("The program did not finish within %llu T-states.\n", (unsigned long long)limit);
    if (m.error_lines) std::printf("%ld group(s) reported ERROR.\n", m.error_lines);
    std::printf("Emulated Z80 clock: %.0f T-states per second (%.1f x 8467200 Hz)\n", rate, rate / 8467200.0);
    return m.finished && m.error_lines == 0 ? 0 : 1;
}
