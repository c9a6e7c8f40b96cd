// Module generation: walks the program ROM from start addresses, writes one
// C source for the opcodes walked (prelude, one function per opcode made from
// its template, the table of those functions, setup and the entry m),
// compiles it in memory with TinyCC, links the walked instructions to one
// another in a table that the module's entry runs, and registers every
// instruction in the recompiler's per-word tables. The source grows with the
// opcodes walked, not with the instructions: what is per instruction is data.
#include <libtcc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "m68000/recompiler/m68k_recompiler.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

// ---- TinyCC

void* tcc_create() { return tcc_new(); }
void tcc_error_func(void* s, void* opaque, void (*sink)(void*, const char*)) {
    tcc_set_error_func(static_cast<TCCState*>(s), opaque, sink);
}
void tcc_options(void* s, const char* o) { tcc_set_options(static_cast<TCCState*>(s), o); }
int tcc_output(void* s, int type) { return tcc_set_output_type(static_cast<TCCState*>(s), type); }
void tcc_symbol_add(void* s, const char* name, const void* address) {
    tcc_add_symbol(static_cast<TCCState*>(s), name, address);
}
int tcc_compile(void* s, const char* src) { return tcc_compile_string(static_cast<TCCState*>(s), src); }
int tcc_relocate_owned(void* s) { return tcc_relocate(static_cast<TCCState*>(s), TCC_RELOCATE_AUTO); }
void* tcc_symbol(void* s, const char* name) { return tcc_get_symbol(static_cast<TCCState*>(s), name); }
void tcc_destroy(void* s) { tcc_delete(static_cast<TCCState*>(s)); }

constexpr int TCC_OUTPUT_TO_MEMORY = 1;
constexpr size_t MESSAGE_LIMIT = 1999;  // diagnostics kept while the text is no longer

// TinyCC's error callback: collects diagnostics up to just over the limit.
void tcc_error_sink(void* opaque, const char* message) {
    std::string* text = static_cast<std::string*>(opaque);
    if (text->size() > MESSAGE_LIMIT) return;
    *text += message;
    *text += '\n';
}

// ---- templates, cut at their placeholders once

// FIELD is the record pointer S before a field ("S->"): the opcode
// functions write "G." for it, the work record at its fixed address, which
// TinyCC parses without expanding S.
enum placeholder : u8 { LITERAL, RXA, RYA, RX, RY, NUM, END, FIELD };

bool identifier_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct piece {
    const char* text;
    u32 size;
    placeholder kind;
};

struct parsed_template {
    std::vector<piece> pieces;
    size_t literal_bytes = 0;
};

const std::vector<parsed_template>& parsed_templates() {
    static const std::vector<parsed_template> table = [] {
        static const struct {
            const char* spelling;
            placeholder kind;
        } names[] = {{"@RXA@", RXA}, {"@RYA@", RYA}, {"@RX@", RX}, {"@RY@", RY}, {"@N@", NUM}, {"@END@", END}};
        std::vector<parsed_template> t(M68K_TEMPLATE_COUNT);
        for (int s = 0; s < M68K_TEMPLATE_COUNT; s++) {
            const char* body = m68k_templates[s].body;
            if (!body) continue;
            parsed_template& p = t[s];
            const char* lit = body;
            for (const char* c = body; *c;) {
                placeholder kind = LITERAL;
                size_t len = 0;
                if (*c == '@') {
                    for (const auto& n : names)
                        if (strncmp(c, n.spelling, strlen(n.spelling)) == 0) {
                            kind = n.kind;
                            len = strlen(n.spelling);
                            break;
                        }
                } else if (c[0] == 'S' && c[1] == '-' && c[2] == '>' && (c == body || !identifier_char(c[-1]))) {
                    kind = FIELD;
                    len = 3;
                }
                if (kind == LITERAL) {
                    c++;
                    continue;
                }
                if (c > lit) p.pieces.push_back({lit, u32(c - lit), LITERAL});
                p.pieces.push_back({nullptr, 0, kind});
                c += len;
                lit = c;
            }
            const char* end = body + strlen(body);
            if (end > lit) p.pieces.push_back({lit, u32(end - lit), LITERAL});
            for (const piece& x : p.pieces) p.literal_bytes += x.size;
        }
        return t;
    }();
    return table;
}

