// A C module compiled in memory by TinyCC behind the template prelude, and
// the filling of a template body's placeholders, for the tests that run
// generated step lists as compiled code.
#pragma once

#include <libtcc.h>

#include <cstdio>
#include <string>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_templates.h"

// A compiled module's entry point: runs on the device's record, returns 1.
using block_fn = int (*)(m68k_regs*);

inline std::string tcc_replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// A template with its placeholders filled for the opcode at address pc.
inline std::string instantiate(const char* body, u16 opcode, u32 pc) {
    unsigned rx = (opcode >> 9) & 7, ry = opcode & 7;
    char n[16];
    snprintf(n, sizeof n, "%X", pc);
    auto areg = [](unsigned r) { return r == 7 ? std::string("S->m_sp") : std::to_string(8 + r); };
    std::string s = tcc_replace_all(body, "@RXA@", areg(rx));
    s = tcc_replace_all(s, "@RYA@", areg(ry));
    s = tcc_replace_all(s, "@RX@", std::to_string(rx));
    s = tcc_replace_all(s, "@RY@", std::to_string(ry));
    s = tcc_replace_all(s, "@END@", std::string("E") + n);
    return tcc_replace_all(s, "@N@", n);
}

// The function "name" that runs a template body filled for opcode at pc.
inline std::string template_function(const std::string& name, const char* body, u16 opcode, u32 pc) {
    char end[16];
    snprintf(end, sizeof end, "E%X", unsigned(pc));
    return "int " + name + "(R *regs)\n{\n\tR G;\n\tR *const P = regs;\n\tcopy_in();\n" + instantiate(body, opcode, pc) + "\n" + end +
           ":\n\treturn copy_out(1);\n}\n";
}

struct tcc_module {
    TCCState* tcc = nullptr;
    std::string errors;

    tcc_module() = default;
    tcc_module(const tcc_module&) = delete;
    tcc_module& operator=(const tcc_module&) = delete;
    ~tcc_module() {
        if (tcc) tcc_delete(tcc);
    }

    // Compiles and relocates src; false with the compiler's messages in errors.
    bool compile(const std::string& src) {
        tcc = tcc_new();
        if (!tcc) {
            errors = "tcc_new failed";
            return false;
        }
        tcc_set_error_func(tcc, this, [](void* opaque, const char* msg) {
            static_cast<tcc_module*>(opaque)->errors += std::string(msg) + "\n";
        });
        tcc_set_options(tcc, "-nostdlib -nostdinc");
        tcc_set_output_type(tcc, TCC_OUTPUT_MEMORY);
        for (const m68k_module_symbol* f = m68k_module_symbols; f->name; f++) tcc_add_symbol(tcc, f->name, f->address);
        if (tcc_compile_string(tcc, src.c_str()) != 0) return false;
#ifdef TCC_RELOCATE_AUTO
        return tcc_relocate(tcc, TCC_RELOCATE_AUTO) >= 0;
#else
        return tcc_relocate(tcc) >= 0;
#endif
    }

    block_fn function(const std::string& name) const {
        return reinterpret_cast<block_fn>(tcc_get_symbol(tcc, name.c_str()));
    }
};
