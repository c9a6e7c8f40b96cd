// The Arrange patch parser: records, values, the body's end, and its four
// failure sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgm/pgm_patch.h"

namespace {

const char H[] = "void patch_v100_arr17()\n";

}  // namespace

TEST(ArrangePatch, ParsingAndApplying) {
    const std::string h = H;
    // A case whose sentence is null must apply. Its xor_mask lists the bytes from offset 0 up to
    // the last one changed. For example, in the strtoul case "0x  +4zz" reads as 4 and "0xG" as 0,
    // giving 0x02 at byte 0 and 0x01 at byte 4.
    const struct {
        const char* what;
        std::string text;
        const char* sentence;            // null: applies
        std::vector<uint8_t> xor_mask;   // what was XORed into the 16-byte image
    } cases[] = {
        {"one record", h + "{ static const uint32_t a_addr = 0x2; static const uint8_t a[] = {0x01, 0xFF}; }",
         nullptr, {0, 0, 0x01, 0xFF}},
        {"two records, separators ignored",
         h + "{\n x_addr = 0x0; x[] = {0x10,0x20\n,0x30};\n y_addr = 0xE;\n y[] = {  0x0A 0x0B };\n}",
         nullptr, {0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B}},
        {"a value keeps its low byte", h + "p_addr = 0x1; {0x1234, 0xABCDEF}", nullptr, {0, 0x34, 0xEF}},
        {"the same byte patched twice", h + "p_addr = 0x3; {0x0F} q_addr = 0x3; {0xF1}", nullptr, {0, 0, 0, 0xFE}},
        {"text before the header and between records is ignored",
         "a_addr = 0x5; {0x77}\n" + h + "b_addr = 0x1; {0x01} junk 0x99 } more b_addr c_addr = 0x2; {0x02}", nullptr,
         {0, 0x01, 0x02}},
        {"an address read as strtoul reads it", h + "p_addr = 0x  +4zz {0x01} q_addr = 0xG {0x02}", nullptr,
         {0x02, 0, 0, 0, 0x01}},
        {"a value without digits is 0", h + "p_addr = 0x1; {0xZ, 0x5}", nullptr, {0, 0, 0x05}},
        {"records after the body's end are not read", h + "p_addr = 0x0; {0x01}\nvoid other()\nq_addr = 0x1; {0x02}",
         nullptr, {0x01}},
        {"a block that ends exactly at the image's end", h + "p_addr = 0xF; {0x01}", nullptr,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {"an empty block", h + "p_addr = 0x0; {}", nullptr, {}},

        {"no header", "void patch_v100_arr18()\np_addr = 0x0; {0x01}", "The patch file has no patch_v100_arr17.", {}},
        {"a header with a space", "void patch_v100_arr17 ()\np_addr = 0x0; {0x01}",
         "The patch file has no patch_v100_arr17.", {}},
        {"an empty file", "", "The patch file has no patch_v100_arr17.", {}},
        {"no records", h + "{ return; }", "The patch file holds no patches.", {}},
        {"records only in a later function", h + "{ }\nvoid other()\n{ p_addr = 0x0; {0x01} }",
         "The patch file holds no patches.", {}},
        {"a closing brace in the next function", h + "p_addr = 0x0; {0x01\nvoid other() }",
         "The patch file is damaged.", {}},
        {"a closing brace before the opening one", h + "p_addr = 0x0; } {0x01}", "The patch file is damaged.", {}},
        {"no closing brace", h + "p_addr = 0x0; {0x01", "The patch file is damaged.", {}},
        {"no opening brace", h + "p_addr = 0x0; 0x01 }", "The patch file is damaged.", {}},
        {"a block past the image's end", h + "p_addr = 0xF; {0x01, 0x02}",
         "The patch file writes outside the program ROM.", {}},
        {"a start beyond the image", h + "p_addr = 0x10; {0x01}", "The patch file writes outside the program ROM.", {}},
        {"a start that wraps around", h + "p_addr = 0x1FFFFFFFF; {0x01}",
         "The patch file writes outside the program ROM.", {}},
    };
    // Every case starts from the same 16 bytes, 0xA0 to 0xAF, so XORing the result with that copy
    // recovers exactly what the patch XORed in. A failing case checks only its sentence, not
    // whether the image was left unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image(16);
        for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(0xA0 + i);
        const std::vector<uint8_t> before = image;
        std::string err;
        // The text goes in with its length, not as a C string.
        const bool ok =
            apply_arrange_patch(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), image, err);
        EXPECT_EQ(ok, c.sentence == nullptr);
        if (!ok) {
            EXPECT_EQ(err, c.sentence);
            continue;
        }
        std::vector<uint8_t> mask(16);
        // Two records on one byte combine by XOR: 0x0F then 0xF1 leaves 0xFE in the mask.
        for (size_t i = 0; i < 16; i++) mask[i] = image[i] ^ before[i];
        std::vector<uint8_t> expected = c.xor_mask;
        // Padding the listed mask with zeros to 16 bytes lets a case stop at its last patched
        // byte. An empty block gives an all-zero mask.
        expected.resize(16);
        EXPECT_EQ(mask, expected);
    }
}

// Zero bytes before the header and inside the braces must not end the search. The zero inside the
// block is passed over like a separator, so only 0x05 lands at address 1.
TEST(ArrangePatch, TextWithZeroBytesIsSearchedWhole) {
    // The explicit lengths 2 and 23 keep the zero bytes that a C-string constructor would stop at.
    // The 23 counts every byte from "p_addr" through the closing brace, including the zero after
    // "{".
    std::string text = std::string("\0\0", 2) + H + std::string("p_addr = 0x1; {\0 0x05 }", 23);
    std::vector<uint8_t> image(4, 0);
    std::string err;
    ASSERT_TRUE(apply_arrange_patch(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image, err)) << err;
    EXPECT_EQ(image, (std::vector<uint8_t>{0, 0x05, 0, 0}));
}
