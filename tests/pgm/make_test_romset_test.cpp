// The make_test_romset program: its options, its refusals, and sets that verify.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "pgm/pgm_rom_regions.h"
#include "pgm/pgm_romset.h"
#include "tests/support/romset_fixture.h"

namespace {

// Runs the program with `args` through the shell, with standard error merged into the captured
// text so refusals can be matched. It returns the exit status, or -1 if popen fails or the child
// did not exit normally.
int run(const std::string& args, std::string* output = nullptr) {
    const std::string cmd = std::string(MAKE_TEST_ROMSET) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    std::string text;
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    const int status = pclose(p);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Each argument list must make the program exit with status 1 and print its sentence somewhere in
// the merged output.
TEST(MakeTestRomsetProgram, RefusesBadArguments) {
    temp_dir dir;
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"", "usage: make_test_romset DIR"},
        {dir.path + " --games 3", "Unknown game '3' in --games (use 0, 1 and 2)."},
        {dir.path + " --program " + dir / "missing.bin", "Cannot read the program "},
        {dir.path + " --frobnicate", "usage: make_test_romset DIR"},
        {dir.path + " " + dir.path, "usage: make_test_romset DIR"},
    };
    // A case matches the sentence as a substring, so a sentence may be the start of a longer
    // message, as with the unread program, whose path follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(run(c.args, &out), 1);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

TEST(MakeTestRomsetProgram, WritesSetsThatVerify) {
    temp_dir dir;
    // The check at the end expects 0x4E71 at index 4 of maincpu, which matches these bytes at
    // offsets 8 and 9 taken high byte first.
    write_bytes(dir / "prog.bin", {0x00, 0x82, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x4E, 0x71});
    std::string out;
    // Games 1 and 2 are chosen with --no-folders, so only their archives should appear under sets.
    ASSERT_EQ(run(dir / "sets --games 12 --no-folders --program " + dir / "prog.bin", &out), 0) << out;
    EXPECT_FALSE(exists(dir / "sets/tav.zip"));
    EXPECT_FALSE(exists(dir / "sets/corvan"));
    std::string err;
    EXPECT_TRUE(verify_rom_set(1, (dir / "sets/tavarr.zip").c_str(), err)) << err;
    rom_regions r;
    ASSERT_TRUE(load_rom_regions(2, (dir / "sets/corvan.zip").c_str(), &r, err)) << err;
    EXPECT_EQ(r.maincpu[4], 0x4E71);  // every game takes --program when it has none of its own
}
