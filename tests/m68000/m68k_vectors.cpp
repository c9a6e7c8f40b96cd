// m68k_vectors [--mode full|sweep|compiled] [--lines LIST] [--every N] DIR
//
// Runs the single-instruction 68000 vectors in DIR (*.bin) against the
// core and prints a line per group and per opcode line. Every vector runs
// (but those that --lines and --every leave out, counted); one that cannot
// run fails, and so does a damaged file. Exits 0 only when nothing failed.
//
// full:  each test runs on the full handlers, uninterrupted.
// sweep: each test runs again stopping at every bus access, once going on
//        after the access and once with the bus asking for it to be redone;
//        at each stop the 68000's state is saved and loaded into a second
//        device, which finishes with the resumable twin. The result must
//        equal the uninterrupted run (a redone access twice in the log; a
//        redone write of TAS's locked read-modify-write repeats its read
//        and internal cycles too, counted as its own class).
// compiled: each test's instruction is placed in a ROM image, with ILLEGAL
//        after it so that the walk stops there, compiled by the recompiler
//        in one module per batch of tests that do not overlap, and run
//        through the compiled-code lookup as the execute loop would; the
//        exceptions it raises run on the full handlers. Everything the full
//        mode compares is compared except two things the bus cannot see
//        from compiled code (the runner prints them): the function code and
//        the odd-address kind of an access, which come from fields compiled
//        code keeps in its own copy of the registers. Vectors whose opcode
//        has no template (illegal, line A, line F) run on the interpreter by
//        design and are counted as their own class. A branch to its own
//        address would run on as compiled code until the cycles run out: it
//        runs again with the slice ending at its last access, finished by
//        the twin, and is counted as its own class (compared all the same).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "m68000/m68000.h"
#include "m68000/recompiler/m68k_recompiler.h"
#include "m68000/recompiler/m68k_templates.h"
#include "tests/m68000/m68k_vector_file.h"
#include "tests/m68000/test_machine.h"

namespace {

using Test = m68k_vector;
using BusEntry = m68k_vector_bus_entry;

// The test bus: a sparse RAM of words, a log of bus cycles in the vectors'
// form, and the stop that the sweep injects at one access.
struct Harness {
    std::unordered_map<u32, u16> ram;
    std::vector<BusEntry> log;
    m68000_cpu* cur = nullptr;
    // Virtual clock: elapsed = base + (ref - m_icount).
    s64 base = 0, ref = 0, last_end = 0;
    int access_index = 0;
    int stop_at = -1;
    bool redo = false;
    bool stopped = false;

    s64 elapsed() const { return base + (ref - cur->m_icount); }
    void sync(s64 at, s32 icount) {
        base = at;
        ref = icount;
    }

    void add_idle(s64 now) {
        if (now <= last_end) return;
        u32 c = u32(now - last_end);
        if (!log.empty() && log.back().kind == 0)
            log.back().cycles += c;
        else {
            BusEntry e;
            e.cycles = c;
            log.push_back(e);
        }
    }

    void access(u8 kind, u32 address, u16 data, u16 mask) {
        s64 now = elapsed();
        add_idle(now);
        BusEntry e;
        bool odd_word = mask == 0xffff && (cur->m_aob & 1);
        e.kind = odd_word ? (kind == 2 ? 4 : 5) : kind;
        e.cycles = 4;
        u16 ssw = cur->m_base_ssw;
        e.fc = (ssw & 3) == 3 ? 7 : (ssw & 3) | ((cur->m_sr & SR_S) ? 4 : 0);
        e.address = address & 0xffffff;
        e.data = data;
        e.uds = (mask & 0xff00) ? 1 : 0;
        e.lds = (mask & 0x00ff) ? 1 : 0;
        log.push_back(e);
        last_end = now + 4;
        if (access_index++ == stop_at) {
            stopped = true;
            if (redo) {
                cur->m_access_to_be_redone = 1;
                cur->m_icount = 0;
            } else {
                cur->m_icount = 4;
            }
            sync(now, cur->m_icount);
        }
    }

