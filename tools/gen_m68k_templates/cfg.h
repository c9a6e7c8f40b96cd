// A state's body lowered to a control-flow graph: one operation per step,
// branches and gotos as edges. The resume numbering and the checks walk it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ir.h"

namespace gen {

struct Cfg {
    enum class Op { Step, Branch, Jump, Exit, FallOff };
    struct Item {
        Op op = Op::Step;
        const Node* node = nullptr;  // null for the jump at the end of an arm and for FallOff
        std::vector<int> next;       // successors; a branch lists its arms in walk order
    };
    std::vector<Item> items;                // items[0] is the first step
    std::map<std::string, int> labels;      // label name -> item
    std::vector<std::string> unknown_gotos;  // goto targets that no label names
};

// Lowers the body: straight-line steps follow one another, a branch leads
// to the first step of each arm, an arm ends with a jump behind its branch,
// a goto leads to its label, an exit has no successor, and running off the
// end of the body reaches the FallOff item.
Cfg lower(const State& s);

}  // namespace gen
