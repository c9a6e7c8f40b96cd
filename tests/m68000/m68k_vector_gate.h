// Decides whether a 68000 vector runs. The only reason to leave one out is
// that its opcode line is on the runner's list of lines not built yet; in any
// other line a vector that cannot run (no decode entry, no handler, no twin)
// is a failure, so a generator that drops states turns passes into failures.
#pragma once

#include <string>

#include "m68000/m68000.h"

enum class m68k_vector_verdict {
    run,         // run it and compare
    not_built,   // its opcode line is not built yet: counted, not run
    no_handler,  // fails: its state has no full handler
    no_twin,     // fails (sweep): its state has no resumable handler
};

inline const char* m68k_vector_verdict_text(m68k_vector_verdict v) {
    switch (v) {
        case m68k_vector_verdict::run: return "runs";
        case m68k_vector_verdict::not_built: return "opcode line not built yet";
        case m68k_vector_verdict::no_handler: return "its state has no handler";
        case m68k_vector_verdict::no_twin: return "its state has no resumable handler";
    }
    return "?";
}

// unbuilt_lines: bit n set for opcode line n on the not-built list. In such
// a line a vector still runs when its opcode decodes to an instruction state
// whose handlers exist. In every other line the decode table is complete: an
// opcode that decodes to S_ILLEGAL runs the illegal-instruction exception,
// and the comparison shows whether the vector expected that.
inline m68k_vector_verdict m68k_vector_classify(u16 opcode, u16 unbuilt_lines, const u16* decode_table,
                                                const m68k_handler* full, const m68k_handler* resumable,
                                                bool needs_twin) {
    u16 state = decode_table[opcode];
    bool has_full = full[state] != nullptr;
    bool has_twin = resumable[state] != nullptr;
    if (unbuilt_lines & (1u << (opcode >> 12))) {
        bool runs = state > S_LINEF && has_full && (has_twin || !needs_twin);
        return runs ? m68k_vector_verdict::run : m68k_vector_verdict::not_built;
    }
    if (!has_full) return m68k_vector_verdict::no_handler;
    if (needs_twin && !has_twin) return m68k_vector_verdict::no_twin;
    return m68k_vector_verdict::run;
}

// The not-built list must match what the generator marks complete: a
// complete line left on the list would hide its vectors, and a line taken
// off the list before it is complete would run opcodes that have no state
// as illegal instructions. False with the sentences in err otherwise.
inline bool m68k_vector_lines_agree(u16 unbuilt_lines, u16 complete_lines, std::string& err) {
    static const char hex[] = "0123456789ABCDEF";
    err.clear();
    for (int line = 0; line < 16; line++) {
        bool listed = unbuilt_lines & (1u << line), complete = complete_lines & (1u << line);
        if (listed && complete)
            err += std::string("Opcode line ") + hex[line] +
                   " is complete but still on the not-built list: take it off the list.\n";
        if (!listed && !complete)
            err += std::string("Opcode line ") + hex[line] +
                   " is not complete yet but is missing from the not-built list.\n";
    }
    return err.empty();
}
