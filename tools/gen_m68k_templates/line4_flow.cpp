// Line 4, the address, flow and system instructions: LEA, PEA, SWAP, EXT,
// MOVEM, TRAP, TRAPV, LINK, UNLK, MOVE USP, RESET, NOP, STOP, RTE, RTS, RTR,
// JSR and JMP.
#include "line4.h"

namespace gen {
namespace line4 {

namespace {

// The base register of a mode: An, or m_pc (the extension word's address).
std::string base_of(Mode m) { return m == Mode::Dpc || m == Mode::Dpci ? "S->m_pc" : AY; }

// The two arms of the index: the word index sign-extended, or the whole
// register, added to m_au (statement format "$" = the index).
Seq index_arms(const std::string& add, const Seq& zero_tail, const Seq& set_tail, const std::string& zero_label,
               const std::string& set_label) {
    return Seq{} << if_t(Seq{} << op(add, "ext32(" + XN + ")") << zero_tail, Seq{} << op(add, XN) << set_tail,
                         zero_label, set_label);
}

// ---- LEA, PEA, SWAP, EXT ------------------------------------------------------

Seq lea(Mode m) {
    Seq s;
    const std::string base = base_of(m);
    switch (m) {
        case Mode::Ais:
            s << "S->m_aob = S->m_au;"
              << "S->m_ir = S->m_irc;"
              << "S->m_movemr = S->m_dbin;"
              << "S->m_pc = S->m_au;"
              << "S->m_at = " + AY + ";"
              << "S->m_ftu = S->m_dbin;" << decode_latch() << AX + " = S->m_at;"
              << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
            return s;
        case Mode::Das:
        case Mode::Dpc:
            s << "S->m_aob = S->m_au;"
              << "S->m_au = ext32(S->m_dbin) + " + base + ";" << AX + " = S->m_au;"
              << "S->m_au = S->m_pc + 4;" << fetch_irc_only();
            break;
        case Mode::Dais:
        case Mode::Dpci:
            s << indexed_address(base, "leax2", "leax3") << label("leax4")
              << AX + " = S->m_au;"
              << "S->m_au = S->m_pc + 4;" << idle(2);
            break;
        case Mode::Adr16:
            s << "S->m_aob = S->m_au;" << AX + " = ext32(S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_irc_only();
            break;
        case Mode::Adr32:
            // The upper half first: between the reads Ax holds its new upper
            // half and its old lower half.
            s << "S->m_aob = S->m_au;"
              << "set_16h(" + AX + ", S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = S->m_au;"
              << "S->m_pc = S->m_au;"
              << "set_16l(" + AX + ", S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_irc();
            break;
        default: break;
    }
    s << closing_prefetch();
    return s;
}

// The push of m_at: the stack pointer lowered by 4 before the high word is
// written at SP - 4, the latches, the low word at SP - 2.
Seq push_at(const std::string& low) {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_dbout = high16(S->m_at);" << SP + " = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << write(Size::W) << "S->m_aob = S->m_au;" << decode_latch()
                 << "S->m_dbout = " + low + ";"
                 << "S->m_au = S->m_pc + 2;" << write(Size::W);
}

Seq pea(Mode m) {
    Seq s;
    const std::string base = base_of(m);
    switch (m) {
        case Mode::Ais:
            s << tail_opening()
              << "S->m_at = " + AY + ";"
              << "S->m_au = " + SP + " - 4;"
              << "alu_and(" + AY + ", 0xffff);" << fetch_irc() << push_at("S->m_aluo") << tail();
            break;
        case Mode::Das:
        case Mode::Dpc:
            s << "S->m_aob = S->m_au;"
              << "S->m_at = " + base + ";"
              << "S->m_au = S->m_au + 2;"
              << "alu_and(S->m_dbin, 0xffff);" << fetch_irc() << tail_opening()
              << "S->m_au = ext32(S->m_aluo) + S->m_at;"
              << "S->m_at = S->m_au;"
              << "alu_and(S->m_au, 0xffff);"
              << "S->m_au = " + SP + " - 4;" << fetch_irc() << push_at("S->m_aluo") << tail();
            break;
        case Mode::Dais:
        case Mode::Dpci:
            // The prefetch is split: the index arm fetches the next opcode,
            // the read after peax4 the word after it; the push comes last.
            s << indexed_address(base, "peax2", "peax3") << label("peax4")
              << "S->m_ir = S->m_irc;"
              << "S->m_at = S->m_au;"
              << "alu_and(S->m_au, 0xffff);"
              << "S->m_au = S->m_pc + 4;" << idle(2) << "S->m_aob = S->m_au;"
              << "S->m_pc = S->m_au;"
              << "S->m_au = " + SP + " - 4;" << fetch_irc() << push_at("S->m_aluo") << tail();
            break;
        case Mode::Adr16:
        case Mode::Adr32:
            // The push before the closing prefetch: its ird latch takes the
            // PEA opcode itself, and set_ftu_const and the trace test run
            // once between the two.
            if (m == Mode::Adr16) {
                s << "S->m_aob = S->m_au;"
                  << "S->m_pc = S->m_au;"
                  << "S->m_at = ext32(S->m_dbin);";
            } else {
                s << "S->m_aob = S->m_au;"
                  << "set_16h(S->m_at, S->m_dbin);"
                  << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = S->m_au;"
                  << "S->m_pc = S->m_au;"
                  << "set_16l(S->m_at, S->m_dbin);";
            }
            s << "S->m_au = " + SP + " - 4;" << fetch_irc_only() << push_at("S->m_at")
              << ftu_and_trace() << closing_prefetch();
            break;
        default: break;
    }
    return s;
}

Seq swap() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_alub = " + DY + ";"
                 << "S->m_pc = S->m_au;"
                 << "set_16h(S->m_at, " + DY + ");"
                 << "alu_and(high16(" + DY + "), 0xffff);"
                 << "sr_nzvc();" << decode_latch() << DY + " = merge_16_32(high16(S->m_at), S->m_aluo);"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(S->m_alub, 0xffff);"
                 << "sr_nz_u();" << fetch_irc() << tail();
}

Seq ext(bool to_long) {
    Seq s;
    s << tail_opening();
    if (to_long)
        s << "S->m_at = ext32(" + DY + ");"
          << "alu_and(" + DY + ", 0xffff);"
          << "sr_nzvc();" << decode_latch() << DY + " = S->m_at;";
    else
        s << "S->m_au = S->m_au + 2;"
          << "alu_ext(" + DY + ");"
          << "sr_nzvc();" << decode_latch() << "set_16l(" + DY + ", S->m_aluo);";
    s << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
    return s;
}

// ---- JSR and JMP ------------------------------------------------------------

// JSR's push of the return address (m_pc): the stack pointer lowered by 4
// before the high word is written at SP - 4, then the low word at SP - 2;
// m_au ends at the target + 2.
Seq push_return() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_dbout = high16(S->m_pc);" << SP + " = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << write(Size::W) << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_dbout = S->m_pc;"
                 << "S->m_au = S->m_at + 2;" << write(Size::W);
}

// The index of JSR and JMP: added in an internal step on each arm, with no
// bus step before the arms join.
Seq control_index(const std::string& base, const std::string& zero_label, const std::string& set_label,
                  const std::string& join) {
    return Seq{} << "alu_ext(S->m_dbin);" << idle(2) << "S->m_t = S->m_irc & 0x0800;"
                 << "S->m_au = ext32(S->m_aluo) + " + base + ";" << idle(2)
                 << index_arms("S->m_au = S->m_au + $;", Seq{} << idle(2) << goto_(join),
                               Seq{} << idle(2) << goto_(join), zero_label, set_label)
                 << label(join);
}

Seq jsr(Mode m) {
    Seq s;
    const std::string base = base_of(m);
    // From the target in m_au: the return address in m_pc, the first word
    // at the target, the push, the closing prefetch.
    Seq at_target = Seq{} << "S->m_aob = S->m_au;"
                          << "S->m_at = S->m_au;"
                          << "S->m_au = S->m_pc + 2;"
                          << "S->m_pc = S->m_au;"
                          << "S->m_au = " + SP + " - 4;";
    switch (m) {
        case Mode::Ais:
            s << "S->m_aob = " + AY + ";"
              << "S->m_at = " + AY + ";"
              << "S->m_au = " + SP + " - 4;";
            break;
        case Mode::Das:
        case Mode::Dpc:
            s << "S->m_au = ext32(S->m_dbin) + " + base + ";" << idle(2) << at_target;
            break;
        case Mode::Dais:
        case Mode::Dpci: s << control_index(base, "jsrx2", "jsrx3", "jsrd2") << at_target; break;
        case Mode::Adr16:
            s << "S->m_at = ext32(S->m_dbin);" << idle(2) << "S->m_aob = S->m_at;"
              << "S->m_pc = S->m_au;"
              << "S->m_au = " + SP + " - 4;";
            break;
        case Mode::Adr32:
            s << "S->m_aob = S->m_au;"
              << "set_16h(S->m_at, S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
              << "S->m_pc = S->m_au;"
              << "set_16l(S->m_at, S->m_dbin);"
              << "S->m_au = " + SP + " - 4;";
            break;
        default: break;
    }
    s << fetch_irc_only() << push_return() << closing_prefetch();
    return s;
}

Seq jmp(Mode m) {
    Seq s;
    const std::string base = base_of(m);
    switch (m) {
        case Mode::Ais:
            s << "S->m_aob = " + AY + ";"
              << "S->m_au = " + AY + " + 2;" << fetch_irc_only();
            break;
        case Mode::Das:
        case Mode::Dpc:
            s << "S->m_au = ext32(S->m_dbin) + " + base + ";" << idle(2) << "S->m_aob = S->m_au;"
              << "S->m_au = S->m_au + 2;" << fetch_irc();
            break;
        case Mode::Dais:
        case Mode::Dpci:
            s << control_index(base, "jmpx2", "jmpx3", "bbci3") << "S->m_aob = S->m_au;"
              << "S->m_au = S->m_au + 2;" << fetch_irc();
            break;
        case Mode::Adr16:
            s << "S->m_at = ext32(S->m_dbin);" << idle(2) << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
              << "S->m_au = S->m_aob + 2;" << fetch_irc_only();
            break;
        case Mode::Adr32:
            s << "S->m_aob = S->m_au;"
              << "set_16h(S->m_at, S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
              << "S->m_au = S->m_aob + 2;" << fetch_irc_only();
            break;
        default: break;
    }
    s << closing_prefetch();
    return s;
}

// ---- MOVEM ------------------------------------------------------------------

const std::string LAST = "S->m_t = S->m_movemr ? 0 : 1;";  // no register left after this one

// MOVEM <list>,<ea>. The prologue takes the mask and the first address and
// fetches the next opcode; one pass of the loop per register; the final
// read fetches the word after the next opcode.
Seq movem_store(Mode m, bool lng) {
    const bool predec = m == Mode::Pais;
    const std::string step = predec ? "step_movem_predec(S);" : "step_movem(S);";
    const std::string loop = predec ? (lng ? "push4" : "push5") : (lng ? "stmr4" : "stmr5");
    const std::string last = predec ? "push3" : "mmrw2";
    Seq s;
    // The steps that every prologue ends with, on each index arm for d8.
    Seq to_loop = Seq{} << step << if_t(Seq{}, Seq{} << goto_(last));
    switch (m) {
        case Mode::Ais:
        case Mode::Pais:
            s << "S->m_aob = S->m_au;"
              << "S->m_movemr = S->m_dbin;"
              << "S->m_ftu = S->m_dbin;"
              << "S->m_au = S->m_au + 2;" << LAST << "S->m_pc = S->m_au;";
            if (predec)
                s << "S->m_at = " + AY + ";"
                  << "S->m_au = " + AY + " - 2;";
            else
                s << "S->m_au = " + AY + ";";
            s << fetch_irc_only() << to_loop;
            break;
        case Mode::Das:
            s << "S->m_aob = S->m_au;"
              << "S->m_movemr = S->m_dbin;"
              << "S->m_pc = S->m_au;"
              << "S->m_ftu = S->m_dbin;"
              << "S->m_au = S->m_au + 2;" << fetch_irc() << "S->m_aob = S->m_au;"
              << "S->m_at = ext32(S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << LAST << "S->m_pc = S->m_au;"
              << "S->m_au = " + AY + " + ext32(S->m_dbin);" << fetch_irc_only()
              << to_loop;
            break;
        case Mode::Dais: {
            Seq arm_end = fetch_irc() << to_loop;
            s << "S->m_aob = S->m_au;"
              << "S->m_movemr = S->m_dbin;"
              << "S->m_ftu = S->m_dbin;"
              << "S->m_au = S->m_au + 4;" << fetch_irc() << "S->m_pc = S->m_au;"
              << "set_16l(S->m_at, S->m_dbin);"
              << "S->m_au = S->m_au - 2;"
              << "alu_ext(S->m_dbin);" << idle(2) << "S->m_aob = S->m_au;"
              << "S->m_t = S->m_irc & 0x0800;"
              << "S->m_au = " + AY + " + ext32(S->m_aluo);"
              << if_t(Seq{} << LAST << "S->m_au = S->m_au + ext32(" + XN + ");" << arm_end,
                      Seq{} << LAST << "S->m_au = S->m_au + " + XN + ";" << arm_end, "stmx4", "stmx5");
            break;
        }
        case Mode::Adr16:
        case Mode::Adr32:
            s << "S->m_aob = S->m_au;"
              << "S->m_movemr = S->m_dbin;"
              << "S->m_pc = S->m_au;"
              << "S->m_ftu = S->m_dbin;"
              << "S->m_au = S->m_au + 2;" << fetch_irc();
            if (m == Mode::Adr16) {
                s << "S->m_aob = S->m_au;"
                  << "S->m_at = ext32(S->m_dbin);";
            } else {
                s << "S->m_aob = S->m_au;"
                  << "set_16h(S->m_at, S->m_dbin);"
                  << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = S->m_au;"
                  << "set_16l(S->m_at, S->m_dbin);";
            }
            s << "S->m_au = S->m_au + 2;" << LAST << "S->m_pc = S->m_au;"
              << "S->m_au = S->m_at;" << fetch_irc() << to_loop;
            break;
        default: break;
    }
    // One pass per register: rising addresses high word first, falling
    // (predecrement) low word first.
    s << label(loop) << loop_pass("list") << "S->m_aob = S->m_au;";
    if (!lng) {
        s << LAST << "S->m_dbout = " + MOVEMS + ";";
        if (predec) s << "S->m_at = S->m_au;";
        s << (predec ? "S->m_au = S->m_au - 2;" : "S->m_au = S->m_au + 2;") << write(Size::W);
    } else if (!predec) {
        s << "S->m_dbout = high16(" + MOVEMS + ");"
          << "S->m_au = S->m_au + 2;" << write(Size::W) << "S->m_aob = S->m_au;" << LAST
          << "S->m_dbout = " + MOVEMS + ";"
          << "S->m_au = S->m_au + 2;" << write(Size::W);
    } else {
        s << "S->m_dbout = " + MOVEMS + ";"
          << "S->m_at = S->m_au;"
          << "S->m_au = S->m_au - 2;" << write(Size::W) << "S->m_aob = S->m_au;" << LAST
          << "S->m_dbout = high16(" + MOVEMS + ");"
          << "S->m_at = S->m_au;"
          << "S->m_au = S->m_au - 2;" << write(Size::W);
    }
    s << step << if_t(Seq{} << goto_(loop), Seq{}) << label(last) << "S->m_aob = S->m_pc;"
      << "S->m_ir = S->m_irc;";
    if (predec) s << AY + " = S->m_at;";
    s << "S->m_au = S->m_pc + 2;" << decode_latch() << fetch_irc() << tail();
    return s;
}

// MOVEM <ea>,<list>. The prologue ends with the first memory read, made
// whatever the mask; each pass loads a register from the word read before
// and reads the next word.
Seq movem_load(Mode m, bool lng) {
    const bool postinc = m == Mode::Aips;
    const bool pc_rel = m == Mode::Dpc || m == Mode::Dpci;
    const Access data = pc_rel ? Access::Fetch : Access::ReadW;
    const std::string loop = postinc ? (lng ? "popm3" : "popm4") : (lng ? "ldmr3" : "ldmr4");
    const std::string last = postinc ? "popm6" : "mmaw2";
    const std::string base = base_of(m);
    Seq s;
    // The prologue's first step (the mask and the first extension word).
    Seq first_ext = Seq{} << "S->m_aob = S->m_au;"
                          << "S->m_movemr = S->m_dbin;"
                          << "S->m_pc = S->m_au;"
                          << "S->m_ftu = S->m_dbin;"
                          << "S->m_au = S->m_au + 2;" << fetch_irc();
    switch (m) {
        case Mode::Ais:
        case Mode::Aips:
            s << "S->m_aob = S->m_au;"
              << "S->m_movemr = S->m_dbin;"
              << "S->m_ftu = S->m_dbin;"
              << "S->m_au = S->m_au + 2;" << fetch_irc() << "S->m_aob = " + AY + ";";
            if (postinc) s << "S->m_ir = S->m_irc;";
            s << LAST << "S->m_pc = S->m_au;"
              << "S->m_at = " + AY + ";"
              << "S->m_au = " + AY + " + 2;";
            break;
        case Mode::Das:
        case Mode::Dpc:
            s << first_ext << "S->m_aob = S->m_au;"
              << "S->m_au = ext32(S->m_dbin) + " + base + ";"
              << "S->m_at = S->m_au;"
              << "S->m_au = S->m_pc + 4;" << fetch_irc_only()
              << "S->m_aob = S->m_at;" << LAST << "S->m_pc = S->m_au;"
              << "S->m_au = S->m_at + 2;";
            break;
        case Mode::Dais:
        case Mode::Dpci: {
            // The same index arms as the operand fetch, without step_movem.
            Seq fetch = fetch_irc_only();
            s << first_ext << index_address("S->m_dbin", base, Seq{}, Seq{}, fetch, "ldmx3", "ldmx4")
              << label("ldmx5") << "S->m_aob = S->m_au;"
              << "S->m_at = S->m_au;"
              << "S->m_au = S->m_pc + 4;"
              << "alu_and(S->m_dbin, 0xffff);" << LAST << "S->m_pc = S->m_au;"
              << "S->m_au = S->m_at + 2;";
            break;
        }
        case Mode::Adr16:
            s << first_ext << "S->m_aob = S->m_au;"
              << "S->m_dt = ext32(S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_irc_only();
            break;
        case Mode::Adr32:
            s << first_ext << "S->m_aob = S->m_au;"
              << "set_16h(S->m_dt, S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = S->m_au;"
              << "S->m_pc = S->m_au;"
              << "set_16h(S->m_at, S->m_dbin);"
              << "set_16l(S->m_dt, S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_irc();
            break;
        default: break;
    }
    if (m == Mode::Adr16 || m == Mode::Adr32)
        s << "S->m_aob = S->m_dt;" << LAST << "S->m_pc = S->m_au;"
          << "S->m_at = S->m_dt;"
          << "S->m_au = S->m_dt + 2;";
    Seq rd = Seq{} << bus(data) << "S->m_dbin = S->m_edb;";
    s << rd << "step_movem(S);" << if_t(Seq{}, Seq{} << goto_(last)) << label(loop) << loop_pass("list")
      << "S->m_aob = S->m_au;";
    if (lng)
        s << "set_16h(" + MOVEMS + ", S->m_dbin);"
          << "S->m_au = S->m_au + 2;" << rd << "S->m_aob = S->m_au;" << LAST << "S->m_at = S->m_au;"
          << "set_16l(" + MOVEMS + ", S->m_dbin);";
    else
        s << LAST << "S->m_at = S->m_au;" << MOVEMS + " = ext32(S->m_dbin);";
    s << "S->m_au = S->m_au + 2;" << rd << "step_movem(S);" << if_t(Seq{} << goto_(loop), Seq{}) << label(last)
      << "S->m_aob = S->m_pc;";
    if (postinc)
        s << AY + " = S->m_at;";
    else
        s << "S->m_ir = S->m_irc;";
    s << "S->m_au = S->m_pc + 2;" << decode_latch() << fetch_irc() << tail();
    return s;
}

// ---- TRAP, TRAPV, LINK, UNLK, MOVE USP ------------------------------------

Seq trap() {
    return Seq{} << trap_entry()
                 << exception_frame("0x20 + (S->m_ird & 15)", "0x80 | ((S->m_ird & 15) << 2)") << decode_latch()
                 << fetch_irc() << tail();
}

// TRAPV decides on V of m_isr, the flags of the last ALU step.
Seq trapv() {
    Seq no_trap = Seq{} << decode_latch() << "S->m_pc = S->m_au;"
                        << "S->m_au = S->m_au + 2;" << fetch_irc() << tail();
    Seq trap = Seq{} << supervisor_entry() << "S->m_au = S->m_da[16] - 2;"
                     << "alu_and(S->m_pc, 0xffff);" << fetch_dbin() << exception_frame("7", "0x001c") << decode_latch()
                     << fetch_irc() << tail();
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_t = S->m_isr & SR_V;"
                 << "S->m_alub = S->m_dbin;"
                 << "S->m_ftu = S->m_sr;" << if_t(no_trap, trap, "trpv2", "trpv3");
}

Seq link() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_at = " + AY + ";"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(" + AY + ", 0xffff);"
                 << "S->m_pc = S->m_au;"
                 << "S->m_au = " + SP + " - 4;" << fetch_irc_only()
                 << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_dbout = high16(S->m_at);" << AY + " = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << write(Size::W) << "S->m_aob = S->m_au;"
                 << "S->m_dbout = S->m_aluo;"
                 << "S->m_au = ext32(S->m_dbin) + " + AY + ";" << write(Size::W) << "S->m_aob = S->m_pc;" << decode_latch()
                 << SP + " = S->m_au;"
                 << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
}

