// The vocabulary of the instruction families (sizes, modes and their
// classes, register operands, decode masks) and the building blocks they
// share: bus accesses with their latches, the end-of-instruction pieces, the
// exception frame, the immediate fetch and the effective-address operand
// sequences with their family slots.
#pragma once

#include <string>
#include <vector>

#include "ir.h"

namespace gen {

// ---- The vocabulary of the families: sizes, modes, registers, decode ----

enum class Size { B, W, L };
// The three sizes in the order of the size field.
extern const std::vector<Size> SIZES;

// Handler-name token of a size: "b", "w" or "l".
const char* size_name(Size sz);
// Handler-name token of an immediate operand of a size: "imm8", "imm16", "imm32".
const char* imm_token(Size sz);
// The size field of opcode bits 6-7: 0x00, 0x40 or 0x80.
unsigned size_bits(Size sz);

// Effective-address modes, in the order of the 68000's mode field.
enum class Mode {
    Ds,     // Dn: a data register
    As,     // An: an address register
    Ais,    // (An): the address in An
    Aips,   // (An)+: the address in An, An stepped up after
    Pais,   // -(An): An stepped down, then the address in it
    Das,    // d16(An): An plus a 16-bit displacement word
    Dais,   // d8(An,Xn): An plus an 8-bit displacement and an index register (brief extension word)
    Adr16,  // (xxx).W: an absolute address in one word, sign-extended
    Adr32,  // (xxx).L: an absolute address in two words
    Dpc,    // d16(PC): the address of the displacement word plus the displacement
    Dpci,   // d8(PC,Xn): the address of the extension word plus displacement and index
    Imm,    // #<data>: the operand in the extension words
};

// The classes of modes that the instructions take, in the order of the mode
// field.
extern const std::vector<Mode> ALL_MODES;               // every mode (the sources of MOVE, ADD, SUB, CMP, ...)
extern const std::vector<Mode> DATA_MODES;              // all but An (the bit tests' operand, CHK's bound, ...)
extern const std::vector<Mode> DATA_ALTERABLE_MODES;    // Dn and the memory alterable modes (ORI, CLR, TST, ...)
extern const std::vector<Mode> MEMORY_ALTERABLE_MODES;  // (An) to (xxx).L (the results written back to memory)
extern const std::vector<Mode> CONTROL_MODES;           // the modes that name an address (LEA, PEA, JSR, JMP)

// Handler-name token of a mode used as a source ("ds", "ais", ...).
std::string mode_token(Mode m);
// Handler-name token of a source operand of a size: the mode's, the
// immediate's of the size for #<data>.
std::string source_token(Mode m, Size sz);
// The 6-bit effective-address field of a mode (register 0 for modes 0-6).
unsigned mode_field(Mode m);
// True for the modes whose register field is part of the opcode's free bits.
bool mode_has_register(Mode m);

// The register field of opcode bits 9-11.
constexpr unsigned X_REGISTER = 0x0e00;
// The decode mask of an instruction with an operand of mode m: every bit
// fixed but the mode's register field (bits 0-2, where the mode has one) and
// the further bits of free (X_REGISTER where bits 9-11 name a register).
unsigned decode_mask(Mode m, unsigned free = 0);

// Register operands, as template text.
extern const std::string DX;  // data register of opcode bits 9-11
extern const std::string DY;  // data register of opcode bits 0-2
extern const std::string AX;  // address register of bits 9-11 (7: active stack pointer)
extern const std::string AY;  // address register of bits 0-2 (7: active stack pointer)
// Index register of a brief extension word held in m_irc.
extern const std::string XN;
// The active stack pointer.
extern const std::string SP;
// The step of (An)+ and -(An) on register reg (AX or AY) for an operand of
// a size: a byte steps A7 by 2 (the stack stays even) and any other An by
// 1; a word or a long word by word, 2.
std::string step_of(const std::string& reg, Size sz);

// A call statement: f(args);
std::string call(const std::string& f, const std::string& args);

// Bus accesses followed by their latches.
Seq fetch_irc();   // program fetch into m_irc and m_dbin (templates: one call)
Seq fetch_dbin();  // program fetch into m_dbin only (low immediate or address word)
Seq read(Size sz, bool program_space = false);  // operand read into m_dbin (byte or word; program space: through
                                                // the opcode view, a program fetch for a word)
Seq write(Size sz);                             // write of m_dbout (byte or word)
Seq fetch_irc_only();  // program fetch into m_irc only (the next opcode behind an address)

// ---- End-of-instruction pieces: each may also stand in the middle of a
// step list (PEA's extra set_ftu_const and trace test, RESET's two decode
// latches, the not-taken step of Bcc); the state is chosen once per path.

// The next-state latch: unless a trace is pending, m_next_state takes the
// pending interrupt state.
Node latch();
// The decode latch: m_ird <- m_ir, then the next-state latch.
Seq decode_latch();
// set_ftu_const: m_ftu from the line of m_ird.
Node ftu_const();
// The trace test: with SR_T set, m_next_state <- S_TRACE.
Node trace_test();
// set_ftu_const and the trace test without choosing the state: the end of
// an instruction that another access follows (MOVE, PEA (xxx)).
Seq ftu_and_trace();
// set_ftu_const, the state assignment, the trace test and the exit.
Seq tail();
// The same with 2 internal cycles between set_ftu_const and the state
// assignment (long register forms, Scc Dn, MULU).
Seq tail_after_idle();
// STOP's end is only next_state() and exit_(): no set_ftu_const, no trace test.
// The closing prefetch: the tail opening, the decode latch, the fetch of
// the word after the next opcode and the end.
Seq closing_prefetch();

// The blocks that templates make as one call (one_call): fetch_irc() (a bus
// step with the statements after it, acc_<name>), the decode latch and the
// end pieces above (runs of statements, run_<name>). The module defines a
// function for each from its body.
struct BlockCall {
    std::string name;
    Seq body;
};
const std::vector<BlockCall>& block_calls();

// The status-register loads (MOVE to CCR and SR, ORI/ANDI/EORI to CCR and
// SR) from the write of m_ftu into m_sr on: the CCR forms keep the system
// byte, the SR forms also choose the stack pointer and recheck the
// interrupts; two internal cycles; the first word of the next instruction
// fetched again, the word after it, and the end.
Seq status_write_refetch(bool sr);

// ---- Exceptions that an instruction takes itself (CHK, TRAP, TRAPV, the
// divisions' zero divide) ----

// Supervisor mode with the trace bit clear, as an exception enters it.
Seq supervisor_entry();
// The start of the exception of CHK and TRAP: the status register kept in
// m_ftu, supervisor mode, the address of the first frame word and the low
// word of the return address in the ALU.
Seq trap_entry();
// The exception frame (low word of m_pc at SSP - 2, the old status
// register from m_ftu at SSP - 6, the high word at SSP - 4), the vector
// read from the address vector, the first word of the routine fetched,
// and m_ir, m_pc and m_au moved on for the closing prefetch. hook: the
// vector number handed to the debugger hook.
Seq exception_frame(const std::string& hook, const std::string& vector);

// Immediate fetch: one word (byte and word sizes) or two (long) into m_dt.
// extra: a statement of the family made with the last word, before it
// goes into m_dt (MOVE parks it in the high half of m_at).
Seq imm_fetch(Size sz, const std::string& extra = "");

// Family slots of the operand sequences.
struct Slots {
    std::string bitload;              // bit-number load statement (may be empty)
    std::string early;                // early operation statement (may be empty)
    std::string index_op = "alu_ext";  // first step of d8(An,Xn) and d8(PC,Xn) on the extension word
    std::string pass;                 // helper of the pass-through (empty: alu_and8 or alu_and by size)
    // Lock::Read makes the read of a byte or word operand the locked read of
    // a read-modify-write (TAS), whose locked write the family adds.
    Lock lock = Lock::None;
};

// The pass-through of an operand size on a latch: helper(latch, 0xffff),
// the helper alu_and8 or alu_and by size unless one is given.
std::string pass_through(Size sz, const std::string& latch, const std::string& helper = "");

// The address step of d8(An,Xn) and d8(PC,Xn) as the operand fetch makes
// it (index_address): each index arm fetches the next word into m_irc and
// m_dbin and steps the register list; the arms are labelled zero_label and
// set_label.
Seq indexed_address(const std::string& base, const std::string& zero_label, const std::string& set_label,
                    const std::string& disp_op = "alu_ext");

// Address step of a brief extension word (d8(An,Xn), d8(PC,Xn)): disp_op
// (alu_ext, or alu_over in the divisions) on the word in disp, 2 internal
// cycles, m_t from bit 11 of m_irc, extra, then base + the displacement and
// the index on one of two arms, each with its own program fetch: head before
// it, fetch the fetch with what follows it. The word-index arm (m_t == 0)
// comes first, so the long-index fetch is numbered after every access that
// the word-index path reaches.
Seq index_address(const std::string& disp, const std::string& base, const Seq& extra, const Seq& head,
                  const Seq& fetch, const std::string& word_label, const std::string& long_label,
                  const std::string& disp_op = "alu_ext");

// From the state after the immediate fetch (or the entry state) to the
// operand in m_dbin (long: high word in m_alub and m_alue, low word in
// m_dbin, m_at the address of the low word). Memory modes only.
Seq ea_operand(Mode m, Size sz, const Slots& slots);

// The source operand of the operations into a register (OR, SUB, CMP,
// SUBA, CMPA, the divisions, ...): nothing for Dn and An, the immediate
// into m_dt (its first word also into the high half of m_at) for #<data>,
// else ea_operand.
Seq ea_source(Mode m, Size sz, const Slots& slots);
// Where ea_source leaves the operand (Dy, Ay, m_dt or m_dbin), and the
// high word of a long one.
std::string source_low(Mode m);
std::string source_high(Mode m);

// An ALU operation as the closings run it: the byte and word routines, the
// routine of a long's high half (which takes the low half's borrow or
// carry where it has one) and the flag copies after the low and the high
// half (empty: no copy).
struct AluOp {
    std::string op8, op16, oph, fl, flu;
};

// The tail opening: m_aob and m_pc at the word after the instruction (the
// address in m_au), the next opcode from m_irc into m_ir.
Seq tail_opening();

// ADDX.L / SUBX.L -(Ay),-(Ax): each operand read low word first, downwards;
// low_op makes the low word (with X), high_op the high word (with the low
// word's carry); the low result word is written before the final prefetch,
// the high one after it.
Seq extend_long_memory(const std::string& low_op, const std::string& high_op);

// Closing of an operation into a register dst (Dy, Dx, Ax) with the operand
// src (long: high word src_hi): op(src, dst), the flags, the write of the
// result unless writes is false (compares), the decode latch and the final
// prefetch. ext: m_at <- ext32(src) first. A long result is made low half
// first; its high half runs after the prefetch (high_after, with 2 more
// internal cycles) or before it.
Seq register_closing(Size sz, const AluOp& op, const std::string& src, const std::string& src_hi,
                     const std::string& dst, bool writes, bool high_after, bool ext);
// Closing of a read-modify-write memory operand (in m_dbin, long: high word
// in m_alue; m_at its address, long: of the low word): op(src, operand) and
// its flags, the prefetch, then the write (long: low word, then high word
// with op.oph(src_hi, m_alue) between them).
Seq rmw_closing(Size sz, const AluOp& op, const std::string& src, const std::string& src_hi);
// The same with the family's own steps: slot (after the tail opening; it
// leaves the result, or its low word, in m_aluo and m_au at the write
// address) and, for a long, high_slot (the high word into m_aluo, between
// the two writes' set-up and the first write). The memory shifts' slot
// passes the operand through the ALU again before the shift.
Seq rmw_slot_closing(Size sz, const Seq& slot, const Seq& high_slot = Seq{});

}  // namespace gen
