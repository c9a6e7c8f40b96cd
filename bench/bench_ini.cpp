// A settings text with very many lines (a damaged or foreign file, which
// ini_load refuses by its size, and the store's own growth): loads a
// 200,000-line text into the store and formats it back. Prints the time of
// both in milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/ini.h"

int main() {
    std::string text;
    const int lines = 200000;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 0) text += "[section" + std::to_string(i % 700) + "]\n";
        text += "key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    }
    auto start = std::chrono::steady_clock::now();
    ini_store s{};
    ini_load_text(&s, text.data(), text.size());
    size_t length = 0;
    char* written = ini_format(&s, &length);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d lines, %d entries: write %s\n", lines, s.count, written ? "ok" : "failed");
    free(written);
    ini_free(&s);
    std::printf("%.0f ms to load and write\n", ms);
    return written ? 0 : 1;
}
