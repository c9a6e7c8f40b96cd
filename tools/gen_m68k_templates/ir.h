// The generator's description of an instruction state: one list of
// micro-steps, printed three ways (template, full handler, resumable twin)
// by print.h and numbered by cfg.h.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace gen {

enum class Kind {
    Stmt,       // one C statement on the register record, placeholders allowed
    Idle,       // internal cycles (m_icount -= n), no cycle test
    Bus,        // one bus access with its bookkeeping and resume pair
    Branch,     // a branch on m_t: one arm per value, walked in order
    Label,      // a local label; printed in full handlers only where some Goto uses it
    Goto,       // jump to a local label, forward or backward
    LoopPass,   // marks one pass of a loop (no code); every loop of a body holds one
    NextState,  // m_inst_state <- m_next_state or the decoded next opcode
    Priv,       // privilege test: user mode enters S_PRIVILEDGE and leaves (text: a further condition)
    Exit,       // leave the instruction
    Closed,     // a statement that does at once what the internal steps of its model do one by one
};

// Bus access kinds: the access routine, its default m_base_ssw, whether the
// odd-address test follows and whether a byte lane is selected.
enum class Access { Fetch, ReadW, ReadB, ProgReadB, WriteW, WriteB, CpuRead };
// A word access (program fetch, word read and write, CPU-space read): the
// odd-address test follows it.
bool word_access(Access a);

// The ways out of an instruction before its end: the privilege test, a bus
// step's yield test (the cycles have run out) and its odd-address test.
enum class Way { Privilege, Yield, AddressError };

// The two halves of an indivisible read-modify-write (TAS). The read takes
// the resume numbers k to k + 3 but stops only for a redo (stores k); the
// write that follows it yields with (k, k + 3), so a redo of the write makes
// the read again. k + 1 and k + 2 are never stored.
enum class Lock { None, Read, Write };

// How a path leaves: End is the normal end of an instruction (its cycles are
// checked against the state tables); Other is any other way out.
enum class ExitKind { End, Other };

struct Node;

// One arm of a branch: taken when m_t equals value, or, for the arm marked
// otherwise (always the last), when no other arm matches.
struct Arm {
    int value = 0;
    bool otherwise = false;
    std::vector<Node> body;
    std::string label;  // template label at the head of the arm (may be empty)
};

struct Node {
    Kind kind = Kind::Stmt;
    std::string text;  // Stmt: statement; Label/Goto: name; LoopPass: the loop's name
    int cycles = 0;    // Idle: cycles; LoopPass: passes of a loop whose count is fixed (0: set by the data)
    // Bus
    Access access = Access::Fetch;
    int ssw = -1;                         // -1: the access kind's default
    Lock lock = Lock::None;
    std::vector<std::string> pre_redo;    // after m_base_ssw, before the redo point (not repeated by a redo)
    std::vector<std::string> post_yield;  // between the yield test and the odd-address test (run again on resumption)
    int redo = 0, cont = 0;               // resume pair, assigned by number_accesses
    // Branch: the arms in the order the resume numbering walks them
    std::vector<Arm> arms;
    // Exit
    ExitKind exit = ExitKind::End;
    // Stmt made by known_t: the value it leaves in m_t, or -1
    int t_value = -1;
    // A block that templates make as one call (one_call) marks its first
    // node with the call's name and the number of nodes the call stands for.
    std::string call;
    int call_nodes = 0;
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
// A statement that leaves a value known when the state is built in m_t (the
// tests of the conditions T and F). A run from the first step then takes
// only the matching arm of the branches on m_t that follow, until another
// statement writes m_t; the twin still enters every arm.
Node known_t(const std::string& text, int value);
Node idle(int cycles);
Node bus(Access a);
// The read and the write of a locked read-modify-write (TAS); see Lock.
// Nothing but internal work may stand between them.
Node locked_read(Access a);
Node locked_write(Access a);
// A bus step with statements between its yield test and its odd-address
// test (RTE loads the status register there): they run on the way on and
// again when the twin continues after the access.
Node split_access(Access a, const std::vector<std::string>& between);
// Two-way branch on m_t: if_zero runs when m_t is 0, if_set otherwise. The
// m_t == 0 arm is walked first when resume numbers are given out.
Node if_t(const Seq& if_zero, const Seq& if_set, const std::string& zero_label = "",
          const std::string& set_label = "");
// Multi-way branch on m_t: one arm for each listed value, walked in the
// order given, then the arm for any other value.
Node switch_t(const std::vector<std::pair<int, Seq>>& cases, const Seq& otherwise);
Node label(const std::string& name);
Node goto_(const std::string& name);
// One pass of the loop named loop. passes: how often a run of the loop
// passes here when that is fixed (RESET's wait, the multiply and divide
// loops); 0 when the data sets it (MOVEM's register list, a shift count).
Node loop_pass(const std::string& loop, int passes = 0);
Node next_state();
// The privilege test; with only_if, a C condition that must hold too for
// user mode to be refused (STOP tests only its first run).
Node priv(const std::string& only_if = "");
Node exit_(ExitKind k = ExitKind::End);
// A run of internal steps (an ALU loop: no bus step, no exit, no next-state
// choice inside) made by one statement. The printers print the statement;
// the control-flow graph, and so the numbering, the checks and the walk of
// the paths with their cycles, takes the model, whose end leads on to the
// next node. The statement must leave every field as the model's steps do
// on the way out (no stop can fall between them, so nothing else of theirs
// is seen), the cycles included. The model is the node's one arm.
Node closed(const std::string& text, const Seq& model);

// Marks the nodes of s as one call of the templates: acc_<name>(k) where
// the first node is a bus step that templates make through a call, else
// run_<name>(S), or run_<name>(S, n) with n the cycles of an internal step
// among them. The full handler and the twin print the nodes themselves.
Seq one_call(const std::string& name, Seq s);

// One instruction state.
struct State {
    int number = -1;
    std::string name;  // handler name, ending in _df
    unsigned value = 0, mask = 0;
    bool has_template = true;  // the special states have none
    Seq body;
    int highest = 0;  // highest resume number, after numbering
};

}  // namespace gen
