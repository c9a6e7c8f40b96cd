// The Z80 test gates: the exerciser passes only a run that reports every
// group OK and completes; the vector runner fails a write the vector does
// not list and an empty or unreadable file, and checks the cases where this
// core differs from the vectors against its own rule instead of leaving
// them out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/cpm_machine.h"
#include "tests/support/test_files.h"

namespace {

// A CP/M program that prints `text` through the console call 9 and then
// jumps to 0 (or spins at its own address when `finish` is false).
std::vector<uint8_t> printing_program(const std::string& text, bool finish = true) {
    const uint16_t msg = 0x0100 + 11;
    std::vector<uint8_t> p = {0x11, uint8_t(msg), uint8_t(msg >> 8),  // LD DE,msg
                              0x0E, 0x09,                             // LD C,9
                              0xCD, 0x05, 0x00};                      // CALL 5
    if (finish)
        p.insert(p.end(), {0xC3, 0x00, 0x00});  // JP 0
    else
        p.insert(p.end(), {0xC3, 0x08, 0x01});  // JP $
    p.insert(p.end(), text.begin(), text.end());
    p.push_back('$');
    return p;
}

TEST(Z80Exerciser, PassesOnlyACompleteRunWithEveryGroupOk) {
    const std::string banner = "Z80 instruction exerciser\r\n", done = "Tests complete\r\n";
    const std::string ok1 = "\rgroup one....  OK\r\n", ok2 = "\rgroup two....  OK\r\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> program;
        long groups;
        const char* why;  // nullptr: passes
    } cases[] = {
        {"every group OK", printing_program(banner + ok1 + ok2 + done), 2, nullptr},
        {"JP 0 and nothing else", {0xC3, 0x00, 0x00}, 2, "did not print \"Tests complete\" last"},
        {"no group ran", printing_program(banner + done), 2, "0 group(s) reported OK where 2 should"},
        {"a group missing", printing_program(banner + ok1 + done), 2, "1 group(s) reported OK where 2 should"},
        {"a group failed", printing_program(banner + ok1 + "\rgroup two....  ERROR **** crc\r\n" + done), 2,
         "1 group(s) reported ERROR"},
        {"no completion line", printing_program(banner + ok1 + ok2), 2, "did not print \"Tests complete\" last"},
        {"never finishes", printing_program(banner + ok1 + ok2 + done, false), 2, "did not finish"},
    };
    for (const Case& c : cases) {
        cpm_machine m;
        m.echo = false;
        std::string err, why;
        ASSERT_TRUE(m.load_image(c.program, err)) << c.what;
        m.run(100000);
        bool passed = cpm_exerciser_verdict(m, c.groups, why);
        EXPECT_EQ(passed, c.why == nullptr) << c.what << ": " << why;
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        }
    }
}

// ---- the vector runner as a program ----

// LD (HL),A with HL = 27950: writes 51 there.
const std::string ld_hl_a =
    R"({"name":"77 0000","initial":{"pc":54565,"sp":30158,"a":51,"b":11,"c":56,"d":237,"e":22,"f":44,"h":109,)"
    R"("l":46,"i":4,"r":1,"ei":0,"wz":59036,"ix":2930,"iy":31083,"af_":8176,"bc_":44953,"de_":45073,"hl_":48743,)"
    R"("im":2,"p":0,"q":0,"iff1":1,"iff2":0,"ram":[[27950,0],[54565,119]]},"final":{"a":51,"b":11,"c":56,"d":237,)"
    R"("e":22,"f":44,"h":109,"l":46,"i":4,"r":2,"af_":8176,"bc_":44953,"de_":45073,"hl_":48743,"ix":2930,)"
    R"("iy":31083,"pc":54566,"sp":30158,"wz":59036,"iff1":1,"iff2":0,"im":2,"ei":0,"p":0,"q":0,)";
const std::string ld_hl_a_listed = ld_hl_a + R"("ram":[[27950,51],[54565,119]]},"cycles":7})";
const std::string ld_hl_a_unlisted = ld_hl_a + R"("ram":[[54565,119]]},"cycles":7})";

