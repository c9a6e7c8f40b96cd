// Lines 1-3: MOVE.B (states 233-320), MOVE.L and MOVEA.L (321-428), MOVE.W
// and MOVEA.W (429-536). A state is the source operand sequence of its size
// and source mode (the shared effective-address blocks), then the
// destination steps chosen by size, destination mode and source class.
#include "blocks.h"
#include "registry.h"

namespace gen {

namespace {

// How the destination steps find the operand.
enum class Cls {
    Reg,  // Dy or Ay, read by the destination steps themselves
    Imm,  // #<data>, in m_dt
    Mem,  // read from memory: m_dbin (long: low word; high word in m_alub and m_alue)
};

const char* const NZVC = "sr_nzvc();";
const char* const NZ_U = "sr_nz_u();";


// Destination modes in opcode order (An only for MOVEA).
enum class Dst { Dd, Ad, Aid, Aipd, Paid, Dad, Daid, Adr16, Adr32 };

const char* dst_token(Dst d) {
    switch (d) {
        case Dst::Dd: return "dd";
        case Dst::Ad: return "ad";
        case Dst::Aid: return "aid";
        case Dst::Aipd: return "aipd";
        case Dst::Paid: return "paid";
        case Dst::Dad: return "dad";
        case Dst::Daid: return "daid";
        case Dst::Adr16: return "adr16";
        case Dst::Adr32: return "adr32";
    }
    return "";
}

// Destination field of the opcode (bits 6-11; register 0 for modes 0-6).
unsigned dst_field(Dst d) {
    switch (d) {
        case Dst::Dd: return 0x000;
        case Dst::Ad: return 0x040;
        case Dst::Aid: return 0x080;
        case Dst::Aipd: return 0x0c0;
        case Dst::Paid: return 0x100;
        case Dst::Dad: return 0x140;
        case Dst::Daid: return 0x180;
        case Dst::Adr16: return 0x1c0;
        case Dst::Adr32: return 0x3c0;
    }
    return 0;
}

// The operand of the register and immediate classes.
std::string operand(Mode m) { return m == Mode::Ds ? DY : m == Mode::As ? AY : "S->m_dt"; }


// The last program fetch and the end of the instruction.
Seq final_fetch() { return fetch_irc() << tail(); }

// Byte and word data out, from value v.
std::string data_out(Size sz, const std::string& v) {
    return sz == Size::B ? "set_8xl(S->m_dbout, " + v + ");" : "S->m_dbout = " + v + ";";
}

// ---- Byte and word destinations ----------------------------------------------

// Address step of d8(Ax,Xn). Register form: the brief extension word is in
// m_dbin and each arm refills the prefetch and steps m_movemr; memory form:
// the word is in m_aluo, the flag pass rides on the arms and only m_irc is
// refilled.
Seq dst_index(Size sz, Cls c, const Seq& mem_flags) {
    bool mem = c == Cls::Mem;
    std::string sfx = sz == Size::L ? "l" : "w";
    std::string pre = mem ? "mmx" : "rmx";
    Seq fetch = mem ? fetch_irc_only() : fetch_irc() << "step_movem(S);";
    return index_address(mem ? "S->m_aluo" : "S->m_dbin", AX, Seq{} << "S->m_pc = S->m_au;",
                         mem ? mem_flags : Seq{}, fetch, pre + sfx + "2", pre + sfx + "3")
           << label((mem ? "maw" : "rmd") + sfx + "2");
}

// The flag pass of a size on v and the copy of N, Z, V and C (long: the
// low word, whose N and Z a later pass on the high word completes).
Seq flag_pass(Size sz, const std::string& v) { return Seq{} << pass_through(sz, v) << NZVC; }

// First step of d16(Ax) and d8(Ax,Xn), every size: the destination address
// into m_au while the next opcode is fetched into m_irc. The displacement
// word is in m_dbin (register and immediate forms) or m_aluo (memory
// form); the memory form copies the low word's flags here.
Seq displaced_address(Size sz, Dst d, Cls c) {
    bool mem = c == Cls::Mem;
    Seq flags = flag_pass(sz, "S->m_dbin");
    if (d == Dst::Daid) return dst_index(sz, c, flags);
    Seq s;
    s << "S->m_aob = S->m_au;"
      << "S->m_pc = S->m_au;"
      << "S->m_au = ext32(" + std::string(mem ? "S->m_aluo" : "S->m_dbin") + ") + " + AX + ";";
    if (mem) s << flags;
    return s << fetch_irc_only();
}

// First step of (xxx).W, every size: the sign-extended address into m_au,
// the flags of the (low) word lo, the fetch of the next opcode. The
// register and immediate forms park the operand in the low half of m_at.
Seq abs_word_address(Size sz, Cls c, const std::string& lo) {
    bool mem = c == Cls::Mem;
    Seq s;
    s << "S->m_aob = S->m_au;"
      << "S->m_pc = S->m_au;";
    if (!mem) s << "set_16l(S->m_at, " + lo + ");";
    return s << "S->m_au = ext32(" + std::string(mem ? "S->m_aluo" : "S->m_dbin") + ");" << flag_pass(sz, lo)
             << fetch_irc_only();
}

// First two steps of (xxx).L with a register or immediate source, every
// size: the low address word, then the next opcode; the address goes to
// m_au and the operand r to the low half of m_at.
Seq abs_long_address_reg(Size sz, const std::string& r) {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "set_16h(S->m_at, S->m_dbin);"
                 << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = S->m_au;"
                 << "S->m_pc = S->m_au;"
                 << "set_16l(S->m_at, " + r + ");"
                 << "S->m_au = merge_16_32(high16(S->m_at), S->m_dbin);" << flag_pass(sz, r) << fetch_irc_only();
}

// After the last write to (Ax) or (Ax)+ (all byte and word forms, the long
// memory form): the decode latch, the register step of (Ax)+, the last fetch.
Seq indirect_closing(Dst d) {
    Seq s;
    s << "S->m_aob = S->m_pc;";
    if (d == Dst::Aid)
        s << "S->m_ir = S->m_irc;"
          << "S->m_au = S->m_pc + 2;" << decode_latch();
    else
        s << decode_latch() << AX + " = S->m_au;"
          << "S->m_au = S->m_pc + 2;";
    return s << final_fetch();
}

// The write of a byte or word (m_aluo) to m_au after the address step, with
// the decode latch before it and the set_ftu_const and trace test after it.
Seq bw_late_write(Size sz) {
    return Seq{} << "S->m_aob = S->m_au;" << decode_latch() << data_out(sz, "S->m_aluo") << "S->m_au = S->m_pc + 2;"
                 << write(sz) << ftu_and_trace();
}

// Memory form of (xxx).L, all sizes: the fetch of the next opcode comes
// after the write(s); it parks the low address word in m_movemr and m_ftu.
Seq abs_long_after_writes() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_movemr = S->m_dbin;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_ftu = S->m_dbin;"
                 << "S->m_au = S->m_au + 2;" << fetch_irc() << closing_prefetch();
}

Seq bw_destination(Size sz, Dst d, Cls c, Mode src) {
    bool mem = c == Cls::Mem;
    std::string r = mem ? "S->m_dbin" : operand(src);
    Seq s;
    switch (d) {
        case Dst::Dd:
            s << tail_opening();
            if (!mem) s << "S->m_at = " + r + ";";
            if (mem) s << (sz == Size::B ? "set_8(" : "set_16l(") + DX + ", S->m_dbin);";
            s << "S->m_au = S->m_au + 2;" << flag_pass(sz, r) << decode_latch();
            if (!mem) s << (sz == Size::B ? "set_8(" : "set_16l(") + DX + ", S->m_aluo);" << "S->m_au = S->m_pc + 2;";
            s << final_fetch();
            break;
        case Dst::Ad:  // MOVEA.W
            s << tail_opening();
            if (mem) {
                s << AX + " = ext32(S->m_dbin);"
                  << "S->m_au = S->m_au + 2;" << decode_latch();
            } else {
                s << "S->m_at = ext32(" + r + ");"
                  << "S->m_au = S->m_au + 2;" << decode_latch();
                std::string high = "alu_and(high16(" + r + "), 0xffff);";
                if (src == Mode::As)
                    s << high << AX + " = S->m_at;";
                else
                    s << AX + " = S->m_at;" << high;
            }
            s << final_fetch();
            break;
        case Dst::Aid:
        case Dst::Aipd:
            s << "S->m_aob = " + AX + ";";
            if (!mem || d == Dst::Aipd) s << "S->m_ir = S->m_irc;";
            s << data_out(sz, r) << "S->m_pc = S->m_au;"
              << "S->m_au = " + AX + " + " + step_of(AX, sz) + ";" << flag_pass(sz, r) << write(sz)
              << indirect_closing(d);
            break;
        case Dst::Paid:
            s << tail_opening()
              << "S->m_au = " + AX + " - " + step_of(AX, sz) + ";" << flag_pass(sz, r) << fetch_irc()
              << "S->m_aob = S->m_au;" << decode_latch() << data_out(sz, "S->m_aluo") << AX + " = S->m_au;"
              << "S->m_au = S->m_pc + 2;" << write(sz) << tail();
            break;
        case Dst::Dad:
        case Dst::Daid:
            s << displaced_address(sz, d, c);
            if (mem) {
                s << bw_late_write(sz);
            } else {
                s << "S->m_aob = S->m_au;"
                  << "S->m_ir = S->m_irc;" << data_out(sz, r) << "S->m_au = S->m_pc + 2;" << flag_pass(sz, r)
                  << write(sz);
            }
            s << closing_prefetch();
            break;
        case Dst::Adr16: s << abs_word_address(sz, c, r) << bw_late_write(sz) << closing_prefetch(); break;
        case Dst::Adr32:
            if (mem) {
                s << "S->m_aob = S->m_au;"
                  << "S->m_pc = S->m_au;"
                  << "set_16h(S->m_at, S->m_aluo);" << flag_pass(sz, r) << fetch_dbin()
                  << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
                  << "S->m_ir = S->m_irc;" << data_out(sz, "S->m_aluo") << "S->m_au = S->m_pc + 2;" << write(sz)
                  << abs_long_after_writes();
            } else {
                s << abs_long_address_reg(sz, r) << bw_late_write(sz) << closing_prefetch();
            }
            break;
    }
    return s;
}

// ---- Long destinations ----------------------------------------------------------

// High word written from the register or immediate operand; m_alub keeps it
// for the last flag pass.
Seq l_write_high_reg(const std::string& r) {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_dbout = high16(" + r + ");"
                 << "S->m_alub = high16(" + r + ");"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(high16(" + r + "), 0xffff);" << NZ_U << write(Size::W);
}

// Low word written from the register or immediate operand, then the final
// prefetch with the high word's flags once more.
Seq l_write_low_reg(const std::string& r) {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_dbout = " + r + ";"
                 << "S->m_au = S->m_pc + 2;"
                 << "alu_and(" + r + ", 0xffff);" << NZVC << write(Size::W) << "S->m_aob = S->m_au;"
                 << decode_latch() << "S->m_pc = S->m_au;"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(S->m_alub, 0xffff);" << NZ_U << final_fetch();
}

// High word of a memory operand; the low word (m_aluo) is parked in m_at.
Seq l_write_high_mem() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_dbout = S->m_alue;"
                 << "set_16l(S->m_at, S->m_aluo);"
                 << "S->m_au = S->m_au + 2;"
                 << "alu_and(S->m_alub, 0xffff);" << NZ_U << write(Size::W);
}

