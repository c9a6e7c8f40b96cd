// Fuzz target: game profiles (JSON). The reader gets the text as an exact-size
// block; the file then goes through fe_profile_apply for Tavrel Arrange 1.7.
// What must hold: a refused profile is cleared apart from one of the reader's
// sentences, and the descriptor copy and the features are then as without a
// profile; an accepted one has terminated texts and values in range, and the
// merge leaves a rotation of 0-3, an aspect above 0, a title and a subtitle
// that show no control character (each stays on its line wherever it is
// shown). Every text of an accepted profile is checked against the file's
// own string, decoded by a reader of this target's own: profile_parse keeps
// it decoded, fe_profile_apply keeps the title, subtitle, manufacturer and
// year shown and the ROM hint, id and accent as the file gives them (a file
// name is looked for as it stands), each the longest start that fits its
// field and ends between whole characters (UTF-8 sequences; for a shown
// text, its escapes too), and valid UTF-8 where the file's string is.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/fe_context.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_pgm_app.h"

namespace {

const fe_adapter* versions;
std::string profile_path;
int features_without_profile[FEATURE_COUNT];

const char* const reader_messages[] = {
    "expected an object",     "expected ':'",     "expected ',' or '}'",
    "expected a string",      "unterminated string", "expected a number",
    "expected true or false", "nesting too deep", "unexpected end",
    "expected ',' or a closing bracket", "trailing data after the profile object",
    "display.aspect must look like \"4:3\"",
};

bool known_refusal(const char* error) {
    if (strcmp(error, "players must be 1-8") == 0 || strcmp(error, "display.aspect is out of range") == 0) return true;
    int line = 0, used = 0;
    if (sscanf(error, "line %d: %n", &line, &used) != 1 || used == 0 || line < 1) return false;
    for (const char* m : reader_messages)
        if (strcmp(error + used, m) == 0) return true;
    return false;
}

bool terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

// ---- the file's strings, read on their own

// The texts of an accepted profile as its file gives them: each member's
// string decoded, the last of a name winning as it overwrites the ones
// before; a year given as a number is not a text of the file.
struct file_texts {
    std::string id, title, subtitle, manufacturer, year, rom_hint, accent;
    bool year_is_number = false;
};

// Reads the top-level members, and the theme's, of a text that the
// profile reader took, decoding strings as a profile's strings decode: n, r
// and t escapes give their control characters, u and four digits (a
// decimal digit its value, any other character its lower-case code minus
// 87) the code from 1 to 127 or else "?", a backslash before any other
// character that character. A value that is no string is skipped up to what
// ends it.
class file_reader {
  public:
    file_reader(const uint8_t* data, size_t size) : s(data), n(size) {}

    bool read(file_texts& t) {
        const bool whole = object([&](const char* key) {
            std::string* const strings[] = {&t.id, &t.title, &t.subtitle, &t.manufacturer, &t.rom_hint};
            const char* const names[] = {"id", "title", "subtitle", "manufacturer", "rom_hint"};
            for (size_t i = 0; i < 5; ++i)
                if (strcmp(key, names[i]) == 0) return string(*strings[i]);
            if (strcmp(key, "year") == 0) {
                t.year_is_number = peek() != '"';
                return t.year_is_number ? skip() : string(t.year);
            }
            if (strcmp(key, "theme") == 0)
                return object([&](const char* member) {
                    return strcmp(member, "accent") == 0 ? string(t.accent) : skip();
                });
            return skip();
        });
        blanks();
        return whole && at == n;
    }

  private:
    const uint8_t* s;
    size_t n, at = 0;

