// The generated template table and prelude.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

// The first ten entries are the special states: each must have a name, and none may have a body
// that could be pasted into a generated function.
TEST(M68kTemplates, SpecialStatesHaveNoBodyInstructionStatesHaveOne) {
    for (int s = 0; s < 10; s++) {
        // ASSERT rather than EXPECT, so that a null name ends the test before EXPECT_STREQ below
        // would read through it.
        ASSERT_NE(m68k_templates[s].name, nullptr);
        EXPECT_EQ(m68k_templates[s].body, nullptr);
    }
    EXPECT_STREQ(m68k_templates[0].name, "state_reset_df");
    EXPECT_STREQ(m68k_templates[7].name, "state_priviledge_df");
    // An instruction state has a template exactly when it has a handler.
    for (int s = 10; s < M68K_TEMPLATE_COUNT; s++) {
        // A state with a template but no handler fails here, and so does a state with a handler
        // but no template; the streamed s names the state.
        ASSERT_EQ(m68k_templates[s].body != nullptr, full_handlers[s] != nullptr) << s;
        if (!m68k_templates[s].body) continue;
        EXPECT_STREQ(m68k_templates[s].name, m68k_state_names[s]);
        EXPECT_EQ(m68k_templates[s].body[0], '\t');
        // The wrapper that receives a body puts the end label and "return copy_out(1);" after it,
        // so a body must leave through goto @END@; a return inside it would skip copy_out.
        EXPECT_EQ(strstr(m68k_templates[s].body, "return"), nullptr);
    }
    EXPECT_STREQ(m68k_templates[10].name, "ori_b_imm8_ds_df");
    EXPECT_STREQ(m68k_templates[232].name, "cmpi_l_imm32_adr32_df");
}

TEST(M68kTemplates, PlaceholdersAndLabels) {
    // The dais form uses all three kinds of placeholder: @RYA@ for the address register, @N@ as a
    // label suffix that instantiate turns into the hex pc, and @END@ as the exit.
    std::string dais = m68k_templates[15].body;  // ori_b_imm8_dais_df
    EXPECT_NE(dais.find("S->m_da[(@RYA@)]"), std::string::npos);
    EXPECT_NE(dais.find("aixl5_@N@:"), std::string::npos);
    EXPECT_NE(dais.find("if(acc_rd_op_ir(11)) goto @END@;"), std::string::npos) << "long index fetch numbered last";
    EXPECT_NE(dais.find("goto @END@;"), std::string::npos);
    std::string movep = m68k_templates[37].body;
    EXPECT_NE(movep.find("@RX@"), std::string::npos);
}

TEST(M68kTemplates, PreludeCarriesTheRecordAndDeclaresTheModuleFunctions) {
    std::string p = m68k_prelude;
    // Generated functions are appended directly after the prelude, so it must end with a newline
    // or the first function would join its last line.
    EXPECT_EQ(p.back(), '\n');
    for (const char* needed : {"typedef struct m68k_regs", "#define copy_in()", "#define copy_out(n)", "#define alu_add8",
                               "#define SR_SR 0xa700", "#define S (&G)", "#define S_first_instruction 6"})
        EXPECT_NE(p.find(needed), std::string::npos) << needed;
    // Modules are compiled with -nostdlib -nostdinc, so any #include in the prelude would fail.
    EXPECT_EQ(p.find("#include"), std::string::npos);
    // Every function a module calls is declared, compiled with the core and
    // given to TinyCC by name; the prelude defines none of its own.
    for (const m68k_module_symbol* f = m68k_module_symbols; f->name; f++) {
        // The leading space and trailing '(' make the name match as a declaration, not as part of
        // a longer identifier.
        EXPECT_NE(p.find(std::string(" ") + f->name + "("), std::string::npos) << f->name;
        // The address is what tcc_add_symbol binds the name to, so a module that calls the
        // function links against the core's copy.
        EXPECT_NE(f->address, nullptr) << f->name;
    }
    EXPECT_NE(p.find("m68k_alu_add8("), std::string::npos);
    EXPECT_NE(p.find("m68k_module_read("), std::string::npos);
    EXPECT_EQ(p.find("static"), std::string::npos);
}

}  // namespace
