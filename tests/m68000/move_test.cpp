// MOVE and MOVEA (opcode lines 1-3), run on the test machine: every state of
// the state table stopped at each of its accesses on every index path, the
// m_dcr transfer and the end of the instruction by source class, the
// same-register forms, and a write that ends the timeslice.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "m68k_states.h"
#include "tests/m68000/test_machine.h"

namespace {

struct Row {
    int state = 0;
    std::string name;
    unsigned value = 0;
    int cycles = 0, highest = 0;
    std::string end, dcr;
    std::vector<std::string> accesses;  // "P1", "w", "P1|P7"
};

std::vector<Row> read_rows() {
    std::vector<Row> rows;
    std::ifstream in(MOVE_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        Row r;
        std::string value, mask;
        ls >> r.state >> r.name >> value >> mask >> r.cycles >> r.highest;
        r.value = unsigned(std::stoul(value, nullptr, 16));
        for (std::string t; ls >> t;) {
            if (t.rfind("end=", 0) == 0)
                r.end = t.substr(4);
            else if (t.rfind("dcr=", 0) == 0)
                r.dcr = t.substr(4);
            else
                r.accesses.push_back(t);
        }
        rows.push_back(r);
    }
    return rows;
}

struct Access {
    char kind;  // 'R' or 'W'
    u32 address;
    u16 data, mask;
    bool operator==(const Access& o) const {
        return kind == o.kind && address == o.address && data == o.data && mask == o.mask;
    }
};

// The test machine with a log of its memory accesses and an undo list of
// its writes, so that one machine serves many runs.
struct rig {
    test_machine m;
    std::vector<Access> log;
    std::vector<std::pair<u32, u16>> undo;

    rig() {
        m.cpu.bus.context = this;
        m.cpu.bus.read16 = [](void* c, u32 a, u16 mask) {
            rig* r = static_cast<rig*>(c);
            u16 v = test_machine::read16(&r->m, a, mask);
            if (!(a & 0x1000000)) r->log.push_back({'R', a, v, mask});
            return v;
        };
        m.cpu.bus.write16 = [](void* c, u32 a, u16 d, u16 mask) {
            rig* r = static_cast<rig*>(c);
            r->undo.push_back({a, r->m.peek16(a)});
            r->log.push_back({'W', a, d, mask});
            test_machine::write16(&r->m, a, d, mask);
        };
        m.cpu.start();
    }
    void restore() {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) m.poke16(it->first, it->second);
        undo.clear();
        log.clear();
        m.access_count = 0;
        m.stop_at = -1;
        m.stop_redo = false;
    }
    std::vector<Access> data_accesses(u32 program_end) const {
        std::vector<Access> d;
        for (const Access& a : log)
            if (a.address < 0x1000 || a.address >= program_end) d.push_back(a);
        return d;
    }
};

const u32 PC = 0x1000;
const u16 NEXT_OPCODE = 0x1000;  // MOVE.B D0,D0

std::vector<std::string> tokens(const std::string& name) {
    std::vector<std::string> t;
    std::istringstream s(name);
    for (std::string p; std::getline(s, p, '_');) t.push_back(p);
    return t;  // mnemonic, size, source, destination, "df"
}

bool has_register(const std::string& mode) {
    for (const char* m : {"ds", "as", "ais", "aips", "pais", "das", "dais", "dd", "ad", "aid", "aipd", "paid", "dad", "daid"})
        if (mode == m) return true;
    return false;
}

// Brief extension word: D4, word or long index, displacement 8.
u16 brief(bool long_index) { return long_index ? 0x4808 : 0x4008; }

// Extension words of one operand; index_bits selects the index size of each
// brief extension word in stream order.
void extension(const std::string& mode, std::vector<u16>& w, unsigned& index_bits, bool dest) {
    if (mode == "das") w.push_back(0x0010);
    if (mode == "dad") w.push_back(0x0020);
    if (mode == "dais" || mode == "dpci" || mode == "daid") {
        w.push_back(brief(index_bits & 1));
        index_bits >>= 1;
    }
    if (mode == "adr16") w.push_back(dest ? 0x3800 : 0x3000);
    if (mode == "adr32") w.insert(w.end(), {0x0000, u16(dest ? 0x5800 : 0x5000)});
    if (mode == "dpc") w.push_back(0x0100);
    if (mode == "imm8") w.push_back(0x00a5);
    if (mode == "imm16") w.push_back(0x8001);
    if (mode == "imm32") w.insert(w.end(), {0x1234, 0x5678});
}

