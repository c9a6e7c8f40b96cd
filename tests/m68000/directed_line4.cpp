// Directed operands of line 4: the paths that the noise of the hash bus
// reaches too rarely or only at random (CHK's three outcomes). A row is an
// opcode and a setup that runs after the noise.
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
};
