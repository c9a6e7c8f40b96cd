// Reading game profiles: the JSON reader's refusals and their sentences,
// the fields a profile fills, and random and damaged documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/fe_context.h"
#include "tests/support/test_files.h"

// Parses text from a heap block of exactly its length (no terminating NUL),
// so that reading past the end is caught under AddressSanitizer.
static int parse_exact(fe_profile* p, const std::string& text) {
    // A zero-length text still gets a one-byte block, because malloc(0) may return a null pointer.
    // The length passed below stays 0, so the parser is still told there is nothing to read.
    char* block = static_cast<char*>(malloc(text.size() ? text.size() : 1));
    memcpy(block, text.data(), text.size());
    // The length is passed on its own because no NUL follows the copied bytes. The parser has to
    // stop at `text.size()`, and any read past it lands outside the block.
    int ok = profile_parse(p, block, text.size());
    // The block is freed as soon as the parse returns, so the checks only see what profile_parse
    // wrote into `p`.
    free(block);
    return ok;
}

// For example, nested(3, "1") is "[[[1]]]". Inside the profile object, 32 arrays around a value
// pass and 33 are refused. An empty innermost array needs no value inside it, so 33 empty arrays
// pass and 34 are refused.
static std::string nested(int arrays, const std::string& inner) {
    return std::string(size_t(arrays), '[') + inner + std::string(size_t(arrays), ']');
}

TEST(ProfileParse, EveryRefusalHasItsSentence) {
    const struct {
        std::string text;
        // Each error is compared as the whole sentence, not as a prefix.
        const char* error;
    } cases[] = {
        {"", "line 1: expected an object"},
        {" \n\n\t", "line 3: expected an object"},
        {"[]", "line 1: expected an object"},
        {"{\"title\" \"x\"}", "line 1: expected ':'"},
        {"{\"title\": \"a\" \"b\"}", "line 1: expected ',' or '}'"},
        {"{\"title\": \"a\"", "line 1: expected ',' or '}'"},
        {"{\"title\": \"a\",}", "line 1: expected a string"},
        {"{\n\"title\":\n 5}", "line 3: expected a string"},
        {"{title: 1}", "line 1: expected a string"},
        {"{\"title\": \"abc", "line 1: unterminated string"},
        {"{\"title\": \"ab\\", "line 1: unterminated string"},
        {"{\"title\": \"ab\\u004", "line 1: unterminated string"},
        {"{\"title\": \"ab\\u0041", "line 1: unterminated string"},
        {"{\"players\": \"2\"}", "line 1: expected a number"},
        {"{\"players\": x}", "line 1: expected a number"},
        {"{\"unknown\": tru}", "line 1: expected a number"},
        {"{\"display\": {\"integer_scale\": 1}}", "line 1: expected true or false"},
        {"{\"features\": {\"rewind\": \"no\"}}", "line 1: expected true or false"},
        {"{\"display\": 3}", "line 1: expected an object"},
        {"{\"display\": {\"aspect\": \"16/9\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"0:3\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"4:-3\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"unknown\": [1 2]}", "line 1: expected ',' or a closing bracket"},
        {"{\"unknown\": {\"a\": 1 \"b\": 2}}", "line 1: expected ',' or a closing bracket"},
        {"{\"unknown\": {\"a\" 1}}", "line 1: expected ':'"},
        {"{\"unknown\": {1: 2}}", "line 1: expected a string"},
        {"{\"unknown\": ", "line 1: unexpected end"},
        {"{\"unknown\": [", "line 1: unexpected end"},
        {"{\"unknown\": " + nested(33, "1") + "}", "line 1: nesting too deep"},
        {"{\"unknown\": " + nested(34, "") + "}", "line 1: nesting too deep"},
        {"{} {}", "line 1: trailing data after the profile object"},
        {"{}\n\nx", "line 3: trailing data after the profile object"},
        {"{\"players\": 9}", "players must be 1-8"},
        {"{\"players\": 1e300}", "players must be 1-8"},
        {"{\"display\": {\"aspect\": 4.5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": -1}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": nan}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": \"9:1\"}}", "display.aspect is out of range"},
    };
    for (const auto& c : cases) {
        // `p` is left unset on purpose. The checks therefore show that a refusal itself writes
        // error, ok and an empty title, rather than leaving whatever was on the stack.
        fe_profile p;
        EXPECT_EQ(parse_exact(&p, c.text), 0) << c.text;
        EXPECT_STREQ(p.error, c.error) << c.text;
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.title[0], 0) << "a refused profile keeps no fields: " << c.text;
    }
}

