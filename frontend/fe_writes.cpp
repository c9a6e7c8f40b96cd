// The files the front-end writes by itself (settings, NVRAM, the autosave):
// a failed write is told once while its failure lasts.
#include "frontend/fe_context.h"

// ORDER fe_write_kind
static const char* const write_failures[FE_WRITE_KINDS] = {"Settings save failed", "NVRAM save failed",
                                                           "Autosave failed"};

int fe_write_result(int kind, int ok, const char* path) {
    fe_write_alerts& w = fe.writes;
    if (ok) {
        w.failing[kind] = w.untold[kind] = 0;
        return 0;
    }
    if (w.failing[kind]) return 0;
    w.failing[kind] = w.untold[kind] = 1;
    fe_copy_text(w.path[kind], sizeof w.path[kind], path);
    return 1;
}

void fe_toast_write_failures() {
    if (fe.dialog.toast[0] && fe_now() <= fe.dialog.toast_until) return;
    fe_write_alerts& w = fe.writes;
    for (int k = 0; k < FE_WRITE_KINDS; ++k)
        if (w.untold[k]) {
            w.untold[k] = 0;
            fe_toast("%s: cannot write %s", write_failures[k], w.path[k]);
            return;
        }
}
