// Reads a 68000 single-instruction vector file (*.bin) whole or not at all:
// every block's marker and size must hold, the file must hold exactly the
// number of tests its header gives, and any damage is reported with the test
// where it starts.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "m68000/m68k_regs.h"

struct m68k_vector_state {
    u32 regs[19] = {};  // d0-d7, a0-a6, usp, ssp, sr, pc
    u32 prefetch[2] = {};
    std::vector<std::pair<u32, u16>> ram;
};

struct m68k_vector_bus_entry {
    u8 kind = 0;  // 0 idle, 1 write, 2 read, 3 rmw, 4 odd read, 5 odd write
    u32 cycles = 0;
    u32 fc = 0, address = 0, data = 0, uds = 0, lds = 0;
};

struct m68k_vector {
    std::string name;
    m68k_vector_state before, after;
    u32 total = 0;
    std::vector<m68k_vector_bus_entry> log;
};

constexpr u32 M68K_VECTOR_FILE_MAGIC = 0x1A3F5D71;
constexpr u32 M68K_VECTOR_TEST_MAGIC = 0xABC12367;
constexpr u32 M68K_VECTOR_NAME_MAGIC = 0x89ABCDEF;
constexpr u32 M68K_VECTOR_STATE_MAGIC = 0x01234567;
constexpr u32 M68K_VECTOR_LOG_MAGIC = 0x456789AB;
// Bounds far above any real test; beyond them a count field is damage.
constexpr u32 M68K_VECTOR_MAX_NAME = 1024;
constexpr u32 M68K_VECTOR_MAX_RAM_WORDS = 100000;
constexpr u32 M68K_VECTOR_MAX_LOG_ENTRIES = 10000;

namespace m68k_vector_detail {

// A cursor over the file that records the first fault as a sentence.
struct cursor {
    const std::vector<u8>& d;
    size_t pos = 0;
    std::string fault;

    explicit cursor(const std::vector<u8>& data) : d(data) {}

