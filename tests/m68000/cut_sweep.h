// An instruction cut at each of its accesses, going on after the access and
// with the bus asking for it to be redone, then finished by its twin: the
// record, the bus traffic and the cycles must be those of the uncut run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/m68000/hash_bus.h"

struct cut_sweep {
    using step = std::function<void(hash_machine&)>;

    hash_machine& m;
    bool through_save_state = true;  // the cut is saved and loaded again before the twin runs
    site_coverage sites;
    std::vector<std::string> failures;

    explicit cut_sweep(hash_machine& machine) : m(machine) {}

    // The record as the machine state holds it, with the cycle count left out.
    std::vector<u8> block() const {
        m68000_cpu& c = *m.cpu;
        s32 icount = c.m_icount;
        c.m_icount = 0;
        state_writer w;
        c.save_state(w);
        c.m_icount = icount;
        return w.data;
    }

    // start runs the instruction from its first step, finish its twin;
    // storable holds the resume numbers the state can leave (bit n).
    //
    // A redo repeats one access, and costs nothing more: the first attempt's
    // 4 cycles are given back. The write of a locked read-modify-write is
    // the exception: its redo number (k, with k + 1 never stored) is that of
    // the read right before it, and the twin makes the read, the internal
    // steps and the write again.
    void run(const state_sample& s, u32 seed, const step& start, const step& finish, u64 storable,
             const std::string& name) {
        m.prepare(s, seed);
        start(m);
        const s32 ref_cycles = 1000 - m.cpu->m_icount;
        const std::vector<u8> ref = block();
        const std::vector<u64> ref_log = m.bus.log;
        const std::vector<s32> ref_icounts = m.bus.icounts;
        std::vector<u16> redo_numbers(ref_log.size(), 0);
        for (int stop = 0; stop < int(ref_log.size()); stop++)
            for (bool redo : {false, true}) {
                m.prepare(s, seed, stop, redo);
                start(m);
                s32 cycles = 1000 - m.bus.removed - m.cpu->m_icount;
                const u16 n = m.cpu->m_inst_substate;
                std::string what = name + " seed " + std::to_string(seed) + " cut at access " + std::to_string(stop) +
                                   (redo ? " (redo)" : "");
                if (n != 0) {
                    sites.note(s.state, n);
                    if (through_save_state) {
                        std::vector<u8> cut = block();
                        state_reader r(cut.data(), cut.size());
                        m.cpu->load_state(r);
                        if (!r.finished_cleanly()) failures.push_back(what + ": the cut does not load");
                    }
                    m.cpu->m_icount = 1000;
                    finish(m);
                    cycles += 1000 - m.cpu->m_icount;
                }
                std::vector<u64> log = ref_log;
                s32 extra = 0;
                if (redo) {
                    redo_numbers[size_t(stop)] = n;
                    int first = stop;
                    bool locked_write = n && n < 63 && !(storable >> (n + 1) & 1);
                    if (locked_write && stop > 0 && redo_numbers[size_t(stop - 1)] == n) first = stop - 1;
                    log.insert(log.begin() + stop + 1, ref_log.begin() + first, ref_log.begin() + stop + 1);
                    extra = ref_icounts[size_t(first)] - ref_icounts[size_t(stop)];
                }
                if (!(block() == ref && m.bus.log == log && cycles == ref_cycles + extra)) failures.push_back(what);
            }
    }
};
