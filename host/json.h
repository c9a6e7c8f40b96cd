// A small JSON reader for game profiles: a cursor over a text of known
// length (no terminating NUL needed). The first error stops the cursor
// where it stands and keeps its message; later calls do nothing.
#pragma once

#include <cstddef>

struct json_cursor {
    const char* text;
    size_t length;
    size_t pos;
    int error;
    char message[96];
};

enum { JSON_KEY_MAX = 64, JSON_MAX_DEPTH = 33 };

// Called once per member with the cursor on the value, which it must read.
typedef void (*json_member_fn)(json_cursor* c, const char* key, void* user);

void json_begin(json_cursor* c, const char* text, size_t length);
void json_fail(json_cursor* c, const char* message);
void json_skip_ws(json_cursor* c);
int json_at_end(const json_cursor* c);
// The byte under the cursor, -1 at the end of the text.
int json_peek(const json_cursor* c);
// 1 plus the number of line feeds before the cursor.
int json_line(const json_cursor* c);

void json_walk_object(json_cursor* c, json_member_fn member, void* user);
// Copies what fits into out (size bytes, always terminated), cut between
// whole characters of the decoded string (a whole UTF-8 sequence, or any
// other byte alone); the rest of the string is read and dropped.
void json_read_string(json_cursor* c, char* out, size_t size);
double json_read_number(json_cursor* c);
// 1 true, 0 false, -1 null (and -1 on an error).
int json_read_bool(json_cursor* c);
void json_skip_value(json_cursor* c, int depth);
