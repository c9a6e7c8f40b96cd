// The three printers of a state's description (template, full handler,
// resumable twin), the access functions, and the bodies of the functions
// that templates call.
#include "print.h"

#include <algorithm>
#include <sstream>

#include "cfg.h"

namespace gen {

namespace {

// Walks the sequence and every arm body beneath it, appending the target text of each Goto node
// (duplicates kept); the printer uses the result to decide which labels the full handler and the
// twin must print.
void collect_gotos(const std::vector<Node>& seq, std::vector<std::string>& out) {
    for (const Node& n : seq) {
        if (n.kind == Kind::Goto) out.push_back(n.text);
        for (const Arm& a : n.arms) collect_gotos(a.body, out);
    }
}

// Resumes the search just past the inserted text, so text the replacement brings in is never
// searched again; for example "@RX@+@RX@" becomes "M68K_RX+M68K_RX".
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// The statement text of a form: the full handler and the twin read the
// register numbers from m_irdi at each use and have no label suffix.
std::string subst(const std::string& t, Form f) {
    if (f == Form::Template) return t;
    std::string r = replace_all(t, "@RXA@", "M68K_RXA");
    r = replace_all(r, "@RYA@", "M68K_RYA");
    r = replace_all(r, "@RX@", "M68K_RX");
    r = replace_all(r, "@RY@", "M68K_RY");
    // Erasing the suffix marker turns a label such as "loop_@N@" into "loop_" in these forms.
    r = replace_all(r, "@N@", "");
    return r;
}

// A bus step that a template makes through its kind's access function.
bool called_access(const Node& n) {
    // Only a plain bus step qualifies: no lock, no status word given by the step (ssw below zero),
    // and no statements before the redo point or after the yield test, so the access function's
    // fixed body matches it.
    return n.lock == Lock::None && n.ssw < 0 && n.pre_redo.empty() && n.post_yield.empty();
}

// Collects the printed text in out; first keeps a newline from being written before the first
// line, so the result neither starts nor ends with one.
struct Printer {
    const State& st;
    Form form;
    std::vector<std::string> used_labels;
    std::ostringstream out;
    bool first = true;
    bool in_access_function = false;  // printing the body of an access function
    bool in_run_function = false;     // printing the body of a run function
    FullExits exits;               // the ways out of a full handler

    Printer(const State& s, Form f) : st(s), form(f) { collect_gotos(s.body.nodes, used_labels); }

    void line(int depth, const std::string& text) {
        if (!first) out << '\n';
        first = false;
        out << std::string(size_t(depth), '\t') << text;
    }
    // Written unindented and with ":;" so the label is followed by a statement and can stand
    // anywhere, even just before a closing brace.
    void raw_label(const std::string& name) {
        if (!first) out << '\n';
        first = false;
        out << name << ":;";
    }
    // A local label; one that closes its block takes an empty statement.
    void local_label(const std::string& name, bool closes_block) {
        if (!first) out << '\n';
        first = false;
        // Templates keep the "@N@" suffix; the other forms get it erased by subst. A label that
        // ends its block gets ";" because a C label must be followed by a statement.
        out << subst(name + "_@N@", form) << (closes_block ? ":;" : ":");
    }
    // The statement that leaves at a way out of node n.
    std::string leave(const Node& n, Way w) const {
        // An access function returns 1 whatever the form; templates jump to @END@; the full
        // handler uses the caller's leave when given; otherwise the function returns.
        if (in_access_function) return "return 1;";
        if (form == Form::Template) return "goto @END@;";
        if (form == Form::Full && exits.leave) return exits.leave(n, w);
        return "return;";
    }

    void print_seq(const std::vector<Node>& seq, int depth) {
        for (size_t i = 0; i < seq.size(); i++) {
            const Node& n = seq[i];
            // In templates, a block of call_nodes nodes is printed as one call, but only when the
            // whole block lies within this sequence and print_call accepts it.
            if (form == Form::Template && n.call_nodes > 0 && i + size_t(n.call_nodes) <= seq.size() &&
                print_call(n, &seq[i], depth)) {
                // Skips the rest of the block; the loop's own increment moves past its first node.
                i += size_t(n.call_nodes) - 1;
                continue;
            }
            // The last flag lets a label that closes the sequence take its empty statement.
            print_node(n, depth, i + 1 == seq.size());
        }
    }

