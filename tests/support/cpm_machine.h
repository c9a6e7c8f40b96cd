// A bare 64 KiB machine that runs a CP/M-80 .com program on the Z80 core:
// the program sits at 0x0100, 0x0005 jumps to a RET at 0xFE00 (so the word at
// 0x0006 is the top of the stack), and the two console calls the exercisers
// use (C = 2: print E; C = 9: print the text at DE up to '$') are served when
// the core fetches the opcode at 0x0005. Reaching 0x0000 ends the program.
// cpm_exerciser_verdict judges an exerciser's run from what it printed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "z80/z80_cpu.h"

struct cpm_machine {
    z80_cpu cpu;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    bool finished = false;
    bool echo = true;      // print the program's output to stdout
    std::string line;                // the output line being printed
    std::vector<std::string> lines;  // the lines printed so far, without CR
    int32_t stolen = 0;    // cycles cut from the current run by the end of the program

    cpm_machine() {
        cpu.mem_read = [](void* u, uint16_t a) -> uint8_t {
            auto* m = static_cast<cpm_machine*>(u);
            if (a <= 5 && m->cpu.pc == a) m->system_call(a);
            return m->ram[a];
        };
        cpu.mem_write = [](void* u, uint16_t a, uint8_t v) { static_cast<cpm_machine*>(u)->ram[a] = v; };
        cpu.user = this;
    }

    // Loads the program; false, with a sentence in err, when it cannot.
    bool load(const char* path, std::string& err) {
        FILE* f = std::fopen(path, "rb");
        if (!f) {
            err = std::string("Cannot open ") + path + ".";
            return false;
        }
        std::vector<uint8_t> image(0xFE00 - 0x100 + 1);
        size_t n = std::fread(image.data(), 1, image.size(), f);
        std::fclose(f);
        image.resize(n);
        if (!load_image(image, err)) {
            err = std::string(path) + err;
            return false;
        }
        return true;
    }
    // Loads a program image; false, with the end of a sentence in err
    // (" is empty."), when it cannot.
    bool load_image(const std::vector<uint8_t>& image, std::string& err) {
        if (image.empty() || image.size() > 0xFE00 - 0x100) {
            err = image.empty() ? " is empty." : " is too large for a CP/M program.";
            return false;
        }
        std::fill(ram.begin(), ram.end(), 0);
        std::copy(image.begin(), image.end(), ram.begin() + 0x100);
        ram[0x0005] = 0xC3;
        ram[0x0006] = 0x00;
        ram[0x0007] = 0xFE;
        ram[0xFE00] = 0xC9;
        cpu.init();
        cpu.reset();
        cpu.pc = 0x0100;
        return true;
    }

    // Runs until the program ends or max_cycles have run; returns the
    // T-states run.
    uint64_t run(uint64_t max_cycles) {
        uint64_t total = 0;
        while (!finished && total < max_cycles) {
            int32_t slice = int32_t(std::min<uint64_t>(max_cycles - total, 10000000));
            stolen = 0;
            cpu.cycles = slice;
            cpu.run();
            total += uint64_t(int64_t(slice) - cpu.cycles - stolen);
        }
        return total;
    }

    void system_call(uint16_t address) {
        if (address == 0x0000) {
            finished = true;
            stolen = cpu.cycles;  // end the run after this instruction
            cpu.cycles = 0;
            return;
        }
        if (address != 0x0005) return;
        uint8_t fn = cpu.reg_c();
        if (fn == 2) {
            put(char(cpu.reg_e()));
        } else if (fn == 9) {
            for (uint32_t a = cpu.de & 0xFFFF, n = 0; ram[a] != '$' && n < 65536; a = (a + 1) & 0xFFFF, ++n)
                put(char(ram[a]));
        }
    }

    void put(char c) {
        if (echo) std::fputc(c, stdout);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            if (echo) std::fflush(stdout);
        } else if (c != '\r') {
            line += c;
        }
    }
};

// Judges an exerciser's run: it passes only when the program finished, its
// last line is the completion line, no line reports ERROR and exactly
// `groups` lines end in OK. False with a sentence in why otherwise.
inline bool cpm_exerciser_verdict(const cpm_machine& m, long groups, std::string& why) {
    std::vector<std::string> lines = m.lines;
    if (!m.line.empty()) lines.push_back(m.line);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    long ok = 0, errors = 0;
    for (const std::string& l : lines) {
        size_t last = l.find_last_not_of(' ');
        if (l.find("ERROR") != std::string::npos)
            errors++;
        else if (last != std::string::npos && last >= 1 && l.compare(last - 1, 2, "OK") == 0)
            ok++;
    }
    why.clear();
    if (!m.finished) why += "The program did not finish. ";
    if (lines.empty() || lines.back() != "Tests complete") why += "It did not print \"Tests complete\" last. ";
    if (errors) why += std::to_string(errors) + " group(s) reported ERROR. ";
    if (ok != groups) why += std::to_string(ok) + " group(s) reported OK where " + std::to_string(groups) + " should. ";
    if (!why.empty()) why.pop_back();
    return why.empty();
}
