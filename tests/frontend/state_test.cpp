// Save-state containers and movie files: what the writer puts where, every
// check of the readers in its order, and random and mutated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>

#include "frontend/fe_movie.h"
#include "tests/support/state_fixture.h"

namespace {

// The version-1 form of a version-2 container: a 16-byte game id field.
std::string to_v1(const std::string& v2, const std::string& id16) {
    // Cuts the 32-byte id field at bytes 12..43 down to a zero-padded 16-byte field and sets the
    // version word at offset 8 to 1. The CRC is then recomputed, so a 104-byte header-and-CRC
    // frame becomes 88 bytes. Everything from offset 44 on is kept.
    std::string id = id16;
    id.resize(FESTATE_ID_V1, '\0');
    std::string c = v2.substr(0, 12) + id + v2.substr(44);
    put32_at(c, 8, 1);
    fix_crc(c);
    return c;
}

struct parsed {
    bool ok;
    std::string payload_or_error;
};

// Returns the payload as a string on success, or the reader's error text on failure. `slot`, when
// given, receives what the header says.
parsed parse(const std::string& c, fe_slot* slot = nullptr) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> buf(c.begin(), c.end());
    char err[200] = "";
    size_t n = 0;
    const uint8_t* p = festate_parse(buf.data(), buf.size(), slot, &n, err, sizeof err);
    if (!p) return {false, err};
    return {true, std::string(reinterpret_cast<const char*>(p), n)};
}

}  // namespace

TEST(Festate, WriterLaysOutHeaderThumbnailPayloadAndChecksum) {
    state_fixture f;
    // Only the low 32 bits of the frame count are stored: 0x100000007 is written as 7.
    fe.frames = 0x100000007ull;
    uint64_t before = uint64_t(time(nullptr));
    std::string c = state_fixture::build();
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c.data());
    // The thumbnail is 4 by 3 pixels at 2 bytes each, 24 bytes in all.
    size_t T = 2 * 4 * 3;
    // 104 bytes hold the fixed fields, the payload length and the CRC: magic 8, version 4, two
    // 32-byte name fields, fingerprint 4, time 8, frames 4, width and height 2 each, length 4 and
    // CRC 4.
    ASSERT_EQ(c.size(), 104 + T + state_fixture::payload().size());
    EXPECT_EQ(c.substr(0, 8), "FESTATE1");
    EXPECT_EQ(fe_get_le32(d + 8), 2u);
    EXPECT_EQ(c.substr(12, 32), std::string("small") + std::string(27, '\0'));
    EXPECT_EQ(c.substr(44, 32), std::string("rt-9") + std::string(28, '\0'));
    EXPECT_EQ(fe_get_le32(d + 76), 0xC0FFEE01u);
    // The timestamp is the write time in seconds, so it must lie within a few seconds after
    // `before`.
    EXPECT_GE(fe_get_le64(d + 80), before);
    EXPECT_LE(fe_get_le64(d + 80), before + 5);
    EXPECT_EQ(fe_get_le32(d + 88), 7u);  // the low 32 bits of the frame count
    EXPECT_EQ(fe_get_le16(d + 92), 4);
    EXPECT_EQ(fe_get_le16(d + 94), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each thumbnail pixel is taken from every second column and row of an 8-pixel-wide
            // picture. Pixel (1,2) comes from index 2·2·8+2·1 = 34.
            uint32_t p = f.picture[size_t(2 * y * 8 + 2 * x)];
            // Packs 8-bit RGB into 5-6-5 using the top bits of each channel: 0xFFFFFF gives
            // 0xFFFF, and 0x808080 gives 0x8410.
            uint16_t want = uint16_t(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
            EXPECT_EQ(fe_get_le16(d + 96 + 2 * (y * 4 + x)), want) << x << "," << y;
        }
    EXPECT_EQ(fe_get_le32(d + 96 + T), state_fixture::payload().size());
    EXPECT_EQ(c.substr(100 + T, state_fixture::payload().size()), state_fixture::payload());
    // zlib crc32 over every byte except the stored CRC itself, which sits in the last 4 bytes.
    uint32_t crc = uint32_t(crc32(0L, d, uInt(c.size() - 4)));
    EXPECT_EQ(fe_get_le32(d + c.size() - 4), crc);

    fe_slot slot{};
    parsed p = parse(c, &slot);
    EXPECT_TRUE(p.ok) << p.payload_or_error;
    EXPECT_EQ(p.payload_or_error, state_fixture::payload());
    EXPECT_EQ(slot.frames, 7u);
    EXPECT_EQ(slot.time, fe_get_le64(d + 80));
    EXPECT_EQ(slot.thumb_w, 4);
    EXPECT_EQ(slot.thumb_h, 3);
    EXPECT_EQ(slot.thumbnail, nullptr);  // no renderer: no texture
}

