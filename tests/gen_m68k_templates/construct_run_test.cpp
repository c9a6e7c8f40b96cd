// The generator's constructs run: small states built from the shared
// blocks, one per construct (a loop that the data repeats, a locked
// read-modify-write, a split read, a privilege prologue, end pieces in the
// middle of a step list, a multi-way branch on m_t in a loop of fixed
// length, a backward goto with a fixed count), printed in all three forms,
// compiled by TinyCC behind the template prelude and run on the hash bus.
// The template must do what the full handler does; cut at each access and
// finished by the twin, each must end as the uncut run; and the cuts must
// leave every resume number the state can store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "m68000/recompiler/m68k_templates.h"
#include "tests/m68000/cut_sweep.h"
#include "tests/m68000/tcc_module.h"
#include "tools/gen_m68k_templates/blocks.h"
#include "tools/gen_m68k_templates/cfg.h"
#include "tools/gen_m68k_templates/checks.h"
#include "tools/gen_m68k_templates/print.h"

using namespace gen;

namespace {

// MOVEM.W <list>,(An) on the low byte of the mask word: a guard, then one
// pass per register with its write, back to the top while registers remain.
Seq register_list() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_movemr = S->m_dbin & 0xff;"
                 << "S->m_au = S->m_au + 2;"
                 << "S->m_t = S->m_movemr == 0;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_au = " + AY + ";" << bus(Access::Fetch) << "S->m_irc = S->m_edb;"
                 << "step_movem(S);" << if_t(Seq{}, Seq{} << goto_("mmrw2")) << label("stmr5") << loop_pass("list")
                 << "S->m_aob = S->m_au;"
                 << "S->m_t = S->m_movemr == 0;"
                 << "S->m_dbout = S->m_da[S->m_movems];"
                 << "S->m_au = S->m_au + 2;" << bus(Access::WriteW) << "step_movem(S);"
                 << if_t(Seq{} << goto_("stmr5"), Seq{}) << label("mmrw2") << "S->m_aob = S->m_pc;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_au = S->m_pc + 2;" << decode_latch() << fetch_irc() << tail();
}

// TAS (An): the locked read and write.
Seq locked_rmw() {
    return Seq{} << "S->m_aob = " + AY + ";"
                 << "S->m_at = " + AY + ";" << locked_read(Access::ReadB) << "S->m_dbin = S->m_edb;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_au = S->m_at;"
                 << "alu_or8(S->m_ftu, S->m_dbin);" << idle(2) << "S->m_aob = S->m_au;"
                 << "set_8xl(S->m_dbout, S->m_aluo);"
                 << "S->m_au = S->m_pc;"
                 << "alu_and8(S->m_dbin, 0xffff);"
                 << "sr_nzvc();" << locked_write(Access::WriteB) << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << decode_latch() << fetch_irc() << tail();
}

// RTE's last stack read: the status register is loaded between the read's
// yield test and its odd-address test.
Seq split_read() {
    return Seq{} << "S->m_aob = S->m_da[S->m_sp];"
                 << "S->m_new_sr = S->m_dbin & (SR_CCR | SR_SR);"
                 << split_access(Access::ReadW,
                                 {"S->m_sr = S->m_new_sr;", "update_user_super(S);", "update_interrupt(S);"})
                 << "S->m_dbin = S->m_edb;"
                 << "S->m_aob = S->m_pc;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_au = S->m_pc + 2;" << decode_latch() << fetch_irc() << tail();
}

// MOVE USP,An: the privilege test, then a prefetch.
Seq privileged() {
    return Seq{} << priv() << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_at = S->m_da[15];" << decode_latch() << AY + " = S->m_at;"
                 << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
}

// PEA (xxx).W: the push, set_ftu_const and the trace test in the middle,
// then the closing prefetch with the state chosen once, at the end.
Seq mid_end_pieces() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_at = ext32(S->m_dbin);"
                 << "S->m_au = S->m_da[S->m_sp] - 4;" << bus(Access::Fetch) << "S->m_irc = S->m_edb;"
                 << "S->m_aob = S->m_au;"
                 << "S->m_dbout = high16(S->m_at);"
                 << "S->m_da[S->m_sp] = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << bus(Access::WriteW) << "S->m_aob = S->m_au;" << decode_latch()
                 << "S->m_dbout = S->m_at;"
                 << "S->m_au = S->m_pc + 2;" << bus(Access::WriteW) << ftu_and_trace() << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << decode_latch() << fetch_irc() << tail();
}

