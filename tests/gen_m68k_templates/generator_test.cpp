// The handler generator's numbering, printing and checks, on small
// descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <unistd.h>

#include "tools/gen_m68k_templates/blocks.h"
#include "tools/gen_m68k_templates/cfg.h"
#include "tools/gen_m68k_templates/checks.h"
#include "tools/gen_m68k_templates/locals.h"
#include "tools/gen_m68k_templates/prelude.h"
#include "tools/gen_m68k_templates/print.h"

using namespace gen;

namespace {

// Builds a numbered state under number 500 and name test_df, the same pair that row() writes into
// its one-line table, so check_table_row matches the row to this state. number_accesses fills in
// each bus step's redo and continue numbers and the state's highest number before any check runs.
State make(const Seq& body) {
    State s;
    s.number = 500;
    s.name = "test_df";
    s.body = body;
    number_accesses(s);
    return s;
}

// True when any error contains part as a substring; an empty list never matches, so a case that
// expects an error fails when the check reports nothing.
bool has(const std::vector<std::string>& errors, const std::string& part) {
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(part) != std::string::npos; });
}

// The redo numbers of a state's bus steps in text order (arms in order).
void redo_numbers(const std::vector<Node>& seq, std::vector<int>& out) {
    // Walks in pre-order: a node's own redo number comes before the steps in its arms, and the
    // arms are visited in their stored order, so the output follows text order rather than
    // numbering order.
    for (const Node& n : seq) {
        if (n.kind == Kind::Bus) out.push_back(n.redo);
        for (const Arm& a : n.arms) redo_numbers(a.body, out);
    }
}

// Each bus step takes an odd redo number k and the continue number k + 1. The numbering walks
// depth first, not in text order. In the first case the fetch takes 1 and the m_t == 0 arm takes
// 3. The shared step after the branch takes 5 before the other arm's two steps take 7 and 9.
TEST(M68kGenerator, ResumeNumbersFollowTheDepthFirstWalk) {
    // One fetch node, copied into every sequence that uses it; each copy gets its own numbers.
    Node P = bus(Access::Fetch);
    struct {
        const char* what;
        Seq body;
        std::vector<int> redo;  // in text order
    } cases[] = {
        {"the m_t == 0 arm and the shared tail before the other arm",
         Seq{} << P << if_t(Seq{} << P, Seq{} << P << P) << P << tail(), {1, 3, 7, 9, 5}},
        {"the later branch's other arm before the earlier one's",
         Seq{} << if_t(Seq{} << P, Seq{} << P) << bus(Access::ReadB) << if_t(Seq{} << P, Seq{} << P)
               << bus(Access::WriteB) << tail(),
         {1, 11, 3, 5, 9, 7}},
        {"a step after a join by gotos keeps its first number",
         Seq{} << P << if_t(Seq{} << P << goto_("j"), Seq{} << P << goto_("j")) << label("j") << P << tail(),
         {1, 3, 7, 5}},
        {"a branch whose zero arm is empty falls through first",
         Seq{} << if_t(Seq{}, Seq{} << P << goto_("e")) << P << label("e") << P << tail(), {5, 1, 3}},
        {"multi-way: the listed values in order, then the rest",
         Seq{} << switch_t({{0, Seq{} << P}, {1, Seq{} << P << tail()}}, Seq{} << P) << P << tail(), {1, 5, 7, 3}},
        {"a backward goto reaches a numbered step",
         Seq{} << P << label("top") << loop_pass("l") << P << if_t(Seq{} << goto_("top"), Seq{}) << P << tail(),
         {1, 3, 5}},
    };
    // For each shape: the numbers in text order, highest as twice the step count, and a clean
    // check_state, so every numbering shown is also one the checks accept.
    for (auto& c : cases) {
        State s = make(c.body);
        std::vector<int> got;
        redo_numbers(s.body.nodes, got);
        EXPECT_EQ(got, c.redo) << c.what;
        // Two numbers per bus step with no gaps: five steps end at 10.
        EXPECT_EQ(s.highest, int(2 * got.size())) << c.what;
        std::vector<std::string> errors;
        check_state(s, errors);
        EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0]);
    }
}

// Rows read from a table written to a temporary file (named after the
// process: other test runs may share the temporary folder).
std::vector<TableRow> read_rows(const std::string& text, std::vector<std::string>& errors) {
    // The process id keeps concurrent runs that share the temporary folder from overwriting each
    // other's table.
    std::string path = testing::TempDir() + "gen_rows_" + std::to_string(getpid()) + ".tbl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before read_table opens it.
    std::ofstream(path) << text;
    std::vector<TableRow> rows;
    read_table(path, rows, errors);
    return rows;
}

