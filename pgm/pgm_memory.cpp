// The 68000's memory map: program ROM, work RAM, the video chip's memories,
// the sound latches and the Z80 control word, the clock, the inputs and DIP
// switches, the Z80's RAM, and the autovectored interrupt acknowledge.
#include "pgm/pgm_games.h"
#include "pgm/pgm_board.h"

namespace {

constexpr uint32_t CPU_SPACE = 0x1000000;
constexpr uint16_t LOW_LANE = 0x00FF;
constexpr uint16_t HIGH_LANE = 0xFF00;

// Word indices inside video RAM of the 68000's window at 0x900000: the
// window repeats every 0x8000 bytes; background words repeat four times in
// its first quarter, text words once more after them.
constexpr uint32_t VIDEO_TEXT_START = 0x2000;  // word index
constexpr uint32_t VIDEO_REST_START = 0x3800;

inline uint32_t video_window_word(uint32_t address) {
    const uint32_t w = (address >> 1) & 0x3FFF;
    if (w < VIDEO_TEXT_START) return w & 0x7FF;
    if (w < VIDEO_REST_START) return VIDEO_TEXT_START + (w & 0xFFF);
    return w;
}

inline void merge(uint16_t& word, uint16_t data, uint16_t mask) { word = uint16_t((word & ~mask) | (data & mask)); }

// Bits of the input word, as the players and system words arrange them.
struct input_bit {
    uint8_t word_bit;
    uint8_t input_bit;
};
const input_bit player_bits[16] = {{0, 7},  {1, 0},  {2, 1},  {3, 2},  {4, 3},  {5, 4},  {6, 5},  {7, 6},
                                   {8, 15}, {9, 8},  {10, 9}, {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}};
const input_bit system_bits[4] = {{0, 16}, {1, 17}, {4, 18}, {5, 19}};
const input_bit button_d_bits[2] = {{8, 20}, {9, 21}};

template <size_t N>
uint16_t active_low(uint16_t word, const input_bit (&bits)[N], uint32_t inputs) {
    for (const input_bit& b : bits)
        if (inputs >> b.input_bit & 1) word = uint16_t(word & ~(1u << b.word_bit));
    return word;
}

}  // namespace

uint16_t main_bus_read16(void*, uint32_t address, uint16_t mask) { return current_board->main_read16(address, mask); }

void main_bus_write16(void*, uint32_t address, uint16_t data, uint16_t mask) {
    current_board->main_write16(address, data, mask);
}

uint16_t pgm_board::read_player_inputs() const { return active_low(0xFFFF, player_bits, inputs); }

uint16_t pgm_board::read_system_inputs() const {
    uint16_t word = active_low(0xFFFF, system_bits, inputs);
    // A board without a loaded set may hold any index; the catalogue has three rows.
    if (roms.game >= 0 && roms.game < GAME_COUNT && game_info_at(roms.game)->extra_buttons)
        word = active_low(word, button_d_bits, inputs);
    return word;
}

// The acknowledge waits for the E clock (one tenth of the CPU clock); when
// the slice cannot cover the wait the 68000 repeats the access in its next one.
uint16_t pgm_board::interrupt_acknowledge(uint32_t level) {
    const uint64_t now = maincpu_slot.total_cycles + uint64_t(int64_t(maincpu_slot.cycles_running) - m68k.m_icount);
    if (m68k.m_last_vpa_time < now) m68k.m_last_vpa_time = now / 10 * 10 + (now % 10 < 7 ? 10 : 20);
    const int64_t diff = int64_t(m68k.m_last_vpa_time - now);
    const int64_t wait = diff > 0 ? diff : 0;
    if (m68k.m_icount > wait) {
        m68k.m_icount -= int32_t(wait + 1);
        return uint16_t(24 + level);
    }
    if (m68k.m_icount > 0) m68k.m_icount = 0;
    m68k.m_access_to_be_redone = 1;
    return 0;
}

