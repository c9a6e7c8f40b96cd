// The prelude of the compiled modules and the C++ source of the operations
// they call.
#include "prelude.h"

#include <sstream>

#include "blocks.h"
#include "print.h"
#include "text.h"

namespace gen {

namespace {

const std::string FUNCTION_START = "static inline ";

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The last identifier of a parameter declaration ("const m68k_regs *S": S).
std::string parameter_name(const std::string& p) {
    size_t e = p.size();
    while (e > 0 && !ident_char(p[e - 1])) e--;
    size_t b = e;
    while (b > 0 && ident_char(p[b - 1])) b--;
    return p.substr(b, e - b);
}

// "{ S->x = e; }" or "{ return e; }" after the head of an operation whose
// one parameter is the record S: the statement as a parenthesised expression.
// Such an operation costs TinyCC less written out than called.
std::string one_statement(const std::string& after_head, const OpFunction& f) {
    if (f.args.size() != 1 || f.args[0] != "S" || f.params.find("m68k_regs") == std::string::npos) return "";
    std::string body = trim(after_head);
    if (body.size() < 4 || body.front() != '{' || body.back() != '}') return "";
    body = trim(body.substr(1, body.size() - 2));
    if (body.empty() || body.back() != ';' || body.find(';') != body.size() - 1 || body.find('{') != std::string::npos)
        return "";
    body = trim(body.substr(0, body.size() - 1));
    const std::string ret = "return ";
    std::string e;
    if (body.compare(0, ret.size(), ret) == 0)
        e = f.ret == "void" ? "" : trim(body.substr(ret.size()));
    else if (f.ret == "void" && body.compare(0, 3, "S->") == 0)
        e = body;
    if (e.empty()) return "";
    for (size_t at = e.find("S->"); at != std::string::npos; at = e.find("S->", at + 5))
        if (at == 0 || !ident_char(e[at - 1])) e.replace(at, 1, "(S)");
    return "(" + e + ")";
}

bool read_head(const std::string& line, OpFunction& f) {
    std::string rest = line.substr(FUNCTION_START.size());
    size_t open = rest.find('('), close = rest.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::string before = trim(rest.substr(0, open));
    size_t n = before.size();
    while (n > 0 && ident_char(before[n - 1])) n--;
    f.name = before.substr(n);
    f.ret = trim(before.substr(0, n));
    f.params = rest.substr(open + 1, close - open - 1);
    if (f.name.empty() || f.ret.empty()) return false;
    std::stringstream ps(f.params);
    for (std::string p; std::getline(ps, p, ',');) {
        std::string name = parameter_name(p);
        if (name.empty()) return false;
        f.args.push_back(name);
    }
    f.expression = one_statement(rest.substr(close + 1), f);
    return true;
}

// The module's frame and its bus hand-over, as C that both TinyCC (the
// declarations) and the C++ compiler (the definitions) read.
const char* const HANDOVER_COMMENT =
    "/* The module works on its own copy of the register record, G, which the\n"
    "   module names so that the compiler reaches every field directly (the\n"
    "   recompiler's modules: a work record at a fixed address). P is the\n"
    "   device's record: G is copied in from it on entry and out to it on every\n"
    "   exit. The board's bus handlers read and may\n"
    "   change the cycle count (scheduler synchronisation, VPA timing), so\n"
    "   m_icount, m_access_to_be_redone and m_last_vpa_time are handed over to P\n"
    "   and back around every bus call. The copy, the bus calls and the\n"
    "   operations are compiled once with the core; the module declares them. */\n";

const char* const HANDOVER_DECLARATIONS =
    "void m68k_module_copy(R *d, const R *s);\n"
    "u16 m68k_module_read(R *g, R *p, u32 a, u16 m);\n"
    "void m68k_module_write(R *g, R *p, u32 a, u16 d, u16 m);\n"
    "#define copy_in() m68k_module_copy(&G, P)\n"
    "#define copy_out(n) (m68k_module_copy(P, &G), (n))\n";

// The bus accesses of ops.inc expand to these: the record s and the device P.
const char* const BUS_MACROS =
    "#define M68K_BUS_RD(s, a, m) m68k_module_read((s), P, (a), (m))\n"
    "#define M68K_BUS_WR(s, a, d, m) m68k_module_write((s), P, (a), (d), (m))\n";

// A word access's fast path in a module: where the address is even, lies in
// plain memory and the access leaves cycles over, neither its yield test nor
// its odd-address test can fire and the bus call is a load or a store, so
// the step is its other statements in order; elsewhere it is the call.
// M68K_DIRECT_OK tests at m_aob a program word read (kind 0: ROM, where code
// is; there only an address below the ROM's end, which m_aob then is
// itself), a data word read (1: ROM or RAM), a word write (2: RAM), a byte
// read (3: ROM or RAM) or a byte write (4: RAM); a word access also needs an
// even address. A word is reached by its byte offset (the word's address and
// the RAM mask are even). The tests are the record's (M68K_PLAIN_ROM,
// M68K_PLAIN_RAM in m68k_regs.inc), as the core makes them.
const char* const FAST_PATH_MACROS =
    "#define M68K_DIRECT_AT(s) ((s)->m_aob & 0xfffffe)\n"
    "#define M68K_DIRECT_IN_ROM(s) M68K_PLAIN_ROM(s, M68K_DIRECT_AT(s))\n"
    "#define M68K_DIRECT_OK(s, kind) (((kind) == 0 ? M68K_PLAIN_ROM(s, (s)->m_aob) : (kind) == 1 || (kind) == 3 ? "
    "M68K_DIRECT_IN_ROM(s) || M68K_PLAIN_RAM(s, M68K_DIRECT_AT(s)) : M68K_PLAIN_RAM(s, M68K_DIRECT_AT(s))) && "
    "((kind) >= 3 || !((s)->m_aob & 1)) && (s)->m_icount > 4)\n"
    "#define M68K_DIRECT_WORD(base, offset) (*(u16 *)((u8 *)(base) + (offset)))\n"
    "#define M68K_DIRECT_ROM(s) M68K_DIRECT_WORD((s)->m_direct_rom, (s)->m_aob)\n"
    "#define M68K_DIRECT_RAM_AT(s) M68K_DIRECT_WORD((s)->m_direct_ram, M68K_PLAIN_RAM_OFFSET(s, M68K_DIRECT_AT(s)))\n"
    "#define M68K_DIRECT_RD(s) (M68K_DIRECT_IN_ROM(s) ? M68K_DIRECT_WORD((s)->m_direct_rom, M68K_DIRECT_AT(s)) "
    ": M68K_DIRECT_RAM_AT(s))\n"
    "#define M68K_DIRECT_MERGE(s, d, m) (M68K_DIRECT_RAM_AT(s) = (u16)((M68K_DIRECT_RAM_AT(s) & ~(m)) | ((d) & (m))))\n";

// TinyCC runs on a little-endian host (x86-64): on a 32-bit field, setting a
// half or the low byte leaves the rest as it is, so it is a store of that
// part, which TinyCC writes as one instruction where the shifts and masks
// take six. A field of any other size keeps the core's form.
const char* const PART_STORES =
    "#undef set_16h\n#undef set_16l\n#undef set_8\n"
    "#define set_16h(r, v) (sizeof(r) == 4 ? (void)(*((u16 *)&(r) + 1) = (u16)(v)) "
    ": (void)((r) = (((r) & 0x0000ffffu) | (((u32)(v) & 0xffffu) << 16))))\n"
    "#define set_16l(r, v) (sizeof(r) == 4 ? (void)(*(u16 *)&(r) = (u16)(v)) "
    ": (void)((r) = (((r) & 0xffff0000u) | ((u32)(v) & 0xffffu))))\n"
    "#define set_8(r, v) (sizeof(r) == 4 ? (void)(*(u8 *)&(r) = (u8)(v)) : (void)((r) = (((r) & ~0xffu) | ((u32)(v) & 0xffu))))\n";

// A statement as an expression: without its semicolon.
std::string expression(std::string statement) {
    if (!statement.empty() && statement.back() == ';') statement.pop_back();
    return statement;
}

// The fast path of the access function made of body (its first node a bus
// step, the statements after it) as a comma expression, or "" where its
// access has no direct form: the statements of the bus step outside its
// tests with the bus call in its direct form, then the rest of body. kind:
// the test of M68K_DIRECT_OK.
std::string fast_path(const Seq& body, int& kind) {
    const Node& n = body.nodes.front();
    const AccessFunction& f = access_function(n.access);
    if (f.direct.empty()) return "";
    kind = f.direct_kind;
    const BusStatements b = bus_statements(n, Form::Full, true);
    std::vector<std::string> parts = b.setup;
    parts.push_back((f.read ? "S->m_edb = " : "") + f.direct + ";");
    for (size_t i = 1; i < b.access.size(); i++)
        parts.push_back(b.access[i].guard.empty() ? b.access[i].statement
                                                  : "(" + b.access[i].guard + ") ? (void)(" +
                                                        expression(b.access[i].statement) + ") : (void)0;");
    parts.insert(parts.end(), b.between.begin(), b.between.end());
    for (size_t i = 1; i < body.nodes.size(); i++)
        for (const std::string& s : node_statements(body.nodes[i], Form::Full)) parts.push_back(s);
    std::string expr;
    for (const std::string& s : parts) expr += expression(s) + ", ";
    return expr;
}

// The definitions of the hand-over: BUS_OUT and BUS_IN move the fields of
// handed_over_fields() between the module's copy g and the device p around
// a bus call; plain memory is reached as the core reaches it (m68k_regs.h).
std::string handover_definitions() {
    std::string out = "#define BUS_OUT(g, p) (", in = "#define BUS_IN(g, p) (";
    const std::vector<std::string>& f = handed_over_fields();
    for (size_t i = 0; i < f.size(); i++) {
        const std::string sep = i + 1 < f.size() ? ", " : ")\n";
        out += "(p)->" + f[i] + " = (g)->" + f[i] + sep;
        in += "(g)->" + f[i] + " = (p)->" + f[i] + sep;
    }
    return out + in +
           "void m68k_module_copy(m68k_regs *d, const m68k_regs *s) { memcpy(static_cast<void *>(d), s, sizeof *d); }\n"
           "u16 m68k_module_read(m68k_regs *g, m68k_regs *p, u32 a, u16 m)\n{\n\tu16 v;\n"
           "\tif(m68k_plain_rd(p, a, &v)) return v;\n\tBUS_OUT(g, p);\n"
           "\tv = p->m_bus_read16(p->m_bus_ctx, a, m);\n\tBUS_IN(g, p);\n\treturn v;\n}\n"
           "void m68k_module_write(m68k_regs *g, m68k_regs *p, u32 a, u16 d, u16 m)\n{\n"
           "\tif(m68k_plain_wr(p, a, d, m)) return;\n\tBUS_OUT(g, p);\n"
           "\tp->m_bus_write16(p->m_bus_ctx, a, d, m);\n\tBUS_IN(g, p);\n}\n";
}

const char* const HANDOVER_FUNCTIONS[] = {"m68k_module_copy", "m68k_module_read", "m68k_module_write"};

// A function that templates call: a bus step (acc_<name>(k) in templates:
// the access functions of the access kinds, then the blocks made as one
// call that begin with a bus step), or a run of statements (run_<name>(S),
// run_<name>(S, n) where an internal step's cycles are its number n).
struct ModuleCall {
    std::string name;
    Seq body;
    bool access;
    std::string symbol() const { return (access ? "m68k_acc_" : "m68k_run_") + name; }
    bool takes_number() const {
        for (const Node& n : body.nodes)
            if (n.kind == Kind::Idle) return true;
        return false;
    }
};

std::vector<ModuleCall> module_calls() {
    std::vector<ModuleCall> calls;
    for (const AccessFunction& f : access_functions()) calls.push_back({f.name, Seq{bus(f.access)}, true});
    for (bool access : {true, false})
        for (const BlockCall& b : block_calls())
            if (!b.body.nodes.empty() && (b.body.nodes.front().kind == Kind::Bus) == access)
                calls.push_back({b.name, b.body, access});
    return calls;
}

}  // namespace

const std::vector<std::string>& handed_over_fields() {
    static const std::vector<std::string> f = {"m_icount", "m_access_to_be_redone", "m_last_vpa_time"};
    return f;
}

std::string access_declarations() {
    std::string p = "/* A bus step with nothing of its own between its parts: the status word of\n"
                    "   its kind, the access, the cycles, the yield test and, for a word, the\n"
                    "   odd-address test; 1 when the instruction leaves. k is the resume number. */\n";
    const std::vector<ModuleCall> calls = module_calls();
    for (const ModuleCall& f : calls) {
        if (!f.access) continue;
        int kind = 0;
        const std::string fast = fast_path(f.body, kind);
        const std::string call = f.symbol() + "(S, P, (k))";
        p += "int " + f.symbol() + "(R *S, R *P, u32 k);\n#define acc_" + f.name + "(k) ";
        p += fast.empty() ? call + "\n"
                          : "(!(M68K_DIRECT_OK(S, " + std::to_string(kind) + ") && (" + fast + "1)) && " + call + ")\n";
    }
    p += "/* Statements that stand together in many templates, made as one call. */\n";
    for (const ModuleCall& r : calls) {
        if (r.access) continue;
        const bool n = r.takes_number();
        p += "void " + r.symbol() + (n ? "(R *S, u32 n);\n" : "(R *S);\n");
        p += "#define run_" + r.name + (n ? "(s, n) " : "(s) ") + r.symbol() + (n ? "((s), (n))\n" : "((s))\n");
    }
    return p;
}

Ops read_ops(const std::string& text, std::vector<std::string>& errors) {
    Ops ops;
    std::stringstream in(text);
    bool continued = false;  // inside a #define that goes on on the next line
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        if (continued || line.compare(0, 8, "#define ") == 0) {
            ops.macros += line + "\n";
            continued = !line.empty() && line.back() == '\\';
        } else if (line.compare(0, FUNCTION_START.size(), FUNCTION_START) == 0) {
            OpFunction f;
            if (read_head(line, f))
                ops.functions.push_back(f);
            else
                errors.push_back("m68k_ops.inc:" + std::to_string(number) + ": cannot read the function head");
        }
    }
    return ops;
}

