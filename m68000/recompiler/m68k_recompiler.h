// The 68000 recompiler: walks the program ROM from start addresses, writes
// the opcodes walked as one C module from the template table and links the
// walked instructions as data, compiles the module in memory with TinyCC and
// answers the core's compiled-code lookup.
//
// How a board drives it (one thread; never while the 68000 runs):
//   power-on:  rec.reset(rom_words, rom_length, cpu.decode_table);
//              ok = rec.compile_seeds(entries, count, err, sizeof err);
//              if ok: cpu.compiled_lookup = m68k_recompiler::lookup;
//                     cpu.compiled_lookup_context = &rec;
//              else:  log err, run on the interpreter, try again at the next
//                     power-on.
//   each frame: if the hook is installed and !rec.misses.empty():
//              if !rec.compile_misses(err, sizeof err): remove the hook and
//              run on the interpreter until the game is loaded again.
// A failed call writes one of M68K_RECOMP_ERR_* (or "TinyCC: " followed by
// TinyCC's diagnostics) into err and leaves the tables as they were.
//
// Compiled code bakes in register numbers from rom_words, so the bus must
// return rom_words for every address below rom_length. TinyCC keeps global
// state: compile on one thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "m68000/m68000.h"

// What the walk needs to know of one instruction (get_insn_flow).
struct insn_flow_t {
    s32 length = 0;     // bytes, 2-10; 0: not an instruction the walk can follow
    u8 continues = 1;   // execution can go on at address + length
    s32 count = 0;      // static targets: 0 or 1
    u32 targets[2] = {0, 0};
};

// Length, fall-through and static target of the instruction at address;
// ext holds the four words after the opcode (0 where beyond the ROM).
insn_flow_t get_insn_flow(u32 address, u16 opcode, const u16 ext[4]);

// One instruction the walk took.
struct m68k_walk_record {
    u32 address;
    insn_flow_t flow;
};
// base plus the extension bytes of one effective-address operand (mode and
// register as in the opcode, size 1, 2 or 4); 0 for mode 7 registers 5-7.
int ea_length(int base, int mode, int reg, int size);

// The sentences of the failures (the TinyCC ones are followed by its
// diagnostics where the text says so).
#define M68K_RECOMP_ERR_TOO_MANY_MODULES "too many modules"
#define M68K_RECOMP_ERR_TCC_START "TinyCC could not start"
#define M68K_RECOMP_ERR_TCC_PREFIX "TinyCC: "
#define M68K_RECOMP_ERR_NO_ENTRY "TinyCC: no entry symbol"
#define M68K_RECOMP_ERR_NO_WORK_RECORD "no memory below 2 GiB for the registers of compiled code"

constexpr size_t M68K_MAX_MODULES = 65000;
constexpr size_t M68K_MAX_MISSES = 4096;

// The TinyCC calls the recompiler makes; tests replace them to inject
// failures.
struct m68k_tcc_api {
    void* (*create)();
    void (*set_error_func)(void* state, void* opaque, void (*sink)(void* opaque, const char* message));
    void (*set_options)(void* state, const char* options);
    int (*set_output_type)(void* state, int type);
    void (*add_symbol)(void* state, const char* name, const void* address);
    int (*compile_string)(void* state, const char* source);
    int (*relocate)(void* state);  // into memory the library owns
    void* (*get_symbol)(void* state, const char* name);
    void (*destroy)(void* state);
};
extern const m68k_tcc_api m68k_libtcc;

// One compiled instruction as its module's dispatch runs it: when the
// record is in the instruction's state, m_ipc and m_irdi are latched and the
// function of its opcode runs; then, unless the cycles are used up or the
// instruction stopped in the middle, next_pc or jump_pc equal to m_pc (the
// address of the instruction that follows, plus 2) leads to next or jump,
// and any other m_pc is looked up in MODS and ENTS. A link with nowhere to
// go leads back to the instruction itself (its own address plus 2), which
// is where that m_pc is. The module declares the same record.
struct m68k_insn_link {
    void (*run)();
    const m68k_insn_link* next;  // the instruction that follows in the program
    const m68k_insn_link* jump;  // the instruction at the static target
    u32 next_pc;
    u32 jump_pc;
    u16 state;
    u16 opcode;
};

struct m68k_module_work;