// ---- source text

void put_hex(std::string& s, u32 v) {
    char buf[9];
    int n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    while (n) s += buf[--n];
}

void put_dec(std::string& s, u32 v) {
    char buf[11];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) s += buf[--n];
}

void put(std::string& s, const char* text) { s.append(text); }

// The function of an opcode: its template with register numbers from the
// opcode, the labels numbered 0 and the end label E. A template depends on
// nothing but its opcode, so instructions with one opcode share one
// function. Its fields are those of the work record G at its fixed address.
void put_opcode_function(std::string& s, const parsed_template& t, u16 opcode) {
    u32 rx = (opcode >> 9) & 7, ry = opcode & 7;
    put(s, "static void O");
    put_hex(s, opcode);
    put(s, "(void)\n{\n");
    for (const piece& p : t.pieces) {
        switch (p.kind) {
            case LITERAL: s.append(p.text, p.size); break;
            case RXA: if (rx == 7) put(s, "G.m_sp"); else put_dec(s, 8 + rx); break;
            case RYA: if (ry == 7) put(s, "G.m_sp"); else put_dec(s, 8 + ry); break;
            case RX: put_dec(s, rx); break;
            case RY: put_dec(s, ry); break;
            case NUM: s += '0'; break;
            case END: s += 'E'; break;
            case FIELD: put(s, "G."); break;
        }
    }
    put(s, "\nE:;\n}\n");
}

void set_error(char* err, size_t errsize, const std::string& text) {
    if (err && errsize) snprintf(err, errsize, "%s", text.c_str());
}

// The module declares m68k_insn_link as struct X with the same fields in
// the same order; its code reads them where the host's layout puts them.
static_assert(sizeof(m68k_insn_link) == 40 && offsetof(m68k_insn_link, next) == 8 &&
                  offsetof(m68k_insn_link, jump) == 16 && offsetof(m68k_insn_link, next_pc) == 24 &&
                  offsetof(m68k_insn_link, jump_pc) == 28 && offsetof(m68k_insn_link, state) == 32 &&
                  offsetof(m68k_insn_link, opcode) == 34,
              "the module's struct X has this layout on x86-64");

using setup_fn = void (*)(const m68k_module_dispatch* dispatch, m68k_insn_link* links, const unsigned short* functions,
                          unsigned count);

// A module's entry: the device's record copied into the work record, the
// instructions run from link k on along their links, the record copied
// back. An instruction entered in another state than its own (an exception,
// an interrupt or trace is due) runs nothing; one that used up the cycles or
// stopped in the middle ends the run; an address off the links is looked up
// in MODS and ENTS, within this module only. Returns the number of
// instructions started.
int run_links(const m68k_module_dispatch* d, m68k_regs* device, s32 k) {
    m68k_module_work* w = d->work;
    m68k_regs& g = w->regs;
    w->device = device;
    memcpy(static_cast<void*>(&g), device, sizeof g);
    const m68k_insn_link* x = d->links.data() + k;
    int n = 0;
    for (;;) {
        if (g.m_inst_state != x->state) break;
        M68K_START_INSTRUCTION(&g, x->opcode);
        x->run();
        n++;
        if (g.m_icount <= 0 || g.m_inst_substate) break;
        const u32 pc = g.m_pc;
        if (pc == x->next_pc) {
            x = x->next;
        } else if (pc == x->jump_pc) {
            x = x->jump;
        } else {
            const u32 a = pc - 2;
            if (a >= d->rom_length || d->mods[a >> 1] != d->me) break;
            x = d->links.data() + d->ents[a >> 1];
        }
    }
    memcpy(static_cast<void*>(device), &g, sizeof g);
    return n;
}

// With PGM_RECOMP_DUMP set, the module's source goes to moduleN.c there.
void dump_module(const std::string& src, size_t number) {
    const char* dump = getenv("PGM_RECOMP_DUMP");
    if (!dump || !*dump) return;
    std::string path = std::string(dump) + "/module" + std::to_string(number) + ".c";
    if (FILE* f = fopen(path.c_str(), "w")) {
        fwrite(src.data(), 1, src.size(), f);
        fclose(f);
    }
}

}  // namespace

const m68k_tcc_api m68k_libtcc = {tcc_create,  tcc_error_func,     tcc_options, tcc_output, tcc_symbol_add,
                                  tcc_compile, tcc_relocate_owned, tcc_symbol,  tcc_destroy};

