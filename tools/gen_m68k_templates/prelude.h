// The module side of the templates: the prelude that stands in front of
// every compiled module, and the C++ source of the operations that the
// modules call. Those are compiled once with the core and handed to TinyCC
// by name, so a module carries only their declarations.
#pragma once

#include <string>
#include <vector>

namespace gen {

// The core's sources that the prelude and the template check read.
struct Sources {
    std::string constants, regs, ops, names;
};

// One function of the micro-operation source: its head
// "static inline RET NAME(PARAMS)" stands on one line.
struct OpFunction {
    std::string ret, name, params;
    std::vector<std::string> args;  // the parameter names
    // For an operation on the record alone whose whole body is one
    // statement on its head line: that statement as an expression, which
    // the prelude defines as a macro instead of a call.
    std::string expression;
};

// The functions and the #define lines of the micro-operation source.
struct Ops {
    std::vector<OpFunction> functions;
    std::string macros;
};

// Reads ops line by line; a line that begins a function but whose head
// cannot be read is reported in errors.
Ops read_ops(const std::string& ops, std::vector<std::string>& errors);

// The fields a bus callback may change (the bus hand-over): compiled code
// hands them to the device's record and back around every bus call, and a
// full handler's local copy takes them back after every call.
const std::vector<std::string>& handed_over_fields();

// The prelude: types, constants, the register record, the module frame and
// hand-over, the declarations of the operations and the template names.
std::string build_prelude(const Sources& src, const Ops& ops);

// The declarations of the access functions that templates call, with the
// acc_<name> macros; part of the prelude, and read by the template check.
std::string access_declarations();

// The generated C++ file that defines what the prelude declares: the
// copy and the bus hand-over of a module, every operation as a function of
// its own, and m68k_module_symbols, the table of them by name.
std::string module_ops_source(const Ops& ops, const char* banner);

}  // namespace gen