    int peek() const { return at < n ? s[at] : -1; }
    void blanks() {
        while (at < n && s[at] && strchr(" \t\n\v\f\r", s[at])) ++at;
    }
    bool take(char ch) {
        blanks();
        if (peek() != uint8_t(ch)) return false;
        ++at;
        return true;
    }
    static int digit(uint8_t b) {
        if (b >= '0' && b <= '9') return b - '0';
        return int(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b) - 87;
    }
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        while (at < n) {
            const uint8_t b = s[at++];
            if (b == '"') return true;
            if (b != '\\') {
                out += char(b);
                continue;
            }
            if (at == n) return false;
            const uint8_t e = s[at++];
            if (e == 'u') {
                if (n - at < 4) return false;
                int code = 0;
                for (int k = 0; k < 4; ++k) code = code * 16 + digit(s[at++]);
                out += code >= 1 && code < 128 ? char(code) : '?';
            } else {
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : char(e);
            }
        }
        return false;
    }
    // Each member's key, decoded and ended by a NUL as the reader's keys
    // are, goes to `member` with the cursor on its value.
    template <class Member>
    bool object(Member member) {
        if (!take('{')) return false;
        if (take('}')) return true;
        for (;;) {
            std::string key;
            if (!string(key) || !take(':')) return false;
            blanks();
            if (!member(key.c_str())) return false;
            if (!take(',')) return take('}');
        }
    }
    bool skip() {
        blanks();
        const int ch = peek();
        if (ch == '"') {
            std::string dropped;
            return string(dropped);
        }
        if (ch == '{') return object([&](const char*) { return skip(); });
        if (ch == '[') {
            ++at;
            if (take(']')) return true;
            for (;;) {
                if (!skip()) return false;
                if (!take(',')) return take(']');
            }
        }
        const size_t from = at;
        while (at < n && s[at] && !strchr(" \t\n\v\f\r,}]", s[at])) ++at;
        return at > from;
    }
};

// The bytes that a UTF-8 sequence begun by `lead` has after it; 0 for a
// byte that begins none.
size_t sequence_rest(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    return lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
}

// The bytes of the character at `at`: a UTF-8 sequence whose every byte
// follows its first, or else the byte alone.
size_t character_at(const std::string& text, size_t at) {
    const size_t rest = sequence_rest(uint8_t(text[at]));
    for (size_t k = 1; k <= rest; ++k)
        if (at + k >= text.size() || (uint8_t(text[at + k]) & 0xC0) != 0x80) return 1;
    return rest + 1;
}

// The longest start of a text within `room` bytes that ends between whole
// characters (as above) or, for a shown text, between whole characters and
// escapes.
std::string cut_to(const std::string& text, size_t room, bool shown_text) {
    if (shown_text) return text.substr(0, fe_text_cut(text.c_str(), room));
    size_t at = 0;
    while (at < text.size() && at + character_at(text, at) <= room) at += character_at(text, at);
    return text.substr(0, at);
}