// The value, mask and sixth field are written as "-". An empty accesses argument leaves that field
// blank after the last "-". When the line fails to parse, the EXPECT records it and an empty
// TableRow is returned, so the calling case still runs and reports its own failure.
TableRow row(const std::string& cycles, const std::string& accesses = "") {
    std::vector<std::string> errors;
    std::vector<TableRow> rows = read_rows("500 test_df - - " + cycles + " - " + accesses + "\n", errors);
    EXPECT_EQ(rows.size(), 1u) << cycles << " " << accesses;
    return rows.empty() ? TableRow{} : rows[0];
}

// The shapes that the checks must follow: branches, a loop that the data
// repeats (MOVEM's list) and a loop of fixed length whose passes take
// different times (the divide loop).
State branches() {
    // A fetch, then two arms that differ by one idle(2), each ending in the tail; the path totals
    // are 6 and 8.
    return make(Seq{} << bus(Access::Fetch)
                      << if_t(Seq{} << idle(2) << tail(), Seq{} << idle(2) << idle(2) << tail()));
}
// A list loop: the zero arm of the first test falls into the pass, and the other arm jumps past it
// to the closing fetch. Each pass makes two word writes and goes back while m_t is zero. The
// writes are numbered 3 and 5 and the closing fetch 7, as the table row "P1 {W3 W5} P7" lists
// them.
State register_list() {
    return make(Seq{} << bus(Access::Fetch) << if_t(Seq{}, Seq{} << goto_("last")) << label("pass")
                      << loop_pass("list") << bus(Access::WriteW) << bus(Access::WriteW)
                      << if_t(Seq{} << goto_("pass"), Seq{}) << label("last") << bus(Access::Fetch) << tail());
}
// A loop of exactly three passes, each 2 cycles or, through the optional idle, 4. With 8 cycles
// outside the loop the totals run from 8 + 3·2 = 14 to 8 + 3·4 = 20.
State divide() {
    return make(Seq{} << bus(Access::Fetch) << label("step") << loop_pass("div", 3) << idle(2)
                      << if_t(Seq{}, Seq{} << idle(2)) << if_t(Seq{} << goto_("step"), Seq{}) << bus(Access::Fetch)
                      << tail());
}

// Paths are walked through every arm, every number of data-loop passes up to the sampled count,
// and the fixed count of passes, giving one cycle total per distinct path length.
TEST(M68kGenerator, PathsFollowBranchesGotosAndLoops) {
    EXPECT_EQ(walk_paths(branches()).cycles, (std::vector<int>{6, 8}));
    // The data-set loop 0, 1 and 2 times.
    Paths list = walk_paths(register_list());
    // Each pass adds its two 4-cycle writes: 8 with no pass, then 16 and 24.
    EXPECT_EQ(list.cycles, (std::vector<int>{8, 16, 24}));
    EXPECT_EQ(list.accesses.size(), 3u);
    // The fixed loop exactly 3 times, each pass 2 or 4 cycles.
    EXPECT_EQ(walk_paths(divide()).cycles, (std::vector<int>{14, 16, 18, 20}));
    EXPECT_TRUE(walk_paths(divide()).errors.empty());
}

// A closed step prints its statement alone; the paths, and so the table
// check, take its model (here the divide loop's 3 passes of 2 or 4 cycles).
TEST(M68kGenerator, ClosedStepPrintsItsStatementAndWalksItsModel) {
    // The model repeats the divide loop's passes without bus steps, so a closed step may stand for
    // it.
    Seq model = Seq{} << label("again") << loop_pass("div", 3) << idle(2) << "S->m_t = 1;"
                      << if_t(Seq{}, Seq{} << idle(2)) << if_t(Seq{} << goto_("again"), Seq{});
    // The closed step sits between two fetches, as divide()'s loop does, so the two walks should
    // give the same totals.
    State s = make(Seq{} << bus(Access::Fetch) << closed("div_steps();", model) << bus(Access::Fetch) << tail());
    EXPECT_EQ(walk_paths(s).cycles, walk_paths(divide()).cycles);
    std::vector<std::string> errors;
    check_state(s, errors);
    EXPECT_TRUE(errors.empty()) << errors[0];
    // Only the two outer fetches are numbered (1 to 4); the model adds no numbers.
    EXPECT_EQ(s.highest, 4);
    for (Form f : {Form::Template, Form::Full, Form::Twin}) {
        std::string body = print_body(s, f);
        EXPECT_NE(body.find("div_steps();"), std::string::npos);
        // The model's idle(2) would print as this decrement in any form; its absence shows that
        // only the statement is printed.
        EXPECT_EQ(body.find("S->m_icount -= 2;"), std::string::npos) << "the model printed";
        EXPECT_EQ(body.find("again"), std::string::npos) << "the model's label printed";
    }
}

