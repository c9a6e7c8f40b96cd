// Fuzz target: settings.ini. A damaged or foreign file is read into the
// store as the program reads it (a file the store cannot take whole leaves it
// empty, the defaults in use) and the settings of the three PGM versions
// (version 1 current). What must hold: a file not taken leaves the store
// untouched; a file taken holds no line ended by a carriage return alone
// (no section header or entry after a carriage return that is not right
// before a line feed), and every entry line of it is in the store with its
// value (a later line of the same name replacing an earlier one's); every
// clamped setting lies in its range and every text is terminated; saving the
// settings and reading the written file back gives the same settings, and
// every entry of the store survives (nothing is lost).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "frontend/fe_context.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_pgm_app.h"

namespace {


// The settings a file can change, as read from it.
struct settings_view {
    fe_settings set;
    fe_binding bind[FE_MAX_INPUTS];
    fe_binding hotkeys[FE_HOTKEYS];
    std::string rom_paths[3];
    std::string browse_dir;
    uint64_t last_played[3];
};

// The two stores of an execution: what the file gives and what the written
// file gives back. They keep their memory from one execution to the next
// (fresh large blocks each time would make page faults the cost).
ini_store first_store, second_store;

// The defaults, with `store` emptied as the settings store.
void start_fresh(ini_store& store) {
    store.count = 0;
    fe.ini = store;
    fe_select_version(1);
    for (auto& p : fe.rom_paths) p[0] = 0;
    fe.rom_path[0] = 0;
    fe.browser.dir[0] = 0;
    memset(fe.last_played, 0, sizeof fe.last_played);
    fe_settings_defaults();
    fe_default_bindings();
    fe_default_hotkeys();
}

settings_view view() {
    settings_view v;
    v.set = fe.set;
    memcpy(v.bind, fe.bind, sizeof v.bind);
    memcpy(v.hotkeys, fe.hotkeys, sizeof v.hotkeys);
    for (int i = 0; i < 3; ++i) v.rom_paths[i] = fe.rom_paths[i];
    v.browse_dir = fe.browser.dir;
    memcpy(v.last_played, fe.last_played, sizeof v.last_played);
    return v;
}

bool terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

// The ranges the pages step through; a value outside would leave a page
// showing one thing and the program doing another, or overflow its steps.
struct range_row {
    const char* name;
    int32_t fe_settings::*field;
    int32_t lo, hi;
};
const range_row ranges[] = {
    {"accent", &fe_settings::accent, 0, 6},
    {"autosave_exit", &fe_settings::autosave_exit, 0, 1},
    {"autosave_menu", &fe_settings::autosave_menu, 0, 1},
    {"pause_on_focus_loss", &fe_settings::pause_on_focus_loss, 0, 1},
    {"rewind", &fe_settings::rewind, 0, 1},
    {"rewind_mb", &fe_settings::rewind_mb, 16, 512},
    {"slot", &fe_settings::slot, 1, 10},
    {"window_scale", &fe_settings::window_scale, 1, 8},
    {"scale_mode", &fe_settings::scale_mode, 0, 1},
    {"aspect_mode", &fe_settings::aspect_mode, 0, 1},
    {"filter", &fe_settings::filter, 0, 1},
    {"pacing", &fe_settings::pacing, 0, 1},
    {"scanlines", &fe_settings::scanlines, 0, 100},
    {"mask", &fe_settings::mask, 0, 3},
    {"mask_strength", &fe_settings::mask_strength, 0, 100},
    {"brightness", &fe_settings::brightness, 50, 150},
    {"gamma", &fe_settings::gamma, 50, 200},
    {"border", &fe_settings::border, 0, 2},
    {"rotation", &fe_settings::rotation, 0, 3},
    {"volume", &fe_settings::volume, 0, 100},
    {"latency_ms", &fe_settings::latency_ms, 16, 250},
    {"deadzone", &fe_settings::deadzone, 5, 90},
    {"menu_combo", &fe_settings::menu_combo, 0, 3},
};

void check_ranges() {
    const fe_settings& s = fe.set;
    for (const range_row& r : ranges)
        FUZZ_CHECK(s.*r.field >= r.lo && s.*r.field <= r.hi, "%s = %d is outside %d-%d", r.name, s.*r.field, r.lo,
                   r.hi);
    for (int g = 0; g < FE_GADGETS; ++g) {
        const fe_gadget_cfg& c = s.gadgets[g];
        FUZZ_CHECK(c.enabled >= 0 && c.enabled <= 1 && c.anchor >= 0 && c.anchor <= 5 && c.size >= 0 && c.size <= 2 &&
                       c.offset_x >= -400 && c.offset_x <= 400 && c.offset_y >= -300 && c.offset_y <= 300,
                   "gadget %d placement %d,%d,%d,%d,%d is out of range", g, c.enabled, c.anchor, c.size, c.offset_x,
                   c.offset_y);
    }
    FUZZ_CHECK(terminated(s.device, sizeof s.device), "the audio device text is not terminated");
    FUZZ_CHECK(terminated(fe.browser.dir, sizeof fe.browser.dir), "the browser folder is not terminated");
    FUZZ_CHECK(terminated(fe.rom_path, sizeof fe.rom_path), "the ROM path is not terminated");
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK(terminated(fe.rom_paths[i], sizeof fe.rom_paths[i]), "ROM path %d is not terminated", i);
}

void check_same(const settings_view& a, const settings_view& b) {
    for (const range_row& r : ranges)
        FUZZ_CHECK(a.set.*r.field == b.set.*r.field, "%s read back as %d, saved as %d", r.name, b.set.*r.field,
                   a.set.*r.field);
    FUZZ_CHECK(memcmp(&a.set, &b.set, sizeof a.set) == 0, "a setting changed through saving and reading back");
    FUZZ_CHECK(memcmp(a.bind, b.bind, sizeof a.bind) == 0, "an input binding changed through saving and reading back");
    FUZZ_CHECK(memcmp(a.hotkeys, b.hotkeys, sizeof a.hotkeys) == 0,
               "a hotkey binding changed through saving and reading back");
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK(a.rom_paths[i] == b.rom_paths[i], "ROM path %d read back as \"%s\"", i, b.rom_paths[i].c_str());
    FUZZ_CHECK(a.browse_dir == b.browse_dir, "the browser folder read back as \"%s\"", b.browse_dir.c_str());
    FUZZ_CHECK(memcmp(a.last_played, b.last_played, sizeof a.last_played) == 0,
               "a last-played time changed through saving and reading back");
}

// Every entry of the saved store is in the store read back from the file,
// with the same value.
void check_store_kept(const ini_store& saved, const ini_store& back) {
    for (int i = 0; i < saved.count; ++i) {
        const ini_entry& e = saved.entries[i];
        FUZZ_CHECK(terminated(e.section, sizeof e.section) && terminated(e.key, sizeof e.key) &&
                       terminated(e.value, sizeof e.value),
                   "store entry %d is not terminated", i);
        const char* v = ini_get(&back, e.section, e.key);
        FUZZ_CHECK(v != nullptr, "[%s] %s was lost through saving and reading back", e.section, e.key);
        FUZZ_CHECK(strcmp(e.value, v) == 0, "[%s] %s = \"%s\" read back as \"%s\"", e.section, e.key, e.value, v);
    }
    FUZZ_CHECK(back.count == saved.count, "%d entries saved, %d read back", saved.count, back.count);
}

// A line's text as the settings parser reads it: leading blanks and
// trailing white space are no part of it; a section header begins with "["
// and names what stands before its first "]"; an entry holds an "=" and
// begins with none of "#", ";" and "[", its key and value trimmed alike.
struct read_line {
    enum { NOTHING, SECTION, ENTRY } kind = NOTHING;
    std::string name, value;  // the section's name, or the key and value
};

std::string trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t");
    const size_t e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos || e == std::string::npos || e < b ? "" : text.substr(b, e + 1 - b);
}

