// Checks of what the generator emits: structure, template identifiers and
// agreement with the state tables transcribed from the documentation.
#include "checks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "cfg.h"
#include "text.h"

namespace gen {

namespace {

// Gathers every bus step and every label name (label statements and arm labels) from the body and
// its nested arms, and counts privilege tests that are not the first node of the top-level
// sequence; arms are walked with top false, so a privilege test anywhere inside an arm counts as
// misplaced.
void walk(const std::vector<Node>& seq, bool top, std::vector<const Node*>& bus, std::vector<std::string>& labels,
          int& misplaced_priv) {
    for (size_t i = 0; i < seq.size(); i++) {
        const Node& n = seq[i];
        if (n.kind == Kind::Bus) bus.push_back(&n);
        if (n.kind == Kind::Label) labels.push_back(n.text);
        if (n.kind == Kind::Priv && !(top && i == 0)) misplaced_priv++;
        for (const Arm& a : n.arms) {
            if (!a.label.empty()) labels.push_back(a.label);
            walk(a.body, false, bus, labels, misplaced_priv);
        }
    }
}

// The numbers a bus step reserves: a pair, or the four of a locked read.
std::vector<int> reserved(const Node& n) {
    // A locked write reserves nothing of its own: its numbers lie inside the four of the locked
    // read it pairs with. For example, a locked read with redo 5 takes 5, 6, 7 and 8, and its
    // write carries 5/8.
    if (n.lock == Lock::Write) return {};
    if (n.lock == Lock::Read) return {n.redo, n.redo + 1, n.redo + 2, n.redo + 3};
    return {n.redo, n.cont};
}

// From a locked read, the next bus step on every path must be its write.
void check_locked_pairs(const State& s, const Cfg& g, std::vector<std::string>& errors) {
    // For each locked read, a depth-first walk over the graph from its successors, with its own
    // seen set, so loops end; each path is followed only up to its first access.
    for (size_t i = 0; i < g.items.size(); i++) {
        if (!is_access(g.items[i]) || g.items[i].node->lock != Lock::Read) continue;
        const Node* n = g.items[i].node;
        std::vector<int> todo = g.items[i].next;
        std::vector<char> seen(g.items.size(), 0);
        while (!todo.empty()) {
            int j = todo.back();
            todo.pop_back();
            if (seen[size_t(j)]) continue;
            seen[size_t(j)] = 1;
            const Cfg::Item& it = g.items[size_t(j)];
            if (is_access(it)) {
                // The first access after the read must be a locked write with the same redo number
                // as the read.
                if (it.node->lock != Lock::Write || it.node->redo != n->redo)
                    errors.push_back(s.name + ": the locked read " + std::to_string(n->redo) +
                                     " is followed by another bus step before its write");
                // The walk stops at the first access, so steps after the write are not examined
                // for this read.
                continue;
            }
            // Exit or FallOff reached before any access means this path ends without the write.
            if (it.op == Cfg::Op::Exit || it.op == Cfg::Op::FallOff)
                errors.push_back(s.name + ": the locked read " + std::to_string(n->redo) + " has a path without its write");
            todo.insert(todo.end(), it.next.begin(), it.next.end());
        }
    }
}

// Flattens the nodes in pre-order, including every nested arm body, and keeps duplicate labels and
// goto targets, since check_closed_steps compares their counts.
void collect(const std::vector<Node>& seq, std::vector<const Node*>& out, std::vector<std::string>& labels,
             std::vector<std::string>& gotos) {
    for (const Node& n : seq) {
        out.push_back(&n);
        if (n.kind == Kind::Label) labels.push_back(n.text);
        if (n.kind == Kind::Goto) gotos.push_back(n.text);
        for (const Arm& a : n.arms) {
            if (!a.label.empty()) labels.push_back(a.label);
            collect(a.body, out, labels, gotos);
        }
    }
}

// A closed step's model: internal steps only, entered at its head and left
// at its end (its gotos stay inside, no goto from outside leads in).
void check_closed_steps(const State& s, std::vector<std::string>& errors) {
    std::vector<const Node*> all;
    std::vector<std::string> labels, gotos;
    // The whole-body lists also hold the nodes, labels and gotos inside each closed step, because
    // collect descends into its arms.
    collect(s.body.nodes, all, labels, gotos);
    for (const Node* c : all) {
        if (c->kind != Kind::Closed) continue;
        std::vector<const Node*> inner;
        std::vector<std::string> in_labels, in_gotos;
        // The closed step's model is its first arm's body.
        collect(c->arms[0].body, inner, in_labels, in_gotos);
        // Any bus step, exit, next-state, privilege test, nested closed step or node with a
        // t_value of 0 or more fails; break keeps it to one report per closed step.
        for (const Node* n : inner)
            if (n->kind == Kind::Bus || n->kind == Kind::Exit || n->kind == Kind::NextState || n->kind == Kind::Priv ||
                n->kind == Kind::Closed || n->t_value >= 0) {
                errors.push_back(s.name + ": the model of " + c->text + " holds a step that is not internal work");
                break;
            }
        // A goto inside the model whose label is not defined inside it leaves the model.
        for (const std::string& g : in_gotos)
            if (std::find(in_labels.begin(), in_labels.end(), g) == in_labels.end())
                errors.push_back(s.name + ": the model of " + c->text + " leaves by goto " + g);
        // The whole-body count includes the model's own gotos, so a larger total means some goto
        // from outside targets this label. For example, three gotos to L in the body with two of
        // them in the model gives one report.
        for (const std::string& l : in_labels)
            if (std::count(gotos.begin(), gotos.end(), l) > std::count(in_gotos.begin(), in_gotos.end(), l))
                errors.push_back(s.name + ": a goto from outside leads into the model of " + c->text + " at " + l);
    }
}

}  // namespace

// Order: body structure, resume numbers, labels, then the lowered graph; the graph checks run only
// once every goto resolves to a label.
void check_state(const State& s, std::vector<std::string>& errors) {
    std::vector<const Node*> bus;
    std::vector<std::string> labels;
    int misplaced_priv = 0;
    walk(s.body.nodes, true, bus, labels, misplaced_priv);
    if (misplaced_priv) errors.push_back(s.name + ": a privilege test that is not the first step of the body");

    // Resume numbers: 1 to the highest, each reserved by exactly one step.
    std::vector<int> numbers;
    for (const Node* n : bus) {
        // A redo of 0 means the numbering never assigned this step a pair.
        if (n->redo == 0) {
            errors.push_back(s.name + ": a bus step that no path reaches");
            continue;
        }
        // Plain step 3/4 passes; 4/5 fails the odd test; 3/5 fails the pair test. A locked read is
        // held only to an odd redo here.
        if (n->redo % 2 != 1 || (n->lock == Lock::None && n->cont != n->redo + 1))
            errors.push_back(s.name + ": resume pair " + std::to_string(n->redo) + "/" + std::to_string(n->cont) +
                             " is not (k, k + 1) with k odd");
        if (n->lock == Lock::Write && n->cont != n->redo + 3)
            errors.push_back(s.name + ": locked write " + std::to_string(n->redo) + "/" + std::to_string(n->cont) +
                             " is not (k, k + 3)");
        // All reserved numbers are pooled so that gaps and repeats across steps show up after
        // sorting.
        for (int k : reserved(*n)) numbers.push_back(k);
    }
    // After sorting the pool must read exactly 1, 2, 3 and so on. For example, pairs 1/2, 3/4, 3/4
    // sort to 1 2 3 3 4 4, and index 3 holds 3 instead of 4.
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size(); i++)
        if (numbers[i] != int(i + 1)) {
            errors.push_back(s.name + ": resume numbers are not 1 to " + std::to_string(s.highest) +
                             " without gaps or repeats");
            break;
        }
    // The recorded highest number must equal the count of reserved numbers, which, when the gap
    // check passes, is also the largest of them.
    if (s.highest != int(numbers.size()))
        errors.push_back(s.name + ": highest resume number " + std::to_string(s.highest) + " does not match " +
                         std::to_string(bus.size()) + " bus steps");