// The links of the instructions, in address order (the index that ENTS
// holds): each leads on to the instruction that follows in the program and
// to its static target where the walk took them, else back to itself. Gives
// the opcodes walked, sorted, and the place of each link's opcode in them.
void m68k_recompiler::link_walked(const std::vector<m68k_walk_record>& records, std::vector<m68k_insn_link>& links,
                                  std::vector<u16>& opcodes, std::vector<u16>& functions) const {
    links.resize(records.size());
    functions.resize(records.size());
    opcodes.clear();
    opcodes.reserve(records.size());
    for (const m68k_walk_record& r : records) opcodes.push_back(rom_words[r.address >> 1]);
    std::sort(opcodes.begin(), opcodes.end());
    opcodes.erase(std::unique(opcodes.begin(), opcodes.end()), opcodes.end());
    // The link of a walked address (records are sorted by address).
    auto link_at = [&](u32 t) -> m68k_insn_link* {
        if (t + 1 >= rom_length || (t & 1) || !walk_marks[t >> 1]) return nullptr;
        auto at = std::lower_bound(records.begin(), records.end(), t,
                                   [](const m68k_walk_record& r, u32 a) { return r.address < a; });
        return &links[size_t(at - records.begin())];
    };
    for (size_t i = 0; i < records.size(); i++) {
        const m68k_walk_record& r = records[i];
        m68k_insn_link& l = links[i];
        u16 opcode = rom_words[r.address >> 1];
        functions[i] = u16(std::lower_bound(opcodes.begin(), opcodes.end(), opcode) - opcodes.begin());
        l.state = decode_table[opcode];
        l.opcode = opcode;
        l.next = l.jump = &l;
        l.next_pc = l.jump_pc = r.address + 2;
        const u32 next = r.address + u32(r.flow.length);
        m68k_insn_link* to = nullptr;
        if (r.flow.continues)
            to = i + 1 < records.size() && records[i + 1].address == next ? &links[i + 1] : link_at(next);
        if (to) {
            l.next = to;
            l.next_pc = next + 2;
        }
        if (r.flow.count && (to = link_at(r.flow.targets[0]))) {
            l.jump = to;
            l.jump_pc = r.flow.targets[0] + 2;
        }
    }
}

// The source text of a module: the functions of the opcodes walked, their
// table F, setup (which gives each link the function of its opcode) and the
// entry m, which runs the links.
std::string m68k_recompiler::module_source(const std::vector<u16>& opcodes) const {
    const std::vector<parsed_template>& templates = parsed_templates();
    size_t estimate = strlen(m68k_prelude) + 2048 + opcodes.size() * 16;
    for (u16 op : opcodes) estimate += templates[decode_table[op]].literal_bytes + 64;
    std::string src;
    src.reserve(estimate);
    src = m68k_prelude;
    put(src, "typedef struct X X;\nstruct X { void (*run)(void); const X *next; const X *jump; u32 next_pc; u32 jump_pc; u16 state; u16 opcode; };\n"
             "int m68k_run_links(const void *d, R *p, int k);\nstatic const void *D;\n");
    // G and P name the work record's fields by their absolute addresses (below
    // 2 GiB, so one instruction reaches each).
    put(src, "#define G (*(R *)0x");
    put_hex(src, u32(uintptr_t(&work_record->regs)));
    put(src, ")\n#define P (*(R **)0x");
    put_hex(src, u32(uintptr_t(&work_record->device)));
    put(src, ")\n");
    if (!plain_memory) put(src, "#undef M68K_DIRECT_OK\n#define M68K_DIRECT_OK(s, w) 0\n");
    for (u16 op : opcodes) put_opcode_function(src, templates[decode_table[op]], op);
    put(src, "static void (*const F[])(void) = {\n");
    for (u16 op : opcodes) {
        put(src, "O");
        put_hex(src, op);
        put(src, ",\n");
    }
    put(src, "};\n");
    put(src, "void setup(const void *d, X *xs, const unsigned short *f, unsigned count)\n{\nunsigned i;\nD = d;\n"
             "for(i = 0; i < count; i++) xs[i].run = F[f[i]];\n}\n"
             "int m(R *p, int k)\n{\nreturn m68k_run_links(D, p, k);\n}\n");
    return src;
}

