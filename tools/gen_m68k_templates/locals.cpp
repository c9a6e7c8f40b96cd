// Full handlers on a local copy of the record's fields: the field analysis
// of a handler's text and the handler printed around the copy.
//
// Between two steps of a handler stands a bus access whose slow path calls
// the board's callback; the compiler must then assume every field of the
// device's record may have changed, so a handler that works on the record
// itself stores and reloads its fields around every access. A handler works
// instead on a local copy that no callback can reach, and stores the fields
// it wrote to the device only where someone can look: before a callback
// (which may read them) and at every way out (a yield, an address error, the
// privilege test, the end of the instruction). An access that goes to the
// callbacks hands the rest of the instruction to the twin, entered at that
// access; only a locked access calls the bus itself and takes back the
// fields the bus hand-over names, as compiled code does.
#include "locals.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace gen {

namespace {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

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

// The position after the bracket group that opens at i (t[i] is open).
size_t skip_group(const std::string& t, size_t i, char open, char close) {
    int depth = 0;
    for (; i < t.size(); i++) {
        if (t[i] == open) depth++;
        if (t[i] == close && --depth == 0) return i + 1;
    }
    return t.size();
}

size_t skip_space(const std::string& t, size_t i) {
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) i++;
    return i;
}

// Whether the text at i assigns to what stands before it (=, op=, ++, --).
bool assignment_at(const std::string& t, size_t i) {
    if (i >= t.size()) return false;
    if (t.compare(i, 2, "++") == 0 || t.compare(i, 2, "--") == 0) return true;
    if (t[i] == '=') return i + 1 >= t.size() || t[i + 1] != '=';
    for (const char* op : {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="})
        if (t.compare(i, std::char_traits<char>::length(op), op) == 0) return true;
    return false;
}

// Whether the field named at [b, e) of t is written there: an assignment
// after it (past an index), or ++, -- or & (its address) right before its
// record access.
bool written_at(const std::string& t, size_t b, size_t e) {
    size_t a = skip_space(t, e);
    if (a < t.size() && t[a] == '[') a = skip_space(t, skip_group(t, a, '[', ']'));
    if (assignment_at(t, a)) return true;
    size_t p = b;
    if (p >= 2 && t.compare(p - 2, 2, "->") == 0) {
        p -= 2;
        while (p > 0 && (ident_char(t[p - 1]) || t[p - 1] == '(' || t[p - 1] == ')')) p--;
    }
    if (p >= 2 && (t.compare(p - 2, 2, "++") == 0 || t.compare(p - 2, 2, "--") == 0)) return true;
    return p >= 1 && t[p - 1] == '&' && (p < 2 || (!ident_char(t[p - 2]) && t[p - 2] != ')' && t[p - 2] != '&'));
}

// Whether the field named before e is only stored there: a plain '='
// right after it (no index, no compound operator).
bool plain_assignment_at(const std::string& t, size_t e) {
    size_t a = skip_space(t, e);
    return a < t.size() && t[a] == '=' && (a + 1 >= t.size() || t[a + 1] != '=');
}

// The arguments of the call whose '(' is at open.
std::vector<std::string> call_arguments(const std::string& t, size_t open) {
    std::vector<std::string> args;
    size_t end = skip_group(t, open, '(', ')') - 1, from = open + 1;
    int depth = 0;
    for (size_t i = open + 1; i < end; i++) {
        if (t[i] == '(' || t[i] == '[') depth++;
        if (t[i] == ')' || t[i] == ']') depth--;
        if (t[i] == ',' && depth == 0) {
            args.push_back(t.substr(from, i - from));
            from = i + 1;
        }
    }
    args.push_back(t.substr(from, end - from));
    return args;
}

// Identifiers of the handler language that may stand before '(' without
// being a definition: statements, the access marks, and the bus accesses,
// which a local handler redirects itself. The compiler's __builtin_
// functions work on their arguments alone.
const std::set<std::string> NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "M68K_ACCESS", "M68K_BUS_RD",
                                         "M68K_BUS_WR"};

// What the handler environment's register placeholders read (handler_env.h).
const std::pair<const char*, const char*> PLACEHOLDERS[] = {
    {"M68K_RX", "S->m_irdi"},
    {"M68K_RY", "S->m_irdi"},
    {"M68K_RXA", "S->m_irdi S->m_sp"},
    {"M68K_RYA", "S->m_irdi S->m_sp"},
};

void read_source(const std::string& source, Definitions& d) {
    const std::string t = strip_comments(source);
    std::istringstream in(t);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::string define = "#define ", inline_head = "static inline ";
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        if (l.compare(0, define.size(), define) == 0) {
            size_t b = define.size(), e = b;
            while (e < l.size() && ident_char(l[e])) e++;
            std::string name = l.substr(b, e - b), body = l.substr(e);
            while (!body.empty() && body.back() == '\\' && i + 1 < lines.size()) body += "\n" + lines[++i];
            std::vector<std::string> params;
            if (e < l.size() && l[e] == '(') {
                size_t close = l.find(')', e);
                std::stringstream ps(l.substr(e + 1, close - e - 1));
                for (std::string p; std::getline(ps, p, ',');) {
                    size_t pb = skip_space(p, 0), pe = pb;
                    while (pe < p.size() && ident_char(p[pe])) pe++;
                    params.push_back(p.substr(pb, pe - pb));
                }
                body = l.substr(close + 1) + body.substr(l.size() - e);
            }
            for (size_t k = 0; k < params.size(); k++)
                for (size_t at = body.find(params[k]); at != std::string::npos; at = body.find(params[k], at + 1)) {
                    size_t after = at + params[k].size();
                    if ((at > 0 && ident_char(body[at - 1])) || (after < body.size() && ident_char(body[after])))
                        continue;
                    size_t a = after;
                    while (a < body.size() && (body[a] == ')' || body[a] == ' ')) a++;
                    if (assignment_at(body, a)) d.assigned_params[name].insert(k);
                }
            d.text[name] = body;
        } else if (l.compare(0, inline_head.size(), inline_head) == 0) {
            size_t open = l.find('(');
            if (open == std::string::npos) continue;
            size_t e = open;
            while (e > 0 && l[e - 1] == ' ') e--;
            size_t b = e;
            while (b > 0 && ident_char(l[b - 1])) b--;
            std::string name = l.substr(b, e - b), body;
            // The body: from the first '{' to its matching '}'.
            int depth = 0;
            bool opened = false;
            for (size_t k = i; k < lines.size(); k++) {
                const std::string& bl = k == i ? l.substr(l.find(')', open) + 1) : lines[k];
                for (char c : bl) {
                    if (c == '{') depth++, opened = true;
                    if (c == '}') depth--;
                }
                body += bl + "\n";
                if (opened && depth == 0) {
                    i = k;
                    break;
                }
            }
            d.text[name] = body;
        }
    }
}

