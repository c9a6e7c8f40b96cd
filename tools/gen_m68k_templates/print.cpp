// The three printers of a state's description (template, full handler,
// resumable twin), the access functions and the statement runs that
// templates make as calls.
#include "print.h"

#include <algorithm>
#include <sstream>

#include "cfg.h"

namespace gen {

namespace {

void collect_gotos(const std::vector<Node>& seq, std::vector<std::string>& out) {
    for (const Node& n : seq) {
        if (n.kind == Kind::Goto) out.push_back(n.text);
        for (const Arm& a : n.arms) collect_gotos(a.body, out);
    }
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

const char* default_ssw(Access a) {
    switch (a) {
        case Access::Fetch:
        case Access::ProgReadB: return "SSW_PROGRAM | SSW_R";
        case Access::ReadW:
        case Access::ReadB: return "SSW_DATA | SSW_R";
        case Access::WriteW:
        case Access::WriteB: return "SSW_DATA";
        case Access::CpuRead: return "SSW_CPU | SSW_R";
    }
    return "";
}

bool word_access(Access a) {
    return a == Access::Fetch || a == Access::ReadW || a == Access::WriteW || a == Access::CpuRead;
}

// A bus step that a template makes through its kind's access function.
bool called_access(const Node& n) {
    return access_function_name(n.access) && n.lock == Lock::None && n.ssw < 0 && n.pre_redo.empty() &&
           n.post_yield.empty();
}

struct Printer {
    const State& st;
    Form form;
    std::vector<std::string> used_labels;
    std::ostringstream out;
    bool first = true;
    bool access_function = false;  // printing the body of an access function
    FullExits exits;               // the ways out of a full handler
    NodeSpans* spans = nullptr;    // where each node's text stands

    Printer(const State& s, Form f) : st(s), form(f) { collect_gotos(s.body.nodes, used_labels); }

    std::string subst(const std::string& t) const {
        if (form == Form::Template) return t;
        std::string r = replace_all(t, "@RXA@", "M68K_RXA");
        r = replace_all(r, "@RYA@", "M68K_RYA");
        r = replace_all(r, "@RX@", "M68K_RX");
        r = replace_all(r, "@RY@", "M68K_RY");
        r = replace_all(r, "@N@", "");
        return r;
    }

    void line(int depth, const std::string& text) {
        if (!first) out << '\n';
        first = false;
        out << std::string(size_t(depth), '\t') << text;
    }
    void raw_label(const std::string& name) {
        if (!first) out << '\n';
        first = false;
        out << name << ":;";
    }
    // A local label; one that closes its block takes an empty statement.
    void local_label(const std::string& name, bool closes_block) {
        if (!first) out << '\n';
        first = false;
        out << subst(name + "_@N@") << (closes_block ? ":;" : ":");
    }
    std::string leave() const {
        return access_function ? "return 1;"
               : form == Form::Template ? "goto @END@;"
               : form == Form::Full ? exits.leave
                                    : "return;";
    }

    void print_seq(const std::vector<Node>& seq, int depth) {
        for (size_t i = 0; i < seq.size(); i++) print_node(seq[i], depth, i + 1 == seq.size());
    }

    void print_arm(const Arm& a, int d) {
        if (form == Form::Template && !a.label.empty()) local_label(a.label, a.body.empty());
        print_seq(a.body, d + 1);
    }

    void print_branch(const Node& n, int d) {
        bool two_way = n.arms.size() == 2 && !n.arms[0].otherwise && n.arms[0].value == 0;
        if (two_way) {
            const Arm& zero = n.arms[0];
            const Arm& set = n.arms[1];
            bool zero_printed = !zero.body.empty() || (form == Form::Template && !zero.label.empty());
            bool set_printed = !set.body.empty() || (form == Form::Template && !set.label.empty());
            if (!zero_printed) {
                line(d, "if(S->m_t) {");
                print_arm(set, d);
            } else {
                line(d, "if(!S->m_t) {");
                print_arm(zero, d);
                if (set_printed) {
                    line(d, "} else {");
                    print_arm(set, d);
                }
            }
            line(d, "}");
            return;
        }
        for (size_t i = 0; i < n.arms.size(); i++) {
            const Arm& a = n.arms[i];
            std::string test = "S->m_t == " + std::to_string(a.value);
            if (a.otherwise)
                line(d, i == 0 ? "{" : "} else {");
            else
                line(d, (i == 0 ? "if(" : "} else if(") + test + ") {");
            print_arm(a, d);
        }
        line(d, "}");
    }

    void print_node(const Node& n, int d, bool last) {
        const size_t from = size_t(out.tellp()) + (first ? 0 : 1);
        print_node_text(n, d, last);
        if (spans && n.kind != Kind::Branch) (*spans)[&n] = {from, size_t(out.tellp())};
    }

    void print_node_text(const Node& n, int d, bool last) {
        switch (n.kind) {
            case Kind::Stmt:
            case Kind::Closed: line(d, subst(n.text)); break;
            case Kind::Idle: line(d, "S->m_icount -= " + std::to_string(n.cycles) + ";"); break;
            case Kind::Bus: print_bus(n, d); break;
            case Kind::Branch: print_branch(n, d); break;
            case Kind::Label:
                if (form == Form::Template ||
                    std::find(used_labels.begin(), used_labels.end(), n.text) != used_labels.end())
                    local_label(n.text, last);
                break;
            case Kind::Goto: line(d, subst("goto " + n.text + "_@N@;")); break;
            case Kind::LoopPass: break;
            case Kind::NextState:
                line(d, "S->m_inst_state = S->m_next_state ? (u16)S->m_next_state : S->m_decode_table[S->m_ird];");
                if (form == Form::Twin) line(d, "S->m_inst_substate = 0;");
                break;
            case Kind::Priv:
                line(d, n.text.empty() ? "if(!(S->m_sr & SR_S)) {" : "if(!(S->m_sr & SR_S) && (" + n.text + ")) {");
                line(d + 1, "S->m_inst_state = S_PRIVILEDGE;");
                line(d + 1, leave());
                line(d, "}");
                break;
            case Kind::Exit: line(d, form == Form::Full && !access_function ? exits.end : leave()); break;
        }
    }

    void print_bus(const Node& n, int d) {
        if (form == Form::Template && called_access(n)) {
            line(d, std::string("if(acc_") + access_function_name(n.access) + "(" + std::to_string(n.redo) + ")) " +
                        leave());
            return;
        }
        const std::string redo = access_function ? "k" : std::to_string(n.redo);
        const std::string cont = access_function ? "k + 1" : std::to_string(n.cont);
        std::string ssw = n.ssw >= 0 ? [&] {
            char buf[16];
            snprintf(buf, sizeof buf, "0x%02x", n.ssw);
            return std::string(buf);
        }()
                                     : default_ssw(n.access);
        // The locked read is also the redo point of its write: a redo sets
        // the read's m_base_ssw again.
        if (form == Form::Twin && n.lock == Lock::Read) raw_label("redo_" + std::to_string(n.redo));
        line(d, "S->m_base_ssw = " + ssw + ";");
        for (const std::string& s : n.pre_redo) line(d, subst(s));
        if (form == Form::Twin && n.lock == Lock::None) raw_label("redo_" + std::to_string(n.redo));
        if (form == Form::Full && !exits.access_mark.empty())
            line(d, exits.access_mark + "(" + (n.lock == Lock::None ? std::to_string(n.redo) : "0") + ");");
        const char* lane = "(S->m_aob & 1) ? 0x00ff : 0xff00";
        switch (n.access) {
            case Access::Fetch: line(d, "S->m_edb = rd_op(S, S->m_aob);"); break;
            case Access::ReadW: line(d, "S->m_edb = rd_prog(S, S->m_aob);"); break;
            case Access::CpuRead: line(d, "S->m_edb = rd_cpu(S, S->m_aob);"); break;
            case Access::ReadB:
            case Access::ProgReadB:
                line(d, std::string("S->m_edb = ") + (n.access == Access::ReadB ? "rd_prog_m" : "rd_op_m") +
                            "(S, S->m_aob, " + lane + ");");
                line(d, "if(!(S->m_aob & 1))");
                line(d + 1, "S->m_edb = S->m_edb >> 8;");
                break;
            case Access::WriteW: line(d, "wr_prog(S, S->m_aob, S->m_dbout);"); break;
            case Access::WriteB: line(d, std::string("wr_prog_m(S, S->m_aob, S->m_dbout, ") + lane + ");"); break;
        }
        line(d, "S->m_icount -= 4;");
        if (n.lock == Lock::Read) {
            // Running out of cycles here does not stop the instruction; only
            // a redo request does.
            line(d, "if(S->m_icount <= 0 && access_to_be_redone(S)) {");
            line(d + 1, "S->m_icount += 4;");
            line(d + 1, "S->m_inst_substate = " + std::to_string(n.redo) + ";");
            line(d + 1, leave());
            line(d, "}");
        } else {
            line(d, "if(S->m_icount <= 0) {");
            line(d + 1, "yield_(4, " + redo + ", " + cont + ");");
            line(d + 1, leave());
            line(d, "}");
            if (form == Form::Twin) raw_label("cont_" + std::to_string(n.cont));
        }
        for (const std::string& s : n.post_yield) line(d, subst(s));
        if (word_access(n.access)) {
            line(d, "if(S->m_aob & 1) {");
            line(d + 1, "aerr_();");
            if (form == Form::Twin) line(d + 1, "S->m_inst_substate = 0;");
            line(d + 1, leave());
            line(d, "}");
        }
    }
};

}  // namespace

// The two copies of the fetched word that follow most prefetches.
const std::vector<std::string> PREFETCH_LATCH = {"S->m_irc = S->m_edb;", "S->m_dbin = S->m_edb;"};

const std::vector<AccessFunction>& access_functions() {
    static const std::vector<AccessFunction> table = {
        {Access::Fetch, "rd_op", {}},       {Access::ReadW, "rd_prog", {}},   {Access::ReadB, "rd_prog_b", {}},
        {Access::ProgReadB, "rd_op_b", {}}, {Access::WriteW, "wr_prog", {}},  {Access::WriteB, "wr_prog_b", {}},
        {Access::CpuRead, "rd_cpu", {}},    {Access::Fetch, "rd_op_ir", PREFETCH_LATCH},
    };
    return table;
}

const char* access_function_name(Access a) {
    for (const AccessFunction& f : access_functions())
        if (f.access == a && f.then.empty()) return f.name;
    return nullptr;
}

std::string print_access_function_body(const AccessFunction& f) {
    State none;
    Printer p(none, Form::Full);
    p.access_function = true;
    p.print_bus(bus(f.access), 1);
    for (const std::string& t : f.then) p.line(1, t);
    p.line(1, "return 0;");
    return p.out.str();
}

const std::vector<StatementRun>& statement_runs() {
    static const std::string state = "S->m_inst_state = S->m_next_state ? (u16)S->m_next_state : S->m_decode_table[S->m_ird];";
    static const std::string trace = "if(S->m_sr & SR_T) S->m_next_state = S_TRACE;";
    static const std::vector<StatementRun> table = {
        {"latch", {"S->m_ird = S->m_ir;", "if(S->m_next_state != S_TRACE) S->m_next_state = S->m_int_next_state;"}},
        {"end_idle", {"set_ftu_const(S);", "S->m_icount -= #;", state, trace}},
        {"end", {"set_ftu_const(S);", state, trace}},
        {"end_trace", {"set_ftu_const(S);", trace}},
    };
    return table;
}

namespace {

// Whether line is pattern, '#' in the pattern standing for a decimal number
// (stored in number).
bool line_matches(const std::string& line, const std::string& pattern, std::string& number) {
    size_t hash = pattern.find('#');
    if (hash == std::string::npos) return line == pattern;
    const std::string before = pattern.substr(0, hash), after = pattern.substr(hash + 1);
    if (line.size() <= before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
        line.compare(line.size() - after.size(), after.size(), after) != 0)
        return false;
    number = line.substr(before.size(), line.size() - before.size() - after.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string collapse_runs(const std::string& body) {
    std::vector<std::string> lines, depth;
    std::stringstream in(body);
    for (std::string l; std::getline(in, l);) {
        size_t tabs = l.find_first_not_of('\t');
        if (tabs == std::string::npos) tabs = l.size();
        depth.push_back(l.substr(0, tabs));
        lines.push_back(l.substr(tabs));
    }
    // Whether the lines from i on are the statements of run at the depth of
    // line i.
    auto run_at = [&](size_t i, const std::vector<std::string>& run, std::string& number) {
        if (i + run.size() > lines.size()) return false;
        for (size_t k = 0; k < run.size(); k++)
            if (depth[i + k] != depth[i] || !line_matches(lines[i + k], run[k], number)) return false;
        return true;
    };
    std::string out;
    for (size_t i = 0; i < lines.size();) {
        std::string text = lines[i], number;
        size_t taken = 1;
        for (const AccessFunction& f : access_functions()) {
            if (f.then.empty()) continue;
            const std::string call = std::string("if(acc_") + access_function_name(f.access) + "(#)) goto @END@;";
            if (line_matches(lines[i], call, number) && run_at(i + 1, f.then, number) && depth[i + 1] == depth[i]) {
                text = std::string("if(acc_") + f.name + "(" + number + ")) goto @END@;";
                taken = 1 + f.then.size();
                break;
            }
        }
        if (taken == 1)
            for (const StatementRun& r : statement_runs()) {
                number.clear();
                if (!run_at(i, r.lines, number)) continue;
                text = std::string("run_") + r.name + "(S" + (number.empty() ? "" : ", " + number) + ");";
                taken = r.lines.size();
                break;
            }
        if (!out.empty()) out += '\n';
        out += depth[i] + text;
        i += taken;
    }
    return out;
}

std::string print_body(const State& s, Form f) {
    Printer p(s, f);
    if (f == Form::Twin) {
        p.line(1, "switch(S->m_inst_substate) {");
        p.line(1, "case 0:");
        p.line(2, "break;");
        for (const EntryPoint& e : entry_points(s)) {
            p.line(1, "case " + std::to_string(e.number) + ":");
            p.line(2, "goto " + std::string(e.redo ? "redo_" : "cont_") + std::to_string(e.number) + ";");
        }
        p.line(1, "default:");
        p.line(2, "return;");
        p.line(1, "}");
    }
    p.print_seq(s.body.nodes, 1);
    return f == Form::Template ? collapse_runs(p.out.str()) : p.out.str();
}

std::string print_full_body(const State& s, const FullExits& exits, NodeSpans* spans) {
    Printer p(s, Form::Full);
    p.exits = exits;
    p.spans = spans;
    p.print_seq(s.body.nodes, 1);
    return p.out.str();
}

}  // namespace gen
