// IGS023 video chip: registers, palette, background, text layer and frame rendering.
#include "video/pgm_video.h"

#include <algorithm>

namespace {

// Tiles of 8x8 pixels at 4 bits each: rows lie 32 bits apart, and a tile takes 256 bits, so
// consecutive tile codes are 32 bytes apart.
tile_layout make_text_layout() {
    tile_layout l{};
    l.width = 8;
    l.height = 8;
    l.total = gfx_fraction(1, 1);
    l.planes = 4;
    for (uint32_t p = 0; p < 4; ++p) l.plane_offsets[p] = p;
    // Two pixels per byte, the even pixel in the low nibble.
    for (uint32_t x = 0; x < 8; ++x) l.x_offsets[x] = 4 * (x ^ 1);
    for (uint32_t y = 0; y < 8; ++y) l.y_offsets[y] = 32 * y;
    l.tile_increment = 256;
    return l;
}

// Tiles of 32x32 pixels at 5 bits each: a row is 32 * 5 = 160 bits, and a tile is 32 * 160 = 5120
// bits (640 bytes).
tile_layout make_bg_layout() {
    // Read with the bit-offset XOR of 7: 5-bit little-endian fields packed
    // from the least significant bit of each byte.
    tile_layout l{};
    l.width = 32;
    l.height = 32;
    l.total = gfx_fraction(1, 1);
    l.planes = 5;
    for (uint32_t p = 0; p < 5; ++p) l.plane_offsets[p] = 4 - p;
    for (uint32_t x = 0; x < 32; ++x) l.x_offsets[x] = 5 * x;
    for (uint32_t y = 0; y < 32; ++y) l.y_offsets[y] = 160 * y;
    l.tile_increment = 5120;
    return l;
}

// Widens each 5-bit channel to 8 bits by repeating its top three bits below it, so 31 becomes 248
// | 7 = 255 and 16 becomes 128 | 4 = 132. Alpha is always 0xFF.
uint32_t expand_colour(uint16_t w) {
    const uint32_t r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

// Register byte offsets.
constexpr uint32_t REG_ZOOM_TABLE = 0x1000;
// These are byte offsets; reg() halves them to index the 16-bit register words.
constexpr uint32_t REG_BG_SCROLL_Y = 0x2000;
constexpr uint32_t REG_BG_SCROLL_X = 0x3000;
constexpr uint32_t REG_TEXT_SCROLL_Y = 0x5000;
constexpr uint32_t REG_TEXT_SCROLL_X = 0x6000;

}  // namespace

const tile_layout pgm_text_layout = make_text_layout();
const tile_layout pgm_bg_layout = make_bg_layout();

void pgm_video::start(const uint8_t* tiles, uint32_t tiles_length, const uint16_t* colour_rom, uint32_t col_span,
                      uint32_t col_words, const uint16_t* mask_rom, uint32_t msk_span, uint32_t msk_words,
                      const uint16_t* main, uint16_t* vram, const uint16_t* regs, const uint16_t* pal) {
    // A missing tile ROM is treated as one of zero length.
    if (!tiles) tiles_length = 0;
    sprite_colour_rom = colour_rom;
    sprite_mask_rom = mask_rom;
    colour_span = col_span;
    mask_span = msk_span;
    // With a ROM missing, its word count is 0, so mask_word and colour_word return 0 at every
    // address.
    colour_words = colour_rom ? col_words : 0;
    mask_words = mask_rom ? msk_words : 0;
    main_ram = main;
    video_ram = vram;
    video_regs = regs;
    palette_ram = pal;
    // Byte offsets 0x4000 and 0x7000 of video RAM, which are word indices 0x2000 and 0x3800.
    text_ram = vram ? vram + 0x4000 / 2 : nullptr;
    row_scroll_ram = vram ? vram + 0x7000 / 2 : nullptr;

    // Both sets read the same tile ROM. The text pens start at 0x800 and the background pens at
    // 0x400, matching the pen ranges in the header. Only the background reads with the bit-offset
    // XOR of 7 that its layout expects.
    text_set.init(pgm_text_layout, tiles, tiles_length, 32, 0x800, 0);
    bg_set.init(pgm_bg_layout, tiles, tiles_length, 32, 0x400, 7);
    // The indices 0 and 1 here are the `set` argument that fill_tile_data receives.
    std::fill(std::begin(gfx_set), std::end(gfx_set), nullptr);
    gfx_set[0] = &text_set;
    gfx_set[1] = &bg_set;

    // A restart clears the sprite list, so nothing is drawn until end_of_frame collects a new one.
    sprite_count = 0;
    std::fill(std::begin(sprites), std::end(sprites), sprite_entry{});
    colour_cursor = 0;
    colour_bit = 0;
    mask_cursor = 0;

    // The text map is 64x32 tiles of 8x8 pixels (512x256), and the background map further down is
    // 64x16 tiles of 32x32 pixels (2048x512).
    text_layer.init(
        gfx_set, [this](mv::tilemap_t& m, mv::tile_data& t, uint32_t i) { text_tile_info(m, t, i); },
        mv::TILEMAP_SCAN_ROWS, 8, 8, 64, 32);
    text_layer.set_blank_pen(15);
    bg_layer.init(
        gfx_set, [this](mv::tilemap_t& m, mv::tile_data& t, uint32_t i) { bg_tile_info(m, t, i); },
        mv::TILEMAP_SCAN_ROWS, 32, 32, 64, 16);
    bg_layer.set_blank_pen(31);
    // One scroll value per line of the 512-line map, so each line can scroll on its own.
    bg_layer.set_scroll_rows(512);

    frame.allocate(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH);
    priority.allocate(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH);

    // Entries start as opaque black and stay that way when there is no palette RAM, since
    // write_palette then returns early.
    palette.assign(PALETTE_SIZE, 0xFF000000u);
    for (uint32_t i = 0; i < PALETTE_SIZE; ++i) write_palette(i);
}

void pgm_video::write_palette(uint32_t index) {
    // The size check also keeps calls made before start from writing past the empty vector.
    if (index >= PALETTE_SIZE || index >= palette.size() || !palette_ram) return;
    palette[index] = expand_colour(palette_ram[index]);
}

// Each map entry is two words: the first holds the tile code, reduced modulo the tile count (code
// 0x1234 with 0x1000 tiles gives 0x234), and the second holds the colour in bits 1-5 and the flags
// in bits 6-7.
void pgm_video::fill_tile_data(mv::tile_data& t, const uint16_t* ram, uint32_t index, uint8_t set) {
    tile_gfx* g = t.gfx_set ? t.gfx_set[set] : nullptr;
    if (!g || !ram || g->tile_count == 0) {
        t.pen_data = nullptr;  // drawn as a transparent tile
        t.code = 0;
        return;
    }
    const uint16_t w0 = ram[2 * index];
    const uint16_t w1 = ram[2 * index + 1];
    const uint32_t code = w0 % g->tile_count;
    t.code = code;
    t.pen_data = g->tile_pens(code);
    t.palette_base = g->palette_base((w1 >> 1) & 31);
    t.flags = uint8_t((w1 >> 6) & 3);
    t.gfx_index = set;
}

void pgm_video::text_tile_info(mv::tilemap_t&, mv::tile_data& t, uint32_t index) {
    // The masks keep indices inside the maps: 64 * 32 = 2048 text entries and 64 * 16 = 1024
    // background entries.
    fill_tile_data(t, text_ram, index & 0x7FF, 0);
}

void pgm_video::bg_tile_info(mv::tilemap_t&, mv::tile_data& t, uint32_t index) {
    fill_tile_data(t, video_ram, index & 0x3FF, 1);
}

void pgm_video::render_frame() {
    // Both bitmaps stay empty until start allocates them.
    if (frame.width == 0 || priority.width == 0) return;  // not started
    const clip_rect clip{0, SCREEN_WIDTH - 1, 0, SCREEN_HEIGHT - 1};
    frame.fill(clip, BACKDROP_PEN);
    priority.fill(clip, 0);

    // The background is 512 lines high and scrolled vertically by sy, so
    // screen line y shows map row (y + sy) mod 512, which takes that line's
    // horizontal scroll.
    const uint16_t sy = reg(REG_BG_SCROLL_Y);
    bg_layer.set_column_scroll(0, sy);
    const int32_t sx = reg(REG_BG_SCROLL_X);
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const int32_t group = (y + sy) & 0x1FF;
        if (group < bg_layer.scroll_rows)
            bg_layer.set_row_scroll(group, sx + (row_scroll_ram ? row_scroll_ram[y] : 0));
    }
    // Opaque background pixels set priority bit 1 for the sprites.
    bg_layer.draw(frame, priority, clip, 0, 2, 0xFF);