std::string build_prelude(const Sources& src, const Ops& ops) {
    std::string p;
    p += "/* 68000 template prelude, generated by gen_m68k_templates from the core's micro-operation sources. */\n";
    p += "typedef unsigned char u8;\ntypedef unsigned short u16;\ntypedef unsigned int u32;\n"
         "typedef unsigned long long u64;\ntypedef signed char s8;\ntypedef short s16;\ntypedef int s32;\n"
         "typedef long long s64;\ntypedef unsigned char bool;\ntypedef unsigned char m68k_bool;\n"
         "#define true 1\n#define false 0\n";
    p += src.constants;
    p += src.regs;
    p += "typedef m68k_regs R;\n";
    p += HANDOVER_COMMENT;
    p += HANDOVER_DECLARATIONS;
    p += BUS_MACROS;
    p += FAST_PATH_MACROS;
    for (const OpFunction& f : ops.functions)
        p += f.expression.empty() ? f.ret + " " + f.name + "(" + f.params + ");\n"
                                  : "#define " + f.name + "(S) " + f.expression + "\n";
    p += ops.macros;
    p += src.names;
    p += PART_STORES;
    p += access_declarations();
    p += "#define S (&G)\n";
    return p;
}

std::string module_ops_source(const Ops& ops, const char* banner) {
    std::ostringstream c;
    c << banner
      << "// What the prelude of a compiled module declares: the copy and the bus\n"
         "// hand-over of a module, and every micro-operation as a function of its\n"
         "// own (the core's copies are inline). The recompiler gives them to\n"
         "// TinyCC by name from m68k_module_symbols.\n"
         "#include <cstring>\n\n"
         "#include \"m68000/m68k_regs.h\"\n"
         "#include \"m68000/m68k_template_names.inc\"\n"
         "#include \"m68000/recompiler/m68k_templates.h\"\n\n"
         "namespace {\n\n"
      << handover_definitions() << "#undef M68K_BUS_RD\n#undef M68K_BUS_WR\n" << BUS_MACROS << "\n";
    const std::vector<ModuleCall> calls = module_calls();
    for (const ModuleCall& f : calls)
        if (f.access)
            c << "int " << f.symbol() << "(m68k_regs *S, m68k_regs *P, u32 k)\n{\n"
              << print_access_function_body(f.body) << "\n}\n";
        else
            c << "void " << f.symbol() << (f.takes_number() ? "(m68k_regs *S, u32 n)\n{\n" : "(m68k_regs *S)\n{\n")
              << print_run_body(f.body) << "\n}\n";
    c << "\n";
    for (const OpFunction& f : ops.functions) {
        c << f.ret << " op_" << f.name << "(" << f.params << ") { " << (f.ret == "void" ? "" : "return ") << f.name
          << "(";
        for (size_t i = 0; i < f.args.size(); i++) c << (i ? ", " : "") << f.args[i];
        c << "); }\n";
    }
    c << "\n}  // namespace\n\nconst m68k_module_symbol m68k_module_symbols[] = {\n";
    for (const char* h : HANDOVER_FUNCTIONS) c << "    {\"" << h << "\", reinterpret_cast<const void*>(&" << h << ")},\n";
    for (const ModuleCall& f : calls)
        c << "    {\"" << f.symbol() << "\", reinterpret_cast<const void*>(&" << f.symbol() << ")},\n";
    for (const OpFunction& f : ops.functions)
        c << "    {\"" << f.name << "\", reinterpret_cast<const void*>(&op_" << f.name << ")},\n";
    c << "    {nullptr, nullptr},\n};\n";
    return c.str();
}

}  // namespace gen
