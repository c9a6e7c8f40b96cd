// The list of instruction states that the families fill, and the list of
// the families themselves.
#pragma once

#include <string>
#include <vector>

#include "ir.h"
#include "m68000/m68k_state_count.h"

namespace gen {

constexpr int STATE_COUNT = M68K_STATE_COUNT;

struct Registry {
    std::vector<State> states;        // in the order added
    std::vector<std::string> errors;  // problems found while adding

    // Adds an instruction state with its template. value/mask: decode record.
    void add(int number, const std::string& name, unsigned value, unsigned mask, const Seq& body);
    // Adds a state without template or decode record (the special states).
    void add_special(int number, const std::string& name, const Seq& body);
};

// One family: a function that adds the states of an opcode line (or group
// of lines), each in its own source file with its own state tables.
struct Family {
    const char* name;
    int first, last;  // the state numbers it owns
    void (*add)(Registry& r);
};

// Every family, in state order.
extern const std::vector<Family> families;

void add_special_states(Registry& r);
void add_line0(Registry& r);
void add_lines1_3(Registry& r);
void add_line4(Registry& r);
void add_lines5_7(Registry& r);
void add_lines8_b(Registry& r);
void add_linesc_e(Registry& r);

}  // namespace gen
