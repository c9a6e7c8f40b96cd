// Directed operands of lines 5-7: the rows
// that the noise of the hash bus reaches too rarely. A row is an opcode and a
// setup that runs after the noise, as in
//   {"DBRA D0 with the count run out", 0x51c8, [](hash_machine& m) { m.cpu->m_da[0] &= 0xffff0000; }},
#include "tests/m68000/hash_bus.h"

namespace {

// DBcc on D3 with the count at 0 and an even target: when the condition
// fails (the noise of the flags decides) the count runs out.
void count_run_out(hash_machine& m) {
    m.cpu->m_da[3] &= 0xffff0000u;
    m.set_extension(0, u16(m.cpu->m_dbin & ~1u));
}

}  // namespace

const std::vector<directed_operand> directed_lines5_7 = [] {
    std::vector<directed_operand> rows;
    for (u16 c = 1; c < 16; c++) rows.push_back({"DBcc D3 with the count run out", u16(0x50cb | c << 8), count_run_out});
    return rows;
}();
