// The handler generator's numbering, printing and checks, on small
// descriptions.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/gen_m68k_templates/blocks.h"
#include "tools/gen_m68k_templates/checks.h"

using namespace gen;

namespace {

State make(const Seq& body) {
    State s;
    s.number = 500;
    s.name = "test_df";
    s.body = body;
    number_accesses(s);
    return s;
}

bool has(const std::vector<std::string>& errors, const std::string& part) {
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(part) != std::string::npos; });
}

TEST(M68kGenerator, DeferredAccessesAreNumberedLast) {
    Node late = bus(Access::Fetch);
    late.defer = 2;
    Node later = bus(Access::Fetch);
    later.defer = 1;
    State s = make(Seq{} << bus(Access::Fetch) << if_("S->m_t", Seq{} << late, Seq{} << later << bus(Access::ReadW))
                         << bus(Access::WriteW) << tail());
    EXPECT_EQ(s.highest, 10);
    std::string t = print_body(s, Form::Template);
    // In text order: 1, (late), (later), 3, 5; then later (key 1) 7, late (key 2) 9.
    EXPECT_LT(t.find("yield_(4, 9, 10)"), t.find("yield_(4, 7, 8)"));
    EXPECT_LT(t.find("yield_(4, 7, 8)"), t.find("yield_(4, 3, 4)"));
    std::vector<std::string> errors;
    check_state(s, errors);
    EXPECT_TRUE(errors.empty());
}

TEST(M68kGenerator, PathCyclesCoverEveryBranch) {
    State s = make(Seq{} << bus(Access::Fetch)
                         << if_("S->m_t", Seq{} << idle(2) << tail(), Seq{} << idle(2) << idle(2) << tail()));
    bool loops = true;
    EXPECT_EQ(path_cycles(s, &loops), (std::vector<int>{6, 8}));
    EXPECT_FALSE(loops);
    State l = make(Seq{} << label("top") << bus(Access::Fetch) << goto_("top"));
    path_cycles(l, &loops);
    EXPECT_TRUE(loops);
}

TEST(M68kGenerator, ChecksCatchBrokenDescriptions) {
    std::vector<std::string> errors;
    State gap = make(Seq{} << bus(Access::Fetch) << bus(Access::Fetch) << tail());
    gap.body.nodes[1].cont = 6;  // a gap in the continue numbers
    gap.body.nodes[1].redo = 5;
    check_state(gap, errors);
    EXPECT_TRUE(has(errors, "without gaps"));

    errors.clear();
    check_state(make(Seq{} << label("x") << label("x") << goto_("y") << tail()), errors);
    EXPECT_TRUE(has(errors, "defined twice"));
    EXPECT_TRUE(has(errors, "unknown label y"));

    errors.clear();
    check_state(make(Seq{} << bus(Access::Fetch)), errors);
    EXPECT_TRUE(has(errors, "without an exit"));

    errors.clear();
    State s = make(Seq{} << "S->m_foo = bar(S->m_au);" << tail());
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
    EXPECT_EQ(full.find("switch"), std::string::npos);
    EXPECT_EQ(full.find("goto"), std::string::npos);
}

TEST(M68kGenerator, TableAccessesCoverEveryIndexPath) {
    // Two index tests: the second one's long-index fetch is numbered first.
    Node src_long = bus(Access::Fetch);
    src_long.defer = 2;
    Node dst_long = bus(Access::Fetch);
    dst_long.defer = 1;
    State s = make(Seq{} << idle(2) << if_("!S->m_t", Seq{} << bus(Access::Fetch), Seq{} << src_long)
                         << bus(Access::ReadB) << if_("!S->m_t", Seq{} << bus(Access::Fetch), Seq{} << dst_long)
                         << bus(Access::WriteB) << tail());
    TableRow r;
    r.where = "t:1";
    r.accesses = {"w", "P1|P11", "Rb3", "P5|P9", "Wb7"};
    std::vector<std::string> errors;
    check_table_accesses(s, r, errors);
    EXPECT_TRUE(errors.empty());
    r.accesses = {"w", "P1|P9", "Rb3", "P5|P11", "Wb7"};
    check_table_accesses(s, r, errors);
    EXPECT_TRUE(has(errors, "makes the accesses"));
    EXPECT_EQ(access_paths(s).size(), 4u);
}

}  // namespace
