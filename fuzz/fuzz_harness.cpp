// The fuzz targets' shared start: the reporting channel, the seed writer
// behind --seeds=DIR and the private temporary folder.
#include "fuzz/fuzz_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

int report_fd = 2;  // a duplicate of the standard error the program started with
std::string temp_dir;

void remove_temp_dir() {
    std::error_code ec;
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir, ec);
}

}  // namespace

void fuzz_seeds::add(const std::string& name, const void* data, size_t size) {
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        fprintf(stderr, "cannot write the seed %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    ++count;
}

void fuzz_fail(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    dprintf(report_fd, "\nFUZZ RULE BROKEN: %s\n", text);
    abort();
}

const std::string& fuzz_temp_dir() {
    if (temp_dir.empty()) {
        // Memory-backed when the system has /dev/shm: a file replaced by a
        // rename on a disk file system is flushed at once, every execution.
        const char* base = getenv("TMPDIR");
        struct stat st;
        if (!base || !*base) base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tavrel-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) fuzz_fail("cannot make a temporary folder: %s", strerror(errno));
        temp_dir = pattern;
        atexit(remove_temp_dir);
    }
    return temp_dir;
}

// libFuzzer passes every argument through and ignores those that begin with
// "--"; --seeds=DIR writes the corpus and ends the program.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    int fd = dup(2);
    if (fd >= 0) report_fd = fd;
    fuzz_setup();
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (strncmp(arg, "--seeds=", 8) != 0) continue;
        fuzz_seeds seeds;
        seeds.dir = arg + 8;
        std::error_code ec;
        std::filesystem::create_directories(seeds.dir, ec);
        fuzz_write_seeds(seeds);
        printf("%d seeds written to %s\n", seeds.count, seeds.dir.c_str());
        exit(0);
    }
    return 0;
}