// Lays out the instruction of a state (x = 2, y = 3) and its registers.
u32 place(rig& r, const Row& row, unsigned index_bits) {
    std::vector<std::string> t = tokens(row.name);
    u16 op = u16(row.value | (has_register(t[3]) ? 2u << 9 : 0u) | (has_register(t[2]) ? 3u : 0u));
    std::vector<u16> w{op};
    extension(t[2], w, index_bits, false);
    extension(t[3], w, index_bits, true);
    w.insert(w.end(), {NEXT_OPCODE, NEXT_OPCODE});
    u32 a = PC;
    for (u16 v : w) {
        r.m.poke16(a, v);
        a += 2;
    }
    const u32 regs[16] = {0x11111111, 0x22222222, 0x876543c3, 0x80000081, 0x00000010, 0x55555555, 0x66666666,
                          0x77777777, 0x00008000, 0x00009000, 0x00004000, 0x00006000, 0x0000a000, 0x0000b000,
                          0x0000c000, 0x0000d000};
    for (int i = 0; i < 15; i++) r.m.cpu.m_da[i] = regs[i];
    r.m.cpu.m_da[15] = 0x0000e000;
    r.m.cpu.m_da[16] = 0x0000f000;
    r.m.enter(PC, 0xa700);  // trace bit set
    r.m.cpu.m_int_next_state = 0;
    r.m.cpu.m_dcr = 0x5a;
    r.m.cpu.m_movemr = 0x0006;
    return a;
}

// The accesses of one path, with the index size of each index fetch.
std::vector<std::string> path(const Row& row, unsigned index_bits) {
    std::vector<std::string> p;
    for (const std::string& t : row.accesses) {
        if (t == "w") continue;
        size_t bar = t.find('|');
        if (bar == std::string::npos) {
            p.push_back(t);
        } else {
            p.push_back((index_bits & 1) ? t.substr(bar + 1) : t.substr(0, bar));
            index_bits >>= 1;
        }
    }
    return p;
}

int resume_number(const std::string& access) {
    size_t i = 0;
    while (i < access.size() && !isdigit(static_cast<unsigned char>(access[i]))) i++;
    return std::stoi(access.substr(i));
}

#define SAME_FIELDS(X)                                                                                            \
    X(m_pc) X(m_au) X(m_at) X(m_aob) X(m_dt) X(m_sp) X(m_t) X(m_movems) X(m_isr) X(m_sr) X(m_dbin) X(m_dbout)   \
        X(m_edb) X(m_irc) X(m_ir) X(m_ird) X(m_ftu) X(m_aluo) X(m_alue) X(m_alub) X(m_movemr) X(m_base_ssw)     \
            X(m_dcr) X(m_inst_state) X(m_inst_substate) X(m_next_state)

void expect_same(const m68k_regs& a, const m68k_regs& b, const std::string& what) {
    for (int i = 0; i < 17; i++) EXPECT_EQ(a.m_da[i], b.m_da[i]) << what << " register " << i;
#define X(f) EXPECT_EQ(a.f, b.f) << what << " " #f;
    SAME_FIELDS(X)
#undef X
}

// The opcodes of lines 1-3 that decode to a state are exactly the legal
// MOVEs: 53 sources (61 with An, for word and long) to 50 data-alterable
// destinations, and MOVEA's 8 for word and long; and each state they decode
// to has its row in the table.
TEST(M68kMove, TheTableCoversEveryLegalOpcode) {
    std::set<int> states;
    for (const Row& row : read_rows()) states.insert(row.state);
    test_machine m;
    int legal = 0;
    for (u32 w = 0x1000; w < 0x4000; w++) {
        u16 s = m.cpu.decode_table[w];
        if (s == S_ILLEGAL) continue;
        legal++;
        EXPECT_TRUE(states.count(s)) << "opcode 0x" << std::hex << w << " decodes to " << m68k_state_names[s];
    }
    EXPECT_EQ(legal, 53 * 50 + 2 * 61 * (50 + 8));
}

