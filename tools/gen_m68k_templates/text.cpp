// Helpers for the C text the generator reads and writes.
#include "text.h"

#include <cctype>

namespace gen {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

size_t skip_space(const std::string& t, size_t i) {
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) i++;
    return i;
}

// A block comment becomes one space, and an unterminated one drops the rest of the text. A line
// comment becomes a single newline: the loop stops on its newline, and the for loop's i++ skips
// it. A line comment at the end of the text without a newline still yields one.
std::string strip_comments(const std::string& t) {
    std::string r;
    for (size_t i = 0; i < t.size(); i++) {
        if (t.compare(i, 2, "/*") == 0) {
            size_t e = t.find("*/", i + 2);
            i = e == std::string::npos ? t.size() : e + 1;
            r += ' ';
        } else if (t.compare(i, 2, "//") == 0) {
            while (i < t.size() && t[i] != '\n') i++;
            r += '\n';
        } else
            r += t[i];
    }
    return r;
}

// A field must begin with m_ and not follow an identifier character. For example, "uint32_t
// m_da[17];" puts m_da into both sets, while "m_x [2]" counts only as a plain field because a
// space comes before the bracket.
RecordFields record_fields(const std::string& declaration) {
    RecordFields f;
    const std::string regs = strip_comments(declaration);
    for (size_t i = 0; i + 2 < regs.size(); i++)
        if (regs.compare(i, 2, "m_") == 0 && (i == 0 || !ident_char(regs[i - 1]))) {
            size_t e = i;
            while (e < regs.size() && ident_char(regs[e])) e++;
            f.all.insert(regs.substr(i, e - i));
            if (e < regs.size() && regs[e] == '[') f.arrays.insert(regs.substr(i, e - i));
            i = e;
        }
    return f;
}

// Drops the last three characters whatever they are. For a name shorter than three characters,
// size() - 3 wraps around, so substr keeps the whole name: "ab" gives "ab_resume".
std::string twin_name(const std::string& handler) { return handler.substr(0, handler.size() - 3) + "_resume"; }

}  // namespace gen
