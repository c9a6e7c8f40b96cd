// Small helpers for the C text the generator reads and writes: identifiers,
// comments, the register record's fields and the handlers' names.
#pragma once

#include <set>
#include <string>

namespace gen {

// A character of an identifier, and one that may begin it.
bool ident_char(char c);
bool ident_start(char c);
// The position of the first character at or after i that is not white space.
size_t skip_space(const std::string& t, size_t i);
// The text with its comments replaced by white space.
std::string strip_comments(const std::string& t);

// The fields of the register record's declaration (every word outside the
// comments that begins with m_), and those of them declared as arrays.
struct RecordFields {
    std::set<std::string> all, arrays;
};
RecordFields record_fields(const std::string& regs);

// The resumable twin of a handler: "name_df" -> "name_resume".
std::string twin_name(const std::string& handler);

}  // namespace gen
