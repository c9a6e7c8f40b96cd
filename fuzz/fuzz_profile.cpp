// Fuzz target: game profiles (JSON). The reader gets the text as an exact-size
// block; the file then goes through fe_profile_apply for Tavrel Arrange 1.7.
// What must hold: a refused profile is cleared apart from one of the reader's
// sentences, and the descriptor copy and the features are then as without a
// profile; an accepted one has terminated texts and values in range, and the
// merge leaves a rotation of 0-3, an aspect above 0, a title and a subtitle
// that show no control character (each stays on its line wherever it is
// shown), kept as the shown form of what the file gives cut between whole
// characters and escapes, and a ROM hint, an id and an accent as the file
// gives them (a file name is looked for as it stands).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/fe_context.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_pgm_app.h"
#include "tests/support/cut_texts.h"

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
// record and the texts the file gives (`parsed`).
void check_applied(const fe_profile& parsed) {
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
    const struct {
        const char *name, *given, *kept;
        bool shown;
    } texts[] = {{"title", parsed.title, kept.title, true},        {"subtitle", parsed.subtitle, kept.subtitle, true},
                 {"manufacturer", parsed.manufacturer, kept.manufacturer, true},
                 {"year", parsed.year, kept.year, true},          {"id", parsed.id, kept.id, false},
                 {"rom_hint", parsed.rom_hint, kept.rom_hint, false}, {"accent", parsed.accent, kept.accent, false}};
    for (const auto& t : texts) {
        const std::string whole = t.shown ? fe_shown_string(t.given) : std::string(t.given);
        const std::string fault = cut_fault(whole, t.kept);
        FUZZ_CHECK(fault.empty() && (t.shown || whole == t.kept), "the profile's %s \"%s\" is kept as \"%s\": %s",
                   t.name, shown(t.given).text(), shown(t.kept).text(), fault.c_str());
    }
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fe_profile p;
    int ok = profile_parse(&p, reinterpret_cast<const char*>(data), size);
    check_parsed(p, ok);

    FILE* f = fopen(profile_path.c_str(), "wb");
    FUZZ_CHECK(f && (size == 0 || fwrite(data, 1, size, f) == size) && fclose(f) == 0, "cannot write the profile");
    fe_select_version(1);
    fe_profile_apply(profile_path.c_str());
    FUZZ_CHECK(!fe.profile.ok || ok, "fe_profile_apply took a profile that profile_parse refused");
    check_applied(p);
    return 0;
}
