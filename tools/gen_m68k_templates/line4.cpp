// Line 4, states 537-784. This file: the operand families NEGX, CLR, NEG,
// NOT, NBCD (read-modify-write), MOVE from SR, MOVE to CCR and SR, CHK, TST
// and TAS; line4_flow.cpp adds LEA, PEA, SWAP, EXT, MOVEM, the system
// instructions, JSR and JMP.
#include "line4.h"

namespace gen {

namespace line4 {

const std::string MOVEMS = "S->m_da[S->m_movems]";

std::string op(const std::string& fmt, const std::string& x) {
    std::string r = fmt;
    for (size_t p = 0; (p = r.find('$', p)) != std::string::npos; p += x.size()) r.replace(p, 1, x);
    return r;
}

}  // namespace line4

using namespace line4;

namespace {

// The m_dcr load of the operand fetch.
const std::string DCR = "S->m_dcr = " + MOVEMS + ";";

// The helper of the fetch ALU step that also starts X and C from X (NOT,
// MOVE to SR).
const char* pass_x(Size sz) { return sz == Size::B ? "alu_and8x" : "alu_andx"; }

// The source of an immediate word: the fetch keeps it in m_dt and in the
// high half of m_at.
Seq imm_word() { return imm_fetch(Size::W, "set_16h(S->m_at, S->m_dbin);"); }

// ---- NEGX, CLR, NEG, NOT: the read-modify-write skeleton ----------------

struct RmwOp {
    const char* mnem;
    unsigned base;
    int first;      // the state of .B Dn
    bool fetch_x;   // the fetch ALU step starts X and C from X
    bool extra;     // the extra ALU step in the address steps (CLR)
    const char* res8;   // result step on "$"
    const char* res16;  // word, and the low word of a long
    const char* resh;   // the high word of a long
    const char* fl;     // flag copy of the result step
    const char* flu;    // flag copy of the high word
};

const RmwOp rmw_ops[] = {
    {"negx", 0x4000, 537, false, false, "alu_subx8($, 0);", "alu_subx($, 0);", "alu_subc($, 0);", "sr_xnzvc_u();",
     "sr_xnzvc_u();"},
    {"clr", 0x4200, 587, false, true, "alu_and8($, 0);", "alu_and($, 0);", "alu_and($, 0);", "sr_nzvc();",
     "sr_nzvc_u();"},
    {"neg", 0x4400, 611, false, false, "alu_sub8($, 0);", "alu_sub($, 0);", "alu_subc($, 0);", "sr_xnzvc();",
     "sr_xnzvc_u();"},
    {"not", 0x4600, 646, true, false, "alu_not8($);", "alu_not($);", "alu_not($);", "sr_nzvc();", "sr_nzvc_u();"},
};

Seq rmw_dn(const RmwOp& o, Size sz) {
    Seq s;
    s << tail_opening()
      << "S->m_au = S->m_au + 2;" << op(sz == Size::B ? o.res8 : o.res16, DY) << o.fl;
    if (sz != Size::L) {
        // The register is written before the prefetch.
        s << decode_latch() << (sz == Size::B ? "set_8(" : "set_16l(") + DY + ", S->m_aluo);"
          << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
        return s;
    }
    // The low half before the prefetch, the high half after it.
    s << "set_16l(" + DY + ", S->m_aluo);" << op(o.resh, "high16(" + DY + ")") << o.flu << fetch_irc() << decode_latch()
      << "set_16h(" + DY + ", S->m_aluo);"
      << "S->m_au = S->m_pc + 2;" << tail_after_idle();
    return s;
}

// After the operand fetch: result step, prefetch, write-back (a long: the
// low word, then the high word, the latches between the two writes).
Seq rmw_closing(const RmwOp& o, Size sz) {
    Seq s;
    s << tail_opening()
      << "S->m_au = S->m_at;" << op(sz == Size::B ? o.res8 : o.res16, "S->m_dbin") << o.fl << fetch_irc();
    if (sz != Size::L) {
        s << "S->m_aob = S->m_au;" << decode_latch()
          << (sz == Size::B ? "set_8xl(S->m_dbout, S->m_aluo);" : "S->m_dbout = S->m_aluo;")
          << "S->m_au = S->m_pc + 2;" << write(sz) << tail();
        return s;
    }
    s << "S->m_aob = S->m_at;"
      << "S->m_dbout = S->m_aluo;"
      << "S->m_au = S->m_at - 2;" << op(o.resh, "S->m_alub") << o.flu << write(Size::W) << "S->m_aob = S->m_au;"
      << decode_latch() << "S->m_dbout = S->m_aluo;"
      << "S->m_au = S->m_pc + 2;" << write(Size::W) << tail();
    return s;
}

void add_rmw(Registry& r, const RmwOp& o) {
    int state = o.first;
    for (Size sz : SIZES)
        for (Mode m : DATA_ALTERABLE_MODES) {
            Seq body;
            if (m == Mode::Ds) {
                body = rmw_dn(o, sz);
            } else {
                Slots sl;
                sl.bitload = DCR;
                if (o.extra) sl.early = op(sz == Size::B ? "alu_and8($, S->m_dbin);" : "alu_and($, S->m_dbin);", MOVEMS);
                if (o.fetch_x) sl.pass = pass_x(sz);
                body << ea_operand(m, sz, sl) << rmw_closing(o, sz);
            }
            r.add(state++, std::string(o.mnem) + "_" + size_name(sz) + "_" + mode_token(m) + "_df",
                  o.base | size_bits(sz) | mode_field(m), decode_mask(m), body);
        }
}

// ---- NBCD -----------------------------------------------------------------

// The skeleton of NEGX.B with the result step before m_au takes m_at; the
// Dn form latches and writes the register after the prefetch.
void add_nbcd(Registry& r) {
    int state = 681;
    for (Mode m : DATA_ALTERABLE_MODES) {
        Seq s;
        if (m == Mode::Ds) {
            s << tail_opening()
              << "S->m_au = S->m_au + 2;"
              << "alu_sbcd8(" + DY + ", 0);"
              << "sr_xnzvc_u();"
              << "S->m_au = S->m_at;" << fetch_irc() << decode_latch() << "set_8(" + DY + ", S->m_aluo);"
              << "S->m_au = S->m_pc + 2;" << tail_after_idle();
        } else {
            Slots sl;
            sl.bitload = DCR;
            s << ea_operand(m, Size::B, sl) << tail_opening()
              << "alu_sbcd8(S->m_dbin, 0);"
              << "sr_xnzvc_u();"
              << "S->m_au = S->m_at;" << fetch_irc() << "S->m_aob = S->m_au;" << decode_latch()
              << "set_8xl(S->m_dbout, S->m_aluo);"
              << "S->m_au = S->m_pc + 2;" << write(Size::B) << tail();
        }
        r.add(state++, "nbcd_b_" + mode_token(m) + "_df", 0x4800 | mode_field(m), decode_mask(m), s);
    }
}

// ---- MOVE from SR, MOVE to CCR, MOVE to SR ----------------------------------

void add_move_from_sr(Registry& r) {
    int state = 561;
    for (Mode m : DATA_ALTERABLE_MODES) {
        Seq s;
        if (m == Mode::Ds) {
            s << tail_opening()
              << "S->m_ftu = S->m_sr;"
              << "set_16l(" + DY + ", S->m_ftu);" << fetch_irc() << decode_latch() << "S->m_au = S->m_pc + 2;"
              << tail_after_idle();
        } else {
            // The destination is read before it is written.
            Slots sl;
            sl.bitload = DCR;
            s << ea_operand(m, Size::W, sl) << tail_opening()
              << "S->m_ftu = S->m_sr;"
              << "S->m_au = S->m_at;"
              << "alu_and(S->m_ftu, 0xffff);" << fetch_irc() << "S->m_aob = S->m_au;" << decode_latch()
              << "S->m_dbout = S->m_aluo;"
              << "S->m_au = S->m_pc + 2;" << write(Size::W) << tail();
        }
        r.add(state++, "move_sr_" + mode_token(m) + "_df", 0x40c0 | mode_field(m), decode_mask(m), s);
    }
}

// MOVE <ea>,CCR and MOVE <ea>,SR: the source fetched, then the load and the
// refetch of the next instruction's first word.
void add_move_to_status(Registry& r, bool sr) {
    int state = sr ? 670 : 635;
    for (Mode m : DATA_MODES) {
        Seq s;
        if (sr) s << priv();
        std::string src = "S->m_dbin";
        if (m == Mode::Ds) {
            src = DY;
        } else if (m == Mode::Imm) {
            s << imm_word();
            src = "S->m_dt";
        } else {
            Slots sl;
            sl.bitload = DCR;
            if (sr) sl.pass = pass_x(Size::W);
            s << ea_operand(m, Size::W, sl);
        }
        s << "S->m_movemr = S->m_dbin;"
          << "S->m_ftu = " + src + ";"
          << "S->m_au = S->m_au - 2;" << idle(2) << status_write_refetch(sr);
        std::string token = m == Mode::Imm ? (sr ? "i16u" : "imm8") : mode_token(m);
        r.add(state++, "move_" + token + (sr ? "_sr_df" : "_ccr_df"), (sr ? 0x46c0 : 0x44c0) | mode_field(m),
              decode_mask(m), s);
    }
}

// ---- CHK ------------------------------------------------------------------------

// Dx against the bound: no trap (chkr3, chkr4), or the exception through
// vector 6 (trap1), after the first test when the bound less Dx is negative
// or overflows, after the second when Dx is negative. Both end at mmrw3.
void add_chk(Registry& r) {
    int state = 569;
    for (Mode m : DATA_MODES) {
        Seq s;
        std::string bound = "S->m_dbin";
        if (m == Mode::Ds) {
            bound = DY;
        } else if (m == Mode::Imm) {
            s << imm_word();
            bound = "S->m_dt";
        } else {
            Slots sl;
            sl.bitload = "S->m_dcr = " + DX + ";";
            s << ea_operand(m, Size::W, sl);
        }
        s << "S->m_alub = " + DX + ";"
          << "S->m_au = S->m_au - 2;"
          << "alu_sub(" + DX + ", " + bound + ");"
          << "sr_nzvc();" << idle(2) << "S->m_t = (S->m_isr & (SR_N | SR_V)) ? 0 : 1;"
          << "S->m_pc = S->m_au;"
          << "S->m_au = S->m_au + 2;"
          << "alu_and(S->m_alub, 0xffff);"
          << "sr_nzvc();" << idle(2) << if_t(Seq{} << goto_("trap1"), Seq{}) << label("chkr3")
          << "S->m_t = S->m_isr & SR_N;" << idle(2) << if_t(Seq{}, Seq{} << goto_("trap1")) << label("chkr4")
          << tail_opening()
          << "S->m_au = S->m_au + 2;" << goto_("mmrw3") << label("trap1") << trap_entry()
          << exception_frame("0x06", "0x0018") << label("mmrw3") << decode_latch() << fetch_irc() << tail();
        r.add(state++, "chk_w_" + source_token(m, Size::W) + "_dd_df", 0x4180 | mode_field(m), decode_mask(m, X_REGISTER), s);
    }
}

// ---- TST and TAS --------------------------------------------------------------

// The extra ALU step of TST and TAS in the address steps.
std::string or_extra(Size sz) { return op(sz == Size::B ? "alu_or8($, S->m_dbin);" : "alu_or($, S->m_dbin);", MOVEMS); }

void add_tst(Registry& r) {
    int state = 711;
    for (Size sz : SIZES)
        for (Mode m : DATA_ALTERABLE_MODES) {
            const char* test = sz == Size::B ? "alu_and8($, 0xffff);" : "alu_and($, 0xffff);";
            Seq s;
            if (m == Mode::Ds) {
                s << tail_opening()
                  << "S->m_at = " + DY + ";"
                  << "S->m_au = S->m_au + 2;" << op(test, DY) << "sr_nzvc();" << decode_latch();
                if (sz == Size::L) s << "alu_and(high16(" + DY + "), 0xffff);" << "sr_nz_u();";
            } else {
                Slots sl;
                sl.bitload = DCR;
                sl.early = or_extra(sz);
                s << ea_operand(m, sz, sl) << tail_opening()
                  << "S->m_au = S->m_au + 2;" << op(test, "S->m_dbin") << "sr_nzvc();" << decode_latch();
                if (sz == Size::L) s << "alu_and(S->m_alub, 0xffff);" << "sr_nz_u();";
            }
            s << fetch_irc() << tail();
            r.add(state++, std::string("tst_") + size_name(sz) + "_" + mode_token(m) + "_df",
                  0x4a00 | size_bits(sz) | mode_field(m), decode_mask(m), s);
        }
}

// TAS: the byte read and written back with bit 7 set in one locked
// read-modify-write; the flags come from the byte as read.
void add_tas(Registry& r) {
    int state = 735;
    for (Mode m : DATA_ALTERABLE_MODES) {
        Seq s;
        if (m == Mode::Ds) {
            s << "S->m_aob = S->m_au;"
              << "S->m_ir = S->m_irc;"
              << "S->m_alub = " + DY + ";"
              << "S->m_pc = S->m_au;"
              << "alu_or8(S->m_ftu, " + DY + ");" << decode_latch() << "set_8(" + DY + ", S->m_aluo);"
              << "S->m_au = S->m_au + 2;"
              << "alu_and8(S->m_alub, 0xffff);"
              << "sr_nzvc();" << fetch_irc() << tail();
        } else {
            Slots sl;
            sl.bitload = DCR;
            sl.early = or_extra(Size::B);
            sl.lock = Lock::Read;
            s << ea_operand(m, Size::B, sl) << "S->m_pc = S->m_au;"
              << "S->m_au = S->m_at;"
              << "alu_or8(S->m_ftu, S->m_dbin);" << idle(2) << "S->m_aob = S->m_au;"
              << "set_8xl(S->m_dbout, S->m_aluo);"
              << "S->m_au = S->m_pc;"
              << "alu_and8(S->m_dbin, 0xffff);"
              << "sr_nzvc();" << locked_write(Access::WriteB) << closing_prefetch();
        }
        r.add(state++, "tas_" + mode_token(m) + "_df", 0x4ac0 | mode_field(m), decode_mask(m), s);
    }
}

}  // namespace

void add_line4(Registry& r) {
    for (const RmwOp& o : rmw_ops) add_rmw(r, o);
    add_nbcd(r);
    add_move_from_sr(r);
    add_move_to_status(r, false);
    add_move_to_status(r, true);
    add_chk(r);
    add_tst(r);
    add_tas(r);
    add_flow_families(r);
}

}  // namespace gen
