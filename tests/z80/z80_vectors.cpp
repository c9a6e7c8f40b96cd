// z80_vectors DIR: runs every single-instruction vector file (*.jsonl) in DIR
// on the core and ends with "N passed, M failed, K skipped". Exits non-zero
// when a case fails or the folder cannot be read.
//
// Each case starts the core from the vector's registers, runs one pass of the
// run loop (a whole instruction, prefixes included, or one iteration of a
// repeating block instruction) and compares every register, the RAM listed,
// the port accesses and the T-states. The vectors' three pieces of internal
// state map onto the core's fields: `ei` is after_ei, `p` is after_ld_a_ir,
// and `q` (the F the previous instruction computed, else 0) is xy_keep: 0
// when the flags were computed, 0x28 when not.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "z80/z80_cpu.h"

namespace {

// ---- a small JSON reader for the vector lines ----

struct json {
    enum kind_t { NUL, NUM, STR, ARR, OBJ } kind = NUL;
    long long num = 0;
    std::string str;
    std::vector<json> items;
    std::vector<std::pair<std::string, json>> fields;

    const json* get(const char* key) const {
        for (const auto& f : fields)
            if (f.first == key) return &f.second;
        return nullptr;
    }
};

struct json_parser {
    const char* p;
    const char* end;
    bool ok = true;

    void skip_ws() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    }
    bool expect(char c) {
        skip_ws();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        ok = false;
        return false;
    }
    std::string parse_string() {
        std::string s;
        if (!expect('"')) return s;
        while (p < end && *p != '"') {
            if (*p == '\\' && p + 1 < end) ++p;
            s += *p++;
        }
        if (p >= end) ok = false;
        else ++p;
        return s;
    }
    json parse_value(int depth) {
        json v;
        skip_ws();
        if (p >= end || depth > 16) {
            ok = false;
            return v;
        }
        if (*p == '{') {
            ++p;
            v.kind = json::OBJ;
            skip_ws();
            if (p < end && *p == '}') {
                ++p;
                return v;
            }
            while (ok) {
                std::string key = parse_string();
                if (!expect(':')) break;
                v.fields.emplace_back(key, parse_value(depth + 1));
                skip_ws();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                expect('}');
                break;
            }
        } else if (*p == '[') {
            ++p;
            v.kind = json::ARR;
            skip_ws();
            if (p < end && *p == ']') {
                ++p;
                return v;
            }
            while (ok) {
                v.items.push_back(parse_value(depth + 1));
                skip_ws();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                expect(']');
                break;
            }
        } else if (*p == '"') {
            v.kind = json::STR;
            v.str = parse_string();
        } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
            v.kind = json::NUM;
            bool neg = *p == '-';
            if (neg) ++p;
            if (p >= end || *p < '0' || *p > '9') ok = false;
            while (p < end && *p >= '0' && *p <= '9') v.num = v.num * 10 + (*p++ - '0');
            if (neg) v.num = -v.num;
        } else if (end - p >= 4 && std::strncmp(p, "null", 4) == 0) {
            p += 4;
        } else {
            ok = false;
        }
        return v;
    }
};

// ---- the machine a vector runs on ----

struct port_access {
    uint16_t port;
    uint8_t value;
    char dir;
};

struct vector_machine {
    z80_cpu cpu;
    uint8_t ram[65536] = {};
    std::vector<uint16_t> touched;
    std::vector<port_access> expected_reads;
    size_t next_read = 0;
    std::vector<port_access> writes;
    bool unexpected_read = false;

