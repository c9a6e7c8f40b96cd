// Shared by the FESTATE1 and FEMOVIE1 targets: the small game of the state
// tests (id "small", 8 x 6 picture) and an independent reading of what a
// container must be, written from the format's table, which the targets hold
// the real reader to.
#pragma once

#include <cstring>
#include <string>

#include "fuzz/fuzz_harness.h"
#include "tests/support/state_fixture.h"

// The outcome the format's checks give, in their order: an empty `error`
// means the container passes (the game's check_state then has the last word).
struct container_verdict {
    std::string error;  // the sentence, or for another game its fixed beginning
    size_t payload_at = 0;
    size_t payload_size = 0;
};

inline container_verdict judge_container(const uint8_t* d, size_t size) {
    container_verdict v;
    auto le = [d](size_t at, int bytes) {
        uint64_t x = 0;
        for (int i = bytes - 1; i >= 0; --i) x = x << 8 | d[at + size_t(i)];
        return x;
    };
    if (size <= 87) return {"file is truncated"};
    if (memcmp(d, "FESTATE1", 8) != 0) return {"not a save state"};
    if (uint32_t(crc32(0L, d, uInt(size - 4))) != le(size - 4, 4)) return {"file is damaged (checksum mismatch)"};
    uint64_t version = le(8, 4);
    if (version != 1 && version != 2) return {"unsupported container version " + std::to_string(version)};
    const uint64_t id_size = version == 1 ? 16 : 32, head = version == 1 ? 80 : 96;
    if (size < head + 8) return {"file is truncated"};
    std::string id(reinterpret_cast<const char*>(d + 12), id_size);
    id = id.substr(0, id.find('\0'));
    if (id != "small") return {"state belongs to another game or version ("};
    const uint64_t fields = 12 + id_size + 32;
    if (le(fields, 4) != state_fixture::fp()) return {"state was made with a different ROM revision"};
    const uint64_t tw = le(fields + 16, 2), th = le(fields + 18, 2), T = 2 * tw * th;
    if (tw < 1 || th < 1 || tw > 1024 || th > 1024 || size - 4 < head + T + 4) return {"file is damaged (thumbnail)"};
    const uint64_t P = le(head + T, 4);
    if (head + T + 4 + P + 4 != size) return {"file is damaged (size mismatch)"};
    v.payload_at = size_t(head + T + 4);
    v.payload_size = size_t(P);
    if (P >= 3 && memcmp(d + v.payload_at, "BAD", 3) == 0) v.error = "payload refused by the game";
    return v;
}

// Whether a refusal's sentence is the one the verdict expects.
inline bool same_refusal(const container_verdict& v, const char* err) {
    const std::string& want = v.error;
    if (want.back() == '(')
        return strncmp(err, want.c_str(), want.size()) == 0 && err[strlen(err) - 1] == ')';
    return want == err;
}

// Valid containers of the small game and near misses, for the seed corpora.
inline std::vector<std::pair<std::string, std::string>> container_seeds() {
    std::vector<std::pair<std::string, std::string>> out;
    state_fixture::payload() = "TGST payload";
    std::string v2 = state_fixture::build();
    out.push_back({"v2", v2});
    std::string v1 = v2.substr(0, 12) + std::string("small\0\0\0\0\0\0\0\0\0\0\0", 16) + v2.substr(44);
    put32_at(v1, 8, 1);
    fix_crc(v1);
    out.push_back({"v1", v1});
    state_fixture::payload() = "";
    out.push_back({"empty-payload", state_fixture::build()});
    state_fixture::payload() = "BAD state";
    out.push_back({"refused-payload", state_fixture::build()});
    state_fixture::payload() = "TGST payload";
    std::string other = v2;
    memcpy(&other[12], "other", 6);
    fix_crc(other);
    out.push_back({"other-game", other});
    return out;
}