TEST(Festate, ReaderChecksInOrderWithTheirMessages) {
    state_fixture f;
    const std::string good = state_fixture::build();
    // 96 header bytes plus the 24-byte thumbnail put the payload length word at offset 120, with
    // the payload starting at 124.
    const size_t T = 24, tail = 96 + T;  // payload length field
    using edit = std::function<void(std::string&)>;
    auto u32 = [](size_t at, uint32_t v) -> edit { return [=](std::string& c) { put32_at(c, at, v); }; };
    auto id = [](const char* text, size_t n) -> edit { return [=](std::string& c) { memcpy(&c[12], text, n); }; };
    auto thumb = [](uint16_t w, uint16_t h) -> edit {
        return [=](std::string& c) {
            put16_at(c, 92, w);
            put16_at(c, 94, h);
        };
    };
    struct row {
        const char* what;
        edit change;
        // When set, the CRC is recomputed after the change, so the reader gets past the checksum
        // and reaches the later check the row aims at.
        bool crc_put_right;  // after the change
        std::string want;
    };
    // The rows follow the order of the reader's checks. A wrong magic wins over a bad CRC, and a
    // bad CRC wins over a bad version. 88 bytes, a version-1 header with its CRC, is the least
    // that reaches the checksum.
    const std::vector<row> rows = {
        {"87 bytes", [](std::string& c) { c.resize(87); }, false, "file is truncated"},
        {"88 bytes, wrong CRC", [](std::string& c) { c.resize(88); }, false, "file is damaged (checksum mismatch)"},
        {"empty file", [](std::string& c) { c.clear(); }, false, "file is truncated"},
        {"other magic", [](std::string& c) { c[7] = '2'; }, false, "not a save state"},
        {"last byte changed, bad version too",
         [](std::string& c) {
             // The version is made invalid with a correct CRC, and then the last byte is changed.
             // The checksum message proves the CRC is checked before the version.
             put32_at(c, 8, 7);
             fix_crc(c);
             c.back() ^= 1;
         },
         false, "file is damaged (checksum mismatch)"},
        {"payload byte changed", [&](std::string& c) { c[tail + 5] ^= 0x40; }, false,
         "file is damaged (checksum mismatch)"},
        {"version 3", u32(8, 3), true, "unsupported container version 3"},
        {"version 0", u32(8, 0), true, "unsupported container version 0"},
        {"version 2 of 100 bytes", [](std::string& c) { c.resize(100); }, true, "file is truncated"},
        {"another version's id", id("other", 6), true, "state belongs to another game or version (Other Game)"},
        {"an unknown id, unprintable byte shown as ?", id("nob\nody", 8), true,
         "state belongs to another game or version (nob?ody)"},
        {"an id that only begins like ours", id("smaller", 8), true,
         "state belongs to another game or version (smaller)"},
        {"other fingerprint", u32(76, 0xC0FFEE02u), true, "state was made with a different ROM revision"},
        {"thumbnail 1025 x 1", thumb(1025, 1), true, "file is damaged (thumbnail)"},
        {"thumbnail width 0", thumb(0, 3), true, "file is damaged (thumbnail)"},
        {"thumbnail larger than the file", thumb(1024, 1024), true, "file is damaged (thumbnail)"},
        {"payload length one more", u32(tail, uint32_t(state_fixture::payload().size() + 1)), true,
         "file is damaged (size mismatch)"},
        {"payload length near 4 GiB", u32(tail, 0xFFFFFFFFu), true, "file is damaged (size mismatch)"},
        {"extra byte before the CRC", [](std::string& c) { c.insert(c.size() - 4, 1, 'x'); }, true,
         "file is damaged (size mismatch)"},
        {"payload the game refuses", [&](std::string& c) { memcpy(&c[tail + 4], "BAD", 3); }, true,
         "payload refused by the game"},
    };
    for (const row& r : rows) {
        std::string c = good;
        r.change(c);
        if (r.crc_put_right) fix_crc(c);
        parsed p = parse(c);
        EXPECT_FALSE(p.ok) << r.what;
        EXPECT_EQ(p.payload_or_error, r.want) << r.what;
    }
    // A container that fails late still hands its header to the slot entry.
    std::string late = good;
    put32_at(late, tail, 0);
    fix_crc(late);
    fe_slot slot{};
    EXPECT_FALSE(parse(late, &slot).ok);
    EXPECT_EQ(slot.thumb_w, 4);
}