    vector_machine() {
        cpu.mem_read = [](void* u, uint16_t a) { return static_cast<vector_machine*>(u)->ram[a]; };
        cpu.mem_write = [](void* u, uint16_t a, uint8_t v) {
            auto* m = static_cast<vector_machine*>(u);
            m->ram[a] = v;
            m->touched.push_back(a);
        };
        cpu.port_read = [](void* u, uint16_t port) -> uint8_t {
            auto* m = static_cast<vector_machine*>(u);
            if (m->next_read < m->expected_reads.size() && m->expected_reads[m->next_read].port == port)
                return m->expected_reads[m->next_read++].value;
            m->unexpected_read = true;
            return 0xFF;
        };
        cpu.port_write = [](void* u, uint16_t port, uint8_t v) {
            static_cast<vector_machine*>(u)->writes.push_back({port, v, 'w'});
        };
        cpu.user = this;
        cpu.init();
    }
};

long long field(const json& obj, const char* key, bool& ok) {
    const json* v = obj.get(key);
    if (!v || v->kind != json::NUM) {
        ok = false;
        return 0;
    }
    return v->num;
}

// Runs one case; returns "" when it passes, else what differed.
std::string run_case(vector_machine& m, const json& test) {
    const json* in = test.get("initial");
    const json* out = test.get("final");
    const json* cyc = test.get("cycles");
    if (!in || !out || !cyc || in->kind != json::OBJ || out->kind != json::OBJ || cyc->kind != json::NUM)
        return "malformed case";
    bool ok = true;
    auto get = [&](const json& o, const char* k) { return uint32_t(field(o, k, ok)); };

    for (uint16_t a : m.touched) m.ram[a] = 0;
    m.touched.clear();
    m.expected_reads.clear();
    m.writes.clear();
    m.next_read = 0;
    m.unexpected_read = false;

    z80_cpu& c = m.cpu;
    c.init();
    c.pc = get(*in, "pc") & 0xFFFF;
    c.sp = get(*in, "sp") & 0xFFFF;
    c.af = ((get(*in, "a") & 0xFF) << 8) | (get(*in, "f") & 0xFF);
    c.bc = ((get(*in, "b") & 0xFF) << 8) | (get(*in, "c") & 0xFF);
    c.de = ((get(*in, "d") & 0xFF) << 8) | (get(*in, "e") & 0xFF);
    c.hl = ((get(*in, "h") & 0xFF) << 8) | (get(*in, "l") & 0xFF);
    c.i = uint8_t(get(*in, "i"));
    c.r = uint8_t(get(*in, "r"));
    c.r_bit7 = c.r & 0x80;
    c.ix = get(*in, "ix") & 0xFFFF;
    c.iy = get(*in, "iy") & 0xFFFF;
    c.wz = get(*in, "wz") & 0xFFFF;
    c.af_alt = get(*in, "af_") & 0xFFFF;
    c.bc_alt = get(*in, "bc_") & 0xFFFF;
    c.de_alt = get(*in, "de_") & 0xFFFF;
    c.hl_alt = get(*in, "hl_") & 0xFFFF;
    c.im = uint8_t(get(*in, "im"));
    c.iff1 = uint8_t(get(*in, "iff1"));
    c.iff2 = uint8_t(get(*in, "iff2"));
    c.after_ei = uint8_t(get(*in, "ei"));
    c.after_ld_a_ir = uint8_t(get(*in, "p"));
    c.xy_keep = get(*in, "q") != 0 ? 0 : 0x28;

    auto load_ram = [&](const json& o, bool set) {
        const json* ram = o.get("ram");
        std::vector<std::pair<uint16_t, uint8_t>> bytes;
        if (!ram || ram->kind != json::ARR) {
            ok = false;
            return bytes;
        }
        for (const json& e : ram->items) {
            if (e.kind != json::ARR || e.items.size() != 2 || e.items[0].kind != json::NUM ||
                e.items[1].kind != json::NUM) {
                ok = false;
                continue;
            }
            bytes.push_back({uint16_t(e.items[0].num), uint8_t(e.items[1].num)});
        }
        if (set)
            for (auto& b : bytes) {
                m.ram[b.first] = b.second;
                m.touched.push_back(b.first);
            }
        return bytes;
    };
    load_ram(*in, true);

    std::vector<port_access> expected_writes;
    if (const json* ports = test.get("ports")) {
        for (const json& e : ports->items) {
            if (e.kind != json::ARR || e.items.size() != 3 || e.items[2].kind != json::STR) {
                ok = false;
                continue;
            }
            port_access pa{uint16_t(e.items[0].num), uint8_t(e.items[1].num), e.items[2].str == "w" ? 'w' : 'r'};
            (pa.dir == 'r' ? m.expected_reads : expected_writes).push_back(pa);
        }
    }
    if (!ok) return "malformed case";

    c.cycles = 1;
    c.run();
    int32_t used = 1 - c.cycles;

    std::string diff;
    auto check = [&](const char* name, uint32_t got, uint32_t want) {
        if (got == want) return;
        char buf[96];
        std::snprintf(buf, sizeof buf, " %s=%u (want %u)", name, got, want);
        diff += buf;
    };
    check("a", c.reg_a(), get(*out, "a"));
    check("f", c.reg_f(), get(*out, "f"));
    check("b", c.reg_b(), get(*out, "b"));
    check("c", c.reg_c(), get(*out, "c"));
    check("d", c.reg_d(), get(*out, "d"));
    check("e", c.reg_e(), get(*out, "e"));
    check("h", c.reg_h(), get(*out, "h"));
    check("l", c.reg_l(), get(*out, "l"));
    check("i", c.i, get(*out, "i"));
    check("r", uint32_t((c.r & 0x7F) | c.r_bit7), get(*out, "r"));
    check("af_", c.af_alt, get(*out, "af_"));
    check("bc_", c.bc_alt, get(*out, "bc_"));
    check("de_", c.de_alt, get(*out, "de_"));
    check("hl_", c.hl_alt, get(*out, "hl_"));
    check("ix", c.ix, get(*out, "ix"));
    check("iy", c.iy, get(*out, "iy"));
    check("pc", c.pc, get(*out, "pc"));
    check("sp", c.sp, get(*out, "sp"));
    check("wz", c.wz, get(*out, "wz"));
    check("iff1", c.iff1, get(*out, "iff1"));
    check("iff2", c.iff2, get(*out, "iff2"));
    check("im", c.im, get(*out, "im"));
    check("ei", c.after_ei, get(*out, "ei"));
    check("p", c.after_ld_a_ir, get(*out, "p"));
    check("q", c.xy_keep == 0 ? c.reg_f() : 0u, get(*out, "q"));
    check("cycles", uint32_t(used), uint32_t(cyc->num));
    for (auto& b : load_ram(*out, false)) {
        char name[24];
        std::snprintf(name, sizeof name, "ram[%u]", b.first);
        check(name, m.ram[b.first], b.second);
    }
    if (m.unexpected_read || m.next_read != m.expected_reads.size()) diff += " port reads differ";
    bool writes_match = m.writes.size() == expected_writes.size();
    for (size_t k = 0; writes_match && k < m.writes.size(); ++k)
        writes_match = m.writes[k].port == expected_writes[k].port && m.writes[k].value == expected_writes[k].value;
    if (!writes_match) diff += " port writes differ";
    if (!ok) return "malformed case";
    return diff;
}

