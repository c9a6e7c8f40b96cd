// Fitting text into a width, and the layout record that the layout checks use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/fe_draw.h"
#include "frontend/ui/ui.h"
#include "tests/support/cut_texts.h"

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

// A shown name's escapes ("\x01", "\n") and its UTF-8 characters are
// never split, whatever cuts it on the screen: a fit to a width at its end,
// front or middle, on one line or two, into a buffer, or a line broken to
// its width.
TEST(UiFitText, ACutNeverSplitsAnEscapeNorACharacter) {
    std::string controls, letters;
    for (int i = 0; i < 40; ++i) controls += "\\x01";
    for (int i = 0; i < 40; ++i) letters += "\xC3\xA9\\n";
    const std::string texts[] = {
        "/home/player/" + controls + "/tav.zip",
        "Autosave failed: cannot make folder /tmp/" + controls + ": Permission denied",
        controls + "x.zip",
        "Renamed " + controls + letters,
    };
    const int size = 20, m = text_width("M", size);
    for (const std::string& text : texts) {
        for (int width = 3; width <= 40; ++width)
            for (int lines = 1; lines <= 2; ++lines)
                for (int keep_tail = 0; keep_tail <= 1; ++keep_tail) {
                    SCOPED_TRACE(text + " in " + std::to_string(width) + " x " + std::to_string(lines));
                    std::string buf = text;
                    ui_fit_text(&buf[0], width * m, size, keep_tail, lines);
                    buf.resize(strlen(buf.c_str()));
                    EXPECT_EQ(cut_fault(text, buf, "..."), "");
                }
        for (size_t bytes = 8; bytes <= text.size() + 1; bytes += 3) {
            char out[512];
            ui_copy_fit(out, bytes, text.c_str());
            EXPECT_EQ(cut_fault(text, out, "..."), "") << bytes;
        }
        for (int width = 1; width <= 30; ++width) {
            std::string line = text;
            const int len = ui_break_line(&line[0], int(line.size()), width * m, size);
            EXPECT_EQ(cut_fault(text, text.substr(0, size_t(len))), "") << width;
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
        // A file name given less room than "..." and one letter keeps
        // none of itself, and is noted as a name that lost its end.
        {"tav.zip", 1, "...", "...", DRAWN_END_CUT},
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
        // An odd number of bytes kept around the "...": the end gets the
        // one more.
        {name, 41, "Screenshot saved", "-134.png", DRAWN_PATH_CUT},
        // As long as its buffer, which also holds the closing zero: cut too.
        {name, name.size(), "Screenshot saved", "-134.png", DRAWN_PATH_CUT},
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

// A name of escapes loses its middle in a buffer as in a width: as many
// bytes of its start as of its end stay, each as far as the cut may go
// without splitting an escape. (In quotes, so that it is no path, which
// would lose its front.)
TEST(UiFitText, ANameCutInItsMiddleKeepsAsManyBytesOfItsStartAsOfItsEnd) {
    std::string name = "\"";
    for (int i = 0; i < 10; ++i) name += "\\x01";
    name += ".zip\"";
    const int size = 20;
    struct {
        int bytes;  // the buffer's size, or 0 for the width
        int width;  // in pixels at size 20
        const char* kept;
    } cases[] = {
        {18, 0, "\"\\x01....zip\""},
        {20, 0, "\"\\x01....zip\""},
        {21, 0, "\"\\x01...\\x01.zip\""},
        {26, 0, "\"\\x01\\x01...\\x01.zip\""},
        {28, 0, "\"\\x01\\x01...\\x01.zip\""},
        {36, 0, "\"\\x01\\x01\\x01...\\x01\\x01.zip\""},
        {44, 0, "\"\\x01\\x01\\x01\\x01...\\x01\\x01\\x01.zip\""},
        {46, 0, "\"\\x01\\x01\\x01\\x01\\x01...\\x01\\x01\\x01\\x01.zip\""},
        {0, 160, "\"\\x01....zip\""},
        {0, 204, "\"\\x01...\\x01.zip\""},
        {0, 248, "\"\\x01\\x01...\\x01.zip\""},
        {0, 336, "\"\\x01\\x01\\x01...\\x01\\x01.zip\""},
    };
    for (auto& c : cases) {
        char buf[64];
        if (c.bytes) {
            ui_copy_fit(buf, size_t(c.bytes), name.c_str());
        } else {
            snprintf(buf, sizeof buf, "%s", name.c_str());
            ui_fit_text(buf, c.width, size);
        }
        EXPECT_STREQ(buf, c.kept) << (c.bytes ? "in bytes: " : "in pixels: ") << (c.bytes ? c.bytes : c.width);
    }
}

// The fits as plainly as they can be written: each way to cut the text
// tried in turn, the one that keeps most first, and each measured whole.
namespace naive {

bool breaks(char c) { return c == ' ' || c == '/' || c == '\\'; }

int break_line(const std::string& line, int width, int size) {
    int len = int(line.size());
    while (len > 1 && text_width(line.substr(0, size_t(len)).c_str(), size) > width) {
        int cut = int(fe_text_cut(line.substr(0, size_t(len)).c_str(), size_t(len - 1)));
        if (cut == 0) break;
        int k = cut;
        while (k > 0 && !breaks(line[size_t(k)])) --k;
        len = k > 0 ? k : cut;
    }
    return len;
}

int lines(const std::string& text, int width, int size) {
    int count = 0;
    for (size_t p = 0; p < text.size(); ++count) {
        while (p < text.size() && text[p] == ' ') ++p;
        if (p == text.size()) break;
        size_t len = std::min(text.find('\n', p), text.size()) - p;
        if (len > 255) len = fe_text_cut(text.c_str() + p, 255);
        p += size_t(break_line(text.substr(p, len), width, size));
        if (p < text.size() && text[p] == '\n') ++p;
    }
    return count;
}

struct room {
    int width, size, lines, bytes;
    bool fits(const std::string& t) const {
        if (bytes) return int(t.size()) <= bytes;
        return lines <= 1 ? text_width(t.c_str(), size) <= width : naive::lines(t, width, size) <= lines;
    }
};

std::string fit(const std::string& text, const room& r, int keep_tail) {
    if (r.fits(text)) return text;
    const int len = int(text.size());
    auto cut = [&](int n) { return int(fe_text_cut(text.c_str(), size_t(std::max(n, 0)))); };
    auto cut_from = [&](int n) {
        while (cut(n) != n && n < len) ++n;
        return std::min(n, len);
    };
    auto tail = [&](int keep) {
        int from = keep + 3;
        if (r.bytes) from = std::max(from, len - (r.bytes - keep - 3));
        for (int b = cut_from(from); b < len; b = cut_from(b + 1)) {
            std::string t = text.substr(0, size_t(keep)) + "..." + text.substr(size_t(b));
            if (r.fits(t)) return t;
        }
        return keep + 3 <= len ? text.substr(0, size_t(keep)) + "..." : text;
    };
    auto middle = [&] {
        std::string t = text;
        for (int kept = r.bytes ? std::min(len, r.bytes) - 3 : len - 3; kept >= 0; --kept) {
            t = text.substr(0, size_t(cut(kept / 2))) + "..." + text.substr(size_t(cut_from(len - (kept - kept / 2))));
            if (r.fits(t)) break;
        }
        return t;
    };
    int path = ui_has_path(text.c_str()) - 1;
    if (path >= 0) {
        std::string head = text.substr(0, size_t(path));
        bool room_left = r.bytes       ? r.bytes - path >= 12
                         : r.lines > 1 ? lines(head, r.width, r.size) < r.lines
                                       : r.width - text_width(head.c_str(), r.size) >= 3 * text_width(".../", r.size);
        if (path == 0 || room_left) return tail(path);
    }
    if (path >= 0 || ui_has_file_name(text.c_str())) return middle();
    if (keep_tail) return tail(0);
    for (int m = r.bytes ? std::min(len - 1, r.bytes) : len - 1; m >= 4; --m) {
        std::string t = text.substr(0, size_t(cut(m - 3))) + "...";
        if (r.fits(t)) return t;
    }
    return "";  // even "x..." too long: the widths below leave room for it
}

}  // namespace naive

// Random texts of words, paths, escapes, UTF-8 characters, spaces, line
// feeds and bytes that are no characters, fitted on one to three lines at
// widths from a few letters up, and into buffers: every fit keeps what the
// naive fit keeps, and every line is broken where the naive break breaks it.
TEST(UiFitText, EveryFitKeepsWhatTheNaiveFitKeeps) {
    static const char* const pieces[] = {
        "a", "W", "i", "tav", "Spiel", ".zip", " ", " ", "  ", "/", "/", "\\", "~/", "C:\\", "-", "...", "\\x01", "\\x1F",
        "\\n", "\\t", "\\u0085", "\xC3\xA9", "\xE2\x80\xA6", "\n", "\xE9", "\x80", "\xC1\xA9", "\xE2\x82", "\\x", "\\u00"};
    std::mt19937 rng(2047);
    auto any = [&](int n) { return int(rng() % unsigned(n)); };
    for (int round = 0; round < 3000; ++round) {
        std::string text = any(3) == 0 ? "/home/player/" : any(2) ? "IGS PGM:  " : "";
        for (int n = 1 + any(round % 10 == 0 ? 150 : 30); n > 0; --n) text += pieces[any(int(std::size(pieces)))];
        const int size = 12 + any(20), m = text_width("M", size);
        // At least the widest escape and "...".
        const int width = text_width("\\u0085...", size) + any(40) * m / 2, lines = 1 + any(3), keep_tail = any(2);
        SCOPED_TRACE("\"" + text + "\" in " + std::to_string(width) + " at " + std::to_string(size) + " on " +
                     std::to_string(lines) + (keep_tail ? ", keeping its end" : ""));
        std::string got = text;
        ui_fit_text(&got[0], width, size, keep_tail, lines);
        EXPECT_EQ(got.c_str(), naive::fit(text, naive::room{width, size, lines, 0}, keep_tail));
        const size_t bytes = 8 + size_t(any(int(text.size())));
        std::vector<char> copied(bytes);
        ui_copy_fit(copied.data(), bytes, text.c_str());
        EXPECT_EQ(copied.data(), naive::fit(text, naive::room{0, 0, 1, int(bytes) - 1}, 0)) << bytes << " bytes";
        std::string line = text.substr(0, fe_text_cut(text.c_str(), 255));
        EXPECT_EQ(ui_break_line(&line[0], int(line.size()), width, size), naive::break_line(line, width, size));
    }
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

// Opens page (alone, scrolled to its top) of the game desc, for drawing
// without a renderer in a W x H window at u; close_page() leaves the
// front-end as it was.
static void open_page(const fe_adapter& desc, int page, int W, int H, int u) {
    fe.desc = &desc;
    fe.out_w = W;
    fe.out_h = H;
    fe.layout.ui_unit = u;
    fe.menu.depth = 1;
    fe.menu.pages[0] = page;
    fe.menu.scroll[page] = 0;
}

static void close_page() {
    fe.desc = nullptr;
    fe.out_w = fe.out_h = 0;
    fe.layout = ui_layout{};
    fe.menu.depth = 0;
}

// One menu row drawn, without a renderer, in the default window of a
// vertical game (448 x 597, as the output sizes it).
struct row_drawing {
    int list_width = 0;
    int label_size = 0;  // 0: not drawn whole
    bool value_whole = false;
    int cuts = 0;
};

static row_drawing draw_row(const char* label, const char* value) {
    fe_adapter desc{};
    desc.title = "Test";
    open_page(desc, PAGE_DISPLAY, 448, 597, 67);
    fe.menu.selected[PAGE_DISPLAY] = 1;  // another row
    draw_record(1);
    ui_header("Display", nullptr);
    ui_item(label, value, 1, nullptr, nullptr);
    draw_record(0);
    row_drawing d;
    d.list_width = fe.layout.list_width;
    for (int i = 0; i < drawn_box_count(); ++i) {
        const drawn_box& b = drawn_boxes()[i];
        if (b.kind == DRAWN_TEXT && b.text == std::string(label)) d.label_size = b.size;
        if (b.kind == DRAWN_TEXT && b.text == std::string(value)) d.value_whole = true;
        if (b.kind == DRAWN_CUT || b.kind == DRAWN_PATH_CUT || b.kind == DRAWN_END_CUT) ++d.cuts;
    }
    close_page();
    return d;
}

// A value too wide for its share of a row first gets smaller, down to the
// labels' smallest size, and leaves the label its full size; still too
// wide, it takes room from the label, which gets smaller in turn. Either
// way both are drawn whole.
TEST(UiRow, AValueTooWideGetsSmallerThenTakesRoomFromTheLabel) {
    const int u = 67, label_size = 24 * u / 100, value_size = 22 * u / 100, smallest = 17 * u / 100;
    const char* label = "Mode";
    // The value's share: the row less 48 u and the label at full size.
    const int list_width = draw_row(label, "On").list_width;
    const int share = list_width - 48 * u / 100 - text_width(label, label_size);
    // Longer and longer beginnings of one text: the first too wide for its
    // share at the value's size but not at the labels' smallest, and the
    // first too wide for its share even then, which fits beside the label
    // at its smallest.
    const std::string words = "Stretched across the row from its label to its right edge and a little further";
    std::string shrinks, takes_room;
    for (size_t n = 1; n <= words.size() && takes_room.empty(); ++n) {
        std::string v = words.substr(0, n);
        if (v.back() == ' ') continue;
        if (shrinks.empty() && text_width(v.c_str(), value_size) > share) shrinks = v;
        if (text_width(v.c_str(), smallest) > share) takes_room = v;
    }
    ASSERT_FALSE(shrinks.empty());
    ASSERT_LE(text_width(shrinks.c_str(), smallest), share);
    ASSERT_LE(text_width(takes_room.c_str(), smallest), list_width - 48 * u / 100 - text_width(label, smallest));
    row_drawing d = draw_row(label, shrinks.c_str());
    EXPECT_TRUE(d.value_whole) << shrinks;
    EXPECT_EQ(d.label_size, label_size) << "the label gave the value room it did not need";
    EXPECT_EQ(d.cuts, 0) << shrinks;
    d = draw_row(label, takes_room.c_str());
    EXPECT_TRUE(d.value_whole) << takes_room;
    EXPECT_GT(d.label_size, 0) << "the label is not drawn whole";
    EXPECT_EQ(d.cuts, 0) << takes_room;
}

// The About page drawn without a renderer in a wide window (1600 x 900 at
// 45 u, where a line of 255 bytes fits across): the texts drawn.
static std::vector<std::string> about_texts(const std::string& data_dir) {
    fe_adapter desc{};
    desc.title = "Test";
    desc.description = "A game to test the menus with.";
    open_page(desc, PAGE_ABOUT, 1600, 900, 45);
    fe_copy_text(fe.data_dir, sizeof fe.data_dir, data_dir.c_str());
    draw_record(1);
    page_about();
    draw_record(0);
    std::vector<std::string> texts;
    for (int i = 0; i < drawn_box_count(); ++i)
        if (drawn_boxes()[i].kind == DRAWN_TEXT) texts.push_back(drawn_boxes()[i].text);
    close_page();
    fe.data_dir[0] = 0;
    return texts;
}

// The About page's paragraphs are broken into lines of at most 255 bytes:
// where byte 255 of the line that names the data folder falls inside an
// escape ("\x01"), the line ends before the escape and the next begins with
// it, so that no drawn line holds half of one.
TEST(AboutPage, TheDataFoldersLineEndsBetweenTwoEscapes) {
    // "Data folder: /" and k letters, then the escapes: the first escape
    // from byte 14 + k on.
    for (int k = 238; k <= 241; ++k) {
        const std::string folder = "/" + std::string(size_t(k), 'a') + std::string(10, '\x01');
        const std::string whole = "Data folder: " + fe_shown_string(folder.c_str());
        int pieces = 0;
        for (const std::string& text : about_texts(folder)) {
            size_t at = whole.find(text);
            if (text.size() < 4 || at == std::string::npos) continue;  // another text of the page
            ++pieces;
            while (at != std::string::npos && !(at_cut_point(whole, at) && at_cut_point(whole, at + text.size())))
                at = whole.find(text, at + 1);
            EXPECT_NE(at, std::string::npos) << "a line holds half an escape: \"" << text << "\" (k = " << k << ")";
        }
        EXPECT_EQ(pieces, 2) << "the line naming the data folder is not drawn on two lines (k = " << k << ")";
    }
}
