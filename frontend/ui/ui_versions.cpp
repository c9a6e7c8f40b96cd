// The ROM Configuration page (each version's ROM set) and the Select
// Version page with the profile card of the selected version.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

// Without an app of several versions there is just one version, index 0, and every loop below runs
// once.
static int version_count() { return fe.app ? fe.app->count : 1; }

static const char* title_of(int i) {
    const char* t = fe_version_desc(i)->title;
    return t ? t : "";
}

static void not_playable_toast(int i) { fe_toast("%s is not playable yet", title_of(i)); }

// Sets which version the ROM Selection page picks for before opening it; that page reads
// fe.target_version for the file types and the expected ROM name.
static void pick_rom_for(int i) {
    fe.target_version = i;
    push_page(PAGE_ROM_SELECTION);
}

void page_rom_configuration() {
    bool games = fe.app && fe.app->term;
    ui_header("ROM Configuration",
              games ? "Each game needs its own game files; any configured game runs on its own"
                    : "Each version needs its own reference ROM set; any configured version runs on its own");
    for (int i = 0; i < version_count(); ++i) {
        int status = fe.rom_status[i];
        char value[600];
        // An unplayable version says so. Any other shows the file name of its set path, or "not
        // set", and is marked when the set was rejected.
        if (status == ROM_UNPLAYABLE)
            snprintf(value, sizeof value, "not playable");
        else
            snprintf(value, sizeof value, "%s%s", fe.rom_paths[i][0] ? path_basename(fe.rom_paths[i]) : "not set",
                     status == ROM_REJECTED ? "  (not usable)" : "");
        // The hint shows the full path once the set is ready, and otherwise the status text that
        // explains what is wrong.
        const char* hint = status == ROM_READY ? fe.rom_paths[i] : fe.rom_status_text[i];
        if (!ui_item(title_of(i), value, 1, nullptr, hint)) continue;
        if (status == ROM_UNPLAYABLE)
            not_playable_toast(i);
        else
            pick_rom_for(i);
        // Returns straight after a row acts, so no later rows and no footer are handled in the
        // turn that changed the page.
        return;
    }
    ui_footer();
    if (fe.nav.back && fe.layout.page == fe_top_page()) pop_page();
}

// ---- Select Version

static const char* row_value(int i) {
    int status = fe.rom_status[i];
    // The checks run in order: unplayable comes before the version in use, so the version in use
    // reads "selected" even when its set is unset or rejected.
    if (status == ROM_UNPLAYABLE) return "not playable";
    if (i == fe.version) return fe.rom_loaded ? "selected" : "selected - no ROM";
    if (status == ROM_READY) return "ready";
    if (status == ROM_UNSET) return "ROM not set";
    return "ROM not usable";
}

static void choose_version(int i) {
    int status = fe.rom_status[i];
    const char* title = title_of(i);
    if (status == ROM_UNPLAYABLE) {
        not_playable_toast(i);
    } else if (i == fe.version && status == ROM_READY) {
        // Picking the version already running with a ready set only closes the page.
        pop_page();  // the version in use, with its set: nothing to change
    } else if (status == ROM_READY && fe.running) {
        // While a game runs, a switch waits on a confirmation whose warning follows the autosave
        // setting.
        if (fe.set.autosave_menu)
            fe_confirm(CONFIRM_SWITCH_VERSION, i, "Switch to %s? This game ends and is autosaved first.", title);
        else
            fe_confirm(CONFIRM_SWITCH_VERSION, i, "Switch to %s? Unsaved progress in this game will be lost.", title);
    } else if (status == ROM_READY) {
        fe_switch_version(i);
        // With no game running the switch happens at once, and the menu goes home with its first
        // row selected and scrolled to the top.
        fe_menu_home();
        fe.menu.selected[PAGE_MAIN_MENU] = 0;
        fe.menu.scroll[PAGE_MAIN_MENU] = 0;
    } else {
        // no usable set, the version in use as much as any other
        pick_rom_for(i);
        fe_toast("Pick the ROM set for %s", title);
    }
}

