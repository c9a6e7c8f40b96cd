// The front-end's entry, for the program's main and the test programs.
#pragma once

#include "host/game_descriptor.h"

// Runs the whole front-end for app; the result is the process exit status.
int frontend_run_app(const fe_app* app, int argc, char** argv);
