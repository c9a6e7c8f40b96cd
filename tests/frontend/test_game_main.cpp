// The front-end with the test game's descriptors in place of the PGM games.
#include "frontend/fe_run.h"
#include "tests/frontend/test_game.h"

int main(int argc, char** argv) { return frontend_run_app(&test_game_app, argc, argv); }
