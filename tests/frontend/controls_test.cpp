// The Controls, Hotkeys and Player Controllers pages with the capture
// dialog, and game controllers: virtual ones from SDL's virtual joystick
// driver are plugged in, pressed and pulled out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/fe_compose.h"
#include "frontend/fe_draw.h"
#include "tests/frontend/menu_script.h"

namespace {

using rows_t = std::vector<std::string>;

// The test's window never has the keyboard focus, and without the focus the
// front-end's hint has SDL drop controller input; the environment wins over
// that hint for the tests that press controller buttons.
struct pads_without_focus {
    // setenv's last argument overwrites any value already set. Each test declares this object
    // before its harness, so the variable is set before the harness runs and is removed only after
    // the harness is destroyed.
    pads_without_focus() { setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1); }
    // The variable is removed, not set back to an earlier value, so later tests see none.
    ~pads_without_focus() { unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"); }
};

// Plugs in a virtual game controller; returns its instance id.
SDL_JoystickID plug_pad(const char* name) {
    // Value-initialising the description leaves every field not set below at zero or null.
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The game-controller type lets the pad be reached through SDL's game controller calls as well
    // as the joystick ones.
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit per axis and per button: with n axes the mask has its n low bits set, e.g. 6 axes
    // give 0x3F.
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.name = name;
    // SDL returns the new device index, or a negative value on failure; EXPECT reports the failure
    // and lets the test go on.
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    // Tests keep the instance id because device indices shift when another pad is removed, while
    // an instance id stays with its device.
    return SDL_JoystickGetDeviceInstanceID(index);
}

// Detaching takes a device index, so the current indices are searched for the one whose instance
// id matches.
void unplug_pad(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            EXPECT_EQ(SDL_JoystickDetachVirtual(i), 0);
        }
}

// The front-end opened the controller when it was plugged in; the virtual
// state is read at the next event poll.
void pad_button(SDL_JoystickID id, int button, bool down) {
    // A null result means the pad is not open; ASSERT then ends this helper early, and the
    // enclosing test is marked failed.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
}

void pad_axis(SDL_JoystickID id, int axis, int value) {
    SDL_Joystick* j = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(j, nullptr);
    // The value is cut to Sint16, so callers keep it within -32768..32767; the tests use values
    // such as 9831 and -9831.
    SDL_JoystickSetVirtualAxis(j, axis, Sint16(value));
}

// Each search restarts one character past the last match, so overlapping matches are counted; an
// empty needle matches at every position, giving text.size() + 1.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The texts the capture dialog shows this turn.
std::vector<std::string> capture_texts() {
    // Recording is on for exactly one output pass, so the boxes read below are the ones drawn this
    // turn.
    draw_record(1);
    fe_draw_output();
    draw_record(0);
    std::vector<std::string> out;
    const drawn_box* box = nullptr;
    // Only texts drawn after the "capture" panel and lying wholly inside it are kept: with the
    // panel at x = 100, w = 200, a text at x = 150, w = 60 ends at 210 <= 300 and is kept.
    for (int i = 0; i < drawn_box_count(); ++i) {
        const drawn_box& b = drawn_boxes()[i];
        if (b.kind == DRAWN_PANEL && std::string(b.text) == "capture") box = &b;
        if (box && b.kind == DRAWN_TEXT && b.x >= box->x && b.y >= box->y && b.x + b.w <= box->x + box->w &&
            b.y + b.h <= box->y + box->h)
            out.push_back(b.text);
    }
    // The result is empty if no capture panel was drawn.
    return out;
}

