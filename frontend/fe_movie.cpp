// Input movies ("FEMOVIE1"): a save-state container of the moment recording
// began, then one little-endian input word per emulated frame.
#include "frontend/fe_movie.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/fe_context.h"
#include "frontend/fe_festate.h"
#include "host/log.h"

// MOVIE_TWINS_MAX caps the suffixes at 99, the largest number that "%02d" writes in two digits.
enum { MOVIE_NAME_MAX = 128, MOVIE_TWINS_MAX = 99 };

int femovie_parse(const uint8_t* data, size_t size, const uint8_t** container, size_t* container_size, char* err,
                  size_t errsize) {
    // A movie must hold at least FEMOVIE_HEAD bytes: the 8-byte magic and then the 4-byte
    // little-endian length of the container.
    if (!data || size < FEMOVIE_HEAD || memcmp(data, "FEMOVIE1", 8) != 0) {
        snprintf(err, errsize, "Movie file is not valid");
        return 0;
    }
    uint32_t L = fe_get_le32(data + 8);
    // The sum is taken in 64 bits so that a length near 2^32 plus the 12 head bytes cannot wrap
    // around where size_t has 32 bits. Any bytes after the container are the input words.
    if (uint64_t(size) < uint64_t(L) + FEMOVIE_HEAD) {
        snprintf(err, errsize, "Movie file is truncated");
        return 0;
    }
    *container = data + FEMOVIE_HEAD;
    *container_size = L;
    return 1;
}

// This is the read limit that femovie_play_latest passes to file_read_all.
uint64_t femovie_max_size() { return FEMOVIE_HEAD + festate_max_size() + 4 * FEMOVIE_MAX_FRAMES; }

int femovie_word(const uint8_t* data, size_t size, size_t* pos, uint32_t* word) {
    // The first test keeps size - *pos from underflowing. For example, with size 20 and pos 18
    // only 2 bytes remain, so nothing is read and pos is left as it was.
    if (*pos > size || size - *pos < 4) return 0;
    *word = fe_get_le32(data + *pos);
    *pos += 4;
    return 1;
}

// This ends a recording, a playback or both, and always clears the status text.
void fe_movie_stop() {
    if (fe.movie.rec) {
        fclose(fe.movie.rec);
        fe.movie.rec = nullptr;
        fe_toast("Recording saved");
    }
    if (fe.movie.play) {
        free(fe.movie.play);
        fe.movie.play = nullptr;
        fe.movie.size = fe.movie.pos = 0;
        fe_toast("Playback finished");
        log_printf("movie playback finished");
    }
    fe.movie.status[0] = 0;
}

// The word is zeroed first, so running out of words gives the caller no input. Running out also
// ends playback and frees the movie buffer.
int fe_movie_next_word(uint32_t* word) {
    *word = 0;
    if (femovie_word(fe.movie.play, fe.movie.size, &fe.movie.pos, word)) return 1;
    fe_movie_stop();
    return 0;
}

void fe_movie_append(uint32_t word) {
    if (!fe.movie.rec) return;
    uint8_t b[4];
    fe_put_le32(b, word);
    fwrite(b, 1, 4, fe.movie.rec);
    // A longer movie could not be played back.
    if (++fe.movie.frames >= FEMOVIE_MAX_FRAMES) {
        log_printf("movie recording stopped at its longest (%llu frames)", (unsigned long long)fe.movie.frames);
        fe_movie_stop();
    }
}

