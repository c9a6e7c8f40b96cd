// Full handlers on a local copy of the record's fields: the field analysis
// of a handler's statements, its flow over the state's graph, and the
// handler printed around the copy.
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
#include <sstream>

#include "text.h"

namespace gen {

namespace {

// The position after the bracket group that opens at i (t[i] is open).
size_t skip_group(const std::string& t, size_t i, char open, char close) {
    int depth = 0;
    for (; i < t.size(); i++) {
        if (t[i] == open) depth++;
        if (t[i] == close && --depth == 0) return i + 1;
    }
    return t.size();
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
// being a definition: statements, and the bus accesses, which a local
// handler redirects itself. The compiler's __builtin_ functions work on
// their arguments alone.
const std::set<std::string> NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "M68K_BUS_RD", "M68K_BUS_WR"};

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
    RecordFields f = record_fields(src.regs);
    d.fields = f.all;
    d.array_fields = f.arrays;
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

// What some path (mw) and every path (mu) to a point of the handler has
// written to the copy.
struct Written {
    bool reached = false;
    std::set<std::string> mw, mu;
};

// A place where the device's record can be seen: a way out of a node (its
// Way), a normal end, or the access of a bus step.
enum class Site { Privilege, Yield, AddressError, End, Access };
using SiteKey = std::pair<const Node*, Site>;

Site site_of(Way w) {
    switch (w) {
        case Way::Privilege: return Site::Privilege;
        case Way::Yield: return Site::Yield;
        case Way::AddressError: return Site::AddressError;
    }
    return Site::Yield;
}

// Whether a statement of the description is an if statement: what it
// writes, it writes on some paths only.
bool guarded_statement(const std::string& t) {
    const size_t b = skip_space(t, 0);
    size_t e = b;
    while (e < t.size() && ident_char(t[e])) e++;
    return t.compare(b, e - b, "if") == 0 && e - b == 2;
}

// The flow of the copy through a handler's graph: each item's statements (as
// the full handler's printer makes them), what they write, and what they
// read before every path has written it.
struct Flow {
    const Definitions& d;
    std::map<SiteKey, Written>* sites = nullptr;  // recorded in the last pass only
    std::set<std::string> exposed;                // read before every path wrote them
    FieldUse all;                                 // what every statement of the handler reaches

    void effect(const std::string& text, Written& w, bool conditional) {
        FieldUse u = field_use(text, d);
        all.touched.insert(u.touched.begin(), u.touched.end());
        all.hidden_arrays.insert(u.hidden_arrays.begin(), u.hidden_arrays.end());
        for (const std::string& f : u.read)
            if (!w.mu.count(f)) exposed.insert(f);
        for (const std::string& f : u.written) {
            w.mw.insert(f);
            if (!conditional) w.mu.insert(f);
        }
    }
    void site(const Node* n, Site k, const Written& w) {
        if (sites) (*sites)[{n, k}] = w;
    }
    // A test that leaves: the statements before leaving run inside it.
    void way_out(const WayOut& o, const Node* n, Site k, Written& w) {
        effect(o.test, w, true);
        Written inside = w;
        for (const std::string& s : o.before_leaving) effect(s, inside, false);
        site(n, k, inside);
    }

    // Runs one item from its entry state w; false where the way ends there.
    bool run(const Cfg::Item& it, Written& w) {
        if (it.modelled) return true;  // the closed step's statement stands for it
        switch (it.op) {
            case Cfg::Op::Branch: effect("S->m_t", w, true); return true;
            case Cfg::Op::Exit: site(it.node, Site::End, w); return false;
            case Cfg::Op::Leave: {
                if (it.way == Way::Privilege) {
                    way_out(privilege_test(*it.node), it.node, Site::Privilege, w);
                    return true;
                }
                const BusStatements b = bus_statements(*it.node, Form::Full);
                if (it.way == Way::AddressError) {
                    way_out(b.odd_address, it.node, Site::AddressError, w);
                    return true;
                }
                way_out(b.yield, it.node, Site::Yield, w);
                for (const std::string& s : b.between) effect(s, w, false);
                return true;
            }
            case Cfg::Op::Step: {
                const Node& n = *it.node;
                if (n.kind != Kind::Bus) {
                    for (const std::string& s : node_statements(n, Form::Full)) effect(s, w, guarded_statement(s));
                    return true;
                }
                const BusStatements b = bus_statements(n, Form::Full);
                for (const std::string& s : b.setup) effect(s, w, false);
                site(&n, Site::Access, w);
                for (const Guarded& g : b.access) {
                    if (!g.guard.empty()) effect(g.guard, w, true);
                    effect(g.statement, w, !g.guard.empty());
                }
                return true;
            }
            default: return true;
        }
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
    const Cfg g = lower(s);
    Flow flow{d, nullptr, {}, {}};
    // What the handler's statements reach, reached or not.
    for (const Cfg::Item& it : g.items) {
        Written scratch;
        flow.run(it, scratch);
    }
    if (!flow.all.hidden_arrays.empty()) return "";

    // What every point of the flow graph may and must have written.
    std::vector<Written> in(g.items.size());
    in[0].reached = true;
    std::vector<size_t> work{0};
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        Written w = in[i];
        if (!flow.run(g.items[i], w)) continue;
        for (int nx : g.items[i].next)
            if (merge(in[size_t(nx)], w)) work.push_back(size_t(nx));
    }
    std::map<SiteKey, Written> sites;
    flow.sites = &sites;
    flow.exposed.clear();
    for (size_t i = 0; i < g.items.size(); i++)
        if (in[i].reached) {
            Written w = in[i];
            flow.run(g.items[i], w);
        }
    const Written& fall_off = in.back();

    std::set<std::string> load = flow.exposed;
    auto needs = [&](const Written& w) {
        for (const std::string& f : w.mw)
            if (!w.mu.count(f)) load.insert(f);
    };
    for (const auto& st : sites) needs(st.second);
    if (fall_off.reached) needs(fall_off);
    auto local = [&](const std::string& f) { return flow.all.touched.count(f) && !d.array_fields.count(f); };
    auto stores = [&](const Written& w, const char* sep, const char* last) {
        std::string r;
        for (const std::string& f : w.mw)
            if (local(f)) r += "P->" + f + " = L." + f + sep;
        return r + last;
    };
    auto at = [&](const Node& n, Site k) {
        auto it = sites.find({&n, k});
        return it == sites.end() ? Written{} : it->second;
    };
    // Each site takes its own stores.
    FullExits exits;
    exits.leave = [&](const Node& n, Way w) { return "{ " + stores(at(n, site_of(w)), "; ", "return; }"); };
    exits.end = [&](const Node& n) { return "{ " + stores(at(n, Site::End), "; ", "M68K_END_INSTRUCTION_OF(P); }"); };
    exits.access = [&](const Node& n) {
        return std::vector<std::string>{
            "#undef M68K_LOCALS_OUT",
            "#define M68K_LOCALS_OUT() (" + stores(at(n, Site::Access), ", ", "(void)0)"),
            "M68K_ACCESS(" + (n.lock == Lock::None ? std::to_string(n.redo) : std::string("0")) + ");"};
    };
    std::string body = print_full_body(s, exits);
    for (const std::string& f : d.array_fields) body = replace_field(body, "S->" + f, "P->" + f);

    std::vector<std::string> back;
    for (const std::string& f : handed_over_fields())
        if (local(f)) back.push_back(f);
    const std::string twin = twin_name(s.name);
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