    // Sorting puts equal names side by side; a name defined three times is reported twice.
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); i++)
        if (sorted[i] == sorted[i - 1]) errors.push_back(s.name + ": label " + sorted[i] + " defined twice");
    // rfind with position 0 is a starts-with test: names beginning with redo_ or cont_ are
    // reserved.
    for (const std::string& l : sorted)
        if (l.rfind("redo_", 0) == 0 || l.rfind("cont_", 0) == 0)
            errors.push_back(s.name + ": label " + l + " clashes with the resume labels");

    Cfg g = lower(s);
    for (const std::string& t : g.unknown_gotos) errors.push_back(s.name + ": goto to unknown label " + t);
    // An unresolved goto leaves the graph without that edge, so the later walks would give
    // misleading results.
    if (!g.unknown_gotos.empty()) return;
    // Running off the end of the body: reachable from the first step?
    std::vector<char> seen(g.items.size(), 0);
    // Reachability from item 0, the first step, by an explicit stack and a seen set.
    std::vector<int> todo{0};
    while (!todo.empty()) {
        int j = todo.back();
        todo.pop_back();
        if (seen[size_t(j)]) continue;
        seen[size_t(j)] = 1;
        todo.insert(todo.end(), g.items[size_t(j)].next.begin(), g.items[size_t(j)].next.end());
    }
    // The last item stands for running off the end of the body; if the walk marked it, some path
    // falls off without an exit.
    if (seen.back()) errors.push_back(s.name + ": a path runs past the end without an exit");
    check_locked_pairs(s, g, errors);
    check_closed_steps(s, errors);
    // Errors from walk_paths are reported here once; check_table_row skips rows whose walk failed.
    for (const std::string& e : walk_paths(s).errors) errors.push_back(s.name + ": " + e);
}

