// Renders a busy IGS023 frame over and over: the background with a different
// horizontal scroll on most lines, the text layer half covered and scrolling,
// 256 zoomed sprites of 32x32 source pixels (about three and a half screens
// of sprite pixels), and tile writes between frames. Prints frames per host
// second as its last line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "video/pgm_video.h"

int main() {
    std::mt19937 rng(2024);
    std::vector<uint8_t> tiles(0xA00000);
    for (size_t t = 0; t < tiles.size(); t += 32) {
        const int style = int(rng() % 4);  // transparent, sparse or busy tiles
        for (size_t i = t; i < t + 32; ++i) tiles[i] = style == 0 ? 0xFF : style == 1 ? uint8_t(rng() | rng()) : uint8_t(rng());
    }
    std::vector<uint16_t> sprcol(0x800000), sprmask(0x400000);
    for (auto& w : sprcol) w = uint16_t(rng());
    for (auto& w : sprmask) w = uint16_t(rng() & rng() & rng());  // about 1 pixel in 8 transparent
    std::vector<uint16_t> main_ram(0x10000), vram(0x4000), regs(0x8000), pal(0x900);
    for (auto& w : pal) w = uint16_t(rng() & 0x7FFF);
    for (uint32_t w = 0; w < 0x800; ++w) vram[w] = uint16_t(rng());
    for (uint32_t w = 0x2000; w < 0x3000; w += 2) {
        vram[w] = uint16_t(rng() % 2 ? rng() : 0x4FFF);  // tile 0x4FFF is left all transparent
        vram[w + 1] = uint16_t(rng());
    }
    std::fill(tiles.begin() + 0x4FFF * 32, tiles.begin() + 0x5000 * 32, 0xFF);
    std::vector<uint16_t> bg_codes(0x400), text_codes(0x800);
    for (uint32_t t = 0; t < 0x400; ++t) bg_codes[t] = vram[2 * t];
    for (uint32_t t = 0; t < 0x800; ++t) text_codes[t] = vram[0x2000 + 2 * t];
    for (uint32_t byte = 0x1000; byte < 0x1044; byte += 2) regs[byte / 2] = uint16_t(rng());

    // 256 zoomed sprites of 32x32 source pixels spread over the screen,
    // half of them grown, half shrunk, with every flip and both priorities.
    for (int i = 0; i < 256; ++i) {
        uint16_t* w = &main_ram[size_t(i) * 5];
        const bool grow = i % 2;
        const int zoom = 1 + i % 14;
        const int x = int(rng() % 480) - 24, y = int(rng() % 256) - 24;
        const uint32_t address = uint32_t(rng() % 0x3F0000) & ~1u;
        w[0] = uint16_t((grow ? 0x8000 : 0) | zoom << 11 | (x & 0x7FF));
        w[1] = uint16_t((grow ? 0x8000 : 0) | zoom << 11 | (y & 0x3FF));
        w[2] = uint16_t((i % 4) << 13 | (i % 32) << 8 | (i % 5 == 0 ? 0x80 : 0) | (address >> 16));
        w[3] = uint16_t(address);
        w[4] = uint16_t(2 << 9 | 32);
        sprmask[address] = uint16_t(rng());
        sprmask[address + 1] = uint16_t(rng() & 0x3F);  // a colour start inside the colour ROM
    }

    auto video = std::make_unique<pgm_video>();
    video->start(tiles.data(), uint32_t(tiles.size()), sprcol.data(), 0x800000, uint32_t(sprcol.size()),
                 sprmask.data(), 0x400000, uint32_t(sprmask.size()), main_ram.data(), vram.data(), regs.data(),
                 pal.data());

    uint32_t frame_no = 0;
    auto one_frame = [&] {
        ++frame_no;
        regs[0x2000 / 2] = uint16_t(frame_no & 0x1FF);
        regs[0x3000 / 2] = uint16_t(frame_no * 3);
        regs[0x6000 / 2] = uint16_t(frame_no);
        for (int y = 0; y < 224; ++y)
            vram[0x3800 + y] = uint16_t(int(24 * std::sin((y + frame_no) * 0.07)) & 0xFFFF);
        // Tile writes between frames, as a game makes them: tiles of its
        // working set move around both maps (each tile's two words copied
        // from another place) and are redrawn.
        for (int k = 0; k < 32; ++k) {
            const uint32_t bg_to = rng() % 0x400, bg_from = rng() % 0x400;
            const uint32_t text_to = rng() % 0x800, text_from = rng() % 0x800;
            vram[2 * bg_to] = bg_codes[bg_from];
            vram[2 * bg_to + 1] = uint16_t(rng());
            video->bg_layer.dirty_tile(bg_to);
            vram[0x2000 + 2 * text_to] = text_codes[text_from];
            vram[0x2000 + 2 * text_to + 1] = uint16_t(rng());
            video->text_layer.dirty_tile(text_to);
        }
        video->render_frame();
        video->end_of_frame();
    };

    // Warm up: the tiles on the maps decoded and rendered once.
    for (int i = 0; i < 30; ++i) one_frame();

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    uint32_t frames = 0;
    double seconds = 0;
    do {
        for (int i = 0; i < 50; ++i) one_frame();
        frames += 50;
        seconds = std::chrono::duration<double>(clock::now() - start).count();
    } while (seconds < 2.0);

    uint64_t checksum = 0;
    for (uint16_t p : video->frame.pixels) checksum = checksum * 31 + p;
    std::printf("sprites drawn per frame: %d, frame checksum %016llx\n", video->sprite_count,
                static_cast<unsigned long long>(checksum));
    std::printf("%u frames in %.3f s\n", frames, seconds);
    std::printf("%.1f frames per host second\n", frames / seconds);
    return 0;
}