// The script only queues steps; m.run performs them with the front-end running, and the snapshots
// it fills are checked afterwards. A row reads "name=key / alternate   |   controller part", with
// "-" for an empty part.
TEST(ControlsPage, CaptureStoresKeyAlternateAndPadDeleteClearsTimeoutAndEscapeKeepRestoreResets) {
    pads_without_focus focus;
    harness h;
    std::string rom = h.rom();
    menu_script m;
    // Stays -1 until the script's first step plugs in the pad.
    SDL_JoystickID pad = -1;
    rows_t first, after_key, after_alt, after_pad, after_delete, after_timeout, after_escape, after_restore;
    std::vector<std::string> dialog;
    // The snapshot step captures `out` by reference, so the vector is filled when the step runs,
    // not when it is queued.
    auto a_row = [&](rows_t& out) { m.then([&] { out = m.shown(); }); };
    m.then([&] { pad = plug_pad("Test Pad"); });
    m.press("Controller Settings");
    a_row(first);
    m.press("Button A");  // capture the key
    m.then([&] { dialog = capture_texts(); });
    m.key(SDL_SCANCODE_F);
    a_row(after_key);
    m.press("Button A", {SDL_SCANCODE_RIGHT});  // the alternate key
    m.key(SDL_SCANCODE_G);
    a_row(after_alt);
    m.press("Button A", {SDL_SCANCODE_TAB});  // the controller part
    m.key(SDL_SCANCODE_H);                    // keys do not answer it
    m.then([&] { pad_button(pad, SDL_CONTROLLER_BUTTON_X, true); });
    // One turn passes so the event poll sees the virtual button.
    m.wait(1);
    a_row(after_pad);
    // Released so the X button is not still held during later steps.
    m.then([&] { pad_button(pad, SDL_CONTROLLER_BUTTON_X, false); });
    m.press("Button B", {SDL_SCANCODE_DELETE});
    a_row(after_delete);
    m.press("Coin");
    // Moving the start back by six seconds' worth of performance-counter ticks puts it past the 5
    // s wait, so the next turn times the capture out without real waiting.
    m.then([] { fe.dialog.capture_started -= 6 * fe.perf_freq; });  // left alone for 6 s
    m.wait(1);
    a_row(after_timeout);
    m.press("Coin");
    m.key(SDL_SCANCODE_ESCAPE);  // cancels
    a_row(after_escape);
    m.key(SDL_SCANCODE_ESCAPE);  // Back saves
    // Button A saves as scancodes F = 9 and G = 10 and controller button X = 2; the cleared Button
    // B saves -1 for all three parts.
    m.then(
        [&] { EXPECT_NE(h.settings().find("\ntg_a = 9,10,2\ntg_b = -1,-1,-1\n"), std::string::npos) << h.settings(); });
    m.press("Controller Settings");
    m.press("Restore Default Controls");
    m.key(SDL_SCANCODE_LEFT);  // Yes
    m.key(SDL_SCANCODE_RETURN);
    a_row(after_restore);
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);

    EXPECT_EQ(first, (rows_t{"Quick Menu (controller)=Back + Start", "Hotkeys", "Player Controllers",
                             "Stick Dead Zone=30%", "Button A=Z / -   |   A", "Button B=X / 1   |   B",
                             "Coin=5 / -   |   Back", "P2 Start=2 / -   |   Start", "Restore Default Controls"}));
    EXPECT_EQ(dialog, (std::vector<std::string>{"Press a key for", "Button A", "Waiting 5 s  -  Esc cancels"}));
    EXPECT_EQ(after_key.at(4), "Button A=F / -   |   A");
    EXPECT_EQ(after_alt.at(4), "Button A=F / G   |   A");
    EXPECT_EQ(after_pad.at(4), "Button A=F / G   |   X");
    EXPECT_EQ(after_delete.at(5), "Button B=- / -   |   -");
    EXPECT_EQ(after_timeout.at(6), "Coin=5 / -   |   Back");
    EXPECT_EQ(after_escape.at(6), "Coin=5 / -   |   Back");
    // Restoring brings back the first snapshot, including the rows for Button A and Button B
    // changed above.
    EXPECT_EQ(after_restore, first);
    EXPECT_NE(h.log().find("] Default controls restored\n"), std::string::npos);
}