struct Scanner {
    const Definitions& d;
    FieldUse& use;
    std::set<std::string> seen;
    bool unknown_call = false;

    void mark_written(const std::string& t) {
        for (size_t i = 0; i < t.size(); i++) {
            if (!ident_start(t[i]) || (i > 0 && ident_char(t[i - 1]))) continue;
            size_t e = i;
            while (e < t.size() && ident_char(t[e])) e++;
            std::string id = t.substr(i, e - i);
            if (d.fields.count(id)) use.written.insert(id), use.read.insert(id);
            i = e - 1;
        }
    }

    void scan(const std::string& t, bool top) {
        for (size_t i = 0; i < t.size(); i++) {
            if (!ident_start(t[i]) || (i > 0 && ident_char(t[i - 1]))) continue;
            size_t e = i;
            while (e < t.size() && ident_char(t[e])) e++;
            const std::string id = t.substr(i, e - i);
            size_t after = skip_space(t, e);
            bool call = after < t.size() && t[after] == '(';
            if (d.fields.count(id)) {
                use.touched.insert(id);
                if (written_at(t, i, e)) use.written.insert(id);
                if (!plain_assignment_at(t, e)) use.read.insert(id);
                if (!top && d.array_fields.count(id)) use.hidden_arrays.insert(id);
            } else if (d.text.count(id)) {
                auto ap = d.assigned_params.find(id);
                if (call && ap != d.assigned_params.end()) {
                    std::vector<std::string> args = call_arguments(t, after);
                    for (size_t k : ap->second)
                        if (k < args.size()) mark_written(args[k]);
                }
                if (seen.insert(id).second) scan(d.text.at(id), false);
            } else if (call && !NOT_CALLS.count(id) && id.compare(0, 10, "__builtin_") != 0 &&
                       !std::isdigit(static_cast<unsigned char>(id[0])))
                unknown_call = true;
            i = e - 1;
        }
    }
};

std::string replace_field(const std::string& t, const std::string& from, const std::string& to) {
    std::string r;
    for (size_t i = 0; i < t.size();) {
        size_t at = t.find(from, i);
        if (at == std::string::npos) {
            r += t.substr(i);
            break;
        }
        size_t e = at + from.size();
        bool whole = (at == 0 || !ident_char(t[at - 1])) && (e >= t.size() || !ident_char(t[e]));
        r += t.substr(i, at - i) + (whole ? to : from);
        i = e;
    }
    return r;
}

}  // namespace