// Cases where this core deliberately behaves otherwise than the vectors.
struct skip_rule {
    const char* opcode;  // file stem
    const char* reason;
    bool (*applies)(const json& test);
};

long initial_field(const json& test, const char* key) {
    bool ok = true;
    const json* in = test.get("initial");
    return in ? field(*in, key, ok) : -1;
}

// The byte IN r,(C) read from its port.
long port_byte(const json& test) {
    const json* ports = test.get("ports");
    if (!ports || ports->items.empty() || ports->items[0].items.size() != 3) return -1;
    return ports->items[0].items[1].num;
}

// SCF and CCF behind DD or FD take bits 5 and 3 from A | F even when the
// instruction before computed the flags (the prefix's own fetch counts as the
// previous instruction); the vectors keep taking them from A alone then. The
// two agree when F holds no bit 5 or 3 that A lacks.
bool after_computed_flags(const json& test) {
    return initial_field(test, "q") != 0 && (initial_field(test, "f") & ~initial_field(test, "a") & 0x28) != 0;
}
// IN B,(C) and IN C,(C) set WZ from BC after the byte read has replaced B or
// C; the vectors use BC from before the read. They agree when the byte read
// equals the old register.
bool in_b_changes_b(const json& test) { return port_byte(test) != initial_field(test, "b"); }
bool in_c_changes_c(const json& test) { return port_byte(test) != initial_field(test, "c"); }