// In the cycles field, '/' separates alternatives, "a+bn" adds b per data-loop pass, "a-b" is a
// range for a fixed loop, and "-" leaves the cycles unchecked. In the accesses field, braces group
// a loop's accesses, '/' separates whole paths, and lower-case w stands for internal work. Every
// path must match an alternative, and no alternative may be a total that no path takes.
TEST(M68kGenerator, TableCyclesAndAccessesMustMatchEveryPath) {
    struct {
        const char* what;
        State s;
        std::string cycles, accesses;
        bool ok;
    } cases[] = {
        {"two branches", branches(), "6/8", "", true},
        {"alternatives in any order", branches(), "8/6", "", true},
        {"one branch missing", branches(), "6", "", false},
        {"a total no path takes", branches(), "6/8/10", "", false},
        {"a loop of the data", register_list(), "8+8n", "P1 {W3 W5} P7", true},
        {"wrong step per pass", register_list(), "8+4n", "", false},
        {"the loop read as its first number", register_list(), "8", "", false},
        {"the loop's accesses once too often", register_list(), "-", "P1 {W3 W5 W3} P7", false},
        {"the loop's accesses outside the group", register_list(), "-", "P1 W3 W5 P7", false},
        {"whole alternatives", branches(), "-", "P1 w / P1 w w", true},
        {"whole alternatives, one missing", branches(), "-", "P1 w", false},
        {"whole alternatives, one too many", branches(), "-", "P1 w / P1 w w / P1", false},
        {"a fixed loop as a range", divide(), "14-20", "", true},
        {"a fixed loop as a step per added cycle pair", divide(), "14+2n", "", true},
        {"a range too short", divide(), "14-18", "", false},
        {"a range too long", divide(), "12-20", "", false},
    };
    // Each case passes or fails as a whole; the first error is shown to explain an unexpected
    // failure.
    for (auto& c : cases) {
        std::vector<std::string> errors;
        check_table_row(c.s, row(c.cycles, c.accesses), errors);
        EXPECT_EQ(errors.empty(), c.ok) << c.what << (errors.empty() ? "" : ": " + errors[0]);
    }
}

TEST(M68kGenerator, TableFieldsThatDoNotParseAreReportedWithTheirLine) {
    std::vector<std::string> errors;
    std::vector<TableRow> rows = read_rows(
        "# comment\n"
        "10 a_df 0000 fff8 38+2n 2\n"
        "11 b_df 0000 fff8 38+2 2\n"
        "12 c_df 0000 fff8 76- 2\n"
        "13 d_df 0000 fff8 6//8 2\n"
        "14 e_df 00g0 fff8 6 2\n"
        "15 f_df 0000 fff8 6 2 {W3\n"
        "16 g_df 0000 fff8 6 2 W3}\n"
        "17 h_df 0000 fff8 6\n"
        "18 i_df 0000 fff8 10/38/76-136 20 P1|P3 {R5}\n"
        "19 j_df 0000 fff8 6 2 P1 /\n"
        "20 k_df 0000 fff8 6 2 / P1\n",
        errors);
    // Only a_df and i_df parse; every bad line is dropped rather than kept half-read.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "a_df");
    // i_df's cycles are 10, 38 and the range 76-136, three alternatives, the range counting as
    // one.
    EXPECT_EQ(rows[1].cycles.size(), 3u);
    for (int line : {3, 4, 5, 6, 7, 8, 9, 11, 12})
        EXPECT_TRUE(has(errors, ".tbl:" + std::to_string(line) + ":")) << "line " << line;
    // Exactly one error per bad line, none for the comment or the good lines.
    EXPECT_EQ(errors.size(), 9u);
}

