// Process entry: the three PGM games as the versions of one application.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/pgm_app.h"
#include "frontend/fe_run.h"
#include "pgm/pgm_adapter.h"

int main(int argc, char** argv) {
    bool interpreter_arg = false;
    int n = 1;
    // --interpreter is taken out of the list; every other argument, --help included, moves down in
    // place for the front-end.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--interpreter") == 0) {
            interpreter_arg = true;
            force_interpreter = true;
            continue;
        }
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
            puts("Tavrel Recomp 0.1.0\n  --interpreter     run the 68000 program on the cycle-exact interpreter "
                 "instead of the recompiled code");
        argv[n++] = argv[i];
    }
    argc = n;
    // n never exceeds the original argc, so this stays inside the array.
    argv[argc] = nullptr;
    // Read only without the flag: an empty value or one starting with 0 means off.
    if (const char* v = getenv("TAVREL_INTERPRETER"))
        if (!interpreter_arg) force_interpreter = v[0] != 0 && v[0] != '0';

    int rc = frontend_run_app(pgm_app(), argc, argv);
    pgm_destroy_machine();
    return rc;
}
