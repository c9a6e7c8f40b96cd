// The generator's description of an instruction state: one list of
// micro-steps, printed three ways (template, full handler, resumable twin).
#pragma once

#include <initializer_list>
#include <map>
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

// Assigns resume pairs by a depth-first walk of the state's control flow
// from its first step: straight-line steps in order; at a branch the arm for
// m_t == 0 with everything reachable from it to the end first, then the
// other arms; a bus step reached again after a join keeps its first number.
// Returns the highest number.
int number_accesses(State& s);
// The resume numbers a handler of the state can leave in m_inst_substate
// (after numbering), in ascending order.
std::vector<int> storable_resume_numbers(const State& s);
// The resume numbers that a run started at the first step can leave: those
// of the bus steps it reaches when branches after a known_t statement take
// only their matching arm. A subset of storable_resume_numbers.
std::vector<int> start_resume_numbers(const State& s);
// Prints one form of the state's body (without the function frame). In a
// template, a bus step with its kind's status word and no statements of its
// own between its parts is one call: "if(acc_<name>(k)) goto @END@;", and
// the statement runs are calls (collapse_runs).
std::string print_body(const State& s, Form f);
// The ways out of a full handler: leave (a yield, an address error, the
// privilege test) and end (a normal end of the instruction).
struct FullExits {
    std::string leave = "return;";
    std::string end = "M68K_END_INSTRUCTION();";
    // When set, printed as a statement MARK(k) right where the twin's redo
    // entry of a bus step stands (k its redo number; 0 for a locked step,
    // whose twin entry stands elsewhere).
    std::string access_mark;
};
// The full handler's body with its exits printed as exits says. With spans,
// also where the text of each node other than a branch begins and ends.
using NodeSpans = std::map<const Node*, std::pair<size_t, size_t>>;
std::string print_full_body(const State& s, const FullExits& exits, NodeSpans* spans = nullptr);

// The access kinds that templates make through a call, with the name of the
// call (acc_<name> in templates). An entry with statements in `then` is the
// same access followed by those statements, made as one call where the
// template has them right after the access.
struct AccessFunction {
    Access access;
    const char* name;
    std::vector<std::string> then;
};
const std::vector<AccessFunction>& access_functions();
// The name for access a alone; null for a kind that templates print in full.
const char* access_function_name(Access a);
// The body of function f: the bus step as a full handler prints it, with the
// resume numbers k and k + 1 and the record in S, then f.then; it returns 1
// where the step leaves the instruction and 0 after it.
std::string print_access_function_body(const AccessFunction& f);

// A run of statements that a template makes as one call, run_<name>(S) or,
// when a line holds '#' (a decimal number), run_<name>(S, number). The lines
// are the statements as the printer writes them; the run is taken only where
// they stand one after the other at one depth.
struct StatementRun {
    const char* name;
    std::vector<std::string> lines;
};
const std::vector<StatementRun>& statement_runs();
// A template body with its runs and its accesses-with-statements made as
// calls.
std::string collapse_runs(const std::string& body);

}  // namespace gen