// Each broken description must produce an error containing the listed phrase, whatever else is
// reported.
TEST(M68kGenerator, ChecksCatchBrokenDescriptions) {
    Node P = bus(Access::Fetch);
    struct {
        const char* what;
        Seq body;
        const char* error;
    } cases[] = {
        {"labels", Seq{} << label("x") << label("x") << tail(), "defined twice"},
        {"goto", Seq{} << goto_("y") << tail(), "unknown label y"},
        {"no exit", Seq{} << P, "without an exit"},
        {"an arm without an exit", Seq{} << if_t(Seq{} << tail(), Seq{}), "without an exit"},
        {"a loop without its mark", Seq{} << label("top") << P << if_t(Seq{} << goto_("top"), Seq{}) << tail(),
         "passes no loop_pass mark"},
        {"a privilege test after a step", Seq{} << P << priv() << tail(), "privilege test"},
        {"a bus step after the next state", Seq{} << next_state() << P << exit_(), "after the next state"},
        {"an end without the next state", Seq{} << P << exit_(), "exactly once"},
        {"the next state twice", Seq{} << next_state() << tail(), "twice"},
        {"an unreachable step", Seq{} << tail() << P, "no path reaches"},
        {"a bus step in a closed step's model", Seq{} << closed("f();", Seq{} << P) << tail(), "not internal work"},
        {"a goto out of a closed step's model",
         Seq{} << closed("f();", Seq{} << goto_("out")) << label("out") << tail(), "leaves by goto out"},
        {"a goto into a closed step's model",
         Seq{} << goto_("in") << closed("f();", Seq{} << label("in") << idle(2)) << tail(), "leads into the model"},
    };
    // make() numbers the body first, so these checks see numbered states just as the generator's
    // own do.
    for (auto& c : cases) {
        std::vector<std::string> errors;
        check_state(make(c.body), errors);
        EXPECT_TRUE(has(errors, c.error)) << c.what << (errors.empty() ? ": no error" : ": " + errors[0]);
    }

    std::vector<std::string> errors;
    // Numbered 1 and 3 by make(); moving the second step to redo 5 and continue 6 leaves 3 and 4
    // unused.
    State gap = make(Seq{} << P << P << tail());
    gap.body.nodes[1].cont = 6;  // a gap in the numbers
    gap.body.nodes[1].redo = 5;
    check_state(gap, errors);
    EXPECT_TRUE(has(errors, "without gaps"));

    errors.clear();
    // A statement naming a field and a function that the identifier set lacks.
    State s = make(Seq{} << "S->m_foo = bar(S->m_au);" << tail());
    // m_au is in the set and must not be reported; m_foo and bar are not in it and must be.
    std::set<std::string> known = {"S", "m_au", "set_ftu_const", "m_inst_state", "m_next_state", "m_decode_table",
                                   "m_ird", "u16", "m_sr", "SR_T", "S_TRACE", "if", "goto"};
    check_template_identifiers(s, print_body(s, Form::Template), known, errors);
    EXPECT_TRUE(has(errors, "unknown identifier m_foo"));
    EXPECT_TRUE(has(errors, "unknown identifier bar"));
    EXPECT_FALSE(has(errors, "unknown identifier m_au"));
}

// A record matches an opcode when (opcode & mask) == value. When two records overlap, the earlier
// one must match a strict subset of the later one, so that it wins the codes it shares. The error
// names both records.
TEST(M68kGenerator, OverlappingDecodeRecordsNeedTheEarlierToBeNarrower) {
    auto rec = [](int number, const char* name, unsigned value, unsigned mask) {
        State s;
        s.number = number;
        s.name = name;
        s.value = value;
        s.mask = mask;
        return s;
    };
    struct {
        const char* what;
        State a, b;  // a comes first
        bool ok;
    } cases[] = {
        {"disjoint", rec(10, "a_df", 0x4e70, 0xffff), rec(11, "b_df", 0x4e71, 0xffff), true},
        {"earlier narrower", rec(10, "a_df", 0x4e71, 0xffff), rec(11, "b_df", 0x4e70, 0xfff0), true},
        {"same record", rec(10, "a_df", 0x4e70, 0xfff8), rec(11, "b_df", 0x4e70, 0xfff8), false},
        {"earlier wider", rec(10, "a_df", 0x4e70, 0xfff0), rec(11, "b_df", 0x4e71, 0xffff), false},
        {"neither inside the other", rec(10, "a_df", 0x4000, 0xf0f0), rec(11, "b_df", 0x4000, 0xff00), false},
    };
    for (auto& c : cases) {
        std::vector<std::string> errors;
        // The order in the list is the decode order: a is tried first.
        check_decode_overlaps({&c.a, &c.b}, errors);
        EXPECT_EQ(errors.empty(), c.ok) << c.what;
        // Both names must appear, so a maintainer can tell which pair clashes.
        if (!c.ok && !errors.empty()) {
            EXPECT_NE(errors[0].find("a_df"), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find("b_df"), std::string::npos) << errors[0];
        }
    }
}

// The twin dispatches on the stored resume number: a redo number jumps before the access, a
// continue number after it, and any other number returns.
TEST(M68kGenerator, TwinEntersAtRedoAndContinuePoints) {
    State s = make(Seq{} << priv() << bus(Access::ReadB) << "S->m_dbin = S->m_edb;" << tail());
    std::string twin = print_body(s, Form::Twin);
    EXPECT_NE(twin.find("case 1:\n\t\tgoto redo_1;"), std::string::npos);
    EXPECT_NE(twin.find("case 2:\n\t\tgoto cont_2;"), std::string::npos);
    EXPECT_NE(twin.find("default:\n\t\treturn;"), std::string::npos);
    // The privilege test and m_base_ssw come before the redo point.
    EXPECT_LT(twin.find("S_PRIVILEDGE"), twin.find("redo_1:"));
    EXPECT_LT(twin.find("m_base_ssw"), twin.find("redo_1:"));
    // A byte read's lane shift is repeated by a redo, not by a continue.
    EXPECT_LT(twin.find("redo_1:"), twin.find(">> 8"));
    EXPECT_LT(twin.find(">> 8"), twin.find("cont_2:"));
    // The twin must clear m_inst_substate; only its presence is tested here.
    EXPECT_NE(twin.find("S->m_inst_substate = 0;"), std::string::npos);
    std::string full = print_body(s, Form::Full);
    // The full handler has no entry points, so it prints as straight code without dispatch or
    // jumps.
    EXPECT_EQ(full.find("switch"), std::string::npos);
    EXPECT_EQ(full.find("goto"), std::string::npos);
}

