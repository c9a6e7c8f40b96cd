// m68k_vectors [--mode full|sweep] [--lines LIST] [--every N] DIR
//
// Runs the single-instruction 68000 vectors in DIR (*.bin) against the
// core. Every test is classified by the state its opcode decodes to and by
// its opcode line; a test whose opcode decodes to no built state (an
// S_ILLEGAL in an opcode line that is not complete yet) counts as skipped.
//
// full:  each test runs on the full handlers, uninterrupted.
// sweep: each test runs again stopping at every bus access, once going on
//        after the access and once with the bus asking for it to be redone;
//        at each stop the 68000's state is saved and loaded into a second
//        device, which finishes with the resumable twin. The result must
//        equal the uninterrupted run (a redone access twice in the log).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "m68000/m68000.h"

namespace {

struct CpuState {
    u32 regs[19] = {};  // d0-d7, a0-a6, usp, ssp, sr, pc
    u32 prefetch[2] = {};
    std::vector<std::pair<u32, u16>> ram;
};

struct BusEntry {
    u8 kind = 0;  // 0 idle, 1 write, 2 read, 3 rmw, 4 odd read, 5 odd write
    u32 cycles = 0;
    u32 fc = 0, address = 0, data = 0, uds = 0, lds = 0;
};

struct Test {
    std::string name;
    std::string group;
    CpuState before, after;
    u32 total = 0;
    std::vector<BusEntry> log;
};

struct Reader {
    const std::vector<u8>& d;
    size_t pos = 0;
    bool bad = false;
    explicit Reader(const std::vector<u8>& data) : d(data) {}
    u32 u32v() {
        if (pos + 4 > d.size()) {
            bad = true;
            return 0;
        }
        u32 v = u32(d[pos]) | u32(d[pos + 1]) << 8 | u32(d[pos + 2]) << 16 | u32(d[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    u16 u16v() {
        if (pos + 2 > d.size()) {
            bad = true;
            return 0;
        }
        u16 v = u16(d[pos] | d[pos + 1] << 8);
        pos += 2;
        return v;
    }
    u8 u8v() {
        if (pos + 1 > d.size()) {
            bad = true;
            return 0;
        }
        return d[pos++];
    }
};

bool read_state(Reader& r, CpuState& s) {
    r.u32v();
    if (r.u32v() != 0x01234567) return false;
    for (u32& v : s.regs) v = r.u32v();
    s.prefetch[0] = r.u32v();
    s.prefetch[1] = r.u32v();
    u32 n = r.u32v();
    if (n > 100000) return false;
    for (u32 i = 0; i < n && !r.bad; i++) {
        u32 a = r.u32v();
        u16 w = r.u16v();
        s.ram.push_back({a, w});
    }
    return !r.bad;
}

bool load_file(const std::string& path, const std::string& group, std::vector<Test>& tests, std::string& err) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        err = "cannot open " + path;
        return false;
    }
    std::vector<u8> data;
    u8 buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    Reader r(data);
    if (r.u32v() != 0x1A3F5D71) {
        err = path + " is not a vector file";
        return false;
    }
    u32 count = r.u32v();
    for (u32 i = 0; i < count; i++) {
        Test t;
        t.group = group;
        r.u32v();
        if (r.u32v() != 0xABC12367) break;
        r.u32v();
        if (r.u32v() != 0x89ABCDEF) break;
        u32 len = r.u32v();
        if (r.bad || len > 1024 || r.pos + len > data.size()) break;
        t.name.assign(reinterpret_cast<const char*>(&data[r.pos]), len);
        r.pos += len;
        if (!read_state(r, t.before) || !read_state(r, t.after)) break;
        r.u32v();
        if (r.u32v() != 0x456789AB) break;
        t.total = r.u32v();
        u32 entries = r.u32v();
        if (entries > 10000) break;
        for (u32 e = 0; e < entries && !r.bad; e++) {
            BusEntry b;
            b.kind = r.u8v();
            b.cycles = r.u32v();
            if (b.kind != 0) {
                b.fc = r.u32v();
                b.address = r.u32v();
                b.data = r.u32v();
                b.uds = r.u32v();
                b.lds = r.u32v();
            }
            t.log.push_back(b);
        }
        if (r.bad) break;
        tests.push_back(std::move(t));
    }
    if (r.bad || tests.empty()) {
        err = path + " is damaged (test " + std::to_string(tests.size()) + ")";
        return false;
    }
    return true;
}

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
        u16& w = h->ram[address & 0xfffffe];
        w = u16((w & ~mask) | (data & mask));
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
};

// Runs a test; with stop_at >= 0 stops at that access, saves the state,
// loads it into the other device and finishes there.
Outcome run_test(m68000_cpu* cpus[2], const Test& t, int stop_at, bool redo) {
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
        step(*cpu, resume);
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
            m68k_regs& o_regs = *other;
            const u16* table = o_regs.m_decode_table;
            memset(static_cast<void*>(&o_regs), 0xa5, sizeof(m68k_regs));
            o_regs.m_decode_table = table;
            o_regs.m_bus_read16 = Harness::read16;
            o_regs.m_bus_write16 = Harness::write16;
            o_regs.m_bus_ctx = &h;
            o_regs.m_disable_interrupt_callback = 0;
            state_reader rd(w.data.data(), w.data.size());
            other->load_state(rd);
            if (!rd.finished_cleanly() || w.size() != M68K_STATE_BLOCK_SIZE) {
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

// Compares an outcome with the test's expectations; extra_redo: index of
// an access that the sweep asked to redo (it appears twice), or -1.
bool compare(const Test& t, const Outcome& o, int extra_redo, std::string& why) {
    if (!o.ok) {
        why = o.why;
        return false;
    }
    static const char* names[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                    "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
    u32 got[19];
    for (int i = 0; i < 17; i++) got[i] = o.regs.m_da[i];
    got[17] = o.regs.m_sr;
    got[18] = o.regs.m_pc + 2;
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
    u32 want_total = t.total + (extra_redo >= 0 ? 4 : 0);
    if (o.total != s64(want_total)) why += "cycles " + std::to_string(o.total) + " want " + std::to_string(want_total) + "; ";
    std::vector<BusEntry> want;
    int bus_index = 0;
    for (const BusEntry& e : t.log) {
        if (e.kind != 0 && bus_index++ == extra_redo) want.push_back(e);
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
        if (a.kind != b.kind || a.cycles != b.cycles ||
            (a.kind != 0 && (a.fc != b.fc || (a.address & 0xfffffe) != (b.address & 0xfffffe) ||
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
    u64 passed = 0, failed = 0, skipped = 0;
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
            every = std::max(1, atoi(argv[++i]));
        } else if (dir.empty() && a[0] != '-') {
            dir = a;
        } else {
            dir.clear();
            break;
        }
    }
    if (dir.empty() || (mode != "full" && mode != "sweep")) {
        fprintf(stderr, "usage: m68k_vectors [--mode full|sweep] [--lines LIST] [--every N] DIR\n");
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
    Counts total;
    Counts per_line[16];
    int details = 0;
    const int max_details = 10;
    for (const std::string& file : files) {
        std::vector<Test> tests;
        std::string err;
        std::string group = file.substr(0, file.size() - 4);
        if (!load_file(dir + "/" + file, group, tests, err)) {
            fprintf(stderr, "m68k_vectors: %s\n", err.c_str());
            return 2;
        }
        Counts g;
        for (size_t ti = 0; ti < tests.size(); ti++) {
            const Test& t = tests[ti];
            u16 op = u16(t.before.prefetch[0]);
            u32 line = op >> 12;
            if (!(lines & (1u << line))) continue;
            if (ti % size_t(every) != 0) continue;
            u16 state = cpu_a.decode_table[op];
            bool built = state != S_ILLEGAL || (m68k_complete_lines & (1u << line));
            if (!built || !full_handlers[state]) {
                g.skipped++;
                per_line[line].skipped++;
                continue;
            }
            std::string why;
            bool pass = true;
            if (mode == "full") {
                Outcome o = run_test(cpus, t, -1, false);
                pass = compare(t, o, -1, why);
            } else {
                int accesses = 0;
                for (auto& e : t.log)
                    if (e.kind != 0) accesses++;
                for (int i = 0; pass && i < accesses; i++)
                    for (int redo = 0; pass && redo < 2; redo++) {
                        Outcome o = run_test(cpus, t, i, redo != 0);
                        pass = compare(t, o, redo ? i : -1, why);
                        if (!pass) why = "stop at access " + std::to_string(i) + (redo ? " (redo): " : ": ") + why;
                    }
            }
            if (pass) {
                g.passed++;
                per_line[line].passed++;
            } else {
                g.failed++;
                per_line[line].failed++;
                if (details++ < max_details)
                    printf("FAIL %s [%s, state %u %s]: %s\n", t.name.c_str(), group.c_str(), state,
                           m68k_state_names[state] ? m68k_state_names[state] : "?", why.c_str());
            }
        }
        printf("%-16s %6llu passed %6llu failed %6llu skipped\n", group.c_str(), (unsigned long long)g.passed,
               (unsigned long long)g.failed, (unsigned long long)g.skipped);
        total.passed += g.passed;
        total.failed += g.failed;
        total.skipped += g.skipped;
    }
    for (int l = 0; l < 16; l++)
        if (per_line[l].passed + per_line[l].failed + per_line[l].skipped)
            printf("line %X           %6llu passed %6llu failed %6llu skipped\n", l,
                   (unsigned long long)per_line[l].passed, (unsigned long long)per_line[l].failed,
                   (unsigned long long)per_line[l].skipped);
    printf("%llu passed, %llu failed, %llu skipped\n", (unsigned long long)total.passed,
           (unsigned long long)total.failed, (unsigned long long)total.skipped);
    return total.failed ? 1 : 0;
}