Seq unlk() {
    return Seq{} << "S->m_aob = " + AY + ";"
                 << "S->m_pc = S->m_au;"
                 << "S->m_at = " + AY + ";"
                 << "S->m_au = " + AY + " + 2;" << read(Size::W) << "step_movem(S);"
                 << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "set_16h(S->m_at, S->m_dbin);"
                 << "S->m_au = S->m_au + 2;" << read(Size::W) << "S->m_aob = S->m_pc;" << SP + " = S->m_au;"
                 << "S->m_au = S->m_pc + 2;" << decode_latch() << AY + " = merge_16_32(high16(S->m_at), S->m_dbin);"
                 << fetch_irc() << tail();
}

Seq move_usp(bool to_usp) {
    Seq s;
    s << priv() << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;";
    if (to_usp)
        s << "S->m_movemr = S->m_dbin;"
          << "S->m_pc = S->m_au;"
          << "S->m_at = " + AY + ";"
          << "S->m_ftu = S->m_dbin;" << decode_latch() << "S->m_da[15] = S->m_at;";
    else
        s << "S->m_pc = S->m_au;"
          << "S->m_dcr = S->m_da[15];"
          << "S->m_at = S->m_da[15];"
          << "S->m_au = " + AY + ";" << decode_latch() << AY + " = S->m_at;";
    s << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
    return s;
}