// Each version's profile, read once per run; one that is missing,
// unreadable or names another game leaves the card without profile data.
static void load_cards() {
    if (fe.cards_loaded) return;
    // The flag is set before reading, so a profile that fails to load is not retried on later
    // turns.
    fe.cards_loaded = 1;
    for (int i = 0; i < version_count() && i < FE_MAX_VERSIONS; ++i) {
        // Without an app, the single description fe.desc is used.
        const fe_adapter* d = fe.app ? &fe.app->versions[i] : fe.desc;
        fe_profile& card = fe.cards[i];
        char path[FE_PATH_MAX];
        bool ok = fe_profile_path_of(d, nullptr, path) && profile_load(&card, path);
        // A failed load, or a profile whose non-empty id differs from the version's, is zeroed;
        // this clears card.ok, so the card falls back to the default accent and skips the maker
        // line. A profile with an empty id is kept.
        if (!ok || (card.id[0] && strcmp(card.id, d->id ? d->id : "") != 0)) memset(&card, 0, sizeof card);
    }
}

struct card_box {
    int x, y, w, h;
};

static void draw_badge(int x, int y, int max_w, int status) {
    const ui_style& st = ui_theme;
    // The defaults cover a rejected set and any unknown status; the checks below override them,
    // and "not set" keeps the trouble colour.
    const char* label = "Game files not usable";
    uint32_t colour = st.badge_trouble;
    if (status == ROM_READY) label = "Game files ready", colour = st.badge_ready;
    if (status == ROM_UNSET) label = "Game files not set";
    if (status == ROM_UNPLAYABLE) label = "Not playable yet", colour = st.card_note;
    SDL_Renderer* r = fe.renderer;
    char shown[32];
    snprintf(shown, sizeof shown, "%s", label);
    ui_fit_text(shown, max_w - U(28), U(18));
    // The pill is 28 units wider than its text, 14 on each side, and 36 tall, with the text
    // centred vertically.
    int w = text_width(shown, U(18)) + U(28), h = U(36);
    draw_round_rect(r, x, y, w, h, U(18), colour & st.badge_tint);
    draw_text(r, shown, x + U(14), y + (h - text_line_height(U(18))) / 2, U(18), colour, 0);
}

