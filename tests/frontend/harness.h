// Runs the front-end in this process with the test game (or another
// application), SDL's dummy video
// and audio drivers, a private data folder and a private working folder; a
// script runs at the start of every loop turn to feed events and look at
// the state. With real_video and an X display (the layout tests run under
// Xvfb) the window is a real X11 window. After every run each line of
// frontend.log and of what the run wrote on the standard error must begin
// with its time stamp: a name from outside that a sentence did not show
// would have begun a line of its own.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frontend/fe_context.h"
#include "host/files.h"
#include "tests/frontend/test_game.h"
#include "tests/support/test_files.h"

// A name from outside (a path in the test's folders) as the front-end's
// sentences show it: its line feeds as "\n" (fe_show_name).
inline std::string as_shown(const std::string& name) { return shown(name.c_str()).text(); }

// The lines of a log that do not begin with a time stamp "[HH:MM:SS] ".
inline std::vector<std::string> lines_without_stamp(const std::string& text) {
    std::vector<std::string> bad;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.size() < 11 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line.compare(9, 2, "] ") != 0)
            bad.push_back(line);
        at = end + 1;
    }
    return bad;
}

// A failed check for each line of `text` (the log or the standard error of
// a run) without its time stamp, naming the line. A message dialog is logged
// as "<title>: <text>" with the line feeds between its paragraphs (and the
// one before the log's path in "The log has details:"), so the lines of
// each text in `dialogs` ("<title>: <text>", as the run showed them) are
// taken as the one entry they are; a name inside a dialog is checked by the
// dialog's own tests.
inline void expect_every_line_stamped(const std::string& what, std::string text,
                                      const std::vector<std::string>& dialogs) {
    const std::string whole = text;
    for (const std::string& d : dialogs) {
        if (d.find('\n') == std::string::npos) continue;
        for (size_t at; (at = text.find("] " + d + "\n")) != std::string::npos;)
            text.replace(at, d.size() + 3, "] (a dialog)\n");
    }
    for (const std::string& line : lines_without_stamp(text)) {
        // The stamped line it follows, for where it stands.
        const size_t at = whole.find("\n" + line + "\n"), from = at == std::string::npos ? 0 : whole.rfind("\n[", at);
        const std::string before = at == std::string::npos ? "" : whole.substr(from + 1, at - from - 1);
        ADD_FAILURE() << "a line of " << what << " without its time stamp: \"" << line << "\", after:\n" << before;
    }
}

// What the process writes on its standard error while caught: kept in a
// file of its own, then written on to where the standard error went before.
class stderr_catch {
    FILE* file = tmpfile();
    int saved = -1;

public:
    stderr_catch() {
        fflush(stderr);
        saved = dup(2);
        if (!file || saved < 0 || dup2(fileno(file), 2) < 0) ADD_FAILURE() << "the standard error cannot be caught";
    }
    // What was written since, passed on.
    std::string end() {
        fflush(stderr);
        std::string text;
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
            saved = -1;
        }
        if (file) {
            rewind(file);
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
            fclose(file);
            file = nullptr;
        }
        if (!text.empty() && write(2, text.data(), text.size()) < 0) {
        }
        return text;
    }
    ~stderr_catch() { end(); }
    stderr_catch(const stderr_catch&) = delete;
    stderr_catch& operator=(const stderr_catch&) = delete;
};

struct harness {
    // The home and the working folder are named with a line feed, as the
    // front-end's test programs name their folders (test_files.h).
    temp_dir home;
    // The working folder of every run: nothing the front-end finds may come
    // from the folder the tests were started in.
    temp_dir work;
    // The one plain folder: the games' ROM files (rom()), whose paths
    // settings.ini must remember from run to run, which it cannot for a path
    // with a line feed (told as not remembered, and checked so by
    // PgmFrontend.AROMPathSettingsCannotHoldIsToldAndNeverRememberedAsAnother).
    temp_dir roms{temp_dir::plain};
    const fe_app* app;  // the application run: the test game unless given
    std::string data;   // the data folder the front-end settles on
    std::function<void(int turn)> script;
    int turn = 0;
    std::vector<std::string> dialogs;  // "<title>: <text>" of each message dialog the last run showed

