// The Extras page (rewind, autosave and focus options, input movies, the
// screenshot, the data folder, resetting every setting) and the Gameplay
// page with the cabinet DIP switches.
#include <cstdio>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

enum { REWIND_MB_STEP = 16, REWIND_MB_MIN = 16, REWIND_MB_MAX = 512, SNAPSHOT_EVERY = 4 };
static const double MIB = 1048576.0;

// An on/off row over one setting; toggled by activation or any change.
static int on_off_row(const char* label, int32_t* setting, const char* hint) {
    int change;
    int act = ui_item(label, *setting ? "On" : "Off", 1, &change, hint);
    if (!act && !change) return 0;
    *setting = !*setting;
    return 1;
}

static void rewind_rows() {
    int feature = fe.features[FEATURE_REWIND];
    int change;
    int act = ui_item("Rewind", !feature ? "Unsupported" : fe.set.rewind ? "On" : "Off", feature, &change,
                      "Hold the Rewind hotkey (Backspace) to step back in time.");
    if (act || change) {
        // The ring follows the switch at once, also with the game ended (its
        // ROM stays loaded): a history kept while rewind is off would still
        // be stepped through after Continue.
        fe.set.rewind = !fe.set.rewind;
        fe_rewind_reset();
    }
    char mb[32];
    snprintf(mb, sizeof mb, "%d MB", fe.set.rewind_mb);
    act = ui_item("Rewind Memory Limit", mb, feature && fe.set.rewind, &change,
                  "Older history is discarded beyond this budget.");
    if (int step = ui_step(act, change)) {
        fe.set.rewind_mb = ui_clamp(fe.set.rewind_mb + step * REWIND_MB_STEP, REWIND_MB_MIN, REWIND_MB_MAX);
        if (fe.rewind.entries) fe.rewind.budget = uint64_t(fe.set.rewind_mb) * uint64_t(MIB);
    }
    if (fe.rewind.entries) {
        char held[64];
        double fps = fe.desc->fps > 0 ? fe.desc->fps : 1;
        snprintf(held, sizeof held, "%.1f s, %.1f MB", fe.rewind.count * double(SNAPSHOT_EVERY) / fps,
                 double(fe.rewind.bytes) / MIB);
        ui_item("Rewind History", held, 0, nullptr, nullptr);
    }
}

static void movie_rows() {
    bool movies = fe.features[FEATURE_INPUT_MOVIES] != 0;
    if (!fe.movie.rec) {
        if (ui_item("Record Input Movie", nullptr, movies && fe.running, nullptr,
                    "Records your inputs from the current moment; replays exactly."))
            fe_movie_record_start();
    } else if (ui_item("Stop Recording", nullptr, 1, nullptr, fe.movie.status)) {
        fe_movie_record_stop();
    }
    if (ui_item("Play Latest Movie", nullptr, movies && !fe.movie.rec && fe.rom_loaded, nullptr,
                "Loads the movie's starting point and replays its inputs.")) {
        if (fe.running)
            fe_confirm(CONFIRM_PLAY_MOVIE, 99, "Play the latest movie? Unsaved progress will be lost.");
        else if (femovie_play_latest())
            fe_menu_close();
    }
}

void page_extras() {
    ui_header("Extras", nullptr);
    rewind_rows();
    on_off_row("Autosave on Exit", &fe.set.autosave_exit, nullptr);
    on_off_row("Autosave on Main Menu", &fe.set.autosave_menu, nullptr);
    on_off_row("Pause When Unfocused", &fe.set.pause_on_focus_loss, nullptr);
    movie_rows();
    if (ui_item("Take Screenshot", nullptr, fe.features[FEATURE_SCREENSHOTS] && fe.running, nullptr, fe.shots_dir))
        fe_screenshot();
    ui_item("Data Folder", fe.data_dir, 0, nullptr, "Settings, save states, screenshots, movies and the log live here.");
    if (ui_action("Reset All Settings", "Restores every setting and mapping. Save states are kept."))
        fe_confirm(CONFIRM_RESET_SETTINGS, 0, "Reset all settings and controls to defaults? Save states are kept.");
    ui_footer();
    ui_back_saves();
}

// The option of a DIP setting that the bank selects: the last whose value
// equals the bank's bits under the mask, or the first when none does.
static int current_option(const fe_dip& d, int count) {
    int current = 0;
    for (int k = 0; k < count; ++k)
        if (d.options[k].value == (fe.set.dips[d.bank] & d.mask)) current = k;
    return current;
}

void page_gameplay() {
    ui_header("Gameplay",
              "Cabinet DIP switches - applied when the game is next started or restarted");
    const fe_adapter* desc = fe.desc;
    const int max_options = int(sizeof desc->dips[0].options / sizeof desc->dips[0].options[0]);
    for (int i = 0; desc->dips && i < desc->dip_count; ++i) {
        const fe_dip& d = desc->dips[i];
        int count = d.option_count < max_options ? d.option_count : max_options;
        if (d.bank < 0 || d.bank > 3 || count < 1) {
            ui_item(d.label ? d.label : "", "-", 0, nullptr, nullptr);
            continue;
        }
        int current = current_option(d, count);
        int change;
        const char* shown = d.options[current].label ? d.options[current].label : "";
        int act = ui_item(d.label ? d.label : "", shown, 1, &change, nullptr);
        if (int step = ui_step(act, change)) {
            int next = ((current + step) % count + count) % count;
            // Only the setting's own bits change, even should an option's
            // value stray outside its mask.
            fe.set.dips[d.bank] = uint16_t((fe.set.dips[d.bank] & ~d.mask) | (d.options[next].value & d.mask));
        }
    }
    if (ui_action("Restore Defaults", nullptr))
        for (int i = 0; desc->dips && i < desc->dip_count; ++i) {
            const fe_dip& d = desc->dips[i];
            if (d.bank >= 0 && d.bank <= 3)
                fe.set.dips[d.bank] = uint16_t((fe.set.dips[d.bank] & ~d.mask) | (d.default_value & d.mask));
        }
    if (fe.running && ui_action("Restart Now to Apply", nullptr))
        fe_confirm(CONFIRM_RESTART, 0, "Restart the game with the new switch settings? Unsaved progress will be lost.");
    ui_footer();
    ui_back_saves();
}
