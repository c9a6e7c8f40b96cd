// Drawing types of the video chip: an inclusive clip rectangle and bitmaps of
// 16-bit pens (palette indices) and 8-bit flags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct clip_rect {
    int32_t left = 0;
    int32_t right = -1;
    int32_t top = 0;
    int32_t bottom = -1;

    bool empty() const { return left > right || top > bottom; }
    clip_rect intersect(const clip_rect& o) const {
        return {std::max(left, o.left), std::min(right, o.right), std::max(top, o.top),
                std::min(bottom, o.bottom)};
    }
};

template <typename T>
struct bitmap_of {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    std::vector<T> pixels;
    clip_rect clip;

    // Sizes the bitmap, zero-fills it and sets the clip to the whole bitmap.
    // A pitch below the width is raised to the width.
    void allocate(int32_t w, int32_t h, int32_t row_pitch = 0) {
        width = std::max(w, 0);
        height = std::max(h, 0);
        pitch = std::max(row_pitch, width);
        pixels.assign(size_t(pitch) * size_t(height), T(0));
        clip = {0, width - 1, 0, height - 1};
    }

    T* row(int32_t y) { return pixels.data() + size_t(y) * size_t(pitch); }
    const T* row(int32_t y) const { return pixels.data() + size_t(y) * size_t(pitch); }
    T& at(int32_t x, int32_t y) { return row(y)[x]; }
    T at(int32_t x, int32_t y) const { return row(y)[x]; }

    // Fills the part of the rectangle that lies inside the bitmap.
    void fill(const clip_rect& area, T value) {
        clip_rect r = area.intersect(clip_rect{0, width - 1, 0, height - 1});
        if (r.empty()) return;
        for (int32_t y = r.top; y <= r.bottom; ++y) std::fill(row(y) + r.left, row(y) + r.right + 1, value);
    }
};

using pen_bitmap = bitmap_of<uint16_t>;
using flag_bitmap = bitmap_of<uint8_t>;