// ---- RESET, NOP, STOP, RTE, RTS, RTR ------------------------------------------

// RESET: the reset pulse is a counted wait of 31 passes; the reset line goes
// to no device.
Seq reset() {
    return Seq{} << priv() << decode_latch() << "S->m_movemr = S->m_dbin;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_ftu = S->m_dbin;"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(S->m_dbin, 0);" << idle(2) << "S->m_ir = S->m_irc;"
                 << "S->m_au = ext32(S->m_aluo) - 2;" << idle(2) << "NULLCB(1);" << label("rset3")
                 << loop_pass("pulse", 31) << "S->m_au = S->m_au - 2;" << idle(2)
                 << "S->m_t = (S->m_au & 0x3f) ? 0 : 1;" << idle(2) << if_t(Seq{} << goto_("rset3"), Seq{})
                 << label("rset5") << "NULLCB(0);"
                 << "S->m_aob = S->m_pc;" << decode_latch() << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
}

Seq nop() { return closing_prefetch(); }

// STOP: no bus step; the state decodes to itself again until a next-state
// latch brings another. No set_ftu_const and no trace test at its end.
// Only the first run is the instruction: it starts with m_au two past
// m_pc, a repetition (the 68000 waiting) with m_pc past m_au. A repetition
// makes no privilege test, so a STOP whose word clears S waits in user
// mode for an interrupt, as the chip does.
Seq stop() {
    return Seq{} << priv("S->m_au == S->m_pc + 2") << decode_latch() << "S->m_movemr = S->m_dbin;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_ftu = S->m_dbin;"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(S->m_dbin, 0);" << idle(2) << decode_latch() << "S->m_pc = S->m_au;"
                 << "S->m_isr = S->m_ftu & (SR_CCR | SR_SR);"
                 << "S->m_sr = S->m_isr;"
                 << "update_user_super(S);"
                 << "update_interrupt(S);"
                 << "S->m_au = S->m_au - 2;" << idle(2) << next_state() << exit_();
}

