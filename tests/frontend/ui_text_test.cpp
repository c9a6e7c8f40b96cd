// Fitting text into a width, and the layout record that the layout checks use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "frontend/fe_draw.h"

static bool valid_utf8(const std::string& s) {
    const char* p = s.c_str();
    while (*p)
        if (utf8_next(&p) == 0xFFFD) return false;
    return true;
}

TEST(UiFitText, CutsTheEndOrTheFrontAndKeepsAsMuchAsFits) {
    struct {
        const char* text;
        int width;  // in widths of "M" at size 20
        int keep_tail;
        const char* starts;
        const char* ends;
    } cases[] = {
        {"Short", 10, 0, "Short", "Short"},
        {"A rather long value text for one row", 8, 0, "A rather", "..."},
        {"/home/player/some/deep/folder/screenshot-0001.png", 16, 1, "...", "screenshot-0001.png"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, 0, "\xC3\xA9", "..."},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, 1, "...", "\xC3\xA9"},
    };
    const int size = 20, m = text_width("M", size);
    for (auto& c : cases) {
        char buf[256];
        snprintf(buf, sizeof buf, "%s", c.text);
        ui_fit_text(buf, c.width * m, size, c.keep_tail);
        std::string got = buf;
        EXPECT_LE(text_width(buf, size), c.width * m) << c.text;
        EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got;
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), strlen(c.ends))), c.ends) << got;
        EXPECT_TRUE(valid_utf8(got)) << got;
        if (got == c.text) continue;
        // One more byte of the original would not fit.
        std::string kept = c.keep_tail ? got.substr(3) : got.substr(0, got.size() - 3);
        std::string longer = std::string(c.text);
        size_t at = c.keep_tail ? longer.size() - kept.size() - 1 : kept.size() + 1;
        std::string one_more = c.keep_tail ? "..." + longer.substr(at) : longer.substr(0, at) + "...";
        if (valid_utf8(one_more)) {
            EXPECT_GT(text_width(one_more.c_str(), size), c.width * m) << one_more;
        }
    }
}

// Text fitted to two lines: whole where it wraps into them; a path keeps
// the words before it and its own end; any other text loses its end. Each
// cut is noted in the layout record, a path's apart.
TEST(UiFitText, FitsLinesAndNotesEachCut) {
    const int size = 20, m = text_width("M", size);
    struct {
        const char* text;
        int width;  // in widths of "M" at size 20
        const char* starts;
        const char* ends;
        int noted;  // the kind of note, -1 none
    } cases[] = {
        {"Enter: keyboard   Right: alternate key   Y/Tab: controller   Del: clear", 30, "Enter:", "clear", -1},
        {"Cabinet DIP switches - applied when the game is next started or restarted, once more and again and "
         "again",
         12, "Cabinet DIP", "...", DRAWN_CUT},
        {"IGS PGM - 68000 program:  /tmp/Spiele Ordner/Arcade Sammlung/IGS PGM/Spiel Ordner Nummer Zwei/tav.zip", 20,
         "IGS PGM - 68000 program:  ...", "Zwei/tav.zip", DRAWN_PATH_CUT},
        {"/home/player/Spiele/Arcade Sammlung/IGS PGM/Spiel Ordner Nummer Zwei/Noch ein Ordner", 12, "...",
         "Noch ein Ordner", DRAWN_PATH_CUT},
        // A path cut at its front once already (to its buffer) loses more
        // of its front, and keeps one "..." before it.
        {"...ung/IGS PGM/Spiel Ordner Nummer Zwei/Noch ein Ordner/Und noch einer/Ganz unten/tav.zip", 12, "...",
         "unten/tav.zip", DRAWN_PATH_CUT},
        // A file name loses its middle; the words before it, where they
        // leave it no room, go with it.
        {"Screenshot saved: tavrel-shot-20261213-055044-134.png", 8, "Screenshot", "-134.png", DRAWN_PATH_CUT},
    };
    for (auto& c : cases) {
        char buf[256];
        snprintf(buf, sizeof buf, "%s", c.text);
        draw_record(1);
        ui_fit_text(buf, c.width * m, size, ui_has_path(buf) != 0, 2);
        draw_record(0);
        std::string got = buf;
        EXPECT_LE(ui_wrap_height(buf, c.width * m, size, 1), 2) << got;
        EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got;
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), strlen(c.ends))), c.ends) << got;
        size_t mark = got.find("...");
        EXPECT_TRUE(mark == std::string::npos || got.find("...", mark + 3) == std::string::npos) << got;
        EXPECT_EQ(drawn_box_count(), c.noted < 0 ? 0 : 1) << got;
        if (drawn_box_count() == 1) {
            EXPECT_EQ(drawn_boxes()[0].kind, c.noted) << got;
        }
    }
}

TEST(UiFitText, APathIsAWordStartingWithASlashAHomeOrADrive) {
    struct {
        const char* text;
        int at;  // 1 + the path's offset, 0 none
    } cases[] = {
        {"/home/player/tav.zip", 1},
        {"IGS PGM:  /tmp/a", 11},
        {"~/roms", 1},
        {"C:\\Games\\tav.zip", 1},
        {"Saved to \\\\server\\share", 10},
        {"Y/Tab: controller", 0},
        {"Delete/X: clear.", 0},
        {"Return / Keypad Enter   |   Start", 0},
        {"Music / Effects Volume", 0},
        {"...er_level_23/tav.zip", 1},  // a path that was cut at its front
        {"Loading... please wait", 0},
        {"The log has details:\n/home/player/frontend.log", 22},
    };
    for (auto& c : cases) EXPECT_EQ(ui_has_path(c.text), c.at) << c.text;
}