    // A block marked as one call, from its first node n on; false where it
    // is printed node by node (an access that templates print in full).
    bool print_call(const Node& n, const Node* nodes, int d) {
        if (n.kind == Kind::Bus) {
            if (!called_access(n)) return false;
            // For example a call named "rd_op" with redo 3 prints "if(acc_rd_op(3)) goto @END@;"
            // in a template.
            line(d, "if(acc_" + n.call + "(" + std::to_string(n.redo) + ")) " + leave(n, Way::Yield));
            return true;
        }
        std::string number;
        // The cycles of the block's last Idle node become the run call's second argument; a block
        // with a 2-cycle Idle and call "x" prints "run_x(S, 2);", and a block without one prints
        // "run_x(S);".
        for (int k = 0; k < n.call_nodes; k++)
            if (nodes[k].kind == Kind::Idle) number = ", " + std::to_string(nodes[k].cycles);
        line(d, "run_" + n.call + "(S" + number + ");");
        return true;
    }

    void print_arm(const Arm& a, int d) {
        if (form == Form::Template && !a.label.empty()) local_label(a.label, a.body.empty());
        print_seq(a.body, d + 1);
    }

    void print_branch(const Node& n, int d) {
        // Two arms for zero and non-zero test m_t for truth rather than equality. An arm counts as
        // printed if it has a body, or in a template a label; with an unprinted zero arm only the
        // set arm is printed, and an unprinted set arm drops the else.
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
        // Any other branch becomes a chain of equality tests on m_t; an otherwise arm becomes a
        // plain else, or a bare block when it comes first.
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

    // A test that leaves: the statements made before leaving, then the way out.
    void print_way_out(const WayOut& w, const Node& n, Way way, int d) {
        line(d, "if(" + w.test + ") {");
        for (const std::string& s : w.before_leaving) line(d + 1, s);
        line(d + 1, leave(n, way));
        line(d, "}");
    }

    void print_node(const Node& n, int d, bool last) {
        switch (n.kind) {
            case Kind::Stmt:
            case Kind::Closed:
            case Kind::Idle:
            case Kind::NextState:
                // In a run function the cycles come from the parameter n that print_call passes.
                if (in_run_function && n.kind == Kind::Idle)
                    line(d, "S->m_icount -= n;");
                else
                    for (const std::string& s : node_statements(n, form)) line(d, s);
                break;
            case Kind::Bus: print_bus(n, d); break;
            case Kind::Branch: print_branch(n, d); break;
            case Kind::Label:
                // Templates print every label; the other forms only those that some Goto names,
                // since the rest would go unused.
                if (form == Form::Template ||
                    std::find(used_labels.begin(), used_labels.end(), n.text) != used_labels.end())
                    local_label(n.text, last);
                break;
            case Kind::Goto: line(d, subst("goto " + n.text + "_@N@;", form)); break;
            case Kind::LoopPass: break;
            case Kind::Priv: print_way_out(privilege_test(n), n, Way::Privilege, d); break;
            case Kind::Exit:
                // The full handler, outside an access function, ends the instruction; templates,
                // the twin and access functions leave as at a yield.
                if (form == Form::Full && !in_access_function)
                    line(d, exits.end ? exits.end(n) : "M68K_END_INSTRUCTION();");
                else
                    line(d, leave(n, Way::Yield));
                break;
        }
    }

    void print_bus(const Node& n, int d) {
        // The template's call is named after the access kind here, whereas print_call uses the
        // block's own call name.
        if (form == Form::Template && called_access(n)) {
            line(d, std::string("if(acc_") + access_function(n.access).name + "(" + std::to_string(n.redo) + ")) " +
                        leave(n, Way::Yield));
            return;
        }
        const BusStatements b = bus_statements(n, form, in_access_function);
        // The locked read is also the redo point of its write: a redo sets
        // the read's m_base_ssw again.
        if (form == Form::Twin && n.lock == Lock::Read) raw_label("redo_" + std::to_string(n.redo));
        for (const std::string& s : b.setup) line(d, s);
        // A plain step's redo entry stands after its status word and pre-redo statements, so
        // resuming there repeats only the bus call and what follows.
        if (form == Form::Twin && n.lock == Lock::None) raw_label("redo_" + std::to_string(n.redo));
        // The caller's access lines go where the twin's redo entry stands; lines starting with '#'
        // are preprocessor lines and are printed unindented.
        if (form == Form::Full && exits.access)
            for (const std::string& s : exits.access(n)) {
                if (s.compare(0, 1, "#") == 0) {
                    if (!first) out << '\n';
                    first = false;
                    out << s;
                } else
                    line(d, s);
            }
        for (const Guarded& g : b.access) {
            if (g.guard.empty()) {
                line(d, g.statement);
            } else {
                line(d, "if(" + g.guard + ")");
                line(d + 1, g.statement);
            }
        }
        print_way_out(b.yield, n, Way::Yield, d);
        // The continue entry follows the yield test; a locked read has none because its yield test
        // never yields but records its redo number instead.
        if (form == Form::Twin && n.lock != Lock::Read) raw_label("cont_" + std::to_string(n.cont));
        for (const std::string& s : b.between) line(d, s);
        if (!b.odd_address.test.empty()) print_way_out(b.odd_address, n, Way::AddressError, d);
    }
};

}  // namespace

std::vector<std::string> node_statements(const Node& n, Form f) {
    switch (n.kind) {
        case Kind::Stmt:
        case Kind::Closed: return {subst(n.text, f)};
        // For example a node of 6 cycles gives "S->m_icount -= 6;".
        case Kind::Idle: return {"S->m_icount -= " + std::to_string(n.cycles) + ";"};
        case Kind::NextState: {
            std::vector<std::string> r = {
                "S->m_inst_state = S->m_next_state ? (u16)S->m_next_state : S->m_decode_table[S->m_ird];"};
            // The twin clears its substate so the next state's twin starts at case 0.
            if (f == Form::Twin) r.push_back("S->m_inst_substate = 0;");
            return r;
        }
        default: return {};
    }
}

WayOut privilege_test(const Node& n) {
    // The supervisor bit must be clear and the node's extra condition, if any, must hold; leaving
    // then sets the state to S_PRIVILEDGE.
    return {n.text.empty() ? "!(S->m_sr & SR_S)" : "!(S->m_sr & SR_S) && (" + n.text + ")",
            {"S->m_inst_state = S_PRIVILEDGE;"}};
}

BusStatements bus_statements(const Node& n, Form f, bool for_access_function) {
    BusStatements b;
    // In an access function the resume numbers are expressions of its parameter k instead of fixed
    // numbers.
    const std::string redo = for_access_function ? "k" : std::to_string(n.redo);
    const std::string cont = for_access_function ? "k + 1" : std::to_string(n.cont);
    const AccessFunction& a = access_function(n.access);
    std::string ssw = a.ssw;
    if (n.ssw >= 0) {
        char buf[16];
        // A status word given by the step replaces the kind's; for example 5 prints as "0x05".
        snprintf(buf, sizeof buf, "0x%02x", n.ssw);
        ssw = buf;
    }
    b.setup.push_back("S->m_base_ssw = " + ssw + ";");
    for (const std::string& s : n.pre_redo) b.setup.push_back(subst(s, f));
    b.access.push_back({"", (a.read ? "S->m_edb = " : "") + a.call + ";"});
    if (n.access == Access::ReadB || n.access == Access::ProgReadB)
        b.access.push_back({"!(S->m_aob & 1)", "S->m_edb = S->m_edb >> 8;"});
    // Each bus access costs 4 cycles.
    b.access.push_back({"", "S->m_icount -= 4;"});
    if (n.lock == Lock::Read)
        // Running out of cycles here does not stop the instruction; only a
        // redo request does.
        b.yield = {"S->m_icount <= 0 && access_to_be_redone(S)",
                   {"S->m_icount += 4;", "S->m_inst_substate = " + std::to_string(n.redo) + ";"}};
    else
        b.yield = {"S->m_icount <= 0", {"yield_(4, " + redo + ", " + cont + ");"}};
    for (const std::string& s : n.post_yield) b.between.push_back(subst(s, f));
    if (word_access(n.access)) {
        // A word access at an odd address raises an address error; the twin also clears its
        // substate before leaving.
        b.odd_address = {"S->m_aob & 1", {"aerr_();"}};
        if (f == Form::Twin) b.odd_address.before_leaving.push_back("S->m_inst_substate = 0;");
    }
    return b;
}

const std::vector<AccessFunction>& access_functions() {
    // The byte lane of m_aob: the high byte at an even address.
    static const std::string lane = "(S->m_aob & 1) ? 0x00ff : 0xff00";
    static const std::vector<AccessFunction> table = {
        {Access::Fetch, "rd_op", "SSW_PROGRAM | SSW_R", "rd_op(S, S->m_aob)", true, "M68K_DIRECT_ROM(S)", 0},
        {Access::ReadW, "rd_prog", "SSW_DATA | SSW_R", "rd_prog(S, S->m_aob)", true, "M68K_DIRECT_RD(S)", 1},
        {Access::ReadB, "rd_prog_b", "SSW_DATA | SSW_R", "rd_prog_m(S, S->m_aob, " + lane + ")", true,
         "M68K_DIRECT_RD(S)", 3},
        {Access::ProgReadB, "rd_op_b", "SSW_PROGRAM | SSW_R", "rd_op_m(S, S->m_aob, " + lane + ")", true, "", 0},
        {Access::WriteW, "wr_prog", "SSW_DATA", "wr_prog(S, S->m_aob, S->m_dbout)", false,
         "M68K_DIRECT_RAM_AT(S) = S->m_dbout", 2},
        {Access::WriteB, "wr_prog_b", "SSW_DATA", "wr_prog_m(S, S->m_aob, S->m_dbout, " + lane + ")", false,
         "M68K_DIRECT_MERGE(S, S->m_dbout, " + lane + ")", 4},
        {Access::CpuRead, "rd_cpu", "SSW_CPU | SSW_R", "rd_cpu(S, S->m_aob)", true, "", 0},
    };
    return table;
}

const AccessFunction& access_function(Access a) {
    for (const AccessFunction& f : access_functions())
        if (f.access == a) return f;
    // A kind missing from the table falls back to the first entry, the fetch.
    return access_functions().front();
}

namespace {

// The body of a function that templates call: an access function or a run.
std::string function_body(const Seq& body, bool access) {
    // The body is wrapped in a throwaway State so that the Printer, which expects a state, can
    // print it in the full form at depth 1.
    State s;
    s.body = body;
    Printer p(s, Form::Full);
    p.in_access_function = access;
    p.in_run_function = !access;
    p.print_seq(body.nodes, 1);
    // Reached only when no step left earlier with "return 1;".
    if (access) p.line(1, "return 0;");
    return p.out.str();
}

}  // namespace

std::string print_access_function_body(const Seq& body) { return function_body(body, true); }

std::string print_run_body(const Seq& body) { return function_body(body, false); }

std::string print_body(const State& s, Form f) {
    Printer p(s, f);
    // The twin first dispatches on m_inst_substate: 0 starts from the top, each entry point jumps
    // to its redo_ or cont_ label, and any other number returns at once.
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
    return p.out.str();
}

std::string print_full_body(const State& s, const FullExits& exits) {
    Printer p(s, Form::Full);
    p.exits = exits;
    p.print_seq(s.body.nodes, 1);
    return p.out.str();
}

}  // namespace gen
