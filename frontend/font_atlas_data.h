// The built-in font atlas, generated at build time by tools/gen_font_atlas
// from DejaVu Sans (see frontend/FONT-LICENSE.txt).
#pragma once

extern const unsigned int font_atlas_z_size;
extern const unsigned char font_atlas_z[];
extern const unsigned char font_glyph_table[191 * 16];
