// Placing the picture in an area and the phosphor mask patterns.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/fe_picture.h"

TEST(PicturePlacement, FitIntegerAspectAndRotationGiveTheseRectangles) {
    memset(&fe, 0, sizeof fe);
    fe.adapter.width = 448;
    fe.adapter.height = 224;
    fe.adapter.aspect = 4.0 / 3.0;
    fe.desc = &fe.adapter;
    struct {
        int area_w, area_h, rotation, scale_mode, aspect_mode;
        SDL_Rect want;
    } cases[] = {
        {1920, 1080, 3, 0, 0, {420, 135, 1080, 810}},  // fit, turned: 810 wide and 1080 high on screen
        {1920, 1080, 3, 1, 0, {512, 204, 896, 672}},   // integer: 8 too large, down to 3
        {1920, 1080, 0, 1, 1, {64, 92, 1792, 896}},    // square pixels, integer 4
        {1920, 1080, 0, 0, 0, {240, 0, 1440, 1080}},   // fit, landscape
        {300, 200, 0, 1, 0, {0, -12, 299, 224}},       // integer in a small area stays at 1 and overflows
        {448, 597, 3, 0, 0, {-74, 74, 597, 448}},      // the default window of a vertical game
    };
    for (auto& c : cases) {
        fe.set.rotation = c.rotation;
        fe.set.scale_mode = c.scale_mode;
        fe.set.aspect_mode = c.aspect_mode;
        SDL_Rect r{};
        ASSERT_TRUE(fe_picture_rect(c.area_w, c.area_h, &r));
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{c.want.x, c.want.y, c.want.w, c.want.h}))
            << c.area_w << "x" << c.area_h << " rotation " << c.rotation << " scale " << c.scale_mode;
    }
    fe.adapter.height = 0;
    SDL_Rect r{};
    EXPECT_FALSE(fe_picture_rect(100, 100, &r));
}

TEST(PhosphorMask, PatternsAndStrengths) {
    // Lit channel 255, dark D = 255 - 2v/3 with v = strength * 255 / 100.
    struct {
        int mask, strength, row, col;
        uint32_t want;
    } cases[] = {
        {1, 30, 0, 0, 0xFFFFCDCD}, {1, 30, 5, 1, 0xFFCDFFCD},  {1, 30, 7, 5, 0xFFCDCDFF},  // grille: columns
        {1, 0, 0, 1, 0xFFFFFFFF},  {1, 100, 0, 2, 0xFF5555FF},                             // strength 0 and 100
        {2, 30, 0, 0, 0xFFFFCDCD}, {2, 30, 2, 0, 0xFFCDCDFF},                              // shadow: shifted by 2 rows
        {2, 30, 1, 0, 0xFFE5B8B8}, {2, 30, 3, 2, 0xFFB8E5B8},                              // odd rows at 9/10
        {3, 30, 0, 3, 0xFFFFCDCD}, {3, 30, 1, 3, 0xFFCDCDCD},  {3, 30, 1, 0, 0xFFFFCDCD},  // slot: odd triads gap
        {3, 30, 3, 0, 0xFFCDCDCD}, {3, 30, 3, 4, 0xFFCDFFCD},                              // on row 1, even on row 3
    };
    for (auto& c : cases)
        EXPECT_EQ(fe_mask_pixel(c.mask, c.strength, c.row, c.col), c.want)
            << "mask " << c.mask << " strength " << c.strength << " at " << c.row << "," << c.col;
}
