// The menu's state and the three ways of telling the user: the page stack,
// opening and closing the menu, toasts, confirmations and messages. These
// only set state (and release the game's inputs and pause the audio around
// the menu); the pages in ui/ draw them at the next loop turn.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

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
// that the sentence keeps its line on the screen and in the log. A name
// given as named() loses its middle where the sentence is too long for its
// buffer; the log has it whole.
int fe_toast(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string line = fe_show_words(fe_vformat(format, ap).c_str());
    va_end(ap);
    fe_toast_unlogged(line.c_str());
    return log_printf("%s", line.c_str());
}

void fe_toast_unlogged(const char* text) {
    // Formatted whole, and cut to the toast's buffer: a name given as
    // named() loses its middle, and in any other text a path or a file name
    // keeps its end.
    if (strchr(text, FE_NAME_OPEN))
        fe_fit_sentence(fe.dialog.toast, sizeof fe.dialog.toast, text);
    else
        ui_copy_fit(fe.dialog.toast, sizeof fe.dialog.toast, text);
    fe.dialog.toast_until = fe_now() + 2 * fe.perf_freq;
}

void fe_confirm(int kind, int value, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = fe_vformat(format, ap);
    va_end(ap);
    fe_fit_sentence(fe.dialog.confirm_text, sizeof fe.dialog.confirm_text, text.c_str(), 1);
    fe.dialog.confirm_kind = kind;
    fe.dialog.confirm_value = value;
    fe.menu.selected[PAGE_CONFIRM] = 1;
    push_page(PAGE_CONFIRM);
}

// A message's paragraphs stand as they are given; a name in it given as
// named() shows its control characters, and loses its middle where the
// message is too long for its buffer or its paragraphs for the window. The
// log has it whole.
void fe_message(const char* title, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = fe_vformat(format, ap);
    va_end(ap);
    fe_fit_sentence(fe.dialog.message_text, sizeof fe.dialog.message_text, text.c_str());
    fe_fit_sentence_marked(fe.dialog.message_marked, sizeof fe.dialog.message_marked, text.c_str());
    fe_copy_text(fe.dialog.message_title, sizeof fe.dialog.message_title, title);
    log_printf("%s: %s", fe.dialog.message_title, text.c_str());
    if (!fe.menu.menu_open)
        fe_menu_open(PAGE_MESSAGE);
    else
        push_page(PAGE_MESSAGE);
}
