// Paths, files and folders: joining, splitting, reading, listing and creating.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

static bool is_sep(char c) { return c == '/' || c == '\\'; }

static bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

static bool is_continuation(const char* p, size_t n) {
    for (size_t i = 1; i <= n; ++i)
        if ((uint8_t(p[i]) & 0xC0) != 0x80) return false;
    return true;
}

int fe_utf8_continuations(unsigned char c) {
    return c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
}

size_t fe_text_unit(const char* p) {
    if (!p || !*p) return 0;
    const uint8_t c = uint8_t(*p);
    if (c == '\\') {
        if (p[1] == 'n' || p[1] == 'r' || p[1] == 't') return 2;
        if (p[1] == 'x' && is_hex(p[2]) && is_hex(p[3])) return 4;
        if (p[1] == 'u' && is_hex(p[2]) && is_hex(p[3]) && is_hex(p[4]) && is_hex(p[5])) return 6;
        return 1;
    }
    // A sequence is one character only when it is whole; a stray byte
    // stands alone.
    const size_t more = size_t(fe_utf8_continuations(c));
    return more && is_continuation(p, more) ? more + 1 : 1;
}

size_t fe_text_cut(const char* text, size_t n) {
    if (!text) return 0;
    size_t at = 0;
    while (text[at]) {
        size_t unit = fe_text_unit(text + at);
        if (at + unit > n) break;
        at += unit;
    }
    return at;
}

void fe_copy_text(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    if (!src) src = "";
    size_t n = strlen(src);
    if (n >= size) n = fe_text_cut(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// The shown form of the character at p, into piece (8 bytes); its length
// in bytes, and in `used` the bytes of the name it stands for.
static size_t show_one(const unsigned char* p, char* piece, size_t* used) {
    if (*p < 0x20 || *p == 0x7F) {
        const char* named = *p == '\n' ? "\\n" : *p == '\r' ? "\\r" : *p == '\t' ? "\\t" : nullptr;
        *used = 1;
        return named ? size_t(snprintf(piece, 8, "%s", named)) : size_t(snprintf(piece, 8, "\\x%02X", *p));
    }
    if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
        *used = 2;
        return size_t(snprintf(piece, 8, "\\u%04X", p[1]));
    }
    // A UTF-8 character is copied whole, and so is what reads as an escape
    // (a name's own backslash and "n"), so that a cut never splits either.
    *used = fe_text_unit(reinterpret_cast<const char*>(p));
    memcpy(piece, p, *used);
    return *used;
}

size_t fe_show_name(char* dst, size_t size, const char* name) {
    if (!name) name = "";
    size_t len = 0;  // of the whole shown text
    size_t kept = 0;  // bytes written to dst
    bool cut = size == 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p;) {
        char piece[8];
        size_t used = 1;
        const size_t n = show_one(p, piece, &used);
        p += used;
        len += n;
        if (cut || kept + n >= size) {
            cut = true;
            continue;
        }
        memcpy(dst + kept, piece, n);
        kept += n;
    }
    if (size) dst[kept] = 0;
    return len;
}

int fe_name_has_controls(const char* name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F)) return 1;
    return 0;
}

fe_shown shown(const char* name) {
    fe_shown s;
    fe_show_name(s.buf, sizeof s.buf, name);
    return s;
}

const char* fe_shown::text() const { return buf; }

std::string fe_shown_string(const char* name) {
    std::string out(4 * strlen(name ? name : "") + 1, '\0');
    out.resize(fe_show_name(&out[0], out.size(), name));
    return out;
}

fe_named named(const char* name) {
    fe_named s;
    s.buf[0] = FE_NAME_OPEN;
    fe_show_name(s.buf + 1, sizeof s.buf - 2, name);
    const size_t kept = strlen(s.buf + 1);
    s.buf[1 + kept] = FE_NAME_CLOSE;
    s.buf[2 + kept] = 0;
    return s;
}

const char* fe_named::text() const { return buf; }

