// Audio output: volume, rate conversion through an SDL audio stream and a
// short queue on the device.
#include <cmath>

#include "frontend/fe_context.h"
#include "host/log.h"

void fe_audio_close() {
    if (fe.audio_dev) SDL_CloseAudioDevice(fe.audio_dev);
    fe.audio_dev = 0;
    if (fe.audio_stream) SDL_FreeAudioStream(fe.audio_stream);
    fe.audio_stream = nullptr;
}

static SDL_AudioDeviceID open_device(const char* name, const SDL_AudioSpec* want) {
    return SDL_OpenAudioDevice(name, 0, want, &fe.audio_spec,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
}

void fe_audio_open() {
    fe_audio_close();
    fe.audio_emptied = 1;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    int lat = fe.set.latency_ms;
    want.samples = Uint16(lat < 24 ? 256 : lat < 44 ? 512 : lat < 88 ? 1024 : lat < 172 ? 2048 : 4096);
    const char* dev = fe.set.device[0] ? fe.set.device : nullptr;
    fe.audio_dev = open_device(dev, &want);
    if (!fe.audio_dev && dev) {
        log_printf("audio device '%s' unavailable (%s); using default", named(dev).text(), SDL_GetError());
        fe.audio_dev = open_device(nullptr, &want);
    }
    if (!fe.audio_dev) {
        log_printf("audio disabled: %s", SDL_GetError());
        return;
    }
    double rate = fe.desc->sample_rate;
    fe.audio_stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, int(rate + 0.5), fe.audio_spec.format,
                                         fe.audio_spec.channels, fe.audio_spec.freq);
    log_printf("audio: %d Hz, %d ch, buffer %d samples, target latency %d ms", fe.audio_spec.freq,
               fe.audio_spec.channels, fe.audio_spec.samples, fe.set.latency_ms);
    SDL_PauseAudioDevice(fe.audio_dev, 0);
}

void fe_audio_reopen() {
    fe_audio_open();
    if (fe.menu.menu_open && fe.audio_dev) SDL_PauseAudioDevice(fe.audio_dev, 1);
}

void fe_audio_flush() {
    if (fe.audio_dev) SDL_ClearQueuedAudio(fe.audio_dev);
    if (fe.audio_stream) SDL_AudioStreamClear(fe.audio_stream);
    fe.audio_emptied = 1;
}

// A queue emptied on purpose (flush, pause, reopen) starts again only once
// the stream holds two device buffers of audio: the device takes a whole
// buffer at each pull, so a queue that restarted with one frame's audio would
// run dry again and again while the frames caught up (the game's own start
// has this much from its prebuffer).
static bool restart_waits() {
    if (!fe.audio_emptied) return false;
    int frame_bytes = fe.audio_spec.channels * (SDL_AUDIO_BITSIZE(fe.audio_spec.format) / 8);
    return SDL_AudioStreamAvailable(fe.audio_stream) < 2 * int(fe.audio_spec.samples) * frame_bytes;
}

void fe_audio_queue(const int16_t* samples, int frames) {
    static int16_t scaled[4096 * 2];
    static uint8_t piece[16384];
    if (!fe.audio_dev || !fe.audio_stream || frames <= 0) return;
    int g = fe.set.mute ? 0 : (fe.set.volume * 256) / 100;
    if (frames > 4096) frames = 4096;
    for (int i = 0; i < frames * 2; ++i) scaled[i] = int16_t((g * samples[i]) >> 8);
    SDL_AudioStreamPut(fe.audio_stream, scaled, frames * 4);
    if (restart_waits()) return;
    int bytes_per_sample = SDL_AUDIO_BITSIZE(fe.audio_spec.format) / 8;
    int byte_rate = fe.audio_spec.channels * fe.audio_spec.freq * bytes_per_sample;
    for (;;) {
        int got = SDL_AudioStreamGet(fe.audio_stream, piece, sizeof piece);
        if (got <= 0) break;
        Uint32 queued = SDL_GetQueuedAudioSize(fe.audio_dev);
        if (queued == 0 && !fe.audio_emptied && fe.frames > 120) ++fe.underruns;
        if (byte_rate >= 1000 &&
            queued > Uint32((fe.set.latency_ms * 2 + 40) * (byte_rate / 1000))) {
            ++fe.drops;
            continue;
        }
        SDL_QueueAudio(fe.audio_dev, piece, Uint32(got));
        fe.audio_emptied = 0;
    }
}
