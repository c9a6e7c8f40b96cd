// The list of instruction states that the families fill.
#pragma once

#include <string>
#include <vector>

#include "ir.h"

namespace gen {

constexpr int STATE_COUNT = 1535;

struct Registry {
    std::vector<State> states;            // in the order added
    std::vector<std::string> errors;      // problems found while adding
    unsigned complete_lines = 0;          // bit n: opcode line n is complete

    // Adds an instruction state with its template. value/mask: decode record.
    void add(int number, const std::string& name, unsigned value, unsigned mask, const Seq& body);
    // Adds a state without template or decode record (the special states).
    void add_special(int number, const std::string& name, const Seq& body);
};

// Families, one function per opcode line (or group of lines).
void add_special_states(Registry& r);
void add_line0(Registry& r);
void add_lines1_3(Registry& r);

}  // namespace gen