// Creates a new movie file for this moment. Two recordings begun within the
// same second get "_02", "_03", ... before the extension, which keeps the
// later one the greater name; an existing file is never opened.
static FILE* create_movie(char* name, char* path) {
    // This stamp is kept when localtime_r fails.
    char stamp[32] = "00000000-000000";
    time_t now = time(nullptr);
    struct tm tmv;
    if (localtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    for (int twin = 1; twin <= MOVIE_TWINS_MAX; ++twin) {
        if (twin == 1)
            snprintf(name, MOVIE_NAME_MAX, "movie-%s-%s.femv", fe.desc->id, stamp);
        else
            snprintf(name, MOVIE_NAME_MAX, "movie-%s-%s_%02d.femv", fe.desc->id, stamp, twin);
        path_join(path, FE_PATH_MAX, fe.movies_dir, name);
        // The "x" mode fails when the file already exists, so an earlier movie is never
        // overwritten.
        if (FILE* f = fopen(path, "wbx")) return f;
        // A failure while nothing exists at the path is some other error, so trying further
        // suffixes would not help.
        if (!path_is_file(path) && !path_is_dir(path)) return nullptr;  // not a name clash
    }
    return nullptr;
}

void fe_movie_record_start() {
    fe_movie_stop();
    size_t size = 0;
    uint8_t* c = festate_build(&size);
    // The container length must fit the head's 32-bit field.
    if (!c || size > 0xFFFFFFFFu) {
        fe_toast("Cannot start recording");
    } else {
        char name[MOVIE_NAME_MAX], path[FE_PATH_MAX];
        path_mkdirs(fe.movies_dir);
        FILE* f = create_movie(name, path);
        uint8_t head[FEMOVIE_HEAD];
        memcpy(head, "FEMOVIE1", 8);
        fe_put_le32(head + 8, uint32_t(size));
        // The file is kept only if the head, the container and the flush all succeed. Otherwise
        // the partial file is closed and removed.
        if (f && fwrite(head, 1, sizeof head, f) == sizeof head && fwrite(c, 1, size, f) == size &&
            fflush(f) == 0) {
            fe.movie.rec = f;
            fe.movie.frames = 0;
            fe_sentence(fe.movie.status, sizeof fe.movie.status, "REC %s", named(name).text());
            fe_toast("Recording inputs to %s", named(name).text());
        } else {
            if (f) {
                fclose(f);
                remove(path);
            }
            fe_toast("Cannot write %s", named(path).text());
        }
    }
    // This frees the container on every path, including a failed build.
    free(c);
    fe_menu_close();
}

void fe_movie_record_stop() { fe_movie_stop(); }

// The newest "movie-<id>-*.femv" file of the movies folder, by name.
static int latest_movie(char* path) {
    dir_entry* list = nullptr;
    int n = dir_list(fe.movies_dir, &list);
    char prefix[128];
    snprintf(prefix, sizeof prefix, "movie-%s-", fe.desc->id);
    const char* best = nullptr;
    for (int i = 0; i < n; ++i) {
        const char* name = list[i].name;
        const char* dot = strrchr(name, '.');
        if (list[i].is_dir || !dot || strcmp(dot, ".femv") != 0 || strncmp(name, prefix, strlen(prefix)) != 0)
            continue;
        // The greatest name by strcmp is chosen. The timestamp makes later seconds sort later, and
        // within one second "_NN" sorts after ".femv" because '_' sorts after '.'.
        if (!best || strcmp(name, best) > 0) best = name;
    }
    if (best) path_join(path, FE_PATH_MAX, fe.movies_dir, best);
    free(list);
    return best != nullptr;
}

int femovie_play_latest() {
    fe_movie_stop();
    char path[FE_PATH_MAX];
    if (!latest_movie(path)) {
        fe_toast("No recorded movies yet");
        return 0;
    }
    size_t size = 0;
    const uint64_t limit = femovie_max_size();
    uint8_t* data = static_cast<uint8_t*>(file_read_all(path, &size, limit));
    // Only an oversized file is reported here. Other read failures pass null data on, and
    // femovie_parse then refuses it as not valid.
    if (!data && size > limit) {
        char err[200];
        file_too_large(err, sizeof err, "a movie", size, limit);
        fe_message("Cannot play movie", "%s\n\nMovie file: %s", err, named(path).text());
        return 0;
    }
    return femovie_play(data, size, path);
}

int femovie_play(uint8_t* data, size_t size, const char* path) {
    const uint8_t* container = nullptr;
    size_t L = 0;
    char err[200] = "";
    if (!femovie_parse(data, size, &container, &L, err, sizeof err)) {
        free(data);
        fe_toast("%s", err);
        return 0;
    }
    if (!fe_festate_load_file(container, L, err, sizeof err)) {
        free(data);
        fe_message("Cannot play movie", "%s\n\nMovie file: %s", err, named(path).text());
        return 0;
    }
    fe.movie.play = data;
    fe.movie.size = size;
    // Playback starts at the first input word, just past the head and the container.
    fe.movie.pos = FEMOVIE_HEAD + L;
    fe.running = 1;
    fe_release_inputs();
    fe_audio_flush();
    snprintf(fe.movie.status, sizeof fe.movie.status, "PLAY %s", path_basename(path));
    return 1;
}