// Scans the template text left to right: @...@ tokens must be known placeholders, identifiers must
// be in known, numbers are skipped, and quotes, # and comment openers are rejected; then
// whole-word keywords are searched and the leading tab is checked.
void check_template_identifiers(const State& s, const std::string& body, const std::set<std::string>& known,
                                std::vector<std::string>& errors) {
    static const std::set<std::string> placeholders = {"@RX@", "@RY@", "@RXA@", "@RYA@", "@N@", "@END@"};
    size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c == '@') {
            size_t e = body.find('@', i + 1);
            // An @ with no closing @ takes the rest of the body as its token, which never matches,
            // and the scan then ends.
            std::string p = e == std::string::npos ? body.substr(i) : body.substr(i, e - i + 1);
            if (!placeholders.count(p)) errors.push_back(s.name + ": unknown placeholder " + p);
            i = e == std::string::npos ? body.size() : e + 1;
        } else if (ident_start(c)) {
            size_t e = i;
            while (e < body.size() && ident_char(body[e])) e++;
            std::string id = body.substr(i, e - i);
            // An identifier directly followed by @N@, longer than one character and ending in an
            // underscore, such as loop_@N@, is a label prefix and exempt from known; the @N@
            // itself is scanned next as a placeholder.
            bool is_label = body.compare(e, 3, "@N@") == 0 && id.size() > 1 && id.back() == '_';
            if (!is_label && !known.count(id)) errors.push_back(s.name + ": unknown identifier " + id);
            i = e;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < body.size() && std::isalnum(static_cast<unsigned char>(body[i]))) i++;
        } else {
            // Digits start a number that absorbs any following letters and digits, so 0x1F or 10u
            // is skipped whole; other characters are only checked for forbidden tokens.
            if (c == '"' || c == '#' || c == '\'')
                errors.push_back(s.name + ": template holds a string, character or preprocessor token");
            if (c == '/' && i + 1 < body.size() && (body[i + 1] == '/' || body[i + 1] == '*'))
                errors.push_back(s.name + ": template holds a comment");
            i++;
        }
    }
    // These words are rejected even if known holds them. The boundary tests keep words like double
    // from matching do: after d-o comes u, an identifier character.
    for (const char* word : {"switch", "return", "while", "for", "do"}) {
        std::string w(word);
        size_t p = 0;
        while ((p = body.find(w, p)) != std::string::npos) {
            bool left = p == 0 || !ident_char(body[p - 1]);
            size_t q = p + w.size();
            bool right = q >= body.size() || !ident_char(body[q]);
            if (left && right) errors.push_back(s.name + ": template uses " + w);
            p = q;
        }
    }
    // An empty template fails here too.
    if (body.empty() || body[0] != '\t') errors.push_back(s.name + ": template does not begin with a tab");
}

