// What every fuzz target shares: the check of a rule that must hold after an
// input (reported on the real standard error, then abort), and the writing
// of the target's seed corpus when the program is started with --seeds=DIR.
//
// A target defines fuzz_setup (builds its fixture once), fuzz_write_seeds
// and LLVMFuzzerTestOneInput; the harness defines LLVMFuzzerInitialize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct fuzz_seeds {
    std::string dir;
    int count = 0;
    // Writes one seed file named `name` into the corpus folder.
    void add(const std::string& name, const void* data, size_t size);
    void add(const std::string& name, const std::string& bytes) { add(name, bytes.data(), bytes.size()); }
    void add(const std::string& name, const std::vector<uint8_t>& bytes) { add(name, bytes.data(), bytes.size()); }
};

// Defined by each target.
void fuzz_setup();
void fuzz_write_seeds(fuzz_seeds& seeds);

// Reports the broken rule with the input's size and stops the run (libFuzzer
// then keeps the input as a crash artifact). The message reaches the
// terminal even when libFuzzer discards the target's own standard error.
[[noreturn]] void fuzz_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define FUZZ_CHECK(cond, ...)            \
    do {                                 \
        if (!(cond)) fuzz_fail(__VA_ARGS__); \
    } while (0)

// A folder of the process's own under $TMPDIR, else /dev/shm (in memory),
// else /tmp, made on first use and removed at exit, for targets whose reader
// takes a path.
const std::string& fuzz_temp_dir();