// Compiles src (emptied here, before the code is placed) into memory and
// finds its entry m and its setup. Returns the TinyCC state that owns the
// code, or null with the sentence in err.
void* m68k_recompiler::build_module(std::string& src, void** entry, void** setup, char* err, size_t errsize) const {
    void* state = tcc->create();
    if (!state) {
        set_error(err, errsize, M68K_RECOMP_ERR_TCC_START);
        return nullptr;
    }
    std::string messages;
    tcc->set_error_func(state, &messages, tcc_error_sink);
    tcc->set_options(state, "-nostdlib -nostdinc");
    tcc->set_output_type(state, TCC_OUTPUT_TO_MEMORY);
    for (const m68k_module_symbol* f = m68k_module_symbols; f->name; f++) tcc->add_symbol(state, f->name, f->address);
    tcc->add_symbol(state, "m68k_run_links", reinterpret_cast<const void*>(&run_links));
    int compiled = tcc->compile_string(state, src.c_str());
    std::string().swap(src);
    if (compiled < 0 || tcc->relocate(state) < 0) {
        set_error(err, errsize, M68K_RECOMP_ERR_TCC_PREFIX + messages);
        tcc->destroy(state);
        return nullptr;
    }
    *entry = tcc->get_symbol(state, "m");
    *setup = tcc->get_symbol(state, "setup");
    if (!*entry || !*setup) {
        set_error(err, errsize, M68K_RECOMP_ERR_NO_ENTRY);
        tcc->destroy(state);
        return nullptr;
    }
    return state;
}

// The module takes its place: its links get their functions and their
// tables, and every instruction its module and index.
void m68k_recompiler::register_module(void* state, void* entry, void* setup,
                                      std::unique_ptr<m68k_module_dispatch> dispatch,
                                      const std::vector<u16>& functions,
                                      const std::vector<m68k_walk_record>& records) {
    const u16 number = u16(modules.size() + 1);
    dispatch->mods = MODS.data();
    dispatch->ents = ENTS.data();
    dispatch->me = number;
    dispatch->rom_length = rom_length;
    dispatch->work = work_record;
    std::vector<m68k_insn_link>& links = dispatch->links;
    reinterpret_cast<setup_fn>(setup)(dispatch.get(), links.data(), functions.data(), unsigned(links.size()));
    modules.push_back({state, reinterpret_cast<compiled_block_fn>(entry), std::move(dispatch)});
    for (size_t i = 0; i < records.size(); i++) {
        MODS[records[i].address >> 1] = number;
        ENTS[records[i].address >> 1] = u32(i);
    }
    compiled_insns += u32(records.size());
}

bool m68k_recompiler::compile(const u32* starts, size_t count, char* err, size_t errsize) {
    if (modules.size() >= M68K_MAX_MODULES) {
        set_error(err, errsize, M68K_RECOMP_ERR_TOO_MANY_MODULES);
        return false;
    }
    if (!rom_words || !decode_table) return true;
    if (!work_record && !(work_record = m68k_alloc_module_work())) {
        set_error(err, errsize, M68K_RECOMP_ERR_NO_WORK_RECORD);
        return false;
    }

    // The walk marks what it takes in walk_marks; the marks are cleared again
    // before returning, so the array serves every compile.
    std::vector<m68k_walk_record> records;
    struct clear_marks {
        std::vector<u8>& marks;
        std::vector<m68k_walk_record>& records;
        ~clear_marks() {
            for (const m68k_walk_record& r : records) marks[r.address >> 1] = 0;
        }
    } clear_on_return{walk_marks, records};
    walk(starts, count, records);
    if (records.empty()) return true;

    auto dispatch = std::make_unique<m68k_module_dispatch>();
    std::vector<u16> opcodes, functions;
    link_walked(records, dispatch->links, opcodes, functions);

    std::string src = module_source(opcodes);
    dump_module(src, modules.size());
    auto t0 = std::chrono::steady_clock::now();
    void *entry = nullptr, *setup = nullptr;
    void* state = build_module(src, &entry, &setup, err, errsize);
    if (!state) return false;
    register_module(state, entry, setup, std::move(dispatch), functions, records);
    compile_ms += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                             .count()) / 1e6;
    return true;
}