TEST(Festate, VersionOneIdsLongIdsAndGamesWithoutFingerprint) {
    {
        state_fixture f("abcdefghijklmnop");  // 16 characters fill a version-1 id field
        std::string v2 = state_fixture::build();
        EXPECT_TRUE(parse(to_v1(v2, "abcdefghijklmnop")).ok);
        // Only the last of 16 characters differs, which is enough to refuse the state.
        parsed p = parse(to_v1(v2, "abcdefghijklmnoX"));
        EXPECT_EQ(p.payload_or_error, "state belongs to another game or version (abcdefghijklmnoX)");
        // A 15-character version-1 id does not match the 16-character id of the game.
        EXPECT_EQ(parse(to_v1(v2, "abcdefghijklmno")).payload_or_error,
                  "state belongs to another game or version (abcdefghijklmno)");
        std::string v1 = to_v1(v2, "abcdefghijklmnop");
        // 87 bytes is one less than the smallest version-1 container.
        v1.resize(87);
        EXPECT_EQ(parse(v1).payload_or_error, "file is truncated");
    }
    {
        // An id longer than the field keeps its first 31 characters and
        // still loads into the same game.
        state_fixture f("a_game_id_of_forty_characters_0123456789");
        EXPECT_TRUE(parse(state_fixture::build()).ok);
    }
    {
        // A full version-1 field is a 16-character id, not the start of a
        // longer one: it belongs to another game.
        state_fixture f("abcdefghijklmnopq");
        EXPECT_EQ(parse(to_v1(state_fixture::build(), "abcdefghijklmnop")).payload_or_error,
                  "state belongs to another game or version (abcdefghijklmnop)");
    }
    {
        state_fixture f;
        std::string c = state_fixture::build();
        // With no fingerprint function, the fingerprint field is not compared at all.
        fe.adapter.fingerprint = nullptr;  // any fingerprint is accepted
        put32_at(c, 76, 0x12345678u);
        fix_crc(c);
        EXPECT_TRUE(parse(c).ok);
        fe.adapter.check_state = nullptr;  // and any payload
        memcpy(&c[96 + 24 + 4], "BAD", 3);
        fix_crc(c);
        EXPECT_TRUE(parse(c).ok);
    }
}

// A version-2 container keeps at most 31 characters of the game id; a game
// whose id is that long or longer still loads its own states, and one whose
// id differs from a stored 31-character id in its last character does not.
TEST(Festate, AGameLoadsItsOwnStateWhateverTheLengthOfItsId) {
    const std::string base = "an_id_that_runs_on_to_forty_characters_x";
    ASSERT_EQ(base.size(), 40u);
    // The lengths are chosen around the 16-character version-1 field and the 31-character limit of
    // version 2.
    for (size_t n : {1u, 16u, 17u, 30u, 31u, 32u, 33u, 40u}) {
        const std::string id = base.substr(0, n);
        state_fixture f(id.c_str());
        const std::string c = state_fixture::build();
        const size_t kept = std::min<size_t>(n, 31);
        // Since at most 31 characters are kept, the 32-byte field always ends in at least one zero
        // byte.
        EXPECT_EQ(c.substr(12, 32), id.substr(0, kept) + std::string(32 - kept, '\0')) << n;
        parsed p = parse(c);
        EXPECT_TRUE(p.ok) << n << " characters: " << p.payload_or_error;
    }
    const std::string id31 = base.substr(0, 31);
    state_fixture f(id31.c_str());
    std::string c = state_fixture::build();
    // Changes the last of the 31 stored characters, so the state no longer matches the game even
    // though the first 30 characters still agree.
    c[12 + 30] = 'Y';
    fix_crc(c);
    EXPECT_EQ(parse(c).payload_or_error,
              "state belongs to another game or version (" + id31.substr(0, 30) + "Y)");
}