std::string fe_named_string(const char* name) {
    return std::string(1, FE_NAME_OPEN) + fe_shown_string(name) + std::string(1, FE_NAME_CLOSE);
}

namespace {

// A piece of a sentence: words, or a name's shown form.
struct sentence_piece {
    std::string text;
    bool name;
};

// The name cut to at most `room` bytes (3 or more): its start and its end,
// as many bytes of one as of the other, with "…" between them, each cut
// between the characters and escapes it is made of.
std::string cut_middle(const std::string& name, size_t room) {
    static const char mark[] = "\xE2\x80\xA6";  // …
    if (name.size() <= room) return name;
    const size_t keep = room - 3;
    const size_t front = fe_text_cut(name.c_str(), keep - keep / 2);
    const size_t back_room = keep - front;
    size_t back = 0;  // the first boundary from which the end fits
    while (back < name.size() && name.size() - back > back_room) back += fe_text_unit(name.c_str() + back);
    return name.substr(0, front) + mark + name.substr(back);
}

}  // namespace

// The pieces of a sentence: its names (between their marks) and its words,
// these with their control characters shown when asked.
static std::vector<sentence_piece> split_sentence(const char* text, int show_words) {
    std::vector<sentence_piece> pieces;
    for (const char* p = text ? text : ""; *p;) {
        const bool name = *p == FE_NAME_OPEN;
        if (name) ++p;
        const char* end = p;
        while (*end && *end != FE_NAME_OPEN && *end != FE_NAME_CLOSE) ++end;
        std::string piece(p, end);
        if (!name && show_words) piece = fe_shown_string(piece.c_str());
        pieces.push_back({piece, name});
        p = *end == FE_NAME_CLOSE ? end + 1 : end;
    }
    return pieces;
}

// The pieces joined, each name cut to at most `cap` bytes, and between its
// marks with `marked`.
static std::string join_cut(const std::vector<sentence_piece>& pieces, size_t cap, bool marked = false) {
    std::string out;
    for (const sentence_piece& piece : pieces) {
        if (!piece.name)
            out += piece.text;
        else if (marked)
            out += FE_NAME_OPEN + cut_middle(piece.text, cap) + FE_NAME_CLOSE;
        else
            out += cut_middle(piece.text, cap);
    }
    return out;
}

