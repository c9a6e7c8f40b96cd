// Reading settings.ini into the settings: values that the pages cannot show
// or step through are brought into range as the file is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/fe_context.h"

namespace {

// The settings read from `text` for a descriptor with no inputs or DIPs.
struct read_settings {
    fe_adapter d{};
    read_settings(const std::string& text) {
        memset(&fe, 0, sizeof fe);
        d.id = "small";
        fe.adapter = d;
        fe.desc = &fe.adapter;
        fe_settings_defaults();
        ini_load_text(&fe.ini, text.data(), text.size());
        fe_settings_read();
    }
    ~read_settings() { ini_free(&fe.ini); }
};

}  // namespace

TEST(SettingsRead, PacingIsKeptInItsPageRange) {
    const struct {
        const char* text;
        int32_t want;
    } cases[] = {
        // Frame pacing is 0 or 1: the Display page and the main loop read
        // any other value differently.
        {"[display]\npacing = 3\n", 1},
        {"[display]\npacing = -1\n", 0},
        {"[display]\npacing = 1\n", 1},
    };
    for (const auto& c : cases) {
        read_settings r(c.text);
        EXPECT_EQ(fe.set.pacing, c.want) << c.text;
    }
}