// What a module's entry runs on besides its code: its instructions' links by
// their index (ENTS) and the tables an address outside the links is looked
// up in. It stays in one place for the module's life.
struct m68k_module_dispatch {
    std::vector<m68k_insn_link> links;
    const u16* mods = nullptr;
    const u32* ents = nullptr;
    u16 me = 0;  // this module's number
    u32 rom_length = 0;
    m68k_module_work* work = nullptr;
};

struct m68k_module {
    void* tcc_state = nullptr;  // owned; deleting it frees the code
    compiled_block_fn entry = nullptr;
    std::unique_ptr<m68k_module_dispatch> dispatch;
};

// What compiled code works on: its copy of the register record and the
// device's record it came from. It lies below 2 GiB, and the modules name
// its fields by their absolute addresses, which TinyCC reaches in one
// instruction each.
struct m68k_module_work {
    m68k_regs regs;
    m68k_regs* device;
};
// A work record below 2 GiB, or null; freed by m68k_free_module_work.
m68k_module_work* m68k_alloc_module_work();
void m68k_free_module_work(m68k_module_work* work);

struct m68k_recompiler {
    const u16* rom_words = nullptr;   // host order; word i = bytes 2i (high) and 2i + 1
    u32 rom_length = 0;               // bytes
    const u16* decode_table = nullptr;
    std::vector<u16> MODS;            // per ROM word: module number (index + 1), 0 = none
    std::vector<u32> ENTS;            // per ROM word: the instruction's index in that module's links
    std::vector<u8> given_up;         // per ROM word: a missed start that compiled to nothing
    std::vector<m68k_module> modules;
    std::vector<u32> misses;          // addresses run without compiled code this frame
    u32 compiled_insns = 0;
    double compile_ms = 0;

    // The bus names plain memory (m68000_bus::direct_*): each word access of
    // a module first tests for it and loads or stores the word in place.
    // Without it the accesses are calls. Either way the module behaves the
    // same; the tests cost a bus that names none a little time.
    bool plain_memory = false;

    const m68k_tcc_api* tcc = &m68k_libtcc;
    std::vector<u8> walk_marks;       // scratch of compile: the walked set
    m68k_module_work* work_record = nullptr;  // made by the first compile; every module names it
    // Catch a bus callback that changes a 68000 field other than the three
    // that compiled code hands over (the change would be lost). On in debug
    // builds.
    bool check_handover;

    m68k_recompiler();
    ~m68k_recompiler();
    m68k_recompiler(const m68k_recompiler&) = delete;
    m68k_recompiler& operator=(const m68k_recompiler&) = delete;

    // Deletes every module and empties the tables; then works on rom
    // (length bytes) with the core's decode table.
    void reset(const u16* rom, u32 length, const u16* decode_table);
    // Deletes every module and frees the tables.
    void destroy();

    // The core's compiled_lookup_fn (context: the recompiler). Returns the
    // block holding the instruction at pc, or null after noting pc as missed.
    static compiled_block_fn lookup(void* context, u32 pc, s32* entry);

    // Compiles from the entries and the even in-ROM targets of exception
    // vectors 1-63.
    bool compile_seeds(const u32* entries, size_t count, char* err, size_t errsize);
    // Compiles this frame's missed addresses; those that give no code are
    // given up. The miss list is empty afterwards, whatever the outcome.
    bool compile_misses(char* err, size_t errsize);
    // Walks from the starts and compiles what it finds as one module; true
    // also when there was nothing to compile.
    bool compile(const u32* starts, size_t count, char* err, size_t errsize);

    // The steps of compile, in order.
    // Walks from the starts through code no module holds yet, marks each
    // instruction taken in walk_marks and gives them in address order.
    void walk(const u32* starts, size_t count, std::vector<m68k_walk_record>& records);
    void link_walked(const std::vector<m68k_walk_record>& records, std::vector<m68k_insn_link>& links,
                     std::vector<u16>& opcodes, std::vector<u16>& functions) const;
    std::string module_source(const std::vector<u16>& opcodes) const;
    void* build_module(std::string& src, void** entry, void** setup, char* err, size_t errsize) const;
    void register_module(void* state, void* entry, void* setup, std::unique_ptr<m68k_module_dispatch> dispatch,
                         const std::vector<u16>& functions, const std::vector<m68k_walk_record>& records);
};
