// The directed operands of every family, for the tests that run every
// instruction state on the hash bus.
#include "tests/m68000/hash_bus.h"

const std::vector<directed_operand>& m68k_directed_operands() {
    static const std::vector<directed_operand> all = [] {
        std::vector<directed_operand> v;
        for (const auto* family : {&directed_line4, &directed_lines5_7, &directed_lines8_b, &directed_linesc_e})
            v.insert(v.end(), family->begin(), family->end());
        return v;
    }();
    return all;
}
