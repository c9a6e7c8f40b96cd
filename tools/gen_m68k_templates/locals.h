// Full handlers that keep the record's fields in a local copy: which fields
// a handler's statements read and write (through the micro-operations and
// template names they call), and the handler printed around that copy.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cfg.h"
#include "ir.h"
#include "prelude.h"
#include "print.h"

namespace gen {

// Every macro and function of the core's sources by name, and the record's
// fields.
struct Definitions {
    std::map<std::string, std::string> text;                 // name -> body
    std::map<std::string, std::set<size_t>> assigned_params;  // macro -> parameters it assigns
    std::set<std::string> fields, array_fields;
};
Definitions read_definitions(const Sources& src);

// The fields a piece of handler text reaches, itself or through what it
// calls: touched (read or written), written, and the fields it reaches only
// through a definition that the handler cannot redirect (arrays).
struct FieldUse {
    std::set<std::string> touched, written, hidden_arrays;
    std::set<std::string> read;  // touched other than by a plain store
};
FieldUse field_use(const std::string& text, const Definitions& d);

// The full handler of an instruction state working on a local copy of the
// fields its body touches. The places where the device's record can be seen
// are items of the state's flow graph (a bus step's access, every way out:
// the privilege test, a bus step's yield and odd-address tests, an exit),
// and the statements between them are the printer's own (print.h), so the
// analysis does not read the printed text. Each such place stores the
// fields that some path to it may have written; the copy loads on entry
// the fields that some path reads before writing them, or that such a
// place stores without every path to it having written them. Empty when
// the state cannot be printed so (a definition it calls reaches an array
// field, or a call the analysis does not know).
std::string local_full_handler(const State& s, const Definitions& d);

}  // namespace gen
