// A state's body lowered to a control-flow graph: one item per step,
// branches and gotos as edges; the resume numbering and the checks walk it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ir.h"

namespace gen {

struct Cfg {
    // Leave: a way out that a test of its node takes (Way); where the test
    // fails the instruction goes on to next.
    enum class Op { Step, Branch, Jump, Exit, FallOff, Leave };
    struct Item {
        Op op = Op::Step;
        const Node* node = nullptr;  // null for the jump at the end of an arm and for FallOff
        std::vector<int> next;       // successors; a branch lists its arms in walk order
        Way way = Way::Yield;        // Leave: which way out
        bool modelled = false;       // in a closed step's model: no text of its own in any form
    };
    std::vector<Item> items;                 // items[0] is the first step
    std::map<std::string, int> labels;       // label name -> item
    std::vector<std::string> unknown_gotos;  // goto targets that no label names
};

// Lowers the body: straight-line steps follow one another, a branch leads
// to the first step of each arm, an arm ends with a jump behind its branch,
// a goto leads to its label, an exit has no successor, and running off the
// end of the body reaches the FallOff item. A bus step is its access (a
// Step), then its yield test and, for a word access, its odd-address test
// (Leave items; the statements that the step makes between its two tests
// run on the way on from the yield test); a privilege test is a Leave item.
Cfg lower(const State& s);
// Whether an item is a bus step's access.
bool is_access(const Cfg::Item& it);

// What m_t is known to hold after a step, given what it held before (-1:
// nothing known): a known_t statement sets it, any other write of m_t
// forgets it.
int known_t_after(const Node& n, int known);
// The items a walk goes on to from an item: only the matching arm of a
// branch on m_t when m_t is known, every successor otherwise.
std::vector<int> successors(const Cfg::Item& it, int known);

// The table token of a bus step: its kind (P Pb R Rb W Wb C) and redo number.
std::string access_token(const Node& n);

// Every way through a numbered state from its first step to a normal end
// (ExitKind::End). A loop whose pass count the data sets is taken 0, 1 and
// 2 times; one with a fixed count either not at all or exactly that often.
// A branch after a known_t statement takes only its matching arm.
struct Paths {
    std::vector<int> cycles;                          // the distinct totals, ascending
    std::vector<std::vector<std::string>> accesses;   // the distinct token lists (bus steps, wN internal steps)
    std::vector<std::string> errors;                  // why the walk could not be made, or what it found wrong
};
Paths walk_paths(const State& s);

// Assigns resume pairs by a depth-first walk of the state's control flow
// from its first step: straight-line steps in order; at a branch the arm for
// m_t == 0 with everything reachable from it to the end first, then the
// other arms; a bus step reached again after a join keeps its first number.
// Returns the highest number.
int number_accesses(State& s);
// The resume numbers a handler of the state can leave in m_inst_substate
// (after numbering), in ascending order.
std::vector<int> storable_resume_numbers(const State& s);
// The resume numbers that a run started at the first step can leave: those
// of the bus steps it reaches when branches after a known_t statement take
// only their matching arm. A subset of storable_resume_numbers.
std::vector<int> start_resume_numbers(const State& s);
// A place where the twin enters a numbered state: resume number k at the
// redo point of its bus step (before the access) or right after the step's
// yield test.
struct EntryPoint {
    int number;
    bool redo;
};
// Every number a handler of the state can store, in ascending order.
std::vector<EntryPoint> entry_points(const State& s);

}  // namespace gen
