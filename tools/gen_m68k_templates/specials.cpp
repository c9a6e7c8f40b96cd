// The special states 0-9: reset, bus and address error, double fault,
// interrupt, trace, illegal instruction, privilege violation, line A and
// line F. They have no template; the generator prints their full handler
// and resumable twin from the same kind of description.
#include "blocks.h"
#include "registry.h"

namespace gen {

namespace {

// Formats v with at least two hex digits, so vector 0x08 prints as "0x08" and 0x2c as "0x2c"; the
// buffer has room for any unsigned value.
std::string hex(unsigned v) {
    char b[16];
    snprintf(b, sizeof b, "0x%02x", v);
    return b;
}

// A bus node of the given kind that carries the status word ssw, which the generator attaches to
// that access.
Node access(Access a, unsigned ssw) {
    Node n = bus(a);
    n.ssw = int(ssw);
    return n;
}

// SR to supervisor: T and S cleared, S set, then the two updates.
Seq to_supervisor() {
    // The two update calls come after both SR writes, so they see the final supervisor SR.
    return Seq{} << "S->m_sr = S->m_sr & ~(SR_T | SR_S);"
                 << "S->m_sr = S->m_sr | SR_S;"
                 << "update_user_super(S);"
                 << "update_interrupt(S);";
}

// The frame word pass: m_aluo and m_isr from a word, m_sr untouched.
std::string pass(const std::string& v) { return "alu_and(" + v + ", 0xffff);"; }

// From the new program counter P in m_at: the two opcode fetches and the tail.
Seq fetch_new_pc(unsigned first_ssw) {
    // m_au runs one word ahead of the address on the bus. With P = 0x400, the first fetch reads
    // 0x400 into m_irc and then m_ir, m_pc becomes 0x402, and the second fetch reads 0x402 while
    // m_au holds 0x404. Only the first fetch takes the caller's status word; the second always
    // uses 0x1a.
    return Seq{} << "S->m_au = S->m_at + 2;"
                 << "S->m_aob = S->m_at;" << access(Access::Fetch, first_ssw) << "S->m_irc = S->m_edb;" << idle(2)
                 << "S->m_ir = S->m_edb;"
                 << "S->m_pc = S->m_au;"
                 << "S->m_au = S->m_au + 2;"
                 << decode_latch() << "S->m_aob = S->m_pc;" << access(Access::Fetch, 0x1a)
                 << "S->m_irc = S->m_edb;"
                 << "S->m_dbin = S->m_edb;" << tail();
}

// Vector read at the offset in m_at (also in m_pc), then the new pc.
Seq vector_fetch(unsigned ssw, unsigned first_ssw) {
    // The vector offset is copied to m_pc first because set_16h overwrites m_at's high half, and
    // the second read must still address offset + 2. For vector 0x10 the words at 0x10 and 0x12
    // become the high and low halves of the new pc in m_at.
    return Seq{} << "S->m_pc = S->m_at;"
                 << "S->m_au = S->m_at + 2;"
                 << "S->m_aob = S->m_at;" << access(Access::ReadW, ssw) << "S->m_dbin = S->m_edb;"
                 << "set_16h(S->m_at, S->m_edb);"
                 << "S->m_au = S->m_pc + 4;"
                 << "S->m_aob = S->m_pc + 2;" << access(Access::ReadW, ssw) << "S->m_dbin = S->m_edb;"
                 << "set_16l(S->m_at, S->m_edb);" << fetch_new_pc(first_ssw);
}

// Reads four words at 0, 2, 4 and 6: the first two form m_da[16], which the frame-writing states
// use as the stack pointer, and the last two form the new pc in m_at. A trace scheduled at the
// start is cancelled after the third read. SR ends up in supervisor mode with SR_I set.
Seq reset_state() {
    Seq s;
    s << idle(2) << decode_latch() << "set_ftu_const(S);"
      << "if(S->m_sr & SR_T) S->m_next_state = S_TRACE;"
      << "S->m_ftu = 0;" << idle(4) << to_supervisor() << "S->m_sr = S->m_sr | SR_I;"
      << "update_interrupt(S);" << idle(2) << "S->m_au = 2;"
      << "set_16h(S->m_da[16], S->m_dbin);"
      << "S->m_aob = 0;" << access(Access::Fetch, 0x3a) << "S->m_dbin = S->m_edb;"
      << "set_16h(S->m_da[16], S->m_edb);"
      << "S->m_au = 4;"
      << "S->m_aob = 2;" << access(Access::Fetch, 0x3a) << "S->m_dbin = S->m_edb;" << to_supervisor()
      << "set_16l(S->m_da[16], S->m_dbin);"
      << "S->m_au = 6;"
      << "S->m_aob = 4;" << access(Access::Fetch, 0x3a) << "S->m_dbin = S->m_edb;"
      << "if(S->m_next_state == S_TRACE) S->m_next_state = 0;"
      << "set_16h(S->m_at, S->m_edb);"
      << "S->m_au = 8;"
      << "S->m_aob = 6;" << access(Access::Fetch, 0x3a) << "S->m_dbin = S->m_edb;"
      << "set_16l(S->m_at, S->m_edb);" << fetch_new_pc(0x3a);
    return s;
}

// Bus error and address error: the 7-word frame.
Seq group0_state(unsigned vector) {
    // The data of each write is passed through alu_and one step before its access, so m_dbout
    // takes m_aluo from the previous pass. Traced from the final stack pointer sp - 14, the seven
    // words are the status word, the fault address high, the fault address low, m_ird, the old SR,
    // the pc high and the pc low. They are written in the order sp-2, sp-6, sp-4, sp-8, sp-10,
    // sp-14, sp-12.
    Seq s;
    // m_ssw is computed before to_supervisor changes SR, so SSW_S reflects the mode at the time of
    // the fault.
    s << "S->m_ssw = S->m_base_ssw | ((S->m_sr & SR_S) ? SSW_S : 0);"
      << "S->m_ftu = S->m_sr;"
      << "S->m_au = S->m_pc;"
      << "S->m_at = S->m_aob;" << idle(2) << to_supervisor() << "S->m_pc = S->m_au;" << idle(2)
      << "if(S->m_next_state == S_TRACE) S->m_next_state = 0;"
      << "S->m_au = S->m_da[16] - 6;"
      << "S->m_dbout = S->m_pc;" << pass("S->m_ftu") << "S->m_aob = S->m_da[16] - 2;" << access(Access::WriteW, 0x29)
      << "S->m_ftu = S->m_ird;"
      << "S->m_au = S->m_da[16] - 4;"
      << "S->m_dbout = S->m_aluo;" << pass("high16(S->m_pc)") << "S->m_aob = S->m_da[16] - 6;"
      << access(Access::WriteW, 0x29) << "S->m_au = S->m_da[16] - 8;"
      << "S->m_dbout = S->m_aluo;" << pass("S->m_ftu") << "S->m_aob = S->m_da[16] - 4;"
      << access(Access::WriteW, 0x29) << decode_latch() << "S->m_pc = S->m_at;"
      << "S->m_ftu = (S->m_ftu & 0xffe0) | S->m_ssw;"
      << "S->m_au = S->m_da[16] - 10;"
      << "S->m_dbout = S->m_aluo;" << pass("S->m_at") << "S->m_aob = S->m_da[16] - 8;"
      << access(Access::WriteW, 0x29) << "S->m_au = S->m_da[16] - 14;"
      << "S->m_dbout = S->m_aluo;" << pass("S->m_ftu") << "S->m_aob = S->m_da[16] - 10;"
      << access(Access::WriteW, 0x29) << "S->m_da[16] = S->m_da[16] - 14;"
      << "S->m_ftu = " + hex(vector) + ";"
      << "S->m_au = S->m_da[16] + 2;"
      << "S->m_dbout = S->m_aluo;" << pass("high16(S->m_at)") << "S->m_aob = S->m_da[16];"
      << access(Access::WriteW, 0x29) << "S->m_at = " + hex(vector) + ";"
      << "S->m_dbout = S->m_aluo;" << pass("S->m_alub") << "S->m_aob = S->m_da[16] + 2;"
      << access(Access::WriteW, 0x29) << vector_fetch(0x39, 0x3a);
    return s;
}

// Trace, illegal, privilege violation, line A and line F: the 3-word frame.
Seq exception_state(unsigned vector) {
    // Writes three words: the pc low at sp-2, the old SR at sp-6 and the pc high at sp-4, each
    // through the same one-step m_aluo pipeline. The stacked pc is m_pc - 2. The stack pointer
    // drops by 6 between the first and second write.
    Seq s;
    s << "S->m_ftu = S->m_sr;"
      << "S->m_au = S->m_pc - 2;" << idle(2) << to_supervisor() << "S->m_pc = S->m_au;" << idle(2)
      << "if(S->m_next_state == S_TRACE) S->m_next_state = 0;"
      << "S->m_au = S->m_da[16] - 6;"
      << "S->m_dbout = S->m_pc;" << pass("S->m_ftu") << "S->m_aob = S->m_da[16] - 2;" << access(Access::WriteW, 0x09)
      << "S->m_da[16] = S->m_da[16] - 6;"
      << "S->m_ftu = " + hex(vector) + ";"
      << "S->m_au = S->m_da[16] + 2;"
      << "S->m_dbout = S->m_aluo;" << pass("high16(S->m_pc)") << "S->m_aob = S->m_da[16];"
      << access(Access::WriteW, 0x09) << "S->m_at = " + hex(vector) + ";"
      << "S->m_dbout = S->m_aluo;" << pass("S->m_alub") << "S->m_aob = S->m_da[16] + 2;"
      << access(Access::WriteW, 0x09) << vector_fetch(0x19, 0x1a);
    return s;
}

// The level comes from bits 24-26 of m_next_state. For level 5, the SR interrupt field becomes 5
// << 8 = 0x500 and the acknowledge cycle reads at an address built from 0xfff0 | (5 << 1) =
// 0xfffa. The old SR is kept in m_alub because m_ftu is reused for that address. Only the pc-low
// write comes before the acknowledge; the vector itself comes from m_int_vector rather than from
// the bus data.
Seq interrupt_state() {
    Node ack = access(Access::CpuRead, 0x1b);
    // These hooks attach the acknowledge and the end of the vector lookup to this one bus access,
    // before a redo and after a yield.
    ack.pre_redo.push_back("cpu.acknowledge_interrupt();");
    ack.post_yield.push_back("end_interrupt_vector_lookup(S);");
    Seq s;
    s << "S->m_ftu = S->m_sr;"
      << "S->m_au = S->m_pc - 2;" << idle(2) << to_supervisor() << "S->m_alub = S->m_ftu;"
      << "S->m_pc = S->m_au;"
      << "S->m_sr = (S->m_sr & ~SR_I) | (((S->m_next_state >> 24) & 7) << 8);"
      << "update_interrupt(S);"
      << "S->m_ftu = 0xfff0 | (((S->m_next_state >> 24) & 7) << 1);" << idle(4) << "S->m_at = ext32(S->m_ftu);"
      << "S->m_au = S->m_da[16] - 6;"
      << "S->m_dbout = S->m_pc;" << pass("S->m_alub") << "S->m_aob = S->m_da[16] - 2;" << access(Access::WriteW, 0x09)
      << "S->m_aob = S->m_at;" << ack << "S->m_irc = S->m_edb;"
      << "S->m_ir = S->m_edb;"
      << "S->m_ird = S->m_edb;" << idle(2) << latch() << "set_ftu_const(S);" << idle(2)
      << "if(S->m_sr & SR_T) S->m_next_state = S_TRACE;"
      << "S->m_ftu = S->m_int_vector;"
      << "S->m_da[16] = S->m_da[16] - 6;"
      << "S->m_au = S->m_da[16] + 2;"
      << "S->m_dbout = S->m_aluo;" << pass("high16(S->m_pc)") << "S->m_aob = S->m_da[16];"
      << access(Access::WriteW, 0x09) << "S->m_at = ext32(S->m_ftu);"
      << "S->m_dbout = S->m_aluo;" << pass("S->m_alub") << "S->m_aob = S->m_da[16] + 2;"
      << access(Access::WriteW, 0x09) << vector_fetch(0x19, 0x1a);
    return s;
}

}  // namespace

// Numbers 0-9 are added in order, matching the state numbers the families count from. The double
// fault state only clears m_icount and exits; the others differ in their vector offsets, for
// example 0x08 for bus error and 0x2c for line F.
void add_special_states(Registry& r) {
    r.add_special(0, "state_reset_df", reset_state());
    r.add_special(1, "state_bus_error_df", group0_state(0x08));
    r.add_special(2, "state_address_error_df", group0_state(0x0c));
    r.add_special(3, "state_double_fault_df", Seq{} << "S->m_icount = 0;" << exit_(ExitKind::Other));
    r.add_special(4, "state_interrupt_df", interrupt_state());
    r.add_special(5, "state_trace_df", exception_state(0x24));
    r.add_special(6, "state_illegal_df", exception_state(0x10));
    r.add_special(7, "state_priviledge_df", exception_state(0x20));
    r.add_special(8, "state_linea_df", exception_state(0x28));
    r.add_special(9, "state_linef_df", exception_state(0x2c));
}

}  // namespace gen
