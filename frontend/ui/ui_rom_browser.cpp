// The ROM Selection page: a file browser that picks a ROM archive or an
// unzipped set folder for the target version.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/ui/ui.h"

enum { FILE_TYPES_MAX = 127 };

static void free_listing() {
    free(fe.browser.listing);
    fe.browser.listing = nullptr;
    fe.browser.listing_count = 0;
}

static void to_top() {
    fe.menu.selected[PAGE_ROM_SELECTION] = 0;
    fe.menu.scroll[PAGE_ROM_SELECTION] = 0;
}

// Opens folder p. A folder that cannot be listed leaves an empty listing
// (so the page does not try again every turn) and says so in a toast.
static void open_folder(const char* p) {
    char folder[FE_PATH_MAX];
    fe_copy_text(folder, sizeof folder, p);  // p may live in the listing freed here
    free_listing();
    fe.browser.locations = 0;
    fe_copy_text(fe.browser.dir, sizeof fe.browser.dir, folder);
    dir_entry* list = nullptr;
    int n = dir_list(folder, &list);
    if (n < 0) {
        free(list);
        list = static_cast<dir_entry*>(calloc(1, sizeof(dir_entry)));
        n = 0;
        fe_toast("Cannot open %s", named(folder).text());
    }
    fe.browser.listing = list;
    fe.browser.listing_count = n;
}

static void show_locations() {
    free_listing();
    dir_entry* list = nullptr;
    int n = dir_locations(&list);
    fe.browser.listing = list;
    fe.browser.listing_count = n > 0 ? n : 0;
    fe.browser.locations = 1;
}

// Where the browser starts: the last folder shown, else the folder of the
// current ROM, else the home folder.
static void open_start_folder() {
    char start[FE_PATH_MAX] = "";
    if (fe.browser.dir[0] && path_is_dir(fe.browser.dir)) {
        fe_copy_text(start, sizeof start, fe.browser.dir);
    } else {
        if (fe.rom_path[0]) path_dirname(fe.rom_path, start, sizeof start);
        if (!start[0] || !path_is_dir(start)) {
            start[0] = 0;
            home_dir(start, sizeof start);
        }
    }
    open_folder(start);
    to_top();
}

static bool ends_with(const char* name, const char* ending, size_t ending_len) {
    size_t n = strlen(name);
    return ending_len > 0 && n >= ending_len && strncasecmp(name + n - ending_len, ending, ending_len) == 0;
}

// A ".zip" archive, or a file ending in one of the target's ';'-separated
// file types.
static bool is_game_file(const char* name, const fe_adapter* d) {
    if (ends_with(name, ".zip", 4)) return true;
    if (!d->file_types) return false;
    char types[FILE_TYPES_MAX + 1];
    fe_copy_text(types, sizeof types, d->file_types);
    for (char* t = types; *t;) {
        char* end = strchr(t, ';');
        size_t len = end ? size_t(end - t) : strlen(t);
        if (ends_with(name, t, len)) return true;
        if (!end) break;
        t = end + 1;
    }
    return false;
}

// The first row: up one folder, and from the top of the tree to the
// locations. Returns 1 when it acted.
static int parent_row() {
    if (!ui_action(fe.browser.locations ? "(locations)" : ".. (parent folder)", "Go up one level.")) return 0;
    if (fe.browser.locations) return 0;
    char parent[FE_PATH_MAX];
    path_dirname(fe.browser.dir, parent, sizeof parent);
    if (parent[0] && strcmp(parent, fe.browser.dir) != 0)
        open_folder(parent);
    else
        show_locations();
    to_top();
    return 1;
}

// The rows that take the folder shown as the ROM. Returns 1 when one acted.
static int folder_rows(const fe_adapter* d) {
    char path[FE_PATH_MAX];
    if (d->rom_hint && d->rom_hint[0] && path_join(path, sizeof path, fe.browser.dir, d->rom_hint) &&
        path_is_file(path) && ui_item("Use this folder's ROM", d->rom_hint, 1, nullptr, path)) {
        fe_rom_chosen(path);
        return 1;
    }
    if (ui_item("Use this folder", "unzipped set", 1, nullptr,
                "Use the ROM files in this folder (an unzipped reference set).")) {
        fe_copy_text(path, sizeof path, fe.browser.dir);
        fe_rom_chosen(path);
        return 1;
    }
    return 0;
}

// One row per listed entry. Returns 1 when one acted (the listing may
// then be gone).
static int entry_rows(const fe_adapter* d) {
    for (int i = 0; i < fe.browser.listing_count; ++i) {
        const dir_entry& e = fe.browser.listing[i];
        char label[sizeof e.name + 1];
        const char* value;
        if (e.is_dir) {
            // A location such as the root already ends in its slash.
            size_t n = strlen(e.name);
            snprintf(label, sizeof label, "%s%s", e.name, n && e.name[n - 1] == '/' ? "" : "/");
            value = "folder";
        } else {
            bool game = is_game_file(e.name, d);
            if (!game && !fe.browser.show_all) continue;
            fe_copy_text(label, sizeof label, e.name);
            value = d->rom_hint && strcmp(e.name, d->rom_hint) == 0 ? "expected name" : game ? "zip" : nullptr;
        }
        if (!ui_item(label, value, 1, nullptr, nullptr)) continue;
        char path[FE_PATH_MAX];
        if (fe.browser.locations)
            fe_copy_text(path, sizeof path, e.name);
        else if (!path_join(path, sizeof path, fe.browser.dir, e.name))
            return 0;
        if (e.is_dir) {
            open_folder(path);
            to_top();
        } else {
            fe_rom_chosen(path);
        }
        return 1;
    }
    return 0;
}

void page_rom_selection() {
    if (!fe.browser.listing && !fe.browser.locations) open_start_folder();
    const fe_adapter* d = fe_version_desc(fe.target_version);
    // An application of several versions names the one whose set is picked.
    char title[160] = "ROM Selection";
    if (fe.app) snprintf(title, sizeof title, "ROM: %s", d->title ? d->title : "");
    ui_header(title, fe.browser.locations ? "Drives and locations" : fe.browser.dir);
    if (parent_row()) return;
    if (!fe.browser.locations && folder_rows(d)) return;
    const char* shown = fe.browser.show_all ? "All files" : d->file_types ? "Game files" : "ZIP archives";
    if (ui_item("Show", shown, 1, nullptr, "Toggle between the game's file types and every file."))
        fe.browser.show_all = !fe.browser.show_all;
    if (entry_rows(d)) return;
    ui_footer();
    if (fe.nav.back && fe.layout.page == fe_top_page()) {
        free_listing();
        fe.browser.locations = 0;
        fe_settings_save();
        pop_page();
    }
}
