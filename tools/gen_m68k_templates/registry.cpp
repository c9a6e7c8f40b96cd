// The registry of instruction states and the list of families.
#include "registry.h"

namespace gen {

// Each family names the state numbers it takes and the function that adds its states; the ranges
// meet without gaps, with the special states taking 0 to 9.
const std::vector<Family> families = {
    {"special states", 0, 9, add_special_states},
    {"line 0", 10, 232, add_line0},
    {"lines 1-3", 233, 536, add_lines1_3},
    {"line 4", 537, 784, add_line4},
    {"lines 5-7", 785, 1013, add_lines5_7},
    {"lines 8-B", 1014, 1263, add_lines8_b},
    {"lines C-E", 1264, 1534, add_linesc_e},
};

// A failed check only records a message in errors; the state is added anyway. Numbers below 10
// belong to the special states, and the mask must fix the top four bits, so a value such as 0xA000
// is rejected as line A.
void Registry::add(int number, const std::string& name, unsigned value, unsigned mask, const Seq& body) {
    if (number < 10 || number >= STATE_COUNT) errors.push_back(name + ": state number out of range");
    if (name.size() < 4 || name.compare(name.size() - 3, 3, "_df") != 0) errors.push_back(name + ": name must end in _df");
    if ((value & ~mask & 0xffff) != 0) errors.push_back(name + ": decode value has bits outside its mask");
    if ((mask & 0xf000) != 0xf000) errors.push_back(name + ": decode mask leaves the opcode line open");
    unsigned line = value >> 12;
    if (line == 0xa || line == 0xf) errors.push_back(name + ": lines A and F belong to the special states");
    State s;
    s.number = number;
    s.name = name;
    s.value = value;
    s.mask = mask;
    s.body = body;
    states.push_back(s);
}

// Special states skip every check and have no template.
void Registry::add_special(int number, const std::string& name, const Seq& body) {
    State s;
    s.number = number;
    s.name = name;
    s.has_template = false;
    s.body = body;
    states.push_back(s);
}

}  // namespace gen
