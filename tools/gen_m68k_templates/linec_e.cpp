// Lines C-E: AND, MULU, MULS, ABCD, EXG, ADD, ADDA, ADDX and the shifts and
// rotates. States 1264-1534.
#include "blocks.h"
#include "registry.h"

namespace gen {

namespace {

bool is_register(Mode m) { return m == Mode::Ds || m == Mode::As; }

// The source cycles of a mode (none for a register): dcr is what the
// sequences load into m_dcr, optional the optional ALU step of the family
// (empty: none).
Seq source_cycles(Mode m, Size sz, const std::string& dcr, const std::string& optional) {
    Slots sl;
    sl.bitload = "S->m_dcr = " + dcr + ";";
    sl.early = optional;
    return ea_source(m, sz, sl);
}

// A long from memory has both halves added before the final prefetch.
bool high_after_prefetch(Mode m) { return is_register(m) || m == Mode::Imm; }

// ---- AND and ADD -----------------------------------------------------------

struct Op {
    const char* mnem;
    unsigned line;
    AluOp alu;
    bool optional;    // the optional ALU step in the source cycles
    int to_register;  // first state of <ea>,Dn per size
    int to_memory[3];
};

const Op ops[] = {
    {"and", 0xc000, {"alu_and8", "alu_and", "alu_and", "sr_nzvc", "sr_nzvc_u"}, true, 1264, {1310, 1319, 1327}},
    {"add", 0xd000, {"alu_add8", "alu_add", "alu_addc", "sr_xnzvc", "sr_xnzvc_u"}, false, 1345, {1394, 1403, 1412}},
};

std::string optional_step(const Op& op, Size sz) {
    return op.optional ? call(sz == Size::B ? op.alu.op8 : op.alu.op16, DX + ", S->m_dbin") : "";
}

// <ea>,Dn.
Seq to_data_register(const Op& op, Size sz, Mode m) {
    return source_cycles(m, sz, DX, optional_step(op, sz))
           << register_closing(sz, op.alu, source_low(m), source_high(m), DX, true, high_after_prefetch(m), true);
}

// Dn,<ea>: the read-modify-write of a memory operand.
Seq to_memory(const Op& op, Size sz, Mode m) {
    return source_cycles(m, sz, DX, optional_step(op, sz)) << rmw_closing(sz, op.alu, DX, "high16(" + DX + ")");
}

void add_and_add(Registry& r, const Op& op) {
    int state = op.to_register;
    for (Size sz : SIZES)
        for (Mode m : ALL_MODES) {
            if (m == Mode::As && (sz == Size::B || op.line == 0xc000)) continue;
            std::string name = std::string(op.mnem) + "_" + size_name(sz) + "_" + source_token(m, sz) + "_dd_df";
            r.add(state++, name, op.line | size_bits(sz) | mode_field(m), decode_mask(m, X_REGISTER), to_data_register(op, sz, m));
        }
    for (Size sz : SIZES) {
        state = op.to_memory[int(sz)];
        for (Mode m : MEMORY_ALTERABLE_MODES) {
            std::string name = std::string(op.mnem) + "_" + size_name(sz) + "_dd_" + mode_token(m) + "_df";
            r.add(state++, name, op.line | 0x100 | size_bits(sz) | mode_field(m), decode_mask(m, X_REGISTER), to_memory(op, sz, m));
        }
    }
}

// ---- ADDA ------------------------------------------------------------------

// ADDA.W and ADDA.L <ea>,An: the source added to the whole of Ax in two
// halves, the condition codes untouched.
Seq adda(Size sz, Mode m) {
    const AluOp add = {"", "alu_add", "alu_addc", "", ""};
    std::string hi = sz == Size::W ? "high16(S->m_at)" : source_high(m);
    return source_cycles(m, sz, "0", "")
           << register_closing(Size::L, add, source_low(m), hi, AX, true, sz == Size::W || high_after_prefetch(m), true);
}

void add_adda(Registry& r) {
    for (Size sz : {Size::W, Size::L}) {
        int state = sz == Size::W ? 1380 : 1419;
        for (Mode m : ALL_MODES) {
            std::string name = std::string("adda_") + size_name(sz) + "_" + source_token(m, sz) + "_ad_df";
            r.add(state++, name, (sz == Size::W ? 0xd0c0 : 0xd1c0) | mode_field(m), decode_mask(m, X_REGISTER), adda(sz, m));
        }
    }
}

// ---- MULU and MULS ---------------------------------------------------------

// Set-up (the final prefetch made before the loop), sixteen shift steps
// with an add (MULU) or an add or subtract (MULS, Booth's pairs) before
// each as the multiplier bits ask, and the end step. The steps between the
// prefetch and the end are the model of one closed step.
Seq multiply(bool sign, Mode m) {
    Seq s = source_cycles(m, Size::W, DX, "");
    const std::string mulm3 = "mulm3", mulm4 = "mulm4", mulm5 = "mulm5", mulm6 = "mulm6";
    s << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;"
      << "S->m_alub = " + DX + ";"
      << "S->m_alue = " + source_low(m) + ";"
      << "S->m_at = S->m_au;"
      << "S->m_au = ext32(S->m_ftu);"
      << "alu_and(" + DX + ", 0);"
      << "sr_nzvc();"
      << "S->m_t = S->m_alue & 1;"
      << "set_16l(" + DX + ", S->m_aluo);" << fetch_irc();
    Seq steps = Seq{} << if_t(Seq{} << goto_(mulm4), Seq{} << goto_(sign ? mulm5 : mulm3));
    Seq shift = Seq{} << label(mulm4) << loop_pass("multiply", 16);
    if (sign)
        shift << "S->m_t = (S->m_au & 0x3f) == 0 ? 0 : (S->m_alue & 3) == 1 ? 1 : (S->m_alue & 3) == 2 ? 2 : 3;";
    else
        shift << "S->m_t = (S->m_au & 0x3f) == 0 ? 0 : (S->m_alue & 2) ? 1 : 2;";
    shift << "set_16l(S->m_pc, S->m_at);"
          << "S->m_au = S->m_au - 1;" << (sign ? "alu_roxr32ms(S->m_aluo);" : "alu_roxr32mu(S->m_aluo);")
          << "sr_nzvc_u();" << idle(2);
    std::vector<std::pair<int, Seq>> next = {{0, Seq{} << goto_(mulm6)}, {1, Seq{} << goto_(mulm3)}};
    if (sign) next.push_back({2, Seq{} << goto_(mulm5)});
    shift << switch_t(next, Seq{} << goto_(mulm4));
    Seq add = Seq{} << label(mulm3) << "alu_add(S->m_alub, S->m_aluo);"
                    << "sr_nzvc_u();" << idle(2) << goto_(mulm4);
    Seq sub = Seq{} << label(mulm5) << "alu_sub(S->m_alub, S->m_aluo);"
                    << "sr_nzvc_u();" << idle(2) << goto_(mulm4);
    steps << shift << add;
    if (sign) steps << sub;
    steps << label(mulm6);
    s << closed(sign ? "muls_steps();" : "mulu_steps();", steps) << decode_latch()
      << "set_16h(S->m_pc, high16(S->m_at));"
      << DX + " = merge_16_32(S->m_aluo, S->m_alue);"
      << "S->m_au = S->m_at + 2;"
      << "alu_and(S->m_aluo, 0xffff);"
      << "sr_nzvc_u();" << tail_after_idle();
    return s;
}

void add_multiply(Registry& r) {
    for (bool sign : {false, true}) {
        int state = sign ? 1334 : 1297;
        for (Mode m : ALL_MODES) {
            if (m == Mode::As) continue;
            std::string name = std::string(sign ? "muls" : "mulu") + "_w_" + source_token(m, Size::W) + "_dd_df";
            r.add(state++, name, (sign ? 0xc1c0 : 0xc0c0) | mode_field(m), decode_mask(m, X_REGISTER), multiply(sign, m));
        }
    }
}

// ---- ADDX, ABCD and EXG ----------------------------------------------------

// ADDX.B and ADDX.W Dy,Dx, ADDX.L Dy,Dx.
Seq addx_registers(Size sz) {
    const AluOp addx = {"alu_addx8", "alu_addx", "alu_addx", "sr_xnzvc_u", "sr_xnzvc_u"};
    return register_closing(sz, addx, DY, "high16(" + DY + ")", DX, true, true, true);
}

// ABCD Dy,Dx: the flags before the final prefetch, Dx after it.
Seq abcd_registers() {
    return tail_opening() << "S->m_at = ext32(" + DY + ");" << call("alu_abcd8", DY + ", " + DX) << "sr_xnzvc_u();"
                          << "S->m_au = S->m_at;" << fetch_irc() << decode_latch() << "set_8(" + DX + ", S->m_aluo);"
                          << "S->m_au = S->m_pc + 2;" << tail_after_idle();
}

// ABCD, ADDX.B and ADDX.W -(Ay),-(Ax): the source read, the destination
// read, the final prefetch, the write.
Seq x_memory(Size sz, bool decimal) {
    const std::string step_y = step_of(AY, sz), step_x = step_of(AX, sz);
    Seq op = Seq{} << call(decimal ? "alu_abcd8" : sz == Size::B ? "alu_addx8" : "alu_addx", "S->m_alub, S->m_dbin")
                   << "sr_xnzvc_u();";
    Seq s;
    s << "S->m_alub = S->m_dbin;"
      << "S->m_pc = S->m_au;"
      << "S->m_dcr = 0;"
      << "S->m_au = " + AY + " - " + step_y + ";" << idle(2) << "S->m_aob = S->m_au;" << AY + " = S->m_au;"
      << pass_through(sz, "S->m_dbin") << "S->m_au = " + AX + " - " + step_x + ";" << read(sz)
      << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;"
      << "S->m_alub = S->m_dbin;"
      << "S->m_at = S->m_au;" << AX + " = S->m_au;" << read(sz) << "S->m_aob = S->m_pc;";
    if (decimal)
        s << op << "S->m_au = S->m_at;";
    else
        s << "S->m_au = S->m_at;" << op;
    s << fetch_irc() << "S->m_aob = S->m_au;" << decode_latch()
      << (sz == Size::B ? "set_8xl(S->m_dbout, S->m_aluo);" : "S->m_dbout = S->m_aluo;")
      << "S->m_au = S->m_pc + 2;" << write(sz) << tail();
    return s;
}

// EXG: both registers exchanged before the final prefetch.
Seq exg(const std::string& first, const std::string& second) {
    return tail_opening() << "S->m_dcr = " + first + ";"
                          << "S->m_at = " + first + ";"
                          << "S->m_au = " + second + ";" << first + " = S->m_au;" << second + " = S->m_at;"
                          << fetch_irc() << decode_latch() << "S->m_au = S->m_pc + 2;" << tail_after_idle();
}

void add_extended(Registry& r) {
    r.add(1308, "abcd_ds_dd_df", 0xc100, 0xf1f8, abcd_registers());
    r.add(1309, "abcd_pais_paid_df", 0xc108, 0xf1f8, x_memory(Size::B, true));
    r.add(1317, "exg_dd_ds_df", 0xc140, 0xf1f8, exg(DX, DY));
    r.add(1318, "exg_ad_as_df", 0xc148, 0xf1f8, exg(AX, AY));
    r.add(1326, "exg_dd_as_df", 0xc188, 0xf1f8, exg(DX, AY));
    const int first[3] = {1392, 1401, 1410};
    for (Size sz : SIZES) {
        std::string base = std::string("addx_") + size_name(sz);
        unsigned value = 0xd100 | size_bits(sz);
        r.add(first[int(sz)], base + "_ds_dd_df", value, 0xf1f8, addx_registers(sz));
        r.add(first[int(sz)] + 1, base + "_pais_paid_df", value | 0x08, 0xf1f8,
              sz == Size::L ? extend_long_memory("alu_addx", "alu_addx") : x_memory(sz, false));
    }
}

// ---- Shifts and rotates ----------------------------------------------------

// The eight operations in the order of their opcode bits (direction, type).
struct Shift {
    const char* mnem;
    unsigned dir;   // opcode bit 8
    unsigned type;  // 0 arithmetic, 1 logical, 2 rotate through X, 3 rotate
    int memory_state;
};

const Shift shifts[] = {
    {"asr", 0, 0, 1455}, {"lsr", 0, 1, 1493}, {"roxr", 0, 2, 1507}, {"ror", 0, 3, 1521},
    {"asl", 1, 0, 1486}, {"lsl", 1, 1, 1500}, {"roxl", 1, 2, 1514}, {"rol", 1, 3, 1528},
};

bool through_x(const Shift& sh) { return sh.type == 2; }
// ROL and ROR leave X alone.
const char* shift_flags(const Shift& sh) { return sh.type == 3 ? "sr_nzvc();" : "sr_xnzvc();"; }
std::string shift_helper(const Shift& sh, Size sz) {
    return std::string("alu_") + sh.mnem + (sz == Size::B ? "8" : sz == Size::L ? "32" : "");
}
// The AND unit that takes the operand in: the X-aware one for ROXL and ROXR.
std::string pass_helper(const Shift& sh, Size sz) {
    if (sz == Size::B) return through_x(sh) ? "alu_and8x" : "alu_and8";
    return through_x(sh) ? "alu_andx" : "alu_and";
}
std::string operand_test(const Shift& sh, Size sz, const std::string& v) {
    return pass_helper(sh, sz) + "(" + v + (sz == Size::B && through_x(sh) ? ", 0xff);" : ", 0xffff);");
}

// A data register shifted by the count in m_ftu (immediate) or in Dx: the
// final prefetch first, then one internal step per bit (the model of one
// closed step).
Seq shift_register(const Shift& sh, Size sz, bool immediate) {
    bool lng = sz == Size::L;
    const std::string pass = lng ? "srrl3" : "srrw3", after = lng ? "srrl4" : "nbcr3";
    Seq s = tail_opening();
    s << (immediate ? "S->m_au = ext32(S->m_ftu);" : "S->m_au = ext32(" + DX + ");")
      << operand_test(sh, sz, "high16(" + DY + ")") << "S->m_t = (S->m_au & 0x3f) == 0;"
      << "S->m_alue = S->m_aluo;"
      << "S->m_au = S->m_au - 1;" << operand_test(sh, sz, DY) << "sr_nzvc();" << fetch_irc();
    Seq passes = Seq{} << if_t(Seq{} << goto_(pass), Seq{} << goto_(after)) << label(pass) << loop_pass("shift")
                       << "S->m_t = (S->m_au & 0x3f) == 0;"
                       << "S->m_au = S->m_au - 1;" << call(shift_helper(sh, sz), "S->m_aluo") << shift_flags(sh)
                       << idle(2) << if_t(Seq{} << goto_(pass), Seq{} << goto_(after)) << label(after);
    const int width = sz == Size::B ? 8 : sz == Size::L ? 32 : 16;
    s << closed("shift_steps(" + std::to_string(sh.dir * 4 + sh.type) + ", " + std::to_string(width) + ");", passes);
    if (!lng)
        return s << decode_latch() << (sz == Size::B ? "set_8(" : "set_16l(") + DY + ", S->m_aluo);"
                 << "S->m_au = S->m_pc + 2;" << tail_after_idle();
    return s << "S->m_alub = S->m_alue;" << DY + " = merge_16_32(S->m_alue, S->m_aluo);" << idle(2) << decode_latch()
             << "S->m_au = S->m_pc + 2;" << operand_test(sh, sz, "S->m_alub") << "sr_nz_u();" << tail_after_idle();
}

// A memory word shifted by one bit: the word read, the shift slot, the write.
Seq shift_memory(const Shift& sh, Mode m) {
    Slots sl;
    sl.bitload = "S->m_dcr = " + DX + ";";
    if (sh.dir == 1 && sh.type == 1) sl.early = "alu_and(" + DX + ", S->m_dbin);";
    sl.pass = pass_helper(sh, Size::W);
    Seq s = ea_operand(m, Size::W, sl);
    return s << rmw_slot_closing(Size::W, Seq{} << "S->m_au = S->m_au + 2;" << pass_through(Size::W, "S->m_dbin", sl.pass)
                                           << "sr_nzvc();"
                                           << "S->m_au = S->m_at;" << call(shift_helper(sh, Size::W), "S->m_aluo")
                                           << shift_flags(sh));
}

void add_shifts(Registry& r) {
    for (const Shift& sh : shifts) {
        for (Size sz : SIZES)
            for (bool immediate : {true, false}) {
                unsigned value = 0xe000 | sh.dir << 8 | size_bits(sz) | (immediate ? 0 : 0x20) | sh.type << 3;
                int state = (sh.dir ? 1462 : 1431) + int((value & 0xff) >> 3);
                std::string name = std::string(sh.mnem) + "_" + size_name(sz) + (immediate ? "_imm3" : "_dd") + "_ds_df";
                r.add(state, name, value, 0xf1f8, shift_register(sh, sz, immediate));
            }
        int state = sh.memory_state;
        for (Mode m : MEMORY_ALTERABLE_MODES) {
            unsigned value = 0xe0c0 | sh.type << 9 | sh.dir << 8 | mode_field(m);
            r.add(state++, std::string(sh.mnem) + "_" + mode_token(m) + "_df", value, decode_mask(m),
                  shift_memory(sh, m));
        }
    }
}

}  // namespace

void add_linesc_e(Registry& r) {
    for (const Op& op : ops) add_and_add(r, op);
    add_adda(r);
    add_multiply(r);
    add_extended(r);
    add_shifts(r);
}

}  // namespace gen
