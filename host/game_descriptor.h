// The game descriptor through which the front-end drives a game, and the
// application record that groups the selectable versions: what a game and
// the front-end share, with no SDL in it.
#pragma once

#include <cstddef>
#include <cstdint>

struct fe_input {
    const char* key;      // settings key in section [input]
    const char* label;
    int32_t player;       // 0 shared, 1..4 that player's controller
    uint32_t bit;         // the bit this input sets in the input word
    int32_t default_key;  // SDL scancode, -1 none
    int32_t default_alt;  // SDL scancode, -1 none
    int32_t default_pad;  // -1 none, 0..99 button, 100 + 2*axis (+1 positive)
    int32_t pulse_frames; // 0 held; N > 0 a press sets the bit for N frames
};

struct fe_dip_option {
    const char* label;
    uint16_t value;
};

struct fe_dip {
    const char* key;
    const char* label;
    int32_t bank;
    uint16_t mask;
    uint16_t default_value;
    int32_t option_count;
    fe_dip_option options[20];
};

struct fe_gadget {
    const char* key;
    const char* label;
    int (*text)(char* buffer, size_t size);
};

struct fe_adapter {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* description;
    const char* rom_hint;
    int32_t width, height;
    double aspect;
    int32_t rotation;
    double fps;
    double sample_rate;
    int32_t max_audio_frames;
    int32_t dip_banks;
    int32_t players;
    const fe_input* inputs;
    int32_t input_count;
    const fe_dip* dips;
    int32_t dip_count;
    const fe_gadget* gadgets;
    int32_t gadget_count;
    int (*check_rom)(const char* path, char* err, size_t errsize);
    int (*load_rom)(const char* path, char* err, size_t errsize);
    void (*unload)();
    void (*reset)();
    void (*set_dips)(const uint16_t* banks);
    void (*set_inputs)(uint32_t word);
    int (*run_frame)(int16_t* audio, int* frames, char* err, size_t errsize);
    void (*get_frame16)(uint16_t* pixels);
    void (*get_frame32)(uint32_t* pixels);
    void* (*save_state)(size_t* size);
    int (*check_state)(const void* data, size_t size, char* err, size_t errsize);
    int (*load_state)(const void* data, size_t size, char* err, size_t errsize);
    // The largest payload save_state returns and load_state takes; files
    // holding a larger one are refused unread. 0: no bound but the
    // container's own (a 32-bit payload length).
    size_t max_state_size;
    uint32_t (*fingerprint)();
    const char* runtime_version;
    size_t (*get_nvram)(void* buffer, size_t capacity);
    int (*set_nvram)(const void* data, size_t size);
    int (*nvram_due)();
    // Non-zero when the image differs from the one last handed out by
    // get_nvram or taken by set_nvram (or none was yet). Optional: when a
    // game ends, the file is rewritten on this word, so nothing changed since
    // the last write is lost; without it only nvram_due decides.
    int (*nvram_changed)();
    const char* profile_id;
    const char* unplayable;
    const char* file_types;
};

struct fe_app {
    const char* id;
    const char* name;
    const char* about;
    const fe_adapter* versions;
    int32_t count;
    const char* term;        // word for one version; null means "Version"
    const char* list_title;  // title of the version list; null means "Select Version"
};

// The ROM path configured for the version with this id ("" when unknown),
// as the front-end answers it through fe_rom_path_source, which it sets when
// it starts ("" while none is set). A game asks it for the set of another
// version its own set builds on.
const char* fe_version_rom_path(const char* id);
extern const char* (*fe_rom_path_source)(const char* id);
