// A bare 64 KiB machine that runs a CP/M-80 .com program on the Z80 core:
// the program sits at 0x0100, 0x0005 jumps to a RET at 0xFE00 (so the word at
// 0x0006 is the top of the stack), and the two console calls the exercisers
// use (C = 2: print E; C = 9: print the text at DE up to '$') are served when
// the core fetches the opcode at 0x0005. Reaching 0x0000 ends the program.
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
    std::string line;      // the output line being printed
    long ok_lines = 0;     // lines that ended with "OK"
    long error_lines = 0;  // lines that said "ERROR"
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
        size_t n = std::fread(ram.data() + 0x100, 1, 0xFE00 - 0x100, f);
        bool too_big = std::fgetc(f) != EOF;
        std::fclose(f);
        if (n == 0 || too_big) {
            err = std::string(path) + (n == 0 ? " is empty." : " is too large for a CP/M program.");
            return false;
        }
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
            if (line.find("ERROR") != std::string::npos) error_lines++;
            size_t last = line.find_last_not_of(" \r");
            if (last != std::string::npos && last >= 1 && line.compare(last - 1, 2, "OK") == 0) ok_lines++;
            line.clear();
            if (echo) std::fflush(stdout);
        } else {
            line += c;
        }
    }
};
