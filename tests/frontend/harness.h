// Runs the front-end in this process with the test game (or another
// application), SDL's dummy video
// and audio drivers, a private data folder and a private working folder; a
// script runs at the start of every loop turn to feed events and look at
// the state. With real_video and an X display (the layout tests run under
// Xvfb) the window is a real X11 window.
#pragma once

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frontend/fe_context.h"
#include "tests/frontend/test_game.h"
#include "tests/support/test_files.h"

struct harness {
    temp_dir home;
    // The working folder of every run: nothing the front-end finds may come
    // from the folder the tests were started in.
    temp_dir work;
    const fe_app* app;  // the application run: the test game unless given
    std::string data;   // the data folder the front-end settles on
    std::function<void(int turn)> script;
    int turn = 0;

    explicit harness(bool real_video = false, const fe_app* run_app = &test_game_app) : app(run_app) {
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
        std::string p = home / "tg.rom";
        write_text(p, "TGROM test image");
        return p;
    }

    int run(std::vector<std::string> args) {
        static harness* current;
        current = this;
        turn = 0;
        args.insert(args.begin(), "tavrel-testgame");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        fe_turn_hook = [] {
            harness* h = current;
            if (h->script) h->script(h->turn);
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
        int rc = frontend_run_app(app, int(args.size()), argv.data());
        fe_turn_hook = nullptr;
        if (had_cwd && chdir(cwd) != 0) return -1;
        return rc;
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
