// Save-state containers ("FESTATE1") and input movies ("FEMOVIE1"): the
// writer and readers, and the little-endian helpers both formats use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/fe_context.h"

enum {
    FESTATE_VERSION = 2,       // the container version written
    FESTATE_HEAD_V1 = 80,      // header bytes before the thumbnail, version 1
    FESTATE_HEAD_V2 = 96,      // and version 2
    FESTATE_ID_V1 = 16,        // bytes of the game id field, version 1
    FESTATE_ID_V2 = 32,        // and version 2
    FESTATE_TEXT = 32,         // bytes of the runtime version field (version 2)
    FESTATE_MIN_SIZE = 88,     // no container is shorter (version 1, empty)
    FESTATE_THUMB_MAX = 1024,  // largest thumbnail width or height
    FEMOVIE_HEAD = 12,         // magic and container length
};

// The most frames a movie holds: 2^24 words, 64 MiB, over 78 hours at 60
// frames a second. A recording stops when it has that many.
constexpr uint64_t FEMOVIE_MAX_FRAMES = uint64_t(1) << 24;

// The largest container the current game can have written: the version-2
// header, the largest thumbnail, the game's largest payload (the descriptor's
// max_state_size, else the 32-bit payload length's), its length and the CRC.
uint64_t festate_max_size();
// The largest movie: its head, the largest container and FEMOVIE_MAX_FRAMES
// input words.
uint64_t femovie_max_size();

inline uint32_t fe_get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t fe_get_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint64_t fe_get_le64(const uint8_t* p) { return fe_get_le32(p) | uint64_t(fe_get_le32(p + 4)) << 32; }
inline void fe_put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void fe_put_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void fe_put_le64(uint8_t* p, uint64_t v) {
    fe_put_le32(p, uint32_t(v));
    fe_put_le32(p + 4, uint32_t(v >> 32));
}

// A container of the running game: header, half-size thumbnail of the
// current picture, the game's payload and a CRC-32. Null when the game
// cannot serialise itself or memory is short; the caller frees it.
uint8_t* festate_build(size_t* size);

// Checks a container against the current game and returns its payload (a
// pointer into data) or null with the reason in err. A given slot entry
// takes the header's time, frames and thumbnail.
const uint8_t* festate_parse(const uint8_t* data, size_t size, fe_slot* slot, size_t* payload_size, char* err,
                             size_t errsize);

// The slot file of slot n (0 the autosave) in a buffer of FE_PATH_MAX bytes;
// the slot folder is created when it is missing.
void fe_slot_path(int n, char* path);

// Reads a save-state file whole; null when it cannot be read or is larger
// than festate_max_size(), with the reason in err ("cannot read file", or
// the size refusal that leaves the file unread).
void* festate_read_file(const char* path, size_t* size, char* err, size_t errsize);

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
