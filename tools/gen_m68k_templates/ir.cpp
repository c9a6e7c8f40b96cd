#include "ir.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace gen {

Seq& Seq::operator<<(const std::string& s) { return *this << stmt(s); }

Node stmt(const std::string& text) {
    Node n;
    n.kind = Kind::Stmt;
    n.text = text;
    return n;
}

Node idle(int cycles) {
    Node n;
    n.kind = Kind::Idle;
    n.cycles = cycles;
    return n;
}

Node bus(Access a) {
    Node n;
    n.kind = Kind::Bus;
    n.access = a;
    return n;
}

Node if_(const std::string& cond, const Seq& then_arm, const Seq& else_arm, const std::string& then_label,
         const std::string& else_label) {
    Node n;
    n.kind = Kind::If;
    n.text = cond;
    n.then_arm = then_arm.nodes;
    n.else_arm = else_arm.nodes;
    n.then_label = then_label;
    n.else_label = else_label;
    return n;
}

Node label(const std::string& name) {
    Node n;
    n.kind = Kind::Label;
    n.text = name;
    return n;
}

Node goto_(const std::string& name) {
    Node n;
    n.kind = Kind::Goto;
    n.text = name;
    return n;
}

Node next_state() {
    Node n;
    n.kind = Kind::NextState;
    return n;
}

Node priv() {
    Node n;
    n.kind = Kind::Priv;
    return n;
}

Node exit_(ExitKind k) {
    Node n;
    n.kind = Kind::Exit;
    n.exit = k;
    return n;
}

