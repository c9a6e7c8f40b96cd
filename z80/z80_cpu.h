// The sound CPU: a cycle-counted interpreter of the whole NMOS Z80 instruction
// set, undocumented parts included (flag bits 5 and 3, WZ, SLL, the index
// register halves, the DDCB/FDCB forms that copy into a register, the ED
// mirrors).
//
// The core reaches memory and ports only through four callbacks and charges
// every access after the callback has returned. The scheduler drives it
// through the CPU's execute slot: it writes the number of cycles to run into
// `cycles`, calls run(), and counts what is left (a negative remainder is the
// overshoot of the last instruction).
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the Z80 register pairs are addressed byte-wise and assume a little-endian host"
#endif

struct cpu_slot;
struct state_writer;
struct state_reader;

// Input lines, as numbered by the execute slot.
constexpr int32_t z80_line_irq = 0;    // maskable interrupt, level-sensitive
constexpr int32_t z80_line_wait = 4;   // WAIT: nothing executes while asserted
constexpr int32_t z80_line_busrq = 6;  // BUSRQ: only recorded
constexpr int32_t z80_line_nmi = 10;   // NMI, taken on a rising edge

// Size in bytes of the block that save() writes.
size_t z80_state_block_size();

// Flag tables shared by every instance; built by the first init().
extern uint8_t z80_flags_sz[256];
extern uint8_t z80_flags_sz_bit[256];
extern uint8_t z80_flags_szp[256];
extern uint8_t z80_flags_inc[256];
extern uint8_t z80_flags_dec[256];
extern uint8_t z80_flags_add[2 * 65536];  // carry * 65536 + old * 256 + new
extern uint8_t z80_flags_sub[2 * 65536];  // borrow * 65536 + old * 256 + new

class z80_cpu {
public:
    using mem_read_fn = uint8_t (*)(void* user, uint16_t address);
    using mem_write_fn = void (*)(void* user, uint16_t address, uint8_t value);
    using port_read_fn = uint8_t (*)(void* user, uint16_t port);
    using port_write_fn = void (*)(void* user, uint16_t port, uint8_t value);

    // F bits
    static constexpr uint8_t SF = 0x80, ZF = 0x40, YF = 0x20, HF = 0x10, XF = 0x08, PF = 0x04, NF = 0x02, CF = 0x01;

    mem_read_fn mem_read = nullptr;
    mem_write_fn mem_write = nullptr;
    port_read_fn port_read = nullptr;    // absent: reads give 0xFF
    port_write_fn port_write = nullptr;  // absent: writes are dropped
    void* user = nullptr;
    cpu_slot* slot = nullptr;  // only used to acknowledge interrupts

    uint32_t prev_pc = 0;  // address of the instruction being executed
    uint32_t pc = 0;
    uint32_t sp = 0;
    // Pairs live in the low 16 bits, low register first: A is byte 1 of af,
    // F byte 0; B byte 1 of bc, C byte 0; and so on.
    uint32_t af = 0, bc = 0, de = 0, hl = 0;
    uint32_t ix = 0, iy = 0;
    uint32_t wz = 0;
    uint32_t af_alt = 0, bc_alt = 0, de_alt = 0, hl_alt = 0;
    // 0x28 from each opcode fetch on, 0 once the instruction has computed
    // flags; SCF and CCF use the value the previous instruction left.
    uint8_t xy_keep = 0;
    uint8_t xy_keep_prev = 0;
    uint8_t r = 0;       // counts every opcode fetch as a whole byte
    uint8_t r_bit7 = 0;  // bit 7 of R as LD R,A wrote it
    uint8_t iff1 = 0, iff2 = 0;
    uint8_t halted = 0;
    uint8_t im = 0;
    uint8_t i = 0;
    uint8_t nmi_line = 0;
    uint8_t nmi_pending = 0;
    uint8_t irq_line = 0;
    int32_t wait_line = 0;
    int32_t busrq_line = 0;
    uint8_t after_ei = 0;       // the instruction after EI: no maskable interrupt yet
    uint8_t after_ld_a_ir = 0;  // the instruction before was LD A,I or LD A,R
    uint32_t ea = 0;            // last computed memory address
    int32_t cycles = 0;         // left in the current run; the slot's cycle counter
    uint8_t m1_cycles = 4;
    uint8_t mem_cycles = 3;
    uint8_t io_cycles = 4;

