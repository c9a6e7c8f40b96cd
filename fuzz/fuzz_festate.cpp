// Fuzz target: save-state containers ("FESTATE1"), read the way a slot or the
// autosave is loaded, and once more with a slot entry as the slot scan reads
// them; each input as it is and with its checksum made right. What must
// hold: the reader reaches the verdict the format's checks give, with its
// sentence; a refused container never reaches load_state and leaves the
// game as it was; an accepted one hands over exactly its payload.
#include "fuzz/fuzz_container.h"

namespace {

state_fixture* game;

}  // namespace

void fuzz_setup() {
    static state_fixture fixture;
    game = &fixture;
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    for (const auto& s : container_seeds()) seeds.add(s.first + ".fest", s.second);
}

namespace {

void check_container(const uint8_t* data, size_t size) {
    const container_verdict want = judge_container(data, size);
    state_fixture::loaded().clear();
    char err[200] = "";
    int ok = fe_festate_load_file(data, size, err, sizeof err);
    if (!ok) {
        FUZZ_CHECK(!want.error.empty(), "a valid container was refused: %s", err);
        FUZZ_CHECK(same_refusal(want, err), "refused with \"%s\" where the checks say \"%s\"", err,
                   want.error.c_str());
        FUZZ_CHECK(state_fixture::loaded().empty(), "a refused container reached load_state");
    } else {
        FUZZ_CHECK(want.error.empty(), "accepted a container the checks refuse (%s)", want.error.c_str());
        FUZZ_CHECK(state_fixture::loaded().size() == 1, "load_state was called %zu times",
                   state_fixture::loaded().size());
        FUZZ_CHECK(state_fixture::loaded()[0] ==
                       std::string(reinterpret_cast<const char*>(data) + want.payload_at, want.payload_size),
                   "load_state got other bytes than the payload");
    }

    // The slot scan: the entry takes the header's fields once the thumbnail
    // checks pass, and keeps its old values before.
    fe_slot slot{};
    slot.time = 77;
    size_t n = 0;
    const uint8_t* p = festate_parse(data, size, &slot, &n, err, sizeof err);
    FUZZ_CHECK((p != nullptr) == bool(ok), "the slot scan and the load disagree");
    if (p) FUZZ_CHECK(p == data + want.payload_at && n == want.payload_size, "the slot scan found another payload");
    const bool header_read = want.error.empty() || want.error == "file is damaged (size mismatch)" ||
                             want.error == "payload refused by the game";
    FUZZ_CHECK(header_read || (slot.time == 77 && slot.thumb_w == 0 && slot.thumb_h == 0),
               "a container refused before its thumbnail check changed the slot entry");
    if (header_read) FUZZ_CHECK(slot.thumb_w >= 1 && slot.thumb_w <= 1024 && slot.thumb_h >= 1 && slot.thumb_h <= 1024,
                                "slot thumbnail %d x %d", slot.thumb_w, slot.thumb_h);
}

}  // namespace

// The input as it is, and with its checksum made right so that the checks
// behind the checksum are reached.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_container(data, size);
    std::string fixed(reinterpret_cast<const char*>(data), size);
    fix_crc(fixed);
    check_container(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
    return 0;
}
