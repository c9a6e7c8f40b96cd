// z80_exerciser --groups N FILE.com: runs a CP/M instruction exerciser
// (zexdoc) on the Z80 core, prints what it prints, then the emulated clock
// rate reached. Exits 0 only when the program finished with its completion
// line, no group said ERROR and exactly N groups said OK.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/cpm_machine.h"

int main(int argc, char** argv) {
    long groups = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--groups") == 0 && i + 1 < argc)
            groups = std::atol(argv[++i]);
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path || groups <= 0) {
        std::fprintf(stderr, "usage: %s --groups N FILE.com\n", argv[0]);
        return 2;
    }
    cpm_machine m;
    std::string err;
    if (!m.load(path, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    // zexdoc needs some tens of billions of T-states; far more means a hang.
    const uint64_t limit = 400000000000ULL;
    auto start = std::chrono::steady_clock::now();
    uint64_t cycles = m.run(limit);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!m.line.empty()) std::putchar('\n');

    double rate = seconds > 0 ? double(cycles) / seconds : 0;
    std::printf("\n%llu T-states in %.1f s\n", (unsigned long long)cycles, seconds);
    std::printf("Emulated Z80 clock: %.0f T-states per second (%.1f x 8467200 Hz)\n", rate, rate / 8467200.0);
    std::string why;
    bool passed = cpm_exerciser_verdict(m, groups, why);
    if (!passed) std::printf("%s\n", why.c_str());
    return passed ? 0 : 1;
}