// Low word from m_at, the set_ftu_const and trace test and the final prefetch.
Seq l_write_low_parked() {
    return Seq{} << "S->m_aob = S->m_au;" << decode_latch() << "S->m_dbout = S->m_at;"
                 << "S->m_au = S->m_pc + 2;" << write(Size::W) << ftu_and_trace() << closing_prefetch();
}

Seq l_destination(Dst d, Cls c, Mode src, bool movea) {
    bool mem = c == Cls::Mem;
    std::string r = operand(src);
    std::string lo = mem ? "S->m_dbin" : r;
    std::string hi = mem ? "S->m_alub" : "high16(" + r + ")";
    std::string reg = d == Dst::Ad ? AX : DX;
    auto nzvc = [&](Seq& s) {
        if (!movea) s << NZVC;
    };
    auto nz_u = [&](Seq& s) {
        if (!movea) s << NZ_U;
    };
    Seq s;
    switch (d) {
        case Dst::Dd:
        case Dst::Ad:
            s << tail_opening();
            if (mem) {
                s << "set_16l(" + reg + ", S->m_dbin);"
                  << "S->m_au = S->m_au + 2;"
                  << "alu_and(S->m_dbin, 0xffff);";
                nzvc(s);
                s << decode_latch() << "set_16h(" + reg + ", S->m_alue);"
                  << "alu_and(S->m_alub, 0xffff);";
                nz_u(s);
            } else {
                s << "S->m_at = " + r + ";"
                  << "S->m_au = S->m_au + 2;"
                  << "alu_and(" + r + ", 0xffff);";
                nzvc(s);
                s << decode_latch();
                // The high-word pass comes before the register write when
                // source and destination are in the same register file.
                bool same_file = (src == Mode::Ds && d == Dst::Dd) || (src == Mode::As && d == Dst::Ad);
                if (!same_file) s << reg + " = S->m_at;";
                s << "alu_and(high16(" + r + "), 0xffff);";
                nz_u(s);
                if (same_file) s << reg + " = S->m_at;";
            }
            s << final_fetch();
            break;
        case Dst::Aid:
        case Dst::Aipd:
            if (mem) {
                s << "S->m_aob = " + AX + ";"
                  << "S->m_dbout = S->m_alue;"
                  << "S->m_pc = S->m_au;"
                  << "S->m_au = " + AX + " + 2;"
                  << "alu_and(S->m_dbin, 0xffff);" << NZVC << write(Size::W) << "S->m_aob = S->m_au;"
                  << "S->m_ir = S->m_irc;"
                  << "S->m_dbout = S->m_aluo;"
                  << "S->m_au = S->m_au + 2;"
                  << "alu_and(S->m_alub, 0xffff);" << NZ_U << write(Size::W) << indirect_closing(d);
                break;
            }
            s << "S->m_aob = " + AX + ";"
              << "S->m_dbout = high16(" + r + ");"
              << "S->m_alub = high16(" + r + ");"
              << "S->m_pc = S->m_au;"
              << "S->m_au = " + AX + " + 2;" << write(Size::W) << "S->m_aob = S->m_au;"
              << "S->m_ir = S->m_irc;"
              << "S->m_dbout = " + r + ";";
            if (d == Dst::Aid)
                s << "S->m_au = S->m_pc;"
                  << "alu_and(" + r + ", 0xffff);" << NZVC << write(Size::W) << "S->m_aob = S->m_au;"
                  << decode_latch() << "S->m_pc = S->m_au;"
                  << "S->m_au = S->m_au + 2;";
            else
                s << "S->m_au = S->m_au + 2;"
                  << "alu_and(" + r + ", 0xffff);" << NZVC << write(Size::W) << "S->m_aob = S->m_pc;"
                  << decode_latch() << AX + " = S->m_au;"
                  << "S->m_au = S->m_pc + 2;";
            s << "alu_and(S->m_alub, 0xffff);" << NZ_U << final_fetch();
            break;
        case Dst::Paid:
            s << tail_opening()
              << "S->m_au = " + AX + " - 2;"
              << "alu_and(" + lo + ", 0xffff);" << NZVC << fetch_irc() << "S->m_aob = S->m_au;"
              << "S->m_dbout = S->m_aluo;"
              << "S->m_au = S->m_au - 2;"
              << "alu_and(" + hi + ", 0xffff);" << NZ_U << write(Size::W) << "S->m_aob = S->m_au;" << decode_latch()
              << "S->m_dbout = S->m_aluo;" << AX + " = S->m_au;"
              << "S->m_au = S->m_pc + 2;" << write(Size::W) << tail();
            break;
        case Dst::Dad:
        case Dst::Daid:
            s << displaced_address(Size::L, d, c);
            if (mem)
                s << l_write_high_mem() << l_write_low_parked();
            else
                s << l_write_high_reg(r) << l_write_low_reg(r);
            break;
        case Dst::Adr16:
            s << abs_word_address(Size::L, c, lo) << (mem ? l_write_high_mem() : l_write_high_reg(r))
              << l_write_low_parked();
            break;
        case Dst::Adr32:
            if (mem) {
                s << "S->m_aob = S->m_au;"
                  << "S->m_pc = S->m_au;"
                  << "set_16l(S->m_at, S->m_dbin);"
                  << "set_16h(S->m_at, S->m_aluo);"
                  << "alu_and(S->m_alub, 0xffff);" << fetch_dbin()
                  << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
                  << "S->m_dbout = S->m_aluo;"
                  << "S->m_au = merge_16_32(high16(S->m_at), S->m_dbin) + 2;"
                  << "alu_and(S->m_at, 0xffff);" << NZVC << write(Size::W) << "S->m_aob = S->m_au;"
                  << "S->m_ir = S->m_irc;"
                  << "S->m_dbout = S->m_aluo;"
                  << "S->m_au = S->m_pc + 2;"
                  << "alu_and(S->m_alub, 0xffff);" << NZ_U << write(Size::W) << abs_long_after_writes();
            } else {
                s << abs_long_address_reg(Size::L, r) << l_write_high_reg(r) << l_write_low_parked();
            }
            break;
    }
    return s;
}

