// The IGS023 video chip of the PGM board: a background layer of 32x32 tiles
// with a horizontal scroll per line, up to 256 sprites drawn from the mask and
// colour ROMs, and a text layer of 8x8 tiles on top, rendered into a 448x224
// frame of 16-bit pens; plus the palette expanded to 32-bit colours.
//
// The chip only reads the board's memories (held as host-order 16-bit words):
//   video RAM   bytes 0x0000-0x0FFF background tiles (64x16, two words each)
//               bytes 0x4000-0x5FFF text tiles (64x32, two words each)
//               bytes 0x7000-0x71BF row scroll, one word per screen line
//   palette RAM 0x900 xRGB555 words
//   registers   bytes 0x1000-0x1043 sprite zoom table, 0x2000 background y
//               scroll, 0x3000 background x scroll, 0x5000 text y scroll,
//               0x6000 text x scroll
//   main RAM    bytes 0x000-0x9FF sprite list
//
// Pens: sprites 0x000-0x3FF, background 0x400-0x7FF, text 0x800 + colour*16 +
// pen (up to 0x9FF; colours are looked up modulo the 0x900 palette entries).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/state_stream.h"
#include "video/bitmap.h"
#include "video/tile_gfx.h"
#include "video/tilemap.h"

// One collected sprite.
struct sprite_entry {
    int32_t x;
    int32_t y;
    uint8_t x_grow;
    uint8_t y_grow;
    uint32_t x_zoom;
    uint32_t y_zoom;
    int32_t colour;
    uint32_t mask_address;  // word address in the mask ROM
    int32_t width;          // units of 16 pixels
    int32_t height;         // lines
    uint8_t flip;           // bit 0 horizontal, bit 1 vertical
    uint8_t priority;       // 1: behind the background's opaque pixels
};

extern const tile_layout pgm_text_layout;
extern const tile_layout pgm_bg_layout;

class pgm_video {
public:
    static constexpr int32_t SCREEN_WIDTH = 448;
    static constexpr int32_t SCREEN_HEIGHT = 224;
    static constexpr uint32_t PALETTE_SIZE = 0x900;
    static constexpr int32_t MAX_SPRITES = 256;
    static constexpr uint16_t BACKDROP_PEN = 0x3FF;
    // State block: the stream's cursors and the sprite count, then one
    // entry per sprite; both sizes come from the block's field lists.
    static const size_t STATE_HEADER_BYTES;
    static const size_t STATE_SPRITE_BYTES;

    const uint16_t* sprite_colour_rom = nullptr;
    const uint16_t* sprite_mask_rom = nullptr;
    uint32_t colour_span = 0;
    uint32_t mask_span = 0;
    uint32_t colour_words = 0;
    uint32_t mask_words = 0;
    const uint16_t* main_ram = nullptr;
    const uint16_t* video_regs = nullptr;
    const uint16_t* palette_ram = nullptr;
    uint16_t* video_ram = nullptr;
    uint16_t* text_ram = nullptr;
    uint16_t* row_scroll_ram = nullptr;
    uint32_t colour_cursor = 0;
    uint8_t colour_bit = 0;
    uint32_t mask_cursor = 0;
    sprite_entry sprites[MAX_SPRITES] = {};
    int32_t sprite_count = 0;
    tile_gfx* gfx_set[8] = {};
    tile_gfx text_set;
    tile_gfx bg_set;
    mv::tilemap_t bg_layer;
    mv::tilemap_t text_layer;
    pen_bitmap frame;
    flag_bitmap priority;
    std::vector<uint32_t> palette;

    pgm_video() = default;
    // The layers' callbacks refer to this chip, so it stays where it is built.
    pgm_video(const pgm_video&) = delete;
    pgm_video& operator=(const pgm_video&) = delete;

    // Sets the chip up over the board's ROMs and RAMs (may be called again to
    // restart it). colour_span and mask_span are powers of two in words.
    void start(const uint8_t* tiles, uint32_t tiles_length, const uint16_t* colour_rom, uint32_t colour_span,
               uint32_t colour_words, const uint16_t* mask_rom, uint32_t mask_span, uint32_t mask_words,
               const uint16_t* main_ram, uint16_t* video_ram, const uint16_t* video_regs,
               const uint16_t* palette_ram);

