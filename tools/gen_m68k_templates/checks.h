// Checks of what the generator emits: the structure of each state, the
// identifiers of its template, and its agreement with the state tables.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ir.h"

namespace gen {

// Structural checks of one numbered state: every resume number from 1 to
// the highest belongs to exactly one bus step (a pair (k, k + 1) with k odd,
// or the four numbers of a locked read-modify-write), every bus step is
// reachable, labels are unique and known, every path ends in an exit that
// chooses the next state once, every loop carries a loop_pass mark, and a
// privilege test stands only at the head of the body.
void check_state(const State& s, std::vector<std::string>& errors);

// Every identifier of a template body must be known (defined by the
// prelude, a register-record field, a keyword or a local label).
void check_template_identifiers(const State& s, const std::string& body, const std::set<std::string>& known,
                                std::vector<std::string>& errors);

// Decode records are tried in state order and the first that takes an
// opcode wins: where two records overlap (some opcode matches both), the
// earlier must be strictly more specific (its mask a proper superset of the
// later one's), or the later record would be unreachable in part. Names
// both sides of each conflict.
void check_decode_overlaps(const std::vector<const State*>& in_state_order, std::vector<std::string>& errors);

// One alternative of a row's cycles: "6" (a path of fixed length), "38+2n"
// (a length growing by 2 per pass of a loop or per step that the data
// adds), "76-136" (lengths from 76 to 136 as the data decides).
struct CycleAlt {
    enum class Kind { Fixed, Linear, Range } kind = Kind::Fixed;
    int a = 0, b = 0;  // Fixed: a; Linear: a + b n; Range: a to b
};

// One row of a state table transcribed from the documentation.
struct TableRow {
    int state = 0;
    std::string name;
    int value = -1, mask = -1;     // -1: not given
    std::vector<CycleAlt> cycles;  // the alternatives joined by "/"; empty: not given
    std::string cycles_text;
    int highest = -1;  // highest resume number; -1: not given
    std::string where;  // file:line
    // Optional fields after the sixth: "key=value" attributes for the
    // family's own tests, and the accesses of the state in time order
    // ("P1 Rb3 w P5|P11": kind and redo number, w for two internal cycles,
    // A|B for an access that the long-index path makes in place of A,
    // {...} for the accesses of one pass of a loop, " / " between whole
    // alternatives when paths differ in more than single accesses).
    std::vector<std::string> attributes;
    std::vector<std::string> accesses;
};

// Reads a table file; rows are "state name value mask cycles highest",
// with "-" for a value not given, optionally followed by attributes and
// accesses (TableRow). A field that does not parse is reported with its
// file:line and the row is left out.
bool read_table(const std::string& path, std::vector<TableRow>& rows, std::vector<std::string>& errors);

// Every access list that a row's accesses stand for: each whole
// alternative (between "/" tokens), each single alternative (A|B) and each
// loop group ({...} taken 0, 1 and 2 times) expanded.
bool expand_accesses(const std::vector<std::string>& tokens, std::vector<std::vector<std::string>>& out,
                     std::string& error);

// Compares a built state with its table row: name, decode value and mask,
// highest resume number, the cycles of every path and, where the row gives
// them, the accesses of every path.
void check_table_row(const State& s, const TableRow& r, std::vector<std::string>& errors);

}  // namespace gen