Definitions read_definitions(const Sources& src) {
    Definitions d;
    read_source(src.ops, d);
    read_source(src.names, d);
    for (const auto& p : PLACEHOLDERS) d.text[p.first] = p.second;
    const std::string regs = strip_comments(src.regs);
    for (size_t i = 0; i + 2 < regs.size(); i++)
        if (regs.compare(i, 2, "m_") == 0 && (i == 0 || !ident_char(regs[i - 1]))) {
            size_t e = i;
            while (e < regs.size() && ident_char(regs[e])) e++;
            d.fields.insert(regs.substr(i, e - i));
            if (e < regs.size() && regs[e] == '[') d.array_fields.insert(regs.substr(i, e - i));
            i = e;
        }
    return d;
}

FieldUse field_use(const std::string& text, const Definitions& d) {
    FieldUse u;
    Scanner sc{d, u, {}, false};
    sc.scan(text, true);
    if (sc.unknown_call) u.hidden_arrays.insert("(a call the analysis does not know)");
    return u;
}

namespace {

const char* const LEAVE = "goto m68k_leave_;";
const char* const END = "goto m68k_end_;";
const char* const ACCESS = "M68K_ACCESS(";

// What some path (mw) and every path (mu) to a point of the handler has
// written to the copy.
struct Written {
    bool reached = false;
    std::set<std::string> mw, mu;
};

// A place where the device's record can be seen: an exit or an access.
struct Site {
    enum Kind { Leave, End, Access } kind;
    size_t length;
    Written at;
};

struct Flow {
    const std::string& body;
    const Definitions& d;
    std::map<size_t, Site>* sites = nullptr;  // recorded in the last pass only
    std::set<std::string> exposed;           // read before every path wrote them

    void effect(const std::string& line, Written& w, bool conditional) {
        FieldUse u = field_use(line, d);
        for (const std::string& f : u.read)
            if (!w.mu.count(f)) exposed.insert(f);
        for (const std::string& f : u.written) {
            w.mw.insert(f);
            if (!conditional) w.mu.insert(f);
        }
    }
    void site(size_t at, Site::Kind k, size_t length, const Written& w) {
        if (sites) (*sites)[at] = Site{k, length, w};
    }

    // Runs the text of one node from its entry state w; false when it does
    // not fall through (it ends in an exit).
    bool run(size_t from, size_t to, Written& w) {
        struct Block {
            Written before;
            bool left = false;
        };
        std::vector<Block> blocks;
        bool conditional_next = false, falls = true;
        for (size_t b = from; b < to;) {
            size_t e = body.find('\n', b);
            if (e == std::string::npos || e > to) e = to;
            const size_t lead = skip_space(body, b);
            const std::string t = body.substr(lead, e - lead);
            const size_t line_start = b;
            b = e + 1;
            if (t.empty() || t.back() == ':' || (t.size() > 2 && t.compare(t.size() - 2, 2, ":;") == 0)) continue;
            const bool closes = t[0] == '}', opens = t.back() == '{';
            if (closes && !blocks.empty()) {
                Block blk = blocks.back();
                blocks.pop_back();
                if (blk.left) {
                    w = blk.before;
                } else {
                    w.mu = blk.before.mu;
                }
            }
            // Inside a block its statements are certain; leaving the block
            // takes back what every path had written before it.
            const bool conditional = conditional_next;
            conditional_next = false;
            size_t at;
            if ((at = body.find(LEAVE, lead)) < e || (at = body.find(END, lead)) < e) {
                const bool leave = body.compare(at, std::strlen(LEAVE), LEAVE) == 0;
                site(at, leave ? Site::Leave : Site::End, std::strlen(leave ? LEAVE : END), w);
                if (blocks.empty())
                    falls = false;
                else
                    blocks.back().left = true;
                continue;
            }
            if (t.compare(0, std::strlen(ACCESS), ACCESS) == 0) {
                site(line_start, Site::Access, 0, w);
                continue;
            }
            const bool test = t.compare(0, 3, "if(") == 0 || t.compare(0, 8, "} else i") == 0;
            effect(t, w, conditional || test);
            if (test && !opens && t.back() == ')') conditional_next = true;
            if (opens) blocks.push_back(Block{w, false});
        }
        return falls;
    }
};

bool merge(Written& into, const Written& w) {
    if (!into.reached) {
        into = w;
        into.reached = true;
        return true;
    }
    size_t mw = into.mw.size(), mu = into.mu.size();
    into.mw.insert(w.mw.begin(), w.mw.end());
    for (auto it = into.mu.begin(); it != into.mu.end();)
        it = w.mu.count(*it) ? std::next(it) : into.mu.erase(it);
    return into.mw.size() != mw || into.mu.size() != mu;
}

}  // namespace