// Only states with a template are compared, pairwise in state order, with a first before b.
void check_decode_overlaps(const std::vector<const State*>& in_state_order, std::vector<std::string>& errors) {
    std::vector<const State*> recs;
    for (const State* s : in_state_order)
        if (s->has_template) recs.push_back(s);
    auto describe = [](const State* s) {
        char buf[32];
        snprintf(buf, sizeof buf, " %04x/%04x", s->value, s->mask);
        return "state " + std::to_string(s->number) + " " + s->name + buf;
    };
    for (size_t i = 0; i < recs.size(); i++)
        for (size_t j = i + 1; j < recs.size(); j++) {
            const State *a = recs[i], *b = recs[j];
            // Bits fixed by both masks that differ in value mean no opcode can match both records.
            if ((a->value ^ b->value) & a->mask & b->mask) continue;  // no opcode matches both
            // The earlier record must fix every bit the later one fixes and more. For example, a
            // 4e70/ffff before b 4e00/ff00: shared mask ff00, values agree there, ff00 equals b's
            // mask and the masks differ, so it passes; in the opposite order it is reported.
            bool a_narrower = (a->mask & b->mask) == b->mask && a->mask != b->mask;
            if (!a_narrower)
                errors.push_back("decode records overlap: " + describe(a) + " and " + describe(b) +
                                 "; the earlier must be strictly more specific");
        }
}

namespace {

// Accepts only one to nine characters, each a digit of the base, so no sign, 0x prefix or blank is
// taken.
bool parse_int(const std::string& t, int base, int& out) {
    if (t.empty() || t.size() > 9) return false;
    for (char c : t)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    out = int(std::stol(t, nullptr, base));
    return true;
}

// "6", "38+2n" or "76-136".
bool parse_cycle_alt(const std::string& t, CycleAlt& c) {
    // A + makes a linear alternative even if a - also appears.
    size_t plus = t.find('+'), dash = t.find('-');
    if (plus != std::string::npos) {
        c.kind = CycleAlt::Kind::Linear;
        // For 38+2n: plus is 2, the length 5 exceeds 4, the last character is n, a is 38 and the
        // one character between them gives b 2, which must be above zero.
        return t.size() > plus + 2 && t.back() == 'n' && parse_int(t.substr(0, plus), 10, c.a) &&
               parse_int(t.substr(plus + 1, t.size() - plus - 2), 10, c.b) && c.b > 0;
    }
    if (dash != std::string::npos) {
        c.kind = CycleAlt::Kind::Range;
        // 76-136 gives a 76 and b 136; the low end must be below the high end.
        return parse_int(t.substr(0, dash), 10, c.a) && parse_int(t.substr(dash + 1), 10, c.b) && c.a < c.b;
    }
    c.kind = CycleAlt::Kind::Fixed;
    return parse_int(t, 10, c.a);
}

}  // namespace

