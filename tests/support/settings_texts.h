// settings.ini files as players and other programs leave them: those the
// settings store takes and those it cannot take whole, with the reason
// told for each.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

// A settings.ini of 3,142 bytes as an editor saves it in UTF-16 (little
// endian, with its byte order mark and CR LF line ends), the player's
// volume 37 in it.
inline std::string players_utf16_settings() {
    std::string text =
        "[audio]\r\nvolume = 37\r\nmute = 0\r\n\r\n[display]\r\nwindow_scale = 4\r\nscanlines = 40\r\n\r\n"
        "[paths]\r\nrom_tavrel = C:\\Games\\PGM\\tavrel.zip\r\n\r\n";
    const std::string note = "; kept by hand beside the settings the program writes\r\n";
    while (text.size() + note.size() <= 1570) text += note;
    text += std::string(1570 - 2 - text.size(), ';') + "\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : text) utf16 += std::string{c, '\0'};
    return utf16;
}

// The program's own settings.ini, volume 37 in it.
inline std::string players_own_settings(bool header = true) {
    std::string text = header ? "# Settings written by the frontend. Safe to edit while the game is closed.\n\n" : "";
    return text + "[paths]\nrom_tavrel = /home/player/roms/tav.zip\nbrowse_dir = /home/player/roms\n\n"
                  "[ui]\nversion = tavrel\nslot = 3\n\n[display]\nwindow_scale = 4\nscanlines = 40\n\n"
                  "[audio]\nvolume = 37\nmute = 0\n";
}

// The same as a tool or an old editor saves it with a carriage return alone
// ending each line.
inline std::string players_cr_settings(bool header = true) {
    std::string text = players_own_settings(header);
    for (char& c : text)
        if (c == '\n') c = '\r';
    return text;
}

// The same program's file whose first line is an entry, so that the file,
// read by line feeds, is one entry whose value is longer than the store
// holds: notes kept by hand take it past 2,100 bytes.
inline std::string players_long_cr_settings() {
    std::string text = "volume = 37\r" + players_cr_settings(false);
    while (text.size() <= 2100) text += "; kept by hand beside the settings the program writes\r";
    return text;
}

// The same UTF-16 text with the two bytes of each unit the other way round,
// as an editor saves it big endian: its byte order mark is then FE FF.
inline std::string big_endian(std::string utf16) {
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) std::swap(utf16[i], utf16[i + 1]);
    return utf16;
}

struct settings_text_row {
    const char* what;
    std::string text;
    std::string why;  // the reason it is not taken; empty: taken
};