std::string local_full_handler(const State& s, const Definitions& d) {
    const std::string twin = s.name.substr(0, s.name.size() - 3) + "_resume";
    FullExits exits;
    exits.leave = LEAVE;
    exits.end = END;
    exits.access_mark = "M68K_ACCESS";
    NodeSpans spans;
    std::string body = print_full_body(s, exits, &spans);
    FieldUse u = field_use(body, d);
    if (!u.hidden_arrays.empty()) return "";
    for (const std::string& f : d.array_fields) body = replace_field(body, "S->" + f, "P->" + f);
    // The spans still hold: "S->" and "P->" are as long.

    // What every point of the flow graph may and must have written.
    Cfg g = lower(s);
    std::vector<Written> in(g.items.size());
    in[0].reached = true;
    Flow flow{body, d, nullptr, {}};
    auto step = [&](size_t i, Written w) {
        const Cfg::Item& it = g.items[i];
        if (it.op == Cfg::Op::Branch) flow.effect("S->m_t", w, true);
        auto sp = it.node ? spans.find(it.node) : spans.end();
        bool falls = true;
        if (sp != spans.end() && sp->second.first < sp->second.second)
            falls = flow.run(sp->second.first, sp->second.second, w);
        if (it.op == Cfg::Op::Exit) falls = false;
        return std::make_pair(falls, w);
    };
    std::vector<size_t> work{0};
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        auto r = step(i, in[i]);
        if (!r.first) continue;
        for (int nx : g.items[i].next)
            if (merge(in[size_t(nx)], r.second)) work.push_back(size_t(nx));
    }
    std::map<size_t, Site> sites;
    flow.sites = &sites;
    flow.exposed.clear();
    for (size_t i = 0; i < g.items.size(); i++)
        if (in[i].reached) step(i, in[i]);
    const Written& fall_off = in.back();

    std::set<std::string> load = flow.exposed;
    auto needs = [&](const Written& w) {
        for (const std::string& f : w.mw)
            if (!w.mu.count(f)) load.insert(f);
    };
    for (const auto& st : sites) needs(st.second.at);
    if (fall_off.reached) needs(fall_off);
    auto local = [&](const std::string& f) { return u.touched.count(f) && !d.array_fields.count(f); };
    auto stores = [&](const Written& w, const char* sep, const char* last) {
        std::string r;
        for (const std::string& f : w.mw)
            if (local(f)) r += "P->" + f + " = L." + f + sep;
        return r + last;
    };
    // Each site takes its own stores, from the last to the first.
    for (auto it = sites.rbegin(); it != sites.rend(); ++it) {
        const Site& st = it->second;
        std::string text;
        switch (st.kind) {
            case Site::Leave: text = "{ " + stores(st.at, "; ", "return; }"); break;
            case Site::End: text = "{ " + stores(st.at, "; ", "M68K_END_INSTRUCTION_OF(P); }"); break;
            case Site::Access:
                text = "#undef M68K_LOCALS_OUT\n#define M68K_LOCALS_OUT() (" + stores(st.at, ", ", "(void)0)") + "\n";
                break;
        }
        body.replace(it->first, st.length, text);
    }
    std::vector<std::string> back;
    for (const std::string& f : handed_over_fields())
        if (local(f)) back.push_back(f);
    std::ostringstream o;
    o << "\n#pragma push_macro(\"M68K_BUS_RD\")\n#pragma push_macro(\"M68K_BUS_WR\")\n#undef M68K_BUS_RD\n"
         "#undef M68K_BUS_WR\n#define M68K_BUS_RD(s, a, m) M68K_LOCAL_RD((a), (m))\n"
         "#define M68K_BUS_WR(s, a, d, m) M68K_LOCAL_WR((a), (d), (m))\n#define M68K_LOCALS_IN() (";
    for (const std::string& f : back) o << "L." << f << " = P->" << f << ", ";
    o << "(void)0)\n#define M68K_TWIN " << twin << "\nvoid " << twin << "(m68000_cpu& cpu);\n"
      << "void " << s.name << "(m68000_cpu& cpu)\n{\n\tm68k_regs* const P = &cpu;\n\tm68k_regs L;\n"
      << "\tm68k_regs* const S = &L;\n\tu16 m68k_redo_ = 0;\n\t(void)m68k_redo_;\n";
    for (const std::string& f : load)
        if (local(f)) o << "\tL." << f << " = P->" << f << ";\n";
    o << body << "\n";
    if (fall_off.reached) o << "\t" << stores(fall_off, "; ", "return;") << "\n";
    o << "}\n#undef M68K_LOCALS_OUT\n#undef M68K_LOCALS_IN\n#undef M68K_TWIN\n#pragma pop_macro(\"M68K_BUS_RD\")\n"
         "#pragma pop_macro(\"M68K_BUS_WR\")\n";
    return o.str();
}

}  // namespace gen