static void draw_card(int i) {
    const ui_style& st = ui_theme;
    const fe_profile& card = fe.cards[i];
    const fe_adapter* d = fe_version_desc(i);
    int W = fe.out_w, H = fe.out_h, u = fe.layout.ui_unit;
    // Right of the middle, and right of the rows where those reach further.
    int left = std::max(W / 2, ui_list_right() + U(11) + U(16));
    card_box b{left, U(150), W - left - U(48), H - U(110) - U(150)};
    // A card narrower than two units, or without height, is not drawn at all.
    if (b.w < 2 * u || b.h <= 0) return;
    SDL_Renderer* r = fe.renderer;
    uint32_t accent = fe_accent_named(card.ok ? card.accent : nullptr);
    draw_round_rect(r, b.x, b.y, b.w, b.h, U(14), st.card_box);
    draw_mark_panel(b.x, b.y, b.w, b.h, "version card");
    // Each colour channel of the accent is divided by three and alpha is forced opaque: for
    // example, 0xFF9966CC gives 0xFF332244.
    uint32_t dark = 0xFF000000u | ((accent >> 16 & 255) / 3) << 16 | ((accent >> 8 & 255) / 3) << 8 | (accent & 255) / 3;
    draw_gradient(r, b.x, b.y + U(14), b.w, b.h / 2, dark, st.card_box);
    draw_rect(r, b.x, b.y, b.w, U(6), accent);

    int x = b.x + U(32), y = b.y + U(34), text_w = b.w - U(64);
    const char* subtitle = d->subtitle ? d->subtitle : "";
    // The subtitle splits at its first " - ". The part before it becomes the upper-cased heading,
    // cut to 95 characters, and the part after it becomes the body text. "Arcade - First release"
    // gives "ARCADE" and "First release". Without a dash the whole subtitle is the heading.
    const char* dash = strstr(subtitle, " - ");
    char heading[96], rest[128] = "";
    size_t head_len = dash ? size_t(dash - subtitle) : strlen(subtitle);
    if (head_len > sizeof heading - 1) head_len = sizeof heading - 1;
    memcpy(heading, subtitle, head_len);
    heading[head_len] = 0;
    for (char* c = heading; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    if (dash) fe_copy_text(rest, sizeof rest, dash + 3);
    ui_fit_text(heading, text_w, U(18));
    draw_text(r, heading, x, y, U(18), accent, 0);
    // y moves on to where the wrapped title leaves it.
    y = ui_wrap_text(title_of(i), x, y + U(34), text_w, U(36), U(44), st.card_heading, 0);
    if (card.ok && (card.manufacturer[0] || card.year[0])) {
        char line[160];
        // The separator appears only when both the maker and the year are present.
        snprintf(line, sizeof line, "%s%s%s", card.manufacturer, card.manufacturer[0] && card.year[0] ? "  -  " : "",
                 card.year);
        ui_fit_text(line, text_w, u / 5);
        draw_text(r, line, x, y + u / 25, u / 5, st.card_note, 0);
        y += U(34);
    }
    int status = fe.rom_status[i];
    if (rest[0] && status != ROM_UNPLAYABLE) y = ui_wrap_text(rest, x, y + U(14), text_w, u / 5, U(28), st.card_text, 0);
    draw_badge(x, y + U(22), text_w, status);
    y += U(80);
    // An unplayable version shows its note where the others show when they were last played.
    if (status == ROM_UNPLAYABLE && d->unplayable) {
        ui_wrap_text(d->unplayable, x, y, text_w, U(18), U(26), st.card_note, 0);
    } else {
        char played[96];
        ui_last_played_text(fe.last_played[i], played, sizeof played);
        ui_fit_text(played, text_w, U(18));
        draw_text(r, played, x, y, U(18), st.card_note, 0);
    }
}

void page_select_version() {
    const char* list_title = fe.app ? fe.app->list_title : nullptr;
    const char* subtitle = fe.running ? "Switching ends the game in progress"
                           : list_title ? "Start Game and Continue use the selected game"
                                        : "Start Game and Continue use the selected version";
    ui_header(list_title ? list_title : "Select Version", subtitle);
    for (int i = 0; i < version_count(); ++i) {
        const char* sub = fe_version_desc(i)->subtitle;
        if (!sub) sub = "";
        char hint[1024];
        // An unplayable row's hint is just its subtitle. Others add ":  " after a non-empty
        // subtitle, then the set path when ready, or the status text otherwise.
        if (fe.rom_status[i] == ROM_UNPLAYABLE)
            snprintf(hint, sizeof hint, "%s", sub);
        else
            ui_format_fit(hint, sizeof hint, "%s%s%s", sub, sub[0] ? ":  " : "",
                          fe.rom_status[i] == ROM_READY ? fe.rom_paths[i] : fe.rom_status_text[i]);
        if (ui_item(title_of(i), row_value(i), 1, nullptr, hint)) {
            choose_version(i);
            return;
        }
    }
    if (fe.running && fe.features[FEATURE_SAVE_STATES] &&
        ui_action("Save State First", "Save this game to a slot before switching.")) {
        push_page(PAGE_SAVE_STATE);
        // Asks the Save State page to rescan the slots when it first draws.
        fe.slots_rescan = 1;
        return;
    }
    ui_footer();
    int selected = fe.menu.selected[PAGE_SELECT_VERSION];
    // The version rows come first, so the selected index is the version's index. The "Save State
    // First" row falls at version_count() and draws no card. Profiles are loaded only here, once.
    if (selected >= 0 && selected < version_count()) {
        load_cards();
        draw_card(selected);
    }
    if (fe.nav.back && fe.layout.page == fe_top_page()) pop_page();
}