// Whether a text is UTF-8 as a strict decoder takes it: no stray, overlong
// or surrogate sequence, nothing beyond U+10FFFF.
bool valid_utf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const uint8_t lead = uint8_t(text[at]);
        const size_t length = lead < 0x80 ? 1 : sequence_rest(lead) ? sequence_rest(lead) + 1 : 0;
        if (length == 0 || at + length > text.size()) return false;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const uint8_t b = uint8_t(text[at + k]);
            if ((b & 0xC0) != 0x80) return false;
            code = code << 6 | (b & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

// Every text that `who` kept in `p` against the file's strings: decoded,
// ended by a NUL as a C string, shown where `shown_forms` asks for the
// shown texts, and cut to its field.
void check_texts(const char* who, const fe_profile& p, const file_texts& file, bool shown_forms) {
    const struct {
        const char* name;
        const std::string& given;
        const char* kept;
        size_t size;
        bool shown;
    } texts[] = {{"id", file.id, p.id, sizeof p.id, false},
                 {"title", file.title, p.title, sizeof p.title, true},
                 {"subtitle", file.subtitle, p.subtitle, sizeof p.subtitle, true},
                 {"manufacturer", file.manufacturer, p.manufacturer, sizeof p.manufacturer, true},
                 {"year", file.year, p.year, sizeof p.year, true},
                 {"rom_hint", file.rom_hint, p.rom_hint, sizeof p.rom_hint, false},
                 {"accent", file.accent, p.accent, sizeof p.accent, false}};
    for (const auto& t : texts) {
        if (&t.given == &file.year && file.year_is_number) continue;
        const std::string given = t.given.c_str();
        const bool shown_text = shown_forms && t.shown;
        const std::string want = cut_to(shown_text ? fe_shown_string(given.c_str()) : given, t.size - 1, shown_text);
        FUZZ_CHECK(want == t.kept, "%s keeps the %s \"%s\" as \"%s\", not \"%s\"", who, t.name,
                   shown(given.c_str()).text(), shown(t.kept).text(), shown(want.c_str()).text());
        FUZZ_CHECK(!valid_utf8(given) || valid_utf8(t.kept), "%s keeps the %s \"%s\" as \"%s\", no longer UTF-8", who,
                   t.name, shown(given.c_str()).text(), shown(t.kept).text());
    }
}

// ---- the reader's and the merge's rules

void check_parsed(const fe_profile& p, int ok) {
    FUZZ_CHECK(ok == p.ok, "profile_parse returned %d with ok %d", ok, p.ok);
    if (!ok) {
        FUZZ_CHECK(terminated(p.error, sizeof p.error) && known_refusal(p.error), "refused with \"%.255s\"", p.error);
        fe_profile cleared;
        profile_clear(&cleared);
        memcpy(cleared.error, p.error, sizeof p.error);
        FUZZ_CHECK(memcmp(&cleared, &p, sizeof p) == 0, "a refused profile keeps values besides its error");
        return;
    }
    const struct {
        const char* name;
        const char* text;
        size_t size;
    } texts[] = {{"id", p.id, sizeof p.id},           {"title", p.title, sizeof p.title},
                 {"subtitle", p.subtitle, sizeof p.subtitle}, {"manufacturer", p.manufacturer, sizeof p.manufacturer},
                 {"year", p.year, sizeof p.year},     {"rom_hint", p.rom_hint, sizeof p.rom_hint},
                 {"accent", p.accent, sizeof p.accent}, {"error", p.error, sizeof p.error}};
    for (const auto& t : texts) FUZZ_CHECK(terminated(t.text, t.size), "the profile's %s is not terminated", t.name);
    FUZZ_CHECK(p.error[0] == 0, "an accepted profile has the error \"%s\"", p.error);
    FUZZ_CHECK(p.players <= 8, "players %d accepted", p.players);
    FUZZ_CHECK(p.aspect >= 0 && p.aspect <= 4, "aspect %g accepted", p.aspect);
    FUZZ_CHECK(p.integer_scale >= -1 && p.integer_scale <= 1, "integer_scale %d", p.integer_scale);
    for (int i = 0; i < FEATURE_COUNT; ++i)
        FUZZ_CHECK(p.features[i] >= -1 && p.features[i] <= 1, "feature %d switch %d", i, p.features[i]);
}

// The descriptor copy after fe_profile_apply, against the version's own
// record, the texts the file gives and what profile_parse took (`parsed`).
void check_applied(const fe_profile& parsed, const file_texts& file) {
    const fe_adapter& own = versions[1];
    const fe_adapter& d = fe.adapter;
    if (!fe.profile.ok) {
        FUZZ_CHECK(d.title == own.title && d.subtitle == own.subtitle && d.rom_hint == own.rom_hint &&
                       d.aspect == own.aspect && d.rotation == own.rotation,
                   "a profile that was not taken changed the descriptor");
        FUZZ_CHECK(memcmp(fe.features, features_without_profile, sizeof fe.features) == 0,
                   "a profile that was not taken changed the features");
        return;
    }
    FUZZ_CHECK(d.rotation >= 0 && d.rotation <= 3, "merged rotation %d", d.rotation);
    FUZZ_CHECK(d.aspect > 0 && d.aspect <= 4, "merged aspect %g", d.aspect);
    for (const char* t : {d.title, d.subtitle}) {
        FUZZ_CHECK(t != nullptr, "a merged text is null");
        FUZZ_CHECK(!fe_name_has_controls(t), "the merged text \"%s\" holds a control character", shown(t).text());
    }
    const fe_profile& kept = fe.profile;
    check_texts("fe_profile_apply", kept, file, true);
    FUZZ_CHECK(!parsed.rom_hint[0] || d.rom_hint == kept.rom_hint, "the ROM hint was not merged");
    FUZZ_CHECK(terminated(fe.feature_summary, sizeof fe.feature_summary), "the feature summary is not terminated");
}

}  // namespace

