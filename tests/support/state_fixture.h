// A front-end state without SDL for the container, movie and rewind tests:
// one small game (8 x 6 picture) whose payload, fingerprint and answers the
// test sets, inside an application that also knows a game "other".
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/fe_context.h"
#include "frontend/fe_festate.h"

struct state_fixture {
    static std::string& payload() {  // what save_state returns next
        static std::string p;
        return p;
    }
    static uint32_t& fp() {
        static uint32_t v;
        return v;
    }
    static std::vector<std::string>& loaded() {  // every payload load_state was given
        static std::vector<std::string> v;
        return v;
    }
    static bool& refuse_loads() {
        static bool v;
        return v;
    }

    static void* save_state(size_t* size) {
        void* p = malloc(payload().size() + 1);
        if (p) memcpy(p, payload().data(), payload().size());
        *size = payload().size();
        return p;
    }
    static int check_state(const void* data, size_t size, char* err, size_t errsize) {
        if (size >= 3 && memcmp(data, "BAD", 3) == 0) {
            snprintf(err, errsize, "payload refused by the game");
            return 0;
        }
        return 1;
    }
    static int load_state(const void* data, size_t size, char* err, size_t errsize) {
        loaded().push_back(std::string(static_cast<const char*>(data), size));
        if (refuse_loads()) {
            snprintf(err, errsize, "load refused");
            return 0;
        }
        return 1;
    }
    static uint32_t fingerprint() { return fp(); }

    fe_adapter versions[2];
    fe_app app;
    std::vector<uint32_t> picture;

    explicit state_fixture(const char* id = "small") {
        memset(&fe, 0, sizeof fe);
        memset(versions, 0, sizeof versions);
        fe_adapter& a = versions[0];
        a.id = id;
        a.title = "Small Game";
        a.width = 8;
        a.height = 6;
        a.aspect = 4.0 / 3.0;
        a.fps = 60;
        a.save_state = save_state;
        a.check_state = check_state;
        a.load_state = load_state;
        a.fingerprint = fingerprint;
        a.runtime_version = "rt-9";
        versions[1] = a;
        versions[1].id = "other";
        versions[1].title = "Other Game";
        app = fe_app{"app", "App", "", versions, 2, nullptr, nullptr};
        fe.app = &app;
        fe.adapter = a;
        fe.desc = &fe.adapter;
        picture.resize(8 * 6);
        for (int i = 0; i < 8 * 6; ++i) picture[size_t(i)] = 0x00102030u * uint32_t(i + 1);
        fe.frame32 = picture.data();
        payload() = "TGST payload";
        fp() = 0xC0FFEE01u;
        loaded().clear();
        refuse_loads() = false;
    }
    ~state_fixture() { fe_rewind_free(); }

    // A container of the current game, as the writer makes it.
    static std::string build() {
        size_t n = 0;
        uint8_t* c = festate_build(&n);
        std::string s(reinterpret_cast<const char*>(c), n);
        free(c);
        return s;
    }
};

// Puts the CRC-32 of everything before the last 4 bytes into them.
inline void fix_crc(std::string& c) {
    if (c.size() < 4) return;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size() - 4));
    fe_put_le32(reinterpret_cast<uint8_t*>(&c[c.size() - 4]), uint32_t(crc));
}

inline void put32_at(std::string& c, size_t at, uint32_t v) { fe_put_le32(reinterpret_cast<uint8_t*>(&c[at]), v); }
inline void put16_at(std::string& c, size_t at, uint16_t v) { fe_put_le16(reinterpret_cast<uint8_t*>(&c[at]), v); }

// Where the payload's length stands in a version-2 container: after the
// header and the thumbnail its size names.
inline size_t payload_length_at(const std::string& c) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c.data());
    return FESTATE_HEAD_V2 + 2 * size_t(fe_get_le16(d + 92)) * fe_get_le16(d + 94);
}

// A version-2 container whose payload is cut to its first `keep` bytes,
// resealed: its payload length and its CRC made to match.
inline void cut_payload(std::string& c, size_t keep) {
    const size_t at = payload_length_at(c);
    c.resize(at + 4 + keep + 4);
    put32_at(c, at, uint32_t(keep));
    fix_crc(c);
}
