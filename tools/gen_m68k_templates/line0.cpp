// Line 0: ORI, ANDI, SUBI, ADDI, EORI, CMPI (memory, Dn, CCR and SR forms),
// BTST, BCHG, BCLR, BSET (dynamic and static) and MOVEP. States 10-232.
#include "blocks.h"
#include "registry.h"

namespace gen {

namespace {

// ---- Immediate operations ------------------------------------------------

struct ImmOp {
    // Prefix of every state name built from the row, e.g. "ori" followed by size, immediate token,
    // mode token and "_df".
    const char* mnem;
    unsigned base;  // opcode bits 8-15
    // op8 is the byte ALU call and op16 the word and low-word call; oph, for the high word of a
    // long, is the carrying variant (alu_subc, alu_addc) for SUBI, ADDI and CMPI.
    const char* op8;
    const char* op16;
    const char* oph;  // high word of a long
    // fl sets the flags after the byte, word or low-word pass; flu follows the high-word pass of a
    // long.
    const char* fl;
    const char* flu;
    bool writes;  // result written back (all but CMPI)
    bool early;   // early operation in the address steps (logical operations)
    // add_immediate counts up from here: for each size, one state per data-alterable mode, then a
    // CCR state after the byte forms and an SR state after the word forms when has_ccr_sr is set.
    int first_state;
    bool has_ccr_sr;
};

// Base values already sit in bits 8-15, so OR-ing size bits and mode field yields the opcode
// value. CMPI shares SUBI's ALU calls, and its writes=false selects compare_closing instead of a
// write-back.
const ImmOp imm_ops[] = {
    {"ori", 0x0000, "alu_or8", "alu_or", "alu_or", "sr_nzvc", "sr_nzvc_u", true, true, 10, true},
    {"andi", 0x0200, "alu_and8", "alu_and", "alu_and", "sr_nzvc", "sr_nzvc_u", true, true, 75, true},
    {"subi", 0x0400, "alu_sub8", "alu_sub", "alu_subc", "sr_xnzvc", "sr_xnzvc_u", true, false, 101, false},
    {"addi", 0x0600, "alu_add8", "alu_add", "alu_addc", "sr_xnzvc", "sr_xnzvc_u", true, false, 125, false},
    {"eori", 0x0a00, "alu_eor8", "alu_eor", "alu_eor", "sr_nzvc", "sr_nzvc_u", true, true, 183, true},
    {"cmpi", 0x0c00, "alu_sub8", "alu_sub", "alu_subc", "sr_nzvc", "sr_nzvc_u", false, false, 209, false},
};

// Packs the five call names in field order op8, op16, oph, fl, flu for register_closing and
// rmw_closing.
AluOp alu_of(const ImmOp& op) { return {op.op8, op.op16, op.oph, op.fl, op.flu}; }

Seq imm_to_dn(const ImmOp& op, Size sz) {
    // op.writes fills both of register_closing's first two flags, so only CMPI differs in them;
    // the last flag is false for every row.
    return imm_fetch(sz) << register_closing(sz, alu_of(op), "S->m_dt", "high16(S->m_dt)", DY, op.writes, op.writes,
                                             false);
}

// Read-only closing (CMPI).
Seq compare_closing(const ImmOp& op, Size sz) {
    Seq s;
    // Byte uses op8 and word or long op16 on m_dt and m_dbin; a long adds the high word through
    // oph with m_alue, then flu. Nothing is written back: flags, decode latch, prefetch and tail
    // only.
    const char* f = sz == Size::B ? op.op8 : op.op16;
    s << tail_opening()
      << "S->m_au = S->m_au + 2;" << call(f, "S->m_dt, S->m_dbin") << call(op.fl, "") << decode_latch();
    if (sz == Size::L) s << call(op.oph, "high16(S->m_dt), S->m_alue") << call(op.flu, "");
    s << fetch_irc() << tail();
    return s;
}

// ORI, ANDI and EORI to CCR and SR.
Seq imm_to_status(const ImmOp& op, bool sr) {
    Seq s;
    // Only the SR form gets the privilege test, and it stands first in the body.
    if (sr) s << priv();
    // SR is saved in m_ftu and combined with the immediate by the byte call (CCR) or the word call
    // (SR); the result returns to m_ftu through m_aluo across three 2-cycle idles before
    // status_write_refetch.
    s << imm_fetch(Size::W) << "S->m_ftu = S->m_sr;"
      << "S->m_au = S->m_pc - 2;" << idle(2) << call(sr ? op.op16 : op.op8, "S->m_ftu, S->m_dt") << idle(2)
      << "S->m_movemr = S->m_dbin;"
      << "S->m_ftu = S->m_aluo;"
      << "S->m_au = S->m_au + 2;" << idle(2) << status_write_refetch(sr);
    return s;
}

void add_immediate(Registry& r, const ImmOp& op) {
    // Numbers run on without gaps across sizes, so the CCR and SR states fall between the byte and
    // word, and word and long, mode runs.
    int state = op.first_state;
    for (Size sz : SIZES) {
        for (Mode m : DATA_ALTERABLE_MODES) {
            std::string name = std::string(op.mnem) + "_" + size_name(sz) + "_" + imm_token(sz) + "_" + mode_token(m) + "_df";
            Seq body;
            if (m == Mode::Ds) {
                body = imm_to_dn(op, sz);
            } else {
                Slots sl;
                // The bit load is placed for byte and word operands, and for long ones only with
                // the absolute address modes.
                if (sz != Size::L || m == Mode::Adr16 || m == Mode::Adr32) sl.bitload = "S->m_dcr = S->m_dt;";
                // Only the logical operations (early set) get the early ALU call on m_dt and
                // m_dbin: op8 for bytes, op16 otherwise.
                if (op.early) sl.early = call(sz == Size::B ? op.op8 : op.op16, "S->m_dt, S->m_dbin");
                body = imm_fetch(sz);
                body << ea_operand(m, sz, sl);
                body << (op.writes ? rmw_closing(sz, alu_of(op), "S->m_dt", "high16(S->m_dt)") : compare_closing(op, sz));
            }
            // Opcode value = base | size_bits | mode_field; decode_mask(m) chooses which bits must
            // match.
            r.add(state++, name, op.base | size_bits(sz) | mode_field(m), decode_mask(m), body);
        }
        // Byte size gives the CCR form (base | 0x3c) and word size the SR form (base | 0x7c); mask
        // 0xffff pins the whole word, e.g. ORI to CCR 0x003c, ANDI to SR 0x027c.
        if (op.has_ccr_sr && sz != Size::L) {
            bool sr = sz == Size::W;
            std::string name = std::string(op.mnem) + (sr ? "_i16u_sr_df" : "_imm8_ccr_df");
            r.add(state++, name, op.base | (sr ? 0x7c : 0x3c), 0xffff, imm_to_status(op, sr));
        }
    }
}

// ---- Bit operations -------------------------------------------------------

enum class BitOp { Tst, Chg, Clr, Set };

const char* bit_mnem(BitOp o) {
    switch (o) {
        case BitOp::Tst: return "btst";
        case BitOp::Chg: return "bchg";
        case BitOp::Clr: return "bclr";
        case BitOp::Set: return "bset";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Register bit numbers pick a half by bit 4 (m_t = m_dcr & 0x10) and a bit in that half by MASK16:
// bit 21 gives m_t = 0x10 (high half) and 1 << 5. Byte operands use MASK8, the number modulo 8.
const std::string MASK16 = "1 << (S->m_dcr & 15)";
const std::string MASK8 = "1 << (S->m_dcr & 7)";

// Bit operation on a data register; num is the bit-number source (Dx or
// m_dt). The low-half change is made before the fetch, the high half after.
Seq bit_register(BitOp o, const std::string& num) {
    Seq s;
    // The low-word operation runs before the fetch in every case; m_alub holds the original Dy so
    // end tests the bit before it changed.
    s << tail_opening()
      << "S->m_dcr = " + num + ";"
      << "S->m_at = " + num + ";"
      << "S->m_t = S->m_dcr & 0x10;"
      << "S->m_alub = " + DY + ";"
      << "S->m_au = S->m_pc + 2;";
    switch (o) {
        case BitOp::Tst: s << "alu_and(" + DY + ", 0xffff);"; break;
        case BitOp::Chg: s << "alu_eor(" + DY + ", " + MASK16 + ");"; break;
        case BitOp::Clr:
        case BitOp::Set: s << "alu_or(" + DY + ", " + MASK16 + ");"; break;
    }
    s << fetch_irc();
    Seq end = Seq{} << "alu_and(S->m_alub, " + MASK16 + ");"
                    << "sr_z();"
                    << tail_after_idle();
    Seq low;
    // BCLR sets the bit with the OR and then clears it with this EOR, costing an extra 2-cycle
    // idle before the low half of Dy is stored.
    if (o == BitOp::Clr) low << "alu_eor(S->m_aluo, " + MASK16 + ");" << idle(2);
    low << decode_latch() << "set_16l(" + DY + ", S->m_aluo);" << end;
    Seq high;
    // BTST's high arm tests the high word directly and stores nothing.
    if (o == BitOp::Tst) {
        high << decode_latch() << "alu_and(high16(" + DY + "), " + MASK16 + ");"
             << "sr_z();"
             << tail_after_idle();
    } else {
        // m_alub takes the original high word so end tests the unchanged bit; BCLR again needs an
        // OR and an EOR, hence two 2-cycle idles.
        high << "S->m_alub = high16(" + DY + ");";
        if (o == BitOp::Chg) high << "alu_eor(high16(" + DY + "), " + MASK16 + ");" << idle(2);
        if (o == BitOp::Set) high << "alu_or(high16(" + DY + "), " + MASK16 + ");" << idle(2);
        if (o == BitOp::Clr)
            high << "alu_or(high16(" + DY + "), " + MASK16 + ");" << idle(2) << "alu_eor(S->m_aluo, " + MASK16 + ");"
                 << idle(2);
        high << decode_latch() << "set_16h(" + DY + ", S->m_aluo);" << end;
    }
    const char* lo = o == BitOp::Clr ? "bclr4" : "bcsr4";
    const char* hi = o == BitOp::Tst ? "btsr3" : o == BitOp::Clr ? "bclr3" : "bcsr3";
    s << if_t(low, high, lo, hi);
    return s;
}

// BTST Dx,#<data>: the operand is the low byte of the immediate word.
Seq btst_immediate_operand() {
    // The immediate word in m_dbin goes to m_at's high half and m_dt's low half; the later set_16h
    // copies it back so m_dt holds it in both halves.
    Seq s;
    s << "S->m_aob = S->m_au;"
      << "S->m_pc = S->m_au;"
      << "set_16h(S->m_at, S->m_dbin);"
      << "set_16l(S->m_dt, S->m_dbin);"
      << "S->m_au = S->m_au + 2;" << fetch_irc() << tail_opening()
      << "S->m_dcr = " + DX + ";"
      << "set_16h(S->m_dt, high16(S->m_at));"
      << "S->m_t = S->m_dcr & 0x10;"
      << "S->m_alub = S->m_dt;"
      << "S->m_au = S->m_pc + 2;"
      << "alu_and8(S->m_dt, 0xffff);" << fetch_irc();
    Seq end = Seq{} << "sr_z();"
                    << tail_after_idle();
    Seq low = Seq{} << decode_latch() << "set_16l(S->m_dt, S->m_aluo);"
                    << "alu_and8(S->m_alub, " + MASK8 + ");" << end;
    // Both arms test with MASK8 (Dx modulo 8); bit 4 of Dx still chooses which arm shape and
    // labels run.
    Seq high = Seq{} << decode_latch() << "alu_and8(high16(S->m_dt), " + MASK8 + ");" << end;
    s << if_t(low, high, "bcsr4", "btsr3");
    return s;
}

// Operation phase of a memory operand: the byte is in m_dbin, its address
// in m_at.
Seq bit_memory_op(BitOp o) {
    // BTST on memory writes nothing: Z comes from the byte and the bit, then the fetch and tail.
    Seq s;
    if (o == BitOp::Tst) {
        s << tail_opening()
          << "S->m_au = S->m_au + 2;"
          << "alu_and8(S->m_dbin, " + MASK8 + ");"
          << "sr_z();"
          << decode_latch() << fetch_irc() << tail();
        return s;
    }
    // m_alub keeps the original byte for the Z test; BCLR saves SR into m_ftu and does OR then
    // EOR. The result goes out through set_8xl and is written back to m_at after the fetch.
    s << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;"
      << "S->m_alub = S->m_dbin;";
    if (o == BitOp::Clr) s << "S->m_ftu = S->m_sr;" << "alu_or8(S->m_dbin, " + MASK8 + ");";
    s << "S->m_pc = S->m_au;"
      << "S->m_au = S->m_au + 2;";
    if (o == BitOp::Chg) s << "alu_eor8(S->m_dbin, " + MASK8 + ");";
    if (o == BitOp::Set) s << "alu_or8(S->m_dbin, " + MASK8 + ");";
    if (o == BitOp::Clr) s << "alu_eor8(S->m_aluo, " + MASK8 + ");";
    s << fetch_irc() << "S->m_aob = S->m_at;"
      << decode_latch() << "set_8xl(S->m_dbout, S->m_aluo);"
      << "alu_and8(S->m_alub, " + MASK8 + ");"
      << "sr_z();" << write(Size::B) << tail();
    return s;
}

// Dynamic (dynamic = true, bit number in Dx) or static forms of one operation.
void add_bit_op(Registry& r, BitOp o, bool dynamic, int& state) {
    std::string num = dynamic ? DX : "S->m_dt";
    // Dynamic forms start at 0x0100 with Dx in bits 9-11 left free by X_REGISTER; static ones at
    // 0x0800. The operation sits in bits 6-7: dynamic BSET gives 0x01c0, static BCHG 0x0840.
    unsigned value = (dynamic ? 0x0100u : 0x0800u) | unsigned(int(o)) << 6;
    for (Mode m : DATA_MODES) {
        // Only BTST accepts PC-relative and immediate operands, and only its dynamic form accepts
        // the immediate.
        if (o != BitOp::Tst && (m == Mode::Dpc || m == Mode::Dpci || m == Mode::Imm)) continue;
        if (!dynamic && m == Mode::Imm) continue;
        std::string name = std::string(bit_mnem(o)) + (dynamic ? "_dd_" : "_imm8_") + mode_token(m) + "_df";
        Seq body;
        // The static forms fetch the bit-number word first into m_dt, which num names.
        if (!dynamic) body << imm_fetch(Size::W);
        if (m == Mode::Ds) {
            body << bit_register(o, num);
        } else if (m == Mode::Imm) {
            body << btst_immediate_operand();
        } else {
            Slots sl;
            sl.bitload = "S->m_dcr = " + num + ";";
            // BTST and BCHG prepare with an EOR, BCLR and BSET with an OR of the bit number and
            // m_dbin.
            sl.early = std::string(o == BitOp::Tst || o == BitOp::Chg ? "alu_eor8(" : "alu_or8(") + num + ", S->m_dbin);";
            body << ea_operand(m, Size::B, sl) << bit_memory_op(o);
        }
        r.add(state++, name, value | mode_field(m), decode_mask(m, dynamic ? X_REGISTER : 0), body);
        // MOVEP takes mode 1 of the dynamic blocks, right after the Dn form.
        if (dynamic && m == Mode::Ds) state++;
    }
}

// ---- MOVEP ------------------------------------------------------------------

Seq movep_address() {
    // The sign-extended displacement in m_dbin plus Ay gives the first byte address, while the
    // next word is fetched.
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_au = ext32(S->m_dbin) + " + AY + ";" << fetch_irc();
}

Seq movep_to_register(bool lng) {
    Seq s = movep_address();
    // Bytes sit at every other address (m_au += 2). A word packs two bytes, high then low, into
    // m_dbin; a long first stores two bytes in Dx's high half, then reads two more for the low
    // half.
    s << "S->m_aob = S->m_au;"
      << "S->m_au = S->m_au + 2;" << bus(Access::ReadB) << "set_8h(S->m_dbin, S->m_edb);";
    if (lng) {
        s << "S->m_aob = S->m_au;"
          << "S->m_au = S->m_au + 2;" << bus(Access::ReadB) << "set_8(S->m_dbin, S->m_edb);"
          << "S->m_aob = S->m_au;"
          << "set_16h(" + DX + ", S->m_dbin);"
          << "S->m_au = S->m_au + 2;" << bus(Access::ReadB) << "set_8h(S->m_dbin, S->m_edb);";
    }
    // Before the last read m_au becomes pc + 4, the address of the following prefetch.
    s << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;"
      << "S->m_au = S->m_pc + 4;" << bus(Access::ReadB) << "set_8(S->m_dbin, S->m_edb);"
      << "S->m_aob = S->m_au;"
      << decode_latch() << "S->m_pc = S->m_au;"
      << "set_16l(" + DX + ", S->m_dbin);"
      << "S->m_au = S->m_au + 2;" << fetch_irc() << tail();
    return s;
}

Seq movep_to_memory(bool lng) {
    Seq s = movep_address();
    if (lng) {
        // A long is written high byte first: the two bytes of Dx's high word, then the two of its
        // low word, each 2 above the last.
        s << "S->m_aob = S->m_au;"
          << "set_8xh(S->m_dbout, high16(" + DX + "));"
          << "S->m_au = S->m_au + 2;" << write(Size::B) << "S->m_aob = S->m_au;"
          << "set_8xl(S->m_dbout, high16(" + DX + "));"
          << "S->m_au = S->m_au + 2;" << write(Size::B) << "S->m_aob = S->m_au;"
          << "S->m_ir = S->m_irc;"
          << "set_8xh(S->m_dbout, " + DX + ");"
          << "S->m_au = S->m_au + 2;" << write(Size::B);
    } else {
        s << "S->m_aob = S->m_au;"
          << "S->m_ir = S->m_irc;"
          << "set_8xh(S->m_dbout, " + DX + ");"
          << "S->m_au = S->m_au + 2;" << write(Size::B);
    }
    s << "S->m_aob = S->m_au;"
      << "set_8xl(S->m_dbout, " + DX + ");"
      << "S->m_au = S->m_pc + 4;" << write(Size::B) << closing_prefetch();
    return s;
}

}  // namespace

void add_line0(Registry& r) {
    // Immediate operations number themselves from first_state. Dynamic bit operations start at 36
    // and skip one number after each Dn form; the fixed MOVEP numbers below occupy those slots.
    for (const ImmOp& op : imm_ops) add_immediate(r, op);
    int state = 36;
    for (BitOp o : {BitOp::Tst, BitOp::Chg, BitOp::Clr, BitOp::Set}) add_bit_op(r, o, true, state);
    state = 149;
    for (BitOp o : {BitOp::Tst, BitOp::Chg, BitOp::Clr, BitOp::Set}) add_bit_op(r, o, false, state);
    // Mask 0xf1f8 leaves Dx (bits 9-11) and Ay (bits 0-2) free; bits 6-7 choose the form: 0x08
    // word to register, 0x48 long to register, 0x88 word to memory, 0xc8 long to memory.
    r.add(37, "movep_w_das_dd_df", 0x0108, 0xf1f8, movep_to_register(false));
    r.add(49, "movep_l_das_dd_df", 0x0148, 0xf1f8, movep_to_register(true));
    r.add(58, "movep_w_dd_das_df", 0x0188, 0xf1f8, movep_to_memory(false));
    r.add(67, "movep_l_dd_das_df", 0x01c8, 0xf1f8, movep_to_memory(true));
}

}  // namespace gen