// The table of files, most of them holding "volume = 37" in [audio].
inline std::vector<settings_text_row> settings_text_rows() {
    // The text with each line feed made `end`.
    auto ends = [](const std::string& text, const char* end) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string(end) : std::string(1, c);
        return out;
    };
    auto crlf = [&](const std::string& text) { return ends(text, "\r\n"); };
    std::string players_lf_last = players_cr_settings();
    players_lf_last.back() = '\n';
    std::string players_lf_first = players_cr_settings();
    players_lf_first[players_lf_first.find('\r')] = '\n';
    auto in_part = [](int line) {
        return "its line " + std::to_string(line) + " holds lines that end in a carriage return alone, not a line feed";
    };
    std::mt19937 random(20000);
    std::string noise(20000, '\0');
    for (char& c : noise) c = char(random() & 0xFF);
    const std::string good = "# My settings, kept by hand.\n; an old remark\n\n[audio]\nvolume = 37\n"
                             "[tools]\nmy_note = kept by another program\n";
    return {
        {"a UTF-16 file from an editor", players_utf16_settings(), "it is saved as UTF-16 text, not UTF-8"},
        {"a big-endian UTF-16 file from an editor", big_endian(players_utf16_settings()),
         "it is saved as UTF-16 text, not UTF-8"},
        {"20,000 random bytes", noise, "its line 1 holds a NUL byte"},
        {"a NUL byte in a good file", good + std::string("[ui]\nslot = 3\0\n", 15) + "accent = 2\n",
         "its line 9 holds a NUL byte"},
        {"a value of 5,000 characters", good + "[paths]\nbrowse_dir = /" + std::string(4999, 'd') + "\n",
         "its line 9 holds a value longer than 2,047 characters"},
        {"a key of 102 characters", good + "[input]\n" + std::string(102, 'k') + " = 1,2,3\n",
         "its line 9 holds a key longer than 63 characters"},
        {"a section name of 100 characters", good + "[" + std::string(100, 's') + "]\nx = 1\n",
         "its line 8 holds a section name longer than 47 characters"},
        {"the program's file with carriage returns alone ending its lines", players_cr_settings(),
         "its lines end in a carriage return alone, not a line feed"},
        {"the same without its first comment line", players_cr_settings(false),
         "its lines end in a carriage return alone, not a line feed"},
        // Read by line feeds, such a file is one line, its first entry's
        // value longer than the store holds: the line ends are its fault.
        {"the same with an entry first and notes, 2,100 bytes", players_long_cr_settings(),
         "its lines end in a carriage return alone, not a line feed"},
        {"the same ended by a line feed", players_long_cr_settings() + "\n", in_part(1)},
        // A carriage return not right before a line feed ends a line where
        // the rest of its line reads as a section header or an entry: the
        // file's lines end in carriage returns in part, which read by line
        // feeds would lose what follows each.
        {"the program's file with carriage returns, its last line ended by a line feed", players_lf_last, in_part(1)},
        {"the program's file with carriage returns and a line added (CR LF at its end)",
         players_cr_settings() + "\n", in_part(1)},
        {"the program's file with carriage returns, its first line ended by a line feed", players_lf_first, in_part(2)},
        {"the program's file with LF CR line ends", ends(players_own_settings(), "\n\r"), in_part(3)},
        {"a carriage return between two entries of a good file",
         good + "[audio]\nvolume = 40\rlatency_ms = 100\n", in_part(9)},
        {"a carriage return after a section header", "[display]\nscanlines = 40\n[audio]\rvolume = 37\n", in_part(3)},
        {"a carriage return before a section header", good + "\r[custom]\nmy_key = 1\n", in_part(8)},
        {"a carriage return at the file's start", "\r[audio]\nvolume = 37\n", in_part(1)},
        {"a carriage return inside a comment, an entry after it", good + "# a note\rslot = 4\n", in_part(8)},
        {"a carriage return inside a comment, blanks and an entry after it", good + "# a note\r \tslot = 4\n",
         in_part(8)},
        {"a carriage return inside a value, a section header after it", good + "my_path = /home/player\r[old]\n",
         in_part(8)},
        {"a carriage return inside a value, an entry of no key after it", good + "my_path = /home/player\r= old\n",
         in_part(8)},
        {"a file without line feeds, its first carriage return inside a comment", "# Set\rtings\r[audio]\rvolume = 37",
         "its lines end in a carriage return alone, not a line feed"},
        // A file without a line feed is one line: a carriage return before
        // its end is its line end, whatever follows it.
        {"a file without line feeds, a comment after its one entry", "volume = 37\r# the loudest\r",
         "its lines end in a carriage return alone, not a line feed"},
        {"a file without line feeds, a comment alone", "# Set\rtings", "its lines end in a carriage return alone, not a line feed"},
        // Any other carriage return is part of its line, as the earlier build
        // read it: a comment stays one, a value (a path through a folder so
        // named), a key or a section name holds it.
        {"a carriage return inside a value of a good file", good + "my_path = /home/player/old\rmac\n", ""},
        {"a carriage return inside a value, a comment after it", good + "my_path = /home/player\r; old = 1\n", ""},
        {"a carriage return inside a comment, a \"[\" without \"]\" after it", good + "# see\r[the manual\n", ""},
        {"two carriage returns inside a comment, an entry commented out after the second",
         good + "# a note\rfrom before\r; slot = 4\n", ""},
        {"a carriage return inside a key", good + "my\r#key = 1\n", ""},
        {"a carriage return inside a section name", good + "[my\rsection]\nmy_key = 1\n", ""},
        {"a carriage return inside the first line, a comment", "# Set\rtings\n[audio]\nvolume = 37\n", ""},
        {"a file the earlier build wrote, a ROM path through a folder named with a carriage return",
         "# Settings written by the frontend. Safe to edit while the game is closed.\n\n[paths]\n"
         "rom_tavrel = /home/player/cr\rname/tav.zip\nbrowse_dir = /home/player/cr\rname\n\n[audio]\nvolume = 37\n",
         ""},
        {"a good file with CR CR LF line ends", ends(good, "\r\r\n"), ""},
        {"a file without line feeds, a carriage return ending its one entry", "volume = 37\r", ""},
        // One character past each field, each alone.
        {"a value of 2,048 characters", good + "[paths]\nbrowse_dir = /" + std::string(2047, 'd') + "\n",
         "its line 9 holds a value longer than 2,047 characters"},
        {"a key of 64 characters", good + "[input]\n" + std::string(64, 'k') + " = 1,2,3\n",
         "its line 9 holds a key longer than 63 characters"},
        {"a section name of 48 characters", good + "[" + std::string(48, 's') + "]\nx = 1\n",
         "its line 8 holds a section name longer than 47 characters"},
        {"settings of another format", "{\n  \"audio\": {\"volume\": 37}\n}\n", "no setting could be read from it"},
        {"a file over 64 KiB", good + std::string(65536, '#') + "\n",
         "file is too large for a settings file (65645 bytes, at most 65536)"},
        {"a good file with comments and an unknown key", good, ""},
        {"a good file with a UTF-8 byte order mark", "\xEF\xBB\xBF" + good, ""},
        {"a good file with CR LF line ends", crlf(good), ""},
        {"a good file at the fields' limits",
         good + "[" + std::string(47, 's') + "]\n" + std::string(63, 'k') + " = " + std::string(2047, 'v') + "\n",
         ""},
        {"notes alone", "# nothing set yet\n\n; more notes\n", ""},
        {"the UTF-8 byte order mark alone", "\xEF\xBB\xBF", ""},
    };
}
