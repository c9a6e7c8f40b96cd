// The save-state container ("FESTATE1"): building one of the running game
// with the thumbnail of its picture, and checking one against the game
// before its payload is loaded. Calls no service.
#include "frontend/fe_festate.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static uint32_t crc_of(const uint8_t* data, size_t n) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        uInt chunk = n > 0x40000000u ? 0x40000000u : uInt(n);
        crc = crc32(crc, data, chunk);
        data += chunk;
        n -= chunk;
    }
    return uint32_t(crc);
}

// A text field: the text cut to size - 1 bytes, the rest zero.
static void put_text(uint8_t* field, size_t size, const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) memcpy(field, text, n);
}

uint8_t* festate_build(size_t* size) {
    const fe_adapter* d = fe.desc;
    if (!d->save_state) return nullptr;
    size_t P = 0;
    void* payload = d->save_state(&P);
    if (!payload) return nullptr;
    int tw = d->width / 2, th = d->height / 2;
    if (tw < 0 || th < 0 || tw > 0xFFFF || th > 0xFFFF || P > 0xFFFFFFFFu) {
        free(payload);
        return nullptr;
    }
    size_t T = 2 * size_t(tw) * size_t(th);
    size_t total = FESTATE_HEAD_V2 + T + 4 + P + 4;
    uint8_t* c = static_cast<uint8_t*>(calloc(total, 1));
    if (!c) {
        free(payload);
        return nullptr;
    }
    memcpy(c, "FESTATE1", 8);
    fe_put_le32(c + 8, FESTATE_VERSION);
    put_text(c + 12, FESTATE_ID_V2, d->id);
    put_text(c + 44, FESTATE_TEXT, d->runtime_version);
    fe_put_le32(c + 76, d->fingerprint ? d->fingerprint() : 0);
    fe_put_le64(c + 80, uint64_t(time(nullptr)));
    fe_put_le32(c + 88, uint32_t(fe.frames));
    fe_put_le16(c + 92, uint16_t(tw));
    fe_put_le16(c + 94, uint16_t(th));
    uint8_t* thumb = c + FESTATE_HEAD_V2;
    for (int y = 0; y < th && fe.frame32; ++y)
        for (int x = 0; x < tw; ++x) {
            uint32_t p = fe.frame32[size_t(2 * y) * size_t(d->width) + size_t(2 * x)];
            uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            fe_put_le16(thumb + 2 * (size_t(y) * size_t(tw) + size_t(x)),
                        uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
        }
    uint8_t* tail = thumb + T;
    fe_put_le32(tail, uint32_t(P));
    if (P) memcpy(tail + 4, payload, P);
    free(payload);
    fe_put_le32(tail + 4 + P, crc_of(c, total - 4));
    *size = total;
    return c;
}

// The title of the last version whose id is `id`, or the id itself (with
// anything unprintable replaced, so that it stays one line of text).
static void name_of_game(const char* id, char* out, size_t size) {
    for (int i = 0; fe.app && i < fe.app->count; ++i)
        if (fe.app->versions[i].id && strcmp(fe.app->versions[i].id, id) == 0 && fe.app->versions[i].title)
            fe_copy_text(out, size, fe.app->versions[i].title);
    if (out[0]) return;
    fe_copy_text(out, size, id);
    for (char* p = out; *p; ++p)
        if (uint8_t(*p) < 0x20 || *p == 0x7F) *p = '?';
}

// Whether the id field (NUL-terminated within `field` bytes, or filling it)
// names the current game. The version-2 writer keeps at most 31 characters
// of the id, so a longer id is compared as it was written; a version-1
// field holds the whole id.
static bool same_game(const uint8_t* stored, size_t field) {
    const char* id = fe.desc->id ? fe.desc->id : "";
    size_t sn = strnlen(reinterpret_cast<const char*>(stored), field);
    size_t in = strlen(id);
    if (field == FESTATE_ID_V2 && in > field - 1) in = field - 1;
    return sn == in && memcmp(stored, id, sn) == 0;
}

// A static RGB565 texture of the thumbnail, replacing the entry's old one.
static void make_thumbnail(fe_slot* slot, const uint8_t* thumb, int tw, int th) {
    if (slot->thumbnail) SDL_DestroyTexture(slot->thumbnail);
    slot->thumbnail = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC, tw, th);
    if (!slot->thumbnail) return;
    // The file is little-endian; the texture takes host-order pixels.
    uint16_t* px = static_cast<uint16_t*>(malloc(size_t(tw) * size_t(th) * 2));
    if (!px) return;
    for (size_t i = 0; i < size_t(tw) * size_t(th); ++i) px[i] = fe_get_le16(thumb + 2 * i);
    SDL_UpdateTexture(slot->thumbnail, nullptr, px, tw * 2);
    free(px);
}