// Escape can be bound to the Quick Menu, so this capture cannot end on Escape and its dialog says
// to wait instead.
TEST(ControlsPage, QuickMenuCaptureStoresEscapeAndSaysHowItEnds) {
    harness h;
    menu_script m;
    std::vector<std::string> dialog_key, dialog_pad;
    rows_t stored;
    m.press("Controller Settings");
    m.press("Hotkeys");
    m.press("Quick Menu");
    m.key(SDL_SCANCODE_F1);
    m.press("Quick Menu");
    m.then([&] {
        // The F1 capture has been stored; pressing the row again opens a fresh capture whose
        // dialog is recorded.
        EXPECT_EQ(fe.hotkeys[HK_MENU].key, SDL_SCANCODE_F1);
        dialog_key = capture_texts();
    });
    m.key(SDL_SCANCODE_ESCAPE);  // stored, not a cancel
    m.press("Quick Menu", {SDL_SCANCODE_TAB});
    m.then([&] { dialog_pad = capture_texts(); });
    m.key(SDL_SCANCODE_ESCAPE);  // ignored while a controller part is asked for
    m.then([&] {
        // Escape was ignored, so the capture page is still on top; it is then timed out the same
        // way as in the previous test.
        EXPECT_EQ(fe_top_page(), PAGE_CAPTURE);
        fe.dialog.capture_started -= 6 * fe.perf_freq;
    });
    m.wait(1);
    m.press("Screenshot");
    m.key(SDL_SCANCODE_F2);
    m.then([&] { stored = m.shown(); });
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    EXPECT_EQ(dialog_key.at(2), "Waiting 5 s  -  let it run out to cancel");
    EXPECT_EQ(dialog_pad.at(0), "Press a controller button or move a stick for");
    EXPECT_EQ(dialog_pad.at(2), "Waiting 5 s  -  let it run out to cancel");
    // The Quick Menu row shows the Escape stored above, and Screenshot shows F2.
    EXPECT_EQ(stored, (rows_t{"Quick Menu=Escape / -   |   -", "Quick Save=F5 / -   |   -", "Quick Load=F9 / -   |   -",
                              "Previous Slot=F6 / -   |   -", "Next Slot=F7 / -   |   -", "Screenshot=F2 / -   |   -",
                              "Toggle Fullscreen=F11 / -   |   -", "Rewind (hold)=Backspace / -   |   -",
                              "Pause=Pause / P   |   -", "Toggle FPS=F10 / -   |   -", "Reset Game=F3 / -   |   -"}));
}

TEST(ControlsPage, SteppingRowsKeepTheirLimits) {
    harness h;
    menu_script m;
    rows_t low, high, combo;
    m.press("Controller Settings");
    m.press("Stick Dead Zone", {SDL_SCANCODE_LEFT});
    // Seven presses left and then eighteen right press toward each end of the range, so the rows
    // show where stepping stops: 5% and 90%.
    for (int i = 0; i < 6; ++i) m.key(SDL_SCANCODE_LEFT);
    m.then([&] { low = m.shown(); });
    for (int i = 0; i < 18; ++i) m.key(SDL_SCANCODE_RIGHT);
    m.then([&] { high = m.shown(); });
    // The combination row cycles: left to L3 + R3, Return on to Back + Start, then left again.
    m.press("Quick Menu (controller)", {SDL_SCANCODE_LEFT});  // from Back + Start to L3 + R3
    m.key(SDL_SCANCODE_RETURN);                               // and on to Back + Start
    m.key(SDL_SCANCODE_LEFT);
    m.then([&] { combo = m.shown(); });
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    EXPECT_EQ(low.at(3), "Stick Dead Zone=5%");
    EXPECT_EQ(high.at(3), "Stick Dead Zone=90%");
    EXPECT_EQ(combo.at(0), "Quick Menu (controller)=L3 + R3");
}