namespace {

void collect_bus(std::vector<Node>& seq, std::vector<Node*>& out) {
    for (Node& n : seq) {
        if (n.kind == Kind::Bus) out.push_back(&n);
        if (n.kind == Kind::If) {
            collect_bus(n.then_arm, out);
            collect_bus(n.else_arm, out);
        }
    }
}

void collect_gotos(const std::vector<Node>& seq, std::vector<std::string>& out) {
    for (const Node& n : seq) {
        if (n.kind == Kind::Goto) out.push_back(n.text);
        if (n.kind == Kind::If) {
            collect_gotos(n.then_arm, out);
            collect_gotos(n.else_arm, out);
        }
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

struct Printer {
    const State& st;
    Form form;
    std::vector<std::string> used_labels;
    std::ostringstream out;
    bool first = true;

    Printer(const State& s, Form f) : st(s), form(f) {
        std::vector<std::string> gotos;
        collect_gotos(s.body.nodes, gotos);
        used_labels = gotos;
    }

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
    void local_label(const std::string& name) {
        if (!first) out << '\n';
        first = false;
        out << subst(name + "_@N@") << ':';
    }
    std::string leave() const { return form == Form::Template ? "goto @END@;" : "return;"; }

    void print_seq(const std::vector<Node>& seq, int depth) {
        for (const Node& n : seq) print_node(n, depth);
    }

    void print_node(const Node& n, int d) {
        switch (n.kind) {
            case Kind::Stmt: line(d, subst(n.text)); break;
            case Kind::Idle: line(d, "S->m_icount -= " + std::to_string(n.cycles) + ";"); break;
            case Kind::Bus: print_bus(n, d); break;
            case Kind::If:
                line(d, "if(" + subst(n.text) + ") {");
                if (form == Form::Template && !n.then_label.empty()) local_label(n.then_label);
                print_seq(n.then_arm, d + 1);
                if (!n.else_arm.empty()) {
                    line(d, "} else {");
                    if (form == Form::Template && !n.else_label.empty()) local_label(n.else_label);
                    print_seq(n.else_arm, d + 1);
                }
                line(d, "}");
                break;
            case Kind::Label:
                if (form == Form::Template ||
                    std::find(used_labels.begin(), used_labels.end(), n.text) != used_labels.end())
                    local_label(n.text);
                break;
            case Kind::Goto: line(d, subst("goto " + n.text + "_@N@;")); break;
            case Kind::NextState:
                line(d, "S->m_inst_state = S->m_next_state ? (u16)S->m_next_state : S->m_decode_table[S->m_ird];");
                if (form == Form::Twin) line(d, "S->m_inst_substate = 0;");
                break;
            case Kind::Priv:
                line(d, "if(!(S->m_sr & SR_S)) {");
                line(d + 1, "S->m_inst_state = S_PRIVILEDGE;");
                line(d + 1, leave());
                line(d, "}");
                break;
            case Kind::Exit: line(d, leave()); break;
        }
    }

    void print_bus(const Node& n, int d) {
        std::string ssw = n.ssw >= 0 ? [&] {
            char buf[16];
            snprintf(buf, sizeof buf, "0x%02x", n.ssw);
            return std::string(buf);
        }()
                                     : default_ssw(n.access);
        line(d, "S->m_base_ssw = " + ssw + ";");
        for (const std::string& s : n.pre_redo) line(d, subst(s));
        if (form == Form::Twin) raw_label("redo_" + std::to_string(n.redo));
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
        line(d, "if(S->m_icount <= 0) {");
        line(d + 1, "yield_(4, " + std::to_string(n.redo) + ", " + std::to_string(n.cont) + ");");
        line(d + 1, leave());
        line(d, "}");
        if (form == Form::Twin) raw_label("cont_" + std::to_string(n.cont));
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

int number_accesses(State& s) {
    std::vector<Node*> all;
    collect_bus(s.body.nodes, all);
    int k = 1;
    for (Node* n : all)
        if (n->defer == 0) {
            n->redo = k;
            n->cont = k + 1;
            k += 2;
        }
    std::vector<Node*> deferred;
    for (Node* n : all)
        if (n->defer != 0) deferred.push_back(n);
    std::stable_sort(deferred.begin(), deferred.end(), [](Node* a, Node* b) { return a->defer < b->defer; });
    for (Node* n : deferred) {
        n->redo = k;
        n->cont = k + 1;
        k += 2;
    }
    s.highest = k - 1;
    return s.highest;
}

std::string print_body(const State& s, Form f) {
    Printer p(s, f);
    if (f == Form::Twin) {
        std::vector<Node*> all;
        collect_bus(const_cast<std::vector<Node>&>(s.body.nodes), all);
        std::vector<std::pair<int, std::string>> cases;
        for (Node* n : all) {
            cases.push_back({n->redo, "redo_" + std::to_string(n->redo)});
            cases.push_back({n->cont, "cont_" + std::to_string(n->cont)});
        }
        std::sort(cases.begin(), cases.end());
        p.line(1, "switch(S->m_inst_substate) {");
        p.line(1, "case 0:");
        p.line(2, "break;");
        for (auto& c : cases) {
            p.line(1, "case " + std::to_string(c.first) + ":");
            p.line(2, "goto " + c.second + ";");
        }
        p.line(1, "default:");
        p.line(2, "return;");
        p.line(1, "}");
    }
    p.print_seq(s.body.nodes, 1);
    return p.out.str();
}

std::vector<int> path_cycles(const State& s, bool* has_loops) {
    std::vector<int> result;
    *has_loops = false;
    std::function<void(const std::vector<Node>&, size_t, int, std::vector<const std::vector<Node>*>&,
                       std::vector<size_t>&)>
        walk;
    // Continuations: when an arm ends, the walk goes on after its If.
    walk = [&](const std::vector<Node>& seq, size_t i, int cyc, std::vector<const std::vector<Node>*>& stack_seq,
               std::vector<size_t>& stack_pos) {
        for (; i < seq.size(); i++) {
            const Node& n = seq[i];
            switch (n.kind) {
                case Kind::Bus: cyc += 4; break;
                case Kind::Idle: cyc += n.cycles; break;
                case Kind::Goto: *has_loops = true; return;
                case Kind::Exit:
                    if (n.exit == ExitKind::End) result.push_back(cyc);
                    return;
                case Kind::If: {
                    stack_seq.push_back(&seq);
                    stack_pos.push_back(i + 1);
                    walk(n.then_arm, 0, cyc, stack_seq, stack_pos);
                    walk(n.else_arm, 0, cyc, stack_seq, stack_pos);
                    stack_seq.pop_back();
                    stack_pos.pop_back();
                    return;
                }
                default: break;
            }
        }
        if (stack_seq.empty()) return;  // fell off the end: reported by the checks
        const std::vector<Node>* up = stack_seq.back();
        size_t pos = stack_pos.back();
        stack_seq.pop_back();
        stack_pos.pop_back();
        walk(*up, pos, cyc, stack_seq, stack_pos);
        stack_seq.push_back(up);
        stack_pos.push_back(pos);
    };
    std::vector<const std::vector<Node>*> ss;
    std::vector<size_t> sp;
    walk(s.body.nodes, 0, 0, ss, sp);
    if (*has_loops) result.clear();
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

}  // namespace gen
