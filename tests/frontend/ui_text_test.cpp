// Fitting text into a width: the one helper every row, hint and dialog uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/ui/ui.h"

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
