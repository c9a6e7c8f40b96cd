// Fuzz target: the Arrange patch file (patch.cpp), applied to the synthetic
// Tavrel program (2 MiB). What must hold: a refusal is one of the patch
// sentences; a patch that applies changes the image by XOR only, so applying
// it a second time succeeds and gives the original program back.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "pgm/pgm_games.h"
#include "pgm/pgm_patch.h"
#include "pgm/pgm_rom_files.h"
#include "tools/make_test_romset/test_romset.h"

namespace {

std::vector<uint8_t> original;
std::vector<uint8_t> image;

const char* const patch_sentences[] = {
    "The patch file has no patch_v100_arr17.",
    "The patch file holds no patches.",
    "The patch file is damaged.",
    "The patch file writes outside the program ROM.",
};

bool known_sentence(const std::string& err) {
    for (const char* s : patch_sentences)
        if (err == s) return true;
    return false;
}

}  // namespace

void fuzz_setup() {
    original = test_romset_file(GAME_TAVREL, ROM_ROW_PROGRAM, test_romset_options());
    image = original;
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    test_romset_options o;
    seeds.add("synthetic.cpp", test_romset_patch(o));
    // Two programs that differ in several places: a patch of several blocks.
    o.program[0].assign(0x1000, 0x4E);
    o.program[1] = o.program[0];
    for (size_t at : {0x10u, 0x11u, 0x40u, 0x400u, 0x401u, 0x402u, 0xFFFu}) o.program[1][at] ^= uint8_t(at * 7 + 1);
    seeds.add("blocks.cpp", test_romset_patch(o));
    seeds.add("hand.cpp",
              "#include <stdint.h>\nvoid other() {}\nvoid patch_v100_arr17()\n{\n"
              "\tuint32_t a_addr = 0x1FFFFC;\n\tuint8_t a[] = { 0x12, 0X34, 0x1234,\n 0x-5, 0x };\n"
              "\tuint32_t b_addr = 0x   10;\n\tuint8_t b[] = {0xff};\n}\nvoid after()\n{ uint32_t c_addr = 0x0; {0x1} }\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string err;
    bool ok = apply_arrange_patch(data, size, image, err);
    if (!ok) {
        FUZZ_CHECK(known_sentence(err), "refused with \"%s\"", err.c_str());
    } else {
        FUZZ_CHECK(image.size() == original.size(), "the patch changed the image's size");
        std::string again;
        FUZZ_CHECK(apply_arrange_patch(data, size, image, again), "a patch that applied once failed the second time: %s",
                   again.c_str());
        FUZZ_CHECK(image == original, "applying the patch twice did not give the original program");
    }
    // The first two sentences come before any byte is written.
    if (!ok && err != patch_sentences[0] && err != patch_sentences[1])
        memcpy(image.data(), original.data(), original.size());
    return 0;
}
