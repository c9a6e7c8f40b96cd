// ROM sources over zip archives (libzip over the archive's bytes in memory)
// and folders, with the look-up of expected files and the sentence for one
// that could not be read.
#include "pgm/pgm_rom_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"

namespace {

constexpr size_t READ_CHUNK = 1 << 20;
constexpr size_t HUGE_PAGE = 2 << 20;

// Opens a regular file for reading. Never blocks on a FIFO or a device: those
// are refused, as is anything that is not a regular file once opened.
int open_regular(const char* path, uint64_t* size) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *size = uint64_t(st.st_size);
    return fd;
}

// Replaces `out` with everything the file holds; false when reading fails or
// the data grows beyond `limit` (then `out` keeps what was read).
template <class Bytes>
bool read_fd(int fd, uint64_t size_hint, uint64_t limit, Bytes& out) {
    out.clear();
    size_t have = 0;
    size_t want = size_t((size_hint < limit ? size_hint : limit) + 1);
    rom_reserve(out, want);
    out.resize(want);
    for (;;) {
        if (have == out.size()) {
            if (have > limit) break;
            out.resize(have + READ_CHUNK);
        }
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.resize(have);
            return false;
        }
        if (n == 0) break;
        have += size_t(n);
    }
    out.resize(have);
    return have <= limit;
}

// The part of an archive name after its last '/' or, without one, its last '\'.
std::string last_component(const char* name) {
    const char* cut = strrchr(name, '/');
    if (!cut) cut = strrchr(name, '\\');
    return cut ? cut + 1 : name;
}

// What the archive reader's error says of an entry's data.
rom_read_fault fault_of(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC: return ROM_READ_BAD_CRC;
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB: return ROM_READ_BAD_DATA;
    case ZIP_ER_INCONS: return ROM_READ_MISMATCH;
    default: return ROM_READ_UNREADABLE;
    }
}

// What is wrong with the data of an archive entry, by the reader's fault.
std::string entry_damage(const rom_source& src) {
    switch (src.read_fault) {
    case ROM_READ_BAD_CRC: return "fails its CRC check";
    case ROM_READ_BAD_DATA: return "holds compressed data that cannot be unpacked";
    case ROM_READ_TOO_LONG: return "holds more data than the archive's directory says";
    default: return "does not match the archive's directory";
    }
}

}  // namespace