read_line read_as_line(const std::string& line) {
    read_line l;
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') return l;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close != std::string::npos) {
            l.kind = read_line::SECTION;
            l.name = text.substr(1, close - 1);
        }
        return l;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return l;
    l.kind = read_line::ENTRY;
    l.name = trimmed(text.substr(0, eq));
    l.value = trimmed(text.substr(eq + 1));
    return l;
}

// For a file the store took: no carriage return in it ends a line, and the
// store holds every entry of it, the last value of each name, and no more.
void check_taken_file(const uint8_t* data, size_t size, const ini_store& store) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    for (size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr + 1)) {
        const size_t end = text.find_first_of("\r\n", cr + 1);
        const std::string rest = text.substr(cr + 1, end == std::string::npos ? std::string::npos : end - cr - 1);
        FUZZ_CHECK(read_as_line(rest).kind == read_line::NOTHING,
                   "a file was taken whose carriage return at byte %zu ends a line before \"%s\"", cr, rest.c_str());
    }
    std::map<std::pair<std::string, std::string>, std::string> entries;
    std::string section;
    for (size_t b = 0; b < text.size();) {
        const size_t lf = text.find('\n', b);
        const read_line l = read_as_line(text.substr(b, lf == std::string::npos ? std::string::npos : lf - b));
        if (l.kind == read_line::SECTION) section = l.name;
        if (l.kind == read_line::ENTRY) entries[{section, l.name}] = l.value;
        b = lf == std::string::npos ? text.size() : lf + 1;
    }
    for (const auto& e : entries) {
        const char* v = ini_get(&store, e.first.first.c_str(), e.first.second.c_str());
        FUZZ_CHECK(v != nullptr, "[%s] %s of a file taken is not in the store", e.first.first.c_str(),
                   e.first.second.c_str());
        FUZZ_CHECK(e.second == v, "[%s] %s = \"%s\" of a file taken is \"%s\" in the store", e.first.first.c_str(),
                   e.first.second.c_str(), e.second.c_str(), v);
    }
    FUZZ_CHECK(size_t(store.count) == entries.size(), "a file taken holds %zu entries, the store %d", entries.size(),
               store.count);
}