    // Sprites come after the background so they can see its priority bit 1, and before the text,
    // which is drawn over everything.
    render_sprites(frame, clip, priority);

    // Only one scroll value is set per direction, and only if the layer has a slot for it.
    if (text_layer.scroll_cols >= 1) text_layer.set_column_scroll(0, reg(REG_TEXT_SCROLL_Y));
    if (text_layer.scroll_rows >= 1) text_layer.set_row_scroll(0, reg(REG_TEXT_SCROLL_X));
    text_layer.draw(frame, priority, clip, 0, 0, 0xFF);
}

void pgm_video::end_of_frame() { collect_sprites(); }

// `out` must hold 448 * 224 words. The alpha byte is masked off, and rows the frame lacks come out
// black.
void pgm_video::frame_rgb32(uint32_t* out) const {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint16_t* row = frame.height > y ? frame.row(y) : nullptr;
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
            *out++ = row ? colour_of(row[x]) & 0x00FFFFFFu : 0;
    }
}

// These limits are the ranges of the bit fields collect_sprites decodes: an 11-bit signed x, a
// 9-bit signed y, a 6-bit width, a 9-bit height and a 23-bit mask address. The zoom masks are not
// checked.
bool pgm_video::entry_in_range(const sprite_entry& e) {
    return e.x >= -1024 && e.x <= 1023 && e.y >= -512 && e.y <= 511 && e.x_grow <= 1 && e.y_grow <= 1 &&
           e.colour >= 0 && e.colour <= 31 && e.mask_address < 0x800000 && e.width >= 0 && e.width <= 63 &&
           e.height >= 0 && e.height <= 511 && e.flip <= 3 && e.priority <= 1;
}

