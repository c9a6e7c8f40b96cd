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
    // Optional fields after the sixth: "key=value" attributes for the
    // family's own tests, and the accesses of the state in time order
    // ("P1 Rb3 w P5|P11": kind and redo number, w for two internal cycles,
    // A|B for an access that the long-index path makes in place of A).
    std::vector<std::string> attributes;
    std::vector<std::string> accesses;
};

// Reads a table file; rows are "state name value mask cycles highest",
// with "-" for a value not given and cycles like "6" or "6/8", optionally
// followed by attributes and accesses (TableRow).
bool read_table(const std::string& path, std::vector<TableRow>& rows, std::vector<std::string>& errors);

// The accesses of every path through a state, each a list of tokens as in
// TableRow::accesses (P Pb R Rb W Wb C with the redo number; wN for N
// internal cycles, w for 2). Empty when the state has loops.
std::vector<std::vector<std::string>> access_paths(const State& s);

// Cycles of every path that reaches a normal end; empty when the state
// has loops (gotos), whose cycles depend on data.
std::vector<int> path_cycles(const State& s, bool* has_loops);

// Compares the accesses of a row (when it gives them) with the state's paths.
void check_table_accesses(const State& s, const TableRow& r, std::vector<std::string>& errors);

}  // namespace gen