std::string given_path;  // the file the fuzzer gives

}  // namespace

void fuzz_setup() {
    fuzz_pgm_app();
    path_join(fe.settings_path, FE_PATH_MAX, fuzz_temp_dir().c_str(), "settings.ini");
    given_path = fuzz_temp_dir() + "/given.ini";
}

void fuzz_write_seeds(fuzz_seeds& seeds) {
    // What the program writes with its defaults, and with changed settings.
    start_fresh(first_store);
    fe_settings_save();
    size_t n = 0;
    char* text = static_cast<char*>(file_read_all(fe.settings_path, &n, INI_MAX_BYTES));
    seeds.add("defaults.ini", text, n);
    const std::string defaults(text ? text : "", text ? n : 0);
    free(text);
    first_store = fe.ini;
    start_fresh(first_store);
    fe.set.window_scale = 5;
    fe.set.p_controller[1] = -1;
    fe.set.gadgets[4] = fe_gadget_cfg{1, 5, 2, -400, 300};
    fe.bind[3] = fe_binding{4, 5, 107};
    snprintf(fe.rom_path, sizeof fe.rom_path, "/home/player/roms/tavarr17.zip");
    snprintf(fe.set.device, sizeof fe.set.device, "USB Audio");
    fe_settings_save();
    text = static_cast<char*>(file_read_all(fe.settings_path, &n, INI_MAX_BYTES));
    seeds.add("changed.ini", text, n);
    free(text);
    // The program's own file as a tool leaves it, its lines ended by a
    // carriage return alone but the last, by a line feed; and a file of line
    // feeds with a carriage return ending a line in it.
    std::string own = defaults;
    for (size_t i = 0; i + 1 < own.size(); ++i)
        if (own[i] == '\n') own[i] = '\r';
    seeds.add("carriage_returns.ini", own);
    seeds.add("carriage_return_in_part.ini", "[audio]\nvolume = 40\rlatency_ms = 100\nmute = 0\n");
    seeds.add("edited.ini",
              "# hand-edited\n[display]\n  window_scale = 0x4 \nscanlines=010\n[ui]\nslot = 11\n"
              "[input]\ntarr_p1_up = 1,2\np1_controller = -9\n[gadgets]\nfps = 1,2\n[gameplay.tavrel_arrange]\n"
              "dsw1 = 0xFFF4\n[paths\nrom_tavrel = a=b ; c\n\n[]\n = empty key\r\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_fresh(first_store);
    FILE* f = fopen(given_path.c_str(), "wb");
    FUZZ_CHECK(f && (size == 0 || fwrite(data, 1, size, f) == size) && fclose(f) == 0, "cannot write the given file");
    if (!ini_load(&fe.ini, given_path.c_str()))
        FUZZ_CHECK(fe.ini.count == 0, "a file not taken left entries");
    else
        check_taken_file(data, size, fe.ini);
    fe_settings_read();
    check_ranges();
    const settings_view first = view();
    fe_settings_save();
    first_store = fe.ini;

    start_fresh(second_store);
    FUZZ_CHECK(ini_load(&fe.ini, fe.settings_path), "the settings file just written cannot be read");
    second_store = fe.ini;
    check_store_kept(first_store, second_store);
    fe_settings_read();
    check_same(first, view());
    return 0;
}