// DD 37 right after an instruction that computed F = 0x75, A = 0x50: the
// vector takes bits 5 and 3 from A alone (F = 0x45); this core from A | F.
const std::string dd_scf =
    R"({"name":"DD 37 0001","initial":{"pc":31101,"sp":50980,"a":80,"b":94,"c":122,"d":9,"e":238,"f":117,)"
    R"("h":230,"l":134,"i":80,"r":29,"ei":1,"wz":27473,"ix":59169,"iy":11044,"af_":12160,"bc_":52857,)"
    R"("de_":45592,"hl_":62877,"im":1,"p":1,"q":117,"iff1":0,"iff2":1,"ram":[[31101,221],[31102,55]]},)"
    R"("final":{"a":80,"b":94,"c":122,"d":9,"e":238,"f":69,"h":230,"l":134,"i":80,"r":31,"af_":12160,)"
    R"("bc_":52857,"de_":45592,"hl_":62877,"ix":59169,"iy":11044,"pc":31103,"sp":50980,"wz":27473,"iff1":0,)"
    R"("iff2":1,"im":1,"ei":0,"p":0,"q":69,"ram":[[31101,221],[31102,55]]},"cycles":8})";

// IN B,(C) reading 210 from port 0x4381: the vector sets WZ from BC before
// the read (0x4382); this core from BC after it (0xD282).
const std::string in_b_c =
    R"({"name":"ED 40 0000","initial":{"pc":16248,"sp":53344,"a":20,"b":67,"c":129,"d":252,"e":171,"f":188,)"
    R"("h":37,"l":188,"i":232,"r":76,"ei":1,"wz":60247,"ix":24870,"iy":10177,"af_":48051,"bc_":49871,)"
    R"("de_":48291,"hl_":13255,"im":1,"p":1,"q":188,"iff1":0,"iff2":0,"ram":[[16248,237],[16249,64]]},)"
    R"("final":{"a":20,"b":210,"c":129,"d":252,"e":171,"f":132,"h":37,"l":188,"i":232,"r":78,"af_":48051,)"
    R"("bc_":49871,"de_":48291,"hl_":13255,"ix":24870,"iy":10177,"pc":16250,"sp":53344,"wz":17282,"iff1":0,)"
    R"("iff2":0,"im":1,"ei":0,"p":0,"q":132,"ram":[[16248,237],[16249,64]]},"cycles":12,)"
    R"("ports":[[17281,210,"r"]]})";

TEST(Z80VectorRunner, FailsWhatItCannotCheckAndAdjustsWhereTheCoreDiffers) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int status;
        const char* output;
    } cases[] = {
        {"listed write", {{"77.jsonl", ld_hl_a_listed + "\n"}}, 0, "1 passed (0 of them against an adjusted"},
        {"unlisted write", {{"77.jsonl", ld_hl_a_unlisted + "\n"}}, 1, "wrote ram[27950], which the vector does not"},
        {"empty file", {{"77.jsonl", ld_hl_a_listed + "\n"}, {"00.jsonl", "\n"}}, 1, "FAIL 00 the file holds no cases"},
        {"not JSON", {{"77.jsonl", ld_hl_a_listed + " x\n"}}, 1, "FAIL 77 case 1: not a JSON object"},
        {"cut line", {{"77.jsonl", ld_hl_a_listed.substr(0, 100) + "\n"}}, 1, "FAIL 77 case 1: not a JSON object"},
        {"differing cases",
         {{"dd_37.jsonl", dd_scf + "\n"}, {"ed_40.jsonl", in_b_c + "\n"}},
         0,
         "2 passed (2 of them against an adjusted expectation), 0 failed, 0 skipped"},
    };
    for (const Case& c : cases) {
        temp_dir t;
        std::string dir = t / "vectors";
        ASSERT_EQ(system(("mkdir '" + dir + "'").c_str()), 0);
        for (const auto& f : c.files) write_text(dir + "/" + f.first, f.second);
        std::string cmd = std::string(Z80_VECTORS_EXE) + " '" + dir + "' >'" + (t / "out.txt") + "' 2>&1";
        int st = system(cmd.c_str());
        std::string out = read_text(t / "out.txt");
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, c.status) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.what << "\n" << out;
    }
}

}  // namespace
