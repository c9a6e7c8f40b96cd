// The 68000 vector runner's gates: a damaged vector file is refused with the
// test where the damage starts, a vector that cannot run fails unless its
// opcode line is on the not-built list, and the runner itself exits non-zero
// on a damaged file or a failing vector.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "m68k_states.h"
#include "tests/m68000/m68k_vector_file.h"
#include "tests/support/test_files.h"

namespace {

// ---- a writer of vector files ----

struct block_writer {
    // Bytes in file order; every number is written least significant byte first.
    std::vector<u8> d;
    // Example: 0x12345678 is appended as 78 56 34 12.
    void u32v(u32 v) {
        for (int i = 0; i < 4; i++) d.push_back(u8(v >> (8 * i)));
    }
    void u16v(u16 v) {
        d.push_back(u8(v));
        d.push_back(u8(v >> 8));
    }
    // Starts a block; end() fills in its size.
    size_t begin(u32 magic) {
        // The header is a 4-byte size, zero for now, then the 4-byte marker; the returned offset
        // is where end() must patch the size.
        size_t at = d.size();
        u32v(0);
        u32v(magic);
        return at;
    }
    void end(size_t at) {
        // The size counts from the block's first byte, so it includes the 8-byte header and any
        // blocks nested inside; a block with a 4-byte body gets 12.
        u32 size = u32(d.size() - at);
        for (int i = 0; i < 4; i++) d[at + size_t(i)] = u8(size >> (8 * i));
    }
};

// A state block holds the registers, the two prefetch words, a RAM word count, then 6 bytes per
// RAM word (a 4-byte address and a 2-byte value).
void put_state(block_writer& w, const m68k_vector_state& s) {
    size_t b = w.begin(M68K_VECTOR_STATE_MAGIC);
    for (u32 v : s.regs) w.u32v(v);
    w.u32v(s.prefetch[0]);
    w.u32v(s.prefetch[1]);
    w.u32v(u32(s.ram.size()));
    for (auto& p : s.ram) {
        w.u32v(p.first);
        w.u16v(p.second);
    }
    w.end(b);
}

// The test block encloses, in order, the name block, the initial and final states and the bus-log
// block, so its size covers all four.
void put_test(block_writer& w, const m68k_vector& t) {
    size_t b = w.begin(M68K_VECTOR_TEST_MAGIC);
    size_t n = w.begin(M68K_VECTOR_NAME_MAGIC);
    w.u32v(u32(t.name.size()));
    w.d.insert(w.d.end(), t.name.begin(), t.name.end());
    w.end(n);
    put_state(w, t.before);
    put_state(w, t.after);
    size_t l = w.begin(M68K_VECTOR_LOG_MAGIC);
    // The log block holds the test's total cycles and the entry count, then one entry per bus
    // event.
    w.u32v(t.total);
    w.u32v(u32(t.log.size()));
    for (const m68k_vector_bus_entry& e : t.log) {
        // An entry is a kind byte and 4 cycle bytes, plus five more words only for a nonzero kind:
        // 25 bytes in all, or 5.
        w.d.push_back(e.kind);
        w.u32v(e.cycles);
        if (e.kind) {
            for (u32 v : {e.fc, e.address, e.data, e.uds, e.lds}) w.u32v(v);
        }
    }
    w.end(l);
    w.end(b);
}

// The count is passed apart from the tests so a file can announce more or fewer tests than it
// holds.
std::vector<u8> file_of(const std::vector<m68k_vector>& tests, u32 count) {
    block_writer w;
    w.u32v(M68K_VECTOR_FILE_MAGIC);
    w.u32v(count);
    for (const m68k_vector& t : tests) put_test(w, t);
    return w.d;
}

// MOVE.L D0,D1 at 0x1000 in supervisor mode: 4 cycles, one prefetch of the
// word at 0x1004; D0 = 0x80000000 sets N.
m68k_vector move_l_d0_d1(const char* name) {
    // Register slots are used as the comments mark them: 16 the supervisor stack pointer, 17 SR,
    // 18 the PC; the instruction words at 0x1000 and 0x1002 are also the two prefetch words.
    m68k_vector t;
    t.name = name;
    t.before.regs[0] = 0x80000000;
    t.before.regs[16] = 0x8000;  // ssp
    t.before.regs[17] = 0x2700;
    t.before.regs[18] = 0x1004;
    t.before.prefetch[0] = 0x2200;
    t.before.prefetch[1] = 0x4e71;
    t.before.ram = {{0x1000, 0x2200}, {0x1002, 0x4e71}, {0x1004, 0x4e75}};
    t.after = t.before;
    t.after.regs[1] = 0x80000000;
    // 0x2700 with bit 3 set gives 0x2708: N, since the moved value is negative; the prefetch words
    // shift by one and the PC moves on by 2.
    t.after.regs[17] = 0x2708;
    t.after.regs[18] = 0x1006;
    t.after.prefetch[0] = 0x4e71;
    t.after.prefetch[1] = 0x4e75;
    t.total = 4;
    m68k_vector_bus_entry read;
    read.kind = 2;
    read.cycles = 4;
    read.fc = 6;
    read.address = 0x1004;
    read.data = 0x4e75;
    read.uds = read.lds = 1;
    t.log = {read};
    return t;
}

// Overwrites 4 bytes at `at` in the writer's byte order; the vector must already reach `at` + 4.
void put32(std::vector<u8>& d, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) d[at + size_t(i)] = u8(v >> (8 * i));
}

