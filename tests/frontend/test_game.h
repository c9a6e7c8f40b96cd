// A small set of game descriptors for the front-end's tests (not shipped):
// a deterministic picture and tone as functions of the frame count and the
// input word, a trace of every callback, and three versions:
//   0 "tg_main"    64 x 48 at 240 fps, 32-bit picture, states and NVRAM
//   1 "tg_16"      40 x 30 at 120 fps, 16-bit picture only, other audio rate,
//                  ".rom" and ".bin" files in the ROM browser
//   2 "tg_broken"  not playable
// A ROM is any file that begins with "TGROM"; one that begins with
// "TGROM rev N" (a digit) is revision N, whose fingerprint is 0x7E57C0DE + N.
// Every frame folds its input word into a history hash that the picture,
// the tone and the saved state carry, and counts itself in the NVRAM (a
// 16-byte image: u64 frames ever played, u32 last input word, zeros; cleared
// at every load). The environment variable TG_FAIL_AT=N makes run_frame
// fail at frame N; TG_TRACE=FILE appends one line per callback to FILE.
#pragma once

#include <cstdint>

#include "host/game_descriptor.h"

extern const fe_adapter test_game_versions[3];
extern const fe_app test_game_app;

enum { TEST_GAME_NVRAM = 16 };

// The pixel the main version shows at (x, y) after `frame` frames with `word`
// and the input history `hash` (0 while no input was ever given).
uint32_t test_game_pixel(uint64_t frame, uint32_t word, int x, int y, uint32_t hash = 0);
// Frames run since the last reset (or load), the input word of the last
// frame and the history hash.
uint64_t test_game_frames();
uint32_t test_game_last_word();
uint32_t test_game_hash();
// The NVRAM image as the game holds it now.
const uint8_t* test_game_nvram();