// Nine pads are plugged in but eight are opened and listed, so the ninth gets no controller line
// in the log.
TEST(Controllers, HotPlugToastsEightAtMostPlayersCombosDeadZoneAndStickAsDPad) {
    pads_without_focus focus;
    harness h;
    std::string rom = h.rom();
    menu_script m;
    std::vector<SDL_JoystickID> pads;
    int opened = 0;
    rows_t players, players_unplugged;
    std::vector<int> menu_after;  // menu open after each combination attempt
    std::vector<int> pressed;
    m.then([&] {
        for (int i = 0; i < 9; ++i) pads.push_back(plug_pad(("Pad " + std::to_string(i + 1)).c_str()));
    });
    m.wait(1);
    // Read one turn later, after the connection events have been handled.
    m.then([&] { opened = fe.pad_count; });
    m.press("Controller Settings");
    m.press("Player Controllers");
    m.press("Player 2", {SDL_SCANCODE_RIGHT});  // controller 3
    m.then([&] { players = m.shown(); });
    // pads[2] is Pad 3, chosen for Player 2 above, and pads[8] is the ninth pad; the comma
    // operator unplugs them in that order.
    m.then([&] { unplug_pad(pads[2]), unplug_pad(pads[8]); });
    m.wait(1);
    m.then([&] { players_unplugged = m.shown(); });
    m.key(SDL_SCANCODE_ESCAPE);
    m.key(SDL_SCANCODE_ESCAPE);
    m.press("Start Game");
    // Back on the first controller and Start on the second: no menu.
    m.then([&] {
        pad_button(pads[0], SDL_CONTROLLER_BUTTON_BACK, true);
        pad_button(pads[1], SDL_CONTROLLER_BUTTON_START, true);
    });
    m.wait(1);
    m.then([&] { menu_after.push_back(fe.menu.menu_open); });
    m.then([&] { pad_button(pads[0], SDL_CONTROLLER_BUTTON_START, true); });  // now both on one
    m.wait(1);
    m.then([&] {
        // The second entry is 1 only when the menu is open with the paused page on top.
        menu_after.push_back(fe.menu.menu_open && fe_top_page() == PAGE_PAUSED);
        // All buttons on both pads are released so nothing stays held into the stick checks.
        for (int b : {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}) {
            pad_button(pads[0], b, false);
            pad_button(pads[1], b, false);
        }
    });
    m.wait(1);
    // The dead zone (30 %: threshold 9,830) and the stick standing in for
    // the D-pad of a player's input, not of a shared one.
    m.then([&] {
        // Updating straight away makes the new axis value visible without waiting for the next
        // event poll.
        auto with_x = [&](int x) {
            pad_axis(pads[0], SDL_CONTROLLER_AXIS_LEFTX, x);
            SDL_GameControllerUpdate();
        };
        // The three fields are key, alternate key and controller part, with -1 for none; the
        // controller code 100 + 2 * axis + 1 gives 101 for LEFTX, which is axis 0.
        fe_binding right_axis{-1, -1, 100 + 2 * SDL_CONTROLLER_AXIS_LEFTX + 1};
        fe_binding dpad_left{-1, -1, SDL_CONTROLLER_BUTTON_DPAD_LEFT};
        // Key 600 lies past the 512-entry key array passed below, and the expected result for it
        // is 0.
        fe_binding far_key{600, -1, -1};
        uint8_t keys[512] = {};
        // At 9,830, the threshold itself, the axis does not count; at 9,831 it does, so only
        // values past the threshold press.
        with_x(9830);
        pressed.push_back(fe_binding_pressed(&right_axis, 1, keys));
        with_x(9831);
        pressed.push_back(fe_binding_pressed(&right_axis, 1, keys));
        with_x(-9831);
        pressed.push_back(fe_binding_pressed(&dpad_left, 1, keys));
        // The same stick position presses the D-pad left for a player's input (1) but not for the
        // shared one (0).
        pressed.push_back(fe_binding_pressed(&dpad_left, 0, keys));
        pressed.push_back(fe_binding_pressed(&far_key, 1, keys));
        // The stick is centred again so it does not stay pushed after this step.
        with_x(0);
    });
    ASSERT_EQ(m.run(h, {"--window", "1280x800", rom}), 0);
    // Eight of the nine pads were opened.
    EXPECT_EQ(opened, 8);
    EXPECT_EQ(players, (rows_t{"Player 1=1: Pad 1", "Player 2=3: Pad 3", "!Connected 1=Pad 1", "!Connected 2=Pad 2",
                               "!Connected 3=Pad 3", "!Connected 4=Pad 4", "!Connected 5=Pad 5", "!Connected 6=Pad 6",
                               "!Connected 7=Pad 7", "!Connected 8=Pad 8"}));
    // Controller indices shift when one is pulled out: 3 is now Pad 4.
    EXPECT_EQ(players_unplugged.at(1), "Player 2=3: Pad 4");
    EXPECT_EQ(players_unplugged.size(), 9u);
    EXPECT_EQ(menu_after, (std::vector<int>{0, 1}));
    // In order: at the threshold, just past it, D-pad left for a player, D-pad left for the shared
    // input, the out-of-range key.
    EXPECT_EQ(pressed, (std::vector<int>{0, 1, 1, 0, 0}));
    std::string log = h.log();
    EXPECT_EQ(count_of(log, "] Controller connected\n"), 9);
    EXPECT_EQ(count_of(log, "] Controller disconnected\n"), 2);
    EXPECT_NE(log.find("] controller 8: Pad 8\n"), std::string::npos);
    EXPECT_EQ(log.find("] controller 9: "), std::string::npos);
}