TEST(M68kVectorFile, ReadsAWholeFile) {
    std::vector<u8> data = file_of({move_l_d0_d1("a"), move_l_d0_d1("b")}, 2);
    std::vector<m68k_vector> tests;
    std::string err;
    ASSERT_TRUE(m68k_vector_parse(data, tests, err)) << err;
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[1].name, "b");
    EXPECT_EQ(tests[1].after.regs[17], 0x2708u);
    EXPECT_EQ(tests[1].before.ram.size(), 3u);
    EXPECT_EQ(tests[1].log[0].data, 0x4e75u);
}

// Every kind of damage refuses the whole file and names the test.
TEST(M68kVectorFile, DamageIsRefusedWithTheTestWhereItStarts) {
    const std::vector<u8> good = file_of({move_l_d0_d1("a"), move_l_d0_d1("b")}, 2);
    // Both tests have one-character names, so their blocks are the same length and the second
    // starts halfway through what follows the 8-byte file header.
    const size_t second = 8 + (good.size() - 8) / 2;  // the second test block
    // The name block starts past the test block's 8-byte header; the state block starts after the
    // name block's 8-byte header, its 4-byte length and the single name byte.
    const size_t name_at = second + 8, state_at = name_at + 12 + 1;
    // The RAM count follows the state header and 21 words: the registers, then the two prefetch
    // words.
    const size_t ram_count_at = state_at + 8 + 21 * 4;
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
        const char* message;
    } cases[] = {
        {"bad file marker", [](std::vector<u8>& d) { d[0] ^= 1; }, "is not a 68000 vector file"},
        {"short header", [](std::vector<u8>& d) { d.resize(6); }, "is too short"},
        {"no tests", [](std::vector<u8>& d) { d.resize(8), put32(d, 4, 0); }, "holds no tests"},
        {"bad test marker", [&](std::vector<u8>& d) { d[second + 4] ^= 0x10; },
         "at test 2 of 2: the test block has the marker 0xABC12377"},
        {"bad name marker", [&](std::vector<u8>& d) { d[name_at + 4] ^= 1; }, "at test 2 of 2: the name block"},
        {"over-long name", [&](std::vector<u8>& d) { put32(d, name_at + 8, 5000); },
         "at test 2 of 2: the name is 5000 bytes long"},
        {"oversized state", [&](std::vector<u8>& d) { put32(d, ram_count_at, 200000); },
         "at test 2 of 2: the initial state lists 200000 RAM words"},
        {"state size off", [&](std::vector<u8>& d) { put32(d, state_at, 20); }, "at test 2 of 2: the initial state"},
        {"short file", [](std::vector<u8>& d) { d.resize(d.size() - 3); },
         "at test 2 of 2: the file ends inside the test block"},
        {"file cut between tests", [&](std::vector<u8>& d) { d.resize(second); },
         "at test 2 of 2: the file ends inside the test block"},
        {"more tests announced than held", [](std::vector<u8>& d) { put32(d, 4, 3); },
         "at test 3 of 3: the file ends inside the test block"},
        {"fewer tests announced than held", [](std::vector<u8>& d) { put32(d, 4, 1); },
         "bytes after its last test (test 1)"},
        {"bad bus-log kind", [](std::vector<u8>& d) { d[d.size() - 25] = 9; }, "an entry of kind 9"},
    };
    // Each case damages its own copy of the good file, and a refused file must leave the test list
    // empty.
    for (const Case& c : cases) {
        std::vector<u8> data = good;
        c.damage(data);
        std::vector<m68k_vector> tests;
        std::string err;
        EXPECT_FALSE(m68k_vector_parse(data, tests, err)) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(tests.empty()) << c.what;
    }
}