TEST(ProfileParse, FillsEveryFieldAndSkipsUnknownKeys) {
    fe_profile p;
    // Unknown keys are skipped at every depth, whatever their values (arrays, objects, null,
    // 0x10), and so are unknown members inside display, features and theme.
    ASSERT_EQ(parse_exact(&p, R"({
        "id": "tg_main", "title": "Shown \"Title\"\t\\", "subtitle": "Line\nTwo \b\u0041\u00e9\uZZZZ",
        "manufacturer": "Maker", "year": 1998, "rom_hint": "other.rom", "players": 2.9,
        "display": {"aspect": "16:9", "rotation": 270, "integer_scale": true, "extra": [1, {"a": null}]},
        "features": {"rewind": false, "widescreen": true, "nvram": null, "unknown_feature": 1},
        "theme": {"accent": "Jade", "font": "x"},
        "unknown": {"deep": [[[[true, false, null, -1.5e3, 0x10, "s"]]]], "e": {}, "a": [ ]}
    })"),
              1)
        << p.error;
    EXPECT_EQ(p.ok, 1);
    EXPECT_STREQ(p.id, "tg_main");
    EXPECT_STREQ(p.title, "Shown \"Title\"\t\\");
    EXPECT_STREQ(p.subtitle, "Line\nTwo bA??");
    EXPECT_STREQ(p.manufacturer, "Maker");
    // A year written as a number is stored as text.
    EXPECT_STREQ(p.year, "1998");
    EXPECT_STREQ(p.rom_hint, "other.rom");
    // 2.9 players is stored as 2, cut toward zero. A year of -7.9 likewise becomes "-7".
    EXPECT_EQ(p.players, 2);
    EXPECT_DOUBLE_EQ(p.aspect, 16.0 / 9.0);
    EXPECT_EQ(p.rotation, 270);
    EXPECT_EQ(p.integer_scale, 1);
    EXPECT_STREQ(p.accent, "Jade");
    // -1 marks a feature the profile leaves unset. Of the keys given here, only the false and the
    // true become 0 and 1. The null value and the unknown feature name are accepted and leave no 0
    // or 1 behind.
    const int want_features[FEATURE_COUNT] = {-1, 0, -1, -1, -1, -1, -1, 1};
    for (int i = 0; i < FEATURE_COUNT; ++i) EXPECT_EQ(p.features[i], want_features[i]) << profile_feature_name(i);
    // Names outside the table, here 8 and -1, come back as "?".
    EXPECT_STREQ(profile_feature_name(8), "?");
    EXPECT_STREQ(profile_feature_name(-1), "?");
}

TEST(ProfileParse, DefaultsCutTextsAndNumberForms) {
    // A title of a million 3-byte characters keeps the 31 that fit.
    std::string million, kept;
    // The million characters make 3,000,000 bytes. 31 of them (93 bytes) fit the title with its
    // terminator, while a 32nd would need 96 bytes plus the terminator.
    for (int i = 0; i < 1000000; ++i) million += "\xE6\x97\xA5";
    for (int i = 0; i < 31; ++i) kept += "\xE6\x97\xA5";
    const struct {
        std::string text;
        const char* title;
        const char* year;
        double aspect;
        // The first case shows what a profile without these keys holds: aspect 0, rotation -1,
        // players 0 and integer_scale -1. Rotation 1e30 is clamped to 2147483647, while nan and
        // null leave the unset values.
        int rotation, players, integer_scale;
    } cases[] = {
        {"{}", "", "", 0, -1, 0, -1},
        {"{ }", "", "", 0, -1, 0, -1},
        {" \r\n{\"display\": { }}\n ", "", "", 0, -1, 0, -1},
        {"{\"year\": \"late 90s\", \"players\": -3}", "", "late 90s", 0, -1, -3, -1},
        {"{\"year\": -7.9, \"players\": 0}", "", "-7", 0, -1, 0, -1},
        {"{\"display\": {\"rotation\": -90, \"aspect\": 1.25, \"integer_scale\": false}}", "", "", 1.25, -90, 0, 0},
        {"{\"display\": {\"rotation\": 1e30, \"aspect\": 0}}", "", "", 0, 2147483647, 0, -1},
        {"{\"display\": {\"rotation\": nan, \"integer_scale\": null}}", "", "", 0, -1, 0, -1},
        {"{\"title\": \"" + std::string(200, 'x') + "\", \"year\": \"" + std::string(40, '9') + "\"}",
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "999999999999999", 0, -1, 0, -1},
        {"{\"a_key_much_longer_than_sixty_three_characters_is_cut_and_then_matches_nothing\": 1, \"title\": \"t\"}",
         "t", "", 0, -1, 0, -1},
        {"{\"title\": \"" + million + "\"}", kept.c_str(), "", 0, -1, 0, -1},
    };
    for (const auto& c : cases) {
        fe_profile p;
        // ASSERT stops at the first document that is refused, since its fields would mean nothing.
        ASSERT_EQ(parse_exact(&p, c.text), 1) << c.text << ": " << p.error;
        EXPECT_STREQ(p.title, c.title) << c.text;
        EXPECT_STREQ(p.year, c.year) << c.text;
        EXPECT_DOUBLE_EQ(p.aspect, c.aspect) << c.text;
        EXPECT_EQ(p.rotation, c.rotation) << c.text;
        EXPECT_EQ(p.players, c.players) << c.text;
        EXPECT_EQ(p.integer_scale, c.integer_scale) << c.text;
    }
}

