// The three printings of a state's description: the recompiler's template,
// the full handler and the resumable twin; and the access functions and
// the bodies of the functions that templates call in their place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ir.h"

namespace gen {

enum class Form { Template, Full, Twin };

// Prints one form of the state's body (without the function frame). In a
// template, a bus step with its kind's status word and no statements of its
// own between its parts is one call: "if(acc_<name>(k)) goto @END@;", and
// the nodes of a block marked as one call (one_call) are that call.
std::string print_body(const State& s, Form f);
// The statements of the full handler's and the twin's forms that a node of
// one of the kinds Stmt, Closed, Idle and NextState stands for (none for
// the others), in order.
std::vector<std::string> node_statements(const Node& n, Form f);

// A test that leaves the instruction: its condition and the statements made
// before leaving (the way out itself is the form's).
struct WayOut {
    std::string test;
    std::vector<std::string> before_leaving;
};
// The privilege test of a Priv node.
WayOut privilege_test(const Node& n);

// A statement, made only where its guard (a C condition) holds when the
// guard is not empty.
struct Guarded {
    std::string guard, statement;
};
// A bus step as the full handler and the twin make it, part by part: the
// printer prints these, and the local-copy analysis (locals.h) reads what
// they touch.
struct BusStatements {
    std::vector<std::string> setup;  // m_base_ssw and the statements before the redo point
    std::vector<Guarded> access;     // the bus call first, then a byte read's lane shift, the cycles
    WayOut yield;                    // the yield test (a locked read's stops for a redo only)
    std::vector<std::string> between;  // after the yield test, before the odd-address test
    WayOut odd_address;              // the odd-address test of a word access (test empty: none)
};
// With for_access_function, the resume numbers are k and k + 1.
BusStatements bus_statements(const Node& n, Form f, bool for_access_function = false);

// The ways out of a full handler: leave (a yield, an address error, the
// privilege test; default "return;") and end (a normal end of the
// instruction; default "M68K_END_INSTRUCTION();"), each given the node that
// leaves; and access, lines printed at a bus step right where the twin's
// redo entry stands (a line that begins with '#' unindented).
struct FullExits {
    std::function<std::string(const Node&, Way)> leave;
    std::function<std::string(const Node&)> end;
    std::function<std::vector<std::string>(const Node&)> access;
};
std::string print_full_body(const State& s, const FullExits& exits);

// How the handlers make an access of each kind: its access function (the
// call acc_<name>(k) in templates), its status word unless the step gives
// one, the bus call at m_aob (a read's result goes to m_edb), and the call's
// direct form on plain memory with the test of M68K_DIRECT_OK that finds it
// there (the fast path of a module's access function; empty where there is
// none). A byte's lane mask stands in both once.
struct AccessFunction {
    Access access;
    const char* name;
    const char* ssw;
    std::string call;
    bool read;
    std::string direct;
    int direct_kind;
};
const std::vector<AccessFunction>& access_functions();
const AccessFunction& access_function(Access a);
// The body of an access function made of body (its first node a bus step):
// the bus step as a full handler prints it, with the resume numbers k and
// k + 1 and the record in S, then the rest of body; it returns 1 where the
// step leaves the instruction and 0 after it.
std::string print_access_function_body(const Seq& body);
// The body of a run function made of body: its statements as a full handler
// prints them, the cycles of an internal step the parameter n.
std::string print_run_body(const Seq& body);

}  // namespace gen
