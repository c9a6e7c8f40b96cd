// Game profiles: finding and reading the JSON file of a version, merging it
// into the descriptor copy, negotiating the optional features, and the
// gadgets that those offer.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "frontend/fe_context.h"
#include "host/json.h"
#include "host/log.h"

// ORDER fe_feature
static const char* const feature_names[FEATURE_COUNT] = {
    "save_states", "rewind", "nvram", "input_movies", "gadgets", "input_display", "screenshots", "widescreen"};

const char* profile_feature_name(int index) {
    return index >= 0 && index < FEATURE_COUNT ? feature_names[index] : "?";
}

void profile_clear(fe_profile* p) {
    memset(p, 0, sizeof *p);
    p->rotation = -1;
    p->integer_scale = -1;
    for (int i = 0; i < FEATURE_COUNT; ++i) p->features[i] = -1;
}

// The integer part of a JSON number, saturated to int; not-a-number gives
// `nan_value` (the field's "not given").
static int int_part(double v, int nan_value) {
    if (std::isnan(v)) return nan_value;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

// ---- the members of the profile object

static const int SKIP_DEPTH_NESTED = 1;  // a member of "display", "features" or "theme"

static void display_member(json_cursor* c, const char* key, void* user) {
    fe_profile* p = static_cast<fe_profile*>(user);
    if (strcmp(key, "aspect") == 0) {
        if (json_peek(c) != '"') {
            p->aspect = json_read_number(c);
            return;
        }
        char text[32];
        json_read_string(c, text, sizeof text);
        double w = 0, h = 0;
        if (c->error) return;
        if (sscanf(text, "%lf:%lf", &w, &h) == 2 && w > 0 && h > 0)
            p->aspect = w / h;
        else
            json_fail(c, "display.aspect must look like \"4:3\"");
    } else if (strcmp(key, "rotation") == 0) {
        p->rotation = int_part(json_read_number(c), -1);
    } else if (strcmp(key, "integer_scale") == 0) {
        p->integer_scale = json_read_bool(c);
    } else {
        json_skip_value(c, SKIP_DEPTH_NESTED);
    }
}

static void features_member(json_cursor* c, const char* key, void* user) {
    fe_profile* p = static_cast<fe_profile*>(user);
    for (int i = 0; i < FEATURE_COUNT; ++i)
        if (strcmp(key, feature_names[i]) == 0) {
            p->features[i] = json_read_bool(c);
            return;
        }
    json_skip_value(c, SKIP_DEPTH_NESTED);
}

static void theme_member(json_cursor* c, const char* key, void* user) {
    fe_profile* p = static_cast<fe_profile*>(user);
    if (strcmp(key, "accent") == 0)
        json_read_string(c, p->accent, sizeof p->accent);
    else
        json_skip_value(c, SKIP_DEPTH_NESTED);
}

// What a profile's members are read into: the profile, and whether its
// shown texts are kept in their shown form.
struct profile_reading {
    fe_profile* p;
    bool show;
};

// The bytes of a shown text read past its field: room for the longest
// escape that a text may hold of its own ("\u0085", six bytes) to be seen
// whole where the field ends, after a cut between UTF-8 characters has
// dropped up to three.
static const size_t SHOWN_LOOKAHEAD = 16;

// A profile's texts that are only ever shown (the title, subtitle,
// manufacturer and year: window and page titles, cards, the sentences that
// name them) are kept shown with `show`: their control characters written
// as escapes, cut to their fields between whole escapes and characters, so
// that no text of the file can break a line. The shown form is made from
// a start of the text that holds every character, and every escape of the
// text's own, whose shown form could reach the field's end whole: each
// character shows as at least its own bytes. The id, the ROM hint (a file
// name that is looked for) and the accent are kept as they stand: they are
// compared and looked up, and shown only where a sentence names them.
static void read_text(json_cursor* c, char* field, size_t size, bool show) {
    if (!show) return json_read_string(c, field, size);
    char given[sizeof(fe_profile::subtitle) + SHOWN_LOOKAHEAD];
    json_read_string(c, given, std::min(sizeof given, size + SHOWN_LOOKAHEAD));
    fe_show_name(field, size, given);
}

static void top_member(json_cursor* c, const char* key, void* user) {
    const profile_reading* r = static_cast<const profile_reading*>(user);
    fe_profile* p = r->p;
    static const struct {
        const char* key;
        size_t offset, size;
        bool shown;
    } texts[] = {
        {"id", offsetof(fe_profile, id), sizeof p->id, false},
        {"title", offsetof(fe_profile, title), sizeof p->title, true},
        {"subtitle", offsetof(fe_profile, subtitle), sizeof p->subtitle, true},
        {"manufacturer", offsetof(fe_profile, manufacturer), sizeof p->manufacturer, true},
        {"rom_hint", offsetof(fe_profile, rom_hint), sizeof p->rom_hint, false},
    };
    for (const auto& t : texts)
        if (strcmp(key, t.key) == 0) {
            read_text(c, reinterpret_cast<char*>(p) + t.offset, t.size, t.shown && r->show);
            return;
        }
    static const struct {
        const char* key;
        json_member_fn member;
    } objects[] = {{"display", display_member}, {"features", features_member}, {"theme", theme_member}};
    for (const auto& o : objects)
        if (strcmp(key, o.key) == 0) {
            json_walk_object(c, o.member, p);
            return;
        }
    if (strcmp(key, "year") == 0) {
        if (json_peek(c) == '"') {
            read_text(c, p->year, sizeof p->year, r->show);
        } else {
            double v = json_read_number(c);
            if (!c->error) snprintf(p->year, sizeof p->year, "%d", int_part(v, 0));
        }
    } else if (strcmp(key, "players") == 0) {
        p->players = int_part(json_read_number(c), 0);
    } else {
        json_skip_value(c, 0);
    }
}

// Reads a profile's text; its shown texts are kept shown with `show`.
static int read_profile(fe_profile* p, const char* text, size_t length, bool show) {
    profile_clear(p);
    json_cursor c;
    json_begin(&c, text, length);
    profile_reading reading = {p, show};
    json_walk_object(&c, top_member, &reading);
    json_skip_ws(&c);
    if (!c.error && !json_at_end(&c)) json_fail(&c, "trailing data after the profile object");
    char error[sizeof p->error];
    if (c.error)
        snprintf(error, sizeof error, "line %d: %s", json_line(&c), c.message);
    else if (p->players > 8)
        snprintf(error, sizeof error, "players must be 1-8");
    else if (!(p->aspect >= 0 && p->aspect <= 4))
        snprintf(error, sizeof error, "display.aspect is out of range");
    else {
        p->ok = 1;
        return 1;
    }
    profile_clear(p);
    fe_copy_text(p->error, sizeof p->error, error);
    return 0;
}

int profile_parse(fe_profile* p, const char* text, size_t length) { return read_profile(p, text, length, false); }

int profile_load(fe_profile* p, const char* path) {
    size_t length = 0;
    char* text = static_cast<char*>(file_read_all(path, &length, FE_PROFILE_MAX_BYTES));
    if (!text) {
        profile_clear(p);
        if (length > FE_PROFILE_MAX_BYTES)
            file_too_large(p->error, sizeof p->error, "a profile", length, FE_PROFILE_MAX_BYTES);
        else
            fe_sentence(p->error, sizeof p->error, "cannot read %s", named(path).text());
        return 0;
    }
    int ok = read_profile(p, text, length, true);
    free(text);
    if (ok) fe_copy_text(p->path, sizeof p->path, path);
    return ok;
}

// ---- finding the file

// Joins folder and name into out; 1 when that names a regular file.
static int candidate(char* out, const char* folder, const char* name) {
    return path_join(out, FE_PATH_MAX, folder, name) && path_is_file(out);
}

const char* fe_profile_path_of(const fe_adapter* d, const char* given, char* out) {
    if (given) {
        fe_copy_text(out, FE_PATH_MAX, given);
        if (path_is_file(out)) return out;
        log_printf("--profile %s %s; searching the profile folders", named(given).text(),
                   access(out, F_OK) == 0 ? "is not a file" : "does not exist");
    }
    char name[300], folder[FE_PATH_MAX];
    snprintf(name, sizeof name, "%s.json", d->profile_id ? d->profile_id : d->id ? d->id : "");
    if (path_join(folder, sizeof folder, fe.data_dir, "profiles") && candidate(out, folder, name)) return out;
    char* base = SDL_GetBasePath();
    if (!base) return nullptr;
    const char* found = nullptr;
    if (path_join(folder, sizeof folder, base, "profiles") && candidate(out, folder, name)) {
        found = out;
    } else {
        int n = snprintf(folder, sizeof folder, "%s../share/%s/profiles", base, fe.app && fe.app->id ? fe.app->id : "");
        if (n > 0 && size_t(n) < sizeof folder && candidate(out, folder, name)) found = out;
    }
    SDL_free(base);
    return found;
}

const char* fe_profile_path(const char* given, char* out) { return fe_profile_path_of(fe.desc, given, out); }

// ---- applying a profile to the current version

static void merge_profile() {
    fe_adapter& d = fe.adapter;
    const fe_profile& p = fe.profile;
    if (p.title[0]) d.title = p.title;
    if (p.subtitle[0]) d.subtitle = p.subtitle;
    if (p.rom_hint[0]) d.rom_hint = p.rom_hint;
    if (p.aspect > 0) d.aspect = p.aspect;
    if (p.players > 0 && p.players != d.players)
        log_printf("profile asks for %d players; the adapter defines %d (adapter wins)", p.players, d.players);
    if (p.rotation >= 0) {
        if (p.rotation % 90 == 0)
            d.rotation = (p.rotation / 90) & 3;
        else
            log_printf("profile rotation %d is not a multiple of 90; ignored", p.rotation);
    }
}

static void negotiate_features() {
    const fe_adapter* d = fe.desc;
    int states = d->save_state && d->check_state && d->load_state;
    // ORDER fe_feature
    const int supported[FEATURE_COUNT] = {states, states, d->get_nvram && d->set_nvram, states, 1, 1, 1, 0};
    fe.feature_summary[0] = 0;
    for (int i = 0; i < FEATURE_COUNT; ++i) {
        int requested = fe.profile.ok ? fe.profile.features[i] : -1;
        fe.features[i] = supported[i] && requested != 0;
        const char* result = fe.features[i] ? "on" : supported[i] ? "off" : requested == 1 ? "unsupported" : "n/a";
        log_printf("feature %-14s requested=%s supported=%s -> %s", profile_feature_name(i),
                   requested < 0 ? "-" : requested ? "yes" : "no", supported[i] ? "yes" : "no", result);
        size_t len = strlen(fe.feature_summary);
        if (len <= 359)
            snprintf(fe.feature_summary + len, sizeof fe.feature_summary - len, "%s%s: %s", i ? ",  " : "",
                     profile_feature_name(i), result);
    }
}

void fe_profile_apply(const char* given) {
    const fe_adapter* d = fe.desc;
    memset(&fe.profile, 0, sizeof fe.profile);
    char path[FE_PATH_MAX];
    if (fe_profile_path(given, path)) {
        if (profile_load(&fe.profile, path)) {
            log_printf("profile: %s", named(path).text());
        } else {
            log_printf("profile %s rejected: %s (using adapter defaults)", named(path).text(), fe.profile.error);
            memset(&fe.profile, 0, sizeof fe.profile);
        }
    } else {
        log_printf("profile: none found for '%s' (using adapter defaults)",
                   d->profile_id ? d->profile_id : d->id ? d->id : "");
    }
    if (fe.profile.ok && fe.profile.id[0] && strcmp(fe.profile.id, d->id ? d->id : "") != 0) {
        log_printf("profile id '%s' does not match game '%s'; ignoring it", named(fe.profile.id).text(),
                   d->id ? d->id : "");
        memset(&fe.profile, 0, sizeof fe.profile);
    }
    if (fe.profile.ok) merge_profile();
    negotiate_features();
}

// ---- the gadgets that the features offer

int gadget_count() { return 3 + std::min(std::max(fe.desc->gadget_count, 0), int(FE_MAX_GAME_GADGETS)); }

bool fe_gadget_offered(int g) { return fe.features[g == 2 ? FEATURE_INPUT_DISPLAY : FEATURE_GADGETS] != 0; }

bool fe_gadgets_offered() { return fe.features[FEATURE_GADGETS] || fe.features[FEATURE_INPUT_DISPLAY]; }