void rom_advise_huge(void* p, size_t bytes) {
    const uintptr_t start = (uintptr_t(p) + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    const uintptr_t end = (uintptr_t(p) + bytes) & ~uintptr_t(HUGE_PAGE - 1);
    if (p && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

bool rom_name_equal(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
        if (!x) return true;
    }
}

uint32_t rom_crc32(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size) {
        uInt n = size > (1u << 30) ? (1u << 30) : uInt(size);
        crc = crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return uint32_t(crc);
}

rom_source::~rom_source() {
    if (is_zip && zip) zip_discard(zip);
}

void rom_source::open(const char* p) {
    if (!p || !*p) return;
    struct stat st;
    const bool known = stat(p, &st) == 0;
    if (!known && (errno == ENOENT || errno == ENOTDIR))
        failure = ROM_OPEN_MISSING;
    else if (known && S_ISDIR(st.st_mode))
        open_folder(p);
    else
        open_archive(p);
}

void rom_source::open_archive(const char* p) {
    uint64_t size = 0;
    int fd = open_regular(p, &size);
    if (fd < 0) return;
    if (size > ROM_ARCHIVE_LIMIT) {
        ::close(fd);
        failure = ROM_OPEN_TOO_LARGE;
        file_size = size;
        return;
    }
    bool read_ok = read_fd(fd, size, ROM_ARCHIVE_LIMIT, zip_data);
    ::close(fd);
    if (!read_ok) {
        if (zip_data.size() > ROM_ARCHIVE_LIMIT) {
            failure = ROM_OPEN_TOO_LARGE;  // it grew while being read
            file_size = zip_data.size();
        }
        rom_byte_buffer().swap(zip_data);
        return;
    }
    open_zip_data();
    if (is_zip) zip_path = p;
}

void rom_source::open_memory(const uint8_t* data, size_t size) {
    if (size > ROM_ARCHIVE_LIMIT) return;
    zip_data.assign(data, data + size);
    open_zip_data();
}

void rom_source::open_zip_data() {
    // An empty buffer would open as an empty archive; it is not one.
    if (zip_data.empty()) {
        failure = ROM_OPEN_EMPTY;
        rom_byte_buffer().swap(zip_data);
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(zip_data.data(), zip_data.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
        // Without its end record an archive cannot be told from any other
        // file, except by a local header at its start, where a zip begins.
        static const uint8_t LOCAL_HEADER[4] = {'P', 'K', 3, 4};
        const bool begins_as_zip = zip_data.size() >= 4 && memcmp(zip_data.data(), LOCAL_HEADER, 4) == 0;
        if (zip_error_code_zip(&error) != ZIP_ER_NOZIP)
            failure = ROM_OPEN_BAD_ZIP;
        else
            failure = begins_as_zip ? ROM_OPEN_CUT_ZIP : ROM_OPEN_NOT_ZIP;
        file_size = zip_data.size();
        zip_error = zip_error_strerror(&error);
    }
    zip_error_fini(&error);
    if (!za) {
        if (src) zip_source_free(src);
        rom_byte_buffer().swap(zip_data);
        return;
    }
    zip = za;
    is_zip = 1;
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count && i < zip_int64_t(ROM_NO_INDEX); i++) {
        zip_stat_t zs;
        zip_stat_init(&zs);
        if (zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &zs) != 0) continue;
        if (!(zs.valid & ZIP_STAT_NAME) || !zs.name) continue;
        size_t len = strlen(zs.name);
        if (len && zs.name[len - 1] == '/') continue;  // a directory entry
        rom_source_entry e;
        e.name = last_component(zs.name);
        e.size = (zs.valid & ZIP_STAT_SIZE) ? zs.size : 0;
        e.crc = (zs.valid & ZIP_STAT_CRC) ? zs.crc : 0;
        e.index = uint32_t(i);
        e.crc_known = 1;
        entries.push_back(std::move(e));
    }
    ok = 1;
}

void rom_source::open_folder(const char* p) {
    path = p;
    DIR* dir = opendir(p);
    if (!dir) {
        ok = 1;  // usable, with no entries
        return;
    }
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir)) {
        std::string full = path + "/" + d->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(d->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        uint64_t size = 0;
        int fd = open_regular((path + "/" + name).c_str(), &size);
        if (fd < 0) continue;
        ::close(fd);
        if (size > ROM_FOLDER_FILE_LIMIT) continue;
        rom_source_entry e;
        e.name = name;
        e.size = size;
        entries.push_back(std::move(e));
    }
    ok = 1;
}

bool rom_source::read(const rom_source_entry& entry, std::vector<uint8_t>& out, uint64_t limit) {
    if (limit > ROM_READ_LIMIT) limit = ROM_READ_LIMIT;
    read_fault = ROM_READ_REFUSED;
    read_error.clear();
    if (!is_zip) {
        uint64_t size = 0;
        int fd = open_regular((path + "/" + entry.name).c_str(), &size);
        if (fd < 0) return false;
        bool ok_read = size <= limit && read_fd(fd, size, limit, out);
        ::close(fd);
        if (ok_read) read_fault = ROM_READ_DONE;
        return ok_read;
    }
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(zip, entry.index, 0, &zs) != 0 || !(zs.valid & ZIP_STAT_SIZE)) return false;
    uint64_t declared = zs.size;
    if (declared > limit) return false;
    zip_file_t* f = zip_fopen_index(zip, entry.index, 0);
    if (!f) {
        read_fault = fault_of(zip_get_error(zip));
        read_error = zip_error_strerror(zip_get_error(zip));
        return false;
    }
    // Read to the end so that the reader checks the CRC-32; data running past
    // the declared size (a bomb) stops the read at once. The buffer grows with
    // the data actually read, so an absurd declared size costs nothing.
    std::vector<uint8_t> buf = std::move(scratch);
    buf.clear();
    rom_reserve(buf, size_t(declared < ROM_FOLDER_FILE_LIMIT ? declared : ROM_FOLDER_FILE_LIMIT) + 1);
    buf.resize(buf.capacity() < declared + 1 ? buf.capacity() : size_t(declared + 1));
    size_t have = 0;
    bool good = true;
    read_fault = ROM_READ_DONE;
    for (;;) {
        if (have == buf.size()) {
            if (have > declared) {
                good = false;
                read_fault = ROM_READ_TOO_LONG;
                break;
            }
            size_t grow = buf.size() * 2;
            buf.resize(grow < declared + 1 ? grow : size_t(declared + 1));
        }
        zip_int64_t n = zip_fread(f, buf.data() + have, buf.size() - have);
        if (n < 0) {
            good = false;
            read_fault = fault_of(zip_file_get_error(f));
            read_error = zip_error_strerror(zip_file_get_error(f));
            break;
        }
        if (n == 0) break;
        have += size_t(n);
        if (have > declared) {
            good = false;
            read_fault = ROM_READ_TOO_LONG;
            break;
        }
    }
    zip_fclose(f);
    // libzip checks the CRC-32 of the data it reads, but hands over an entry
    // with no stored data as empty without any check: no data has CRC 0.
    if (good && have == 0 && (zs.valid & ZIP_STAT_CRC) && zs.crc != 0) {
        good = false;
        read_fault = ROM_READ_BAD_CRC;
    }
    if (good) {
        buf.resize(have);
        out.swap(buf);
    }
    scratch = std::move(buf);  // the caller's old buffer, or this one after a failure
    return good;
}