TEST(Femovie, HeadChecksAndWords) {
    state_fixture f;
    std::string c = state_fixture::build();
    // A movie begins with a 12-byte head: the magic, then at offset 8 the length L of the
    // save-state container that follows it.
    std::string head = "FEMOVIE1    ";
    put32_at(head, 8, uint32_t(c.size()));
    struct row {
        std::string file;
        const char* want;  // null: accepted
        int words;
    };
    std::string L_huge = head;
    // Added to the 12-byte head in 32 bits, 0xFFFFFFF8 would wrap to 4. The reader must still
    // report the file as truncated.
    put32_at(L_huge, 8, 0xFFFFFFF8u);  // L + 12 overflows 32 bits
    const std::vector<row> rows = {
        {"", "Movie file is not valid", 0},
        {"FEMOVIE1", "Movie file is not valid", 0},
        {"FEMOVIE2" + head.substr(8) + c, "Movie file is not valid", 0},
        {head + c.substr(0, c.size() - 1), "Movie file is truncated", 0},
        {L_huge + c, "Movie file is truncated", 0},
        {head + c, nullptr, 0},
        {head + c + "abcdefghij", nullptr, 2},  // a word cut after 2 bytes is not played
    };
    for (const row& r : rows) {
        std::vector<uint8_t> buf(r.file.begin(), r.file.end());
        const uint8_t* container = nullptr;
        size_t L = 0;
        char err[200] = "";
        int ok = femovie_parse(buf.data(), buf.size(), &container, &L, err, sizeof err);
        if (r.want) {
            EXPECT_FALSE(ok) << r.file.size();
            EXPECT_STREQ(err, r.want);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(L, c.size());
        size_t pos = FEMOVIE_HEAD + L;
        uint32_t w = 0;
        std::vector<uint32_t> words;
        while (femovie_word(buf.data(), buf.size(), &pos, &w)) words.push_back(w);
        EXPECT_EQ(int(words.size()), r.words);
        if (r.words) {
            // Words are little-endian, so the bytes "abcd" read as 0x64636261.
            EXPECT_EQ(words[0], 0x64636261u);
        }
    }
}

// Mutations that reach past the checksum: bit flips, bytes set, the header's
// numbers replaced by edge values, cuts and growth, and (half the time) the
// CRC put right again.
static void mutate(std::string& c, std::mt19937& rng, bool container) {
    static const uint32_t edges[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x400, 0x401, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                     0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu};
    // Makes one to four edits, each picked from six kinds.
    int n = 1 + int(rng() % 4);
    for (int k = 0; k < n; ++k) {
        switch (rng() % 6) {
            case 0:
                if (!c.empty()) c[rng() % c.size()] ^= char(1 << (rng() % 8));
                break;
            case 1:
                if (!c.empty()) c[rng() % c.size()] = char(rng());
                break;
            case 2: {
                // the numbers of a container header, or of the movie head
                static const size_t fields[] = {8, 76, 92, 94, 120, 124};
                // Offsets 120 and 124 are the payload length and the first payload bytes. In a
                // movie they are shifted past the head, and half the time the movie's own length
                // at offset 8 is hit instead.
                size_t at = fields[rng() % 6] + (container ? 0 : FEMOVIE_HEAD);
                if (!container && rng() % 2) at = 8;
                uint32_t v = edges[rng() % (sizeof edges / sizeof edges[0])];
                if (at + 4 <= c.size()) put32_at(c, at, v);
                break;
            }
            case 3:
                // Cuts the file to any length from 0 up to its whole size.
                c.resize(rng() % (c.size() + 1));
                break;
            case 4:
                c.append(rng() % 40, char(rng()));
                break;
            default:
                // Removes 1 to 4 bytes starting anywhere before the last four. std::string::erase
                // stops at the end if fewer bytes remain.
                if (c.size() > 4) c.erase(rng() % (c.size() - 4), 1 + rng() % 4);
                break;
        }
    }
    if (rng() % 2) {
        if (container) {
            fix_crc(c);
        } else if (c.size() >= FEMOVIE_HEAD + 4) {
            uint32_t L = fe_get_le32(reinterpret_cast<const uint8_t*>(&c[8]));
            // The sum is done in 64 bits so that a huge L cannot wrap around and pass. The inner
            // container's CRC is recomputed only when the whole of it lies inside the file.
            if (uint64_t(L) + FEMOVIE_HEAD <= c.size()) {
                std::string inner = c.substr(FEMOVIE_HEAD, L);
                fix_crc(inner);
                c.replace(FEMOVIE_HEAD, L, inner);
            }
        }
    }
}

static std::string random_file(std::mt19937& rng, const char* magic) {
    // Makes up to 299 random bytes. Half the time they get the 8-byte magic, and half the time a
    // correct CRC, so some files get past the first checks.
    std::string s(rng() % 300, '\0');
    for (char& ch : s) ch = char(rng());
    if (rng() % 2 && s.size() >= 8) memcpy(&s[0], magic, 8);
    if (rng() % 2) fix_crc(s);
    return s;
}

TEST(FuzzReaders, FestateTakesRandomAndMutatedFiles) {
    state_fixture f;
    std::vector<std::string> seeds = {state_fixture::build()};
    seeds.push_back(to_v1(seeds[0], "small"));
    // The third seed has an empty payload. payload() is assigned through, so every later build in
    // this test also uses the empty payload.
    state_fixture::payload() = "";
    seeds.push_back(state_fixture::build());
    // A fixed seed makes every run go through the same 200000 files.
    std::mt19937 rng(20240611);
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string c = i % 2 ? random_file(rng, "FESTATE1") : seeds[rng() % seeds.size()];
        if (i % 2 == 0) mutate(c, rng, true);
        std::vector<uint8_t> buf(c.begin(), c.end());
        fe_slot slot{};
        char err[200] = "";
        size_t n = 0;
        // Two iterations in three pass a slot, so both the null and the non-null paths run.
        const uint8_t* p = festate_parse(buf.data(), buf.size(), i % 3 ? &slot : nullptr, &n, err, sizeof err);
        if (!p) {
            // Every refusal must leave a message.
            ASSERT_NE(err[0], 0);
            continue;
        }
        ++accepted;
        // An accepted payload must lie wholly inside the buffer the reader was given.
        ASSERT_GE(p, buf.data());
        ASSERT_LE(p + n, buf.data() + buf.size());
    }
    EXPECT_GT(accepted, 0);  // some mutations keep a valid container
}

