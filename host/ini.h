// settings.ini held in memory: a flat list of (section, key, value) texts
// in the order in which they first appeared.
#pragma once

#include <cstddef>
#include <cstdint>

struct ini_entry {
    char section[48];
    char key[64];
    char value[2048];
};

struct ini_store {
    ini_entry* entries;
    int32_t count;
    int32_t capacity;
};

// The largest settings file read or written: this program's own is a few
// KiB (some 12 KiB with every path at its longest), and every entry read
// takes some 2 KiB of memory. A larger file is refused from its size,
// unread; a store whose text would be larger is not written, so that every
// file written can be read back.
constexpr size_t INI_MAX_BYTES = size_t(1) << 16;

// 1 when the file was read into the store; 0 when it was not taken, the
// store unchanged: it could not be read, is larger than INI_MAX_BYTES, or
// the store could not take it whole (a NUL byte, lines ended by a carriage
// return alone, a UTF-16 text, a section name, key or value longer than its
// field, or no setting read from a file that holds more than blank lines and
// comments), so that writing the store would lose what the file holds.
// Lines end at line feeds. A carriage return ends a line of the file's, in
// the whole file or in part of it, when it is not right before a line feed
// and the rest of its line after it, up to the next carriage return or line
// feed, reads as a section header or an entry (after its leading blanks, a
// "[" that a "]" follows, or text holding an "=" that does not begin with
// "#", ";" or "["): read by line feeds, those lines would be one, so the
// file is not taken; so is a file without any line feed whose one line
// holds a carriage return before its end. Any other carriage return is part
// of its line (a comment, a value, a name so written) and reads back as it
// stands. When something stands at the path but was not taken, a given err
// receives the reason; it stays empty when nothing is there (no settings
// yet).
int ini_load(ini_store* store, const char* path, char* err = nullptr, size_t errsize = 0);
// Adds the lines of a settings text of `length` bytes (no terminating NUL
// needed) to the store, as ini_load does with a file's content that it
// takes; this takes any text, as far as its lines go.
void ini_load_text(ini_store* store, const char* text, size_t length);
// Replaces the value of (section, key), or adds the entry. 0 when memory is
// short, or (EINVAL) when a text would read back from the written file as
// another: a line feed or a carriage return in any, a "]" in the section's
// name, an "=" in the key or a key that begins as a comment or a section
// does, blanks at either end of the key or the value. The store is then
// unchanged, so that no entry is ever written that reads back otherwise.
// An entry that already holds this very value (one read from a file) is
// kept as it stands: 1.
int ini_set(ini_store* store, const char* section, const char* key, const char* value);
// Why a value would not be stored by ini_set, to follow the value in a
// sentence ("holds a line feed"), or null when it would be.
const char* ini_value_refused(const char* value);
int ini_set_int(ini_store* store, const char* section, const char* key, int value);
const char* ini_get(const ini_store* store, const char* section, const char* key);
int ini_get_int(const ini_store* store, const char* section, const char* key, int fallback);
// 1 when the file was written; 0 when it could not be, or its text would be
// larger than INI_MAX_BYTES (EFBIG), errno saying why and a given err
// receiving the reason as a sentence (the old file is then left as it was).
int ini_write(const ini_store* store, const char* path, char* err = nullptr, size_t errsize = 0);
// The text ini_write writes (malloc'd, the caller frees it), or null when
// memory is short.
char* ini_format(const ini_store* store, size_t* length);
void ini_free(ini_store* store);

// Reads the leading number of text with its base taken from the prefix
// (decimal; hexadecimal after "0x"; octal after a leading zero); the
// fallback when text is null, empty or does not begin with a number.
long long fe_parse_number(const char* text, long long fallback);
