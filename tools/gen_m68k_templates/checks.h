// Checks of what the generator emits.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ir.h"

namespace gen {

// Structural checks of one numbered state: continue numbers 2..2n without
// gaps, labels unique, gotos to known labels, every path ends in an exit.
void check_state(const State& s, std::vector<std::string>& errors);

// Every identifier of a template body must be known (defined by the
// prelude, a register-record field, a keyword or a local label).
void check_template_identifiers(const State& s, const std::string& body, const std::set<std::string>& known,
                                std::vector<std::string>& errors);

// One row of a state table transcribed from the documentation.
struct TableRow {
    int state = 0;
    std::string name;
    int value = -1, mask = -1;  // -1: not given
    std::vector<int> cycles;    // every possible total; empty: not given
    int highest = -1;           // highest resume number; -1: not given
    std::string where;          // file:line
};

// Reads a table file; rows are "state name value mask cycles highest",
// with "-" for a value not given and cycles like "6" or "6/8".
bool read_table(const std::string& path, std::vector<TableRow>& rows, std::vector<std::string>& errors);

}  // namespace gen
