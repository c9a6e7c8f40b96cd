// The template bodies, compiled by TinyCC behind the prelude, against the
// full handlers: for every built instruction state (with register fields
// taken at random and once with 7, so that A7 means the active stack
// pointer), the compiled instruction makes the same bus accesses and leaves
// the same register record as the full handler, also when the slice ends at
// any one of its accesses, with or without a redo request.
#include <gtest/gtest.h>
#include <libtcc.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_templates.h"

namespace {

// A 16 MB bus whose unwritten words are a hash of their address, with a log
// of every access, and an optional stop at one access (as in test_machine).
struct hash_bus {
    m68000_cpu* cpu = nullptr;
    std::map<u32, u16> written;
    std::vector<u64> log;  // (kind << 56) | (mask << 40) | (data << 24) | address
    int stop_at = -1;
    bool stop_redo = false;

    static u16 word_at(u32 a) {
        u32 h = a * 0x9e3779b1u;
        h ^= h >> 15;
        h *= 0x85ebca6bu;
        return u16(h ^ (h >> 13));
    }
    u16 peek(u32 a) const {
        auto it = written.find(a & 0xfffffe);
        return it != written.end() ? it->second : word_at(a & 0xfffffe);
    }
    void note(u64 kind, u32 a, u16 d, u16 m) {
        if (int(log.size()) == stop_at) {
            if (stop_redo) {
                cpu->m_icount = 0;
                cpu->m_access_to_be_redone = 1;
            } else {
                cpu->m_icount = 4;
            }
        }
        log.push_back(kind << 56 | u64(m) << 40 | u64(d) << 24 | a);
    }
    static u16 read16(void* ctx, u32 a, u16 m) {
        hash_bus* b = static_cast<hash_bus*>(ctx);
        u16 v = b->peek(a);
        b->note(1, a, v, m);
        return v;
    }
    static void write16(void* ctx, u32 a, u16 d, u16 m) {
        hash_bus* b = static_cast<hash_bus*>(ctx);
        u16 old = b->peek(a);
        b->written[a & 0xfffffe] = u16((old & ~m) | (d & m));
        b->note(2, a, d, m);
    }
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// A template with its placeholders filled for the opcode at address pc.
std::string instantiate(const char* body, u16 opcode, u32 pc) {
    unsigned rx = (opcode >> 9) & 7, ry = opcode & 7;
    char n[16];
    snprintf(n, sizeof n, "%X", pc);
    auto areg = [](unsigned r) { return r == 7 ? std::string("S->m_sp") : std::to_string(8 + r); };
    std::string s = replace_all(body, "@RXA@", areg(rx));
    s = replace_all(s, "@RYA@", areg(ry));
    s = replace_all(s, "@RX@", std::to_string(rx));
    s = replace_all(s, "@RY@", std::to_string(ry));
    s = replace_all(s, "@END@", std::string("E") + n);
    return replace_all(s, "@N@", n);
}

struct instance {
    int state;
    u16 opcode;
};

using block_fn = int (*)(m68k_regs*);

struct tcc_module {
    TCCState* tcc = nullptr;
    std::string errors;
    ~tcc_module() {
        if (tcc) tcc_delete(tcc);
    }
};

void collect_error(void* opaque, const char* msg) {
    static_cast<tcc_module*>(opaque)->errors += std::string(msg) + "\n";
}

constexpr u32 PC = 0x1000;

// The register record an instance starts from: noise everywhere, then the
// prefetch arrangement at PC and sane values in the fields that index.
void prepare(m68000_cpu& c, u16 opcode, int state, u32 seed) {
    m68k_regs& r = c;
    const u16* table = r.m_decode_table;
    auto rd = r.m_bus_read16;
    auto wr = r.m_bus_write16;
    void* ctx = r.m_bus_ctx;
    u8* bytes = reinterpret_cast<u8*>(&r);
    for (size_t i = 0; i < offsetof(m68k_regs, m_decode_table); i++) bytes[i] = u8(hash_bus::word_at(seed * 977u + u32(i)));
    r.m_decode_table = table;
    r.m_bus_read16 = rd;
    r.m_bus_write16 = wr;
    r.m_bus_ctx = ctx;
    r.m_disable_interrupt_callback = 0;
    r.m_access_to_be_redone = 0;
    r.m_sr &= SR_CCR | SR_SR;
    m68k_update_user_super(&r);
    r.m_movems %= 17;
    r.m_int_next_state = (seed & 1) ? 0x05000004 : 0;
    r.m_next_state = (seed & 2) ? S_TRACE : 0;
    r.m_ir = r.m_ird = r.m_irdi = opcode;
    r.m_irc = r.m_dbin = hash_bus::word_at(PC + 2);
    r.m_pc = PC + 2;
    r.m_au = PC + 4;
    r.m_ipc = PC;
    r.m_inst_state = u16(state);
    r.m_inst_substate = 0;
}

struct outcome {
    std::vector<u8> regs;
    std::vector<u64> log;
    bool operator==(const outcome& o) const { return regs == o.regs && log == o.log; }
};

outcome run_one(m68000_cpu& c, hash_bus& bus, const instance& in, u32 seed, block_fn compiled, int stop_at,
                bool redo) {
    bus.written.clear();
    bus.written[PC] = in.opcode;
    bus.log.clear();
    bus.stop_at = stop_at;
    bus.stop_redo = redo;
    prepare(c, in.opcode, in.state, seed);
    c.m_icount = 1000;
    if (compiled)
        compiled(&c);
    else
        full_handlers[in.state](c);
    state_writer w;
    c.save_state(w);
    return outcome{w.data, bus.log};
}

TEST(M68kTemplateRun, CompiledTemplatesDoWhatTheFullHandlersDo) {
    auto cpu = std::make_unique<m68000_cpu>();
    hash_bus bus;
    bus.cpu = cpu.get();
    cpu->init();
    cpu->bus.read16 = hash_bus::read16;
    cpu->bus.write16 = hash_bus::write16;
    cpu->bus.context = &bus;
    cpu->start();

    // Two opcodes per state: random register fields, and both fields 7.
    std::vector<instance> instances;
    for (const decode_record* r = decode_records; r->mask; r++) {
        if (r->state < 10 || !m68k_templates[r->state].body) continue;
        u16 free_bits = u16(~r->mask);
        u16 picks[2] = {u16(r->value | (hash_bus::word_at(r->state) & free_bits)), u16(r->value | (0x0e07 & free_bits))};
        for (u16 op : picks)
            if (cpu->decode_table[op] == r->state) instances.push_back({r->state, op});
    }
    ASSERT_GT(instances.size(), 500u);

    std::string src = m68k_prelude;
    for (size_t i = 0; i < instances.size(); i++) {
        char end[16];
        snprintf(end, sizeof end, "E%X", unsigned(PC));
        src += "int block_" + std::to_string(i) + "(R *regs)\n{\n\tP = regs;\n\tcopy_in();\n" +
               instantiate(m68k_templates[instances[i].state].body, instances[i].opcode, PC) + "\n" + end +
               ":\n\treturn copy_out(1);\n}\n";
    }
    tcc_module mod;
    mod.tcc = tcc_new();
    ASSERT_NE(mod.tcc, nullptr);
    tcc_set_error_func(mod.tcc, &mod, collect_error);
    tcc_set_options(mod.tcc, "-nostdlib -nostdinc");
    tcc_set_output_type(mod.tcc, TCC_OUTPUT_MEMORY);
    ASSERT_EQ(tcc_compile_string(mod.tcc, src.c_str()), 0) << mod.errors;
#ifdef TCC_RELOCATE_AUTO
    ASSERT_GE(tcc_relocate(mod.tcc, TCC_RELOCATE_AUTO), 0) << mod.errors;
#else
    ASSERT_GE(tcc_relocate(mod.tcc), 0) << mod.errors;
#endif

    int failures = 0;
    for (size_t i = 0; i < instances.size() && failures < 10; i++) {
        const instance& in = instances[i];
        std::string sym = "block_" + std::to_string(i);
        block_fn fn = reinterpret_cast<block_fn>(tcc_get_symbol(mod.tcc, sym.c_str()));
        ASSERT_NE(fn, nullptr) << sym;
        for (u32 seed = 0; seed < 4; seed++) {
            u32 s = seed + u32(i) * 4;
            outcome ref = run_one(*cpu, bus, in, s, nullptr, -1, false);
            char op[8];
            snprintf(op, sizeof op, "%04x", unsigned(in.opcode));
            std::string what = std::string(m68k_state_names[in.state]) + " opcode " + op + " seed " + std::to_string(s);
            if (!(run_one(*cpu, bus, in, s, fn, -1, false) == ref)) {
                ADD_FAILURE() << what;
                failures++;
                continue;
            }
            for (int stop = 0; stop < int(ref.log.size()); stop++)
                for (bool redo : {false, true}) {
                    outcome a = run_one(*cpu, bus, in, s, nullptr, stop, redo);
                    outcome b = run_one(*cpu, bus, in, s, fn, stop, redo);
                    if (!(a == b)) {
                        ADD_FAILURE() << what << " stopped at access " << stop << (redo ? " (redo)" : "");
                        failures++;
                    }
                }
        }
    }
}

}  // namespace