TEST(M68kGenerator, TemplatesCallTheBlocksMarkedAsOneCall) {
    const std::string latch = "if(S->m_next_state != S_TRACE) S->m_next_state = S->m_int_next_state;";
    // A copy of the prefetch block whose first node carries its own status word 0x1a.
    Seq own_status_word = fetch_irc();
    // A status word of its own stops the template from using the block's one call, so the expected
    // template text is empty.
    own_status_word.nodes.front().ssw = 0x1a;
    const struct {
        const char* what;
        Seq body;
        std::string tmpl;  // the template's body
    } cases[] = {
        {"decode latch", Seq{} << decode_latch() << exit_(), "\trun_latch(S);\n\tgoto @END@;"},
        {"end with its internal step's cycles", Seq{} << tail_after_idle(), "\trun_end_idle(S, 2);\n\tgoto @END@;"},
        {"end", Seq{} << tail(), "\trun_end(S);\n\tgoto @END@;"},
        {"end before a last access", Seq{} << ftu_and_trace() << exit_(), "\trun_end_trace(S);\n\tgoto @END@;"},
        {"prefetch with its latches", Seq{} << fetch_irc() << exit_(), "\tif(acc_rd_op_ir(1)) goto @END@;\n\tgoto @END@;"},
        // The same statements written out are no call.
        {"latch written out", Seq{} << "S->m_ird = S->m_ir;" << latch << exit_(),
         "\tS->m_ird = S->m_ir;\n\t" + latch + "\n\tgoto @END@;"},
        {"prefetch written out", Seq{} << bus(Access::Fetch) << "S->m_irc = S->m_edb;" << "S->m_dbin = S->m_edb;" << exit_(),
         "\tif(acc_rd_op(1)) goto @END@;\n\tS->m_irc = S->m_edb;\n\tS->m_dbin = S->m_edb;\n\tgoto @END@;"},
        // An access that templates print in full takes its latches with it.
        {"own status word", Seq{} << own_status_word << exit_(), ""},
    };
    for (const auto& c : cases) {
        const State s = make(c.body);
        // The full handler and the twin print the nodes themselves.
        std::vector<std::string> in_full = {print_body(s, Form::Full), print_body(s, Form::Twin)};
        const std::string tmpl = print_body(s, Form::Template);
        // An empty expected text means the template prints the nodes too, so it joins the full and
        // twin forms in the checks below.
        if (c.tmpl.empty())
            in_full.push_back(tmpl);
        else
            EXPECT_EQ(tmpl, c.tmpl) << c.what;
        // None of the forms that print nodes may hold a run_ or acc_ call, and every one must
        // still touch fields through S->m_.
        for (const std::string& form : in_full) {
            EXPECT_EQ(form.find("run_"), std::string::npos) << c.what << "\n" << form;
            EXPECT_EQ(form.find("acc_"), std::string::npos) << c.what << "\n" << form;
            EXPECT_NE(form.find("S->m_"), std::string::npos) << c.what << "\n" << form;
        }
    }
}