TEST(Controllers, APlayerOnAnUnpluggedControllerKeepsItsNumber) {
    harness h;
    menu_script m;
    rows_t shown;
    m.press("Controller Settings");
    m.press("Player Controllers");
    // Left from the default choice reaches Automatic, saved below as -1.
    m.press("Player 1", {SDL_SCANCODE_LEFT});  // Automatic
    m.press("Player 2", {SDL_SCANCODE_RIGHT});
    // Together with the press above, eight steps right reach Controller 8, which is saved as 7.
    for (int i = 0; i < 7; ++i) m.key(SDL_SCANCODE_RIGHT);
    m.then([&] { shown = m.shown(); });
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    EXPECT_EQ(shown,
              (rows_t{"Player 1=Automatic", "Player 2=Controller 8 (not connected)", "!No controllers connected"}));
    EXPECT_NE(h.settings().find("\np1_controller = -1\np2_controller = 7\n"), std::string::npos);
}

// The controller numbers are not clamped when read, so an edited file can
// hold the ends of int; the page shows and steps them without overflowing.
TEST(Controllers, ControllerNumbersAtTheEndsOfIntShowAndStep) {
    harness h;
    // The directory is made first so the edited settings file is in place before the front-end
    // starts.
    path_mkdirs(h.data.c_str());
    // The file holds INT_MAX for player 1 and INT_MIN for player 2.
    write_text(h.data + "/settings.ini", "[input]\np1_controller = 2147483647\np2_controller = -2147483648\n");
    menu_script m;
    rows_t before, after;
    m.press("Controller Settings");
    m.press("Player Controllers");
    m.then([&] { before = m.shown(); });
    m.press("Player 1", {SDL_SCANCODE_RIGHT});
    m.press("Player 2", {SDL_SCANCODE_LEFT});
    m.then([&] { after = m.shown(); });
    ASSERT_EQ(m.run(h, {"--window", "1280x800"}), 0);
    // INT_MAX is shown one higher, as 2147483648, without wrapping, and the negative INT_MIN shows
    // as Automatic.
    EXPECT_EQ(before, (rows_t{"Player 1=Controller 2147483648 (not connected)", "Player 2=Automatic",
                              "!No controllers connected"}));
    // Right from INT_MAX lands on Controller 8, and left from INT_MIN stays at Automatic.
    EXPECT_EQ(after,
              (rows_t{"Player 1=Controller 8 (not connected)", "Player 2=Automatic", "!No controllers connected"}));
}

}  // namespace
