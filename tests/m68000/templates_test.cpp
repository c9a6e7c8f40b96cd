// The generated template table and prelude.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

// The first ten states are the special ones: each must have a name and no body; from state 10 on,
// the loop below ties bodies to full_handlers.
TEST(M68kTemplates, SpecialStatesHaveNoBodyInstructionStatesHaveOne) {
    for (int s = 0; s < 10; s++) {
        ASSERT_NE(m68k_templates[s].name, nullptr);
        EXPECT_EQ(m68k_templates[s].body, nullptr);
    }
    EXPECT_STREQ(m68k_templates[0].name, "state_reset_df");
    EXPECT_STREQ(m68k_templates[7].name, "state_priviledge_df");
    // An instruction state has a template exactly when it has a handler.
    for (int s = 10; s < M68K_TEMPLATE_COUNT; s++) {
        // Streaming s names the failing state in the message.
        ASSERT_EQ(m68k_templates[s].body != nullptr, full_handlers[s] != nullptr) << s;
        if (!m68k_templates[s].body) continue;
        EXPECT_STREQ(m68k_templates[s].name, m68k_state_names[s]);
        // Each body must begin with a tab and must contain "return" nowhere, not even inside a
        // longer word.
        EXPECT_EQ(m68k_templates[s].body[0], '\t');
        EXPECT_EQ(strstr(m68k_templates[s].body, "return"), nullptr);
    }
    EXPECT_STREQ(m68k_templates[10].name, "ori_b_imm8_ds_df");
    EXPECT_STREQ(m68k_templates[232].name, "cmpi_l_imm32_adr32_df");
}

TEST(M68kTemplates, PlaceholdersAndLabels) {
    // Body 15 must keep its @…@ placeholders unexpanded, with @N@ joined to the local label so
    // each copy of the body gets its own label.
    std::string dais = m68k_templates[15].body;  // ori_b_imm8_dais_df
    EXPECT_NE(dais.find("S->m_da[(@RYA@)]"), std::string::npos);
    EXPECT_NE(dais.find("aixl5_@N@:"), std::string::npos);
    EXPECT_NE(dais.find("yield_(4, 11, 12);"), std::string::npos) << "long index fetch numbered last";
    EXPECT_NE(dais.find("goto @END@;"), std::string::npos);
    std::string movep = m68k_templates[37].body;
    EXPECT_NE(movep.find("@RX@"), std::string::npos);
}

TEST(M68kTemplates, PreludeCarriesTheRecordAndTheOperations) {
    // The prelude must end in a newline, carry each listed text, and contain no #include.
    std::string p = m68k_prelude;
    EXPECT_EQ(p.back(), '\n');
    for (const char* needed : {"typedef struct m68k_regs", "copy_record", "copy_in", "copy_out", "BUS_OUT", "BUS_IN",
                               "m68k_alu_add8", "#define alu_add8", "#define SR_SR 0xa700", "#define S (&G)",
                               "m68k_step_movem_predec", "#define S_first_instruction 6"})
        EXPECT_NE(p.find(needed), std::string::npos) << needed;
    EXPECT_EQ(p.find("#include"), std::string::npos);
}

}  // namespace
