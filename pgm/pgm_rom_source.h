// ROM sources: a zip archive read whole into memory, or a folder of files;
// their entries, reading an entry, its lazily computed CRC-32, the source
// list, and the look-up of an expected file in the list. A path that cannot
// be opened yields no source, with why, for the callers to word; the
// sentence for a file that was found but could not be read is worded here,
// from what the read left in the source, for every reader of a set's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/files.h"
#include "pgm/pgm_rom_files.h"

struct zip;  // libzip's archive handle

// Size limits: an archive is read whole up to ROM_ARCHIVE_LIMIT bytes; a folder
// lists regular files of at most ROM_FOLDER_FILE_LIMIT bytes; a read returns
// at most the bytes its caller takes (ROM_READ_LIMIT unless it says less).
// Larger files are refused from their size, unread.
constexpr uint64_t ROM_ARCHIVE_LIMIT = 268435456;     // 256 MiB
constexpr uint64_t ROM_FOLDER_FILE_LIMIT = 16777216;  // 16 MiB
constexpr uint64_t ROM_READ_LIMIT = 268435456;        // 256 MiB

// Why a path yielded no source.
enum rom_open_failure : uint8_t {
    ROM_OPEN_REFUSED,    // no path, or neither a folder nor a regular file that opens
    ROM_OPEN_MISSING,    // nothing at the path
    ROM_OPEN_TOO_LARGE,  // a file over ROM_ARCHIVE_LIMIT (file_size holds its size)
    ROM_OPEN_EMPTY,      // a file of no bytes
    ROM_OPEN_NOT_ZIP,    // no zip archive: no end record, nor does it begin as one
    ROM_OPEN_CUT_ZIP,    // it begins as a zip archive, but the end record is missing (cut short)
    ROM_OPEN_BAD_ZIP,    // the archive reader refused it otherwise (zip_error says why)
};

// Why the last read of an archive entry failed.
enum rom_read_fault : uint8_t {
    ROM_READ_DONE,         // it did not: the data was read whole
    ROM_READ_REFUSED,      // not for its data: a size over the caller's limit, a folder file that cannot be read
    ROM_READ_BAD_CRC,      // the data is not what its CRC-32 in the directory says
    ROM_READ_BAD_DATA,     // the compressed data cannot be unpacked
    ROM_READ_TOO_LONG,     // more data than the size in the directory
    ROM_READ_MISMATCH,     // the entry's own header does not match the directory
    ROM_READ_UNREADABLE,   // anything else the archive reader refused (read_error says what)
};

constexpr uint32_t ROM_NO_INDEX = 0xFFFFFFFF;