// The first two stack reads of RTE and RTR: the status word, then the high
// word of the return address, with the stack pointer raised by 6 after it.
Seq stack_status_and_high() {
    return Seq{} << "S->m_aob = " + SP + ";"
                 << "S->m_au = " + SP + " + 2;"
                 << "alu_and(S->m_dbin, 0xffff);" << read(Size::W) << "S->m_aob = S->m_au;"
                 << "S->m_movemr = S->m_dbin;"
                 << "S->m_ftu = S->m_dbin;"
                 << "S->m_au = S->m_au + 2;" << bus(Access::ReadW) << "S->m_irc = S->m_edb;"
                 << "S->m_dbin = S->m_edb;"
                 << "S->m_aob = S->m_au;"
                 << "S->m_at = ext32(S->m_dbin);"
                 << "S->m_au = S->m_au + 2;"
                 << "set_16h(S->m_at, S->m_dbin);" << SP + " = S->m_au;";
}

// From the low word of the return address in m_dbin: the first word at
// the return address, then the closing prefetch.
Seq return_to() {
    return Seq{} << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
                 << "S->m_au = S->m_aob + 2;" << fetch_irc_only() << closing_prefetch();
}

Seq rte() {
    // The status register is loaded between the last stack read's yield
    // test and its address-error test.
    Node low = split_access(Access::ReadW, {"S->m_sr = S->m_new_sr;", "update_user_super(S);", "update_interrupt(S);"});
    return Seq{} << priv() << stack_status_and_high() << "S->m_new_sr = S->m_ftu & (SR_CCR | SR_SR);"
                 << "S->m_isr = S->m_new_sr;" << low << "S->m_dbin = S->m_edb;" << return_to();
}