const uint8_t* festate_parse(const uint8_t* data, size_t size, fe_slot* slot, size_t* payload_size, char* err,
                             size_t errsize) {
    if (size < FESTATE_MIN_SIZE) {
        snprintf(err, errsize, "file is truncated");
        return nullptr;
    }
    if (memcmp(data, "FESTATE1", 8) != 0) {
        snprintf(err, errsize, "not a save state");
        return nullptr;
    }
    if (crc_of(data, size - 4) != fe_get_le32(data + size - 4)) {
        snprintf(err, errsize, "file is damaged (checksum mismatch)");
        return nullptr;
    }
    uint32_t version = fe_get_le32(data + 8);
    if (version != 1 && version != 2) {
        snprintf(err, errsize, "unsupported container version %u", version);
        return nullptr;
    }
    bool v1 = version == 1;
    size_t head = v1 ? FESTATE_HEAD_V1 : FESTATE_HEAD_V2;
    size_t id_field = v1 ? FESTATE_ID_V1 : FESTATE_ID_V2;
    if (size < head + 8) {
        snprintf(err, errsize, "file is truncated");
        return nullptr;
    }
    const uint8_t* id = data + 12;
    if (!same_game(id, id_field)) {
        char stored[FESTATE_ID_V2 + 1] = "";
        memcpy(stored, id, strnlen(reinterpret_cast<const char*>(id), id_field));
        char name[128] = "";
        name_of_game(stored, name, sizeof name);
        snprintf(err, errsize, "state belongs to another game or version (%s)", name);
        return nullptr;
    }
    const uint8_t* fields = data + 12 + id_field + FESTATE_TEXT;  // fingerprint, time, frames, thumbnail size
    if (fe.desc->fingerprint && fe_get_le32(fields) != fe.desc->fingerprint()) {
        snprintf(err, errsize, "state was made with a different ROM revision");
        return nullptr;
    }
    int tw = fe_get_le16(fields + 16), th = fe_get_le16(fields + 18);
    uint64_t T = 2 * uint64_t(tw) * uint64_t(th);
    if (tw < 1 || th < 1 || tw > FESTATE_THUMB_MAX || th > FESTATE_THUMB_MAX || uint64_t(size) - 4 < head + T + 4) {
        snprintf(err, errsize, "file is damaged (thumbnail)");
        return nullptr;
    }
    if (slot) {
        slot->time = fe_get_le64(fields + 4);
        slot->frames = fe_get_le32(fields + 12);
        slot->thumb_w = tw;
        slot->thumb_h = th;
    }
    uint32_t P = fe_get_le32(data + head + T);
    if (head + T + 4 + uint64_t(P) + 4 != uint64_t(size)) {
        snprintf(err, errsize, "file is damaged (size mismatch)");
        return nullptr;
    }
    if (slot && fe.renderer) make_thumbnail(slot, data + head, tw, th);
    const uint8_t* payload = data + head + T + 4;
    if (fe.desc->check_state && !fe.desc->check_state(payload, P, err, errsize)) return nullptr;
    *payload_size = P;
    return payload;
}

uint64_t festate_max_size() {
    const uint64_t payload = fe.desc->max_state_size ? fe.desc->max_state_size : 0xFFFFFFFFu;
    const uint64_t thumbnail = 2 * uint64_t(FESTATE_THUMB_MAX) * FESTATE_THUMB_MAX;
    return FESTATE_HEAD_V2 + thumbnail + 4 + payload + 4;
}

void* festate_read_file(const char* path, size_t* size, char* err, size_t errsize) {
    // A pipe, a socket or a device is not opened: opening one can wait or
    // set the device going.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        *size = 0;
        snprintf(err, errsize, "cannot read file: not a file but a pipe, socket or device");
        errno = EINVAL;
        return nullptr;
    }
    const uint64_t limit = festate_max_size();
    void* data = file_read_all(path, size, limit);
    if (data) return data;
    if (*size > limit)
        file_too_large(err, errsize, "a save state", *size, limit);
    else
        snprintf(err, errsize, "cannot read file: %s", strerror(errno));
    return nullptr;
}

int fe_festate_load_file(const void* data, size_t size, char* err, size_t errsize) {
    size_t n = 0;
    const uint8_t* payload = festate_parse(static_cast<const uint8_t*>(data), size, nullptr, &n, err, errsize);
    if (!payload) return 0;
    if (!fe.desc->load_state) {
        snprintf(err, errsize, "this game cannot load save states");
        return 0;
    }
    return fe.desc->load_state(payload, n, err, errsize);
}