// After a statement that leaves a known value in m_t, a run from the first
// step takes only the matching arm; the twin still enters every arm, and a
// later write of m_t makes the next branch open again.
TEST(M68kGenerator, StartNumbersFollowOnlyTheArmAKnownTestTakes) {
    // Each step takes two numbers. start_resume_numbers gives only those a run from the first step
    // can reach, while the twin can still store every number up to highest.
    Node P = bus(Access::Fetch);
    struct {
        const char* what;
        Seq body;
        std::vector<int> start;
    } cases[] = {
        {"no known value", Seq{} << "S->m_t = S->m_sr & 1;" << if_t(Seq{} << P, Seq{} << P) << tail(), {1, 2, 3, 4}},
        {"known 1: the set arm", Seq{} << known_t("S->m_t = 1;", 1) << if_t(Seq{} << P, Seq{} << P) << tail(), {3, 4}},
        {"known 0: the zero arm", Seq{} << known_t("S->m_t = 0;", 0) << if_t(Seq{} << P, Seq{} << P) << tail(),
         {1, 2}},
        {"a comparison keeps the value",
         Seq{} << known_t("S->m_t = 0;", 0) << "if(S->m_t == 4) S->m_au = 0;" << if_t(Seq{} << P, Seq{} << P)
               << tail(),
         {1, 2}},
        {"a later write opens the next branch",
         Seq{} << known_t("S->m_t = 0;", 0)
               << if_t(Seq{} << P << "S->m_t = S->m_isr & SR_Z;" << if_t(Seq{} << P, Seq{} << P), Seq{} << P)
               << tail(),
         {1, 2, 3, 4, 5, 6}},
        {"multi-way: the listed value",
         Seq{} << known_t("S->m_t = 1;", 1) << switch_t({{0, Seq{} << P}, {1, Seq{} << P}}, Seq{} << P) << tail(),
         {3, 4}},
    };
    for (auto& c : cases) {
        State s = make(c.body);
        // In the later-write case the outer set arm's step, numbers 7 and 8, is skipped. After the
        // zero arm writes m_t from m_isr, both nested arms (3 to 6) are open again.
        EXPECT_EQ(start_resume_numbers(s), c.start) << c.what;
        // Storable numbers ignore the known value: every number up to highest stays enterable.
        EXPECT_EQ(storable_resume_numbers(s).size(), size_t(s.highest)) << c.what;
    }
    // The paths that the tables check follow the known arm too.
    State st = make(Seq{} << known_t("S->m_t = 1;", 1)
                          << if_t(Seq{} << bus(Access::Fetch) << tail(), Seq{} << bus(Access::Fetch) << tail_after_idle()));
    // Known 1 takes only the set arm: one path of 6 cycles whose fetch is numbered 3, followed by
    // the internal step.
    EXPECT_EQ(walk_paths(st).cycles, (std::vector<int>{6}));
    EXPECT_EQ(walk_paths(st).accesses, (std::vector<std::vector<std::string>>{{"P3", "w"}}));
}