    z80_cpu() = default;

    // Power-on values: builds the flag tables once per process.
    void init();
    // The RESET pin: PC, I, R, the interrupt flip-flops, HALT and WZ go to 0.
    void reset();
    // Runs until `cycles` is used up (at least one instruction) or WAIT is
    // asserted.
    void run();
    // The slot's set-input callback; state is 0 or 1.
    void set_line(int32_t line, int32_t state);

    void save(state_writer& w) const;
    void load(state_reader& rd);

    // ---- the instruction tables; used by the run loop only ----
    void prefix_cb();
    void prefix_dd();
    void prefix_fd();
    void prefix_ed();
    void prefix_ddcb();
    void prefix_fdcb();
    void call_cond(bool taken);

    void poll_interrupts();
    void enter_nmi();
    void enter_irq();

    // ---- timed access primitives: every access charges its cycles after
    // the callback has returned ----
    uint8_t fetch_opcode() {
        uint8_t v = mem_read(user, uint16_t(pc));
        pc = (pc + 1) & 0xFFFF;
        r++;
        xy_keep_prev = xy_keep;
        xy_keep = 0x28;
        cycles -= m1_cycles;
        return v;
    }
    uint8_t read_byte(uint32_t address) {
        uint8_t v = mem_read(user, uint16_t(address));
        cycles -= mem_cycles;
        return v;
    }
    uint8_t read_byte_long(uint32_t address) {
        uint8_t v = mem_read(user, uint16_t(address));
        cycles -= mem_cycles + 1;
        return v;
    }
    void write_byte(uint32_t address, uint8_t value) {
        mem_write(user, uint16_t(address), value);
        cycles -= mem_cycles;
    }
    uint8_t fetch_byte() {
        uint8_t v = read_byte(pc);
        pc = (pc + 1) & 0xFFFF;
        return v;
    }
    uint32_t fetch_word() {
        uint32_t lo = fetch_byte();
        uint32_t hi = fetch_byte();
        return (hi << 8) | lo;
    }
    void push_word(uint32_t value) {
        sp = (sp - 1) & 0xFFFF;
        write_byte(sp, uint8_t(value >> 8));
        sp = (sp - 1) & 0xFFFF;
        write_byte(sp, uint8_t(value));
    }
    uint32_t pop_word() {
        uint32_t lo = read_byte(sp);
        uint32_t hi = read_byte((sp + 1) & 0xFFFF);
        sp = (sp + 2) & 0xFFFF;
        return (hi << 8) | lo;
    }
    uint8_t port_in(uint32_t port) {
        uint8_t v = port_read ? port_read(user, uint16_t(port)) : 0xFF;
        cycles -= io_cycles;
        return v;
    }
    void port_out(uint32_t port, uint8_t value) {
        if (port_write) port_write(user, uint16_t(port), value);
        cycles -= io_cycles;
    }
    void eat_cycles(int32_t n) { cycles -= n; }

    // ---- byte views of the pairs ----
    static uint8_t& lo(uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[0]; }
    static uint8_t& hi(uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[1]; }
    uint8_t& reg_a() { return hi(af); }
    uint8_t& reg_f() { return lo(af); }
    uint8_t& reg_b() { return hi(bc); }
    uint8_t& reg_c() { return lo(bc); }
    uint8_t& reg_d() { return hi(de); }
    uint8_t& reg_e() { return lo(de); }
    uint8_t& reg_h() { return hi(hl); }
    uint8_t& reg_l() { return lo(hl); }

private:
    template <int X>
    void execute(uint8_t op);
    void run_index(bool use_ix);
    void cb_on_hl(uint8_t op);
    void index_cb(uint32_t base);
    template <int Y>
    uint8_t shift_op(uint8_t v);
    uint8_t shift_by(int y, uint8_t v);
    void bit_test(int b, uint8_t v, uint8_t xy);
    void block_io_flags(uint8_t v, uint32_t k);
    void block_repeat_io_flags(uint8_t v);
};