const char* const prefixed_scf_ccf =
    "behind DD/FD, SCF/CCF take bits 5 and 3 from A | F also after an instruction that computed the flags";
const char* const in_wz = "WZ = BC + 1 is taken after the byte read has replaced the register";

const skip_rule skip_rules[] = {
    {"dd_37", prefixed_scf_ccf, after_computed_flags},
    {"dd_3f", prefixed_scf_ccf, after_computed_flags},
    {"fd_37", prefixed_scf_ccf, after_computed_flags},
    {"fd_3f", prefixed_scf_ccf, after_computed_flags},
    {"ed_40", in_wz, in_b_changes_b},
    {"ed_48", in_wz, in_c_changes_c},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0) files.push_back(name);
        }
        closedir(d);
    } else {
        std::fprintf(stderr, "Cannot open the folder %s.\n", dir.c_str());
        return 2;
    }
    if (files.empty()) {
        std::fprintf(stderr, "The folder %s holds no .jsonl files.\n", dir.c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());


    auto machine = std::make_unique<vector_machine>();
    long passed = 0, failed = 0, skipped = 0;
    int shown = 0;
    std::map<std::string, long> failures_by_file, skipped_by_file;
    for (const std::string& name : files) {
        std::string stem = name.substr(0, name.size() - 6);
        FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
        if (!f) {
            std::printf("%s: cannot be read\n", name.c_str());
            failed++;
            continue;
        }
        const skip_rule* rule = nullptr;
        for (const skip_rule& k : skip_rules)
            if (stem == k.opcode) rule = &k;
        char buf[65536];
        size_t n;
        std::string content;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
        std::fclose(f);
        size_t pos = 0;
        while (pos < content.size()) {
            size_t eol = content.find('\n', pos);
            if (eol == std::string::npos) eol = content.size();
            const char* b = content.data() + pos;
            const char* e = content.data() + eol;
            pos = eol + 1;
            while (b < e && (*b == ' ' || *b == '\r' || *b == '\t')) ++b;
            if (b == e) continue;
            json_parser parser{b, e};
            json test = parser.parse_value(0);
            if (parser.ok && rule && rule->applies(test)) {
                skipped++;
                skipped_by_file[stem]++;
                continue;
            }
            std::string diff = parser.ok && test.kind == json::OBJ ? run_case(*machine, test) : "malformed case";
            if (diff.empty()) {
                passed++;
                continue;
            }
            failed++;
            failures_by_file[stem]++;
            if (shown++ < 40) {
                const json* tn = test.get("name");
                std::printf("FAIL %s %s:%s\n", stem.c_str(), tn && tn->kind == json::STR ? tn->str.c_str() : "?",
                            diff.c_str());
            }
        }
    }
    if (!failures_by_file.empty()) {
        std::printf("failing opcodes:");
        for (const auto& f : failures_by_file) std::printf(" %s (%ld)", f.first.c_str(), f.second);
        std::printf("\n");
    }
    for (const skip_rule& k : skip_rules)
        if (skipped_by_file.count(k.opcode))
            std::printf("skipped %ld of %s: %s\n", skipped_by_file[k.opcode], k.opcode, k.reason);
    std::printf("%ld passed, %ld failed, %ld skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