    static u16 read16(void* ctx, u32 address, u16 mask) {
        Harness* h = static_cast<Harness*>(ctx);
        auto it = h->ram.find(address & 0xfffffe);
        u16 w = it == h->ram.end() ? 0 : it->second;
        bool will_redo = h->redo && h->access_index == h->stop_at;
        h->access(2, address, w, mask);
        // A read that is to be redone returns a word that must not be used.
        return will_redo ? u16(~w) : w;
    }
    static void write16(void* ctx, u32 address, u16 data, u16 mask) {
        Harness* h = static_cast<Harness*>(ctx);
        // A write that is to be redone does not reach memory.
        if (!(h->redo && h->access_index == h->stop_at)) {
            u16& w = h->ram[address & 0xfffffe];
            w = u16((w & ~mask) | (data & mask));
        }
        h->access(1, address, data, mask);
    }
};

void setup(m68000_cpu& cpu, const Test& t) {
    m68k_regs& r = cpu;
    const u16* table = r.m_decode_table;
    auto rd = r.m_bus_read16;
    auto wr = r.m_bus_write16;
    void* ctx = r.m_bus_ctx;
    r = m68k_regs();
    r.m_decode_table = table;
    r.m_bus_read16 = rd;
    r.m_bus_write16 = wr;
    r.m_bus_ctx = ctx;
    const u32* g = t.before.regs;
    for (int i = 0; i < 17; i++) r.m_da[i] = g[i];
    r.m_sr = u16(g[17]);
    m68k_update_user_super(&r);
    r.m_pc = g[18] - 2;
    r.m_au = g[18];
    r.m_ir = r.m_ird = u16(t.before.prefetch[0]);
    r.m_irc = r.m_dbin = u16(t.before.prefetch[1]);
    // The constant that the previous instruction's end left for this opcode
    // (TAS sets bit 7 with it, ADDQ adds it), and the flags of the previous
    // instruction's last ALU step, which its flag copy put into the status
    // register (TRAPV decides on their V).
    m68k_set_ftu_const(&r);
    r.m_isr = u16(r.m_sr & SR_CCR);
    r.m_inst_state = table[r.m_ird];
}

// Runs one state's handler as the execute loop would.
void step(m68000_cpu& cpu, bool resume) {
    if (resume) {
        resumable_handlers[cpu.m_inst_state](cpu);
        return;
    }
    if (cpu.m_inst_state >= S_first_instruction) {
        cpu.m_ipc = cpu.m_pc - 2;
        cpu.m_irdi = cpu.m_ird;
    }
    full_handlers[cpu.m_inst_state](cpu);
}

struct Outcome {
    std::vector<BusEntry> log;
    s64 total = 0;
    m68k_regs regs;
    std::unordered_map<u32, u16> ram;
    bool ok = true;
    std::string why;
    s32 compiled = 0;  // instructions the compiled block ran
};

// Runs a test; with stop_at >= 0 stops at that access, saves the state,
// loads it into the other device and finishes there. With rec, the
// instruction is first offered to the compiled-code lookup.
Outcome run_test(m68000_cpu* cpus[2], const Test& t, int stop_at, bool redo, m68k_recompiler* rec = nullptr) {
    Harness h;
    for (auto& p : t.before.ram) h.ram[p.first & 0xfffffe] = p.second;
    h.stop_at = stop_at;
    h.redo = redo;
    m68000_cpu* cpu = cpus[0];
    for (int i = 0; i < 2; i++) {
        cpus[i]->m_bus_ctx = &h;
        cpus[i]->m_bus_read16 = Harness::read16;
        cpus[i]->m_bus_write16 = Harness::write16;
    }
    setup(*cpu, t);
    h.cur = cpu;
    const s32 budget = 1 << 24;
    cpu->m_icount = budget;
    h.sync(0, budget);
    Outcome o;
    bool resume = false;
    for (int n = 0; n < 8 && (resume || h.elapsed() < s64(t.total)); n++) {
        if (!(resume ? resumable_handlers : full_handlers)[cpu->m_inst_state]) {
            o.ok = false;
            o.why = "no handler for state " + std::to_string(cpu->m_inst_state);
            break;
        }
        if (rec && n == 0) {
            // What the execute loop does for an instruction state.
            cpu->m_ipc = cpu->m_pc - 2;
            cpu->m_irdi = cpu->m_ird;
            s32 entry = 0;
            compiled_block_fn block = m68k_recompiler::lookup(rec, cpu->m_ipc, &entry);
            o.compiled = block ? block(cpu, entry) : 0;
            if (o.compiled == 0) full_handlers[cpu->m_inst_state](*cpu);
        } else {
            step(*cpu, resume);
        }
        resume = false;
        if (cpu->m_inst_substate != 0) {
            if (!h.stopped || cpu->m_icount > 0) {
                o.ok = false;
                o.why = "stopped without running out of cycles";
                break;
            }
            h.stopped = false;
            // Save, load into the other device (scrambled first), go on there.
            state_writer w;
            cpu->save_state(w);
            m68000_cpu* other = cpu == cpus[0] ? cpus[1] : cpus[0];
            m68k_scramble_record(*other, 0xa5);
            state_reader rd(w.data.data(), w.data.size());
            other->load_state(rd);
            if (!rd.finished_cleanly() || w.size() != m68k_state_block_size()) {
                o.ok = false;
                o.why = "the 68000 state did not load back";
                break;
            }
            cpu = other;
            h.cur = cpu;
            cpu->m_icount = budget;
            h.sync(h.last_end, budget);
            resume = true;
        }
    }
    o.total = h.elapsed();
    h.add_idle(o.total);
    o.log = h.log;
    o.regs = *cpu;
    o.ram = h.ram;
    return o;
}

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// The write of TAS's locked read-modify-write: a byte write that follows
// a byte read of the same address after 2 internal cycles. A redo of it
// makes the read, the 2 cycles and the write again.
bool locked_write(const Test& t, int bus_index) {
    const BusEntry* prev[2] = {nullptr, nullptr};  // the read and the idle cycles before
    int b = 0;
    for (const BusEntry& e : t.log) {
        if (e.kind != 0 && b++ == bus_index) {
            bool byte = e.uds != e.lds;
            return e.kind == 1 && byte && prev[0] && prev[1] && prev[0]->kind == 2 && prev[0]->address == e.address &&
                   prev[0]->uds == e.uds && prev[1]->kind == 0 && prev[1]->cycles == 2;
        }
        prev[0] = prev[1];
        prev[1] = &e;
    }
    return false;
}

// Compares an outcome with the test's expectations; extra_redo: index of
// an access that the sweep asked to redo (it appears twice; with rmw, the
// read-modify-write it ends appears twice), or -1.
// blind_bus: leave out the function code and the odd-address kind.
bool compare(const Test& t, const Outcome& o, int extra_redo, std::string& why, bool blind_bus = false,
             bool rmw = false) {
    if (!o.ok) {
        why = o.why;
        return false;
    }
    static const char* names[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                    "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
    u32 got[19];
    for (int i = 0; i < 17; i++) got[i] = o.regs.m_da[i];
    got[17] = o.regs.m_sr;
    // The next prefetch address: m_pc + 2 wherever an instruction or an
    // exception sequence ended, and still so while STOP waits (m_pc - 2 is
    // then the address of the instruction after STOP, where it goes on).
    got[18] = o.regs.m_au;
    for (int i = 0; i < 19; i++)
        if (got[i] != t.after.regs[i]) why += std::string(names[i]) + "=" + hex(got[i]) + " want " + hex(t.after.regs[i]) + "; ";
    if (o.regs.m_ir != t.after.prefetch[0] || o.regs.m_irc != t.after.prefetch[1])
        why += "prefetch " + hex(o.regs.m_ir) + "," + hex(o.regs.m_irc) + " want " + hex(t.after.prefetch[0]) + "," +
               hex(t.after.prefetch[1]) + "; ";
    for (auto& p : t.after.ram) {
        auto it = o.ram.find(p.first & 0xfffffe);
        u16 w = it == o.ram.end() ? 0 : it->second;
        if (w != p.second) why += "ram " + hex(p.first) + "=" + hex(w) + " want " + hex(p.second) + "; ";
    }
    // The redone access's first attempt: 4 cycles; a redone locked write
    // also repeats its read and the 2 internal cycles.
    u32 want_total = t.total + (extra_redo >= 0 ? (rmw ? 10 : 4) : 0);
    if (o.total != s64(want_total)) why += "cycles " + std::to_string(o.total) + " want " + std::to_string(want_total) + "; ";
    std::vector<BusEntry> want;
    int bus_index = 0;
    for (size_t i = 0; i < t.log.size(); i++) {
        const BusEntry& e = t.log[i];
        if (e.kind != 0 && bus_index++ == extra_redo) {
            want.push_back(e);
            if (rmw) want.insert(want.end(), {t.log[i - 2], t.log[i - 1]});
        }
        if (e.kind == 0 && !want.empty() && want.back().kind == 0)
            want.back().cycles += e.cycles;
        else
            want.push_back(e);
    }
    bool log_ok = want.size() == o.log.size();
    for (size_t i = 0; log_ok && i < want.size(); i++) {
        const BusEntry &a = want[i], &b = o.log[i];
        // The word of a faulting odd read is not in the test's RAM.
        u32 lanes = a.kind == 4 ? 0 : (a.uds ? 0xff00 : 0) | (a.lds ? 0x00ff : 0);
        auto kind = [blind_bus](u8 k) { return blind_bus && k >= 4 ? u8(k == 4 ? 2 : 1) : k; };  // as a read, a write
        if (kind(a.kind) != kind(b.kind) || a.cycles != b.cycles ||
            (a.kind != 0 && ((!blind_bus && a.fc != b.fc) || (a.address & 0xfffffe) != (b.address & 0xfffffe) ||
                             (a.data & lanes) != (b.data & lanes) || a.uds != b.uds || a.lds != b.lds)))
            log_ok = false;
    }
    if (!log_ok) {
        why += "bus log differs: want";
        for (auto& e : want)
            why += e.kind ? " " + std::to_string(e.kind) + "@" + hex(e.address) + "/" + hex(e.fc) + ":" + hex(e.data)
                          : " idle" + std::to_string(e.cycles);
        why += " got";
        for (auto& e : o.log)
            why += e.kind ? " " + std::to_string(e.kind) + "@" + hex(e.address) + "/" + hex(e.fc) + ":" + hex(e.data)
                          : " idle" + std::to_string(e.cycles);
    }
    return why.empty();
}

struct Counts {
    u64 passed = 0, failed = 0;
    u64 interpreted = 0;  // compiled mode: passed on the interpreter, no template by design
    u64 cut_loops = 0;    // compiled mode: branches to themselves, cut at their last access
    u64 unplaced = 0;     // compiled mode: passed on the interpreter, the instruction runs past the image's end
    // Sweep: vectors with a locked read-modify-write whose redone write was
    // checked against the read-modify-write made again.
    u64 rmw_redone = 0;
    void add(const Counts& o) {
        passed += o.passed;
        failed += o.failed;
        interpreted += o.interpreted;
        cut_loops += o.cut_loops;
        unplaced += o.unplaced;
        rmw_redone += o.rmw_redone;
    }
};

void print_counts(const char* label, const Counts& c, bool compiled) {
    printf("%-16s %6llu passed %6llu failed", label, (unsigned long long)c.passed, (unsigned long long)c.failed);
    if (compiled)
        printf(" %6llu on the interpreter (no template) %6llu self-branches cut %6llu on the interpreter (past the "
               "image's end)",
               (unsigned long long)c.interpreted, (unsigned long long)c.cut_loops, (unsigned long long)c.unplaced);
    if (c.rmw_redone) printf(" %6llu read-modify-write redone", (unsigned long long)c.rmw_redone);
    printf("\n");
}

// Compiled mode: a 16 MB ROM image of ILLEGAL words into which the tests'
// instructions are placed batch by batch, and the recompiler over it.
constexpr u32 IMAGE_BYTES = 0x1000000;
constexpr u16 OP_ILLEGAL = 0x4afc;

struct compiled_runner {
    std::vector<u16> image = std::vector<u16>(IMAGE_BYTES / 2, OP_ILLEGAL);
    std::vector<u8> used = std::vector<u8>(IMAGE_BYTES / 2, 0);
    std::vector<u32> placed;  // word indices of the words placed, the ILLEGAL after each test included
    m68k_recompiler rec;
    const u16* decode_table = nullptr;
    int loaded = -1;  // batch in the image and compiled

    static u32 address(const Test& t) { return t.before.regs[18] - 4; }
    // The instruction's words: the opcode and the next word from the
    // prefetch, the rest from the test's RAM (0 where it lists none).
    static std::vector<u16> words(const Test& t) {
        u32 at = address(t);
        u16 w[5] = {u16(t.before.prefetch[0]), u16(t.before.prefetch[1]), 0, 0, 0};
        for (auto& p : t.before.ram)
            for (u32 i = 2; i < 5; i++)
                if ((p.first & 0xfffffe) == ((at + 2 * i) & 0xfffffe)) w[i] = p.second;
        insn_flow_t f = get_insn_flow(at, w[0], w + 1);
        return std::vector<u16>(w, w + std::max(1, f.length / 2));
    }
    // Marks t's words and the word after them; false when any is taken.
    bool reserve(const Test& t) {
        u32 at = address(t) >> 1;
        size_t n = words(t).size() + 1;
        if (at + n > IMAGE_BYTES / 2) return false;
        for (size_t i = 0; i < n; i++)
            if (used[at + i]) return false;
        for (size_t i = 0; i < n; i++) used[at + i] = 1;
        return true;
    }
    void unmark() {
        for (u32 i : placed) {
            used[i] = 0;
            image[i] = OP_ILLEGAL;
        }
        placed.clear();
    }
    // Splits the selected tests into batches of tests that do not overlap;
    // returns the tests in batch order and each test's batch.
    std::vector<size_t> plan(const std::vector<Test>& tests, const std::vector<size_t>& selected,
                             std::vector<int>& batch_of) {
        unmark();  // the words of the batch loaded last would keep tests out
        std::vector<size_t> order, rest = selected;
        batch_of.assign(tests.size(), -1);
        for (int b = 0; !rest.empty(); b++) {
            std::vector<size_t> later;
            std::vector<u32> marked;
            for (size_t i : rest) {
                if (!reserve(tests[i])) {
                    later.push_back(i);
                    continue;
                }
                batch_of[i] = b;
                order.push_back(i);
                u32 at = address(tests[i]) >> 1;
                for (size_t k = 0; k <= words(tests[i]).size(); k++) marked.push_back(at + u32(k));
            }
            for (u32 k : marked) used[k] = 0;
            if (later.size() == rest.size()) break;  // what is left runs past the image's end
            rest.swap(later);
        }
        // Tests whose words run past the end of the image: on the interpreter.
        order.insert(order.end(), rest.begin(), rest.end());
        loaded = -1;
        return order;
    }
    // Puts the given tests into the image and compiles them as one module.
    bool load(const std::vector<Test>& tests, const std::vector<size_t>& which, int batch, std::string& err) {
        unmark();
        std::vector<u32> starts;
        for (size_t i : which) {
            const Test& t = tests[i];
            std::vector<u16> w = words(t);
            u32 at = address(t) >> 1;
            if (!reserve(t)) continue;
            for (size_t k = 0; k < w.size(); k++) image[at + k] = w[k];
            for (size_t k = 0; k <= w.size(); k++) placed.push_back(at + u32(k));
            starts.push_back(at << 1);
        }
        rec.reset(image.data(), IMAGE_BYTES, decode_table);
        char buf[4096] = "";
        bool ok = rec.compile(starts.data(), starts.size(), buf, sizeof buf);
        err = buf;
        loaded = batch;
        return ok;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string mode = "full", dir;
    u32 lines = 0xffff;
    int every = 1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--mode" && i + 1 < argc) {
            mode = argv[++i];
        } else if (a == "--lines" && i + 1 < argc) {
            lines = 0;
            for (const char* p = argv[++i]; *p; p++) {
                if (*p == ',') continue;
                char c = char(tolower(*p));
                if (c >= '0' && c <= '9')
                    lines |= 1u << (c - '0');
                else if (c >= 'a' && c <= 'f')
                    lines |= 1u << (c - 'a' + 10);
                else {
                    fprintf(stderr, "m68k_vectors: bad opcode line '%c' in --lines\n", *p);
                    return 2;
                }
            }
        } else if (a == "--every" && i + 1 < argc) {
            const char* text = argv[++i];
            char* end = nullptr;
            long n = strtol(text, &end, 10);
            if (end == text || *end || n < 1 || n > 1000000) {
                fprintf(stderr, "m68k_vectors: --every takes a whole number from 1 to 1000000, not '%s'\n", text);
                return 2;
            }
            every = int(n);
        } else if (dir.empty() && a[0] != '-') {
            dir = a;
        } else {
            dir.clear();
            break;
        }
    }
    if (dir.empty() || (mode != "full" && mode != "sweep" && mode != "compiled")) {
        fprintf(stderr, "usage: m68k_vectors [--mode full|sweep|compiled] [--lines LIST] [--every N] DIR\n");
        return 2;
    }
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bin") == 0) files.push_back(n);
        }
        closedir(d);
    } else {
        fprintf(stderr, "m68k_vectors: cannot open the folder %s\n", dir.c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        fprintf(stderr, "m68k_vectors: no .bin files in %s\n", dir.c_str());
        return 2;
    }

    static m68000_cpu cpu_a, cpu_b;
    m68000_cpu* cpus[2] = {&cpu_a, &cpu_b};
    for (m68000_cpu* c : cpus) {
        c->init();
        c->start();
    }
    const bool sweep = mode == "sweep";
    const bool compiled = mode == "compiled";
    static compiled_runner runner;
    runner.decode_table = cpu_a.decode_table;
    if (compiled)
        printf("compiled mode: not compared, as the bus cannot see them from compiled code: the function code and "
               "the odd-address kind of each access\n");
    Counts total;
    Counts per_line[16];
    u64 left_out = 0;
    int groups = 0, failed_groups = 0;
    int damaged = 0;
    int details = 0;
    const int max_details = 10;
    for (const std::string& file : files) {
        std::vector<Test> tests;
        std::string err;
        std::string group = file.substr(0, file.size() - 4);
        if (!m68k_vector_load(dir + "/" + file, tests, err)) {
            printf("DAMAGED %s %s\n", file.c_str(), err.c_str());
            damaged++;
            continue;
        }
        Counts g;
        // Compiled mode runs the vectors that have a template batch by batch.
        std::vector<size_t> order, templated;
        std::vector<int> batch_of;
        for (size_t ti = 0; ti < tests.size(); ti++) {
            u16 state = cpu_a.decode_table[u16(tests[ti].before.prefetch[0])];
            if (compiled && m68k_templates[state].body && full_handlers[state])
                templated.push_back(ti);
            else
                order.push_back(ti);
        }
        if (compiled) {
            std::vector<size_t> batched = runner.plan(tests, templated, batch_of);
            order.insert(order.end(), batched.begin(), batched.end());
        }
        for (size_t ti : order) {
            const Test& t = tests[ti];
            u16 op = u16(t.before.prefetch[0]);
            u32 line = op >> 12;
            if (!(lines & (1u << line)) || ti % size_t(every) != 0) {
                left_out++;
                continue;
            }
            u16 state = cpu_a.decode_table[op];
            Counts& l = per_line[line];
            // Every opcode decodes to a state with its handlers (S_ILLEGAL runs
            // the exception): a state without one fails the vector.
            std::string why;
            bool pass = full_handlers[state] && (resumable_handlers[state] || !sweep);
            if (!pass) {
                why = !full_handlers[state] ? "its state has no handler" : "its state has no resumable handler";
            } else if (compiled && batch_of[ti] >= 0) {
                std::string cerr;
                if (runner.loaded != batch_of[ti]) {
                    std::vector<size_t> batch;
                    for (size_t k : order)
                        if (batch_of[k] == batch_of[ti]) batch.push_back(k);
                    if (!runner.load(tests, batch, batch_of[ti], cerr)) printf("COMPILE %s: %s\n", group.c_str(), cerr.c_str());
                }
                Outcome o = run_test(cpus, t, -1, false, &runner.rec);
                if (o.compiled > 1) {
                    // It went on into another test's instruction: again on its own.
                    runner.load(tests, {ti}, -1, cerr);
                    o = run_test(cpus, t, -1, false, &runner.rec);
                }
                if (o.compiled > 1) {
                    // It went on into itself (a branch to its own address):
                    // again with the slice ending at its last access, so
                    // that the compiled code stops after one pass and the
                    // twin finishes the instruction.
                    int accesses = 0;
                    for (auto& e : t.log)
                        if (e.kind != 0) accesses++;
                    o = run_test(cpus, t, accesses - 1, false, &runner.rec);
                    g.cut_loops++;
                    l.cut_loops++;
                }
                pass = compare(t, o, -1, why, true);
                if (pass && o.compiled != 1) {
                    pass = false;
                    why = "the instruction did not run as compiled code";
                }
            } else if (compiled) {
                Outcome o = run_test(cpus, t, -1, false, &runner.rec);
                pass = compare(t, o, -1, why);
                if (pass) {
                    bool templated = m68k_templates[state].body && full_handlers[state];
                    (templated ? g.unplaced : g.interpreted)++;
                    (templated ? l.unplaced : l.interpreted)++;
                    continue;
                }
            } else if (!sweep) {
                Outcome o = run_test(cpus, t, -1, false);
                pass = compare(t, o, -1, why);
            } else {
                int accesses = 0;
                for (auto& e : t.log)
                    if (e.kind != 0) accesses++;
                bool any_rmw = false;
                for (int i = 0; pass && i < accesses; i++)
                    for (int redo = 0; pass && redo < 2; redo++) {
                        bool rmw = redo && locked_write(t, i);
                        any_rmw = any_rmw || rmw;
                        Outcome o = run_test(cpus, t, i, redo != 0);
                        pass = compare(t, o, redo ? i : -1, why, false, rmw);
                        if (!pass) why = "stop at access " + std::to_string(i) + (redo ? " (redo): " : ": ") + why;
                    }
                if (any_rmw) {
                    g.rmw_redone++;
                    l.rmw_redone++;
                }
            }
            if (pass) {
                g.passed++;
                l.passed++;
            } else {
                g.failed++;
                l.failed++;
                if (details++ < max_details)
                    printf("FAIL %s [%s, opcode %04x, state %u %s]: %s\n", t.name.c_str(), group.c_str(), unsigned(op),
                           state, m68k_state_names[state] ? m68k_state_names[state] : "?", why.c_str());
            }
        }
        print_counts(group.c_str(), g, compiled);
        total.add(g);
        groups++;
        failed_groups += g.failed != 0;
    }
    for (int l = 0; l < 16; l++)
        if (per_line[l].passed + per_line[l].failed + per_line[l].interpreted +
            per_line[l].cut_loops + per_line[l].unplaced) {
            char label[16];
            snprintf(label, sizeof label, "line %X", l);
            print_counts(label, per_line[l], compiled);
        }
    if (total.rmw_redone)
        printf("%llu vectors hold a locked read-modify-write (TAS): a redo asked at its write makes the read,\n"
               "the internal cycles and the write again (6 cycles more than the redo of one access); checked so\n",
               (unsigned long long)total.rmw_redone);
    if (left_out) printf("%llu vectors left out by --lines/--every\n", (unsigned long long)left_out);
    if (damaged) printf("%d damaged file(s)\n", damaged);
    if (compiled) {
        printf("%llu passed on the interpreter by design (no template: illegal, line A, line F)\n",
               (unsigned long long)total.interpreted);
        printf("%llu branches to themselves cut at their last access (compiled code would loop on)\n",
               (unsigned long long)total.cut_loops);
        printf("%llu passed on the interpreter as their instruction runs past the end of the address space\n",
               (unsigned long long)total.unplaced);
    }
    printf("%d groups read, %d with a failed vector\n", groups, failed_groups);
    printf("%llu passed, %llu failed\n", (unsigned long long)total.passed, (unsigned long long)total.failed);
    return total.failed || damaged ? 1 : 0;
}