// The longest run of whole pieces, from the first, that fits a field of
// `size` bytes with its terminator.
static std::string whole_pieces(const std::vector<std::string>& pieces, size_t size) {
    std::string kept;
    for (const std::string& piece : pieces) {
        // ">=" leaves room for the terminator. With size 16 and 14 bytes kept, a 2-byte piece
        // would make 16 and is refused, so 14 bytes and the NUL remain. The loop stops at the
        // first piece that does not fit, even if a later, shorter piece would.
        if (kept.size() + piece.size() >= size) break;
        kept += piece;
    }
    return kept;
}

// Every text of a profile, written with characters of each kind, a line
// feed before them or none and 0-5 letters before them so that the field's
// end falls at every byte of a character and of its shown form, at lengths
// around the field's size: profile_parse keeps each as the file's text
// decoded, and profile_load keeps the title, subtitle, manufacturer and year
// shown (control characters as escapes) and the id, ROM hint and accent as
// they stand, each cut only between whole characters of the file's text or
// of its shown form: never half a UTF-8 character nor half an escape, and
// never shorter than its field makes it (a subtitle of 127 bytes shown is
// kept whole, not cut to a title's 95).
TEST(ProfileParse, EveryTextIsCutToItsFieldBetweenWholeCharactersOfTheFilesText) {
    const struct {
        const char* name;
        std::string json;                // one character as the file writes it
        std::vector<std::string> raw;    // its characters decoded
        std::vector<std::string> shown;  // the units of its shown form
    } kinds[] = {
        {"ASCII", "x", {"x"}, {"x"}},
        {"a 2-byte character", "\xC3\xA9", {"\xC3\xA9"}, {"\xC3\xA9"}},
        {"a 3-byte character", "\xE6\x97\xA5", {"\xE6\x97\xA5"}, {"\xE6\x97\xA5"}},
        {"a 4-byte character", "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}, {"\xF0\x9F\x98\x80"}},
        {"a tab", "\\t", {"\t"}, {"\\t"}},
        {"a control character without a name", "\\u0001", {"\x01"}, {"\\x01"}},
        {"a C1 control character", "\xC2\x85", {"\xC2\x85"}, {"\\u0085"}},
        {"an escape beyond ASCII", "\\u00e6", {"?"}, {"?"}},
        {"a backslash and an n", "\\\\n", {"\\", "n"}, {"\\n"}},
        {"the first two bytes of a 3-byte character", "\xE6\x97", {"\xE6", "\x97"}, {"\xE6", "\x97"}},
    };
    // offsetof and sizeof let one loop reach each char array inside fe_profile. `shown` marks the
    // fields that profile_load stores in shown form.
    const struct {
        const char* key;
        size_t offset, size;
        bool shown;
    } fields[] = {
        {"id", offsetof(fe_profile, id), sizeof(fe_profile::id), false},
        {"title", offsetof(fe_profile, title), sizeof(fe_profile::title), true},
        {"subtitle", offsetof(fe_profile, subtitle), sizeof(fe_profile::subtitle), true},
        {"manufacturer", offsetof(fe_profile, manufacturer), sizeof(fe_profile::manufacturer), true},
        {"year", offsetof(fe_profile, year), sizeof(fe_profile::year), true},
        {"rom_hint", offsetof(fe_profile, rom_hint), sizeof(fe_profile::rom_hint), false},
        {"accent", offsetof(fe_profile, accent), sizeof(fe_profile::accent), false},
    };
    temp_dir t;
    // The same file is rewritten for each document.
    const std::string path = t / "p.json";
    // 10 kinds × 2 × 6 letter counts × 5 values of `more` give 600 documents, each holding all
    // seven fields.
    for (const auto& kind : kinds)
        for (const bool line_feed : {false, true})
            for (size_t letters = 0; letters < 6; ++letters)
                for (int more = -2; more <= 2; ++more) {
                    std::string json = "{";
                    std::vector<std::string> raw[7], shown[7];
                    for (size_t f = 0; f < 7; ++f) {
                        const auto& field = fields[f];
                        // The bool is used as a count, 0 or 1, of line feeds.
                        raw[f].assign(line_feed, "\n");
                        shown[f].assign(line_feed, "\\n");
                        std::string text = line_feed ? "\\n" : "";
                        for (size_t i = 0; i < letters; ++i) {
                            raw[f].push_back("a");
                            shown[f].push_back("a");
                            text += "a";
                        }
                        // As many characters as fill the field, give or take two.
                        size_t one = 0;
                        // `one` is the size of one character in the form this field stores it. For
                        // example, a tab is 2 bytes shown ("\t") but 1 byte raw.
                        for (const std::string& unit : field.shown ? kind.shown : kind.raw) one += unit.size();
                        // A leading line feed takes 2 bytes in shown form and 1 byte raw.
                        const size_t before = line_feed * (field.shown ? 2 : 1) + letters;
                        // For a 16-byte field with 3-byte characters and 2 letters first, (16 - 2)
                        // / 3 = 4, so the counts run from 2 to 6. std::max keeps the count from
                        // going below zero when `more` is -2.
                        const int count = std::max(0, int((field.size - before) / one) + more);
                        for (int i = 0; i < count; ++i) {
                            raw[f].insert(raw[f].end(), kind.raw.begin(), kind.raw.end());
                            shown[f].insert(shown[f].end(), kind.shown.begin(), kind.shown.end());
                            text += kind.json;
                        }
                        const std::string member = "\"" + std::string(field.key) + "\": \"" + text + "\"";
                        // Accent sits inside "theme". Because it is the last field, no comma comes
                        // before the closing brace.
                        if (strcmp(field.key, "accent") == 0)
                            json += "\"theme\": {" + member + "}";
                        else
                            json += member + ", ";
                    }
                    json += "}";
                    SCOPED_TRACE(std::string(kind.name) + (line_feed ? " after a line feed" : "") + ", " +
                                 std::to_string(letters) + " letters before, " + std::to_string(more) +
                                 " beyond the field");
                    fe_profile parsed, loaded;
                    ASSERT_EQ(parse_exact(&parsed, json), 1) << parsed.error;
                    write_text(path, json);
                    // profile_load reads the same text through a file, so its fields can be
                    // compared with profile_parse's.
                    ASSERT_EQ(profile_load(&loaded, path.c_str()), 1) << loaded.error;
                    for (size_t f = 0; f < 7; ++f) {
                        const auto& field = fields[f];
                        // Each field is read as the NUL-terminated text stored at its offset.
                        const auto text_of = [&](const fe_profile& p) {
                            return std::string(reinterpret_cast<const char*>(&p) + field.offset);
                        };
                        EXPECT_EQ(text_of(parsed), whole_pieces(raw[f], field.size)) << "profile_parse's " << field.key;
                        // profile_load is checked against the shown pieces for shown fields, and
                        // against the raw pieces for the others.
                        EXPECT_EQ(text_of(loaded), whole_pieces(field.shown ? shown[f] : raw[f], field.size))
                            << "profile_load's " << field.key;
                    }
                }
}

// A \u escape gives its character when the code is plain ASCII from 1 to
// 127; code 0 (which would end the text there), codes from 128 on and the
// negative codes of odd digits give '?'. Any character counts as a digit:
// its lower-case code minus 87.
TEST(ProfileParse, UnicodeEscapesGivePlainAsciiOrAQuestionMark) {
    const struct {
        const char* escape;
        const char* title;
    } cases[] = {
        {"\\u0000", "ab?cd"}, {"\\u0001", "ab\x01" "cd"}, {"\\u0041", "abAcd"}, {"\\u004a", "abJcd"},
        {"\\u004A", "abJcd"}, {"\\u007F", "ab\x7f" "cd"}, {"\\u0080", "ab?cd"}, {"\\u00e9", "ab?cd"},
        {"\\uFFFF", "ab?cd"}, {"\\u004g", "abPcd"}, {"\\u00!!", "ab?cd"},
    };
    for (const auto& c : cases) {
        // The letters on both sides show that each escape takes exactly its six characters and
        // nothing more.
        const std::string text = std::string("{\"title\": \"ab") + c.escape + "cd\"}";
        fe_profile p;
        ASSERT_EQ(parse_exact(&p, text), 1) << text << ": " << p.error;
        EXPECT_STREQ(p.title, c.title) << text;
    }
}

TEST(ProfileParse, NestingUpToTheLimitIsSkipped) {
    fe_profile p;
    // The title after the deep value is still read, so skipping resumes at the right place.
    EXPECT_EQ(parse_exact(&p, "{\"unknown\": " + nested(32, "1") + ", \"title\": \"t\"}"), 1) << p.error;
    EXPECT_STREQ(p.title, "t");
    EXPECT_EQ(parse_exact(&p, "{\"unknown\": " + nested(33, "") + "}"), 1) << p.error;
    // A depth far past the limit gets the same sentence as one just past it.
    EXPECT_EQ(parse_exact(&p, "{\"unknown\": " + nested(100000, "") + "}"), 0);
    EXPECT_STREQ(p.error, "line 1: nesting too deep");
}

TEST(ProfileLoad, ReadsAFileAndNamesOneItCannotRead) {
    temp_dir t;
    fe_profile p;
    std::string missing = t / "missing.json";
    EXPECT_EQ(profile_load(&p, missing.c_str()), 0);
    // The path in the sentence is written through shown(), just as the program shows paths.
    EXPECT_EQ("cannot read " + std::string(shown(missing.c_str()).text()), p.error);
    // A folder is refused with the same sentence as a missing file.
    EXPECT_EQ(profile_load(&p, t.path.c_str()), 0);  // a folder
    EXPECT_EQ("cannot read " + std::string(shown(t.path.c_str()).text()), p.error);
    write_text(t / "p.json", "{\"title\": \"From File\"}");
    ASSERT_EQ(profile_load(&p, (t / "p.json").c_str()), 1);
    EXPECT_STREQ(p.title, "From File");
    // A successful load records the path it read.
    EXPECT_EQ(t / "p.json", p.path);
    write_text(t / "bad.json", "{\n\"title\": }");
    EXPECT_EQ(profile_load(&p, (t / "bad.json").c_str()), 0);
    // Lines are counted in a loaded file too: the value fails on the second line.
    EXPECT_STREQ(p.error, "line 2: expected a string");
    // A failed load leaves the path empty, even though the previous load set it.
    EXPECT_STREQ(p.path, "");
}

// Random documents from JSON fragments, and seeds damaged byte by byte:
// the reader never reads outside the text, always ends, and every refusal
// is one of its sentences.
TEST(ProfileParse, RandomAndDamagedDocuments) {
    const char* const seeds[] = {
        R"({"id":"tg_main","title":"T","subtitle":"S - x","manufacturer":"M","year":1998,"rom_hint":"r.zip",
            "players":2,"display":{"aspect":"4:3","rotation":90,"integer_scale":true},
            "features":{"rewind":false,"widescreen":true},"theme":{"accent":"Amber"},"x":[1,{"y":[null]}]})",
        R"({"title":"esc \u0041\n\"q\"\\","display":{"aspect":1.5},"unknown":[[[[[]]]]],"year":"1999"})",
        "{}",
    };
    const char* const fragments[] = {"{", "}", "[", "]", ":", ",", "\"", "\\", "\\u", "\"title\"", "\"display\"",
                                     "\"features\"", "\"theme\"", "\"aspect\"", "\"year\"", "\"players\"",
                                     "\"rewind\"", "\"accent\"", "\"rotation\"", "true", "false", "null", "nan",
                                     "-", "1e9", "0x1F", "16:9", " ", "\n", "3", ".", "\"4:3\"", "inf", "\x01",
                                     "\xff"};
    // These are the syntax sentences without their "line N: " prefix, which is checked separately
    // below.
    const char* const sentences[] = {
        "expected an object", "expected ':'", "expected ',' or '}'", "expected a string", "unterminated string",
        "expected a number", "expected true or false", "nesting too deep", "unexpected end",
        "expected ',' or a closing bracket", "display.aspect must look like \"4:3\"",
        "trailing data after the profile object"};
    // A fixed seed makes every run produce the same documents, so a failure can be repeated.
    std::mt19937 rng(20240611);
    int accepted = 0;
    // Even n builds a document from 0-39 fragments, and every fourth n starts it with "{". Odd n
    // damages one of the seeds.
    for (int n = 0; n < 100000; ++n) {
        std::string doc;
        if (n % 2 == 0) {
            int pieces = int(rng() % 40);
            doc = n % 4 == 0 ? "{" : "";
            for (int k = 0; k < pieces; ++k) doc += fragments[rng() % (sizeof fragments / sizeof *fragments)];
        } else {
            doc = seeds[rng() % 3];
            int edits = 1 + int(rng() % 4);
            // The empty check matters because a damaged seed can be cut down to nothing, and
            // `rng() % doc.size()` would then divide by zero.
            for (int k = 0; k < edits && !doc.empty(); ++k) {
                size_t at = rng() % doc.size();
                switch (rng() % 4) {
                    // The four edits are: replace a byte with any value, erase 1-8 bytes (erase
                    // stops at the end), insert a fragment, or cut the document at `at`.
                    case 0: doc[at] = char(rng() & 255); break;
                    case 1: doc.erase(at, 1 + rng() % 8); break;
                    case 2: doc.insert(at, fragments[rng() % (sizeof fragments / sizeof *fragments)]); break;
                    default: doc.resize(at); break;
                }
            }
        }
        fe_profile p;
        // Every byte starts as 0x5A, so the memchr check below finds a terminator only if the
        // parser wrote one into each field, whether it accepted or refused the document.
        memset(&p, 0x5A, sizeof p);
        int ok = parse_exact(&p, doc);
        // The return value and `p.ok` must agree on every document.
        ASSERT_EQ(ok, p.ok) << doc;
        const struct {
            const char* text;
            size_t size;
        } fields[] = {{p.path, sizeof p.path},       {p.id, sizeof p.id},
                      {p.title, sizeof p.title},     {p.subtitle, sizeof p.subtitle},
                      {p.manufacturer, sizeof p.manufacturer}, {p.year, sizeof p.year},
                      {p.rom_hint, sizeof p.rom_hint}, {p.accent, sizeof p.accent},
                      {p.error, sizeof p.error}};
        for (const auto& f : fields) ASSERT_NE(memchr(f.text, 0, f.size), nullptr) << "unterminated field: " << doc;
        if (ok) {
            ++accepted;
            ASSERT_STREQ(p.error, "") << doc;
            // Any accepted profile must already meet the range limits: players at most 8 and
            // aspect from 0 to 4.
            ASSERT_TRUE(p.players <= 8 && p.aspect >= 0 && p.aspect <= 4) << doc;
            continue;
        }
        std::string e = p.error;
        // The two range sentences carry no line prefix.
        bool known = e == "players must be 1-8" || e == "display.aspect is out of range";
        int line = 0, used = 0;
        // %n is only written when "line N: " matched in full. A `used` greater than 0 therefore
        // shows the whole prefix was there, not just a number after "line".
        if (!known && sscanf(p.error, "line %d: %n", &line, &used) == 1 && used > 0) {
            ASSERT_GE(line, 1);
            // The rest of the error must equal one of the sentences exactly.
            for (const char* s : sentences) known = known || e.compare(size_t(used), std::string::npos, s) == 0;
        }
        ASSERT_TRUE(known) << "refusal \"" << e << "\" for: " << doc;
    }
    // The mix must reach the accepting paths, not only the refusals.
    EXPECT_GT(accepted, 2000);
}