// MULU's loop in small: the prefetch first, then four shift steps, each
// followed by an add step when the next multiplier bit is set; a
// three-way branch on m_t chooses the step after each shift.
Seq multiway_loop() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_alue = S->m_dbin;"
                 << "S->m_at = S->m_au;"
                 << "S->m_au = 3;"
                 << "S->m_aluo = 0;"
                 << "S->m_t = S->m_alue & 1;" << fetch_irc()
                 << if_t(Seq{} << goto_("shift"), Seq{} << goto_("add")) << label("add")
                 << "alu_add(S->m_alub, S->m_aluo);" << idle(2) << label("shift") << loop_pass("mul", 4)
                 << "S->m_t = (S->m_au & 0x3f) == 0 ? 0 : (S->m_alue & 2) ? 1 : 2;"
                 << "S->m_au = S->m_au - 1;"
                 << "S->m_alue = S->m_alue >> 1;" << idle(2)
                 << switch_t({{0, Seq{} << goto_("end")}, {1, Seq{} << goto_("add")}}, Seq{} << goto_("shift"))
                 << label("end") << decode_latch() << "S->m_pc = S->m_at;"
                 << "S->m_au = S->m_at + 2;" << tail_after_idle();
}

// RESET's wait: a backward goto taken a fixed number of times.
Seq counted_wait() {
    return Seq{} << decode_latch() << "S->m_au = 6;" << label("rset3") << loop_pass("wait", 3)
                 << "S->m_au = S->m_au - 2;" << idle(2) << "S->m_t = (S->m_au & 0x7) == 0;" << idle(2)
                 << if_t(Seq{} << goto_("rset3"), Seq{}) << "S->m_aob = S->m_pc;"
                 << "S->m_au = S->m_pc + 2;" << decode_latch() << fetch_irc() << tail();
}

struct Construct {
    const char* what;
    Seq body;
    std::vector<int> storable;  // the resume numbers it can leave
    std::string cycles;          // its cycles as a state table writes them
};

std::vector<Construct> constructs() {
    return {
        {"register list", register_list(), {1, 2, 3, 4, 5, 6}, "8+4n"},
        {"locked read-modify-write", locked_rmw(), {1, 4, 5, 6}, "14"},
        {"split read", split_read(), {1, 2, 3, 4}, "8"},
        {"privilege prologue", privileged(), {1, 2}, "4"},
        {"end pieces in the middle", mid_end_pieces(), {1, 2, 3, 4, 5, 6, 7, 8}, "16"},
        {"multi-way branch in a fixed loop", multiway_loop(), {1, 2}, "14+2n"},
        {"backward goto with a fixed count", counted_wait(), {1, 2}, "16"},
    };
}

const char* const REGISTER_MACROS =
    "#define M68K_RX ((S->m_irdi >> 9) & 7)\n"
    "#define M68K_RY (S->m_irdi & 7)\n"
    "#define M68K_RXA (M68K_RX == 7 ? S->m_sp : 8 + M68K_RX)\n"
    "#define M68K_RYA (M68K_RY == 7 ? S->m_sp : 8 + M68K_RY)\n"
    "#define M68K_END_INSTRUCTION() return\n";

// The full handler or twin body as a module function of its own: its
// returns leave the body, which works on the wrapper's copy G through g;
// the wrapper copies the record in and out.
std::string handler_function(const std::string& name, const std::string& body) {
    return "#define G (*g)\nstatic void " + name + "_body(R *g, R *const P)\n{\n" + body + "\n}\n#undef G\nint " +
           name + "(R *regs)\n{\n\tR G;\n\tR *const P = regs;\n\tcopy_in();\n\t" + name +
           "_body(&G, P);\n\treturn copy_out(1);\n}\n";
}

