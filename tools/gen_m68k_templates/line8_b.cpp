// Lines 8-B: OR, DIVU, DIVS, SBCD (line 8), SUB, SUBA, SUBX (line 9), CMP,
// CMPA, CMPM and EOR (line B). States 1014-1263. The four lines share one
// layout of the opmode field (bits 6-8): an operation into Dn in three sizes,
// a word operation into An (DIVU for line 8), then in each size the
// register and memory forms of the extended operation (SBCD, SUBX, EOR Dy,
// CMPM) and the operation to memory, and last a long operation into An
// (DIVS for line 8). A state is the shared source-operand sequence of its
// mode and size followed by the closing of its operation.
#include "blocks.h"
#include "registry.h"

namespace gen {

namespace {

const AluOp OR = {"alu_or8", "alu_or", "alu_or", "sr_nzvc", "sr_nzvc_u"};
const AluOp SUB = {"alu_sub8", "alu_sub", "alu_subc", "sr_xnzvc", "sr_xnzvc_u"};
const AluOp CMP = {"alu_sub8", "alu_sub", "alu_subc", "sr_nzvc", "sr_nzvc_u"};
const AluOp SUBA = {"", "alu_sub", "alu_subc", "", ""};
const AluOp EOR = {"alu_eor8", "alu_eor", "alu_eor", "sr_nzvc", "sr_nzvc_u"};
const AluOp SUBX = {"alu_subx8", "alu_subx", "alu_subc", "sr_xnzvc_u", "sr_xnzvc_u"};

std::string op_call(const AluOp& op, Size sz, const std::string& a, const std::string& b) {
    return (sz == Size::B ? op.op8 : op.op16) + "(" + a + ", " + b + ");";
}

// A register or immediate source: the high half of a long runs after the
// prefetch; a memory source makes both halves before it.
bool late_high(Mode m) { return m == Mode::Ds || m == Mode::As || m == Mode::Imm; }

// ---- Operations into a data register: OR, SUB, CMP <ea>,Dn ----------------------

struct ToData {
    const char* mnem;
    unsigned line;
    AluOp op;
    bool writes;          // CMP only compares
    bool an_source;       // An as a word and long source (not OR)
    bool early_absolute;  // OR's operation on the address word in (xxx).W and (xxx).L
    bool late_high_l;     // the long register and immediate forms finish the high half after the prefetch
};

Seq to_data(const ToData& f, Mode m, Size sz) {
    Slots sl;
    sl.bitload = "S->m_dcr = " + DX + ";";
    if (f.early_absolute && (m == Mode::Adr16 || m == Mode::Adr32)) sl.early = op_call(f.op, sz, DX, "S->m_dbin");
    return ea_source(m, sz, sl) << register_closing(sz, f.op, source_low(m), source_high(m), DX, f.writes,
                                                    f.late_high_l && late_high(m), true);
}

void add_to_data(Registry& r, const ToData& f, int first) {
    int state = first;
    for (Size sz : SIZES)
        for (Mode m : ALL_MODES) {
            if (m == Mode::As && (sz == Size::B || !f.an_source)) continue;
            std::string name = std::string(f.mnem) + "_" + size_name(sz) + "_" + source_token(m, sz) + "_dd_df";
            r.add(state++, name, f.line | size_bits(sz) | mode_field(m), decode_mask(m, X_REGISTER), to_data(f, m, sz));
        }
}

// ---- SUBA and CMPA: 32-bit operations into An ------------------------------------

// Both sizes subtract in two halves; a word source is sign-extended (its
// high half is the high word of m_at, which holds ext32 of it).
Seq to_address(bool compare, Mode m, Size sz) {
    Slots sl;
    sl.bitload = "S->m_dcr = 0;";
    std::string hi = sz == Size::W ? "high16(S->m_at)" : source_high(m);
    bool late = !compare && (sz == Size::W || late_high(m));
    return ea_source(m, sz, sl) << register_closing(Size::L, compare ? CMP : SUBA, source_low(m), hi, AX,
                                                    !compare, late, true);
}

void add_to_address(Registry& r, const char* mnem, bool compare, unsigned line, Size sz, int first) {
    int state = first;
    for (Mode m : ALL_MODES) {
        std::string name = std::string(mnem) + "_" + size_name(sz) + "_" + source_token(m, sz) + "_ad_df";
        r.add(state++, name, line | (sz == Size::W ? 0x0c0 : 0x1c0) | mode_field(m), decode_mask(m, X_REGISTER),
              to_address(compare, m, sz));
    }
}

// ---- Operations to memory: OR, SUB, EOR Dn,<ea> ----------------------------------------

Seq to_memory(const AluOp& op, bool early, Mode m, Size sz) {
    Slots sl;
    sl.bitload = "S->m_dcr = " + DX + ";";
    if (early) sl.early = op_call(op, sz, DX, "S->m_dbin");
    return ea_operand(m, sz, sl) << rmw_closing(sz, op, DX, "high16(" + DX + ")");
}

// The seven memory destinations of one size, numbered from first.
void add_to_memory(Registry& r, const char* mnem, unsigned line, const AluOp& op, bool early, Size sz, int first) {
    int state = first;
    for (Mode m : MEMORY_ALTERABLE_MODES) {
        std::string name = std::string(mnem) + "_" + size_name(sz) + "_dd_" + mode_token(m) + "_df";
        r.add(state++, name, line | 0x100 | size_bits(sz) | mode_field(m), decode_mask(m, X_REGISTER), to_memory(op, early, m, sz));
    }
}

// ---- SUBX, SBCD and CMPM ------------------------------------------------------------------

// SUBX -(Ay),-(Ax) and SBCD -(Ay),-(Ax) in byte and word size: the source
// read, the destination read, the operation on X, the prefetch and the
// write of the result.
Seq extend_memory(const std::string& op, Size sz) {
    Seq s;
    s << "S->m_alub = S->m_dbin;"
      << "S->m_pc = S->m_au;"
      << "S->m_dcr = 0;"
      << "S->m_au = " + AY + " - " + step_of(AY, sz) + ";" << idle(2) << "S->m_aob = S->m_au;" << AY + " = S->m_au;"
      << pass_through(sz, "S->m_dbin") << "S->m_au = " + AX + " - " + step_of(AX, sz) + ";" << read(sz)
      << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;"
      << "S->m_alub = S->m_dbin;"
      << "S->m_at = S->m_au;" << AX + " = S->m_au;" << read(sz) << "S->m_aob = S->m_pc;"
      << "S->m_au = S->m_at;" << op + "(S->m_alub, S->m_dbin);"
      << "sr_xnzvc_u();" << fetch_irc() << "S->m_aob = S->m_au;" << decode_latch()
      << (sz == Size::B ? "set_8xl(S->m_dbout, S->m_aluo);" : "S->m_dbout = S->m_aluo;") << "S->m_au = S->m_pc + 2;"
      << write(sz) << tail();
    return s;
}

// SBCD Dy,Dx: the low byte of Dx takes Dx - Dy - X in decimal; the internal
// cycle comes after the prefetch.
Seq sbcd_register() {
    Seq s;
    s << tail_opening()
      << "S->m_at = ext32(" + DY + ");"
      << "alu_sbcd8(" + DY + ", " + DX + ");"
      << "sr_xnzvc_u();"
      << "S->m_au = S->m_at;" << fetch_irc() << decode_latch() << "set_8(" + DX + ", S->m_aluo);"
      << "S->m_au = S->m_pc + 2;" << tail_after_idle();
    return s;
}

// CMPM (Ay)+,(Ax)+: both registers advance before their reads; Ax is
// written back in the step of the prefetch.
Seq cmpm(Size sz) {
    bool lng = sz == Size::L;
    Seq s;
    s << "S->m_aob = " + AY + ";"
      << "S->m_pc = S->m_au;"
      << "S->m_au = " + AY + " + " + step_of(AY, sz) + ";"
      << "S->m_at = S->m_au;" << AY + " = S->m_au;"
      << "S->m_au = S->m_au + 2;" << read(sz);
    if (lng)
        s << "S->m_aob = S->m_at;"
          << "S->m_alub = S->m_dbin;" << AY + " = S->m_au;" << read(Size::W);
    s << "S->m_aob = " + AX + ";"
      << "S->m_ir = S->m_irc;"
      << "S->m_au = " + AX + " + " + step_of(AX, sz) + ";" << pass_through(sz, "S->m_dbin") << read(sz);
    if (lng) {
        s << "S->m_aob = S->m_au;"
          << "S->m_alue = S->m_dbin;"
          << "S->m_au = S->m_au + 2;" << read(Size::W) << "S->m_aob = S->m_pc;" << AX + " = S->m_au;"
          << "S->m_au = S->m_pc + 2;"
          << "alu_sub(S->m_aluo, S->m_dbin);"
          << "sr_nzvc();" << decode_latch() << "alu_subc(S->m_alub, S->m_alue);"
          << "sr_nzvc_u();";
    } else {
        s << "S->m_aob = S->m_pc;" << decode_latch() << AX + " = S->m_au;"
          << "S->m_au = S->m_pc + 2;" << op_call(CMP, sz, "S->m_aluo", "S->m_dbin") << "sr_nzvc();";
    }
    s << fetch_irc() << tail();
    return s;
}

// ---- DIVU.W and DIVS.W -----------------------------------------------------------------------

// The zero-divide exception of both divisions (vector 5): the status
// register saved in m_ftu and supervisor state as trap_entry() makes them,
// but m_pc itself steps back to m_au before the ALU takes its low word;
// then the exception frame (exception_frame()) and the closing prefetch at
// the handler.
Seq zero_divide() {
    return Seq{} << "S->m_ftu = S->m_sr;"
                 << "S->m_au = S->m_pc - 2;" << idle(2) << supervisor_entry() << "S->m_pc = S->m_au;"
                 << "alu_and(S->m_au, 0xffff);"
                 << "S->m_au = S->m_da[16] - 2;" << idle(2) << exception_frame("0x05", "0x0014") << decode_latch()
                 << fetch_irc() << tail();
}

// The end of a division that does not fit: Dn unchanged, N and V set.
Seq overflow_end() {
    return Seq{} << decode_latch() << "alu_over(0);"
                 << "sr_nzvc();" << fetch_irc() << tail();
}

Seq end_prefetch_address() {
    return Seq{} << "S->m_aob = S->m_pc;"
                 << "S->m_ir = S->m_irc;";
}

// The set-up shared by both divisions: the divisor d in m_alub and the high
// half of m_at, the dividend's low word in m_alue, the divisor tested.
Seq divide_setup(const std::string& d) {
    return Seq{} << "S->m_alub = " + d + ";"
                 << "S->m_alue = " + DX + ";"
                 << "S->m_pc = S->m_au;"
                 << "set_16h(S->m_at, " + d + ");"
                 << "alu_and(" + d + ", 0xffff);"
                 << "sr_nzvc();" << idle(2);
}

// DIVU.W: a restoring shift-and-subtract loop of 16 iterations of 4, 6 or 8
// cycles, entered only when the high word of the dividend is below the
// divisor; the loop up to the final prefetch is the model of one closed
// step.
Seq divu(const std::string& d) {
    const std::string hi = "high16(" + DX + ")";
    auto iteration = [](const char* shift) {
        return Seq{} << "S->m_t = S->m_isr & SR_N;"
                     << "S->m_au = S->m_au - 1;" << std::string(shift) + "(S->m_aluo);" << idle(2)
                     << loop_pass("divu", 16) << if_t(Seq{goto_("dvum8")}, Seq{goto_("dvum7")});
    };
    auto subtract = [] {
        return Seq{} << "S->m_t = (S->m_au & 0x3f) == 0;"
                     << "set_16l(S->m_at, S->m_aluo);"
                     << "alu_sub(S->m_alub, S->m_aluo);"
                     << "sr_nzvc();" << idle(2);
    };
    Seq loop;
    loop << label("dvum5") << iteration("alu_sla0") << label("dvum6") << iteration("alu_sla1") << label("dvum7")
         << subtract() << if_t(Seq{goto_("dvum6")}, Seq{goto_("dvum9")}) << label("dvum8") << subtract()
         << if_t(Seq{goto_("dvumb")}, Seq{goto_("dvumc")}) << label("dvumb") << "S->m_t = S->m_isr & SR_C;" << idle(2)
         << if_t(Seq{goto_("dvum6")}, Seq{goto_("dvume")}) << label("dvume") << "alu_and(S->m_at, 0xffff);"
         << "sr_nzvc();" << idle(2) << goto_("dvum5") << label("dvum9") << "set_16h(" + DX + ", S->m_aluo);"
         << "alu_and(S->m_aluo, 0);" << idle(2) << goto_("dvumd") << label("dvumc") << "S->m_t = S->m_isr & SR_C;"
         << "set_16h(" + DX + ", S->m_aluo);"
         << "alu_and(S->m_aluo, 0);" << idle(2) << if_t(Seq{goto_("dvumd")}, Seq{goto_("dvumf")}) << label("dvumd")
         << end_prefetch_address() << "S->m_alub = S->m_aluo;"
         << "S->m_au = S->m_pc + 2;"
         << "alu_sla1(S->m_aluo);" << goto_("dvum0") << label("dvumf") << end_prefetch_address()
         << "S->m_alub = S->m_aluo;"
         << "set_16h(" + DX + ", S->m_at);"
         << "S->m_au = S->m_pc + 2;"
         << "alu_sla0(S->m_aluo);" << label("dvum0");
    Seq end = Seq{} << closed("set_16h(" + DX + ", divu_steps());", loop) << decode_latch()
                    << "set_16l(" + DX + ", S->m_alue);"
                    << "alu_sub(S->m_alub, S->m_alue);"
                    << "sr_nzvc();" << fetch_irc() << tail();
    Seq overflow = Seq{} << end_prefetch_address() << "S->m_au = S->m_pc + 2;" << overflow_end();
    Seq s = divide_setup(d);
    s << "S->m_t = S->m_isr & SR_Z;"
      << "alu_sub(S->m_alub, " + hi + ");"
      << "sr_nzvc();" << idle(2) << if_t(Seq{}, zero_divide(), "dvum3", "dvur2") << "S->m_t = S->m_isr & SR_C;"
      << "set_16l(S->m_at, " + hi + ");"
      << "S->m_au = S->m_ftu + 1;"
      << "alu_and(" + hi + ", 0xffff);"
      << "sr_nzvc();" << idle(2) << if_t(overflow, end, "dvum4", "");
    return s;
}

// DIVS.W: the loop of DIVU on the magnitudes of divisor and dividend (the
// model of one closed step), then the signs of quotient and remainder and a
// second range test.
Seq divs(const std::string& d) {
    const std::string hi = "high16(" + DX + ")";
    // Overflow before or after the loop (dvumz, dvum4: the same steps).
    Seq overflow = Seq{} << label("dvum4") << end_prefetch_address() << "S->m_au = S->m_pc + 2;" << label("dvuma")
                         << overflow_end();
    Seq loop;
    loop << label("dvs09") << "S->m_au = S->m_au - 1;"
         << "alu_sla0(S->m_aluo);" << idle(2) << label("dvs0c") << loop_pass("divs", 16)
         << "S->m_t = (S->m_au & 0x3f) == 0;"
         << "set_16l(S->m_at, S->m_aluo);"
         << "alu_sub(S->m_alub, S->m_aluo);"
         << "sr_nzvc();" << idle(2) << if_t(Seq{goto_("dvs0d")}, Seq{goto_("dvs0e")}) << label("dvs0d")
         << "S->m_t = S->m_isr & SR_C;" << idle(2) << if_t(Seq{goto_("dvs0a")}, Seq{goto_("dvs0f")})
         << label("dvs0a") << "S->m_au = S->m_au - 1;"
         << "alu_sla1(S->m_aluo);" << idle(2) << goto_("dvs0c") << label("dvs0f") << "alu_and(S->m_at, 0xffff);"
         << "sr_nzvc();" << idle(2) << goto_("dvs09") << label("dvs0e") << "S->m_t = S->m_isr & SR_C;" << idle(2)
         << if_t(Seq{goto_("dvs13")}, Seq{goto_("dvs12")}) << label("dvs13") << "set_16l(S->m_at, S->m_aluo);"
         << "alu_sla1(S->m_aluo);" << idle(2) << goto_("dvs14") << label("dvs12") << "S->m_au = S->m_au - 1;"
         << "alu_sla0(S->m_aluo);" << idle(2) << label("dvs14");
    // The signs: D in the high word of m_at, the dividend in the high word
    // of Dn; Q in m_alub, R in both halves of m_at.
    Seq q_z_or_n = Seq{} << "S->m_t = (S->m_isr & (SR_Z | SR_N)) != 0;";
    Seq negate_r = Seq{} << "alu_sub(high16(S->m_at), 0);";
    Seq signs;
    signs << "alu_and(high16(S->m_at), 0xffff);"
          << "sr_nzvc();" << idle(2) << "S->m_t = S->m_isr & SR_N;"
          << "S->m_alub = S->m_alue;"
          << "alu_and(" + hi + ", 0xffff);"
          << "sr_nzvc();" << idle(2) << if_t(Seq{goto_("dvs16")}, Seq{goto_("dvs1d")})
          // D positive
          << label("dvs16") << "S->m_t = S->m_isr & SR_N;"
          << "set_16h(S->m_at, S->m_at);"
          << "alu_and(S->m_alub, 0xffff);"
          << "sr_nzvc();" << idle(2) << if_t(Seq{goto_("dvs17")}, Seq{goto_("dvs1a")})
          << label("dvs17") << end_prefetch_address() << "S->m_t = S->m_isr & SR_N;"
          << "set_16l(S->m_at, S->m_aluo);"
          << "S->m_au = S->m_pc + 2;"
          << "alu_and(S->m_aluo, 0xffff);"
          << "sr_nzvc();" << if_t(Seq{goto_("leaa2")}, Seq{goto_("dvuma")})
          << label("dvs1a") << "alu_sub(S->m_alub, 0);"
          << "sr_nzvc();" << idle(2) << q_z_or_n << "S->m_alub = S->m_aluo;"
          << "set_16l(S->m_at, S->m_aluo);" << negate_r << idle(2)
          << if_t(Seq{goto_("dvum4")}, Seq{goto_("dvs1c")})
          << label("dvs1c") << end_prefetch_address() << "set_16h(S->m_at, S->m_aluo);"
          << "S->m_au = S->m_pc + 2;"
          << "alu_and(S->m_alub, 0xffff);"
          << "sr_nzvc();" << goto_("leaa2")
          // D negative
          << label("dvs1d") << "S->m_t = S->m_isr & SR_N;"
          << "set_16h(S->m_at, S->m_at);"
          << "alu_and(S->m_alub, 0xffff);"
          << "sr_nzvc();" << idle(2) << if_t(Seq{goto_("dvs1f")}, Seq{goto_("dvs1e")})
          << label("dvs1f") << "S->m_ir = S->m_irc;"
          << "alu_sub(S->m_alub, 0);"
          << "sr_nzvc();" << idle(2) << "S->m_aob = S->m_pc;" << q_z_or_n << "set_16l(S->m_at, S->m_aluo);"
          << "S->m_au = S->m_pc + 2;"
          << "alu_and(S->m_aluo, 0xffff);"
          << "sr_nzvc();" << if_t(Seq{goto_("dvuma")}, Seq{goto_("leaa2")})
          << label("dvs1e") << "S->m_t = S->m_isr & SR_N;"
          << "S->m_alub = S->m_aluo;"
          << "set_16l(S->m_at, S->m_aluo);" << negate_r << idle(2)
          << if_t(Seq{goto_("dvs1c")}, Seq{goto_("dvum4")})
          // Store
          << label("leaa2") << decode_latch() << DX + " = S->m_at;"
          << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
    Seq s = divide_setup(d);
    s << "S->m_t = (S->m_isr & SR_Z) ? 2 : (S->m_isr & SR_N) ? 1 : 0;"
      << "alu_sub(S->m_alub, 0);"
      << "sr_nzvc();" << idle(2)
      << switch_t({{0, Seq{}}, {1, Seq{} << label("dvs05") << "S->m_alub = S->m_aluo;"}},
                  Seq{} << label("dvur2") << zero_divide())
      << label("dvs04") << "set_16l(S->m_at, " + hi + ");"
      << "S->m_au = S->m_ftu + 1;"
      << "alu_and(" + hi + ", 0xffff);"
      << "sr_nzvc();" << idle(2) << label("dvs06") << "S->m_t = S->m_isr & SR_N;"
      << "alu_sub(" + DX + ", 0);" << idle(2)
      << if_t(Seq{} << label("dvs07") << "alu_sub(S->m_alub, S->m_at);"
                    << "sr_nzvc();" << idle(2),
              Seq{} << label("dvs10") << "S->m_alue = S->m_aluo;"
                    << "alu_subc(" + hi + ", 0);" << idle(2) << "set_16l(S->m_at, S->m_aluo);"
                    << "alu_sub(S->m_alub, S->m_aluo);"
                    << "sr_nzvc();" << idle(2))
      << label("dvs08") << "S->m_t = S->m_isr & SR_C;"
      << "alu_and(S->m_at, 0xffff);"
      << "sr_nzvc();" << idle(2) << if_t(Seq{} << label("dvumz") << overflow, Seq{} << closed("divs_steps();", loop)) << signs;
    return s;
}

// The eleven source modes of a division, numbered from first.
void add_division(Registry& r, bool is_signed, int first) {
    int state = first;
    for (Mode m : ALL_MODES) {
        if (m == Mode::As) continue;
        Slots sl;
        sl.bitload = "S->m_dcr = " + DX + ";";
        sl.index_op = "alu_over";
        std::string name = std::string(is_signed ? "divs" : "divu") + "_w_" + source_token(m, Size::W) + "_dd_df";
        Seq body = ea_source(m, Size::W, sl);
        body << (is_signed ? divs(source_low(m)) : divu(source_low(m)));
        r.add(state++, name, (is_signed ? 0x81c0 : 0x80c0) | mode_field(m), decode_mask(m, X_REGISTER), body);
    }
}

// Opcode lines.
constexpr unsigned LINE_OR = 0x8000, LINE_SUB = 0x9000, LINE_CMP = 0xb000;

}  // namespace

void add_lines8_b(Registry& r) {
    // Line 8
    add_to_data(r, {"or", LINE_OR, OR, true, false, true, true}, 1014);
    add_division(r, false, 1047);
    r.add(1058, "sbcd_ds_dd_df", 0x8100, 0xf1f8, sbcd_register());
    r.add(1059, "sbcd_pais_paid_df", 0x8108, 0xf1f8, extend_memory("alu_sbcd8", Size::B));
    for (Size sz : SIZES) add_to_memory(r, "or", LINE_OR, OR, true, sz, 1060 + 7 * int(sz));
    add_division(r, true, 1081);

    // Line 9
    add_to_data(r, {"sub", LINE_SUB, SUB, true, true, false, true}, 1092);
    add_to_address(r, "suba", false, LINE_SUB, Size::W, 1127);
    int state = 1139;
    for (Size sz : SIZES) {
        std::string s = size_name(sz);
        r.add(state++, "subx_" + s + "_ds_dd_df", LINE_SUB | 0x100 | size_bits(sz), 0xf1f8,
              register_closing(sz, SUBX, DY, "high16(" + DY + ")", DX, true, true, true));
        r.add(state++, "subx_" + s + "_pais_paid_df", LINE_SUB | 0x108 | size_bits(sz), 0xf1f8,
              sz == Size::L ? extend_long_memory("alu_subx", "alu_subc") : extend_memory(sz == Size::B ? SUBX.op8 : SUBX.op16, sz));
        add_to_memory(r, "sub", LINE_SUB, SUB, false, sz, state);
        state += 7;
    }
    add_to_address(r, "suba", false, LINE_SUB, Size::L, 1166);

    // Line B
    add_to_data(r, {"cmp", LINE_CMP, CMP, false, true, false, false}, 1178);
    add_to_address(r, "cmpa", true, LINE_CMP, Size::W, 1213);
    state = 1225;
    for (Size sz : SIZES) {
        std::string s = size_name(sz);
        r.add(state++, "eor_" + s + "_dd_ds_df", LINE_CMP | 0x100 | size_bits(sz), 0xf1f8,
              register_closing(sz, EOR, DX, "high16(" + DX + ")", DY, true, true, false));
        r.add(state++, "cmpm_" + s + "_aips_aipd_df", LINE_CMP | 0x108 | size_bits(sz), 0xf1f8, cmpm(sz));
        add_to_memory(r, "eor", LINE_CMP, EOR, true, sz, state);
        state += 7;
    }
    add_to_address(r, "cmpa", true, LINE_CMP, Size::L, 1252);
}

}  // namespace gen
