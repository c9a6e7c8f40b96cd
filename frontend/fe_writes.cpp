// The files the front-end writes by itself (settings, NVRAM, the autosave):
// a failed write is told once while its failure lasts, and a file that was
// not taken when it was read is moved aside whole before it is first
// written over, so that what the player had is never lost; a value the
// settings could not keep is told when the toast line is free.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/fe_context.h"
#include "host/log.h"

// ORDER fe_write_kind
static const char* const write_failures[FE_WRITE_KINDS] = {"Settings save failed", "NVRAM save failed",
                                                           "Autosave failed"};
// ORDER fe_write_kind
static const char* const kept_files[FE_WRITE_KINDS] = {"Settings file not read", "NVRAM file not used",
                                                       "Autosave not read"};

// Marks a failure of `kind` that begins for its toast; 1 when it begins.
static int write_failed(int kind, const char* path, int not_moved, const char* what) {
    fe_write_alerts& w = fe.writes;
    if (w.failing[kind]) return 0;
    w.failing[kind] = w.untold[kind] = 1;
    w.not_moved[kind] = not_moved;
    fe_copy_text(w.path[kind], sizeof w.path[kind], path);
    if (what && *what)
        fe_fit_sentence_marked(w.what[kind], sizeof w.what[kind], what);
    else
        snprintf(w.what[kind], sizeof w.what[kind], "cannot write %s", named(path).text());
    return 1;
}

int fe_write_result(int kind, int ok, const char* path, const char* what) {
    fe_write_alerts& w = fe.writes;
    if (ok) {
        w.failing[kind] = w.untold[kind] = 0;
        return 0;
    }
    return write_failed(kind, path, 0, what);
}

void fe_write_untaken(int kind, const char* path, const char* why) {
    fe_write_alerts& w = fe.writes;
    fe_copy_text(w.untaken[kind], sizeof w.untaken[kind], path);
    fe_copy_text(w.untaken_why[kind], sizeof w.untaken_why[kind], why);
}

int fe_keep_untaken(int kind, const char* path) {
    fe_write_alerts& w = fe.writes;
    if (!w.untaken[kind][0] || strcmp(w.untaken[kind], path) != 0) return 1;
    // Removed since it was read: nothing is left to keep.
    if (!path_exists(path)) {
        w.untaken[kind][0] = 0;
        return 1;
    }
    // The autosave's ".bak" is the copy each save makes of the one before.
    char kept[FE_PATH_MAX];
    if (!file_keep_aside(path, kept, sizeof kept, kind == WRITE_AUTOSAVE ? 1 : 0)) {
        int err = errno;
        if (write_failed(kind, path, 1, nullptr))
            log_printf("%s not written over, as it could not be moved aside: %s", named(path).text(), strerror(err));
        return 0;
    }
    log_printf("%s moved to %s: %s", named(path).text(), named(kept).text(), w.untaken_why[kind]);
    fe_copy_text(w.kept[kind], sizeof w.kept[kind], kept);
    w.untaken[kind][0] = 0;
    return 1;
}

void fe_write_unkept(int unkept, const char* sentence) {
    if (unkept < 0 || unkept >= FE_UNKEPT_VALUES) return;
    log_printf("%s", sentence);
    fe_fit_sentence_marked(fe.writes.unkept_untold[unkept], sizeof fe.writes.unkept_untold[unkept], sentence);
}

void fe_toast_write_failures() {
    if (fe.dialog.toast[0] && fe_now() <= fe.dialog.toast_until) return;
    fe_write_alerts& w = fe.writes;
    for (int k = 0; k < FE_WRITE_KINDS; ++k)
        if (w.kept[k][0]) {
            fe_toast("%s; kept as %s", kept_files[k], named(w.kept[k]).text());
            w.kept[k][0] = 0;
            return;
        }
    for (int k = 0; k < FE_WRITE_KINDS; ++k)
        if (w.untold[k]) {
            w.untold[k] = 0;
            if (w.not_moved[k])
                fe_toast("%s: %s was not used and cannot be moved aside", write_failures[k], named(w.path[k]).text());
            else
                fe_toast("%s: %s", write_failures[k], w.what[k]);
            return;
        }
    for (char* untold : w.unkept_untold)
        if (untold[0]) {
            fe_toast_unlogged(untold);
            untold[0] = 0;
            return;
        }
}
