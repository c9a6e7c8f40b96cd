// The test descriptor set: a small deterministic game behind the front-end's game interface.
#include "tests/frontend/test_game.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One state record is shared by every version and callback, so only one game can be live at a
// time. The loaded flag gates the fingerprint, the NVRAM accessors and the gadget.
struct tg_state {
    int loaded;
    int version;
    // Holds the digit after "TGROM rev " in the ROM header, or 0 when the header is only "TGROM".
    uint32_t revision;
    uint64_t frame;
    uint32_t word;   // the input word set now
    uint32_t shown;  // the input word of the last frame, which the picture shows
    // Each frame folds the input word in as hash * 31 ^ word. Starting from 0, word 1 gives 1,
    // then word 2 gives 31 ^ 2 = 29.
    uint32_t hash;
    // Only the first DIP bank is kept.
    uint16_t dips;
    // Bytes 0 to 7 hold the frames ever played as a native-order u64, bytes 8 to 11 hold the last
    // input word, and the rest stay zero.
    uint8_t nvram[TEST_GAME_NVRAM];
} st;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Does nothing when TG_TRACE is unset or empty, or when the file cannot be opened. The file is
// opened and closed on every call, so each call appends exactly one newline-terminated line.
void trace(const char* format, ...) {
    const char* path = getenv("TG_TRACE");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(f, format, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

// The ROM's revision, or -1 when it is not a test game ROM.
int rom_revision(const char* path) {
    // The buffer is 11 bytes because "TGROM rev N" is 11 characters long. It starts zeroed, so a
    // short read leaves no garbage behind.
    char head[11] = {0};
    FILE* f = fopen(path, "rb");
    size_t n = f ? fread(head, 1, 11, f) : 0;
    if (f) fclose(f);
    if (n < 5 || memcmp(head, "TGROM", 5) != 0) return -1;
    // A file starting "TGROM rev 7" gives 7. A file that is only "TGROM", or that has any other
    // text after it, gives 0. Only one digit is read.
    return n == 11 && memcmp(head + 5, " rev ", 5) == 0 && head[10] >= '0' && head[10] <= '9' ? head[10] - '0' : 0;
}

// Used by both check_rom and load_rom_v. The error text is written only when the check fails.
int check_file(const char* path, char* err, size_t errsize) {
    if (rom_revision(path) >= 0) return 1;
    snprintf(err, errsize, "This is not a test game ROM.");
    return 0;
}

int check_rom(const char* path, char* err, size_t errsize) {
    trace("check_rom %s", path);
    return check_file(path, err, errsize);
}

// loaded is cleared before the check, so a failed load leaves the game unloaded. A successful load
// zeroes the frame count, both input words, the hash and the NVRAM, but keeps the DIP switches.
int load_rom_v(int version, const char* path, char* err, size_t errsize) {
    trace("load_rom %s", path);
    st.loaded = 0;
    if (!check_file(path, err, errsize)) return 0;
    st.loaded = 1;
    st.version = version;
    // Reopens the file. The result cannot be negative here because check_file has just passed.
    st.revision = uint32_t(rom_revision(path));
    st.frame = 0;
    st.word = 0;
    st.shown = 0;
    st.hash = 0;
    memset(st.nvram, 0, sizeof st.nvram);
    return 1;
}
int load_rom_0(const char* p, char* e, size_t n) { return load_rom_v(0, p, e, n); }
int load_rom_1(const char* p, char* e, size_t n) { return load_rom_v(1, p, e, n); }

// Only the flag changes. The frame count, hash and NVRAM stay until the next load.
void unload() {
    trace("unload");
    st.loaded = 0;
}
// Keeps the current input word, the NVRAM and the DIP switches.
void reset() {
    trace("reset");
    st.frame = 0;
    st.hash = 0;
    st.shown = 0;
}
void set_dips(const uint16_t* banks) {
    trace("set_dips 0x%04X", banks[0]);
    st.dips = banks[0];
}
void set_inputs(uint32_t word) {
    trace("set_inputs 0x%08X", word);
    st.word = word;
}

// Writes n stereo pairs, which is 2n samples, as a square wave that flips every 20 steps of the
// phase frame * 997 + i, shifted by the hash. For example, at frame 1 with hash 0 and i = 0, 997 /
// 20 = 49 is odd, so the sample is +3000.
int tone(int16_t* audio, int n) {
    for (int i = 0; i < n; ++i) {
        int16_t v = ((st.frame * 997 + uint64_t(i)) / 20 + st.hash) & 1 ? 3000 : -3000;
        audio[2 * i] = audio[2 * i + 1] = v;
    }
    return n;
}

// Counters, hash and NVRAM are updated before the failure check, so a failing frame still counts.
// On failure it returns 1 with err filled and leaves *frames untouched; on success it returns 0.
int run_frame_v(double rate, double fps, int16_t* audio, int* frames, char* err, size_t errsize) {
    ++st.frame;
    st.shown = st.word;
    st.hash = st.hash * 31 ^ st.word;
    uint64_t played;
    // Copying through memcpy avoids an unaligned u64 access into the byte array.
    memcpy(&played, st.nvram, 8);
    ++played;
    memcpy(st.nvram, &played, 8);
    memcpy(st.nvram + 8, &st.word, 4);
    const char* fail = getenv("TG_FAIL_AT");
    // With TG_FAIL_AT=3, the third frame since the last load or reset fails.
    if (fail && *fail && st.frame == uint64_t(atoll(fail))) {
        trace("run_frame %llu failed", (unsigned long long)st.frame);
        snprintf(err, errsize, "test game stopped at frame %llu", (unsigned long long)st.frame);
        return 1;
    }
    *frames = tone(audio, int(rate / fps + 0.5));
    trace("run_frame %llu", (unsigned long long)st.frame);
    return 0;
}
int run_frame_0(int16_t* a, int* f, char* e, size_t n) { return run_frame_v(24000, 240, a, f, e, n); }
int run_frame_1(int16_t* a, int* f, char* e, size_t n) { return run_frame_v(11025, 120, a, f, e, n); }

// Fills 64 × 48 = 3072 pixels from the last frame's input word.
void get_frame32(uint32_t* px) {
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) px[y * 64 + x] = test_game_pixel(st.frame, st.shown, x, y, st.hash);
}

// Packs x into bits 10 to 14, y into bits 5 to 9 and the low 5 bits of the frame into bits 0 to 4.
void get_frame16(uint16_t* px) {
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            px[y * 40 + x] = uint16_t(((x & 31) << 10) | ((y & 31) << 5) | (st.frame & 31));
}

// Gives 0 while unloaded and differs per ROM revision, so check_state refuses a state made with a
// ROM of another revision.
uint32_t fingerprint() { return st.loaded ? 0x7E57C0DEu + st.revision : 0; }

// Copied whole with memcpy. Its size is also the exact size check_state demands and the adapter's
// max_state_size.
struct saved {
    char magic[4];
    uint32_t fingerprint;
    uint64_t frame;
    uint32_t word;
    uint32_t hash;
};

// Returns a malloc'd block the caller must free. On allocation failure it returns nullptr and
// leaves *size unset.
void* save_state(size_t* size) {
    trace("save_state");
    saved* s = static_cast<saved*>(malloc(sizeof(saved)));
    if (!s) return nullptr;
    // Zeroes any padding so that equal states give equal bytes.
    memset(s, 0, sizeof *s);
    memcpy(s->magic, "TGST", 4);
    s->fingerprint = fingerprint();
    s->frame = st.frame;
    s->word = st.shown;
    s->hash = st.hash;
    *size = sizeof(saved);
    return s;
}

// Checks the exact size and the magic first, then compares the fingerprint with the one of the ROM
// loaded now. The record is copied into a local, so an unaligned buffer is fine.
int check_state(const void* data, size_t size, char* err, size_t errsize) {
    trace("check_state");
    if (size != sizeof(saved) || memcmp(data, "TGST", 4) != 0) {
        snprintf(err, errsize, "This state does not belong to the test game.");
        return 0;
    }
    saved s;
    memcpy(&s, data, sizeof s);
    if (s.fingerprint != fingerprint()) {
        snprintf(err, errsize, "This state was made with another program image.");
        return 0;
    }
    return 1;
}

// Restores only the frame count, the shown word and the hash. The pending input word, the NVRAM
// and the DIP switches keep their current values.
int load_state(const void* data, size_t size, char* err, size_t errsize) {
    trace("load_state");
    if (!check_state(data, size, err, errsize)) return 0;
    saved s;
    memcpy(&s, data, sizeof s);
    st.frame = s.frame;
    st.shown = s.word;
    st.hash = s.hash;
    return 1;
}

// Returns 0 when nothing is loaded or the buffer is smaller than 16 bytes; otherwise it copies all
// 16.
size_t get_nvram(void* buffer, size_t capacity) {
    trace("get_nvram");
    if (!st.loaded || capacity < sizeof st.nvram) return 0;
    memcpy(buffer, st.nvram, sizeof st.nvram);
    return sizeof st.nvram;
}

// Accepts only exactly 16 bytes, and only while a ROM is loaded.
int set_nvram(const void* data, size_t size) {
    trace("set_nvram %zu", size);
    if (!st.loaded || size != sizeof st.nvram) return 0;
    memcpy(st.nvram, data, size);
    return 1;
}

int nvram_due() { return 0; }

// Returns 0, writing nothing, while no ROM is loaded.
int gadget_frame(char* buf, size_t size) {
    if (!st.loaded) return 0;
    snprintf(buf, size, "frame %llu", (unsigned long long)st.frame);
    return 1;
}

const fe_input inputs[4] = {
    {"tg_a", "Button A", 1, 0x1, 29, -1, 0, 0},
    {"tg_b", "Button B", 1, 0x2, 27, 30, 1, 0},
    {"tg_coin", "Coin", 1, 0x4, 34, -1, 4, 5},
    {"tg_start2", "P2 Start", 2, 0x8, 31, -1, 6, 0},
};

// Two settings share bank 1.
const fe_dip dips[2] = {{"tg_mode", "Mode", 0, 0x0003, 0x0002, 3, {{"Easy", 0}, {"Normal", 2}, {"Hard", 3}}},
                        {"tg_lives", "Lives", 0, 0x000C, 0x000C, 3, {{"1", 0x4}, {"2", 0x8}, {"3", 0xC}}}};
const fe_gadget gadgets[1] = {{"tg_frame", "Frame Counter", gadget_frame}};

// v picks the index into ids and titles, so it must be 0, 1 or 2. The memset leaves every field
// not set here null or zero. Version 1 is the only one with get_frame16, extra file types and the
// slower rates; version 2 differs from version 0 only in id, title and the unplayable text.
fe_adapter make(int v) {
    fe_adapter a;
    memset(&a, 0, sizeof a);
    static const char* const ids[3] = {"tg_main", "tg_16", "tg_broken"};
    static const char* const titles[3] = {"Test Main", "Test Sixteen", "Test Broken"};
    a.id = ids[v];
    a.title = titles[v];
    a.subtitle = "Front-end test game";
    a.description = "A descriptor set that only the tests use.";
    a.rom_hint = "tg.rom";
    a.width = v == 1 ? 40 : 64;
    a.height = v == 1 ? 30 : 48;
    a.aspect = 4.0 / 3.0;
    a.rotation = 0;
    a.fps = v == 1 ? 120 : 240;
    a.sample_rate = v == 1 ? 11025 : 24000;
    a.max_audio_frames = 256;
    a.dip_banks = 1;
    a.players = 2;
    a.inputs = inputs;
    a.input_count = 4;
    a.dips = dips;
    a.dip_count = 2;
    a.gadgets = gadgets;
    a.gadget_count = 1;
    a.check_rom = check_rom;
    a.load_rom = v == 1 ? load_rom_1 : load_rom_0;
    a.unload = unload;
    a.reset = reset;
    a.set_dips = set_dips;
    a.set_inputs = set_inputs;
    a.run_frame = v == 1 ? run_frame_1 : run_frame_0;
    if (v == 1)
        a.get_frame16 = get_frame16;
    else
        a.get_frame32 = get_frame32;
    a.save_state = save_state;
    a.check_state = check_state;
    a.load_state = load_state;
    a.max_state_size = sizeof(saved);
    a.fingerprint = fingerprint;
    a.runtime_version = "tg-1";
    a.get_nvram = get_nvram;
    a.set_nvram = set_nvram;
    a.nvram_due = nvram_due;
    if (v == 1) a.file_types = ".rom;.BIN";
    if (v == 2) a.unplayable = "The broken test version cannot be played.";
    return a;
}

}  // namespace

const fe_adapter test_game_versions[3] = {make(0), make(1), make(2)};

const fe_app test_game_app = {"tgapp", "Test Game App", "About the test game app.\nSecond line.",
                              test_game_versions, 3, nullptr, nullptr};

// Bits 16 to 23 are (frame * 3 + x) & 255, bits 8 to 15 are (y * 5 + word) & 255, and the low byte
// is (0x40 + hash) & 255. For example, frame 1, word 0, x 2, y 1 and hash 0 give 0x050540.
uint32_t test_game_pixel(uint64_t frame, uint32_t word, int x, int y, uint32_t hash) {
    return uint32_t((frame * 3 + uint64_t(x)) & 255) << 16 | uint32_t((y * 5 + int(word)) & 255) << 8 |
           ((0x40 + hash) & 255);
}

uint64_t test_game_frames() { return st.frame; }
uint32_t test_game_last_word() { return st.shown; }
uint32_t test_game_hash() { return st.hash; }
const uint8_t* test_game_nvram() { return st.nvram; }
