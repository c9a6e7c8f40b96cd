// The JSON reader behind game profiles: objects walked member by member,
// strings, numbers, booleans, and values skipped to a bounded depth.
#include "host/json.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/files.h"

void json_begin(json_cursor* c, const char* text, size_t length) {
    c->text = text ? text : "";
    c->length = text ? length : 0;
    c->pos = 0;
    c->error = 0;
    c->message[0] = 0;
}

void json_fail(json_cursor* c, const char* message) {
    if (c->error) return;
    c->error = 1;
    fe_copy_text(c->message, sizeof c->message, message);
}

int json_peek(const json_cursor* c) { return c->pos < c->length ? (unsigned char)c->text[c->pos] : -1; }

int json_at_end(const json_cursor* c) { return c->pos >= c->length; }

void json_skip_ws(json_cursor* c) {
    if (c->error) return;
    while (c->pos < c->length && c->text[c->pos] && strchr(" \t\n\v\f\r", c->text[c->pos])) ++c->pos;
}

int json_line(const json_cursor* c) {
    int line = 1;
    for (size_t i = 0; i < c->pos && i < c->length; ++i)
        if (c->text[i] == '\n') ++line;
    return line;
}

// Consumes `word` when the text continues with it.
static int take_word(json_cursor* c, const char* word) {
    size_t n = strlen(word);
    if (c->length - c->pos < n || memcmp(c->text + c->pos, word, n) != 0) return 0;
    c->pos += n;
    return 1;
}

// Reads a member's key and the colon after it; 1 when both were there.
static int read_key(json_cursor* c, char* key, size_t size) {
    json_skip_ws(c);
    json_read_string(c, key, size);
    json_skip_ws(c);
    if (c->error) return 0;
    if (json_peek(c) != ':') {
        json_fail(c, "expected ':'");
        return 0;
    }
    ++c->pos;
    return 1;
}

void json_walk_object(json_cursor* c, json_member_fn member, void* user) {
    json_skip_ws(c);
    if (c->error) return;
    if (json_peek(c) != '{') return json_fail(c, "expected an object");
    ++c->pos;
    // "{ }" is an empty object as much as "{}" is.
    json_skip_ws(c);
    if (json_peek(c) == '}') {
        ++c->pos;
        return;
    }
    for (;;) {
        char key[JSON_KEY_MAX];
        if (!read_key(c, key, sizeof key)) return;
        json_skip_ws(c);
        member(c, key, user);
        json_skip_ws(c);
        if (c->error) return;
        int ch = json_peek(c);
        ++c->pos;
        if (ch == ',') continue;
        if (ch == '}') return;
        --c->pos;
        return json_fail(c, "expected ',' or '}'");
    }
}

// The value of one hexadecimal digit as the escape reads it: a decimal digit
// its value, any other character its lower-case code minus 87 ('a' is 10).
static int escape_digit(unsigned char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'Z') ch = (unsigned char)(ch - 'A' + 'a');
    return int(ch) - 87;
}

