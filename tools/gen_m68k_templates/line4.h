// Pieces shared by the two halves of line 4 (line4.cpp: the operand
// families; line4_flow.cpp: address, flow and system instructions).
#pragma once

#include <string>

#include "blocks.h"
#include "registry.h"

namespace gen {
namespace line4 {

// The register that m_movems names, whose low byte the operand fetch loads
// into m_dcr.
extern const std::string MOVEMS;
// The active stack pointer.
extern const std::string SP;

// The closing prefetch: m_ir takes the next opcode, the ird and next-state
// latches, the fetch of the word after it, and the end.
Seq closing_prefetch();
// The address step of d8(An,Xn) and d8(PC,Xn) as the operand fetch makes it:
// each index arm fetches the next word into m_irc and m_dbin and steps the
// register list; the arms are labelled zero_label and set_label.
Seq indexed_address(const std::string& base, const std::string& zero_label, const std::string& set_label);
// The size field of opcode bits 6-7 (0x00, 0x40, 0x80).
unsigned size_bits(Size sz);
// The decode mask of an effective-address mode: its register field free,
// and the further bits of reg_free (a register field of bits 9-11).
unsigned decode_mask(Mode m, unsigned reg_free = 0);
// The operation text fmt with its operand x in place of "$".
std::string op(const std::string& fmt, const std::string& x);

// Supervisor mode with the trace bit clear, as an exception enters it.
Seq supervisor_entry();
// The start of an exception that an instruction takes itself (CHK, TRAP):
// the status register kept in m_ftu, supervisor mode, the address of the
// first frame word and the low word of the return address in the ALU.
Seq trap_entry();
// The exception frame (low word of m_pc at SSP - 2, the old status
// register from m_ftu at SSP - 6, the high word at SSP - 4), the vector
// read from the address vector, the first word of the routine fetched,
// and m_ir, m_pc and m_au moved on for the closing prefetch. hook: the
// vector number handed to the debugger hook.
Seq exception_frame(const std::string& hook, const std::string& vector);

void add_flow_families(Registry& r);

}  // namespace line4
}  // namespace gen