    // A test whose data folder's paths settings.ini must remember names its
    // home plain (home_naming), and says why.
    explicit harness(bool real_video = false, const fe_app* run_app = &test_game_app,
                     temp_dir::naming home_naming = temp_dir::as_the_program_names)
        : home(home_naming), app(run_app) {
        setenv("HOME", home.path.c_str(), 1);
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        const char* display = getenv("DISPLAY");
        setenv("SDL_VIDEODRIVER", real_video && display && *display ? "x11" : "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("TG_FAIL_AT");
        unsetenv("TG_TRACE");
        data = home.path + "/Halvorine/" + app->name;
    }

    std::string rom() {
        std::string p = roms / "tg.rom";
        write_text(p, "TGROM test image");
        return p;
    }

    int run(std::vector<std::string> args) {
        static harness* current;
        current = this;
        turn = 0;
        dialogs.clear();
        args.insert(args.begin(), "tavrel-testgame");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        fe_turn_hook = [] {
            harness* h = current;
            h->note_dialog();
            if (h->script) h->script(h->turn);
            h->note_dialog();
            ++h->turn;
            // A safety net for a run that would never end. A game running
            // towards its --frames limit ends by itself; where presenting does
            // not wait for the display (the dummy driver) the loop turns many
            // times a frame, so such a run only gets the far larger net.
            bool bounded = fe.running && fe.frame_limit != 0 && !fe.paused && !fe.menu.menu_open;
            if (h->turn > (bounded ? 1000000 : 5000)) {
                SDL_Event q{};
                q.type = SDL_QUIT;
                SDL_PushEvent(&q);
            }
        };
        char cwd[4096];
        bool had_cwd = getcwd(cwd, sizeof cwd) != nullptr;
        if (chdir(work.path.c_str()) != 0) return -1;
        stderr_catch err;
        int rc = frontend_run_app(app, int(args.size()), argv.data());
        fe_turn_hook = nullptr;
        note_dialog();
        expect_every_line_stamped("the standard error", err.end(), dialogs);
        if (path_is_file((data + "/frontend.log").c_str())) expect_every_line_stamped("frontend.log", log(), dialogs);
        if (had_cwd && chdir(cwd) != 0) return -1;
        return rc;
    }

    // The message dialog showing (or last shown), once.
    void note_dialog() {
        const std::string dialog = std::string(fe.dialog.message_title) + ": " + fe.dialog.message_text;
        if (fe.dialog.message_text[0] && std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end())
            dialogs.push_back(dialog);
    }

    std::string log() const { return read_text(data + "/frontend.log"); }
    std::string settings() const { return read_text(data + "/settings.ini"); }
};

inline void push_key(int scancode, bool repeat = false, int mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = Uint16(mod);
    e.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&e);
}

inline void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// The toast showing now ("-": none), after which the toast line is free for
// the next one.
inline std::string take_toast() {
    std::string shown = fe.dialog.toast[0] && fe_now() <= fe.dialog.toast_until ? fe.dialog.toast : "-";
    fe.dialog.toast_until = 0;
    return shown;
}

// A script for a run that only starts and ends: the toast of each of its
// three turns into `seen`, and the volume in use at the first into `volume`.
inline std::function<void(int)> watch_the_start(std::vector<std::string>& seen, int& volume) {
    return [&seen, &volume](int turn) {
        seen.push_back(take_toast());
        if (turn == 0) volume = fe.set.volume;
        if (turn == 2) push_quit();
    };
}

// A settings.ini of exactly `size` bytes as a player might keep it: `body`
// (sections and keys) among many lines of notes.
inline std::string hand_edited_settings(const std::string& body, size_t size) {
    const std::string note = "# A note kept beside the settings, one of many written by hand.\n";
    std::string text = "# My settings.\n" + body;
    while (text.size() + note.size() < size) text += note;
    if (text.size() < size) text += std::string(size - text.size() - 1, '#') + "\n";
    return text;
}