void json_read_string(json_cursor* c, char* out, size_t size) {
    if (size) out[0] = 0;
    if (c->error) return;
    if (json_peek(c) != '"') return json_fail(c, "expected a string");
    ++c->pos;
    // A text cut to its room ends between whole characters of the string
    // as decoded: a UTF-8 sequence is one when every byte it needs follows
    // its first, and any other byte (a stray one, each of a sequence left
    // incomplete) stands alone. Whether a sequence the room splits is whole
    // shows only in the bytes past the room, so where the character being
    // decoded began and what it still lacks are followed to the string's end.
    const size_t room = size ? size - 1 : 0;
    size_t n = 0;             // bytes of the decoded string so far
    size_t start = 0;         // where the character being decoded began
    int lacking = 0;          // the continuation bytes it still lacks
    size_t keep = SIZE_MAX;   // where the text is cut, once that is known
    for (;;) {
        if (json_at_end(c)) return json_fail(c, "unterminated string");
        char ch = c->text[c->pos++];
        if (ch == '"') break;
        if (ch == '\\') {
            if (json_at_end(c)) return json_fail(c, "unterminated string");
            char e = c->text[c->pos++];
            if (e == 'n') {
                ch = '\n';
            } else if (e == 'r') {
                ch = '\r';
            } else if (e == 't') {
                ch = '\t';
            } else if (e == 'u') {
                if (c->length - c->pos < 4) {
                    c->pos = c->length;
                    return json_fail(c, "unterminated string");
                }
                int code = 0;
                for (int k = 0; k < 4; ++k) code = code * 16 + escape_digit((unsigned char)c->text[c->pos++]);
                // Only plain ASCII is kept; anything else (including the
                // codes that odd digits produce below 1) shows as '?'.
                ch = code >= 1 && code < 128 ? char(code) : '?';
            } else {
                ch = e;
            }
        }
        const unsigned char byte = (unsigned char)ch;
        const bool continues = lacking > 0 && (byte & 0xC0) == 0x80;
        if (continues) {
            --lacking;
        } else {
            start = n;
            lacking = fe_utf8_continuations(byte);
        }
        if (n < room) {
            out[n] = ch;
            out[n + 1] = 0;
        } else if (keep == SIZE_MAX) {
            // Past the room, a byte that begins a character, or that breaks
            // the sequence the room split, keeps all that fitted; the byte
            // that makes that sequence whole drops it whole.
            if (!continues)
                keep = room;
            else if (lacking == 0)
                keep = start;
        }
        ++n;
    }
    // A split sequence that the string's end left incomplete is kept: its
    // bytes stand alone.
    if (size) out[std::min(keep, std::min(n, room))] = 0;
}

// Characters that can belong to a number a string-to-double conversion
// reads: signs, digits, the point, exponents, hexadecimal digits and the
// words and parentheses of infinity and not-a-number.
static bool number_char(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           (ch && strchr("+-._()", ch));
}

double json_read_number(json_cursor* c) {
    if (c->error) return 0;
    size_t span = 0;
    while (c->pos + span < c->length && number_char(c->text[c->pos + span])) ++span;
    char small[128];
    char* buf = span < sizeof small ? small : static_cast<char*>(malloc(span + 1));
    if (!buf) {
        json_fail(c, "expected a number");
        return 0;
    }
    memcpy(buf, c->text + c->pos, span);
    buf[span] = 0;
    char* end = buf;
    double v = span ? strtod(buf, &end) : 0;
    size_t used = size_t(end - buf);
    if (buf != small) free(buf);
    if (used == 0) {
        json_fail(c, "expected a number");
        return 0;
    }
    c->pos += used;
    return v;
}

int json_read_bool(json_cursor* c) {
    if (c->error) return -1;
    if (take_word(c, "true")) return 1;
    if (take_word(c, "false")) return 0;
    if (take_word(c, "null")) return -1;
    json_fail(c, "expected true or false");
    return -1;
}

void json_skip_value(json_cursor* c, int depth) {
    json_skip_ws(c);
    if (c->error) return;
    if (depth >= JSON_MAX_DEPTH) return json_fail(c, "nesting too deep");
    int ch = json_peek(c);
    if (ch < 0) return json_fail(c, "unexpected end");
    if (ch == '"') {
        char dropped[1];
        json_read_string(c, dropped, sizeof dropped);
        return;
    }
    if (take_word(c, "true") || take_word(c, "false") || take_word(c, "null")) return;
    if (ch != '{' && ch != '[') {
        json_read_number(c);
        return;
    }
    char close = ch == '{' ? '}' : ']';
    ++c->pos;
    json_skip_ws(c);
    if (json_peek(c) == close) {
        ++c->pos;
        return;
    }
    for (;;) {
        char key[1];
        if (close == '}' && !read_key(c, key, sizeof key)) return;
        json_skip_value(c, depth + 1);
        json_skip_ws(c);
        if (c->error) return;
        int sep = json_peek(c);
        if (sep == ',') {
            ++c->pos;
            continue;
        }
        if (sep == close) {
            ++c->pos;
            return;
        }
        return json_fail(c, "expected ',' or a closing bracket");
    }
}
