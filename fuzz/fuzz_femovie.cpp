// Fuzz target: input movies ("FEMOVIE1"), played the way Play Latest Movie
// plays the newest file, as they are and with the embedded container's
// checksum made right. What must hold: a refused movie leaves no playback
// and never gives a state to load_state unless its container passes; a
// played one loads exactly its embedded payload and then feeds one word per
// frame for every whole word after the container, then stops.
#include <cstdlib>

#include "frontend/fe_movie.h"
#include "fuzz/fuzz_container.h"

void fuzz_setup() {
    static state_fixture fixture;
    (void)fixture;
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    for (const auto& s : container_seeds()) {
        std::string m = "FEMOVIE1" + std::string(4, '\0') + s.second;
        put32_at(m, 8, uint32_t(s.second.size()));
        for (uint32_t w : {0u, 0x10u, 0x80000001u, 0x00300003u}) m.append(reinterpret_cast<const char*>(&w), 4);
        seeds.add(s.first + ".femv", m);
    }
    std::string cut = "FEMOVIE1" + std::string(4, '\0') + container_seeds()[0].second + "\x01\x02";
    put32_at(cut, 8, uint32_t(container_seeds()[0].second.size()));
    seeds.add("cut-word.femv", cut);
}

namespace {

void check_movie(const uint8_t* data, size_t size) {
    state_fixture::loaded().clear();
    fe.running = 0;
    fe.dialog.toast[0] = 0;
    fe.dialog.message_text[0] = 0;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(copy, data, size);
    int ok = femovie_play(copy, size, "fuzz.femv");

    container_verdict want{"Movie file is not valid"};
    uint64_t L = 0;
    if (size >= 12 && memcmp(data, "FEMOVIE1", 8) == 0) {
        L = uint64_t(data[8]) | uint64_t(data[9]) << 8 | uint64_t(data[10]) << 16 | uint64_t(data[11]) << 24;
        want = L + 12 > size ? container_verdict{"Movie file is truncated"} : judge_container(data + 12, size_t(L));
    }
    if (!ok) {
        FUZZ_CHECK(!want.error.empty(), "a valid movie was refused (%s)", fe.dialog.message_text);
        FUZZ_CHECK(fe.movie.play == nullptr && fe.movie.status[0] == 0 && !fe.running,
                   "a refused movie left a playback or a running game");
        FUZZ_CHECK(state_fixture::loaded().empty(), "a refused movie reached load_state");
        if (want.error.rfind("Movie file", 0) == 0)
            FUZZ_CHECK(want.error == fe.dialog.toast, "refused with the toast \"%s\" where the head says \"%s\"",
                       fe.dialog.toast, want.error.c_str());
        else {
            // The message names the movie file after the reason.
            static const char file_line[] = "\n\nMovie file: fuzz.femv";
            std::string reason = fe.dialog.message_text;
            const size_t at = reason.size() >= strlen(file_line) ? reason.size() - strlen(file_line) : 0;
            FUZZ_CHECK(reason.compare(at, std::string::npos, file_line) == 0, "the refusal \"%s\" does not name the file",
                       fe.dialog.message_text);
            reason.resize(at);
            FUZZ_CHECK(same_refusal(want, reason.c_str()), "refused with \"%s\" where the checks say \"%s\"",
                       reason.c_str(), want.error.c_str());
        }
        return;
    }
    FUZZ_CHECK(want.error.empty(), "played a movie the checks refuse (%s)", want.error.c_str());
    FUZZ_CHECK(state_fixture::loaded().size() == 1 &&
                   state_fixture::loaded()[0] ==
                       std::string(reinterpret_cast<const char*>(data) + 12 + want.payload_at, want.payload_size),
               "the movie loaded other bytes than its payload");
    FUZZ_CHECK(fe.movie.play && fe.running, "a played movie is not playing");
    const size_t words = size_t((size - 12 - L) / 4);
    size_t fed = 0;
    uint32_t w = 0;
    while (fe_movie_next_word(&w)) {
        size_t at = size_t(12 + L + 4 * fed);
        FUZZ_CHECK(w == fe_get_le32(data + at), "frame %zu got another word than the file's", fed);
        FUZZ_CHECK(++fed <= words, "more words than the file holds");
    }
    FUZZ_CHECK(fed == words && fe.movie.play == nullptr, "fed %zu of %zu words, then %s", fed, words,
               fe.movie.play ? "kept playing" : "stopped");
}

}  // namespace

// The input as it is, and with the checksum of its embedded container made
// right so that the checks behind the checksum are reached.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_movie(data, size);
    if (size < 12) return 0;
    const size_t L = fe_get_le32(data + 8);
    if (L > size - 12) return 0;
    std::string container(reinterpret_cast<const char*>(data) + 12, L);
    fix_crc(container);
    std::string fixed(reinterpret_cast<const char*>(data), size);
    fixed.replace(12, L, container);
    check_movie(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
    return 0;
}
