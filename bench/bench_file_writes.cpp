// The cost of the atomic writes the front-end makes during play, flushed to
// the disk: the NVRAM file (0x20000 bytes, written when due at a 120-frame
// check) and a quick save (a save-state container of Tavrel on the synthetic
// set: the 224 x 112 thumbnail and the machine state), each written again and
// again over itself in a folder made for the run, inside the folder given as
// the first argument, else TMPDIR, else /tmp (give a folder on the disk the
// program's data folder is on). Prints the median and the slowest write of
// each in milliseconds, against a frame; its last line is the quick save's
// median.
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/files.h"

namespace {

constexpr int WRITES = 40;
constexpr double FRAME_MS = 1000.0 / 59.18560606060606;  // the PGM board's frame rate

struct timing {
    double median_ms, slowest_ms;
};

timing time_writes(const std::string& path, size_t size) {
    std::vector<unsigned char> data(size);
    unsigned x = 12345;
    for (unsigned char& b : data) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
    std::vector<double> ms;
    for (int i = 0; i < WRITES; i++) {
        data[0] = (unsigned char)i;  // each write a new content
        auto t = std::chrono::steady_clock::now();
        if (!file_write_atomic(path.c_str(), data.data(), data.size())) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

const char* file_system_of(const std::string& folder) {
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) return "unknown";
    switch ((unsigned long)fs.f_type) {
        case 0xEF53: return "ext2/3/4";
        case 0x01021994: return "tmpfs";
        case 0x794C7630: return "overlayfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x4D44: return "vfat";
        case 0x2011BAB0: return "exfat";
        case 0xF2F52010: return "f2fs";
        default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = argc > 1 ? argv[1] : std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/bench_file_writes_XXXXXX";
    if (!mkdtemp(&folder[0])) {
        std::perror(folder.c_str());
        return 1;
    }
    std::printf("folder: %s (%s)\n", folder.c_str(), file_system_of(folder));
    struct row {
        const char* what;
        const char* name;
        size_t size;
    };
    const row rows[] = {{"NVRAM file", "tavrel-7E0A1100.nv", 0x20000}, {"quick save", "slot01.fest", 364510}};
    double last = 0;
    for (const row& r : rows) {
        const std::string path = folder + "/" + r.name;
        timing t = time_writes(path, r.size);
        std::printf("%s (%zu bytes): median %.2f ms, slowest %.2f ms per write of %d (%.0f%% of a %.2f ms frame)\n",
                    r.what, r.size, t.median_ms, t.slowest_ms, WRITES, t.median_ms / FRAME_MS * 100, FRAME_MS);
        unlink(path.c_str());
        last = t.median_ms;
    }
    rmdir(folder.c_str());
    std::printf("%.2f ms per quick-save write (median)\n", last);
    return 0;
}
