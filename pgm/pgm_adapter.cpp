// The three game descriptors with the catalogue's identity, input, DIP and
// gadget tables. Emulation of the board is not built yet: every ROM set is
// refused with a sentence that says so, and nothing is ever loaded.
#include "pgm/pgm_adapter.h"
#include "pgm/pgm_games.h"

#include <cstdio>
#include <cstring>

bool force_interpreter = false;

namespace {

#define PGM_INPUTS(P, D1, D2)                                                   \
    {P "p1_up", "P1 Up", 1, 0x000001, 82, -1, 11, 0},                           \
    {P "p1_down", "P1 Down", 1, 0x000002, 81, -1, 12, 0},                       \
    {P "p1_left", "P1 Left", 1, 0x000004, 80, -1, 13, 0},                       \
    {P "p1_right", "P1 Right", 1, 0x000008, 79, -1, 14, 0},                     \
    {P "p1_b1", "P1 Button A", 1, 0x000010, 29, -1, 0, 0},                      \
    {P "p1_b2", "P1 Button B", 1, 0x000020, 27, -1, 1, 0},                      \
    {P "p1_b3", "P1 Button C", 1, 0x000040, 6, -1, 2, 0},                       \
    D1                                                                          \
    {P "p1_start", "P1 Start", 1, 0x000080, 40, 30, 6, 0},                      \
    {P "p2_up", "P2 Up", 2, 0x000100, 12, -1, 11, 0},                           \
    {P "p2_down", "P2 Down", 2, 0x000200, 14, -1, 12, 0},                       \
    {P "p2_left", "P2 Left", 2, 0x000400, 13, -1, 13, 0},                       \
    {P "p2_right", "P2 Right", 2, 0x000800, 15, -1, 14, 0},                     \
    {P "p2_b1", "P2 Button A", 2, 0x001000, 9, -1, 0, 0},                       \
    {P "p2_b2", "P2 Button B", 2, 0x002000, 10, -1, 1, 0},                      \
    {P "p2_b3", "P2 Button C", 2, 0x004000, 11, -1, 2, 0},                      \
    D2                                                                          \
    {P "p2_start", "P2 Start", 2, 0x008000, 31, -1, 6, 0},                      \
    {P "coin1", "Coin 1", 1, 0x010000, 34, -1, 4, 5},                           \
    {P "coin2", "Coin 2", 2, 0x020000, 35, -1, 4, 5},                           \
    {P "test", "Test Key", 0, 0x040000, 59, -1, -1, 0},                         \
    {P "service", "Service Key", 0, 0x080000, 38, -1, -1, 5}

#define BUTTON_D(P, N, PL, BIT, KEY) {P "p" #N "_b4", "P" #N " Button D", PL, BIT, KEY, -1, 3, 0},

const fe_input inputs_tav[20] = {PGM_INPUTS("tav_", , )};
const fe_input inputs_tarr[22] = {
    PGM_INPUTS("tarr_", BUTTON_D("tarr_", 1, 1, 0x100000, 25), BUTTON_D("tarr_", 2, 2, 0x200000, 23))};
const fe_input inputs_crv[22] = {
    PGM_INPUTS("crv_", BUTTON_D("crv_", 1, 1, 0x100000, 25), BUTTON_D("crv_", 2, 2, 0x200000, 23))};

const fe_dip dips[1] = {
    {"service_mode", "Service Mode (SW1:1)", 0, 0x0001, 0x0001, 2, {{"Off", 0x0001}, {"On", 0x0000}}},
};

int pgm_gadget_version(char*, size_t) { return 0; }
int pgm_gadget_native(char*, size_t) { return 0; }

const fe_gadget gadgets[2] = {
    {"version", "Current Game", pgm_gadget_version},
    {"native", "Recompiled Code", pgm_gadget_native},
};

int refuse(const char* path, char* err, size_t errsize) {
    (void)path;
    snprintf(err, errsize, "Emulation of the PGM board is not built yet, so no ROM set can be loaded.");
    return 0;
}

void pgm_unload() {}
void pgm_reset() {}
void pgm_set_dips(const uint16_t*) {}
void pgm_set_inputs(uint32_t) {}
int pgm_run_frame(int16_t*, int* frames, char* err, size_t errsize) {
    *frames = 0;
    snprintf(err, errsize, "Emulation of the PGM board is not built yet.");
    return 1;
}
void pgm_get_frame32(uint32_t* pixels) { memset(pixels, 0, 448 * 224 * 4); }

}  // namespace

fe_adapter* build_pgm_adapter(fe_adapter* d, int game) {
    const game_info& g = *game_info_at(game == 0 ? 0 : game == 1 ? 1 : 2);
    memset(d, 0, sizeof *d);
    d->id = g.id;
    d->title = g.title;
    d->subtitle = "IGS PGM - 68000 program recompiled to native code";
    d->description = g.description;
    d->rom_hint = g.archive;
    d->width = 448;
    d->height = 224;
    d->aspect = 4.0 / 3.0;
    d->rotation = 3;
    d->fps = 59.18560606060606;
    d->sample_rate = 33075.0;
    d->max_audio_frames = 4096;
    d->dip_banks = 1;
    d->players = 2;
    d->inputs = g.index == 0 ? inputs_tav : g.index == 1 ? inputs_tarr : inputs_crv;
    d->input_count = g.index == 0 ? 20 : 22;
    d->dips = dips;
    d->dip_count = 1;
    d->gadgets = gadgets;
    d->gadget_count = 2;
    d->check_rom = refuse;
    d->load_rom = refuse;
    d->unload = pgm_unload;
    d->reset = pgm_reset;
    d->set_dips = pgm_set_dips;
    d->set_inputs = pgm_set_inputs;
    d->run_frame = pgm_run_frame;
    d->get_frame32 = pgm_get_frame32;
    d->runtime_version = "0.1.0";
    d->profile_id = g.id;
    return d;
}

void pgm_release_machine() {}
