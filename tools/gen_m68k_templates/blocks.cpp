// The building blocks shared by the instruction families: bus accesses with
// latches, the end-of-instruction pieces and the effective-address operand
// sequences.
#include "blocks.h"

namespace gen {

// Builds the C++ text of the m68k templates' operand, bus and closing sequences as strings and Seq
// nodes, with @RX@, @RY@, @RXA@ and @RYA@ left as placeholders for a register number. Bus helpers
// copy m_edb into m_dbin or m_irc. ea_operand and ea_source leave an operand in m_dbin or m_dt, or
// for longs with the high word in m_alub and m_alue, and its address in m_at. register_closing and
// rmw_slot_closing then apply the ALU op, write the result, prefetch and end through tail_opening
// and the named blocks in call_table. Every closing starts with tail_opening, so m_au must already
// hold the next instruction's address.
const std::string DX = "S->m_da[(@RX@)]";
const std::string DY = "S->m_da[(@RY@)]";
const std::string AX = "S->m_da[(@RXA@)]";
const std::string AY = "S->m_da[(@RYA@)]";
const std::string XN = "S->m_da[map_sp(S, S->m_irc >> 12)]";
const std::string SP = "S->m_da[S->m_sp]";

// Only the byte case varies. It steps the address register by 1, or by 2 when the substituted
// index is 15 or more. It tests for @RXA@ only when reg is the very string AX; any other register
// text gets @RYA@. Words and longs both return "2", but the callers here pass only byte and word
// sizes.
std::string step_of(const std::string& reg, Size sz) {
    if (sz != Size::B) return "2";
    return "((" + std::string(reg == AX ? "@RXA@" : "@RYA@") + ") < 15 ? 1 : 2)";
}

// For example, call("alu_and", "a, b") gives "alu_and(a, b);", and empty args give "f();".
std::string call(const std::string& f, const std::string& args) { return f + "(" + args + ");"; }

const std::vector<Size> SIZES = {Size::B, Size::W, Size::L};

const char* size_name(Size sz) { return sz == Size::B ? "b" : sz == Size::W ? "w" : "l"; }
const char* imm_token(Size sz) { return sz == Size::B ? "imm8" : sz == Size::W ? "imm16" : "imm32"; }
// These are the size bits 7..6 of the opcode: B is 0x00, W is 0x40 and L is 0x80.
unsigned size_bits(Size sz) { return sz == Size::B ? 0x00 : sz == Size::W ? 0x40 : 0x80; }

const std::vector<Mode> ALL_MODES = {Mode::Ds,   Mode::As,    Mode::Ais,   Mode::Aips, Mode::Pais, Mode::Das,
                                     Mode::Dais, Mode::Adr16, Mode::Adr32, Mode::Dpc,  Mode::Dpci, Mode::Imm};
// These are ALL_MODES without As. The alterable lists also drop Dpc, Dpci and Imm, and
// MEMORY_ALTERABLE_MODES drops Ds as well. CONTROL_MODES has no postincrement, predecrement or
// register modes.
const std::vector<Mode> DATA_MODES = {Mode::Ds,    Mode::Ais,   Mode::Aips, Mode::Pais, Mode::Das, Mode::Dais,
                                      Mode::Adr16, Mode::Adr32, Mode::Dpc,  Mode::Dpci, Mode::Imm};
const std::vector<Mode> DATA_ALTERABLE_MODES = {Mode::Ds,  Mode::Ais,  Mode::Aips,  Mode::Pais,
                                                Mode::Das, Mode::Dais, Mode::Adr16, Mode::Adr32};
const std::vector<Mode> MEMORY_ALTERABLE_MODES = {Mode::Ais,  Mode::Aips,  Mode::Pais, Mode::Das,
                                                  Mode::Dais, Mode::Adr16, Mode::Adr32};
const std::vector<Mode> CONTROL_MODES = {Mode::Ais,   Mode::Das, Mode::Dais, Mode::Adr16,
                                         Mode::Adr32, Mode::Dpc, Mode::Dpci};

std::string source_token(Mode m, Size sz) { return m == Mode::Imm ? imm_token(sz) : mode_token(m); }

// Modes with a register leave the low three register bits out of the mask, and every bit in free
// is cleared too. For example, Ais with free 0x0e00 gives 0xfff8 & ~0x0e00 = 0xf1f8.
unsigned decode_mask(Mode m, unsigned free) { return (mode_has_register(m) ? 0xfff8u : 0xffffu) & ~free; }

std::string mode_token(Mode m) {
    switch (m) {
        case Mode::Ds: return "ds";
        case Mode::As: return "as";
        case Mode::Ais: return "ais";
        case Mode::Aips: return "aips";
        case Mode::Pais: return "pais";
        case Mode::Das: return "das";
        case Mode::Dais: return "dais";
        case Mode::Adr16: return "adr16";
        case Mode::Adr32: return "adr32";
        case Mode::Dpc: return "dpc";
        case Mode::Dpci: return "dpci";
        case Mode::Imm: return "imm";
    }
    return "";
}

// Gives the 6-bit effective-address field with the register part zero. From 0x38 up, the register
// part picks the mode itself, so Adr16 through Imm are 0x38 to 0x3c.
unsigned mode_field(Mode m) {
    switch (m) {
        case Mode::Ds: return 0x00;
        case Mode::As: return 0x08;
        case Mode::Ais: return 0x10;
        case Mode::Aips: return 0x18;
        case Mode::Pais: return 0x20;
        case Mode::Das: return 0x28;
        case Mode::Dais: return 0x30;
        case Mode::Adr16: return 0x38;
        case Mode::Adr32: return 0x39;
        case Mode::Dpc: return 0x3a;
        case Mode::Dpci: return 0x3b;
        case Mode::Imm: return 0x3c;
    }
    return 0;
}

// Below 0x38, the low three bits of the field are a register number.
bool mode_has_register(Mode m) { return mode_field(m) < 0x38; }

namespace {

// The nodes of each block that templates make as one call.
const std::vector<BlockCall>& call_table() {
    // This is a function-local static, so it is built once on first use and shared by called() and
    // block_calls().
    static const std::vector<BlockCall> table = {
        {"rd_op_ir", Seq{bus(Access::Fetch)} << "S->m_irc = S->m_edb;" << "S->m_dbin = S->m_edb;"},
        {"latch", Seq{} << "S->m_ird = S->m_ir;" << latch()},
        {"end_idle", Seq{} << ftu_const() << idle(2) << next_state() << trace_test()},
        {"end", Seq{} << ftu_const() << next_state() << trace_test()},
        {"end_trace", Seq{} << ftu_const() << trace_test()},
    };
    return table;
}

// The search is linear by name. An unknown name silently gives an empty Seq, so a misspelt block
// drops its code without error.
Seq called(const std::string& name) {
    for (const BlockCall& c : call_table())
        if (c.name == name) return one_call(c.name, c.body);
    return Seq{};
}

}  // namespace

const std::vector<BlockCall>& block_calls() { return call_table(); }

Seq fetch_irc() { return called("rd_op_ir"); }

// Unlike fetch_irc, this fills only m_dbin; fetch_irc_only fills only m_irc.
Seq fetch_dbin() { return Seq{bus(Access::Fetch)} << "S->m_dbin = S->m_edb;"; }

// In program space a byte uses ProgReadB and a word uses a Fetch access. Either way the word on
// the bus lands in m_dbin.
Seq read(Size sz, bool program_space) {
    Access a = sz == Size::B ? (program_space ? Access::ProgReadB : Access::ReadB)
                             : (program_space ? Access::Fetch : Access::ReadW);
    return Seq{bus(a)} << "S->m_dbin = S->m_edb;";
}

Seq write(Size sz) { return Seq{bus(sz == Size::B ? Access::WriteB : Access::WriteW)}; }

Seq fetch_irc_only() { return Seq{bus(Access::Fetch)} << "S->m_irc = S->m_edb;"; }

// A pending S_TRACE wins over the interrupt state latched at decode.
Node latch() { return stmt("if(S->m_next_state != S_TRACE) S->m_next_state = S->m_int_next_state;"); }
Seq decode_latch() { return called("latch"); }
Node ftu_const() { return stmt("set_ftu_const(S);"); }
Node trace_test() { return stmt("if(S->m_sr & SR_T) S->m_next_state = S_TRACE;"); }
Seq ftu_and_trace() { return called("end_trace"); }
// tail_after_idle is the same but with idle(2) before the state change.
Seq tail() { return called("end") << exit_(); }
Seq tail_after_idle() { return called("end_idle") << exit_(); }

Seq closing_prefetch() {
    // This needs m_au to address the next opcode. It latches, refills m_irc from m_au + 2 and ends
    // the instruction.
    return Seq{} << tail_opening() << "S->m_au = S->m_au + 2;" << decode_latch() << fetch_irc() << tail();
}

// T is cleared and S is set before the update calls, so those calls see the new mode.
Seq supervisor_entry() {
    return Seq{} << "S->m_sr = (S->m_sr & ~SR_T) | SR_S;"
                 << "update_user_super(S);"
                 << "update_interrupt(S);";
}

// m_ftu keeps SR before supervisor_entry changes it; exception_frame later pushes that saved copy.
// m_au ends at m_da[16] - 2, where the frame starts, and m_aluo holds the low word of m_pc.
// exception_frame depends on both, so it must come right after this.
Seq trap_entry() {
    return Seq{} << "S->m_ftu = S->m_sr;"
                 << "S->m_au = S->m_pc - 2;" << idle(2) << supervisor_entry() << "S->m_au = S->m_da[16] - 2;"
                 << "alu_and(S->m_pc, 0xffff);" << idle(2);
}

// Each write uses the address and data set one step earlier, while the next value is already being
// computed. m_da[16] is set to SSP - 6, the lowest address of the frame, before the last push. The
// vector expression is kept in m_ftu and sign-extended into m_at. The new PC is built from the two
// words read there, then the first opcode is fetched and the prefetch refilled.
Seq exception_frame(const std::string& hook, const std::string& vector) {
    Seq s;
    // Low word of the return address at SSP - 2, the status register at
    // SSP - 6, the high word at SSP - 4.
    s << "S->m_aob = S->m_au;"
      << "S->m_dbout = S->m_aluo;"
      << "S->m_au = S->m_au - 4;"
      << "alu_and(S->m_ftu, 0xffff);" << write(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_dbout = S->m_aluo;"
      << "debugger_exception_hook(" + hook + ");"
      << "S->m_da[16] = S->m_au;"
      << "S->m_ftu = " + vector + ";"
      << "S->m_au = S->m_au + 2;"
      << "alu_and(high16(S->m_pc), 0xffff);" << write(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_dbout = S->m_aluo;"
      << "S->m_at = ext32(S->m_ftu);"
      << "S->m_au = S->m_au - 4;"
      << "alu_and(S->m_alub, 0xffff);" << write(Size::W);
    // The vector, then the first word of the exception routine.
    s << "S->m_aob = S->m_at;"
      << "S->m_pc = S->m_at;"
      << "S->m_au = S->m_at + 2;" << read(Size::W) << "S->m_aob = S->m_au;"
      << "set_16h(S->m_at, S->m_dbin);"
      << "S->m_au = S->m_au + 2;" << read(Size::W) << "S->m_aob = merge_16_32(high16(S->m_at), S->m_dbin);"
      << "S->m_au = S->m_aob + 2;" << fetch_irc_only() << idle(2) << tail_opening() << "S->m_au = S->m_au + 2;";
    return s;
}

// With sr set, the whole of SR comes from m_ftu and the mode and interrupt updates run. Without
// it, only the CCR bits change and the system byte of SR is kept. Both paths then restart at m_au
// with two fetches, because the prefetch queue must be refilled.
Seq status_write_refetch(bool sr) {
    Seq s;
    if (sr)
        s << "S->m_isr = S->m_ftu & (SR_CCR | SR_SR);"
          << "S->m_sr = S->m_isr;"
          << "update_user_super(S);"
          << "update_interrupt(S);";
    else
        s << "S->m_isr = (S->m_ftu & SR_CCR) | (S->m_sr & SR_SR);"
          << "S->m_sr = S->m_isr;";
    s << idle(2) << "S->m_aob = S->m_au;"
      << "S->m_movemr = S->m_dbin;"
      << "S->m_pc = S->m_au;"
      << "S->m_ftu = S->m_dbin;"
      << "S->m_au = S->m_au + 2;" << fetch_irc() << tail_opening() << "S->m_au = S->m_au + 2;" << decode_latch()
      << fetch_irc() << tail();
    return s;
}

// For a long, the first word goes into the high half of m_dt and one more word is fetched. For a
// byte or word, only the low half of m_dt is set. Any extra statement runs just before the low
// word is stored.
Seq imm_fetch(Size sz, const std::string& extra) {
    Seq s;
    if (sz == Size::L) {
        s << "S->m_aob = S->m_au;"
          << "set_16h(S->m_dt, S->m_dbin);"
          << "S->m_au = S->m_au + 2;" << fetch_dbin();
    }
    s << "S->m_aob = S->m_au;"
      << "S->m_pc = S->m_au;";
    if (!extra.empty()) s << extra;
    s << "set_16l(S->m_dt, S->m_dbin);"
      << "S->m_au = S->m_au + 2;" << fetch_irc();
    return s;
}

std::string pass_through(Size sz, const std::string& latch, const std::string& helper) {
    // A non-empty helper replaces the default. For example, pass_through(W, "S->m_dbin", "") gives
    // "alu_and(S->m_dbin, 0xffff);".
    std::string h = !helper.empty() ? helper : sz == Size::B ? "alu_and8" : "alu_and";
    return h + "(" + latch + ", 0xffff);";
}

// This is the -(Ay),-(Ax) long form, and both registers drop by 4. low_op combines the low words
// first and high_op then combines the high words, each followed by sr_xnzvc_u. The low result is
// written at the old Ax - 2 before the prefetch, and the high result at the new Ax after it.
Seq extend_long_memory(const std::string& low_op, const std::string& high_op) {
    Seq s;
    s << "S->m_alub = S->m_dbin;"
      << "S->m_pc = S->m_au;"
      << "S->m_dcr = 0;"
      << "S->m_au = " + AY + " - 2;" << idle(2) << "S->m_aob = S->m_au;"
      << "S->m_alub = S->m_dbin;"
      << "S->m_au = S->m_au - 2;" << read(Size::W) << "S->m_aob = S->m_au;" << AY + " = S->m_au;"
      << "alu_and(S->m_dbin, 0xffff);"
      << "S->m_au = " + AX + " - 2;" << read(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_alub = S->m_dbin;"
      << "S->m_au = S->m_au - 2;" << read(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_at = S->m_au;" << AX + " = S->m_au;"
      << "S->m_au = S->m_au + 2;"
      << low_op + "(S->m_aluo, S->m_dbin);"
      << "sr_xnzvc_u();" << read(Size::W) << "S->m_aob = S->m_au;"
      << "S->m_ir = S->m_irc;"
      << "S->m_dbout = S->m_aluo;"
      << "S->m_au = ext32(S->m_dbin);" << write(Size::W) << "S->m_aob = S->m_pc;"
      << "S->m_au = S->m_at;"
      << high_op + "(S->m_alub, S->m_dbin);"
      << "sr_xnzvc_u();" << fetch_irc() << "S->m_aob = S->m_au;" << decode_latch() << "S->m_dbout = S->m_aluo;"
      << "S->m_au = S->m_pc + 2;" << write(Size::W) << tail();
    return s;
}

// The opcode waiting in m_irc becomes m_ir, and m_pc and the bus address take m_au.
Seq tail_opening() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_ir = S->m_irc;"
                 << "S->m_pc = S->m_au;";
}

// disp_op turns the displacement into m_aluo, and m_t keeps bit 11 of the extension word. The
// index register number is the top four bits of m_irc, passed through map_sp. The word arm adds
// that register's sign-extended low word, and the long arm adds the whole register. if_t picks one
// arm.
Seq index_address(const std::string& disp, const std::string& base, const Seq& extra, const Seq& head,
                  const Seq& fetch, const std::string& word_label, const std::string& long_label,
                  const std::string& disp_op) {
    Seq word_arm = Seq{} << "S->m_au = ext32(" + XN + ") + S->m_au;" << head << fetch;
    Seq long_arm = Seq{} << "S->m_au = " + XN + " + S->m_au;" << head << fetch;
    Seq s;
    s << disp_op + "(" + disp + ");" << idle(2) << "S->m_aob = S->m_au;"
      << "S->m_t = S->m_irc & 0x0800;" << extra << "S->m_au = " + base + " + ext32(S->m_aluo);"
      << if_t(word_arm, long_arm, word_label, long_label);
    return s;
}

// Both arms prefetch and then call step_movem; no extra or head code is used.
Seq indexed_address(const std::string& base, const std::string& zero_label, const std::string& set_label,
                    const std::string& disp_op) {
    return index_address("S->m_dbin", base, Seq{}, Seq{}, fetch_irc() << "step_movem(S);", zero_label, set_label,
                         disp_op);
}

namespace {

// The operand read of a byte or word, locked when the family asks.
Seq operand_read(Size sz, const Slots& sl, bool program_space = false) {
    Seq s = read(sz, program_space);
    // Only the first node, the bus access, takes the family's lock flag.
    s.nodes.front().lock = sl.lock;
    return s;
}

void opt(Seq& s, const std::string& text) {
    if (!text.empty()) s << text;
}

// Second word of a long operand: keep the high word, step to the low one.
Seq second_word() {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_alub = S->m_dbin;"
                 << "S->m_alue = S->m_dbin;"
                 << "S->m_at = S->m_au;";
}

// The operand read of a long at m_au (high word, then low word); pc_step is
// the offset of the next prefetch from m_pc.
Seq long_reads(const std::string& pc_step, const Slots& sl, bool program_space = false) {
    return Seq{} << "S->m_aob = S->m_au;"
                 << "S->m_au = S->m_au + 2;" << pass_through(Size::W, "S->m_dbin", sl.pass)
                 << read(Size::W, program_space)
                 << second_word() << "S->m_au = S->m_pc + " + pc_step + ";" << read(Size::W, program_space);
}

// After the extension word of d16(An), d8(An,Xn), d16(PC) and d8(PC,Xn):
// m_au holds the effective address and the next word is prefetched.
Seq after_displacement(Size sz, const Slots& sl, bool program_space) {
    Seq s;
    if (sz == Size::L) return long_reads("4", sl, program_space);
    s << "S->m_aob = S->m_au;"
      << "S->m_at = S->m_au;"
      << "S->m_au = S->m_pc + 4;" << pass_through(sz, "S->m_dbin", sl.pass);
    opt(s, sl.bitload);
    s << operand_read(sz, sl, program_space);
    return s;
}

Seq indexed(const std::string& base, Size sz, const Slots& sl, bool program_space) {
    bool lng = sz == Size::L;
    Seq s;
    // These are branch labels inside the generated code, so the long and short forms get different
    // names.
    s << indexed_address(base, lng ? "aixw2" : "aixl2", lng ? "aixw4" : "aixl5", sl.index_op)
      << label(lng ? "adsl2" : "adsw2") << after_displacement(sz, sl, program_space);
    return s;
}

// Absolute modes after the address words: m_at (byte, word) or m_au
// (long) holds the address and the next word is prefetched.
Seq after_absolute(Size sz, const Slots& sl) {
    Seq s;
    if (sz == Size::L) return long_reads("2", sl);
    s << "S->m_aob = S->m_at;"
      << "S->m_au = S->m_pc + 2;" << pass_through(sz, "S->m_dbin", sl.pass) << operand_read(sz, sl);
    return s;
}

}  // namespace

// Ds, As and Imm fall to the default and give nothing here; ea_source handles them.
Seq ea_operand(Mode m, Size sz, const Slots& sl) {
    Seq s;
    bool lng = sz == Size::L;
    switch (m) {
        case Mode::Ais:
            if (lng) {
                s << "S->m_aob = " + AY + ";"
                  << "S->m_au = " + AY + " + 2;" << pass_through(sz, "S->m_dbin", sl.pass) << read(Size::W) << second_word()
                  << "S->m_au = S->m_pc + 2;" << read(Size::W);
            } else {
                s << "S->m_aob = " + AY + ";"
                  << "S->m_at = " + AY + ";" << pass_through(sz, "S->m_dbin", sl.pass);
                opt(s, sl.bitload);
                s << operand_read(sz, sl);
            }
            break;
        case Mode::Aips:
            if (lng) {
                s << "S->m_aob = " + AY + ";"
                  << "S->m_au = " + AY + " + 2;" << pass_through(sz, "S->m_dbin", sl.pass) << read(Size::W) << second_word()
                  << "S->m_au = S->m_au + 2;" << AY + " = S->m_au;"
                  << "S->m_au = S->m_pc + 2;" << read(Size::W);
            } else {
                s << "S->m_aob = " + AY + ";"
                  << "S->m_alub = S->m_dbin;";
                opt(s, sl.bitload);
                s << "S->m_at = " + AY + ";"
                  << "S->m_au = " + AY + " + " + step_of(AY, sz) + ";";
                opt(s, sl.early);
                s << AY + " = S->m_au;"
                  << "S->m_au = S->m_pc + 2;" << pass_through(sz, "S->m_alub", sl.pass) << operand_read(sz, sl);
            }
            break;
        case Mode::Pais:
            if (lng) {
                // Predecrement modes add idle(2) before the bus access while the address is
                // computed.
                s << "S->m_au = " + AY + " - 4;" << pass_through(sz, "S->m_dbin", sl.pass) << idle(2) << "S->m_aob = S->m_au;"
                  << AY + " = S->m_au;"
                  << "S->m_au = S->m_au + 2;" << read(Size::W) << second_word() << "S->m_au = S->m_pc + 2;"
                  << read(Size::W);
            } else {
                s << "S->m_alub = S->m_dbin;"
                  << "S->m_pc = S->m_au;";
                opt(s, sl.bitload);
                s << "S->m_au = " + AY + " - " + step_of(AY, sz) + ";";
                opt(s, sl.early);
                s << idle(2) << "S->m_aob = S->m_au;"
                  << "S->m_at = S->m_au;" << AY + " = S->m_au;"
                  << "S->m_au = S->m_pc;" << pass_through(sz, "S->m_alub", sl.pass) << operand_read(sz, sl);
            }
            break;
        case Mode::Das:
        case Mode::Dpc:
            s << "S->m_aob = S->m_au;"
              << "S->m_au = ext32(S->m_dbin) + " + (m == Mode::Das ? AY : std::string("S->m_pc")) + ";"
              << fetch_irc() << after_displacement(sz, sl, m == Mode::Dpc);
            break;
        case Mode::Dais:
        case Mode::Dpci:
            s << indexed(m == Mode::Dais ? AY : "S->m_pc", sz, sl, m == Mode::Dpci);
            break;
        case Mode::Adr16:
            s << "S->m_aob = S->m_au;"
              << "S->m_pc = S->m_au;";
            opt(s, sl.bitload);
            // Adr16 sign-extends one address word, while Adr32 below merges two words into m_au.
            s << "S->m_at = ext32(S->m_dbin);"
              << "S->m_au = ext32(S->m_dbin);";
            opt(s, sl.early);
            s << fetch_irc() << after_absolute(sz, sl);
            break;
        case Mode::Adr32:
            s << "S->m_aob = S->m_au;"
              << "set_16h(S->m_at, S->m_dbin);"
              << "S->m_au = S->m_au + 2;" << fetch_dbin() << "S->m_aob = S->m_au;"
              << "S->m_pc = S->m_au;";
            opt(s, sl.bitload);
            s << "set_16l(S->m_at, S->m_dbin);"
              << "S->m_au = merge_16_32(high16(S->m_at), S->m_dbin);";
            opt(s, sl.early);
            s << fetch_irc() << after_absolute(sz, sl);
            break;
        default: break;
    }
    return s;
}

Seq ea_source(Mode m, Size sz, const Slots& slots) {
    if (m == Mode::Ds || m == Mode::As) return Seq{};
    // The extra statement copies m_dbin into the high half of m_at as well as m_dt.
    if (m == Mode::Imm) return imm_fetch(sz, "set_16h(S->m_at, S->m_dbin);");
    return ea_operand(m, sz, slots);
}

std::string source_low(Mode m) {
    if (m == Mode::Ds) return DY;
    if (m == Mode::As) return AY;
    return m == Mode::Imm ? "S->m_dt" : "S->m_dbin";
}

// A memory long keeps its high word in m_alub, from second_word; the other sources take high16 of
// the low-word expression.
std::string source_high(Mode m) {
    if (m == Mode::Ds || m == Mode::As || m == Mode::Imm) return "high16(" + source_low(m) + ")";
    return "S->m_alub";
}

namespace {

void flags(Seq& s, const std::string& f) {
    if (!f.empty()) s << call(f, "");
}

}  // namespace

// A byte or word applies op8 or op16 with the flags, writes the low part and ends. A long computes
// the low half and then the high half with oph and flu. high_after puts that step after the
// prefetch plus idle(2), or else before it. Longs always end through tail_after_idle. ext first
// stores the sign-extended source in m_at.
Seq register_closing(Size sz, const AluOp& op, const std::string& src, const std::string& src_hi,
                     const std::string& dst, bool writes, bool high_after, bool ext) {
    Seq s = tail_opening();
    if (ext) s << "S->m_at = ext32(" + src + ");";
    s << call(sz == Size::B ? op.op8 : op.op16, src + ", " + dst);
    flags(s, op.fl);
    if (sz != Size::L) {
        s << decode_latch();
        if (writes) s << (sz == Size::B ? "set_8(" : "set_16l(") + dst + ", S->m_aluo);";
        s << "S->m_au = S->m_pc + 2;" << fetch_irc() << tail();
        return s;
    }
    if (writes) s << "set_16l(" + dst + ", S->m_aluo);";
    Seq high;
    high << call(op.oph, src_hi + ", high16(" + dst + ")");
    flags(high, op.flu);
    if (high_after)
        s << fetch_irc() << high << idle(2);
    else
        s << high << fetch_irc();
    s << decode_latch();
    if (writes) s << "set_16h(" + dst + ", S->m_aluo);";
    s << "S->m_au = S->m_pc + 2;" << tail_after_idle();
    return s;
}

Seq rmw_closing(Size sz, const AluOp& op, const std::string& src, const std::string& src_hi) {
    Seq slot;
    // m_au goes back to the operand address in m_at, where the result is written. The high slot
    // pairs with m_alue, which keeps the memory operand's high word.
    slot << "S->m_au = S->m_at;" << call(sz == Size::B ? op.op8 : op.op16, src + ", S->m_dbin");
    flags(slot, op.fl);
    Seq high;
    high << call(op.oph, src_hi + ", S->m_alue");
    flags(high, op.flu);
    return rmw_slot_closing(sz, slot, high);
}

// A byte is merged into m_dbout by set_8xl. A long writes the low result at m_au, then steps back
// 2 and runs high_slot, then writes the high result. The prefetch always comes before the writes.
Seq rmw_slot_closing(Size sz, const Seq& slot, const Seq& high_slot) {
    Seq s = tail_opening();
    s << slot << fetch_irc();
    if (sz != Size::L) {
        s << "S->m_aob = S->m_au;"
          << decode_latch() << (sz == Size::B ? "set_8xl(S->m_dbout, S->m_aluo);" : "S->m_dbout = S->m_aluo;")
          << "S->m_au = S->m_pc + 2;" << write(sz) << tail();
        return s;
    }
    s << "S->m_aob = S->m_au;"
      << "S->m_dbout = S->m_aluo;"
      << "S->m_au = S->m_au - 2;" << high_slot << write(Size::W) << "S->m_aob = S->m_au;"
      << decode_latch() << "S->m_dbout = S->m_aluo;"
      << "S->m_au = S->m_pc + 2;" << write(Size::W) << tail();
    return s;
}

}  // namespace gen
