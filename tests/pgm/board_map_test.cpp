// The 68000's memory map without a CPU: reads and writes of every region
// with its mirrors and lane rules, the active-low input words, the DIP
// switch and clock bit, the Z80 RAM window, the interrupt acknowledge with
// its E-clock wait, the sound latches and the Z80 control word.
#include <gtest/gtest.h>

#include "tests/support/board_fixture.h"

namespace {

using board_test::make_board;
using board_test::make_regions;

// Lane masks for main_read16 and main_write16: EVEN selects the upper byte (the byte at the even
// address) and ODD the lower byte, which the tests below call the low lane.
constexpr uint16_t WORD = 0xFFFF;
constexpr uint16_t EVEN = 0xFF00;
constexpr uint16_t ODD = 0x00FF;

// Fills every memory the 68000 sees with a pattern that names the word.
void fill_memories(pgm_board& b) {
    // Each memory gets a pattern that tells its words apart. Work RAM holds 0x1000 + i truncated
    // to 16 bits, so word 0xFFFF holds 0x0FFF. Video RAM and the video registers XOR the index, so
    // each mirror row can name the exact word it should reach.
    for (uint32_t i = 0; i < 0x10000; i++) b.main_ram[i] = uint16_t(0x1000 + i);
    for (uint32_t i = 0; i < 0x4000; i++) b.video_ram[i] = uint16_t(0x2000 ^ i);
    for (uint32_t i = 0; i < 0x900; i++) b.palette_ram[i] = uint16_t(0x3000 + i);
    for (uint32_t i = 0; i < 0x8000; i++) b.video_regs[i] = uint16_t(0x4000 ^ i);
    // Sound RAM bytes are i * 7 + (i >> 8) truncated to 8 bits, so neighbouring bytes differ and a
    // swapped byte order in the window would show.
    for (uint32_t i = 0; i < 0x10000; i++) b.sound_ram[i] = uint8_t(i * 7 + (i >> 8));
    // ROM words are indexed by byte address / 2. 0x3FFFFE is the last word of the 4 MB program
    // region, checking that reads reach the top of that region.
    b.roms.maincpu[0x1234 >> 1] = 0xBEEF;
    b.roms.maincpu[0x3FFFFE >> 1] = 0x1357;
    b.latch1 = 0x11;
    b.latch2 = 0x22;
    b.latch3 = 0x33;
    // Read back as 0x00FE at 0xC08006, with the upper byte zero.
    b.dsw = 0xFE;
}

TEST(BoardMap, ReadsEveryRegionWithItsMirrors) {
    auto b = make_board(make_regions(0));
    fill_memories(*b);
    struct row {
        uint32_t address;
        uint16_t mask;
        uint16_t value;
    };
    // Expected decoding: work RAM repeats every 0x20000 bytes up to 0x8FFFFF. Background words
    // 0-0x7FF repeat four times in 0x900000-0x903FFF. Text words 0x2000-0x2FFF sit at 0x904000,
    // and their first half appears again at 0x906000. Row scroll words 0x3800 onward sit at
    // 0x907000. The whole 0x8000-byte block repeats up to 0x9FFFFF, and reads past the palette,
    // video registers or sound window return 0.
    const row rows[] = {
        {0x001234, WORD, 0xBEEF},
        {0x001234, EVEN, 0xBEEF},  // the bus returns the word; the core takes its lane
        {0x3FFFFE, WORD, 0x1357},
        {0x400000, WORD, 0},
        {0x7FFFFE, WORD, 0},
        {0x800000, WORD, 0x1000},
        {0x820000, WORD, 0x1000},
        {0x8FFFFE, WORD, uint16_t(0x1000 + 0xFFFF)},
        {0x81FFFE, WORD, uint16_t(0x1000 + 0xFFFF)},
        // Video RAM: background words four times, text words once more, then the rest.
        {0x900002, WORD, 0x2000 ^ 0x001},
        {0x901002, WORD, 0x2000 ^ 0x001},
        {0x903FFE, WORD, 0x2000 ^ 0x7FF},
        {0x904000, WORD, 0x2000 ^ 0x2000},
        {0x906000, WORD, 0x2000 ^ 0x2000},
        {0x905FFE, WORD, 0x2000 ^ 0x2FFF},
        {0x906FFE, WORD, 0x2000 ^ 0x27FF},
        {0x907000, WORD, 0x2000 ^ 0x3800},
        {0x907FFE, WORD, 0x2000 ^ 0x3FFF},
        {0x908002, WORD, 0x2000 ^ 0x001},
        {0x9FF000, WORD, 0x2000 ^ 0x3800},
        {0xA00000, WORD, 0x3000},
        {0xA011FE, WORD, 0x3000 + 0x8FF},
        {0xA01200, WORD, 0},
        {0xB00000, WORD, 0x4000},
        {0xB0FFFE, WORD, 0x4000 ^ 0x7FFF},
        {0xB10000, WORD, 0},
        {0xC00000, WORD, 0},
        {0xC00002, WORD, 0x11},
        {0xC00004, ODD, 0x22},
        {0xC00006, EVEN, 0},  // no clock pulse without the low lane
        {0xC00008, WORD, 0},
        {0xC0000A, WORD, 0},
        {0xC0000C, WORD, 0x33},
        {0xC0000E, WORD, 0},
        {0xC00010, WORD, 0},
        {0xC08000, WORD, 0xFFFF},
        {0xC08002, WORD, 0xFFFF},
        {0xC08004, WORD, 0xFFFF},
        {0xC08006, WORD, 0x00FE},
        {0xC08008, WORD, 0},
        {0xC10000 + 0x1234, WORD, uint16_t(b->sound_ram[0x1234] << 8 | b->sound_ram[0x1235])},
        {0xC1FFFE, WORD, uint16_t(b->sound_ram[0xFFFE] << 8 | b->sound_ram[0xFFFF])},
        {0xC20000, WORD, 0},
        {0xD00000, WORD, 0},
        {0xFFFFFE, WORD, 0},
        // CPU space outside the acknowledge, or without the low lane.
        {0x1000000, WORD, 0},
        {0x1FFFFF0, WORD, 0},
        {0x1FFFFF8, EVEN, 0},
        {0x1001234, WORD, 0},
    };
    // Every row is read from the same board, so any read with a side effect would disturb the two
    // checks after the loop.
    for (const row& r : rows)
        EXPECT_EQ(b->main_read16(r.address, r.mask), r.value) << std::hex << "address " << r.address;
    // The EVEN read of 0xC00006 is the one row that could have shifted a clock bit.
    EXPECT_EQ(b->rtc.bit_count, 0) << "a read without the low lane clocked the clock";
    // None of these reads is an interrupt acknowledge, so none may ask the CPU to redo the access.
    EXPECT_EQ(b->m68k.m_access_to_be_redone, 0);
}

TEST(BoardMap, WritesMergeByLaneExceptTileWords) {
    struct row {
        const char* what;
        uint32_t address;
        uint16_t data, mask;
        uint16_t* word;  // the word that must change
        uint16_t expected;
    };
    auto b = make_board(make_regions(0));
    fill_memories(*b);
    const row rows[] = {
        {"work RAM odd byte", 0x8FFFFF & ~1u, 0xABAB, ODD, &b->main_ram[0xFFFF], uint16_t(((0x1000 + 0xFFFF) & 0xFF00) | 0xAB)},
        {"work RAM word through a mirror", 0x8A0010, 0x1234, WORD, &b->main_ram[8], 0x1234},
        {"background word takes the byte in both halves", 0x900000, 0x1212, EVEN, &b->video_ram[0], 0x1212},
        {"background mirror", 0x903002, 0x3434, ODD, &b->video_ram[1], 0x3434},
        {"text word", 0x906004, 0x5656, ODD, &b->video_ram[0x2002], 0x5656},
        {"row scroll merges", 0x907000, 0x7878, EVEN, &b->video_ram[0x3800], uint16_t(0x7800 | ((0x2000 ^ 0x3800) & 0xFF))},
        {"palette merges", 0xA00002, 0x9A9A, ODD, &b->palette_ram[1], uint16_t(((0x3000 + 1) & 0xFF00) | 0x9A)},
        {"video register merges", 0xB02000, 0xBCBC, EVEN, &b->video_regs[0x1000], uint16_t(0xBC00 | ((0x4000 ^ 0x1000) & 0xFF))},
    };
    for (const row& r : rows) {
        b->main_write16(r.address, r.data, r.mask);
        EXPECT_EQ(*r.word, r.expected) << r.what;
    }

    // Sound RAM through its window, one byte per lane.
    b->main_write16(0xC10100, 0xA1A1, EVEN);
    b->main_write16(0xC10102, 0xB2B2, ODD);
    b->main_write16(0xC10104, 0xC3D4, WORD);
    // For i = 0x101 the pattern is 0x101 * 7 + 1 = 0x708, kept as 0x08 in a byte.
    const uint8_t want[6] = {0xA1, uint8_t(0x101 * 7 + 1), uint8_t(0x102 * 7 + 1), 0xB2, 0xC3, 0xD4};
    for (int i = 0; i < 6; i++) EXPECT_EQ(b->sound_ram[0x100 + i], want[i]) << "sound byte " << i;

    // Writes that go nowhere.
    const uint16_t rom_word = b->roms.maincpu[0x1234 >> 1];
    // The program ROM, the word past the last palette entry and the DIP switch word must all
    // ignore writes.
    b->main_write16(0x001234, 0, WORD);
    EXPECT_EQ(b->roms.maincpu[0x1234 >> 1], rom_word);
    const uint16_t last_palette = b->palette_ram[0x8FF];
    b->main_write16(0xA01200, 0, WORD);
    EXPECT_EQ(b->palette_ram[0x8FF], last_palette);
    b->main_write16(0xC08006, 0, WORD);
    EXPECT_EQ(b->dsw, 0xFE);
}

// Each write converts its 15-bit colour to 32-bit ARGB with alpha 0xFF. The 5-bit fields are red
// in bits 14-10, then green, then blue, and field 1 widens to 0x08. After the EVEN write the
// merged word is 0x7C21: red 31 gives 0xFF, and green and blue stay 0x08.
TEST(BoardMap, PaletteWritesConvertTheirEntry) {
    auto b = make_board(make_regions(0));
    b->main_write16(0xA011FE, 0x7FFF, WORD);
    EXPECT_EQ(b->video->palette[0x8FF], 0xFFFFFFFFu);
    b->main_write16(0xA00010, 0x0421, WORD);
    EXPECT_EQ(b->video->palette[8], 0xFF080808u);
    b->main_write16(0xA00010, 0x7C00, EVEN);  // lane merge: 0x7C21
    EXPECT_EQ(b->video->palette[8], 0xFFFF0808u);
}

// Two words make one tile. Background word 2 (0x900004) and the mirrored word 3 (0x901006) both
// mark tile 1. Text word 0x7FE (0x906FFC) marks tile 0x3FF. A marked tile's flag is 0xFF.
TEST(BoardMap, TileWritesMarkTheirTileOnly) {
    auto b = make_board(make_regions(0));
    b->video->render_frame();  // leaves every tile clean
    struct row {
        uint32_t address;
        bool background;
        uint32_t tile;
    };
    const row rows[] = {
        {0x900000, true, 0}, {0x900004, true, 1}, {0x901006, true, 1}, {0x904004, false, 1}, {0x906FFC, false, 0x3FF},
    };
    for (const row& r : rows) {
        mv::tilemap_t& layer = r.background ? b->video->bg_layer : b->video->text_layer;
        // The flags are cleared before each row, so only the tile that row's write marks can be
        // set.
        std::fill(layer.tile_flags.begin(), layer.tile_flags.end(), 0);
        b->main_write16(r.address, 0x0101, WORD);
        for (uint32_t t = 0; t < layer.tile_flags.size(); t++)
            ASSERT_EQ(layer.tile_flags[t] == 0xFF, t == r.tile) << std::hex << "address " << r.address << " tile " << t;
    }
    // Row scroll words mark nothing.
    std::fill(b->video->bg_layer.tile_flags.begin(), b->video->bg_layer.tile_flags.end(), 0);
    b->main_write16(0x907000, 0x0101, WORD);
    for (uint8_t f : b->video->bg_layer.tile_flags) ASSERT_EQ(f, 0);
}

// Both words are active low. Player 1 start is bit 0, directions bits 1-4, A-C bits 5-7, and
// player 2 repeats that layout in bits 8-15. In the system word coin 1 and coin 2 are bits 0 and
// 1, test is bit 4 and service bit 5. Button D is bits 8 and 9, and it clears them only when game
// is not 0.
TEST(BoardMap, InputWordsAreActiveLow) {
    struct row {
        const char* what;
        int32_t game;
        uint32_t inputs;
        uint16_t players, system;
    };
    const row rows[] = {
        {"nothing pressed", 0, 0, 0xFFFF, 0xFFFF},
        {"coin 1 and player 1 start", 0, 0x010080, 0xFFFE, 0xFFFE},
        {"player 1 up, down, left, right", 0, 0x00000F, 0xFFE1, 0xFFFF},
        {"player 1 buttons A, B, C", 0, 0x000070, 0xFF1F, 0xFFFF},
        {"player 2 start", 0, 0x008000, 0xFEFF, 0xFFFF},
        {"player 2 up", 0, 0x000100, 0xFDFF, 0xFFFF},
        {"player 2 button C", 0, 0x004000, 0x7FFF, 0xFFFF},
        {"coin 2", 0, 0x020000, 0xFFFF, 0xFFFD},
        {"test", 0, 0x040000, 0xFFFF, 0xFFEF},
        {"service", 0, 0x080000, 0xFFFF, 0xFFDF},
        {"button D on a game without it", 0, 0x300000, 0xFFFF, 0xFFFF},
        {"player 1 button D", 1, 0x100000, 0xFFFF, 0xFEFF},
        {"player 2 button D", 2, 0x200000, 0xFFFF, 0xFDFF},
        {"everything", 1, 0xFFFFFFFF, 0x0000, 0xFCCC},
        {"everything, no button D", 0, 0xFFFFFFFF, 0x0000, 0xFFCC},
    };
    // One board serves every row, with game switched through roms.game, so no row depends on
    // power-on state.
    auto b = make_board(make_regions(0));
    for (const row& r : rows) {
        b->roms.game = r.game;
        b->inputs = r.inputs;
        EXPECT_EQ(b->main_read16(0xC08000, WORD), r.players) << r.what;
        EXPECT_EQ(b->main_read16(0xC08004, WORD), r.system) << r.what;
    }
}

TEST(BoardMap, ClockBitIsTheLowLaneOfItsAddress) {
    auto b = make_board(make_regions(0));
    // Command 7 (the year) clocked in through the low lane; a write without
    // the low lane is not a pulse.
    for (int i = 0; i < 4; i++) {
        b->main_write16(0xC00006, 0xFF00, EVEN);
        b->main_write16(0xC00006, uint16_t(0xFE00 | (7 >> i & 1)), ODD);
    }
    ASSERT_EQ(b->rtc.data_mode, 1);
    uint8_t year = 0;
    // Each ODD read returns one bit in bit 0, least significant first. With the fixture's host
    // year 125, this yields the year in BCD, 0x25.
    for (int i = 0; i < 8; i++) year = uint8_t(year | (b->main_read16(0xC00006, ODD) & 1) << i);
    EXPECT_EQ(year, 0x25);
}

// E clock edges fall every 10 cycles (1230, 1240, 1250). Below phase 7 the wait runs to the next
// edge, otherwise to the one after. The charge is the wait plus one cycle, so 1234 to 1240 costs
// 7. The value is 24 plus the level, the level being (address >> 1) & 7, so 0xFFFFF8 gives level 4
// and 28. A slice shorter than the charge returns 0, keeps the edge in m_last_vpa_time and asks
// for a redo.
TEST(BoardMap, InterruptAcknowledgeWaitsForTheEClock) {
    struct row {
        const char* what;
        uint64_t now;
        uint64_t last_vpa;
        int32_t icount;
        uint32_t address;
        uint16_t value;
        uint64_t last_vpa_after;
        int32_t icount_after;
        bool redo;
    };
    const row rows[] = {
        {"level 4 at 1,234 waits to 1,240", 1234, 0, 300, 0xFFFFF8, 28, 1240, 300 - 7, false},
        {"level 6 at 1,238 waits to 1,250", 1238, 0, 300, 0xFFFFFC, 30, 1250, 300 - 13, false},
        // The edge is the next but one from phase 7 of the E clock on.
        {"level 4 at 1,236 waits to 1,240", 1236, 0, 300, 0xFFFFF8, 28, 1240, 300 - 5, false},
        {"level 4 at 1,237 waits to 1,250", 1237, 0, 300, 0xFFFFF8, 28, 1250, 300 - 14, false},
        {"level 4 at 1,239 waits to 1,250", 1239, 0, 300, 0xFFFFF8, 28, 1250, 300 - 12, false},
        {"level 1 exactly on an edge", 1230, 0, 300, 0xFFFFF2, 25, 1240, 300 - 11, false},
        {"a wait already set is kept", 1245, 1250, 300, 0xFFFFFE, 31, 1250, 300 - 6, false},
        {"a slice too short asks for a redo", 1234, 0, 6, 0xFFFFF8, 0, 1240, 0, true},
        {"a slice one cycle longer than the wait", 1234, 0, 7, 0xFFFFF8, 28, 1240, 0, false},
        {"a slice already overrun asks for a redo", 1234, 0, -3, 0xFFFFF8, 0, 1240, -3, true},
        {"the redo uses the stored edge", 1240, 1240, 50, 0xFFFFF8, 28, 1240, 49, false},
    };
    auto b = make_board(make_regions(0));
    for (const row& r : rows) {
        // now = total cycles + cycles given to the slice - cycles left
        b->maincpu_slot.total_cycles = r.now - 1000;
        b->maincpu_slot.cycles_running = 1000 + r.icount;
        b->m68k.m_icount = r.icount;
        b->m68k.m_last_vpa_time = r.last_vpa;
        b->m68k.m_access_to_be_redone = 0;
        // Setting bit 24 moves the address into CPU space, where these addresses are acknowledges.
        EXPECT_EQ(b->main_read16(r.address | 0x1000000, WORD), r.value) << r.what;
        EXPECT_EQ(b->m68k.m_last_vpa_time, r.last_vpa_after) << r.what;
        EXPECT_EQ(b->m68k.m_icount, r.icount_after) << r.what;
        EXPECT_EQ(b->m68k.m_access_to_be_redone != 0, r.redo) << r.what;
    }
}

// Runs every timer that is due now without running a CPU.
void settle(pgm_board& b) { b.sched.fire_timers(); }

TEST(BoardMap, LatchWritesLandAtTheSynchronisedCallAndLatchOnePulsesTheNmi) {
    auto b = make_board(make_regions(0));
    settle(*b);
    struct row {
        uint32_t address;
        uint8_t pgm_board::*latch;
        bool nmi;
    };
    const row rows[] = {{0xC00002, &pgm_board::latch1, true},
                        {0xC00004, &pgm_board::latch2, false},
                        {0xC0000C, &pgm_board::latch3, false}};
    // Only the lower byte of an ODD write is latched, so 0x12A5 leaves 0xA5. The store waits in a
    // timer due at the current time and lands only when that timer fires.
    for (const row& r : rows) {
        b->z80.nmi_pending = 0;
        b->main_write16(r.address, 0x12A5, EVEN);  // not the low lane: ignored
        b->main_write16(r.address, 0x12A5, ODD);
        EXPECT_EQ((*b).*r.latch, 0) << std::hex << r.address;
        ASSERT_NE(b->sched.active_list, nullptr);
        EXPECT_EQ(b->sched.active_list->expiry, b->sched.now());
        settle(*b);
        EXPECT_EQ((*b).*r.latch, 0xA5) << std::hex << r.address;
        EXPECT_EQ(b->z80.nmi_pending, r.nmi ? 1 : 0) << std::hex << r.address;
        // The latch 1 write leaves an NMI pending but the line low, so the Z80 sees one edge per
        // write.
        EXPECT_EQ(b->z80.nmi_line, 0) << "the NMI is a pulse";
    }
}

TEST(BoardMap, SoundPortsReachTheChipAndTheLatches) {
    auto b = make_board(make_regions(0));
    settle(*b);
    b->latch1 = 0x11;
    b->latch2 = 0x22;
    b->latch3 = 0x33;
    // Writes 0x4C to port 0x8001, which the reads below must return. Ports 0x8000-0x8004 read the
    // chip and the latches are decoded by the port's high byte: 0x81 is latch 3, 0x82 latch 1,
    // 0x84 latch 2, and 0x83 is unmapped.
    b->sound_io_write(0x8001, 0x4C);
    struct row {
        uint16_t port;
        uint8_t value;
    };
    const row reads[] = {
        {0x8000, 0x00}, {0x8001, 0x4C}, {0x8002, 0x01}, {0x8003, 0x00}, {0x8004, 0x00}, {0x8100, 0x33}, {0x81FF, 0x33},
        {0x8200, 0x11}, {0x82FF, 0x11}, {0x8400, 0x22}, {0x8300, 0x00}, {0x0082, 0x00}, {0xC000, 0x00},
    };
    for (const row& r : reads) EXPECT_EQ(b->sound_io_read(r.port), r.value) << std::hex << "port " << r.port;

    const row writes[] = {{0x8100, 0x5A}, {0x8277, 0x6B}, {0x84FF, 0x7C}};
    // The latches are listed in the same order as the writes above them.
    uint8_t* latches[] = {&b->latch3, &b->latch1, &b->latch2};
    for (int i = 0; i < 3; i++) {
        const uint8_t before = *latches[i];
        b->sound_io_write(writes[i].port, writes[i].value);
        EXPECT_EQ(*latches[i], before) << "changed before the synchronised call";
        settle(*b);
        EXPECT_EQ(*latches[i], writes[i].value);
    }
    EXPECT_EQ(b->z80.nmi_pending, 0) << "only the 68000's latch 1 write pulses the NMI";

    // Writes outside the map change nothing.
    b->sound_io_write(0x8300, 0x99);
    b->sound_io_write(0x8004, 0x99);
    settle(*b);
    // The latches still hold the last synchronised writes: 0x6B from port 0x8277, 0x7C from 0x84FF
    // and 0x5A from 0x8100.
    EXPECT_EQ(b->latch1, 0x6B);
    EXPECT_EQ(b->latch2, 0x7C);
    EXPECT_EQ(b->latch3, 0x5A);
}

TEST(BoardMap, SyncCallbacksByIdAreOnlyTheLatches) {
    auto b = make_board(make_regions(0));
    struct row {
        int32_t id;
        timer_callback callback;
    };
    // Ids 20-22 are the three latch writes, and the ids on either side and id 1 have no callback.
    // Even for ids without a callback, the user pointer is set to the board.
    const row rows[] = {{19, nullptr},
                        {20, latch1_sync_write},
                        {21, latch2_sync_write},
                        {22, latch3_sync_write},
                        {23, nullptr},
                        {1, nullptr}};
    for (const row& r : rows) {
        void* user = nullptr;
        EXPECT_EQ(sync_callback_for_id(r.id, &user), r.callback) << r.id;
        EXPECT_EQ(user, b.get());
    }
}

}  // namespace
