// The save-state container ("FESTATE1"): building one of the running game,
// checking one against it, its largest size and reading a state file; and
// the little-endian helpers that the container, movies and the rewind ring
// share. None of it calls a service: the slots, movies and rewind stand on
// it.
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
};

// The largest container the current game can have written: the version-2
// header, the largest thumbnail, the game's largest payload (the descriptor's
// max_state_size, else the 32-bit payload length's), its length and the CRC.
uint64_t festate_max_size();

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

// Reads a save-state file whole; null when it cannot be read, is larger
// than festate_max_size() or is no file (a pipe, a socket or a device, left
// unopened), with the reason in err ("cannot read file" and the system's
// reason or that it is no file, or the size refusal that leaves the file
// unread).
void* festate_read_file(const char* path, size_t* size, char* err, size_t errsize);

// Checks a container and gives its payload to the game's load_state; 0 with
// the reason in err, the running game then unchanged.
int fe_festate_load_file(const void* data, size_t size, char* err, size_t errsize);
