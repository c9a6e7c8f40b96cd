// Lines 5-7: ADDQ, SUBQ, Scc, DBcc, BRA, BSR, Bcc and MOVEQ. States 785-1013.
#include "blocks.h"
#include "registry.h"

namespace gen {

namespace {

// ---- The sixteen conditions -----------------------------------------------

// In the order of opcode bits 8-11. The tests are the prelude's cond_*
// macros, shared by Bcc, DBcc and Scc; T and F leave a value known when the
// state is built.
struct Condition {
    const char* name;
    int known;  // the constant of T and F, -1 for the tests of the flags
};

const Condition conditions[16] = {
    {"t", 1},   {"f", 0},   {"hi", -1}, {"ls", -1}, {"cc", -1}, {"cs", -1}, {"ne", -1}, {"eq", -1},
    {"vc", -1}, {"vs", -1}, {"pl", -1}, {"mi", -1}, {"ge", -1}, {"lt", -1}, {"gt", -1}, {"le", -1},
};

Node condition_test(const Condition& c) {
    std::string text = std::string("S->m_t = cond_") + c.name + "(S->m_sr);";
    return c.known >= 0 ? known_t(text, c.known) : stmt(text);
}

// ---- BRA, BSR and Bcc -----------------------------------------------------------

// The decode latch, set_ftu_const, 2 internal cycles and the trace test
// that run before the fetches of a branch not taken; the state is chosen
// by the final fetch's tail.
Seq not_taken() {
    return Seq{} << decode_latch() << "S->m_au = S->m_pc + 2;" << ftu_const() << idle(2) << trace_test();
}

// Bcc and BRA; long: the 16-bit displacement of the extension word.
Seq bcc(const Condition& c, bool long_form) {
    Seq head = Seq{} << condition_test(c)
                     << (long_form ? "S->m_au = ext32(S->m_dbin) + S->m_pc;" : "S->m_au = S->m_pc + ext32(S->m_ftu);")
                     << idle(2);
    Seq taken = Seq{} << "S->m_aob = S->m_au;"
                      << "S->m_au = S->m_au + 2;" << fetch_irc();
    Seq skip = not_taken();
    if (long_form)
        skip << "S->m_aob = S->m_au;"
             << "S->m_movemr = S->m_dbin;"
             << "S->m_pc = S->m_au;"
             << "S->m_ftu = S->m_dbin;"
             << "S->m_au = S->m_au + 2;" << fetch_irc();
    return head << if_t(skip, taken, long_form ? "bbcw3" : "bbci2", "bbci3") << label("b") << closing_prefetch();
}

// BSR: the return address pushed high word first at the lowered A7, then
// the fetches at the target.
Seq bsr(bool long_form) {
    Seq s;
    if (long_form)
        s << "S->m_at = S->m_au;"
          << "alu_and(S->m_au, 0xffff);"
          << "S->m_au = " + SP + " - 4;";
    else
        s << "S->m_at = S->m_pc;"
          << "S->m_au = " + SP + " - 4;"
          << "alu_and(S->m_pc, 0xffff);";
    s << idle(2) << "S->m_aob = S->m_au;"
      << "S->m_dbout = high16(S->m_at);" << SP + " = S->m_au;"
      << "S->m_au = S->m_au + 2;" << write(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_dbout = S->m_aluo;"
      << (long_form ? "S->m_au = ext32(S->m_dbin) + S->m_pc;" : "S->m_au = ext32(S->m_ftu) + S->m_pc;")
      << write(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_movemr = S->m_dbin;"
      << "S->m_pc = S->m_au;"
      << "S->m_ftu = S->m_dbin;"
      << "S->m_au = S->m_au + 2;" << fetch_irc() << closing_prefetch();
    return s;
}

void add_line6(Registry& r) {
    for (int c = 0; c < 16; c++) {
        std::string mnem = c == 0 ? "bra" : c == 1 ? "bsr" : std::string("b") + conditions[c].name;
        unsigned value = 0x6000u | unsigned(c) << 8;
        int state = 981 + 2 * c;
        r.add(state, mnem + "_rel16_df", value, 0xffff, c == 1 ? bsr(true) : bcc(conditions[c], true));
        r.add(state + 1, mnem + "_rel8_df", value, 0xff00, c == 1 ? bsr(false) : bcc(conditions[c], false));
    }
}

// ---- MOVEQ ----------------------------------------------------------------------

Seq moveq() {
    return Seq{} << tail_opening() << DX + " = ext32(S->m_ftu);"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(S->m_ftu, 0xffff);"
                 << "sr_nzvc();" << decode_latch() << fetch_irc() << tail();
}

// ---- ADDQ and SUBQ ----------------------------------------------------------

struct QuickOp {
    const char* mnem;
    unsigned base;  // opcode bits 8-15
    AluOp alu;      // with the flag copies of Dn and memory
    int first_state;
};

const QuickOp quick_ops[] = {
    {"addq", 0x5000, {"alu_add8", "alu_add", "alu_addc", "sr_xnzvc", "sr_xnzvc_u"}, 785},
    {"subq", 0x5100, {"alu_sub8", "alu_sub", "alu_subc", "sr_xnzvc", "sr_xnzvc_u"}, 820},
};

// The quick value is in m_ftu; its extension in m_dt feeds the high word
// of a long (0). It is taken in the step of the operation.
const char* const QUICK_TO_DT = "S->m_dt = ext32(S->m_ftu);";
const char* const QUICK = "S->m_ftu";
const char* const QUICK_HIGH = "high16(S->m_dt)";

void add_quick(Registry& r, const QuickOp& op) {
    // To An the whole register takes the sum in both sizes, and the status
    // register keeps every flag.
    AluOp to_an = op.alu;
    to_an.fl = to_an.flu = "";
    int state = op.first_state;
    for (Size sz : SIZES) {
        std::string prefix = std::string(op.mnem) + "_" + size_name(sz) + "_imm3_";
        r.add(state++, prefix + "ds_df", op.base | size_bits(sz), 0xf1f8,
              Seq{} << QUICK_TO_DT << register_closing(sz, op.alu, QUICK, QUICK_HIGH, DY, true, true, false));
        // No byte form to An: it decodes to S_ILLEGAL.
        if (sz != Size::B)
            r.add(state++, prefix + "as_df", op.base | size_bits(sz) | mode_field(Mode::As), 0xf1f8,
                  Seq{} << QUICK_TO_DT << register_closing(Size::L, to_an, QUICK, QUICK_HIGH, AY, true, true, false));
        for (Mode m : MEMORY_ALTERABLE_MODES) {
            Slots sl;
            if (sz != Size::L || m == Mode::Adr16 || m == Mode::Adr32) sl.bitload = "S->m_dcr = S->m_dt;";
            r.add(state++, prefix + mode_token(m) + "_df", op.base | size_bits(sz) | mode_field(m),
                  decode_mask(m, X_REGISTER),
                  ea_operand(m, sz, sl) << QUICK_TO_DT << rmw_closing(sz, op.alu, QUICK, QUICK_HIGH));
        }
    }
}

// ---- Scc ----------------------------------------------------------------------

// Scc to Dn: the byte (0x00 or 0xff) in m_aluo. When the condition fails the
// register is written before the prefetch, when it holds after it.
Seq scc_to_dn(const Condition& c) {
    Seq fails = Seq{} << decode_latch() << "set_8(" + DY + ", S->m_aluo);"
                      << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
    Seq holds = Seq{} << "S->m_au = S->m_at;"
                      << "alu_or8(S->m_aluo, 0xff);" << fetch_irc() << decode_latch()
                      << "set_8(" + DY + ", S->m_aluo);"
                      << "S->m_au = S->m_pc + 2;" << tail_after_idle();
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;" << condition_test(c) << "S->m_pc = S->m_au;"
                 << "alu_and8(0, 0);" << if_t(fails, holds, "roaw2", "sccr2");
}

// Scc to memory after the destination read (m_at the address): the test,
// the prefetch on one of two arms, the latch and the byte write.
Seq scc_closing(const Condition& c) {
    Seq fails = Seq{} << "S->m_pc = S->m_au;"
                      << "S->m_au = S->m_at;" << fetch_irc() << "step_movem(S);";
    Seq holds = Seq{} << "S->m_au = S->m_at;"
                      << "alu_or8(S->m_aluo, 0xff);" << fetch_irc();
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;" << condition_test(c) << "S->m_pc = S->m_au;"
                 << "alu_and8(0, 0);" << if_t(fails, holds, "sccb3", "sccb2") << label("morw2")
                 << "S->m_aob = S->m_au;" << decode_latch() << "set_8xl(S->m_dbout, S->m_aluo);"
                 << "S->m_au = S->m_pc + 2;" << write(Size::B) << tail();
}

// ---- DBcc -----------------------------------------------------------------------

Seq dbcc(const Condition& c) {
    // The condition fails: the count, the fetch at the target, and either
    // the loop (count not run out) or the fetch of the next instruction.
    Seq run_out = Seq{} << "S->m_aob = S->m_pc;" << decode_latch() << "S->m_au = S->m_pc + 2;" << fetch_irc()
                        << ftu_and_trace();
    Seq fails = Seq{} << "S->m_aob = S->m_au;"
                      << "S->m_alub = " + DY + ";"
                      << "S->m_at = S->m_au;"
                      << "S->m_au = S->m_pc + 2;"
                      << "alu_and(" + DY + ", 0xffff);"
                      << "S->m_t = S->m_isr & SR_Z;"
                      << "S->m_pc = S->m_au;"
                      << "S->m_au = S->m_at + 2;"
                      << "alu_add(S->m_alub, 0xffff);" << fetch_irc_only()
                      << if_t(Seq{}, run_out, "", "dbcc5") << label("dbcc4") << tail_opening()
                      << "S->m_au = S->m_au + 2;" << decode_latch() << "set_16l(" + DY + ", S->m_aluo);"
                      << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
    // The condition holds: the next two words fetched, the count untouched.
    Seq holds = Seq{} << not_taken() << "S->m_aob = S->m_au;"
                      << "S->m_au = S->m_au + 2;" << fetch_irc() << closing_prefetch();
    return Seq{} << condition_test(c) << "S->m_au = ext32(S->m_dbin) + S->m_pc;" << idle(2)
                 << if_t(fails, holds, "dbcc2", "dbcc6");
}

void add_condition_line5(Registry& r, int c) {
    const Condition& cond = conditions[c];
    int state = c == 0 ? 811 : c == 1 ? 846 : 855 + 9 * (c - 2);
    unsigned base = 0x50c0u | unsigned(c) << 8;
    std::string scc = std::string("s") + cond.name + "_";
    r.add(state, scc + "ds_df", base, 0xfff8, scc_to_dn(cond));
    r.add(state + 1, (c == 1 ? std::string("dbra") : std::string("db") + cond.name) + "_ds_rel16_df", base | 0x08,
          0xfff8, dbcc(cond));
    int n = state + 2;
    for (Mode m : MEMORY_ALTERABLE_MODES) {
        Slots sl;
        sl.bitload = "S->m_dcr = S->m_dt;";
        if (m == Mode::Adr16 || m == Mode::Adr32) sl.early = "alu_or8(S->m_dt, S->m_dbin);";
        r.add(n++, scc + mode_token(m) + "_df", base | mode_field(m), decode_mask(m),
              ea_operand(m, Size::B, sl) << scc_closing(cond));
    }
}

}  // namespace

void add_lines5_7(Registry& r) {
    for (const QuickOp& op : quick_ops) add_quick(r, op);
    for (int c = 0; c < 16; c++) add_condition_line5(r, c);
    add_line6(r);
    r.add(1013, "moveq_imm8o_dd_df", 0x7000, 0xf100, moveq());
}

}  // namespace gen
