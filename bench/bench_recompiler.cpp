// bench_recompiler: the 68000 recompiler, in one run.
// 1. Seed compile: a synthetic 2 MiB program of about 150,000 reachable
//    instructions in functions of 10-40 instructions, drawn from every
//    instruction state that exists in a mix by opcode line like that of
//    compiled 68000 game code, with data between the functions; the seeds
//    are the function starts. Prints "seed compile: S s, I instructions per
//    second". With --seed the run ends here and its last line is I.
// 2. Speed: the CPU-bound program of bench_m68k, run in timeslices on the
//    interpreter and then as compiled code. The last line is the compiled
//    over interpreted ratio of emulated cycles per host second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/m68k_bench_program.h"
#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_recompiler.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

constexpr u32 SYNTH_ROM_BYTES = 0x200000;
constexpr size_t SYNTH_INSTRUCTIONS = 150000;
constexpr u16 OP_RTS = 0x4e75;

// Share of each opcode line in the mix (percent).
constexpr int line_weight[16] = {4, 8, 10, 12, 14, 8, 12, 5, 2, 4, 0, 6, 4, 6, 5, 0};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool compilable(const m68000_cpu& cpu, u16 op) {
    u16 s = cpu.decode_table[op];
    return s >= 10 && m68k_templates[s].body != nullptr && full_handlers[s] != nullptr;
}

// Opcodes by line: one per (state, register-field pattern) drawn at random,
// weighted towards the short forms that dominate real code.
struct opcode_menu {
    std::vector<u16> by_line[16];

    opcode_menu(const m68000_cpu& cpu, std::mt19937& rng) {
        for (const decode_record* r = decode_records; r->mask; r++) {
            if (!compilable(cpu, r->value)) continue;
            u16 ext[4] = {0, 0, 0, 0};
            insn_flow_t f = get_insn_flow(0, r->value, ext);
            if (f.length == 0 || !f.continues) continue;
            int copies = f.length == 2 ? 3 : f.length == 4 ? 2 : 1;
            for (int i = 0; i < copies; i++) {
                u16 op = u16(r->value | (rng() & ~r->mask));
                if (cpu.decode_table[op] == r->state) by_line[op >> 12].push_back(op);
            }
        }
    }
};

// Writes the synthetic program into rom and returns the function starts.
// Functions are built first (their branches are relative) and then spread
// over the ROM with data between them.
std::vector<u32> synthetic_program(const m68000_cpu& cpu, std::vector<u16>& rom, size_t* instructions) {
    std::mt19937 rng(1234);
    opcode_menu menu(cpu, rng);
    std::vector<int> lines;
    for (int l = 0; l < 16; l++)
        for (int i = 0; i < line_weight[l] && !menu.by_line[l].empty(); i++) lines.push_back(l);

    std::vector<std::vector<u16>> functions;
    size_t n = 0, code_bytes = 0;
    while (n < SYNTH_INSTRUCTIONS) {
        std::vector<u16> f;
        std::vector<u32> insn_starts;  // offsets in the function
        int length = 10 + int(rng() % 31);
        for (int i = 0; i < length && n < SYNTH_INSTRUCTIONS;) {
            const std::vector<u16>& pick = menu.by_line[lines[rng() % lines.size()]];
            u16 op = pick[rng() % pick.size()];
            u16 ext[4] = {u16(rng() & 0x7fff), u16(rng()), u16(rng()), u16(rng())};
            u32 here = u32(f.size() * 2);
            insn_flow_t flow = get_insn_flow(here, op, ext);
            if (flow.count) {
                // A branch or loop: aim it at an earlier instruction of the
                // function (the absolute JSR/JMP forms are left out).
                if (insn_starts.empty() || (op & 0xff80) == 0x4e80) continue;
                u32 t = insn_starts[rng() % insn_starts.size()];
                if ((op >> 12) == 6 && (op & 0xff)) {
                    s32 d = s32(t) - s32(here + 2);
                    if (d < -128 || d == 0) continue;
                    op = u16((op & 0xff00) | (d & 0xff));
                } else {
                    ext[0] = u16(t - (here + 2));
                }
                flow = get_insn_flow(here, op, ext);
                if (!compilable(cpu, op)) continue;
                if (flow.targets[0] != t) continue;
            }
            insn_starts.push_back(here);
            f.push_back(op);
            for (int w = 1; w < flow.length / 2; w++) f.push_back(ext[w - 1]);
            n++;
            i++;
        }
        f.push_back(OP_RTS);
        code_bytes += f.size() * 2;
        functions.push_back(std::move(f));
    }

    for (u16& w : rom) w = u16(rng());
    for (u32 i = 0; i < 0x100; i++) rom[i] = 0xffff;  // no exception vector leads anywhere
    const u32 first = 0x400;
    u32 spare = SYNTH_ROM_BYTES - first - u32(code_bytes) - 64;
    u32 gap = spare / u32(functions.size()) / 2 * 2;  // bytes of data after each function
    std::vector<u32> starts;
    u32 a = first;
    for (const std::vector<u16>& f : functions) {
        starts.push_back(a);
        for (u16 w : f) {
            rom[a >> 1] = w;
            a += 2;
        }
        a += gap;
    }
    *instructions = n;
    return starts;
}

