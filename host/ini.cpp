// The INI store: parsing settings.ini, looking keys up and writing it back atomically.
#include "host/ini.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/files.h"

static ini_entry* find(const ini_store* s, const char* section, const char* key) {
    for (int i = 0; i < s->count; ++i)
        if (strcmp(s->entries[i].section, section) == 0 && strcmp(s->entries[i].key, key) == 0)
            return &s->entries[i];
    return nullptr;
}

// Appends an entry whose section and key are already in their stored form.
static int append(ini_store* s, const char* sec, const char* k, const char* value) {
    if (s->count == s->capacity) {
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

// Sets an entry whose texts may not read back as they stand (a line the
// tolerant reader took): what is stored is what a written file reads back.
static int set_entry(ini_store* s, const char* section, const char* key, const char* value) {
    // Compare with the stored (cut) forms so that long names still match.
    char sec[48], k[64];
    fe_copy_text(sec, sizeof sec, section);
    fe_copy_text(k, sizeof k, key);
    if (ini_entry* e = find(s, sec, k)) {
        fe_copy_text(e->value, sizeof e->value, value);
        return 1;
    }
    return append(s, sec, k, value);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Why `text`, cut to a field of `size` bytes, would read back otherwise from
// a written file, or null when it reads back as it stands. `kind` names what
// the line holds it as: a section's name ends at its first "]", a key at
// its first "=" (and cannot begin as a comment or a section does), and the
// key and the value lose the blanks at their ends.
static const char* reads_back_otherwise(const char* text, size_t size, char kind) {
    char field[sizeof(ini_entry::value)];
    fe_copy_text(field, size < sizeof field ? size : sizeof field, text);
    size_t n = strlen(field);
    if (strchr(field, '\n')) return "holds a line feed";
    if (strchr(field, '\r')) return "holds a carriage return";
    if (kind == 's') return strchr(field, ']') ? "holds a \"]\"" : nullptr;
    if (kind == 'k' && strchr(field, '=')) return "holds an \"=\"";
    if (kind == 'k' && (field[0] == '#' || field[0] == ';' || field[0] == '['))
        return "begins as a comment or a section does";
    if (n && (is_blank(field[0]) || is_blank(field[n - 1]))) return "begins or ends with a blank";
    return nullptr;
}

const char* ini_value_refused(const char* value) {
    return reads_back_otherwise(value ? value : "", sizeof(ini_entry::value), 'v');
}

int ini_set(ini_store* s, const char* section, const char* key, const char* value) {
    if (!section) section = "";
    if (!key) key = "";
    if (!value) value = "";
    // An entry the store already holds with this very value was read from
    // a file or stored before: it reads back as it stands, and stays.
    const ini_entry* held = find(s, section, key);
    if (held && strcmp(held->value, value) == 0) return 1;
    if (reads_back_otherwise(section, sizeof(ini_entry::section), 's') ||
        reads_back_otherwise(key, sizeof(ini_entry::key), 'k') || ini_value_refused(value)) {
        errno = EINVAL;
        return 0;
    }
    return set_entry(s, section, key, value);
}

// Reading and writing a whole file look names up through a hash table of
// entry numbers, so that a file with very many lines (a damaged or foreign
// one) costs time in proportion to its size. The store itself stays a flat
// list in order of first appearance.
namespace {

struct name_table {
    int32_t* slots = nullptr;  // entry numbers, -1 for an empty slot
    uint32_t mask = 0;
    int32_t used = 0;
};

uint32_t name_hash(const char* section, const char* key) {
    uint32_t h = 2166136261u;
    for (const char* p = section; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
    h = (h ^ 0xFFu) * 16777619u;  // separates section and key
    for (const char* p = key ? key : ""; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
    return h;
}

bool same_name(const ini_entry& e, const char* section, const char* key) {
    return strcmp(e.section, section) == 0 && (!key || strcmp(e.key, key) == 0);
}

// A key of null compares sections only.
// The slot of (section, key): an empty one when the name is not in the table.
int32_t* table_slot(const name_table* t, const ini_store* s, const char* section, const char* key) {
    uint32_t i = name_hash(section, key) & t->mask;
    while (t->slots[i] >= 0 && !same_name(s->entries[t->slots[i]], section, key)) i = (i + 1) & t->mask;
    return &t->slots[i];
}

// Makes room for one more name; false when memory is short. With by_section
// the table holds one entry per section (the first of it).
bool table_reserve(name_table* t, const ini_store* s, bool by_section) {
    if (t->slots && uint32_t(t->used + 1) * 2 <= t->mask + 1) return true;
    uint32_t size = t->slots ? (t->mask + 1) * 2 : 256;
    int32_t* slots = static_cast<int32_t*>(malloc(sizeof(int32_t) * size));
    if (!slots) return false;
    for (uint32_t i = 0; i < size; ++i) slots[i] = -1;
    int32_t* old = t->slots;
    uint32_t old_size = old ? t->mask + 1 : 0;
    t->slots = slots;
    t->mask = size - 1;
    for (uint32_t i = 0; i < old_size; ++i) {
        if (old[i] < 0) continue;
        const ini_entry& e = s->entries[old[i]];
        *table_slot(t, s, e.section, by_section ? nullptr : e.key) = old[i];
    }
    free(old);
    return true;
}

void table_free(name_table* t) {
    free(t->slots);
    t->slots = nullptr;
}

}  // namespace

int ini_set_int(ini_store* s, const char* section, const char* key, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d", value);
    return ini_set(s, section, key, buf);
}

const char* ini_get(const ini_store* s, const char* section, const char* key) {
    const ini_entry* e = find(s, section ? section : "", key ? key : "");
    return e ? e->value : nullptr;
}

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

// Cuts the trimmed [b, e) to what a field of `size` bytes keeps, without
// the blanks a cut leaves at its end: the stored text is then exactly what a
// written file reads back as.
static void cut_to_field(const char*& b, const char*& e, size_t size) {
    if (size_t(e - b) >= size) e = b + (size - 1);
    trim(b, e);
}

static void copy_span(char* dst, size_t size, const char* b, const char* e) {
    size_t n = size_t(e - b);
    if (n >= size) n = size - 1;
    memcpy(dst, b, n);
    dst[n] = 0;
}

namespace {

// One line of a settings text as the parser sees it: a section header (its
// name), an entry (its key and value, trimmed but not yet cut to their
// fields), or a line that holds nothing to store.
struct ini_line {
    enum kind_t { BLANK, COMMENT, SECTION, ENTRY, IGNORED } kind;
    const char *b, *e;    // the section name or the key
    const char *vb, *ve;  // the value
    bool nul;             // a NUL byte ended the line early
};

// Reads the line at p (before end) into l; returns where the next begins.
const char* next_line(const char* p, const char* end, ini_line* l) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    const char* le = nl ? nl : end;
    const char* b = p;
    // Nothing after a NUL byte could be stored: the line ends there.
    const char* nul = static_cast<const char*>(memchr(b, 0, size_t(le - b)));
    l->nul = nul != nullptr;
    const char* e = nul ? nul : le;
    trim(b, e);
    l->b = l->e = l->vb = l->ve = b;
    if (b == e) {
        l->kind = ini_line::BLANK;
    } else if (*b == '#' || *b == ';') {
        l->kind = ini_line::COMMENT;
    } else if (*b == '[') {
        const char* close = static_cast<const char*>(memchr(b, ']', size_t(e - b)));
        l->kind = close ? ini_line::SECTION : ini_line::IGNORED;
        if (close) {
            l->b = b + 1;
            l->e = close;
        }
    } else if (const char* eq = static_cast<const char*>(memchr(b, '=', size_t(e - b)))) {
        l->kind = ini_line::ENTRY;
        l->b = b;
        l->e = eq;
        l->vb = eq + 1;
        l->ve = e;
        trim(l->b, l->e);
        trim(l->vb, l->ve);
    } else {
        l->kind = ini_line::IGNORED;
    }
    return nl ? nl + 1 : end;
}

// An editor may begin a UTF-8 file with a byte order mark: it is no part of
// the first line.
void skip_utf8_mark(const char*& text, size_t& len) {
    if (len >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        len -= 3;
    }
}

// True when a carriage return in [b, e), a line without its line feed, ends
// a line: the rest of the line after it, up to the next carriage return,
// reads as a section header or an entry, as the lines of a file saved with
// carriage returns alone do. Any other carriage return is part of its line
// (a comment, a value or a name so written): the text after it holds nothing
// a line of its own would store. One before the line feed is followed by
// nothing, and ends no line here.
bool carriage_return_ends_a_line(const char* b, const char* e) {
    for (const char* cr = static_cast<const char*>(memchr(b, '\r', size_t(e - b))); cr;) {
        const char* rest = cr + 1;
        const char* next = static_cast<const char*>(memchr(rest, '\r', size_t(e - rest)));
        ini_line l;
        next_line(rest, next ? next : e, &l);
        if (l.kind == ini_line::SECTION || l.kind == ini_line::ENTRY) return true;
        cr = next;
    }
    return false;
}

// True when the line [b, e) (without its line feed) holds lines ended by a
// carriage return alone: one of its carriage returns ends a line, or the
// file holds no line feed at all and the line a carriage return before its
// end, whatever follows it.
bool carriage_returns_end_lines(const char* b, const char* e, bool line_feeds) {
    if (carriage_return_ends_a_line(b, e)) return true;
    trim(b, e);
    return !line_feeds && memchr(b, '\r', size_t(e - b));
}

// 1 when the store takes the text whole: every entry read as it stands and
// written back the same. Otherwise why receives the reason.
int takes_whole(const char* text, size_t len, char* why, size_t whysize) {
    if (len >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                     (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF))) {
        snprintf(why, whysize, "it is saved as UTF-16 text, not UTF-8");
        return 0;
    }
    skip_utf8_mark(text, len);
    const char* p = text;
    const char* end = text + len;
    const bool line_feeds = memchr(text, '\n', len) != nullptr;
    bool entries = false, more_than_notes = false;
    for (int n = 1; p < end; ++n) {
        const char* line = p;
        ini_line l;
        p = next_line(p, end, &l);
        const char* too_long = nullptr;
        // Lines ended by a carriage return alone, as old editors and tools
        // save them, in the whole file or in part of it: read by line feeds,
        // they would be one line, and all but its first lost. Told before a
        // length, which such a line, read as one, may well exceed.
        const bool cr_ends =
            !l.nul && carriage_returns_end_lines(line, p > line && p[-1] == '\n' ? p - 1 : p, line_feeds);
        if (l.nul)
            snprintf(why, whysize, "its line %d holds a NUL byte", n);
        else if (cr_ends && !line_feeds)
            snprintf(why, whysize, "its lines end in a carriage return alone, not a line feed");
        else if (cr_ends)
            snprintf(why, whysize, "its line %d holds lines that end in a carriage return alone, not a line feed", n);
        else if (l.kind == ini_line::SECTION && size_t(l.e - l.b) >= sizeof(ini_entry::section))
            too_long = "a section name longer than 47";
        else if (l.kind == ini_line::ENTRY && size_t(l.e - l.b) >= sizeof(ini_entry::key))
            too_long = "a key longer than 63";
        else if (l.kind == ini_line::ENTRY && size_t(l.ve - l.vb) >= sizeof(ini_entry::value))
            too_long = "a value longer than 2,047";
        if (too_long) snprintf(why, whysize, "its line %d holds %s characters", n, too_long);
        if (l.nul || cr_ends || too_long) return 0;
        entries |= l.kind == ini_line::ENTRY;
        more_than_notes |= l.kind != ini_line::BLANK && l.kind != ini_line::COMMENT;
    }
    if (more_than_notes && !entries) {
        snprintf(why, whysize, "no setting could be read from it");
        return 0;
    }
    return 1;
}

}  // namespace

int ini_load(ini_store* s, const char* path, char* err, size_t errsize) {
    if (err && errsize) err[0] = 0;
    size_t len = 0;
    char* text = static_cast<char*>(file_read_all(path, &len, INI_MAX_BYTES));
    if (!text) {
        if (len > INI_MAX_BYTES && err)
            file_too_large(err, errsize, "a settings file", len, INI_MAX_BYTES);
        else if (err && path_exists(path))
            snprintf(err, errsize, "%s", strerror(errno));
        return 0;
    }
    char why[200];
    int whole = takes_whole(text, len, why, sizeof why);
    if (whole)
        ini_load_text(s, text, len);
    else if (err)
        fe_copy_text(err, errsize, why);
    free(text);
    return whole;
}

void ini_load_text(ini_store* s, const char* text, size_t len) {
    // Index what the store already holds; without memory for the index the
    // plain search of ini_set serves.
    name_table names;
    bool indexed = true;
    for (int i = 0; i < s->count && indexed; ++i) {
        indexed = table_reserve(&names, s, false);
        if (indexed) {
            *table_slot(&names, s, s->entries[i].section, s->entries[i].key) = i;
            ++names.used;
        }
    }
    char section[48] = "";
    skip_utf8_mark(text, len);
    const char* p = text;
    const char* end = text + len;
    while (p < end) {
        ini_line l;
        p = next_line(p, end, &l);
        if (l.kind == ini_line::SECTION) copy_span(section, sizeof section, l.b, l.e);
        if (l.kind != ini_line::ENTRY) continue;
        char key[sizeof(ini_entry::key)];
        char value[sizeof(ini_entry::value)];
        cut_to_field(l.b, l.e, sizeof key);
        cut_to_field(l.vb, l.ve, sizeof value);
        copy_span(key, sizeof key, l.b, l.e);
        copy_span(value, sizeof value, l.vb, l.ve);
        if (indexed) indexed = table_reserve(&names, s, false);
        if (indexed) {
            int32_t* slot = table_slot(&names, s, section, key);
            if (*slot >= 0) {
                fe_copy_text(s->entries[*slot].value, sizeof s->entries[*slot].value, value);
            } else if (append(s, section, key, value)) {
                *slot = s->count - 1;
                ++names.used;
            }
        } else {
            set_entry(s, section, key, value);
        }
    }
    table_free(&names);
}

int ini_write(const ini_store* s, const char* path, char* err, size_t errsize) {
    if (err && errsize) err[0] = 0;
    size_t len = 0;
    char* text = ini_format(s, &len);
    bool too_large = text && len > INI_MAX_BYTES;
    int ok = text && !too_large && file_write_atomic(path, text, len);
    int why = !text ? ENOMEM : too_large ? EFBIG : errno;
    free(text);
    if (!ok && err) {
        if (too_large)
            snprintf(err, errsize, "the text would be %zu bytes, at most %zu", len, INI_MAX_BYTES);
        else
            snprintf(err, errsize, "%s", strerror(why));
    }
    errno = why;
    return ok;
}

char* ini_format(const ini_store* s, size_t* length) {
    // Chain the entries of each section in store order: next[i] is the next
    // entry of entry i's section, first[i] is 1 for the first of a section.
    int n = s->count;
    int32_t* next = static_cast<int32_t*>(malloc(sizeof(int32_t) * (2 * size_t(n) + 1)));
    if (!next) return nullptr;
    int32_t* first = next + n;
    name_table sections;  // section -> its latest entry so far
    for (int i = 0; i < n; ++i) {
        if (!table_reserve(&sections, s, true)) {
            table_free(&sections);
            free(next);
            return nullptr;
        }
        int32_t* slot = table_slot(&sections, s, s->entries[i].section, nullptr);
        next[i] = -1;
        first[i] = *slot < 0;
        if (*slot < 0)
            ++sections.used;
        else
            next[*slot] = i;
        *slot = i;
    }
    table_free(&sections);

    size_t cap = size_t(n) * 160 + 4096;
    char* buf = static_cast<char*>(malloc(cap));
    if (!buf) {
        free(next);
        return nullptr;
    }
    size_t len = size_t(snprintf(
        buf, cap, "# Settings written by the frontend. Safe to edit while the game is closed.\n"));
    for (int i = 0; i < n; ++i) {
        if (!first[i]) continue;
        const char* sec = s->entries[i].section;
        bool header = false;
        for (int j = i; j >= 0; j = next[j]) {
            const ini_entry* e = &s->entries[j];
            size_t kl = strlen(e->key), vl = strlen(e->value);
            size_t need = kl + vl + 68 + (header ? 0 : strlen(sec) + 8);
            if (cap - len < need) {
                size_t bigger = cap * 2 + kl + vl + 4 + strlen(sec) + 8;
                char* nb = static_cast<char*>(realloc(buf, bigger));
                if (!nb) {
                    free(buf);
                    free(next);
                    return nullptr;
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
    free(next);
    *length = len;
    return buf;
}

void ini_free(ini_store* s) {
    free(s->entries);
    s->entries = nullptr;
    s->count = 0;
    s->capacity = 0;
}