TEST(M68kConstructs, EveryFormRunsAndResumesAlike) {
    std::vector<Construct> cs = constructs();
    std::vector<State> states(cs.size());
    std::string src = std::string(m68k_prelude) + REGISTER_MACROS;
    for (size_t i = 0; i < cs.size(); i++) {
        State& s = states[i];
        s.number = int(i);
        s.name = std::string("construct_") + std::to_string(i) + "_df";
        s.body = cs[i].body;
        number_accesses(s);
        std::vector<std::string> errors;
        check_state(s, errors);
        EXPECT_TRUE(errors.empty()) << cs[i].what << ": " << (errors.empty() ? "" : errors[0]);
        EXPECT_EQ(storable_resume_numbers(s), cs[i].storable) << cs[i].what;
        // The cycles its paths take, checked as a table row.
        std::string path = testing::TempDir() + "construct_" + std::to_string(getpid()) + ".tbl";
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "0 %s - - %s -\n", s.name.c_str(), cs[i].cycles.c_str());
        fclose(f);
        std::vector<TableRow> rows;
        read_table(path, rows, errors);
        ASSERT_EQ(rows.size(), 1u);
        check_table_row(s, rows[0], errors);
        EXPECT_TRUE(errors.empty()) << cs[i].what << ": " << (errors.empty() ? "" : errors[0]);
        std::string n = std::to_string(i);
        src += handler_function("full_" + n, print_body(s, Form::Full));
        src += handler_function("twin_" + n, print_body(s, Form::Twin));
        for (u16 reg : {2, 7}) {
            std::string tmpl = print_body(s, Form::Template);
            src += template_function("tmpl_" + n + "_" + std::to_string(reg), tmpl.c_str(), u16(0x4a10 | reg), HASH_PC);
        }
    }
    tcc_module mod;
    ASSERT_TRUE(mod.compile(src)) << mod.errors;

    hash_machine m;
    cut_sweep sweep(m);
    sweep.through_save_state = false;  // these states are not in the core's tables
    std::vector<u64> storable(cs.size(), 0);
    std::vector<const char*> names(cs.size());
    std::vector<state_sample> samples;
    for (size_t i = 0; i < cs.size(); i++) {
        for (int k : cs[i].storable) storable[i] |= 1ull << k;
        names[i] = cs[i].what;
        std::string n = std::to_string(i);
        block_fn full = mod.function("full_" + n), twin = mod.function("twin_" + n);
        ASSERT_TRUE(full && twin) << cs[i].what;
        auto finish = [twin](hash_machine& h) { twin(h.cpu.get()); };
        for (u16 reg : {2, 7}) {
            state_sample s{int(i), u16(0x4a10 | reg)};
            samples.push_back(s);
            block_fn tmpl = mod.function("tmpl_" + n + "_" + std::to_string(reg));
            ASSERT_NE(tmpl, nullptr);
            for (u32 seed = 0; seed < SWEEP_SEEDS_MAX; seed++) {
                if (seed >= SWEEP_SEEDS && sweep.sites.complete(int(i), storable[i])) break;
                // The template against the full handler, uncut.
                m.prepare(s, seed);
                full(m.cpu.get());
                std::vector<u8> ref = sweep.block();
                std::vector<u64> ref_log = m.bus.log;
                m.prepare(s, seed);
                tmpl(m.cpu.get());
                EXPECT_TRUE(sweep.block() == ref && m.bus.log == ref_log) << cs[i].what << " seed " << seed;
                for (block_fn start : {full, tmpl})
                    sweep.run(s, seed, [start](hash_machine& h) { start(h.cpu.get()); }, finish, storable[i],
                              std::string(cs[i].what) + (start == full ? "" : " (template)"));
            }
        }
    }
    for (size_t i = 0; i < sweep.failures.size() && i < 10; i++) ADD_FAILURE() << sweep.failures[i];
    for (const std::string& u : sweep.sites.unreached(samples, storable.data(), names.data()))
        ADD_FAILURE() << "resume numbers no cut reached: " << u;
}

// The locked read stops only for a redo; a redo of the write makes the read
// again, with the read's m_base_ssw; k + 1 and k + 2 have no entry.
TEST(M68kConstructs, LockedReadModifyWriteResumesAtTheRead) {
    State s;
    s.name = "tas_df";
    s.body = locked_rmw();
    number_accesses(s);
    std::string full = print_body(s, Form::Full), twin = print_body(s, Form::Twin);
    EXPECT_NE(full.find("if(S->m_icount <= 0 && access_to_be_redone(S)) {"), std::string::npos);
    EXPECT_NE(full.find("yield_(4, 1, 4);"), std::string::npos);
    EXPECT_EQ(full.find("yield_(4, 1, 2);"), std::string::npos);
    EXPECT_LT(twin.find("redo_1:"), twin.find("S->m_base_ssw = SSW_DATA | SSW_R;"));
    EXPECT_EQ(twin.find("case 2:"), std::string::npos);
    EXPECT_EQ(twin.find("case 3:"), std::string::npos);
    EXPECT_NE(twin.find("case 4:\n\t\tgoto cont_4;"), std::string::npos);
    EXPECT_EQ(walk_paths(s).accesses, (std::vector<std::vector<std::string>>{{"Rb1", "w", "Wb1", "P5"}}));
}

// The statements of a split access stand between the yield test and the
// odd-address test, after the twin's continue point.
TEST(M68kConstructs, SplitReadRunsItsStatementsOnResumption) {
    State s;
    s.name = "rte_df";
    s.body = split_read();
    number_accesses(s);
    std::string twin = print_body(s, Form::Twin);
    size_t cont = twin.find("cont_2:"), load = twin.find("S->m_sr = S->m_new_sr;"),
           odd = twin.find("if(S->m_aob & 1)", twin.find("yield_(4, 1, 2)"));
    ASSERT_NE(load, std::string::npos);
    EXPECT_LT(cont, load);
    EXPECT_LT(load, odd);
}

}  // namespace
