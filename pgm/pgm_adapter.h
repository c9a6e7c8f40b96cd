// The PGM board's side of the game descriptors: one fe_adapter per game, the
// callbacks behind them, and the adapter's state (the one board, the paced
// audio queue, the NVRAM bookkeeping).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/game_descriptor.h"

struct pgm_board;

// Set by main from --interpreter and TAVREL_INTERPRETER; read at every load.
extern bool force_interpreter;

// Fills the descriptor of game 0 (Tavrel), 1 (Tavrel Arrange 1.7) or
// 2 (Corvane) and returns it.
fe_adapter* build_pgm_adapter(fe_adapter* descriptor, int game);

// Destroys the board that is still loaded, if any (main calls it at exit).
void pgm_destroy_machine();

// Audio pacing: samples per frame at 33,075 Hz and 59.1856 frames a second,
// the backlog kept, the level that ends prebuffering, and the correction of
// one sample per 32 of backlog above or below the kept level.
constexpr double PGM_SAMPLES_PER_FRAME = 558.8352;
constexpr int64_t PGM_AUDIO_BACKLOG = 700;
constexpr int64_t PGM_AUDIO_PREBUFFER = 2000;
constexpr int64_t PGM_AUDIO_CORRECTION = 32;
constexpr int32_t PGM_MAX_AUDIO_FRAMES = 4096;
// Frames between NVRAM files (about a minute of play).
constexpr uint64_t PGM_NVRAM_INTERVAL = 3600;

struct pgm_adapter_state {
    std::unique_ptr<pgm_board> machine;  // the board, or none; at most one exists
    bool loaded = false;                 // a game is loaded and its board powered on
    int32_t loaded_game = 0;
    uint16_t dip_byte = 0x00FF;          // low byte of DIP bank 0 as last given
    std::vector<float> audio_fifo;       // mono samples not yet handed out, oldest first
    bool prebuffered = false;            // the FIFO has reached the prebuffer level
    double pace_fraction = 0;            // part of a sample carried to the next frame
    bool stop_logged = false;            // the recompiler's stop reason is in the log
    uint64_t frames_since_nvram = 0;
    // The NVRAM image last handed to or taken from the front-end (empty:
    // none yet); a file is due again only when main RAM differs from it.
    std::vector<uint8_t> nvram_image;
    std::vector<uint8_t> state_buffer;   // reused by save_state
};

// The adapter's one state (static storage).
pgm_adapter_state& pgm_adapter();

// The callbacks of the three descriptors.
int pgm_check_rom(int game, const char* path, char* err, size_t errsize);
int pgm_load_rom(int game, const char* path, char* err, size_t errsize);
void pgm_unload();
void pgm_reset();
void pgm_set_dips(const uint16_t* banks);
void pgm_set_inputs(uint32_t word);
int pgm_run_frame(int16_t* stereo, int* frames, char* err, size_t errsize);
void pgm_get_frame32(uint32_t* pixels);
void* pgm_save_state(size_t* size);
int pgm_check_state(const void* data, size_t size, char* err, size_t errsize);
int pgm_load_state(const void* data, size_t size, char* err, size_t errsize);
uint32_t pgm_fingerprint();
size_t pgm_get_nvram(void* buffer, size_t capacity);
int pgm_set_nvram(const void* data, size_t size);
int pgm_nvram_due();
int pgm_nvram_changed();
int pgm_gadget_version(char* buffer, size_t size);
int pgm_gadget_native(char* buffer, size_t size);

// Appends `count` fresh mono samples to the FIFO and emits the paced number
// of them as 16-bit stereo frames into `stereo`; returns that number.
int pgm_pace_audio(const float* fresh, size_t count, int16_t* stereo);
