// How a text that had to fit a buffer may have been cut: whole, or its
// start and its end with "…" between them (a name that lost its middle), or
// its start alone, every cut between two characters or escapes.
#pragma once

#include <string>

#include "host/files.h"

// Whether byte `at` of text lies between two characters or escapes.
inline bool at_cut_point(const std::string& text, size_t at) { return fe_text_cut(text.c_str(), at) == at; }

// Empty when `kept` is `whole` as a cut may leave it (see above; each name
// of a sentence may lose its middle, and a buffer too small even for the
// words around the names cuts the end as well); else what is wrong with it.
// The screen marks its cuts "..." instead.
inline std::string cut_fault(const std::string& whole, const std::string& kept,
                             const std::string& mark = "\xE2\x80\xA6") {
    if (kept == whole) return "";
    // The pieces between the marks stand in the whole in their order, each
    // from and to a point where a cut may fall; the first begins it.
    size_t from = 0, at = 0;
    for (bool first = true;; first = false) {
        const size_t end = kept.find(mark, from);
        const std::string piece = kept.substr(from, end == std::string::npos ? std::string::npos : end - from);
        size_t found = first ? (whole.compare(0, piece.size(), piece) == 0 ? 0 : std::string::npos) : whole.find(piece, at);
        while (found != std::string::npos && !(at_cut_point(whole, found) && at_cut_point(whole, found + piece.size())))
            found = first ? std::string::npos : whole.find(piece, found + 1);
        if (found == std::string::npos) return "not a cut of the text: \"" + kept + "\"";
        at = found + piece.size();
        if (end == std::string::npos) return "";
        from = end + mark.size();
    }
}
