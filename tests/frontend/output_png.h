// The front-end's output read back from the renderer and kept as a PNG
// file in the build tree for a person to look at, then decoded for the
// test to read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/fe_context.h"
#include "host/png.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_files.h"

inline decoded_png keep_output_png(const std::string& dir, const std::string& name) {
    path_mkdirs(dir.c_str());
    const std::string path = dir + "/" + name + ".png";
    int W = fe.out_w, H = fe.out_h;
    std::vector<uint8_t> rgb(size_t(W) * size_t(H) * 3);
    if (SDL_RenderReadPixels(fe.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), W * 3) != 0) {
        ADD_FAILURE() << "cannot read the output back: " << SDL_GetError();
        return decoded_png{};
    }
    EXPECT_TRUE(png_write_rgb(path.c_str(), rgb.data(), W, H)) << path;
    return decode_png(read_text(path));
}
