// settings.ini with very many lines (a damaged or foreign file): loads a
// 200,000-line file into the store and writes it back. Prints the time of
// both in milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "host/fe_ini.h"
#include "host/fe_util.h"

int main() {
    char folder[] = "/tmp/bench_ini_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string in = std::string(folder) + "/in.ini", out = std::string(folder) + "/out.ini";
    std::string text;
    const int lines = 200000;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 0) text += "[section" + std::to_string(i % 700) + "]\n";
        text += "key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    }
    if (!file_write_atomic(in.c_str(), text.data(), text.size())) return 1;
    auto start = std::chrono::steady_clock::now();
    ini_store s{};
    int loaded = ini_load(&s, in.c_str());
    int written = ini_write(&s, out.c_str());
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d lines, %d entries: load %s, write %s\n", lines, s.count, loaded ? "ok" : "failed",
                written ? "ok" : "failed");
    ini_free(&s);
    remove(in.c_str());
    remove(out.c_str());
    rmdir(folder);
    std::printf("%.0f ms to load and write\n", ms);
    return loaded && written ? 0 : 1;
}
