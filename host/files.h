// Paths, files and folders shared by the front-end (no SDL in here).
//
// Paths are plain texts of up to 2,047 characters; "/" is the separator
// written, and both "/" and "\" are recognised when a path is read.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum { FE_PATH_MAX = 2048 };

struct dir_entry {
    char name[512];
    int32_t is_dir;
};

int path_join(char* out, size_t size, const char* folder, const char* name);
const char* path_basename(const char* path);
void path_dirname(const char* path, char* out, size_t size);
int path_is_file(const char* path);
int path_is_dir(const char* path);
// 1 when anything at all stands at the path: a file, a folder, a link, even
// a link that leads nowhere.
int path_exists(const char* path);
void path_resolve(const char* path, char* out, size_t size);
// Makes the folder with its parents; 1 when it is a folder then, else 0
// with errno the reason the first missing folder could not be made.
int path_mkdirs(const char* path);
// The file operations below that fail leave the system's reason in errno.
//
// The whole file at `path` (malloc'd, one NUL byte after it) and its length.
// Null when it cannot be opened or read, memory is short, or it holds more
// than `limit` bytes: such a file is refused from its size without being
// read (errno EFBIG), and then (only then) *length holds that size, above
// `limit`. Only a regular file is read: a folder gives EISDIR, anything else
// (a named pipe, a device) EINVAL.
void* file_read_all(const char* path, size_t* length, uint64_t limit);
// The reason given for a file refused for its size: "file is too large for
// <what> (<size> bytes, at most <limit>)".
void file_too_large(char* out, size_t size, const char* what, uint64_t file_size, uint64_t limit);
// Writes `data` to a new temporary file beside `path` ("<path>.tmp", or the
// first free of "<path>.1.tmp" ... "<path>.99.tmp" when something stands
// there: whatever it is, it is neither opened nor changed), puts it on the
// disk, renames it over `path` and puts the folder on the disk. 1 when
// written; 0 when the temporary file cannot be created (EEXIST when every
// name is taken), or when writing, flushing or renaming it failed, which
// removes it and leaves the file at `path` as it was. A folder whose flush
// fails after the rename (the disk's error) gives 0 with the new file in
// place, as it may not outlast a power cut.
int file_write_atomic(const char* path, const void* data, size_t length);
// Moves whatever stands at `path` aside whole, under the first free name of
// "<path>.bak", "<path>.1.bak" ... "<path>.99.bak" from the `first` on (a
// file whose "<path>.bak" is the copy each save makes starts at 1): a file
// kept earlier is never replaced. 1 with that name in `kept`; 0 when nothing
// was moved (ENOENT when nothing stands at `path`, EEXIST when every name is
// taken).
int file_keep_aside(const char* path, char* kept, size_t size, int first = 0);
int home_dir(char* out, size_t size);
int dir_list(const char* folder, dir_entry** entries);
int dir_locations(dir_entry** entries);

// The continuation bytes that a UTF-8 sequence begun by `lead` needs to be
// one character; 0 for a byte that begins none.
int fe_utf8_continuations(unsigned char lead);
// The bytes of what stands for one character at p in a text: a UTF-8
// character, or an escape as a shown name writes one ("\n", "\r", "\t",
// "\x1B", "\u0085"); any other byte stands alone. 0 at the end.
size_t fe_text_unit(const char* p);
// The longest start of text within n bytes that ends between two such
// units: where a text may be cut without leaving half a character or half
// an escape.
size_t fe_text_cut(const char* text, size_t n);

// Copies src into dst (size bytes), cut between characters and escapes
// (fe_text_cut) where it is longer, and always terminated.
void fe_copy_text(char* dst, size_t size, const char* src);

