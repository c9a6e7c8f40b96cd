// The menu's state and the three ways of telling the user: the page stack,
// opening and closing the menu, toasts, confirmations and messages. These
// only set state (and release the game's inputs and pause the audio around
// the menu); the pages in ui/ draw them at the next loop turn.
#include <cstdarg>
#include <cstdio>

#include "frontend/fe_context.h"
#include "frontend/fe_draw.h"
#include "host/log.h"

static void reset_page_fx() {
    fe.menu.page_changed_at = fe_now();
    fe.menu.highlight_y = -1;
}

void fe_menu_open(int page) {
    fe.menu.menu_open = 1;
    fe.menu.depth = 1;
    fe.menu.pages[0] = page;
    reset_page_fx();
    if (page == PAGE_SAVE_STATE || page == PAGE_LOAD_STATE) fe.slots_rescan = 1;
    fe_release_inputs();
    fe_audio_flush();
    if (fe.audio_dev) SDL_PauseAudioDevice(fe.audio_dev, 1);
}

void fe_menu_close() {
    fe.menu.menu_open = 0;
    fe.menu.depth = 0;
    fe.suppress = 1;
    fe_release_inputs();
    fe.accum_ms = 0;
    fe.prev_tick = fe_now();
    if (fe.audio_dev) SDL_PauseAudioDevice(fe.audio_dev, 0);
}

void push_page(int page) {
    if (fe.menu.depth <= FE_STACK_MAX - 1) fe.menu.pages[fe.menu.depth++] = page;
    reset_page_fx();
}

void pop_page() {
    if (fe.menu.depth > 0) --fe.menu.depth;
    reset_page_fx();
}

int fe_top_page() { return fe.menu.depth > 0 ? fe.menu.pages[fe.menu.depth - 1] : PAGE_MAIN_MENU; }

void fe_menu_home() {
    fe.menu.depth = 1;
    fe.menu.pages[0] = PAGE_MAIN_MENU;
    reset_page_fx();
}

// A toast or a question is one sentence: a name from outside in it (a path,
// a file or folder name, a game's title) shows its control characters, so
// that the sentence keeps its line on the screen and in the log.
int fe_toast(const char* format, ...) {
    // Formatted whole, and cut to the toast's buffer so that a path or a
    // file name in it keeps its end; the log has it whole.
    char text[FE_PATH_MAX + 256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const fe_shown visible = shown(text);
    fe_toast_unlogged(visible.text());
    return log_printf("%s", visible.text());
}

void fe_toast_unlogged(const char* text) {
    ui_copy_fit(fe.dialog.toast, sizeof fe.dialog.toast, text);
    fe.dialog.toast_until = fe_now() + 2 * fe.perf_freq;
}

void fe_confirm(int kind, int value, const char* format, ...) {
    char text[FE_PATH_MAX + 256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fe_show_name(fe.dialog.confirm_text, sizeof fe.dialog.confirm_text, text);
    fe.dialog.confirm_kind = kind;
    fe.dialog.confirm_value = value;
    fe.menu.selected[PAGE_CONFIRM] = 1;
    push_page(PAGE_CONFIRM);
}

void fe_message(const char* title, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(fe.dialog.message_text, sizeof fe.dialog.message_text, format, ap);
    va_end(ap);
    fe_copy_text(fe.dialog.message_title, sizeof fe.dialog.message_title, title);
    log_printf("%s: %s", fe.dialog.message_title, fe.dialog.message_text);
    if (!fe.menu.menu_open)
        fe_menu_open(PAGE_MESSAGE);
    else
        push_page(PAGE_MESSAGE);
}