uint32_t rom_source::crc(rom_source_entry& entry) {
    if (!entry.crc_known) {
        std::vector<uint8_t> data;
        if (read(entry, data, entry.size)) entry.crc = rom_crc32(data.data(), data.size());
        entry.crc_known = 1;
    }
    return entry.crc;
}

void add_rom_source(rom_source_list& list, const char* path) {
    if (!path || !*path) return;
    std::unique_ptr<rom_source> src(new rom_source);
    src->open(path);
    if (src->ok) list.push_back(std::move(src));
}

bool rom_source_has_name(const rom_source& source, const char* name) {
    for (const rom_source_entry& e : source.entries)
        if (rom_name_equal(e.name.c_str(), name)) return true;
    return false;
}

bool find_rom_file(rom_source_list& list, const rom_file_spec& row, rom_source** source, rom_source_entry** entry) {
    for (auto& src : list) {
        rom_source_entry* named = nullptr;
        for (rom_source_entry& e : src->entries)
            if (rom_name_equal(e.name.c_str(), row.file)) {
                named = &e;
                break;
            }
        rom_source_entry* hit = nullptr;
        if (named) {
            if (named->size == row.size && src->crc(*named) == row.crc) hit = named;
        } else {
            for (rom_source_entry& e : src->entries)
                if (e.size == row.size && src->crc(e) == row.crc) {
                    hit = &e;
                    break;
                }
        }
        if (hit) {
            if (source) *source = src.get();
            if (entry) *entry = hit;
            return true;
        }
    }
    return false;
}

namespace {
thread_local bool names_marked = false;
}

rom_names_marked::rom_names_marked() : fe_flag_raised(names_marked) {}

std::string rom_shown(const std::string& name) {
    return names_marked ? fe_named_string(name.c_str()) : fe_shown_string(name.c_str());
}

std::string rom_quoted(const char* path) { return "\"" + rom_shown(path ? path : "") + "\""; }

std::string rom_reader_reason(std::string why) {
    if (why.size() > 1 && why[0] >= 'A' && why[0] <= 'Z' && why[1] >= 'a' && why[1] <= 'z') why[0] += 'a' - 'A';
    return why;
}

std::string rom_read_failure(const rom_source& source, const rom_source_entry& entry, const std::string& otherwise) {
    if (!source.is_zip || source.read_fault == ROM_READ_REFUSED) return otherwise;
    const std::string archive = rom_quoted(source.zip_path.c_str());
    if (source.read_fault == ROM_READ_UNREADABLE)
        return archive + ": " + rom_shown(entry.name) + " cannot be read (" + rom_reader_reason(source.read_error) +
               ").";
    return archive + " is damaged: " + rom_shown(entry.name) + " " + entry_damage(source) + ".";
}