std::vector<u16> ram(0x800000);
u32 rom_end = 0;

u16 read16(void*, u32 a, u16) { return ram[(a & 0xffffff) >> 1]; }
// The program is ROM: writes below its end are dropped, so that the
// compiled code and the words it was compiled from stay the same.
void write16(void*, u32 a, u16 d, u16 mask) {
    a &= 0xffffff;
    if (a < rom_end) return;
    u16& w = ram[a >> 1];
    w = u16((w & ~mask) | (d & mask));
}

// Emulated cycles per host second of the bench program, compiled or not.
double cycles_per_second(m68k_recompiler* rec) {
    std::fill(ram.begin(), ram.end(), 0);
    u32 end = m68k_bench_program(ram);
    rom_end = (end + 0xffff) & ~0xffffu;
    static m68000_cpu cpu;
    m68k_bench_cpu(cpu, read16, write16);
    if (rec) {
        rec->reset(ram.data(), rom_end, cpu.decode_table);
        char err[256];
        const u32 seed = M68K_BENCH_START;
        if (!rec->compile_seeds(&seed, 1, err, sizeof err)) {
            fprintf(stderr, "bench_recompiler: %s\n", err);
            return 0;
        }
        cpu.compiled_lookup = m68k_recompiler::lookup;
        cpu.compiled_lookup_context = rec;
    }
    u64 cycles = 0;
    double secs = 0;
    m68k_bench_run(cpu, &cycles, &secs);
    printf("%s: %llu cycles in %.3f s (%llu instructions compiled, %llu interpreted)\n",
           rec ? "compiled" : "interpreter", (unsigned long long)cycles, secs,
           (unsigned long long)cpu.insns_compiled, (unsigned long long)cpu.insns_interpreted);
    return double(cycles) / secs;
}

}  // namespace

int main(int argc, char** argv) {
    const bool seed_only = argc > 1 && strcmp(argv[1], "--seed") == 0;
    if (argc > 1 && !seed_only) {
        fprintf(stderr, "usage: bench_recompiler [--seed]\n");
        return 2;
    }
    static m68000_cpu cpu;
    cpu.init();
    cpu.start();
    std::vector<u16> rom(SYNTH_ROM_BYTES / 2);
    size_t placed = 0;
    std::vector<u32> seeds = synthetic_program(cpu, rom, &placed);

    m68k_recompiler rec;
    rec.reset(rom.data(), SYNTH_ROM_BYTES, cpu.decode_table);
    char err[4096];
    auto t0 = std::chrono::steady_clock::now();
    bool ok = rec.compile_seeds(seeds.data(), seeds.size(), err, sizeof err);
    double seed_secs = seconds_since(t0);
    if (!ok) {
        fprintf(stderr, "bench_recompiler: seed compile failed: %s\n", err);
        return 1;
    }
    printf("synthetic program: %zu instructions placed in %zu functions, %u compiled in %zu module(s), "
           "TinyCC %.0f ms\n",
           placed, seeds.size(), rec.compiled_insns, rec.modules.size(), rec.compile_ms);
    const double seed_rate = seed_secs > 0 ? rec.compiled_insns / seed_secs : 0.0;
    rec.reset(nullptr, 0, nullptr);
    if (seed_only) {
        printf("seed compile: %.3f s\n%.0f\n", seed_secs, seed_rate);
        return 0;
    }

    double interpreted = cycles_per_second(nullptr);
    m68k_recompiler run_rec;
    double compiled = cycles_per_second(&run_rec);
    printf("seed compile: %.2f s, %.0f instructions per second\n", seed_secs, seed_rate);
    printf("%.2f\n", interpreted > 0 ? compiled / interpreted : 0.0);
    return 0;
}
