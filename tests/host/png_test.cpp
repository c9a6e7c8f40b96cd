// PNG writer tests: decoded back through a strict reader, and refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "host/png.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_files.h"

TEST(Png, WritesAStandardFileThatDecodesBack) {
    temp_dir t;
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    std::string f = t / "shot.png";
    ASSERT_TRUE(png_write_rgb(f.c_str(), rgb.data(), w, h));
    std::string file = read_text(f);
    decoded_png png = decode_png(file);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_EQ(png.rgb, rgb);
    // Layout: IHDR at 8, one IDAT of N bytes at 33, IEND last; N + 57 bytes.
    const uint8_t* d = reinterpret_cast<const uint8_t*>(file.data());
    uint32_t idat_len = png_be32(d + 33);
    EXPECT_EQ(file.size(), idat_len + 57u);
    EXPECT_EQ(file.substr(37, 4), "IDAT");
    EXPECT_EQ(png_be32(d + file.size() - 4), 0xAE426082u);
}

TEST(Png, BlackPixelAndRefusals) {
    temp_dir t;
    uint8_t black[3] = {0, 0, 0};
    ASSERT_TRUE(png_write_rgb((t / "b.png").c_str(), black, 1, 1));
    decoded_png png = decode_png(read_text(t / "b.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixel(0, 0), 0u);
    // A refusal leaves its reason in errno, the file system's for the file.
    errno = 0;
    EXPECT_FALSE(png_write_rgb((t / "none/b.png").c_str(), black, 1, 1));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(png_write_rgb((t / "z.png").c_str(), black, 0, 1));
    EXPECT_EQ(errno, EINVAL);
}
