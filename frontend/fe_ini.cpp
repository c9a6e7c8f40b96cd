/*
 * Keeps settings as a flat, growable array of section, key and value entries with fixed-size text
 * fields, loads them from an INI-style text file and writes them back. Every lookup is a linear
 * scan by section and key. ini_set replaces a matching entry or appends a new one, so entries keep
 * their first order and each section-key pair appears once. ini_load passes every parsed line
 * through ini_set, and ini_write groups entries by section in the order each section first
 * appears.
 */
#include "frontend/fe_ini.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_util.h"

// The first match is the only one, since ini_set never adds a second entry for the same pair.
static ini_entry* find(const ini_store* s, const char* section, const char* key) {
    for (int i = 0; i < s->count; ++i)
        if (strcmp(s->entries[i].section, section) == 0 && strcmp(s->entries[i].key, key) == 0)
            return &s->entries[i];
    return nullptr;
}

int ini_set(ini_store* s, const char* section, const char* key, const char* value) {
    if (!section) section = "";
    if (!key) key = "";
    // Compare with the stored (cut) forms so that long names still match.
    char sec[48], k[64];
    fe_copy_text(sec, sizeof sec, section);
    fe_copy_text(k, sizeof k, key);
    // An existing entry keeps its place, and only its value changes.
    if (ini_entry* e = find(s, sec, k)) {
        fe_copy_text(e->value, sizeof e->value, value);
        return 1;
    }
    if (s->count == s->capacity) {
        // Capacity doubles, starting at 64. If realloc fails, the store is left as it was and 0 is
        // returned.
        int cap = s->capacity ? s->capacity * 2 : 64;
        ini_entry* bigger =
            static_cast<ini_entry*>(realloc(s->entries, sizeof(ini_entry) * size_t(cap)));
        if (!bigger) return 0;
        s->entries = bigger;
        s->capacity = cap;
    }
    ini_entry* e = &s->entries[s->count++];
    fe_copy_text(e->section, sizeof e->section, sec);
    fe_copy_text(e->key, sizeof e->key, k);
    fe_copy_text(e->value, sizeof e->value, value);
    return 1;
}

int ini_set_int(ini_store* s, const char* section, const char* key, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d", value);
    return ini_set(s, section, key, buf);
}

const char* ini_get(const ini_store* s, const char* section, const char* key) {
    const ini_entry* e = find(s, section ? section : "", key ? key : "");
    return e ? e->value : nullptr;
}

// With base 0, strtoll accepts decimal, 0x hex and octal with a leading 0, so "010" gives 8.
// Trailing text is ignored, so "12px" gives 12. Only null, empty or number-free text gives
// fallback.
long long fe_parse_number(const char* text, long long fallback) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (end == text) return fallback;
    return v;
}

int ini_get_int(const ini_store* s, const char* section, const char* key, int fallback) {
    // A number beyond the range of int keeps its sign, so that range clamps
    // still take it to the nearer end.
    long long v = fe_parse_number(ini_get(s, section, key), fallback);
    // Example: "3000000000" gives INT_MAX, and "-3000000000" gives INT_MIN.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

static bool is_trailing_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cuts [b, e) down to its text without leading blanks and trailing whitespace.
static void trim(const char*& b, const char*& e) {
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && is_trailing_space(e[-1])) --e;
}

// Copies at most size-1 bytes and always terminates the result, so size must be at least 1.
static void copy_span(char* dst, size_t size, const char* b, const char* e) {
    size_t n = size_t(e - b);
    if (n >= size) n = size - 1;
    memcpy(dst, b, n);
    dst[n] = 0;
}

// Works line by line. Blank lines and lines starting with # or ; are skipped. [name] sets the
// section for the lines after it, and keys met before any header go to the empty section. Lines
// without = are dropped. Returns 0 only when the file cannot be read. Otherwise entries already in
// the store stay, and loaded ones are added or overwrite them.
int ini_load(ini_store* s, const char* path) {
    size_t len = 0;
    char* text = static_cast<char*>(file_read_all(path, &len));
    if (!text) return 0;
    char section[48] = "";
    const char* p = text;
    const char* end = text + len;
    while (p < end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* le = nl ? nl : end;
        const char* b = p;
        const char* e = le;
        p = nl ? nl + 1 : end;
        trim(b, e);
        if (b == e || *b == '#' || *b == ';') continue;
        if (*b == '[') {
            const char* close = static_cast<const char*>(memchr(b, ']', size_t(e - b)));
            // A header without a closing bracket leaves the section as it was.
            if (close) copy_span(section, sizeof section, b + 1, close);
            continue;
        }
        const char* eq = static_cast<const char*>(memchr(b, '=', size_t(e - b)));
        if (!eq) continue;
        const char* kb = b;
        const char* ke = eq;
        trim(kb, ke);
        const char* vb = eq + 1;
        const char* ve = e;
        trim(vb, ve);
        char key[64];
        copy_span(key, sizeof key, kb, ke);
        // The value is copied into a terminated buffer for ini_set, which cuts it to the entry's
        // value size.
        char* value = static_cast<char*>(malloc(size_t(ve - vb) + 1));
        if (!value) break;
        memcpy(value, vb, size_t(ve - vb));
        value[ve - vb] = 0;
        ini_set(s, section, key, value);
        free(value);
    }
    free(text);
    return 1;
}

int ini_write(const ini_store* s, const char* path) {
    // This is only a first guess at the size, and each entry below grows the buffer when room runs
    // short.
    size_t cap = size_t(s->count) * 160 + 4096;
    char* buf = static_cast<char*>(malloc(cap));
    if (!buf) return 0;
    size_t len = size_t(snprintf(
        buf, cap, "# Settings written by the frontend. Safe to edit while the game is closed.\n"));
    for (int i = 0; i < s->count; ++i) {
        const char* sec = s->entries[i].section;
        bool seen = false;
        // A section written with an earlier entry is skipped. Each header is therefore written
        // once, with all of its entries, even when those entries are not adjacent in the array.
        for (int j = 0; j < i && !seen; ++j) seen = strcmp(s->entries[j].section, sec) == 0;
        if (seen) continue;
        bool header = false;
        for (int j = i; j < s->count; ++j) {
            const ini_entry* e = &s->entries[j];
            if (strcmp(e->section, sec) != 0) continue;
            size_t kl = strlen(e->key), vl = strlen(e->value);
            // Room for the key, value, " = " and newline plus slack, and for the "\n[...]\n"
            // header while it is not yet written.
            size_t need = kl + vl + 68 + (header ? 0 : strlen(sec) + 8);
            if (cap - len < need) {
                size_t bigger = cap * 2 + kl + vl + 4 + strlen(sec) + 8;
                char* nb = static_cast<char*>(realloc(buf, bigger));
                if (!nb) {
                    free(buf);
                    return 0;
                }
                buf = nb;
                cap = bigger;
            }
            if (!header) {
                len += size_t(snprintf(buf + len, cap - len, "\n[%s]\n", sec));
                header = true;
            }
            len += size_t(snprintf(buf + len, cap - len, "%s = %s\n", e->key, e->value));
        }
    }
    int ok = file_write_atomic(path, buf, len);
    free(buf);
    return ok;
}

void ini_free(ini_store* s) {
    free(s->entries);
    s->entries = nullptr;
    s->count = 0;
    s->capacity = 0;
}