    bool ok() const { return fault.empty(); }
    void fail(const std::string& why) {
        if (fault.empty()) fault = why;
    }
    bool have(size_t n, const char* what) {
        if (!ok()) return false;
        if (d.size() - pos >= n) return true;
        fail(std::string("the file ends inside ") + what);
        return false;
    }
    u32 u32v(const char* what) {
        if (!have(4, what)) return 0;
        u32 v = u32(d[pos]) | u32(d[pos + 1]) << 8 | u32(d[pos + 2]) << 16 | u32(d[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    u16 u16v(const char* what) {
        if (!have(2, what)) return 0;
        u16 v = u16(d[pos] | d[pos + 1] << 8);
        pos += 2;
        return v;
    }
    u8 u8v(const char* what) {
        if (!have(1, what)) return 0;
        return d[pos++];
    }

    // Opens a block: its size and marker. Returns where it starts.
    size_t open(u32 magic, const char* what, u32& size) {
        size_t start = pos;
        size = u32v(what);
        u32 m = u32v(what);
        if (ok() && m != magic) {
            char b[96];
            snprintf(b, sizeof b, "%s has the marker 0x%08X instead of 0x%08X", what, unsigned(m), unsigned(magic));
            fail(b);
        }
        if (ok() && size < 8) fail(std::string(what) + " gives a size of " + std::to_string(size) + " bytes");
        if (ok() && size > d.size() - start) fail(std::string("the file ends inside ") + what);
        return start;
    }
    // Closes a block: it must end exactly where its size said.
    void close(size_t start, u32 size, const char* what) {
        if (ok() && pos - start != size)
            fail(std::string(what) + " holds " + std::to_string(pos - start) + " bytes but its size says " +
                 std::to_string(size));
    }
};

inline void read_state(cursor& c, m68k_vector_state& s, const char* what) {
    u32 size;
    size_t start = c.open(M68K_VECTOR_STATE_MAGIC, what, size);
    for (u32& v : s.regs) v = c.u32v(what);
    s.prefetch[0] = c.u32v(what);
    s.prefetch[1] = c.u32v(what);
    u32 n = c.u32v(what);
    if (c.ok() && n > M68K_VECTOR_MAX_RAM_WORDS)
        c.fail(std::string(what) + " lists " + std::to_string(n) + " RAM words (at most " +
               std::to_string(M68K_VECTOR_MAX_RAM_WORDS) + ")");
    for (u32 i = 0; i < n && c.ok(); i++) {
        u32 a = c.u32v(what);
        u16 w = c.u16v(what);
        s.ram.push_back({a, w});
    }
    c.close(start, size, what);
}

inline void read_test(cursor& c, m68k_vector& t) {
    u32 size;
    size_t start = c.open(M68K_VECTOR_TEST_MAGIC, "the test block", size);
    u32 name_size;
    size_t name_start = c.open(M68K_VECTOR_NAME_MAGIC, "the name block", name_size);
    u32 len = c.u32v("the name block");
    if (c.ok() && len > M68K_VECTOR_MAX_NAME)
        c.fail("the name is " + std::to_string(len) + " bytes long (at most " + std::to_string(M68K_VECTOR_MAX_NAME) +
               ")");
    if (c.have(len, "the name")) {
        t.name.assign(reinterpret_cast<const char*>(c.d.data() + c.pos), len);
        c.pos += len;
    }
    c.close(name_start, name_size, "the name block");
    read_state(c, t.before, "the initial state");
    read_state(c, t.after, "the final state");
    u32 log_size;
    size_t log_start = c.open(M68K_VECTOR_LOG_MAGIC, "the bus log", log_size);
    t.total = c.u32v("the bus log");
    u32 entries = c.u32v("the bus log");
    if (c.ok() && entries > M68K_VECTOR_MAX_LOG_ENTRIES)
        c.fail("the bus log has " + std::to_string(entries) + " entries (at most " +
               std::to_string(M68K_VECTOR_MAX_LOG_ENTRIES) + ")");
    for (u32 e = 0; e < entries && c.ok(); e++) {
        m68k_vector_bus_entry b;
        b.kind = c.u8v("the bus log");
        b.cycles = c.u32v("the bus log");
        if (c.ok() && b.kind > 5) c.fail("the bus log has an entry of kind " + std::to_string(b.kind));
        if (b.kind != 0) {
            b.fc = c.u32v("the bus log");
            b.address = c.u32v("the bus log");
            b.data = c.u32v("the bus log");
            b.uds = c.u32v("the bus log");
            b.lds = c.u32v("the bus log");
        }
        t.log.push_back(b);
    }
    c.close(log_start, log_size, "the bus log");
    c.close(start, size, "the test block");
}

}  // namespace m68k_vector_detail

// Parses a whole vector file. On damage: false, no tests, and a sentence in
// err that names the test (counting from 1) where the damage starts.
inline bool m68k_vector_parse(const std::vector<u8>& data, std::vector<m68k_vector>& tests, std::string& err) {
    tests.clear();
    m68k_vector_detail::cursor c(data);
    u32 magic = c.u32v("the file header");
    u32 count = c.u32v("the file header");
    if (!c.ok()) {
        err = "is too short for a vector file";
        return false;
    }
    if (magic != M68K_VECTOR_FILE_MAGIC) {
        err = "is not a 68000 vector file";
        return false;
    }
    if (count == 0) {
        err = "holds no tests";
        return false;
    }
    for (u32 i = 0; i < count; i++) {
        m68k_vector t;
        m68k_vector_detail::read_test(c, t);
        if (!c.ok()) {
            err = "is damaged at test " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " + c.fault;
            tests.clear();
            return false;
        }
        tests.push_back(std::move(t));
    }
    if (c.pos != data.size()) {
        err = "has " + std::to_string(data.size() - c.pos) + " bytes after its last test (test " +
              std::to_string(count) + ")";
        tests.clear();
        return false;
    }
    return true;
}

// Reads and parses a file; err as for m68k_vector_parse, or why it could not
// be read.
inline bool m68k_vector_load(const std::string& path, std::vector<m68k_vector>& tests, std::string& err) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        err = "cannot be opened";
        return false;
    }
    std::vector<u8> data;
    u8 buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool read_error = ferror(f) != 0;
    fclose(f);
    if (read_error) {
        err = "cannot be read";
        return false;
    }
    return m68k_vector_parse(data, tests, err);
}