    // Rebuilds one palette entry from palette RAM; indices above 0x8FF are ignored.
    void write_palette(uint32_t index);
    void render_frame();
    // Vertical-blank work: collects the sprite list drawn by the next frame.
    void end_of_frame();

    void save(state_writer& w) const;
    // Takes the block back; a damaged block sets the reader's error flag.
    // The palette and both layers are rebuilt from the RAMs in any case.
    void load(state_reader& r);

    // 0xFFRRGGBB of a pen, reduced modulo the palette size.
    uint32_t colour_of(uint32_t pen) const { return palette.empty() ? 0 : palette[pen % PALETTE_SIZE]; }
    // The frame as 448x224 pixels of 0x00RRGGBB, row after row.
    void frame_rgb32(uint32_t* out) const;

    // Tile information for the two layers.
    void text_tile_info(mv::tilemap_t& map, mv::tile_data& t, uint32_t index);
    void bg_tile_info(mv::tilemap_t& map, mv::tile_data& t, uint32_t index);

    // Sprites.
    void collect_sprites();
    void render_sprites(pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio);
    void render_sprite(int32_t width, int32_t height, int32_t x, int32_t y, int32_t colour, uint8_t flip,
                       pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio, uint8_t sprite_priority);
    void render_sprite_zoomed(int32_t width, int32_t height, int32_t x, int32_t y, int32_t colour, uint8_t flip,
                              pen_bitmap& dest, const clip_rect& clip, flag_bitmap& prio, uint8_t sprite_priority,
                              uint32_t x_zoom, uint8_t x_grow, uint32_t y_zoom, uint8_t y_grow);
    // Zoom mask of a table index: 15 gives 1, others read the register table.
    uint32_t zoom_mask(uint32_t index) const;

private:
    // Where one sprite's lines go: clip, how the priority pixel blocks it,
    // its colour, its first column and drawn width.
    struct sprite_target {
        pen_bitmap* dest;
        flag_bitmap* prio;
        clip_rect clip;
        uint8_t blocked;  // priority bits that hide a sprite pixel
        uint16_t colour;  // colour * 32
        int32_t x;
        int32_t last;     // drawn width - 1
    };
    static constexpr uint8_t NO_PEN = 0xFF;
    // For each source column of the sprite being drawn, the one or two drawn
    // columns it lands in (flip applied); a dropped column lands in the spare
    // slot after the last drawn column.
    std::vector<uint16_t> column_first_;
    std::vector<uint16_t> column_second_;
    // How the columns land: in order, reversed, through column_first_, or
    // through both tables.
    enum { COLUMNS_IN_ORDER, COLUMNS_REVERSED, COLUMNS_MAPPED, COLUMNS_DOUBLED };
    int column_mode_ = COLUMNS_IN_ORDER;
    int32_t drawn_last_ = -1;
    // Pens taken from the colour stream for one line, and the line's pens in
    // drawn-column order (NO_PEN for transparent pixels).
    std::vector<uint8_t> stream_pens_;
    std::vector<uint8_t> line_pens_;

    uint16_t reg(uint32_t byte_offset) const { return video_regs ? video_regs[byte_offset >> 1] : 0; }
    void fill_tile_data(mv::tile_data& t, const uint16_t* ram, uint32_t index, uint8_t set);
    uint16_t mask_word(uint32_t address) const;
    uint16_t colour_word(uint32_t address) const;
    void start_streams();
    void skip_line(int32_t width);
    // Sets the column tables for a sprite of 16 * width source columns; returns
    // the drawn width.
    int32_t map_columns(int32_t width, uint32_t x_zoom, uint8_t x_grow, bool flip_x);
    // Takes one line from the streams into line_pens_.
    void decode_line(int32_t width);
    template <int Mode>
    static void scatter_line(const uint16_t* masks, int32_t width, const uint8_t* pen, pgm_video& v);
    // Blends the decoded line into output row `row` (inside the clip rows).
    void output_line(const sprite_target& t, int32_t row);
    void render_sprite_line(int32_t width, const sprite_target& t, int32_t row);
    void render_sprite_line_zoomed(int32_t width, const sprite_target& t, int32_t row, int32_t second_row);
    static bool entry_in_range(const sprite_entry& e);
};
