// What a game asks the front-end without linking it: the ROM path of a version.
#include "host/game_descriptor.h"

const char* (*fe_rom_path_source)(const char* id) = nullptr;

const char* fe_version_rom_path(const char* id) { return fe_rom_path_source ? fe_rom_path_source(id) : ""; }
