// Input movie files ("FEMOVIE1"): a save-state container of the moment
// recording began, then one little-endian input word per emulated frame;
// reading their head and words, and playing one.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    FEMOVIE_HEAD = 12,  // magic and container length
};

// The most frames a movie holds: 2^24 words, 64 MiB, over 78 hours at 60
// frames a second. A recording stops when it has that many.
constexpr uint64_t FEMOVIE_MAX_FRAMES = uint64_t(1) << 24;

// The largest movie: its head, the largest container and FEMOVIE_MAX_FRAMES
// input words.
uint64_t femovie_max_size();

// Checks a movie file's head and finds its embedded container; 0 with the
// reason ("Movie file is not valid" or "Movie file is truncated").
int femovie_parse(const uint8_t* data, size_t size, const uint8_t** container, size_t* container_size, char* err,
                  size_t errsize);
// Plays the bytes (malloc'd or null; taken over whatever the outcome) of the
// movie file at `path`, whose name the status text shows: the embedded state
// is loaded and the words feed the frames that follow. 0 with a toast or a
// message (naming the file) when the file is refused; the running game is
// then unchanged.
int femovie_play(uint8_t* data, size_t size, const char* path);
// The input word at *pos of a movie buffer; 0 when fewer than 4 bytes remain.
int femovie_word(const uint8_t* data, size_t size, size_t* pos, uint32_t* word);