// Every state, every index path: cycles, the m_dcr transfer, the end of the
// instruction; then a stop at each access, continuing and redoing, must leave
// the access's resume number and, resumed by the twin, the same result.
TEST(M68kMove, EveryStateStopsAndResumesAsItsTableSays) {
    std::vector<Row> rows = read_rows();
    ASSERT_FALSE(rows.empty()) << MOVE_TABLE;
    rig r;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(r.m.cpu.decode_table[row.value], row.state);
        unsigned indexes = 0;
        for (const std::string& t : row.accesses) indexes += t.find('|') != std::string::npos;
        for (unsigned bits = 0; bits < (1u << indexes); bits++) {
            std::string what = row.name + " index path " + std::to_string(bits);
            u32 end = place(r, row, bits);
            u32 dx = r.m.cpu.m_da[2];
            ASSERT_EQ(r.m.cpu.m_inst_state, row.state);
            EXPECT_EQ(r.m.step(), row.cycles) << what;
            m68k_regs done = r.m.cpu;
            std::vector<Access> done_log = r.log;
            r.restore();

            EXPECT_EQ(done.m_pc, end - 2) << what << ": the instruction's length";
            EXPECT_EQ(done.m_ird, NEXT_OPCODE) << what;
            u8 dcr = row.dcr == "Dx" ? u8(dx) : row.dcr == "0" ? 0 : 0x5a;
            EXPECT_EQ(done.m_dcr, dcr) << what << ": m_dcr";
            // With the trace bit set, only the ends with an intermediate end
            // take the trace into this instruction's next state.
            EXPECT_EQ(done.m_inst_state, row.end == "E3" ? S_TRACE : r.m.cpu.decode_table[NEXT_OPCODE]) << what;
            EXPECT_EQ(done.m_next_state, u32(S_TRACE)) << what;

            std::vector<std::string> p = path(row, bits);
            ASSERT_EQ(done_log.size(), p.size()) << what;
            for (size_t j = 0; j < p.size(); j++) {
                for (bool redo : {false, true}) {
                    std::string stop = what + (redo ? " redo at " : " stop at ") + p[j];
                    place(r, row, bits);
                    r.m.stop_at = int(j);
                    r.m.stop_redo = redo;
                    r.m.step();
                    EXPECT_EQ(r.m.cpu.m_inst_state, row.state) << stop;
                    EXPECT_EQ(r.m.cpu.m_inst_substate, resume_number(p[j]) + (redo ? 0 : 1)) << stop;
                    r.m.cpu.m_icount = 1000;
                    resumable_handlers[row.state](r.m.cpu);
                    expect_same(r.m.cpu, done, stop);
                    std::vector<Access> expected = done_log;
                    if (redo) expected.insert(expected.begin() + long(j) + 1, done_log[j]);
                    EXPECT_EQ(r.log, expected) << stop;
                    r.restore();
                }
            }
        }
        // A resume number above the highest changes nothing.
        place(r, row, 0);
        r.m.cpu.m_inst_substate = u16(row.highest + 1);
        r.m.cpu.m_icount = 1000;
        m68k_regs before = r.m.cpu;
        resumable_handlers[row.state](r.m.cpu);
        expect_same(r.m.cpu, before, row.name + " above the highest resume number");
        EXPECT_EQ(r.m.cpu.m_icount, 1000);
        EXPECT_TRUE(r.log.empty());
        r.restore();
    }
}