void fuzz_setup() {
    versions = fuzz_pgm_app();
    snprintf(fe.data_dir, sizeof fe.data_dir, "%s", fuzz_temp_dir().c_str());
    profile_path = fuzz_temp_dir() + "/given.json";
    fe_profile_apply(nullptr);  // nothing found: the features without a profile
    memcpy(features_without_profile, fe.features, sizeof fe.features);
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    seeds.add("full.json",
              "{\n  \"id\": \"tavrel_arrange\",\n  \"title\": \"Tavrel Arrange \\u0031.7\",\n"
              "  \"subtitle\": \"Varrick's \\\"Arrange\\\"\\n\\tedition\",\n  \"manufacturer\": \"IGS\",\n"
              "  \"year\": 2014,\n  \"rom_hint\": \"tavarr17.zip\",\n  \"players\": 2,\n"
              "  \"display\": { \"aspect\": \"16:9\", \"rotation\": 270, \"integer_scale\": true },\n"
              "  \"features\": { \"save_states\": true, \"rewind\": false, \"nvram\": null, \"input_movies\": true,\n"
              "    \"gadgets\": true, \"input_display\": false, \"screenshots\": true, \"widescreen\": true },\n"
              "  \"theme\": { \"accent\": \"#E0A030\", \"other\": [1, 2.5e3, -0x1p4, {\"a\": [null]}] },\n"
              "  \"unknown\": { \"deep\": [[[[{\"x\": \"y\"}]]]] }\n}\n");
    seeds.add("numbers.json", "{\"display\": {\"aspect\": 1.333, \"rotation\": -90}, \"year\": \"2003\", \"players\": 0}");
    seeds.add("empty.json", "{ }");
    seeds.add("foreign.json", "{\"id\": \"corvane\", \"title\": \"Corvane\"}");
    seeds.add("refused.json", "{\"players\": 9}");
    seeds.add("controls.json",
              "{\"id\": \"tav\\tx.zip\", \"rom_hint\": \"tav\\tx.zip\", \"theme\": {\"accent\": \"tav\\tx.zip\"}}");
    seeds.add("controls_taken.json",
              "{\"id\": \"tavrel_arrange\", \"title\": \"a\\u0001b\\rc\", \"rom_hint\": \"tav\\tx.zip\", "
              "\"theme\": {\"accent\": \"tav\\tx.zip\"}}");
    // Texts of long runs of a 3-byte or 4-byte character, or of an escape
    // beyond ASCII and a 3-byte character, after 0-3 letters, so that every
    // field's end falls at every byte of a character; with the version's id,
    // or a run as its id too.
    const char* const runs[] = {"\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\\u00e6\xE6\x97\xA5"};
    for (size_t r = 0; r < 3; ++r)
        for (int letters = 0; letters < 4; ++letters)
            for (const bool taken : {false, true}) {
                std::string run(size_t(letters), 'a');
                for (int i = 0; i < 50; ++i) run += runs[r];
                std::string json = "{\"id\": \"" + (taken ? std::string("tavrel_arrange") : run) + "\"";
                for (const char* key : {"title", "subtitle", "manufacturer", "year", "rom_hint"})
                    json += ", \"" + std::string(key) + "\": \"" + run + "\"";
                json += ", \"theme\": {\"accent\": \"" + run + "\"}}";
                const std::string name = "runs_" + std::to_string(r) + "_" + std::to_string(letters);
                seeds.add(name + (taken ? "_taken" : "") + ".json", json);
            }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fe_profile p;
    int ok = profile_parse(&p, reinterpret_cast<const char*>(data), size);
    check_parsed(p, ok);
    file_texts file;
    if (ok) {
        FUZZ_CHECK(file_reader(data, size).read(file), "profile_parse took a profile whose members cannot be read");
        check_texts("profile_parse", p, file, false);
    }

    FILE* f = fopen(profile_path.c_str(), "wb");
    FUZZ_CHECK(f && (size == 0 || fwrite(data, 1, size, f) == size) && fclose(f) == 0, "cannot write the profile");
    fe_select_version(1);
    fe_profile_apply(profile_path.c_str());
    FUZZ_CHECK(!fe.profile.ok || ok, "fe_profile_apply took a profile that profile_parse refused");
    check_applied(p, file);
    return 0;
}
