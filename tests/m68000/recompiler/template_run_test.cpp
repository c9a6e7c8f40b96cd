// The template bodies, compiled by TinyCC behind the prelude, against the
// full handlers: for every built instruction state (with register fields
// taken at random and once with 7, so that A7 means the active stack
// pointer), the compiled instruction makes the same bus accesses and leaves
// the same register record as the full handler, also when the slice ends at
// any one of its accesses, with or without a redo request; and the cuts
// leave every resume number that a run from the first step can store.
#include <gtest/gtest.h>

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
#include "tests/m68000/tcc_module.h"

namespace {

struct outcome {
    std::vector<u8> regs;
    std::vector<u64> log;
    bool operator==(const outcome& o) const { return regs == o.regs && log == o.log; }
};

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
    for (int s = 10; s < M68K_TEMPLATE_COUNT; s++)
        if (m68k_templates[s].body) {
            EXPECT_TRUE(sampled.count(s)) << m68k_templates[s].name;
        }
    ASSERT_FALSE(instances.empty());

    std::string src = m68k_prelude;
    for (size_t i = 0; i < instances.size(); i++) {
        ASSERT_NE(m68k_templates[instances[i].state].body, nullptr) << m68k_state_names[instances[i].state];
        src += template_function("block_" + std::to_string(i), m68k_templates[instances[i].state].body,
                                 instances[i].opcode, HASH_PC);
    }
    tcc_module mod;
    ASSERT_TRUE(mod.compile(src)) << mod.errors;

    // Every resume number a state can leave must be left by some cut of its
    // compiled body; states that the usual seeds leave short run on.
    site_coverage sites;
    int failures = 0;
    std::vector<block_fn> fns;
    for (size_t i = 0; i < instances.size(); i++) {
        std::string sym = "block_" + std::to_string(i);
        fns.push_back(mod.function(sym));
        ASSERT_NE(fns.back(), nullptr) << sym;
    }
    for (u32 seed = 0; seed < SWEEP_SEEDS_MAX && failures < 10; seed++)
        for (size_t i = 0; i < instances.size() && failures < 10; i++) {
            const state_sample& in = instances[i];
            if (seed >= SWEEP_SEEDS && sites.complete(in.state, m68k_start_resume_points[in.state])) continue;
            u32 s = seed + u32(i) * 4;
            outcome ref = run_one(m, in, s, nullptr, -1, false);
            char op[8];
            snprintf(op, sizeof op, "%04x", unsigned(in.opcode));
            std::string what = std::string(m68k_state_names[in.state]) + " opcode " + op + " seed " + std::to_string(s);
            if (!(run_one(m, in, s, fns[i], -1, false) == ref)) {
                ADD_FAILURE() << what;
                failures++;
                continue;
            }
            for (int stop = 0; stop < int(ref.log.size()); stop++)
                for (bool redo : {false, true}) {
                    outcome a = run_one(m, in, s, nullptr, stop, redo);
                    outcome b = run_one(m, in, s, fns[i], stop, redo);
                    sites.note(in.state, m.cpu->m_inst_substate);
                    if (!(a == b)) {
                        ADD_FAILURE() << what << " stopped at access " << stop << (redo ? " (redo)" : "");
                        failures++;
                    }
                }
        }
    if (failures) return;
    for (const std::string& u : sites.unreached(instances, m68k_start_resume_points, m68k_state_names))
        ADD_FAILURE() << "resume numbers no cut of a compiled body reached: " << u;
}

}  // namespace