// A register used as source and destination: the source's post-increment
// or pre-decrement is already in the register when the destination uses it.
TEST(M68kMove, SameRegisterOnBothSides) {
    struct Case {
        const char* what;
        std::vector<u16> code;
        u32 start;  // A0 (A7 where the code names it)
        std::vector<Access> accesses;
        u32 end;
    };
    const u32 A = 0x2000;
    // Memory around A holds its own address / 2 in every word.
    auto word = [](u32 a) { return u16((a & ~1u) >> 1); };
    auto rb = [&](u32 a) { return Access{'R', a & ~1u, word(a), u16((a & 1) ? 0x00ff : 0xff00)}; };
    auto wb = [&](u32 a, u8 v) {
        return Access{'W', a & ~1u, u16(v << 8 | v), u16((a & 1) ? 0x00ff : 0xff00)};
    };
    auto rw = [&](u32 a) { return Access{'R', a, word(a), 0xffff}; };
    auto ww = [&](u32 a, u16 v) { return Access{'W', a, v, 0xffff}; };
    auto lo = [&](u32 a) { return u8((a & 1) ? word(a) : word(a) >> 8); };
    const Case cases[] = {
        {"MOVE.B (A0)+,(A0)+", {0x10d8}, A, {rb(A), wb(A + 1, lo(A))}, A + 2},
        {"MOVE.B -(A0),(A0)+", {0x10e0}, A, {rb(A - 1), wb(A - 1, lo(A - 1))}, A},
        {"MOVE.B (A0)+,-(A0)", {0x1118}, A, {rb(A), wb(A, lo(A))}, A},
        {"MOVE.B -(A0),-(A0)", {0x1120}, A, {rb(A - 1), wb(A - 2, lo(A - 1))}, A - 2},
        {"MOVE.B (A7)+,(A7)+", {0x1edf}, A, {rb(A), wb(A + 2, lo(A))}, A + 4},
        {"MOVE.B (A0)+,16(A0)", {0x1158, 0x0010}, A, {rb(A), wb(A + 0x11, lo(A))}, A + 1},
        {"MOVE.W (A0)+,(A0)+", {0x30d8}, A, {rw(A), ww(A + 2, word(A))}, A + 2 + 2},
        {"MOVE.W -(A0),-(A0)", {0x3120}, A, {rw(A - 2), ww(A - 4, word(A - 2))}, A - 4},
        {"MOVE.W (A0),(A0)", {0x3090}, A, {rw(A), ww(A, word(A))}, A},
        {"MOVE.W -(A0),16(A0)", {0x3160, 0x0010}, A, {rw(A - 2), ww(A + 0xe, word(A - 2))}, A - 2},
        {"MOVE.W A0,-(A0)", {0x3108}, A, {ww(A - 2, u16(A))}, A - 2},
        {"MOVE.W A0,(A0)+", {0x30c8}, A, {ww(A, u16(A))}, A + 2},
        {"MOVE.L (A0)+,(A0)+", {0x20d8}, A, {rw(A), rw(A + 2), ww(A + 4, word(A)), ww(A + 6, word(A + 2))}, A + 8},
        {"MOVE.L -(A0),(A0)+", {0x20e0}, A, {rw(A - 4), rw(A - 2), ww(A - 4, word(A - 4)), ww(A - 2, word(A - 2))}, A},
        {"MOVE.L (A0)+,-(A0)", {0x2118}, A, {rw(A), rw(A + 2), ww(A + 2, word(A + 2)), ww(A, word(A))}, A},
        {"MOVE.L -(A0),-(A0)", {0x2120}, A, {rw(A - 4), rw(A - 2), ww(A - 6, word(A - 2)), ww(A - 8, word(A - 4))}, A - 8},
        {"MOVE.L A0,-(A0)", {0x2108}, A, {ww(A - 2, u16(A)), ww(A - 4, u16(A >> 16))}, A - 4},
        {"MOVE.L A0,(A0)+", {0x20c8}, A, {ww(A, u16(A >> 16)), ww(A + 2, u16(A))}, A + 4},
        {"MOVEA.L (A7)+,A7", {0x2e5f}, A, {rw(A), rw(A + 2)}, u32(word(A)) << 16 | word(A + 2)},
    };
    rig r;
    for (u32 a = A - 0x10; a < A + 0x20; a += 2) r.m.poke16(a, word(a));
    for (const Case& c : cases) {
        u32 pc = PC;
        for (u16 w : c.code) {
            r.m.poke16(pc, w);
            pc += 2;
        }
        r.m.poke16(pc, NEXT_OPCODE);
        r.m.poke16(pc + 2, NEXT_OPCODE);
        r.m.enter(PC);
        r.m.cpu.m_da[8] = c.start;
        r.m.cpu.m_da[16] = c.start;
        r.m.step();
        EXPECT_EQ(r.data_accesses(pc + 4), c.accesses) << c.what;
        EXPECT_EQ(r.m.cpu.m_da[(c.code[0] & 0x0e00) == 0x0e00 ? 16 : 8], c.end) << c.what;
        r.restore();
    }
}

// A write that makes the bus end the timeslice (as the sound latches do)
// stops the MOVE after that write; the next timeslice's twin finishes it
// and the program goes on.
TEST(M68kMove, WriteThatEndsTheTimesliceIsFinishedByTheTwin) {
    test_machine m;
    m.poke16(PC, 0x33c1);  // MOVE.W D1,$00c00002
    m.poke16(PC + 2, 0x00c0);
    m.poke16(PC + 4, 0x0002);
    m.poke16(PC + 6, 0x1401);  // MOVE.B D1,D2
    m.poke16(PC + 8, 0x1000);
    m.cpu.m_da[1] = 0x12345678;
    m.enter(PC);
    m.stop_at = 2;  // P P W P: the slice ends during the write
    m.run(1000);
    EXPECT_EQ(m.cpu.m_inst_state, ST_move_w_ds_adr32_df);
    EXPECT_EQ(m.cpu.m_inst_substate, 6) << "the write's continue number";
    EXPECT_EQ(m.peek16(0xc00002), 0x5678) << "the write is made";
    EXPECT_EQ(m.cpu.m_icount, 0);
    EXPECT_EQ(m.cpu.insns_interpreted, 1u);
    m.run(1000);
    EXPECT_EQ(m.cpu.m_da[2] & 0xff, 0x78u) << "the twin finished the MOVE and the next instruction ran";
    EXPECT_EQ(m.peek16(0xc00002), 0x5678);
}

}  // namespace