namespace {

// The block's header: the sprite stream's cursors and the list's length.
constexpr auto header_fields = [](auto& c, const auto& v) {
    // The same list gives the block size, the save order and the load order, so changing it
    // changes the block layout.
    v(c.colour_cursor), v(c.colour_bit), v(c.mask_cursor), v(c.sprite_count);
};

// One entry of the list.
constexpr auto sprite_fields = [](auto& e, const auto& v) {
    v(e.x), v(e.y), v(e.x_grow), v(e.y_grow), v(e.x_zoom), v(e.y_zoom), v(e.colour), v(e.mask_address), v(e.width);
    v(e.height), v(e.flip), v(e.priority);
};

}  // namespace

const size_t pgm_video::STATE_HEADER_BYTES = state_block_size<pgm_video>(header_fields);
const size_t pgm_video::STATE_SPRITE_BYTES = state_block_size<sprite_entry>(sprite_fields);

void pgm_video::save(state_writer& w) const {
    // Only sprite_count entries are written, so the block is the header plus sprite_count *
    // STATE_SPRITE_BYTES.
    header_fields(*this, field_writer{w});
    for (int32_t i = 0; i < sprite_count; ++i) sprite_fields(sprites[i], field_writer{w});
}

void pgm_video::load(state_reader& r) {
    const field_reader take{r};
    header_fields(*this, take);
    // The unsigned cast also rejects negative counts: -1 becomes 0xFFFFFFFF.
    if (uint32_t(sprite_count) > uint32_t(MAX_SPRITES)) {
        r.error = true;
        sprite_count = 0;
    }
    for (int32_t i = 0; i < sprite_count; ++i) sprite_fields(sprites[i], take);
    // Only the sprite list can produce the entries; anything else is damage,
    // and drawing it could run for ever.
    if (!std::all_of(sprites, sprites + sprite_count, entry_in_range)) {
        r.error = true;
        sprite_count = 0;
    }
    // The palette and the tile maps are not part of the block, so they are rebuilt from RAM.
    for (uint32_t i = 0; i < PALETTE_SIZE; ++i) write_palette(i);
    bg_layer.mark_all_dirty();
    text_layer.mark_all_dirty();
}

uint32_t pgm_video::zoom_mask(uint32_t index) const {
    index &= 31;  // the table and the entry after it; keeps reads inside the registers
    // Index 15 returns 1 without reading the table: only source line or column 0 of every 32 is
    // affected.
    if (index == 15) return 1;
    // Entry i is two words at 0x1000 + 4 * i, the high half first; for example, index 2 reads
    // bytes 0x1008 and 0x100A.
    return uint32_t(reg(REG_ZOOM_TABLE + 4 * index)) << 16 | reg(REG_ZOOM_TABLE + 4 * index + 2);
}