// An allocator whose growth leaves new elements uninitialised, for buffers
// that are read straight over.
template <class T>
struct rom_uninit_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = rom_uninit_allocator<U>;
    };
    rom_uninit_allocator() = default;
    template <class U>
    rom_uninit_allocator(const rom_uninit_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using rom_byte_buffer = std::vector<uint8_t, rom_uninit_allocator<uint8_t>>;

struct rom_source_entry {
    std::string name;         // the file name: an archive entry's stored name after its last '/' (or, without one, its last '\')
    uint64_t size = 0;        // archive: uncompressed size from the central directory; folder: length when listed
    uint32_t crc = 0;         // CRC-32 of the data, valid when crc_known is 1
    uint32_t index = ROM_NO_INDEX;  // archive: central-directory index; folder: ROM_NO_INDEX
    uint8_t crc_known = 0;    // archive entries: 1 from the start; folder files: 1 once computed
};

// One opened path. Never copied or moved: the archive reader refers into the
// source's own byte buffer.
struct rom_source {
    uint8_t is_zip = 0;
    uint8_t ok = 0;  // a source with ok 0 is never put into a list
    std::string path;               // folder sources only
    std::string zip_path;           // archive sources opened from a file: its path, for messages
    rom_byte_buffer zip_data;       // archive sources only: the whole file
    struct zip* zip = nullptr;      // libzip reader over zip_data when is_zip is 1
    std::vector<rom_source_entry> entries;
    // When ok is 0: why, and what is known of the file.
    rom_open_failure failure = ROM_OPEN_REFUSED;
    uint64_t file_size = 0;
    std::string zip_error;
    // After a read of an archive entry: why it failed, and the archive
    // reader's reason when that is all there is to tell.
    rom_read_fault read_fault = ROM_READ_DONE;
    std::string read_error;

    rom_source() = default;
    rom_source(const rom_source&) = delete;
    rom_source& operator=(const rom_source&) = delete;
    ~rom_source();

    // Fills the source from `path`; afterwards `ok` says whether it is usable.
    void open(const char* path);
    // Fills the source from a copy of an archive's bytes, as `open` does with
    // an archive file.
    void open_memory(const uint8_t* data, size_t size);
    // Replaces `out` with the whole data of `entry`. Archive data whose CRC-32
    // does not match the directory, or that runs past its declared size, fails;
    // so does a file larger than `limit`, refused from its size (the
    // directory's, or the folder file's now) without being read. The size read
    // is not compared with entry.size here. An archive's read leaves why it
    // failed in read_fault.
    bool read(const rom_source_entry& entry, std::vector<uint8_t>& out, uint64_t limit = ROM_READ_LIMIT);
    // The entry's CRC-32, computed and remembered on first use (an unreadable
    // folder file keeps CRC 0 and is never read again).
    uint32_t crc(rom_source_entry& entry);

private:
    std::vector<uint8_t> scratch;  // a read's buffer, kept so the next read need not fault in new pages
    void open_archive(const char* path);
    void open_zip_data();  // opens zip_data, already filled
    void open_folder(const char* path);
};

// Owned sources in the order their paths were added.
using rom_source_list = std::vector<std::unique_ptr<rom_source>>;

// Opens `path` and appends it when it opens; a null or empty path adds nothing.
void add_rom_source(rom_source_list& list, const char* path);

// Looks `row` up in the list: per source, an entry named like the row
// (ignoring ASCII case) is the only candidate and must have the row's size and
// CRC-32; without one, the first entry of the row's size and CRC-32 under any
// name. The first source that yields an entry wins.
bool find_rom_file(rom_source_list& list, const rom_file_spec& row, rom_source** source, rom_source_entry** entry);

// True when the source holds an entry named `name`, ignoring ASCII case.
bool rom_source_has_name(const rom_source& source, const char* name);

// ASCII case-insensitive equality, as the look-ups compare names.
bool rom_name_equal(const char* a, const char* b);

// A path in double quotes, as the sentences name a file, its control
// characters shown (fe_show_name).
std::string rom_quoted(const char* path);
// A name from the set (an archive entry's, a file's) as a sentence shows it.
std::string rom_shown(const std::string& name);
// While one stands in a thread, the names rom_quoted and rom_shown give
// there carry the marks of named() (host/files.h), so that a sentence that
// must fit a caller's buffer is fitted there by fe_fit_sentence, its names
// losing their middles before any of its words is cut.
class rom_names_marked : fe_flag_raised {
public:
    rom_names_marked();
};

// The archive reader's reason, to follow a colon: its first letter small
// unless the word is an abbreviation.
std::string rom_reader_reason(std::string why);

// The sentence for a file of `source` that was found but could not be taken:
// for an archive entry whose data the reader found damaged (or unlike what
// the directory promised), the archive, the entry and what is wrong with it;
// otherwise `otherwise`.
std::string rom_read_failure(const rom_source& source, const rom_source_entry& entry, const std::string& otherwise);

// CRC-32 with the zlib polynomial, initial value 0, of any length.
uint32_t rom_crc32(const uint8_t* data, size_t size);

// Asks the kernel to back [p, p + bytes) with huge pages where it can, before
// the memory is first touched: on a busy host the first-touch page faults of
// the large ROM buffers cost more than reading and checking the data.
void rom_advise_huge(void* p, size_t bytes);

// reserve() with the huge-page advice.
template <class T, class A>
void rom_reserve(std::vector<T, A>& v, size_t n) {
    v.reserve(n);
    rom_advise_huge(v.data(), n * sizeof(T));
}