// The pieces joined, whole where fits() holds of them, else each name cut
// to the longest cap at which it holds (3 where it never does).
static std::string fit_names(const std::vector<sentence_piece>& pieces, bool marked,
                             const std::function<bool(const std::string&)>& fits) {
    size_t longest = 0;
    for (const sentence_piece& piece : pieces)
        if (piece.name) longest = std::max(longest, piece.text.size());
    std::string whole = join_cut(pieces, longest, marked);
    if (fits(whole)) return whole;
    // The names give up their middles first, the longest first, each down
    // to the same length, so that every word stays.
    size_t lo = 3, hi = longest;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(join_cut(pieces, mid, marked)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return join_cut(pieces, lo, marked);
}

std::string fe_fit_names(const char* text, const std::function<bool(const std::string&)>& fits) {
    return fit_names(split_sentence(text, 0), false, fits);
}

// The sentence with its marks taken out (kept with `marked`), at most
// `limit` bytes long.
static std::string fit_sentence(const char* text, size_t limit, int show_words, bool marked = false) {
    const std::vector<sentence_piece> pieces = split_sentence(text, show_words);
    size_t words = 0, names = 0;  // bytes of words; count of names
    for (const sentence_piece& piece : pieces) {
        if (piece.name)
            ++names;
        else
            words += piece.text.size();
    }
    // A sentence too long even for its words and the marks of its names
    // keeps no marks: its end goes.
    if (marked && words + 5 * names > limit) return fit_sentence(text, limit, show_words);
    std::string fitted = fit_names(pieces, marked, [limit](const std::string& t) { return t.size() <= limit; });
    if (fitted.size() > limit) fitted.resize(fe_text_cut(fitted.c_str(), limit));
    return fitted;
}

std::string fe_show_words(const char* text) {
    std::string out;
    for (const sentence_piece& piece : split_sentence(text, 1))
        out += piece.name ? FE_NAME_OPEN + piece.text + FE_NAME_CLOSE : piece.text;
    return out;
}

size_t fe_fit_sentence(char* dst, size_t size, const char* text, int show_words) {
    if (size == 0) return 0;
    const std::string fitted = fit_sentence(text, size - 1, show_words);
    memcpy(dst, fitted.c_str(), fitted.size() + 1);
    return fitted.size();
}

size_t fe_fit_sentence_marked(char* dst, size_t size, const char* text) {
    if (size == 0) return 0;
    const std::string fitted = fit_sentence(text, size - 1, 0, true);
    memcpy(dst, fitted.c_str(), fitted.size() + 1);
    return fitted.size();
}

namespace {
thread_local bool sentences_marked = false;
}

fe_sentences_marked::fe_sentences_marked() : fe_flag_raised(sentences_marked) {}

size_t fe_give_sentence(char* dst, size_t size, const char* text) {
    return sentences_marked ? fe_fit_sentence_marked(dst, size, text) : fe_fit_sentence(dst, size, text);
}

std::string fe_fitted_sentence(const char* text, size_t size, int show_words) {
    return fit_sentence(text, size ? size - 1 : std::string::npos, show_words);
}

std::string fe_vformat(const char* format, va_list ap) {
    va_list again;
    va_copy(again, ap);
    char room[512];
    const int n = vsnprintf(room, sizeof room, format, ap);
    std::string out;
    if (n < 0) {
        out = "";
    } else if (size_t(n) < sizeof room) {
        out.assign(room, size_t(n));
    } else {
        out.resize(size_t(n) + 1);
        vsnprintf(&out[0], out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}

size_t fe_sentence(char* dst, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = fe_vformat(format, ap);
    va_end(ap);
    return fe_fit_sentence(dst, size, text.c_str());
}

int path_join(char* out, size_t size, const char* folder, const char* name) {
    if (!folder) folder = "";
    if (!name) name = "";
    size_t fl = strlen(folder);
    int n;
    if (fl > 0 && is_sep(folder[fl - 1]))
        n = snprintf(out, size, "%s%s", folder, name);
    else
        n = snprintf(out, size, "%s/%s", folder, name);
    return n >= 0 && size_t(n) < size;
}

const char* path_basename(const char* path) {
    if (!path) return "";
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (is_sep(*p)) last = p + 1;
    return last;
}

void path_dirname(const char* path, char* out, size_t size) {
    if (size == 0) return;
    out[0] = 0;
    if (!path) return;
    long last = -1;
    for (long i = 0; path[i]; ++i)
        if (is_sep(path[i])) last = i;
    if (last < 0) return;
    long keep = last;
    if (last == 0) keep = 1;  // the root itself
    // A drive prefix "C:\" keeps its separator.
    if (last == 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        keep = 3;
    if (size_t(keep) >= size) keep = long(size) - 1;
    memcpy(out, path, size_t(keep));
    out[keep] = 0;
}

int path_is_file(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int path_is_dir(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int path_exists(const char* path) {
    struct stat st;
    return path && *path && lstat(path, &st) == 0;
}

void path_resolve(const char* path, char* out, size_t size) {
    if (!path) path = "";
    char buf[PATH_MAX];
    if (*path && realpath(path, buf))
        fe_copy_text(out, size, buf);
    else if (out != path)
        fe_copy_text(out, size, path);
}

// Makes folder p when it is not one; 0, or why it could not be made
// (something else standing there is "not a folder").
static int make_dir(const char* p) {
    if (path_is_dir(p) || mkdir(p, 0755) == 0) return 0;
    return errno == EEXIST ? ENOTDIR : errno;
}

int path_mkdirs(const char* path) {
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    char buf[FE_PATH_MAX];
    fe_copy_text(buf, sizeof buf, path);
    size_t n = strlen(buf);
    while (n > 1 && is_sep(buf[n - 1])) buf[--n] = 0;
    // The reason told is that of the first folder that could not be made:
    // the ones inside it fail only because it is missing.
    int first = 0;
    for (size_t i = 1; i < n; ++i) {
        if (!is_sep(buf[i])) continue;
        char saved = buf[i];
        buf[i] = 0;
        bool drive = i == 2 && buf[1] == ':';
        int err = drive ? 0 : make_dir(buf);
        if (!first) first = err;
        buf[i] = saved;
    }
    int err = make_dir(buf);
    if (!first) first = err;
    if (path_is_dir(buf)) return 1;
    errno = first ? first : ENOTDIR;
    return 0;
}

// Closes fd and fails with err (taken before the close could change errno).
static void* read_failed(int fd, int err) {
    if (fd >= 0) close(fd);
    errno = err;
    return nullptr;
}

void* file_read_all(const char* path, size_t* length, uint64_t limit) {
    if (length) *length = 0;
    if (!path) return read_failed(-1, EINVAL);
    // Opened without waiting, so that a named pipe nobody writes into is
    // refused like a folder instead of blocking the program.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) return read_failed(fd, errno);
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return read_failed(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (uint64_t(st.st_size) > limit) {
        if (length) *length = size_t(st.st_size);
        return read_failed(fd, EFBIG);
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) return read_failed(fd, errno);
    size_t size = size_t(st.st_size);
    char* data = static_cast<char*>(malloc(size + 1));
    if (!data) {
        fclose(f);
        errno = ENOMEM;
        return nullptr;
    }
    size_t got = size ? fread(data, 1, size, f) : 0;
    // A file that shrank while it was read has no error of its own.
    int err = ferror(f) ? errno : EIO;
    fclose(f);
    if (got != size) {
        free(data);
        errno = err;
        return nullptr;
    }
    data[size] = 0;
    if (length) *length = size;
    return data;
}

void file_too_large(char* out, size_t size, const char* what, uint64_t file_size, uint64_t limit) {
    snprintf(out, size, "file is too large for %s (%llu bytes, at most %llu)", what, (unsigned long long)file_size,
             (unsigned long long)limit);
}

// Creates the temporary file of a write to `path` new and alone: "<path>.tmp",
// or, when anything at all stands there (a file an earlier run left, a folder,
// a named pipe, a link), the first free name of "<path>.1.tmp" ...
// "<path>.99.tmp". Nothing standing at one of these names is opened, followed
// or changed. The file descriptor, or -1 (EEXIST when every name is taken).
static int create_temporary(const char* path, char* tmp, size_t size) {
    enum { TEMPORARY_NAMES = 100 };
    for (int n = 0; n < TEMPORARY_NAMES; ++n) {
        int len = n == 0 ? snprintf(tmp, size, "%s.tmp", path) : snprintf(tmp, size, "%s.%d.tmp", path, n);
        if (len < 0 || size_t(len) >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // The mode is the one fopen gives a new file (0666 less the umask).
        int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

static int write_whole(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return 0;
        }
        p += n;
        length -= size_t(n);
    }
    return 1;
}

// Puts what was written to fd on the disk. A file system that cannot (EINVAL)
// is no failure: there is nothing more to be done.
static int flush_to_disk(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

// Puts the folder's new entry for `path` on the disk, so that the rename
// outlasts a power cut. A folder that cannot be opened for reading (write and
// search permission only) cannot be flushed, and is no failure.
static int flush_folder_of(const char* path) {
    char folder[FE_PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (!slash)
        fe_copy_text(folder, sizeof folder, ".");
    else
        snprintf(folder, sizeof folder, "%.*s", slash == path ? 1 : int(slash - path), path);
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    int ok = flush_to_disk(fd);
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

int file_write_atomic(const char* path, const void* data, size_t length) {
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    char tmp[FE_PATH_MAX + 16];
    int fd = create_temporary(path, tmp, sizeof tmp);
    if (fd < 0) return 0;
    // The data reaches the disk before the new name does, so that after a
    // power cut the old file or the new one is found whole, never a name
    // without its data. The reason told is that of the first step that failed.
    int err = 0;
    auto failed = [&err] {
        if (!err) err = errno ? errno : EIO;
    };
    if (!write_whole(fd, data, length)) failed();
    if (!err && !flush_to_disk(fd)) failed();
    if (close(fd) != 0) failed();
    if (!err && rename(tmp, path) != 0) failed();
    if (!err) {
        // The new file stands; a folder the disk could not write is told
        // all the same, as the file may not outlast a power cut.
        return flush_folder_of(path);
    }
    // Only the file this write created goes.
    unlink(tmp);
    errno = err;
    return 0;
}

int file_keep_aside(const char* path, char* kept, size_t size, int first) {
    enum { KEPT_NAMES = 100 };
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    for (int n = first < 0 ? 0 : first; n < KEPT_NAMES; ++n) {
        char name[FE_PATH_MAX];
        int len = n == 0 ? snprintf(name, sizeof name, "%s.bak", path)
                         : snprintf(name, sizeof name, "%s.%d.bak", path, n);
        if (len < 0 || size_t(len) >= sizeof name || size_t(len) >= size) {
            errno = ENAMETOOLONG;
            return 0;
        }
        // Moved only to a name that is free at that moment; a file system
        // that cannot promise that is looked at first.
        int r = renameat2(AT_FDCWD, path, AT_FDCWD, name, RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            if (path_exists(name)) {
                errno = EEXIST;
            } else {
                r = rename(path, name);
            }
        }
        if (r == 0) {
            fe_copy_text(kept, size, name);
            return 1;
        }
        if (errno != EEXIST) return 0;
    }
    errno = EEXIST;
    return 0;
}

int home_dir(char* out, size_t size) {
    const char* h = getenv("HOME");
    if (!h) return 0;
    fe_copy_text(out, size, h);
    return 1;
}

static int entry_cmp(const void* a, const void* b) {
    const dir_entry* x = static_cast<const dir_entry*>(a);
    const dir_entry* y = static_cast<const dir_entry*>(b);
    if (x->is_dir != y->is_dir) return x->is_dir ? -1 : 1;
    return strcasecmp(x->name, y->name);
}

int dir_list(const char* folder, dir_entry** entries) {
    *entries = nullptr;
    DIR* d = opendir(folder ? folder : "");
    if (!d) return -1;
    int cap = 64, count = 0;
    dir_entry* list = static_cast<dir_entry*>(malloc(sizeof(dir_entry) * size_t(cap)));
    if (!list) {
        closedir(d);
        return -1;
    }
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char full[FE_PATH_MAX];
        path_join(full, sizeof full, folder, e->d_name);
        struct stat st;
        if (stat(full, &st) != 0) continue;
        if (count == cap) {
            dir_entry* bigger =
                static_cast<dir_entry*>(realloc(list, sizeof(dir_entry) * size_t(cap) * 2));
            if (!bigger) break;
            list = bigger;
            cap *= 2;
        }
        fe_copy_text(list[count].name, sizeof list[count].name, e->d_name);
        list[count].is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
        ++count;
    }
    closedir(d);
    qsort(list, size_t(count), sizeof(dir_entry), entry_cmp);
    *entries = list;
    return count;
}

int dir_locations(dir_entry** entries) {
    dir_entry* list = static_cast<dir_entry*>(calloc(32, sizeof(dir_entry)));
    *entries = list;
    if (!list) return -1;
    int n = 0;
    char home[FE_PATH_MAX];
    if (home_dir(home, sizeof home)) {
        fe_copy_text(list[n].name, sizeof list[n].name, home);
        list[n++].is_dir = 1;
    }
    static const char* const places[] = {"/", "/run/media", "/media", "/mnt", "/home"};
    for (const char* p : places) {
        if (!path_is_dir(p)) continue;
        fe_copy_text(list[n].name, sizeof list[n].name, p);
        list[n++].is_dir = 1;
    }
    return n;
}
