// Verifying and loading a complete ROM set into the regions: Tavrel's set as
// one zip of deflated, incompressible files (so inflating and the CRC-32s do
// real work), loaded several times. Prints the time of each step and, last,
// the set's bytes loaded per second in MiB/s. An argument sets the number of
// loads (default 5).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "pgm/pgm_rom_regions.h"
#include "pgm/pgm_romset.h"
#include "tools/make_test_romset/test_romset.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/bench_romset_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder, zip = dir + "/tav.zip";
    test_romset_options o;
    o.games = 1;
    o.folders = false;
    o.incompressible = true;
    o.deflate = true;
    std::string err;
    if (!make_test_romset(dir, o, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    int rows = 0;
    const rom_file_spec* table = rom_file_table(0, &rows);
    double set_mib = 0;
    for (int r = 0; r < rows; r++) set_mib += table[r].size / 1048576.0;
    struct stat st;
    stat(zip.c_str(), &st);
    std::printf("set: %.1f MiB in %d files, archive %.1f MiB\n", set_mib, rows, st.st_size / 1048576.0);

    const int rounds = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 5;
    double verify_s = 0, load_s = 0;
    bool ok = true;
    for (int i = 0; i < rounds && ok; i++) {
        auto t = std::chrono::steady_clock::now();
        ok = verify_rom_set(0, zip.c_str(), err);
        verify_s += seconds_since(t);
        t = std::chrono::steady_clock::now();
        rom_regions regions;
        ok = ok && load_rom_regions(0, zip.c_str(), &regions, err);
        load_s += seconds_since(t);
    }
    unlink(zip.c_str());
    rmdir(folder);
    if (!ok) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("verify: %.1f ms, load (verifies again): %.1f ms\n", verify_s / rounds * 1e3, load_s / rounds * 1e3);
    std::printf("%.0f MiB/s\n", set_mib * rounds / load_s);
    return 0;
}