// Returns false only when the file cannot be opened; a bad line is reported and dropped while
// later lines are still read, so callers must also look at errors.
bool read_table(const std::string& path, std::vector<TableRow>& rows, std::vector<std::string>& errors) {
    std::ifstream in(path);
    if (!in) {
        errors.push_back("cannot read the state table " + path);
        return false;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        size_t hash = line.find('#');
        // Everything from # on is a comment; a line left empty gives no fields and is skipped.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        // Six fields: state, name, value, mask, cycles and highest resume number; any further
        // tokens are attributes or accesses.
        std::string f[6];
        int n = 0;
        while (n < 6 && ls >> f[n]) n++;
        std::vector<std::string> more;
        for (std::string t; ls >> t;) more.push_back(t);
        if (n == 0) continue;
        std::string where = path + ":" + std::to_string(lineno);
        if (n != 6) {
            errors.push_back(where + ": expected 6 fields");
            continue;
        }
        TableRow r;
        r.where = where;
        r.name = f[1];
        // A - leaves value, mask or highest unparsed; check_table_row compares these only when
        // they are 0 or more.
        bool ok = parse_int(f[0], 10, r.state) && (f[2] == "-" || parse_int(f[2], 16, r.value)) &&
                  (f[3] == "-" || parse_int(f[3], 16, r.mask)) && (f[5] == "-" || parse_int(f[5], 10, r.highest));
        if (!ok) {
            errors.push_back(where + ": state, value, mask or highest resume number is not a number");
            continue;
        }
        if (f[4] != "-") {
            r.cycles_text = f[4];
            std::istringstream cs(f[4]);
            // getline drops a trailing empty piece, so 6/ yields only 6 and the explicit test
            // below catches it; an empty piece in the middle fails parse_cycle_alt.
            for (std::string c; std::getline(cs, c, '/');) {
                CycleAlt alt;
                if (!parse_cycle_alt(c, alt)) {
                    errors.push_back(where + ": cycles \"" + c + "\" are not N, N+Mn or N-M");
                    ok = false;
                }
                // A failing alternative is still pushed, but ok is false, so the row is dropped.
                r.cycles.push_back(alt);
            }
            if (f[4].back() == '/' || r.cycles.empty()) {
                errors.push_back(where + ": cycles \"" + f[4] + "\" have an empty alternative");
                ok = false;
            }
        }
        // Tokens holding = are attributes, all others accesses.
        for (const std::string& t : more) (t.find('=') != std::string::npos ? r.attributes : r.accesses).push_back(t);
        std::vector<std::vector<std::string>> expanded;
        std::string why;
        // The expansion only validates the accesses here; check_table_row expands them again.
        if (!expand_accesses(r.accesses, expanded, why)) {
            errors.push_back(where + ": " + why);
            ok = false;
        }
        if (ok) rows.push_back(r);
    }
    return true;
}

// Expands a table access list into every access sequence it allows, as sorted distinct lists.
bool expand_accesses(const std::vector<std::string>& tokens, std::vector<std::vector<std::string>>& out,
                     std::string& error) {
    using Paths = std::vector<std::vector<std::string>>;
    // Whole alternatives, separated by "/": each expanded on its own.
    auto slash = std::find(tokens.begin(), tokens.end(), "/");
    // At the first / the head is expanded alone and the tail recursively, so later slashes split
    // it further; the union is sorted and deduplicated.
    if (slash != tokens.end()) {
        Paths first, rest;
        std::vector<std::string> head(tokens.begin(), slash), tail(slash + 1, tokens.end());
        if (head.empty() || tail.empty()) {
            error = "an empty access list beside a /";
            return false;
        }
        if (!expand_accesses(head, first, error) || !expand_accesses(tail, rest, error)) return false;
        first.insert(first.end(), rest.begin(), rest.end());
        std::sort(first.begin(), first.end());
        first.erase(std::unique(first.begin(), first.end()), first.end());
        out = first;
        return true;
    }
    auto extend = [](const Paths& from, const Paths& tails) {
        Paths r;
        for (const auto& p : from)
            for (const auto& t : tails) {
                r.push_back(p);
                r.back().insert(r.back().end(), t.begin(), t.end());
            }
        return r;
    };
    Paths all(1), group;
    bool in_group = false;
    for (std::string t : tokens) {
        // Braces may sit on a token, as in {R, W} or {R}; a bare brace empties the token and only
        // opens or closes the group.
        bool open = !t.empty() && t.front() == '{';
        if (open) t.erase(0, 1);
        bool close = !t.empty() && t.back() == '}';
        if (close) t.pop_back();
        if (open) {
            if (in_group) {
                error = "loop groups { } do not nest";
                return false;
            }
            in_group = true;
            group.assign(1, {});
        }
        if (!t.empty()) {
            Paths alts;
            std::istringstream ts(t);
            // R|W offers alternatives at one position; every path so far is extended by each.
            for (std::string a; std::getline(ts, a, '|');) {
                if (a.empty()) {
                    error = "empty alternative in the access " + t;
                    return false;
                }
                alts.push_back({a});
            }
            if (in_group)
                group = extend(group, alts);
            else
                all = extend(all, alts);
        }
        if (close) {
            if (!in_group) {
                error = "a loop group closes that was not opened";
                return false;
            }
            in_group = false;
            // A group is repeated 0, 1 or 2 times, as walk_paths takes a data-counted loop. For R
            // {P|W}: the group is [P] and [W], the repetitions are empty, two single ones and four
            // double ones, so seven paths each begin with R.
            Paths once = extend(Paths(1), group), twice = extend(group, group), reps = Paths(1);
            reps.insert(reps.end(), once.begin(), once.end());
            reps.insert(reps.end(), twice.begin(), twice.end());
            all = extend(all, reps);
        }
    }
    if (in_group) {
        error = "a loop group is not closed";
        return false;
    }
    // check_table_row compares this list with walk_paths's as whole vectors, so order and
    // duplicates both count.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    out = all;
    return true;
}