Seq rts() {
    return Seq{} << "S->m_aob = " + SP + ";"
                 << "S->m_au = " + SP + " + 2;"
                 << "alu_and(S->m_dbin, 0xffff);" << read(Size::W) << "S->m_aob = S->m_au;"
                 << "set_16h(S->m_at, S->m_dbin);"
                 << "S->m_au = S->m_au + 2;" << read(Size::W)
                 << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);" << SP + " = S->m_au;"
                 << "S->m_au = S->m_aob + 2;" << fetch_irc_only() << closing_prefetch();
}

Seq rtr() {
    return Seq{} << stack_status_and_high() << "S->m_isr = (S->m_ftu & SR_CCR) | (S->m_sr & SR_SR);"
                 << "S->m_sr = S->m_isr;" << read(Size::W) << return_to();
}

}  // namespace

void add_flow_families(Registry& r) {
    for (int i = 0; i < int(CONTROL_MODES.size()); i++) {
        Mode m = CONTROL_MODES[size_t(i)];
        unsigned field = mode_field(m);
        r.add(580 + i, "lea_" + mode_token(m) + "_ad_df", 0x41c0 | field, decode_mask(m, X_REGISTER), lea(m));
        r.add(690 + i, "pea_" + mode_token(m) + "_df", 0x4840 | field, decode_mask(m), pea(m));
        r.add(771 + i, "jsr_" + mode_token(m) + "_df", 0x4e80 | field, decode_mask(m), jsr(m));
        r.add(778 + i, "jmp_" + mode_token(m) + "_df", 0x4ec0 | field, decode_mask(m), jmp(m));
    }
    r.add(689, "swap_ds_df", 0x4840, 0xfff8, swap());
    r.add(697, "ext_w_ds_df", 0x4880, 0xfff8, ext(false));
    r.add(704, "ext_l_ds_df", 0x48c0, 0xfff8, ext(true));

    const Mode store_modes[] = {Mode::Ais, Mode::Pais, Mode::Das, Mode::Dais, Mode::Adr16, Mode::Adr32};
    const Mode load_modes[] = {Mode::Ais,   Mode::Aips,  Mode::Das, Mode::Dais,
                               Mode::Adr16, Mode::Adr32, Mode::Dpc, Mode::Dpci};
    for (int l = 0; l < 2; l++) {
        const char* sz = l ? "l" : "w";
        for (int i = 0; i < 6; i++) {
            Mode m = store_modes[i];
            std::string list = m == Mode::Pais ? "_listp_" : "_list_";
            r.add((l ? 705 : 698) + i, std::string("movem_") + sz + list + mode_token(m) + "_df",
                  (l ? 0x48c0 : 0x4880) | mode_field(m), decode_mask(m), movem_store(m, l != 0));
        }
        for (int i = 0; i < 8; i++) {
            Mode m = load_modes[i];
            r.add((l ? 751 : 743) + i, std::string("movem_") + sz + "_" + mode_token(m) + "_list_df",
                  (l ? 0x4cc0 : 0x4c80) | mode_field(m), decode_mask(m), movem_load(m, l != 0));
        }
    }

    r.add(759, "trap_imm4_df", 0x4e40, 0xfff0, trap());
    r.add(760, "link_as_imm16_df", 0x4e50, 0xfff8, link());
    r.add(761, "unlk_as_df", 0x4e58, 0xfff8, unlk());
    r.add(762, "move_as_usp_df", 0x4e60, 0xfff8, move_usp(true));
    r.add(763, "move_usp_as_df", 0x4e68, 0xfff8, move_usp(false));
    r.add(764, "reset_df", 0x4e70, 0xffff, reset());
    r.add(765, "nop_df", 0x4e71, 0xffff, nop());
    r.add(766, "stop_i16u_df", 0x4e72, 0xffff, stop());
    r.add(767, "rte_df", 0x4e73, 0xffff, rte());
    r.add(768, "rts_df", 0x4e75, 0xffff, rts());
    r.add(769, "trapv_df", 0x4e76, 0xffff, trapv());
    r.add(770, "rtr_df", 0x4e77, 0xffff, rtr());
}

}  // namespace line4
}  // namespace gen