TEST(FuzzReaders, FemovieTakesRandomAndMutatedFiles) {
    state_fixture f;
    std::string c = state_fixture::build();
    // The seed movie ends with 40 bytes after its container, which makes ten whole words.
    std::string seed = "FEMOVIE1    " + c + std::string(40, '\x5A');
    put32_at(seed, 8, uint32_t(c.size()));
    std::mt19937 rng(7);
    int played = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string m = i % 2 ? random_file(rng, "FEMOVIE1") : seed;
        if (i % 2 == 0) mutate(m, rng, false);
        std::vector<uint8_t> buf(m.begin(), m.end());
        const uint8_t* container = nullptr;
        size_t L = 0;
        char err[200] = "";
        if (!femovie_parse(buf.data(), buf.size(), &container, &L, err, sizeof err)) continue;
        size_t n = 0;
        // Only files whose head and inner container both pass are played.
        if (!festate_parse(container, L, nullptr, &n, err, sizeof err)) continue;
        size_t pos = FEMOVIE_HEAD + L;
        uint32_t w = 0;
        size_t words = 0;
        while (femovie_word(buf.data(), buf.size(), &pos, &w)) ++words;
        // Playback must read every whole word after the container and stop before any partial one:
        // 10 trailing bytes give 2 words.
        ASSERT_EQ(words, (buf.size() - FEMOVIE_HEAD - L) / 4);
        ++played;
    }
    EXPECT_GT(played, 0);
}
