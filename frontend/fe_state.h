// The save-state slots (fe_state.cpp): the ten slots and the autosave, files
// of the current version and ROM. Saving, loading and the slot table are
// declared with the other services in fe_context.h.
#pragma once

// The slot file of slot n (0 the autosave) in a buffer of FE_PATH_MAX bytes;
// the slot folder is created when it is missing.
void fe_slot_path(int n, char* path);
