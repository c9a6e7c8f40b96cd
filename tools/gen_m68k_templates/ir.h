// The generator's description of an instruction state: one list of
// micro-steps, printed three ways (template, full handler, resumable twin).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace gen {

enum class Kind {
    Stmt,       // one C statement on the register record, placeholders allowed
    Idle,       // internal cycles (m_icount -= n), no cycle test
    Bus,        // one bus access with its bookkeeping and resume pair
    If,         // condition, then-arm, else-arm
    Label,      // a local label (loops); printed only where some Goto uses it
    Goto,       // jump to a local label
    NextState,  // m_inst_state <- m_next_state or the decoded next opcode
    Priv,       // privilege test: user mode enters S_PRIVILEDGE and leaves
    Exit,       // leave the instruction
};

// Bus access kinds: the access routine, its default m_base_ssw, whether the
// odd-address test follows and whether a byte lane is selected.
enum class Access { Fetch, ReadW, ReadB, ProgReadB, WriteW, WriteB, CpuRead };

// How a path leaves: End is the normal end of an instruction (its cycles are
// checked against the state tables); Other is any other way out.
enum class ExitKind { End, Other };

struct Node {
    Kind kind = Kind::Stmt;
    std::string text;  // Stmt: statement; If: condition; Label/Goto: name
    int cycles = 0;    // Idle
    // Bus
    Access access = Access::Fetch;
    int ssw = -1;                         // -1: the access kind's default
    int defer = 0;                        // 0: numbered in text order; n > 0: after every in-order access, by n
    std::vector<std::string> pre_redo;    // after m_base_ssw, before the redo point (not repeated by a redo)
    std::vector<std::string> post_yield;  // right after the cycle test (run again on resumption)
    int redo = 0, cont = 0;               // resume pair, assigned by number_accesses
    // If
    std::vector<Node> then_arm, else_arm;
    std::string then_label, else_label;  // template labels naming the arms
    // Exit
    ExitKind exit = ExitKind::End;
};

// A sequence of nodes with a builder syntax: seq << node << other_seq.
struct Seq {
    std::vector<Node> nodes;
    Seq() = default;
    Seq(std::initializer_list<Node> l) : nodes(l) {}
    Seq& operator<<(const Node& n) {
        nodes.push_back(n);
        return *this;
    }
    Seq& operator<<(const Seq& s) {
        nodes.insert(nodes.end(), s.nodes.begin(), s.nodes.end());
        return *this;
    }
    Seq& operator<<(const std::string& stmt);
    Seq& operator<<(const char* stmt) { return *this << std::string(stmt); }
};

Node stmt(const std::string& text);
Node idle(int cycles);
Node bus(Access a);
Node if_(const std::string& cond, const Seq& then_arm, const Seq& else_arm, const std::string& then_label = "",
         const std::string& else_label = "");
Node label(const std::string& name);
Node goto_(const std::string& name);
Node next_state();
Node priv();
Node exit_(ExitKind k = ExitKind::End);

// One instruction state.
struct State {
    int number = -1;
    std::string name;  // handler name, ending in _df
    unsigned value = 0, mask = 0;
    bool has_template = true;  // the special states have none
    Seq body;
    int highest = 0;  // highest resume number, after numbering
};

enum class Form { Template, Full, Twin };

// Assigns resume pairs: in-order accesses k = 1, 3, 5 ... in text order,
// then the deferred ones by their defer key. Returns the highest number.
int number_accesses(State& s);
// Prints one form of the state's body (without the function frame).
std::string print_body(const State& s, Form f);
// Cycles of every path that reaches a normal end; empty when the state
// has loops (gotos), whose cycles depend on data.
std::vector<int> path_cycles(const State& s, bool* has_loops);

}  // namespace gen
