// Composing and presenting the output once per loop turn.
#include "frontend/fe_compose.h"

#include <algorithm>

#include "frontend/fe_context.h"
#include "frontend/fe_output.h"
#include "frontend/fe_picture.h"
#include "frontend/ui/ui.h"

static void draw_background() {
    SDL_Renderer* r = fe.renderer;
    int W = fe.out_w, H = fe.out_h;
    switch (fe.set.border) {
        case 1:
            draw_gradient(r, 0, 0, W, H, ui_theme.wallpaper_top, ui_theme.wallpaper_bottom);
            for (int k = 1; k <= 6; ++k)
                draw_rect(r, 0, H * k / 7, W, 1, (fe_accent_color() & 0x00FFFFFF) | 0x0A000000);
            break;
        case 2:
            if (!fe.glow_tex) {
                fe.glow_tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
                texture_scale_mode(r, fe.glow_tex, SDL_ScaleModeLinear);
            }
            if (fe.glow_tex && SDL_SetRenderTarget(r, fe.glow_tex) == 0) {
                // The picture as it is shown (turned by the rotation),
                // stretched over the glow: its colours stand on the side of
                // the output where they stand in the picture.
                draw_rect(r, 0, 0, 24, 18, ui_theme.black);
                texture_scale_mode(r, fe.game_tex, SDL_ScaleModeLinear);
                fe_draw_rotated(fe.game_tex, 0, 0, 24, 18);
                fe_apply_filter();
                SDL_SetRenderTarget(r, nullptr);
                SDL_SetTextureColorMod(fe.glow_tex, 70, 70, 80);
                SDL_RenderCopy(r, fe.glow_tex, nullptr, nullptr);
            } else {
                draw_rect(r, 0, 0, W, H, ui_theme.black);
            }
            break;
        default:
            draw_rect(r, 0, 0, W, H, ui_theme.black);
            break;
    }
}

// A page's entry in the page table; null for a number outside it (such a
// page draws nothing).
static const ui_page* page_entry(int page) { return page >= 0 && page < FE_PAGE_COUNT ? &ui_pages[page] : nullptr; }

static void draw_pages() {
    if (fe.menu.depth == 0) {
        page_main_menu();
    } else {
        int top = fe.menu.pages[fe.menu.depth - 1];
        const ui_page* top_page = page_entry(top);
        if (top_page && top_page->dialog) {
            fe_nav saved = fe.nav;
            fe.nav = fe_nav{};
            fe.nav.mouse_x = -1;
            --fe.menu.depth;
            if (fe.menu.depth > 0) {
                int below = fe.menu.pages[fe.menu.depth - 1];
                const ui_page* below_page = page_entry(below);
                if (below_page && !below_page->dialog && below != PAGE_PLAYER_CONTROLLERS &&
                    below != PAGE_GADGETS && below != PAGE_ABOUT && below != PAGE_GADGET_EDITOR) {
                    fe.layout.beneath = 1;
                    below_page->draw();
                    fe.layout.beneath = 0;
                }
            }
            fe.menu.pages[fe.menu.depth++] = top;
            fe.nav = saved;
        }
        if (top_page) top_page->draw();
    }
    if (fe.menu.menu_open && fe.menu.depth == 0) {
        if (fe.running)
            fe_menu_close();
        else
            fe_menu_home();
    }
}

void draw_and_present() {
    uint32_t loading = fe.loading_frames;
    fe_draw_output();
    if (fe.loading_frames != loading) {
        // A page started a load while it drew, and the loading frame took
        // the output: this turn is drawn again, with no input left to act on.
        fe.nav = fe_nav{};
        fe.nav.mouse_x = fe.nav.mouse_y = -1;
        fe_draw_output();
    }
    SDL_RenderPresent(fe.renderer);
    ++fe.stat_presents;
}

// A line of text over the game (aligned at x as draw_text aligns it), moved
// clear of the gadgets on its edge of the output (top 1: the top edge).
static void draw_overlay(const char* text, int x, int y, int size, uint32_t colour, int align, int top) {
    int w = text_width(text, size);
    int left = align == 1 ? x - w / 2 : align == 2 ? x - w : x;
    y = fe_gadgets_clear_y(left, w, y, text_line_height(size), top);
    draw_text(fe.renderer, text, x, y, size, colour, align);
}

static void draw_output_once() {
    SDL_Renderer* r = fe.renderer;
    begin_output();
    fe.layout.footer_top = 0;
    fe.layout.relayout = 0;
    fe_gadget_stacks_clear();
    int W = fe.out_w, H = fe.out_h;
    int top = fe.menu.depth > 0 ? fe.menu.pages[fe.menu.depth - 1] : -1;
    bool game_scene = fe.running && (!fe.menu.menu_open || (top >= 0 && ((0xD802 >> top) & 1)));
    if (game_scene) {
        draw_background();
        fe_draw_picture(W, H, fe.menu.menu_open);
        if (!fe.menu.menu_open) {
            fe_draw_gadgets();
        } else {
            // The panel covers the left 55 %, and the rows with their scroll
            // bar where those reach further.
            int panel_w = std::min(W, std::max(W * 55 / 100, ui_list_right() + U(11) + U(16)));
            draw_gradient(r, 0, 0, panel_w, H, ui_theme.panel_top, ui_theme.panel_bottom);
            draw_pages();
        }
    } else if (fe.menu.menu_open) {
        draw_backdrop();
        draw_pages();
    }
    // The overlays keep clear of the gadgets they would meet: "PAUSED" and
    // "<< REWIND" go below those at the top, the movie status above those
    // at the bottom.
    if (fe.paused && !fe.menu.menu_open) draw_overlay("PAUSED", W / 2, U(30), U(40), ui_theme.paused, 1, 1);
    if (fe.rewind.rewinding) draw_overlay("<< REWIND", U(30), U(30), U(30), fe_accent_color(), 0, 1);
    if (fe.movie.status[0] && !fe.menu.menu_open)
        draw_overlay(fe.movie.status, W - U(24), H - U(40), U(18), ui_theme.movie, 2, 0);
    draw_toast();
}

void fe_draw_output() {
    // A page that finds it needs other room than it was drawn with (its
    // hints take another number of lines) is drawn again at once, with no
    // input left to act on; what it found holds from then on. A page pushed
    // in the first pass may need a third.
    for (int pass = 0; pass < 3; ++pass) {
        draw_output_once();
        if (!fe.layout.relayout) break;
        fe.nav = fe_nav{};
        fe.nav.mouse_x = fe.nav.mouse_y = -1;
        draw_record_restart();
    }
}
