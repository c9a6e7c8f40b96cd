// The template bodies, compiled by TinyCC behind the prelude, against the
// full handlers: for every built instruction state (with register fields
// taken at random and once with 7, so that A7 means the active stack
// pointer), the compiled instruction makes the same bus accesses and leaves
// the same register record as the full handler, also when the slice ends at
// any one of its accesses, with or without a redo request.
#include <gtest/gtest.h>
#include <libtcc.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_templates.h"
#include "tests/m68000/hash_bus.h"

namespace {

// The search resumes after the inserted text, so text that contains "from" is not replaced again
// and the loop always ends.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// A template with its placeholders filled for the opcode at address pc.
std::string instantiate(const char* body, u16 opcode, u32 pc) {
    // rx comes from opcode bits 9-11 and ry from bits 0-2; for 0x0a28, rx is 5 and ry is 0.
    unsigned rx = (opcode >> 9) & 7, ry = opcode & 7;
    char n[16];
    // The pc in hex, without a prefix: for 0x1000 the labels become "aixl5_1000" and the end label
    // "E1000".
    snprintf(n, sizeof n, "%X", pc);
    // An address register other than A7 is slot 8 + r of m_da (A3 gives "11"); A7 becomes S->m_sp,
    // so it follows the active stack pointer.
    auto areg = [](unsigned r) { return r == 7 ? std::string("S->m_sp") : std::to_string(8 + r); };
    std::string s = replace_all(body, "@RXA@", areg(rx));
    s = replace_all(s, "@RYA@", areg(ry));
    s = replace_all(s, "@RX@", std::to_string(rx));
    s = replace_all(s, "@RY@", std::to_string(ry));
    s = replace_all(s, "@END@", std::string("E") + n);
    return replace_all(s, "@N@", n);
}

using block_fn = int (*)(m68k_regs*);

// Owns the compiler state and deletes it once; errors collects the compiler's messages through
// collect_error.
struct tcc_module {
    TCCState* tcc = nullptr;
    std::string errors;
    ~tcc_module() {
        if (tcc) tcc_delete(tcc);
    }
};

// opaque is the tcc_module passed to tcc_set_error_func; each message ends in a newline, so
// several can be printed together on failure.
void collect_error(void* opaque, const char* msg) {
    static_cast<tcc_module*>(opaque)->errors += std::string(msg) + "\n";
}

struct outcome {
    std::vector<u8> regs;
    std::vector<u64> log;
    bool operator==(const outcome& o) const { return regs == o.regs && log == o.log; }
};

// A null compiled runs the full handler on the same prepared machine. The record is compared in
// its saved form, so both runs are judged on the fields that save_state writes.
outcome run_one(hash_machine& m, const state_sample& in, u32 seed, block_fn compiled, int stop_at, bool redo) {
    m.prepare(in, seed, stop_at, redo);
    if (compiled)
        compiled(m.cpu.get());
    else
        full_handlers[in.state](*m.cpu);
    state_writer w;
    m.cpu->save_state(w);
    return outcome{w.data, m.bus.log};
}

TEST(M68kTemplateRun, CompiledTemplatesDoWhatTheFullHandlersDo) {
    hash_machine m;
    std::vector<state_sample> instances = m.samples();
    // Every instruction state that has a template is sampled.
    std::set<int> sampled;
    for (const state_sample& in : instances) sampled.insert(in.state);
    // The loop starts at 10 because the special states have no body.
    for (int s = 10; s < M68K_TEMPLATE_COUNT; s++)
        if (m68k_templates[s].body) {
            EXPECT_TRUE(sampled.count(s)) << m68k_templates[s].name;
        }
    ASSERT_FALSE(instances.empty());

    // All samples go into one module, as block_0, block_1 and so on, so TinyCC compiles only once.
    std::string src = m68k_prelude;
    for (size_t i = 0; i < instances.size(); i++) {
        ASSERT_NE(m68k_templates[instances[i].state].body, nullptr) << m68k_state_names[instances[i].state];
        char end[16];
        // This must be the same label that instantiate writes for @END@ at HASH_PC; otherwise goto
        // @END@ in a body would have no target.
        snprintf(end, sizeof end, "E%X", unsigned(HASH_PC));
        src += "int block_" + std::to_string(i) + "(R *regs)\n{\n\tP = regs;\n\tcopy_in();\n" +
               instantiate(m68k_templates[instances[i].state].body, instances[i].opcode, HASH_PC) + "\n" + end +
               ":\n\treturn copy_out(1);\n}\n";
    }
    tcc_module mod;
    mod.tcc = tcc_new();
    ASSERT_NE(mod.tcc, nullptr);
    tcc_set_error_func(mod.tcc, &mod, collect_error);
    tcc_set_options(mod.tcc, "-nostdlib -nostdinc");
    tcc_set_output_type(mod.tcc, TCC_OUTPUT_MEMORY);
    ASSERT_EQ(tcc_compile_string(mod.tcc, src.c_str()), 0) << mod.errors;
#ifdef TCC_RELOCATE_AUTO
    ASSERT_GE(tcc_relocate(mod.tcc, TCC_RELOCATE_AUTO), 0) << mod.errors;
#else
    ASSERT_GE(tcc_relocate(mod.tcc), 0) << mod.errors;
#endif

    int failures = 0;
    for (size_t i = 0; i < instances.size() && failures < 10; i++) {
        const state_sample& in = instances[i];
        std::string sym = "block_" + std::to_string(i);
        block_fn fn = reinterpret_cast<block_fn>(tcc_get_symbol(mod.tcc, sym.c_str()));
        ASSERT_NE(fn, nullptr) << sym;
        for (u32 seed = 0; seed < 4; seed++) {
            // The seed differs for each sample and each try: sample 2 with seed 3 uses 11.
            u32 s = seed + u32(i) * 4;
            outcome ref = run_one(m, in, s, nullptr, -1, false);
            char op[8];
            snprintf(op, sizeof op, "%04x", unsigned(in.opcode));
            std::string what = std::string(m68k_state_names[in.state]) + " opcode " + op + " seed " + std::to_string(s);
            // When the unbroken run already differs, the stopped runs of that seed are skipped, so
            // one fault is reported once.
            if (!(run_one(m, in, s, fn, -1, false) == ref)) {
                ADD_FAILURE() << what;
                failures++;
                continue;
            }
            // Every access of the reference's log is tried as a stopping point, with and without a
            // redo request, and the handler and compiled code are compared after each.
            for (int stop = 0; stop < int(ref.log.size()); stop++)
                for (bool redo : {false, true}) {
                    outcome a = run_one(m, in, s, nullptr, stop, redo);
                    outcome b = run_one(m, in, s, fn, stop, redo);
                    if (!(a == b)) {
                        ADD_FAILURE() << what << " stopped at access " << stop << (redo ? " (redo)" : "");
                        failures++;
                    }
                }
        }
    }
}

}  // namespace