TEST(UiFitText, AFileNameIsAWordWithAnExtension) {
    struct {
        const char* text;
        int at;  // 1 + the name's offset, 0 none
    } cases[] = {
        {"tav.zip", 1},
        {"Screenshot saved: tavrel-shot-20261213-055044-134.png", 19},
        {"Cannot read (slot01.fest), sorry", 13},
        {"Recording inputs to movie-001.femv.", 21},
        {"Tavrel Arrange 1.7", 0},
        {"Runtime 0.1.0", 0},
        {"Restores every setting and mapping. Save states are kept.", 0},
        {".hidden", 0},
        {"Older history is discarded beyond this budget.", 0},
    };
    for (auto& c : cases) EXPECT_EQ(ui_has_file_name(c.text), c.at) << c.text;
}

// A text formatted into a buffer too small for it: a path keeps its end
// and loses its front, a file name its middle, any other text its end;
// every such cut is noted.
TEST(UiFitText, ATextLongerThanItsBufferKeepsTheEndOfItsPathOrFileName) {
    std::string deep = "/home/player";
    for (int i = 0; i < 30; ++i) deep += "/level_" + std::to_string(i);
    deep += "/tav.zip";
    const std::string hint = "IGS PGM:  " + deep;
    const std::string name = "Screenshot saved: tavrel-shot-20261213-055044-134.png";
    const std::string plain(300, 'x');
    struct {
        std::string text;
        size_t size;
        const char* starts;
        const char* ends;
        int noted;
    } cases[] = {
        {deep, 256, "...", "level_29/tav.zip", DRAWN_PATH_CUT},
        {hint, 100, "IGS PGM:  ...", "level_29/tav.zip", DRAWN_PATH_CUT},
        {name, 40, "Screenshot saved", "-134.png", DRAWN_PATH_CUT},
        {plain, 100, "xxx", "x...", DRAWN_CUT},
        {"Short", 100, "Short", "Short", -1},
    };
    for (auto& c : cases) {
        char buf[256];
        ASSERT_LE(c.size, sizeof buf);
        draw_record(1);
        ui_copy_fit(buf, c.size, c.text.c_str());
        draw_record(0);
        std::string got = buf;
        EXPECT_LT(got.size(), c.size) << got;
        EXPECT_EQ(got.size(), std::min(c.text.size(), c.size - 1)) << "not as much kept as fits: " << got;
        EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got;
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), strlen(c.ends))), c.ends) << got;
        EXPECT_EQ(drawn_box_count(), c.noted < 0 ? 0 : 1) << got;
        if (drawn_box_count() == 1) {
            EXPECT_EQ(drawn_boxes()[0].kind, c.noted) << got;
        }
    }
    // A printf format into the buffer: the same.
    char buf[64];
    ui_format_fit(buf, sizeof buf, "Cannot write %s", deep.c_str());
    EXPECT_EQ(std::string(buf).rfind("Cannot write ...", 0), 0u) << buf;
    EXPECT_EQ(std::string(buf).substr(strlen(buf) - 16), "level_29/tav.zip") << buf;
}

// Draws without a renderer: the kit records the boxes all the same.
static void text(const char* t, int x, int y, int align = 0) { draw_text(nullptr, t, x, y, 20, 0, align); }

// A footer from y = 200 down, kept clear, and a toast 30 high from toast_y.
static void footer_and_toast(int toast_y) {
    draw_mark_keep_clear(0, 200, 320, 40, "footer");
    text("Go up one level.", 10, 210);
    draw_new_layer();
    draw_mark_panel(60, toast_y, 200, 30, "toast");
}

TEST(LayoutRecord, FindsTextOutsideTheWindowOverlapsAndTextAcrossAPanelEdge) {
    struct {
        const char* what;
        void (*draw)();
        bool sound;
    } cases[] = {
        {"two lines apart", [] { text("Alpha", 10, 10), text("Beta", 10, 40); }, true},
        {"second line too close", [] { text("Alpha", 10, 10), text("Beta", 10, 20); }, false},
        {"right-aligned value runs into a label", [] { text("A long label", 10, 10), text("value", 80, 10, 2); },
         false},
        {"below the window", [] { text("Low", 10, 230); }, false},
        // Line boxes that overlap while the letters do not.
        {"lines without ascenders close together", [] { text("ace", 10, 10), text("ace", 10, 30); }, true},
        {"a dialog's layer over a page",
         [] {
             text("Page row", 10, 10);
             draw_new_layer();
             draw_mark_panel(0, 0, 200, 100, "box");
             text("Question", 10, 10);
         },
         true},
        {"text across a panel's edge", [] { draw_mark_panel(50, 0, 100, 100, "card"), text("Spilling over", 20, 10); },
         false},
        {"text wholly on a panel", [] { draw_mark_panel(0, 0, 200, 100, "card"), text("Ready", 20, 10); }, true},
        {"a toast on the footer", [] { footer_and_toast(180); }, false},
        {"a toast above the footer", [] { footer_and_toast(160); }, true},
    };
    for (auto& c : cases) {
        draw_record(1);
        c.draw();
        draw_record(0);
        char err[300] = "";
        EXPECT_EQ(draw_check_layout(320, 240, err, sizeof err) == 1, c.sound) << c.what << ": " << err;
        EXPECT_EQ(err[0] != 0, !c.sound) << c.what;
    }
}