namespace {

// For 38+2n: 38, 40 and 42 are covered; 39 and 36 are not.
bool covers(const CycleAlt& c, int v) {
    switch (c.kind) {
        case CycleAlt::Kind::Fixed: return v == c.a;
        case CycleAlt::Kind::Linear: return v >= c.a && (v - c.a) % c.b == 0;
        case CycleAlt::Kind::Range: return v >= c.a && v <= c.b;
    }
    return false;
}

// Every alternative must be met by the paths: a fixed total by a path of
// that length, a linear one by its first three terms, a range by both ends.
bool met(const CycleAlt& c, const std::vector<int>& got) {
    // binary_search needs got ascending, which walk_paths gives for its totals.
    auto has = [&](int v) { return std::binary_search(got.begin(), got.end(), v); };
    switch (c.kind) {
        case CycleAlt::Kind::Fixed: return has(c.a);
        // For 38+2n the paths must include 38, 40 and 42, matching loop passes 0, 1 and 2.
        case CycleAlt::Kind::Linear: return has(c.a) && has(c.a + c.b) && has(c.a + 2 * c.b);
        case CycleAlt::Kind::Range: return has(c.a) && has(c.b);
    }
    return false;
}

// Paths are joined by " / " and tokens within a path by single spaces, in the table's own
// notation.
std::string join_paths(const std::vector<std::vector<std::string>>& ps) {
    std::string out;
    for (const auto& p : ps) {
        out += out.empty() ? "" : " / ";
        for (size_t i = 0; i < p.size(); i++) out += (i ? " " : "") + p[i];
    }
    return out;
}

}  // namespace

// Name always compared; value, mask and highest only where the table gives a number 0 or more;
// cycles and accesses only when the table lists them.
void check_table_row(const State& s, const TableRow& r, std::vector<std::string>& errors) {
    if (s.name != r.name) errors.push_back(r.where + ": state is named " + s.name + ", table says " + r.name);
    if (r.value >= 0 && int(s.value) != r.value) errors.push_back(r.where + ": decode value differs");
    if (r.mask >= 0 && int(s.mask) != r.mask) errors.push_back(r.where + ": decode mask differs");
    if (r.highest >= 0 && s.highest != r.highest)
        errors.push_back(r.where + ": highest resume number " + std::to_string(s.highest) + ", table says " +
                         std::to_string(r.highest));
    if (r.cycles.empty() && r.accesses.empty()) return;
    Paths p = walk_paths(s);
    // A failed walk has no totals or lists to compare.
    if (!p.errors.empty()) return;  // reported by check_state
    if (!r.cycles.empty()) {
        // Two directions: each computed total must fall under some table alternative, and each
        // alternative must be met by the totals.
        bool ok = std::all_of(p.cycles.begin(), p.cycles.end(), [&](int v) {
            return std::any_of(r.cycles.begin(), r.cycles.end(), [&](const CycleAlt& c) { return covers(c, v); });
        });
        ok = ok && std::all_of(r.cycles.begin(), r.cycles.end(), [&](const CycleAlt& c) { return met(c, p.cycles); });
        if (!ok) {
            std::string got;
            for (int v : p.cycles) got += (got.empty() ? "" : "/") + std::to_string(v);
            errors.push_back(r.where + ": " + s.name + " takes " + got + " cycles, table says " + r.cycles_text);
        }
    }
    if (!r.accesses.empty()) {
        std::vector<std::vector<std::string>> expected;
        std::string why;
        // The return value is ignored because read_table keeps only rows whose accesses expanded.
        expand_accesses(r.accesses, expected, why);
        if (p.accesses != expected)
            errors.push_back(r.where + ": " + s.name + " makes the accesses " + join_paths(p.accesses) +
                             ", table says " + join_paths(expected));
    }
}

}  // namespace gen