// ---- Sources and the family ------------------------------------------------------

// The source part: the operand sequence of the source mode, with the m_dcr
// transfer that depends on the destination (low byte of Dx for Dn, else 0).
Seq source(Size sz, Mode m, Dst d) {
    if (m == Mode::Ds || m == Mode::As) return Seq{};
    if (m == Mode::Imm) return imm_fetch(sz, "set_16h(S->m_at, S->m_dbin);");
    Slots sl;
    if (sz != Size::L || m == Mode::Adr16 || m == Mode::Adr32)
        sl.bitload = d == Dst::Dd ? "S->m_dcr = " + DX + ";" : std::string("S->m_dcr = 0;");
    return ea_operand(m, sz, sl);
}

Cls source_class(Mode m) {
    if (m == Mode::Ds || m == Mode::As) return Cls::Reg;
    return m == Mode::Imm ? Cls::Imm : Cls::Mem;
}

const Dst destinations[] = {Dst::Dd,   Dst::Ad,   Dst::Aid,   Dst::Aipd,  Dst::Paid,
                            Dst::Dad,  Dst::Daid, Dst::Adr16, Dst::Adr32};

void add_move(Registry& r, Size sz, int first_state, unsigned line) {
    int state = first_state;
    for (Dst d : destinations) {
        if (sz == Size::B && d == Dst::Ad) continue;
        for (Mode m : ALL_MODES) {
            if (sz == Size::B && m == Mode::As) continue;
            bool movea = d == Dst::Ad;
            std::string name = std::string(movea ? "movea_" : "move_") + size_name(sz) + "_" + source_token(m, sz) +
                               "_" + dst_token(d) + "_df";
            Seq body = source(sz, m, d);
            body << (sz == Size::L ? l_destination(d, source_class(m), m, movea)
                                   : bw_destination(sz, d, source_class(m), m));
            // The destination's register field (bits 9-11) is free but for
            // the absolute modes.
            const bool absolute = d == Dst::Adr16 || d == Dst::Adr32;
            r.add(state++, name, line | dst_field(d) | mode_field(m), decode_mask(m, absolute ? 0 : X_REGISTER), body);
        }
    }
}

}  // namespace

void add_lines1_3(Registry& r) {
    add_move(r, Size::B, 233, 0x1000);
    add_move(r, Size::L, 321, 0x2000);
    add_move(r, Size::W, 429, 0x3000);
}

}  // namespace gen