// The slot's pass names the template's operation, and Lock::Read turns the operand read into the
// locked half of the pair.
TEST(M68kGenerator, OperandSlotsLockTheRead) {
    // A read-modify-write of a byte: the operand read locked, the family's
    // write after it; the read stops only for a redo (k), the write yields
    // with (k, k + 3), so k + 1 and k + 2 are never stored.
    Slots sl;
    sl.pass = "alu_and8x";
    sl.lock = Lock::Read;
    State s = make(Seq{} << ea_operand(Mode::Das, Size::B, sl) << idle(2) << locked_write(Access::WriteB)
                         << fetch_irc() << tail());
    std::vector<std::string> errors;
    check_state(s, errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    // With the read's redo number k = 3, the numbers 4 and 5 are absent; the write's continue
    // number 6 ends that gap.
    EXPECT_EQ(storable_resume_numbers(s), (std::vector<int>{1, 2, 3, 6, 7, 8}));
    // The table names the write by the read's number 3, because a redo of the write starts again
    // at the read.
    check_table_row(s, row("18", "P1 Rb3 w Wb3 P7"), errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    std::string t = print_body(s, Form::Template);
    // The slot's operation replaces the default byte AND, so the plain name must not appear as
    // well.
    EXPECT_NE(t.find("alu_and8x(S->m_dbin, 0xffff);"), std::string::npos);
    EXPECT_EQ(t.find("alu_and8(S->m_dbin, 0xffff);"), std::string::npos);
    EXPECT_NE(t.find("yield_(4, 3, 6);"), std::string::npos);
    std::string twin = print_body(s, Form::Twin);
    // Numbers that are never stored get no twin entry.
    EXPECT_EQ(twin.find("case 4:"), std::string::npos);
    EXPECT_EQ(twin.find("case 5:"), std::string::npos);
    // A redo of the write makes the read again, m_base_ssw included.
    EXPECT_LT(twin.find("redo_3:"), twin.find("S->m_base_ssw = SSW_DATA | SSW_R;"));
}

// A '|' lists the accesses one position can take. The second index test's arms are numbered 5 and
// 9, after the read (3), while the first test's arms are numbered 1 and 11.
TEST(M68kGenerator, TableAccessesCoverEveryIndexPath) {
    // Two index tests: the second one's long-index fetch is numbered first.
    State s = make(Seq{} << idle(2) << if_t(Seq{} << bus(Access::Fetch), Seq{} << bus(Access::Fetch))
                         << bus(Access::ReadB) << if_t(Seq{} << bus(Access::Fetch), Seq{} << bus(Access::Fetch))
                         << bus(Access::WriteB) << tail());
    std::vector<std::string> errors;
    // With 1 and 11 on the first fetch position and 5 and 9 on the second, the row covers all four
    // paths.
    check_table_row(s, row("-", "w P1|P11 Rb3 P5|P9 Wb7"), errors);
    EXPECT_TRUE(errors.empty());
    // Swapping 9 and 11 between the positions pairs numbers that no path makes together.
    check_table_row(s, row("-", "w P1|P9 Rb3 P5|P11 Wb7"), errors);
    EXPECT_TRUE(has(errors, "makes the accesses"));
    // Two independent two-way tests give 2 × 2 access paths.
    EXPECT_EQ(walk_paths(s).accesses.size(), 4u);
}

}  // namespace

namespace {

// A small core: a record, one operation and one template name.
Definitions small_core() {
    // The record's fields, the operation bodies and the macro names are what read_definitions uses
    // to work out which fields a statement reads and writes.
    Sources src;
    src.regs = "typedef struct m68k_regs {\n\tu32 m_da[17];\n\tu32 m_a, m_b, m_c;\n\ts32 m_t;\n\tu16 m_sr;\n"
               "\tu16 m_inst_state;\n\tu32 m_aob;\n\ts32 m_icount;\n\tu16 m_base_ssw, m_edb;\n} m68k_regs;\n";
    // The comment's mention of m_b must not count as a use; op_da reaches an array inside an
    // operation, and rd_op reads m_sr.
    src.ops = "/* m_b in a comment is no use */\nstatic inline void op_copy(m68k_regs *S)\n{\n\tS->m_c = S->m_a;\n}\n"
              "static inline void op_da(m68k_regs *S) { S->m_da[0] = 0; }\n"
              "static inline u16 rd_op(m68k_regs *S, u32 a) { return (u16)(S->m_sr + a); }\n";
    // yield_ writes m_icount and aerr_ writes m_b; the later tests rely on these writes to decide
    // what each exit stores.
    src.names = "#define set_lo(r, v) ((r) = (((r) & 0xff00u) | (v)))\n#define copy() op_copy(S)\n"
                "#define yield_(c, r, k) (S->m_icount += (c))\n#define aerr_() (S->m_b = 1)\n";
    return read_definitions(src);
}

}  // namespace

// A call is traced through its operation or macro. An array touched inside an operation, or a call
// the definitions lack, is reported in hidden_arrays instead.
TEST(M68kGenerator, FieldUseFollowsOperationsAndTemplateNames) {
    const Definitions d = small_core();
    using F = std::set<std::string>;
    struct {
        const char* text;
        F written, read;
        bool hidden;
    } cases[] = {
        {"S->m_a = S->m_b;", {"m_a"}, {"m_b"}, false},
        {"S->m_a += 2;", {"m_a"}, {"m_a"}, false},
        {"S->m_a++;", {"m_a"}, {"m_a"}, false},
        {"if(S->m_a == S->m_b) S->m_t = 1;", {"m_t"}, {"m_a", "m_b"}, false},
        {"set_lo(S->m_a, S->m_b);", {"m_a"}, {"m_a", "m_b"}, false},
        {"copy();", {"m_c"}, {"m_a"}, false},
        // An element store keeps the rest of the array: a read as well.
        {"S->m_da[3] = S->m_sr;", {"m_da"}, {"m_da", "m_sr"}, false},
        {"op_da(S);", {"m_da"}, {"m_da"}, true},
        {"unknown_op(S);", {}, {}, true},
        {"S->m_a = __builtin_ctz(S->m_b);", {"m_a"}, {"m_b"}, false},
    };
    for (const auto& c : cases) {
        // Compound assignment, increment and a macro that keeps part of its target count as both a
        // write and a read.
        FieldUse u = field_use(c.text, d);
        EXPECT_EQ(u.written, c.written) << c.text;
        EXPECT_EQ(u.read, c.read) << c.text;
        EXPECT_EQ(!u.hidden_arrays.empty(), c.hidden) << c.text;
    }
}

TEST(M68kGenerator, LocalHandlerStoresAtEachExitWhatSomePathWrote) {
    const Definitions d = small_core();
    State s = make(Seq{} << priv() << "S->m_a = 1;" << if_t(Seq{} << "S->m_b = 2;", Seq{}) << "S->m_c = S->m_c + 1;"
                         << "S->m_da[1] = S->m_a;" << exit_());
    // L is the handler's local copy and P the device's record. A field is loaded when it is read
    // before any write, or when some path to an exit leaves it unwritten yet the exit stores it.
    const std::string h = local_full_handler(s, d);
    struct {
        const char* text;
        bool present;
    } cases[] = {
        // Loaded: read before written (m_sr, m_t, m_c), or stored where one
        // path has not written it (m_b).
        {"L.m_sr = P->m_sr;", true},
        {"L.m_t = P->m_t;", true},
        {"L.m_c = P->m_c;", true},
        {"L.m_b = P->m_b;", true},
        {"L.m_a = P->m_a;", false},
        {"L.m_inst_state = P->m_inst_state;", false},
        // The privilege exit stores only what it wrote; the end every field
        // some path wrote. Arrays stay in the device's record.
        {"{ P->m_inst_state = L.m_inst_state; return; }", true},
        {"{ P->m_a = L.m_a; P->m_b = L.m_b; P->m_c = L.m_c; M68K_END_INSTRUCTION_OF(P); }", true},
        {"P->m_da[1] = S->m_a;", true},
    };
    for (const auto& c : cases) EXPECT_EQ(h.find(c.text) != std::string::npos, c.present) << c.text << "\n" << h;
    // With op_da, whose array use field_use reports as hidden, no local handler is produced and
    // the result is an empty string.
    EXPECT_EQ(local_full_handler(make(Seq{} << "op_da(S);" << exit_()), d), "");
}

TEST(M68kGenerator, LocalHandlerStoresAtEachWayOutOfABusStepWhatPrecedesIt) {
    const Definitions d = small_core();
    // m_a written before the access; m_c between its yield test and its
    // odd-address test.
    State s = make(Seq{} << "S->m_a = 1;" << split_access(Access::Fetch, {"S->m_c = 2;"}) << exit_());
    // The bus step has two ways out besides its normal end: its yield test and its odd-address
    // test.
    const std::string h = local_full_handler(s, d);
    // Returns the line following the first match, or a marker naming the missing text so the
    // failure message shows what was sought.
    auto line_after = [&](const std::string& text) {
        size_t p = h.find(text);
        if (p == std::string::npos) return std::string("(no " + text + ")");
        p = h.find('\n', p) + 1;
        return h.substr(p, h.find('\n', p) - p);
    };
    // Fields written before the access, m_a and the step's m_base_ssw, are stored by the shared
    // macro on any way out.
    EXPECT_NE(h.find("#define M68K_LOCALS_OUT() (P->m_a = L.m_a, P->m_base_ssw = L.m_base_ssw, (void)0)"),
              std::string::npos)
        << h;
    const std::string yield = line_after("yield_(4, 1, 2);"), odd = line_after("aerr_();");
    // The yield exit also stores m_icount, which yield_ itself writes, but not m_c, which is
    // written only after the yield test.
    EXPECT_NE(yield.find("P->m_icount = L.m_icount;"), std::string::npos) << yield;
    EXPECT_EQ(yield.find("m_c"), std::string::npos) << yield;
    // The odd-address exit stores m_b, written by aerr_, and m_c, written between the two tests.
    EXPECT_NE(odd.find("P->m_b = L.m_b;"), std::string::npos) << odd;
    EXPECT_NE(odd.find("P->m_c = L.m_c;"), std::string::npos) << odd;
}

// A module's access on plain memory takes the fast path where its kind has a
// direct form: the bus step's statements outside its tests with the direct
// form for the call, and the statements of its block after it.
TEST(M68kGenerator, ModuleAccessesHaveTheFastPathOfTheirKind) {
    // Each acc_<name>(k) macro lies on one line, so the text up to the newline is the whole macro.
    const std::string decl = access_declarations();
    const struct {
        const char* name;
        const char* fast;  // part of the fast path; null: none
    } cases[] = {
        {"rd_op", "S->m_edb = M68K_DIRECT_ROM(S), S->m_icount -= 4, 1"},
        {"rd_prog", "S->m_edb = M68K_DIRECT_RD(S), S->m_icount -= 4, 1"},
        {"rd_prog_b", "S->m_edb = M68K_DIRECT_RD(S), (!(S->m_aob & 1)) ? (void)(S->m_edb = S->m_edb >> 8) : (void)0, "},
        {"rd_op_b", nullptr},
        {"wr_prog", "(S->m_base_ssw = SSW_DATA, M68K_DIRECT_RAM_AT(S) = S->m_dbout, S->m_icount -= 4, 1)"},
        {"wr_prog_b", "M68K_DIRECT_MERGE(S, S->m_dbout, (S->m_aob & 1) ? 0x00ff : 0xff00), S->m_icount -= 4, 1"},
        {"rd_cpu", nullptr},
        {"rd_op_ir", "M68K_DIRECT_ROM(S), S->m_icount -= 4, S->m_irc = S->m_edb, S->m_dbin = S->m_edb, 1"},
    };
    for (const auto& c : cases) {
        const std::string head = std::string("#define acc_") + c.name + "(k) ";
        const size_t at = decl.find(head);
        ASSERT_NE(at, std::string::npos) << c.name;
        const std::string macro = decl.substr(at, decl.find('\n', at) - at);
        // A kind without a direct form is only the call, with S, P and the number k.
        if (!c.fast) {
            EXPECT_EQ(macro, head + "m68k_acc_" + c.name + "(S, P, (k))");
            continue;
        }
        EXPECT_NE(macro.find(c.fast), std::string::npos) << macro;
        // Only the call after the fast path reaches the bus.
        const std::string fast = macro.substr(0, macro.find("&& m68k_acc_"));
        EXPECT_EQ(fast.find("(S, S->m_aob"), std::string::npos) << macro;
    }
}
