// The front-end's state record, its clock and the test harnesses' hooks.
#include "frontend/fe_context.h"

fe_context fe;
void (*fe_turn_hook)() = nullptr;
void (*fe_row_hook)(int page, int index, const char* label, const char* value, int enabled, const char* hint) = nullptr;

uint64_t fe_now() { return SDL_GetPerformanceCounter(); }