// ---- the runner as a program ----

struct runner_result {
    int status;
    std::string output;
};

// stdout and stderr both go to out.txt; a runner that did not exit normally reports status -1.
runner_result run_runner(const temp_dir& t, const std::string& args) {
    std::string cmd = std::string(M68K_VECTORS_EXE) + " " + args + " " + t.path + " >" + (t / "out.txt") + " 2>&1";
    int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(t / "out.txt")};
}

void write_file(const std::string& path, const std::vector<u8>& data) {
    write_text(path, std::string(data.begin(), data.end()));
}

TEST(M68kVectorRunner, ExitsNonZeroOnDamageOrFailure) {
    m68k_vector wrong = move_l_d0_d1("wrong");
    // With N expected clear, the runner's result no longer matches, so this vector fails while "a"
    // passes.
    wrong.after.regs[17] = 0x2700;  // N not set
    std::vector<u8> damaged = file_of({move_l_d0_d1("a"), move_l_d0_d1("b")}, 2);
    // Dropping the last byte cuts off the end of the second test's bus log, so the damage is found
    // in test 2.
    damaged.resize(damaged.size() - 1);
    struct Case {
        const char* what;
        std::vector<u8> file;
        int status;
        const char* output;
    } cases[] = {
        {"passing", file_of({move_l_d0_d1("a")}, 1), 0, "1 passed, 0 failed\n"},
        {"failing", file_of({move_l_d0_d1("a"), wrong}, 2), 1, "FAIL wrong [MOVE.l, opcode 2200"},
        {"damaged", damaged, 1, "DAMAGED MOVE.l.bin is damaged at test 2 of 2"},
    };
    // Every case must give the same status and text in both modes.
    for (const Case& c : cases)
        for (const char* mode : {"full", "sweep"}) {
            temp_dir t;
            write_file(t / "MOVE.l.bin", c.file);
            runner_result r = run_runner(t, std::string("--mode ") + mode);
            EXPECT_EQ(r.status, c.status) << c.what << " " << mode << "\n" << r.output;
            EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << " " << mode << "\n" << r.output;
        }
}

// A mistyped option stops the run (status 2) instead of running another
// selection of vectors than the one asked for.
TEST(M68kVectorRunner, RefusesOptionsItCannotRead) {
    // Each bad option is given with an otherwise good file, so status 2 can only come from the
    // option.
    const struct Case {
        const char* args;
        const char* output;
    } cases[] = {
        {"--every abc", "--every takes a whole number from 1 to 1000000, not 'abc'"},
        {"--every 0", "not '0'"},
        {"--every 3x", "not '3x'"},
        {"--lines 4,g", "bad opcode line 'g' in --lines"},
        {"--mode fast", "usage: m68k_vectors"},
    };
    for (const Case& c : cases) {
        temp_dir t;
        write_file(t / "MOVE.l.bin", file_of({move_l_d0_d1("a")}, 1));
        runner_result r = run_runner(t, c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args << "\n" << r.output;
    }
}

}  // namespace