// A name from outside (a path, a file, folder or archive entry name, a
// profile's text) as a sentence shows it: every control character written
// visibly, a line feed as "\n", a carriage return as "\r", a tab as "\t",
// any other as "\x1B" (DEL as "\x7F"), and a C1 control of UTF-8 as
// "\u0085", so that each sentence that names it stays one line and no name
// can begin a line of the log. Everything else is copied as it stands. Cut,
// never inside what stands for one character, to fit dst (size bytes),
// always terminated; the length of the whole shown text is returned.
size_t fe_show_name(char* dst, size_t size, const char* name);
// 1 when fe_show_name would show the text otherwise than it stands.
int fe_name_has_controls(const char* name);
// The same for a name that goes into a sentence being formatted, as in
// log_printf("%s not read", shown(path).text()): the text lives until the
// end of the statement. Room for a whole path shown with every byte a
// control; text() gives it where the sentence's own buffer may be smaller
// and cut it.
struct fe_shown {
    char buf[4 * FE_PATH_MAX];
    const char* text() const;
};
fe_shown shown(const char* name);
// The whole shown form, however long the name.
std::string fe_shown_string(const char* name);

// A sentence that names something from outside and must fit a buffer is
// formatted with each name as named(name).text(): its shown form between
// two marks (control characters, which no shown form holds). The sentence
// is then fitted with fe_fit_sentence, which takes the marks out. Where it
// is too long, the names lose their middles ("…" in their place), the
// longest first, before any of its words is cut.
constexpr char FE_NAME_OPEN = '\x1E', FE_NAME_CLOSE = '\x1F';
struct fe_named {
    char buf[4 * FE_PATH_MAX + 2];
    const char* text() const;
};
fe_named named(const char* name);
std::string fe_named_string(const char* name);
// Writes the sentence into dst (size bytes) as said above, always
// terminated, and returns its length there. With show_words, the words
// around the names show their control characters too (a sentence that is one
// line by nature: a toast, a question); without, they are kept as they
// stand (a dialog's paragraphs). Any cut falls between characters and
// escapes.
size_t fe_fit_sentence(char* dst, size_t size, const char* text, int show_words = 0);
// The sentence with the control characters of its words shown and its names
// kept between their marks: a sentence that is one line by nature, to be
// fitted (and its marks taken out) where it is kept.
std::string fe_show_words(const char* text);
// Room for a sentence that names a path given as named(), marks and all.
enum { FE_SENTENCE_MAX = 4 * FE_PATH_MAX + 512 };
// Fits a sentence into dst as fe_fit_sentence does, but keeps the marks of
// its names (counted in its size), for a caller that fits it again where
// it shows it: one that fits is copied as it stands; a buffer too small
// even for its words gets it without its marks.
size_t fe_fit_sentence_marked(char* dst, size_t size, const char* text);
// Raises a thread's flag while it stands, and puts it back as it was.
class fe_flag_raised {
public:
    explicit fe_flag_raised(bool& flag) : flag_(flag), before_(flag) { flag = true; }
    ~fe_flag_raised() { flag_ = before_; }
    fe_flag_raised(const fe_flag_raised&) = delete;
    fe_flag_raised& operator=(const fe_flag_raised&) = delete;

private:
    bool& flag_;
    bool before_;
};
// While one stands in a thread, the sentences its callees give a caller's
// buffer through fe_give_sentence (the refusal of a game's check_rom) keep
// the marks of their names, for a caller that shows them in a room other
// than bytes: a dialog's lines, where they lose their middles to fit.
class fe_sentences_marked : fe_flag_raised {
public:
    fe_sentences_marked();
};
// fe_fit_sentence, or fe_fit_sentence_marked while a fe_sentences_marked
// stands.
size_t fe_give_sentence(char* dst, size_t size, const char* text);
// The same into a string of at most size - 1 bytes; with a size of 0, the
// whole sentence, its marks taken out.
std::string fe_fitted_sentence(const char* text, size_t size, int show_words = 0);
// The sentence with its marks taken out, its words as they stand, fitted
// to a room other than bytes (a dialog's lines): whole where `fits` holds
// of it, else its names cut in their middles, the longest first, each down
// to the same length, the longest at which `fits` holds (3 bytes, "…"
// alone, where it never does).
std::string fe_fit_names(const char* text, const std::function<bool(const std::string&)>& fits);
// Formats a sentence into dst as snprintf would, then fits it there as
// fe_fit_sentence does (its words kept as they stand).
size_t fe_sentence(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The whole formatted text, however long.
std::string fe_vformat(const char* format, va_list ap);
