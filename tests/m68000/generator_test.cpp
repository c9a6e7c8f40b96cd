// The handler generator's numbering, printing and checks, on small
// descriptions.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/gen_m68k_templates/blocks.h"
#include "tools/gen_m68k_templates/checks.h"

using namespace gen;

namespace {

// Each generator test builds its state here; the tests read the redo and continue numbers, and the
// highest one, that number_accesses assigns, so it has to run before any check or print.
State make(const Seq& body) {
    State s;
    s.number = 500;
    s.name = "test_df";
    s.body = body;
    number_accesses(s);
    return s;
}

// Tests match errors on a fragment of the message, so the checks can word the rest freely.
bool has(const std::vector<std::string>& errors, const std::string& part) {
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(part) != std::string::npos; });
}

// The redo numbers of a state's bus steps in text order (arms in order).
void redo_numbers(const std::vector<Node>& seq, std::vector<int>& out) {
    // A node's own bus number goes in before those of its arms, so the list follows the text and
    // not the numbering order.
    for (const Node& n : seq) {
        if (n.kind == Kind::Bus) out.push_back(n.redo);
        for (const Arm& a : n.arms) redo_numbers(a.body, out);
    }
}

// Redo numbers are odd because each bus step takes two numbers. In the first case the walk numbers
// the first fetch 1, the m_t == 0 arm 3 and the shared tail 5, and only then the other arm's 7 and
// 9. In text order that gives {1, 3, 7, 9, 5}.
TEST(M68kGenerator, ResumeNumbersFollowTheDepthFirstWalk) {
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
    for (auto& c : cases) {
        State s = make(c.body);
        std::vector<int> got;
        redo_numbers(s.body.nodes, got);
        EXPECT_EQ(got, c.redo) << c.what;
        // Two numbers per step means the highest equals twice the step count, for example 10 for
        // the first case's five fetches.
        EXPECT_EQ(s.highest, int(2 * got.size())) << c.what;
        std::vector<std::string> errors;
        check_state(s, errors);
        // Each numbering that the walk produces must also pass check_state, so numbering and
        // checks agree.
        EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0]);
    }
}

TEST(M68kGenerator, PathCyclesCoverEveryBranch) {
    State s = make(Seq{} << bus(Access::Fetch)
                         << if_t(Seq{} << idle(2) << tail(), Seq{} << idle(2) << idle(2) << tail()));
    bool loops = true;
    // A fetch costs 4 here: 4 + 2 = 6 on the zero arm and 4 + 2 + 2 = 8 on the other.
    EXPECT_EQ(path_cycles(s, &loops), (std::vector<int>{6, 8}));
    // The flag starts true, so this shows that path_cycles clears it when nothing jumps backward.
    EXPECT_FALSE(loops);
    State l = make(Seq{} << label("top") << bus(Access::Fetch) << goto_("top"));
    path_cycles(l, &loops);
    EXPECT_TRUE(loops);
}

TEST(M68kGenerator, ChecksCatchBrokenDescriptions) {
    std::vector<std::string> errors;
    State gap = make(Seq{} << bus(Access::Fetch) << bus(Access::Fetch) << tail());
    // Setting the second step's numbers to 5 and 6 leaves the numbers below them unused.
    gap.body.nodes[1].cont = 6;  // a gap in the continue numbers
    gap.body.nodes[1].redo = 5;
    check_state(gap, errors);
    EXPECT_TRUE(has(errors, "without gaps"));

    errors.clear();
    // One pass reports both the duplicate label and the goto to a label that never appears.
    check_state(make(Seq{} << label("x") << label("x") << goto_("y") << tail()), errors);
    EXPECT_TRUE(has(errors, "defined twice"));
    EXPECT_TRUE(has(errors, "unknown label y"));

    errors.clear();
    // A body that ends on a bus step, with no tail, has no exit.
    check_state(make(Seq{} << bus(Access::Fetch)), errors);
    EXPECT_TRUE(has(errors, "without an exit"));

    errors.clear();
    State s = make(Seq{} << "S->m_foo = bar(S->m_au);" << tail());
    // Only identifiers missing from this set are reported; m_au is listed, so it must not appear
    // among the errors.
    std::set<std::string> known = {"S", "m_au", "set_ftu_const", "m_inst_state", "m_next_state", "m_decode_table",
                                   "m_ird", "u16", "m_sr", "SR_T", "S_TRACE", "if", "goto"};
    check_template_identifiers(s, print_body(s, Form::Template), known, errors);
    EXPECT_TRUE(has(errors, "unknown identifier m_foo"));
    EXPECT_TRUE(has(errors, "unknown identifier bar"));
    EXPECT_FALSE(has(errors, "unknown identifier m_au"));
}

TEST(M68kGenerator, TwinEntersAtRedoAndContinuePoints) {
    State s = make(Seq{} << priv() << bus(Access::ReadB) << "S->m_dbin = S->m_edb;" << tail());
    std::string twin = print_body(s, Form::Twin);
    // The twin switches on the stored substate and jumps to the redo or continue label with that
    // number; any other value returns.
    EXPECT_NE(twin.find("case 1:\n\t\tgoto redo_1;"), std::string::npos);
    EXPECT_NE(twin.find("case 2:\n\t\tgoto cont_2;"), std::string::npos);
    EXPECT_NE(twin.find("default:\n\t\treturn;"), std::string::npos);
    // The privilege test and m_base_ssw come before the redo point.
    EXPECT_LT(twin.find("S_PRIVILEDGE"), twin.find("redo_1:"));
    EXPECT_LT(twin.find("m_base_ssw"), twin.find("redo_1:"));
    // A byte read's lane shift is repeated by a redo, not by a continue.
    EXPECT_LT(twin.find("redo_1:"), twin.find(">> 8"));
    EXPECT_LT(twin.find(">> 8"), twin.find("cont_2:"));
    EXPECT_NE(twin.find("S->m_inst_substate = 0;"), std::string::npos);
    std::string full = print_body(s, Form::Full);
    // The full form runs straight through, so it has neither the switch nor the labels.
    EXPECT_EQ(full.find("switch"), std::string::npos);
    EXPECT_EQ(full.find("goto"), std::string::npos);
}

TEST(M68kGenerator, TableAccessesCoverEveryIndexPath) {
    // Two index tests: the second one's long-index fetch is numbered first.
    State s = make(Seq{} << idle(2) << if_t(Seq{} << bus(Access::Fetch), Seq{} << bus(Access::Fetch))
                         << bus(Access::ReadB) << if_t(Seq{} << bus(Access::Fetch), Seq{} << bus(Access::Fetch))
                         << bus(Access::WriteB) << tail());
    TableRow r;
    r.where = "t:1";
    // Alternatives are joined by "|". The first index test's fetches are numbered 1 and 11 and the
    // second's 5 and 9, so swapping 9 and 11 below must fail.
    r.accesses = {"w", "P1|P11", "Rb3", "P5|P9", "Wb7"};
    std::vector<std::string> errors;
    check_table_accesses(s, r, errors);
    EXPECT_TRUE(errors.empty());
    r.accesses = {"w", "P1|P9", "Rb3", "P5|P11", "Wb7"};
    check_table_accesses(s, r, errors);
    EXPECT_TRUE(has(errors, "makes the accesses"));
    // Two two-way tests give 2 × 2 index paths.
    EXPECT_EQ(access_paths(s).size(), 4u);
}

}  // namespace
