// The three printings of a state's description: the recompiler's template,
// the full handler and the resumable twin; and the access functions and
// statement runs that templates make as calls.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ir.h"

namespace gen {

enum class Form { Template, Full, Twin };

// Prints one form of the state's body (without the function frame). In a
// template, a bus step with its kind's status word and no statements of its
// own between its parts is one call: "if(acc_<name>(k)) goto @END@;", and
// the statement runs are calls (collapse_runs).
std::string print_body(const State& s, Form f);
// The ways out of a full handler: leave (a yield, an address error, the
// privilege test) and end (a normal end of the instruction).
struct FullExits {
    std::string leave = "return;";
    std::string end = "M68K_END_INSTRUCTION();";
    // When set, printed as a statement MARK(k) right where the twin's redo
    // entry of a bus step stands (k its redo number; 0 for a locked step,
    // whose twin entry stands elsewhere).
    std::string access_mark;
};
// The full handler's body with its exits printed as exits says. With spans,
// also where the text of each node other than a branch begins and ends.
using NodeSpans = std::map<const Node*, std::pair<size_t, size_t>>;
std::string print_full_body(const State& s, const FullExits& exits, NodeSpans* spans = nullptr);

// The access kinds that templates make through a call, with the name of the
// call (acc_<name> in templates). An entry with statements in `then` is the
// same access followed by those statements, made as one call where the
// template has them right after the access.
struct AccessFunction {
    Access access;
    const char* name;
    std::vector<std::string> then;
};
const std::vector<AccessFunction>& access_functions();
// The name for access a alone; null for a kind that templates print in full.
const char* access_function_name(Access a);
// The body of function f: the bus step as a full handler prints it, with the
// resume numbers k and k + 1 and the record in S, then f.then; it returns 1
// where the step leaves the instruction and 0 after it.
std::string print_access_function_body(const AccessFunction& f);

// A run of statements that a template makes as one call, run_<name>(S) or,
// when a line holds '#' (a decimal number), run_<name>(S, number). The lines
// are the statements as the printer writes them; the run is taken only where
// they stand one after the other at one depth.
struct StatementRun {
    const char* name;
    std::vector<std::string> lines;
};
const std::vector<StatementRun>& statement_runs();
// A template body with its runs and its accesses-with-statements made as
// calls.
std::string collapse_runs(const std::string& body);

}  // namespace gen
