// The recompiler record: its per-word tables, the compiled-code lookup that
// the 68000 core calls before every instruction, the seed compile at
// power-on and the compile of missed addresses after each frame.
#include "m68000/recompiler/m68k_recompiler.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#ifndef M68K_RECOMP_CHECK_HANDOVER_DEFAULT
#define M68K_RECOMP_CHECK_HANDOVER_DEFAULT 0
#endif

namespace {

constexpr int FIRST_VECTOR = 1;  // vector 0 is the initial stack pointer
constexpr int LAST_VECTOR = 63;

// ---- hand-over check
// Compiled code works on its own copy of the register record and gives the
// device only m_icount, m_access_to_be_redone and m_last_vpa_time around a
// bus call; any other field that a bus callback changes would be
// overwritten when the module returns. The check puts itself between the
// module and the bus and compares the device record around every call.

struct handover_check {
    compiled_block_fn block = nullptr;
    m68k_regs* regs = nullptr;
    u16 (*read16)(void*, u32, u16) = nullptr;
    void (*write16)(void*, u32, u16, u16) = nullptr;
    void* context = nullptr;
};

handover_check current_check;  // one thread; the 68000 is not re-entered from its bus

bool handed_over(size_t offset) {
    struct span {
        size_t at, size;
    };
    static const span fields[] = {
        {offsetof(m68k_regs, m_icount), sizeof(s32)},
        {offsetof(m68k_regs, m_access_to_be_redone), sizeof(m68k_bool)},
        {offsetof(m68k_regs, m_last_vpa_time), sizeof(u64)},
    };
    for (const span& f : fields)
        if (offset >= f.at && offset < f.at + f.size) return true;
    return false;
}

void compare_around_bus(const m68k_regs& before, const m68k_regs* after) {
    const u8* a = reinterpret_cast<const u8*>(&before);
    const u8* b = reinterpret_cast<const u8*>(after);
    for (size_t i = 0; i < sizeof(m68k_regs); i++)
        if (a[i] != b[i] && !handed_over(i)) {
            fprintf(stderr,
                    "68000 recompiler: a bus callback changed byte %zu of the register record while compiled code "
                    "ran; compiled code would lose that change\n",
                    i);
            abort();
        }
}

u16 checked_read16(void* context, u32 address, u16 mask) {
    handover_check* c = static_cast<handover_check*>(context);
    m68k_regs before;
    memcpy(static_cast<void*>(&before), c->regs, sizeof before);
    u16 v = c->read16(c->context, address, mask);
    compare_around_bus(before, c->regs);
    return v;
}

void checked_write16(void* context, u32 address, u16 data, u16 mask) {
    handover_check* c = static_cast<handover_check*>(context);
    m68k_regs before;
    memcpy(static_cast<void*>(&before), c->regs, sizeof before);
    c->write16(c->context, address, data, mask);
    compare_around_bus(before, c->regs);
}

s32 checked_block(m68k_regs* regs, s32 entry) {
    handover_check& c = current_check;
    c.regs = regs;
    c.read16 = regs->m_bus_read16;
    c.write16 = regs->m_bus_write16;
    c.context = regs->m_bus_ctx;
    regs->m_bus_read16 = checked_read16;
    regs->m_bus_write16 = checked_write16;
    regs->m_bus_ctx = &c;
    s32 n = c.block(regs, entry);
    regs->m_bus_read16 = c.read16;
    regs->m_bus_write16 = c.write16;
    regs->m_bus_ctx = c.context;
    return n;
}

// The 24-bit address in exception vector n, or ~0 when it lies beyond the
// ROM; a word that lies beyond the ROM counts as 0.
u32 vector_target(const m68k_recompiler& r, int n) {
    auto word = [&r](u32 a) -> u32 { return a + 1 < r.rom_length ? r.rom_words[a >> 1] : 0; };
    u32 a = u32(n) * 4;
    return (word(a) & 0xff) << 16 | word(a + 2);
}

}  // namespace

