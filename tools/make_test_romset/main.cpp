// make_test_romset DIR [options]: writes the synthetic ROM sets of the three
// games into DIR (see test_romset.h for what is written).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/make_test_romset/test_romset.h"

namespace {

const char USAGE[] =
    "usage: make_test_romset DIR [--program FILE] [--program-arrange FILE] [--program-corvane FILE]\n"
    "                        [--games LIST] [--no-zips] [--no-folders] [--incompressible] [--deflate]\n"
    "  --program*       a 68000 program as the CPU reads it (big-endian, e.g. objcopy -O binary)\n"
    "  --games LIST     digits of the games to write: 0 Tavrel, 1 Tavrel Arrange 1.7, 2 Corvane (default 012)\n";

// Fails only when the file cannot be opened or a read error sets badbit. An empty file yields an
// empty vector, which the builder treats as no program and replaces with a fallback.
bool read_whole(const char* path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

}  // namespace

int main(int argc, char** argv) {
    test_romset_options o;
    const char* dir = nullptr;
    const char* const program_flags[3] = {"--program", "--program-arrange", "--program-corvane"};
    // A flag that needs a value but comes last falls through to the usage text, because it begins
    // with '-'.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        int program = -1;
        for (int g = 0; g < 3; g++)
            if (strcmp(a, program_flags[g]) == 0) program = g;
        if (program >= 0 && i + 1 < argc) {
            if (!read_whole(argv[++i], o.program[program])) {
                fprintf(stderr, "Cannot read the program %s.\n", argv[i]);
                return 1;
            }
        } else if (strcmp(a, "--games") == 0 && i + 1 < argc) {
            // The mask is rebuilt from each digit, so "20" gives bits 0 and 2, which is 5. An
            // empty list gives 0, and nothing is written. A repeated --games replaces the earlier
            // one.
            o.games = 0;
            for (const char* p = argv[++i]; *p; p++) {
                if (*p < '0' || *p > '2') {
                    fprintf(stderr, "Unknown game '%c' in --games (use 0, 1 and 2).\n", *p);
                    return 1;
                }
                o.games |= 1u << (*p - '0');
            }
        } else if (strcmp(a, "--no-zips") == 0) {
            o.zips = false;
        } else if (strcmp(a, "--no-folders") == 0) {
            o.folders = false;
        } else if (strcmp(a, "--incompressible") == 0) {
            o.incompressible = true;
        } else if (strcmp(a, "--deflate") == 0) {
            o.deflate = true;
        } else if (a[0] != '-' && !dir) {
            dir = a;
        } else {
            fputs(USAGE, stderr);
            return 1;
        }
    }
    if (!dir) {
        fputs(USAGE, stderr);
        return 1;
    }
    std::string err;
    if (!make_test_romset(dir, o, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}
