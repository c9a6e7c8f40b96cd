// The rewind ring: a compressed snapshot of the game every fourth frame,
// bounded by a count and a byte budget, stepped back newest first.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "frontend/fe_context.h"
#include "frontend/fe_festate.h"

// REWIND_CAPACITY is the number of slots in the ring; fe_rewind_reset sizes both the entry and
// size arrays to it.
enum {
    REWIND_CAPACITY = 4096,
    REWIND_ENTRY_HEAD = 8,  // u32 raw length, u32 compressed length
};

// The compressor and its output buffer live from capture to capture: setting
// up a deflate stream costs about as much as compressing a board's state.
static struct {
    z_stream z;
    // Set only after deflateInit2 succeeds, so deflateEnd runs only on a stream that was set up.
    int ready;
    // Reused from capture to capture and only ever grown; out_size stays 0 after a failed
    // allocation, so the next capture allocates again.
    uint8_t* out;
    size_t out_size;
} packer;

static void packer_free() {
    if (packer.ready) deflateEnd(&packer.z);
    free(packer.out);
    // Zeroing clears ready, so the next pack sets the stream up anew.
    packer = {};
}

// Compresses data at level 1 into the packer's buffer; the length or 0.
static size_t pack(const void* data, size_t size) {
    if (!packer.ready) {
        // Level 1 with the largest hash table: fewer collisions, faster.
        if (deflateInit2(&packer.z, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
        packer.ready = 1;
    } else if (deflateReset(&packer.z) != Z_OK) {
        return 0;
    }
    // deflateBound is the worst-case output size, so a single Z_FINISH call always has room; a
    // larger buffer left by an earlier capture is kept.
    size_t bound = deflateBound(&packer.z, uLong(size));
    if (bound > packer.out_size) {
        free(packer.out);
        packer.out = static_cast<uint8_t*>(malloc(bound));
        packer.out_size = packer.out ? bound : 0;
        if (!packer.out) return 0;
    }
    packer.z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    packer.z.avail_in = uInt(size);
    packer.z.next_out = packer.out;
    packer.z.avail_out = uInt(packer.out_size);
    // Any result other than Z_STREAM_END makes the capture fail with 0.
    if (deflate(&packer.z, Z_FINISH) != Z_STREAM_END) return 0;
    // total_out counts from the reset or init, so it is this capture's length alone.
    return size_t(packer.z.total_out);
}

void fe_rewind_free() {
    packer_free();
    fe_rewind& r = fe.rewind;
    // The entries check covers a ring that was never allocated; empty slots hold null, which free
    // accepts.
    for (int i = 0; r.entries && i < r.capacity; ++i) free(r.entries[i]);
    free(r.entries);
    free(r.sizes);
    r = fe_rewind{};
}

void fe_rewind_reset() {
    // The rewinding flag outlives the reset, while the ring itself is emptied.
    int rewinding = fe.rewind.rewinding;
    fe_rewind_free();
    fe_rewind& r = fe.rewind;
    r.rewinding = rewinding;
    // With rewind off, the ring stays unallocated, and capture and step return at once.
    if (!fe.set.rewind || !fe.features[FEATURE_REWIND]) return;
    r.entries = static_cast<void**>(calloc(REWIND_CAPACITY, sizeof(void*)));
    r.sizes = static_cast<uint64_t*>(calloc(REWIND_CAPACITY, sizeof(uint64_t)));
    if (!r.entries || !r.sizes) {
        fe_rewind_free();
        fe.rewind.rewinding = rewinding;
        return;
    }
    r.capacity = REWIND_CAPACITY;
    // For example, 64 MB gives a budget of 67108864 bytes.
    r.budget = uint64_t(fe.set.rewind_mb) * 1048576u;
}

// Leaves head unchanged: drop_oldest advances it, and fe_rewind_step drops the newest slot, where
// the shorter count alone removes it.
static void drop_at(int index) {
    fe_rewind& r = fe.rewind;
    r.bytes -= r.sizes[index];
    free(r.entries[index]);
    r.entries[index] = nullptr;
    r.sizes[index] = 0;
    --r.count;
}

static void drop_oldest() {
    fe_rewind& r = fe.rewind;
    drop_at(r.head);
    r.head = (r.head + 1) % r.capacity;
}

void fe_rewind_capture() {
    fe_rewind& r = fe.rewind;
    if (!r.entries || r.capacity <= 0 || !fe.desc->save_state) return;
    size_t raw = 0;
    void* payload = fe.desc->save_state(&raw);
    if (!payload) return;
    size_t packed = raw <= 0xFFFFFFFFu ? pack(payload, raw) : 0;
    free(payload);
    // packer.out still holds this capture's bytes; the entry is the 8-byte head followed by them.
    uint8_t* e = packed ? static_cast<uint8_t*>(malloc(REWIND_ENTRY_HEAD + packed)) : nullptr;
    if (!e) return;
    fe_put_le32(e, uint32_t(raw));
    fe_put_le32(e + 4, uint32_t(packed));
    memcpy(e + REWIND_ENTRY_HEAD, packer.out, packed);
    // Dropping first frees the slot the new entry lands on: head 5 with a full ring gives head 6
    // and count 4095, so at = (6 + 4095) % 4096 = 5.
    if (r.count == r.capacity) drop_oldest();
    int at = (r.head + r.count) % r.capacity;
    r.entries[at] = e;
    r.sizes[at] = uint64_t(packed) + REWIND_ENTRY_HEAD;
    r.bytes += r.sizes[at];
    ++r.count;
    while (r.bytes > r.budget && r.count > 1) drop_oldest();
}

int fe_rewind_step() {
    fe_rewind& r = fe.rewind;
    // At least two entries are needed, so the oldest snapshot is never restored.
    if (!r.entries || r.count < 2) return 0;
    int at = (r.head + r.count - 1) % r.capacity;
    const uint8_t* e = static_cast<const uint8_t*>(r.entries[at]);
    uint32_t raw = fe_get_le32(e), packed = fe_get_le32(e + 4);
    int ok = 0;
    // Asking for 1 byte when raw is 0 means that a null result always means memory ran out.
    if (uint8_t* buf = static_cast<uint8_t*>(malloc(raw ? raw : 1))) {
        uLongf got = raw;
        char err[128] = "";
        if (uncompress(buf, &got, e + REWIND_ENTRY_HEAD, packed) == Z_OK && got == raw && fe.desc->load_state)
            ok = fe.desc->load_state(buf, raw, err, sizeof err);
        free(buf);
    }
    // The newest entry is dropped even when loading fails, so a damaged snapshot is not tried
    // again.
    drop_at(at);
    return ok;
}