m68k_recompiler::m68k_recompiler() : check_handover(M68K_RECOMP_CHECK_HANDOVER_DEFAULT != 0) {}

m68k_recompiler::~m68k_recompiler() {
    destroy();
    m68k_free_module_work(work_record);
}

m68k_module_work* m68k_alloc_module_work() {
    constexpr uintptr_t LIMIT = uintptr_t(1) << 31;  // addresses TinyCC writes as a signed 32-bit displacement
#ifdef MAP_32BIT
    void* p = mmap(nullptr, sizeof(m68k_module_work), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                   -1, 0);
#else
    // Hosts without MAP_32BIT: ask for low memory by hint; the kernel may place
    // it elsewhere, which the test below refuses.
    void* p = mmap(reinterpret_cast<void*>(uintptr_t(0x40000000)), sizeof(m68k_module_work), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    if (p == MAP_FAILED) return nullptr;
    if (uintptr_t(p) + sizeof(m68k_module_work) > LIMIT) {
        munmap(p, sizeof(m68k_module_work));
        return nullptr;
    }
    return new (p) m68k_module_work();
}

void m68k_free_module_work(m68k_module_work* work) {
    if (work) munmap(work, sizeof(m68k_module_work));
}

void m68k_recompiler::reset(const u16* rom, u32 length, const u16* table) {
    for (m68k_module& m : modules)
        if (m.tcc_state) tcc->destroy(m.tcc_state);
    modules.clear();
    // Only whole words are ROM: an odd length is taken as the even one below
    // it, so that no table is read past its end.
    if (!rom) length = 0;
    length &= ~1u;
    rom_words = rom;
    rom_length = length;
    decode_table = table;
    size_t words = length / 2;
    MODS.assign(words, 0);
    ENTS.resize(words, 0);
    given_up.assign(words, 0);
    walk_marks.assign(words, 0);
    misses.clear();
    misses.reserve(M68K_MAX_MISSES);
    compiled_insns = 0;
    compile_ms = 0;
}

void m68k_recompiler::destroy() {
    reset(nullptr, 0, nullptr);
    MODS = std::vector<u16>();
    ENTS = std::vector<u32>();
    given_up = std::vector<u8>();
    walk_marks = std::vector<u8>();
    misses = std::vector<u32>();
    modules = std::vector<m68k_module>();
}

compiled_block_fn m68k_recompiler::lookup(void* context, u32 pc, s32* entry) {
    m68k_recompiler* r = static_cast<m68k_recompiler*>(context);
    if ((pc & 1) || pc >= r->rom_length) return nullptr;
    u32 i = pc >> 1;
    if (u16 m = r->MODS[i]) {
        *entry = s32(r->ENTS[i]);
        compiled_block_fn block = r->modules[m - 1].entry;
        if (block) {
            if (!r->check_handover) return block;
            current_check.block = block;
            return checked_block;
        }
    }
    if (r->given_up[i] || r->misses.size() >= M68K_MAX_MISSES) return nullptr;
    r->misses.push_back(pc);
    return nullptr;
}

bool m68k_recompiler::compile_seeds(const u32* entries, size_t count, char* err, size_t errsize) {
    std::vector<u32> starts(entries, entries + count);
    for (int n = FIRST_VECTOR; n <= LAST_VECTOR; n++) {
        u32 t = vector_target(*this, n);
        if (!(t & 1) && t < rom_length) starts.push_back(t);
    }
    return compile(starts.data(), starts.size(), err, errsize);
}

bool m68k_recompiler::compile_misses(char* err, size_t errsize) {
    std::vector<u32> pending;
    pending.swap(misses);
    misses.reserve(M68K_MAX_MISSES);
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    pending.erase(std::remove_if(pending.begin(), pending.end(), [this](u32 a) { return MODS[a >> 1] != 0; }),
                  pending.end());
    if (pending.empty()) return true;
    if (!compile(pending.data(), pending.size(), err, errsize)) return false;
    for (u32 a : pending)
        if (MODS[a >> 1] == 0) given_up[a >> 1] = 1;
    return true;
}
