// Directed operands of line 4: the paths that the noise of the hash bus
// reaches too rarely or only at random (CHK's three outcomes, an empty
// MOVEM mask, TRAPV's two paths, RTE and STOP loading a user-mode status
// register). A row is an opcode and a setup that runs after the noise.
#include "tests/m68000/hash_bus.h"

namespace {

// Even addresses for every address register, so that an access gets past
// its address-error test.
void even_registers(hash_machine& m) {
    for (int r = 8; r <= 16; r++) m.cpu->m_da[r] = (m.cpu->m_da[r] & 0xfffe) | 0x10000;
}

// CHK.W D1,D0 with D0 against the bound 5 in D1.
void chk_bound(hash_machine& m, u16 dx) {
    even_registers(m);
    m.cpu->m_da[1] = 5;
    m.cpu->m_da[0] = (m.cpu->m_da[0] & 0xffff0000) | dx;
}

}  // namespace

const std::vector<directed_operand> directed_line4 = {
    {"CHK.W D1,D0 in bounds", 0x4181, [](hash_machine& m) { chk_bound(m, 5); }},
    {"CHK.W D1,D0 above the bound: trap after the first test", 0x4181, [](hash_machine& m) { chk_bound(m, 6); }},
    {"CHK.W D1,D0 negative: trap after the second test", 0x4181, [](hash_machine& m) { chk_bound(m, 0xffff); }},
    {"MOVEM.L <empty>,(A0)", 0x48d0,
     [](hash_machine& m) {
         even_registers(m);
         m.set_extension(0, 0);
     }},
    {"MOVEM.W <empty>,-(A0)", 0x48a0,
     [](hash_machine& m) {
         even_registers(m);
         m.set_extension(0, 0);
     }},
    {"MOVEM.L D0/A7,-(A7)", 0x48e7,
     [](hash_machine& m) {
         even_registers(m);
         m.set_extension(0, 0x8001);
     }},
    {"MOVEM.W (A0),<empty>", 0x4c90,
     [](hash_machine& m) {
         even_registers(m);
         m.set_extension(0, 0);
     }},
    {"MOVEM.L (A7)+,D0-D1/A0", 0x4cdf,
     [](hash_machine& m) {
         even_registers(m);
         m.set_extension(0, 0x0103);
     }},
    {"TRAPV with V of the last ALU step set", 0x4e76,
     [](hash_machine& m) {
         even_registers(m);
         m.cpu->m_isr |= SR_V;
         m.bus.written[0x1c] = 0x0000;  // the vector: an even handler address
         m.bus.written[0x1e] = 0x2000;
     }},
    {"TRAPV with V of the last ALU step clear", 0x4e76, [](hash_machine& m) { m.cpu->m_isr &= u16(~SR_V); }},
    {"RTE to user mode", 0x4e73,
     [](hash_machine& m) {
         even_registers(m);
         m.cpu->m_sr |= SR_S;
         m68k_update_user_super(m.cpu.get());
         const u32 sp = m.cpu->m_da[16];
         m.bus.written[sp] = 0x0700;  // the status word: S clear
         m.bus.written[sp + 2] = 0x0000;  // an even return address
         m.bus.written[sp + 4] = 0x3000;
     }},
    {"STOP loading a status register with S clear", 0x4e72,
     [](hash_machine& m) {
         m.cpu->m_sr |= SR_S;
         m68k_update_user_super(m.cpu.get());
         m.set_extension(0, 0x0700);
     }},
};