uint16_t pgm_board::main_read16(uint32_t address, uint16_t mask) {
    if (address & CPU_SPACE) {
        const uint32_t a = address & 0xFFFFFF;
        if (a >= 0xFFFFF2 && (mask & LOW_LANE)) return interrupt_acknowledge((a >> 1) & 7);
        return 0;
    }
    if (address < PGM_MAIN_ROM_WINDOW) {
        const uint32_t w = address >> 1;
        return w < roms.maincpu.size() ? roms.maincpu[w] : 0;
    }
    switch (address >> 20) {
    case 0x8: return main_ram[(address & 0x1FFFE) >> 1];
    case 0x9: return video_ram[video_window_word(address)];
    case 0xA: return address < 0xA00000 + PGM_PALETTE_RAM_BYTES ? palette_ram[(address - 0xA00000) >> 1] : 0;
    case 0xB: return address < 0xB00000 + PGM_VIDEO_REGS_BYTES ? video_regs[(address - 0xB00000) >> 1] : 0;
    case 0xC:
        if (address >= 0xC10000 && address < 0xC20000) {
            const uint32_t o = address - 0xC10000;
            return uint16_t(sound_ram[o] << 8 | sound_ram[o + 1]);
        }
        switch (address) {
        case 0xC00002: return latch1;
        case 0xC00004: return latch2;
        case 0xC00006: return (mask & LOW_LANE) ? uint16_t(rtc.read() & 0xFF) : 0;
        case 0xC0000C: return latch3;
        case 0xC08000: return read_player_inputs();
        case 0xC08002: return 0xFFFF;
        case 0xC08004: return read_system_inputs();
        case 0xC08006: return dsw;
        default: return 0;
        }
    default: return 0;
    }
}

void pgm_board::write_z80_control(uint16_t data) {
    if (data != PGM_Z80_RELEASE) {
        soundcpu_slot.set_line_state(LINE_HALT, LINE_ASSERT);
        return;
    }
    update_audio();
    ics.reset();
    soundcpu_slot.set_line_state(LINE_HALT, LINE_CLEAR);
    soundcpu_slot.set_line_state(LINE_RESET, LINE_ASSERT);
    soundcpu_slot.set_line_state(LINE_RESET, LINE_CLEAR);
}

void pgm_board::main_write16(uint32_t address, uint16_t data, uint16_t mask) {
    switch (address >> 20) {
    case 0x8: merge(main_ram[(address & 0x1FFFE) >> 1], data, mask); return;
    case 0x9: {
        // Tile words take the data word whole, whatever the lanes.
        const uint32_t w = video_window_word(address);
        if (w < VIDEO_TEXT_START) {
            video_ram[w] = data;
            if (video) video->bg_layer.dirty_tile(w >> 1);
        } else if (w < VIDEO_REST_START) {
            video_ram[w] = data;
            if (video) video->text_layer.dirty_tile((w - VIDEO_TEXT_START) >> 1);
        } else {
            merge(video_ram[w], data, mask);
        }
        return;
    }
    case 0xA:
        if (address < 0xA00000 + PGM_PALETTE_RAM_BYTES) {
            const uint32_t i = (address - 0xA00000) >> 1;
            merge(palette_ram[i], data, mask);
            if (video) video->write_palette(i);
        }
        return;
    case 0xB:
        if (address < 0xB00000 + PGM_VIDEO_REGS_BYTES) merge(video_regs[(address - 0xB00000) >> 1], data, mask);
        return;
    case 0xC:
        if (address >= 0xC10000 && address < 0xC20000) {
            const uint32_t o = address - 0xC10000;
            if (mask & HIGH_LANE) sound_ram[o] = uint8_t(data >> 8);
            if (mask & LOW_LANE) sound_ram[o + 1] = uint8_t(data);
            return;
        }
        if (address == 0xC00008) {
            write_z80_control(data);
            return;
        }
        if (!(mask & LOW_LANE)) return;
        switch (address) {
        case 0xC00002:
            sched.sync_call(latch1_sync_write, this, data & 0xFF, PGM_SYNC_LATCH1);
            soundcpu_slot.set_line_state(z80_line_nmi, LINE_ASSERT);
            soundcpu_slot.set_line_state(z80_line_nmi, LINE_CLEAR);
            return;
        case 0xC00004: sched.sync_call(latch2_sync_write, this, data & 0xFF, PGM_SYNC_LATCH2); return;
        case 0xC00006: rtc.write(uint8_t(data & 0xFF)); return;
        case 0xC0000C: sched.sync_call(latch3_sync_write, this, data & 0xFF, PGM_SYNC_LATCH3); return;
        default: return;
        }
    default: return;
    }
}
