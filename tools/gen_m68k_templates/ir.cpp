// Builders of the state description.
#include "ir.h"

namespace gen {

// A bare string in a builder chain becomes one Stmt node, so seq << "S->m_au = S->m_au + 2;"
// appends a statement; the const char* overload in ir.h also ends here.
Seq& Seq::operator<<(const std::string& s) { return *this << stmt(s); }

namespace {

// Each builder starts from a default Node, so every field it does not set keeps its default:
// access Fetch, ssw -1, lock None, t_value -1, no call.
Node make(Kind k, const std::string& text = "") {
    Node n;
    n.kind = k;
    n.text = text;
    return n;
}

}  // namespace

bool word_access(Access a) {
    return a == Access::Fetch || a == Access::ReadW || a == Access::WriteW || a == Access::CpuRead;
}

Node stmt(const std::string& text) { return make(Kind::Stmt, text); }

Node known_t(const std::string& text, int value) {
    Node n = make(Kind::Stmt, text);
    n.t_value = value;
    return n;
}

Node idle(int cycles) {
    Node n = make(Kind::Idle);
    n.cycles = cycles;
    return n;
}

Node bus(Access a) {
    Node n = make(Kind::Bus);
    n.access = a;
    return n;
}

Node locked_read(Access a) {
    Node n = bus(a);
    n.lock = Lock::Read;
    return n;
}

Node locked_write(Access a) {
    Node n = bus(a);
    n.lock = Lock::Write;
    return n;
}

Node split_access(Access a, const std::vector<std::string>& between) {
    Node n = bus(a);
    n.post_yield = between;
    return n;
}

Node if_t(const Seq& if_zero, const Seq& if_set, const std::string& zero_label, const std::string& set_label) {
    Node n = make(Kind::Branch);
    // Numbering walks arms in vector order, so the m_t == 0 arm gets its resume numbers first; the
    // second arm is marked otherwise, so it takes any nonzero m_t.
    n.arms.push_back({0, false, if_zero.nodes, zero_label});
    n.arms.push_back({0, true, if_set.nodes, set_label});
    return n;
}

Node switch_t(const std::vector<std::pair<int, Seq>>& cases, const Seq& otherwise) {
    Node n = make(Kind::Branch);
    for (const auto& c : cases) n.arms.push_back({c.first, false, c.second.nodes, ""});
    // The otherwise arm is pushed after every listed value, which keeps it last as Arm requires;
    // its value 0 is not compared.
    n.arms.push_back({0, true, otherwise.nodes, ""});
    return n;
}

Node label(const std::string& name) { return make(Kind::Label, name); }
Node goto_(const std::string& name) { return make(Kind::Goto, name); }

Node loop_pass(const std::string& loop, int passes) {
    Node n = make(Kind::LoopPass, loop);
    // cycles holds the fixed pass count here; 0 leaves the count to the data.
    n.cycles = passes;
    return n;
}

Node closed(const std::string& text, const Seq& model) {
    Node n = make(Kind::Closed, text);
    // The model is kept as the node's single arm, marked otherwise, so no value of m_t selects it.
    n.arms.push_back({0, true, model.nodes, ""});
    return n;
}

Seq one_call(const std::string& name, Seq s) {
    // An empty s stays unmarked because there is no first node; call_nodes counts every node of s,
    // so three nodes give call_nodes 3.
    if (!s.nodes.empty()) {
        s.nodes.front().call = name;
        s.nodes.front().call_nodes = int(s.nodes.size());
    }
    return s;
}

Node next_state() { return make(Kind::NextState); }
Node priv(const std::string& only_if) { return make(Kind::Priv, only_if); }

Node exit_(ExitKind k) {
    Node n = make(Kind::Exit);
    n.exit = k;
    return n;
}

}  // namespace gen
