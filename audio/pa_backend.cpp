// The PortAudio backend: real sound cards on every host API PortAudio offers. Each open
// device is one PortAudio stream of 8-bit unsigned stereo. PortAudio's callback is the
// sample-moving side of the device layer (wave_backend.h): it copies between PortAudio's
// buffers and ours and only signals; the notifications go out on the device's own thread.
#include "audio/wave_backend.h"

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "audio/alsa_guard.h"
#include "audio/host_quiet.h"
#include "audio/jack_guard.h"

struct Pa_devices {
    bool tried;
    std::vector<PaDeviceIndex> list[2]; // input, output: devices with two channels or more
    std::atomic<int> open_streams;      // opened and not yet closed, stuck ones included
};

static Pa_devices pa;

// A JACK device is offered only where the guard stands between PortAudio and libjack: without
// it a server that goes away hangs or ends the program (see jack_guard.h).
static bool pa_usable(const PaDeviceInfo* info) {
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    return !host || host->type != paJACK || jack_guard_in_path();
}

// PortAudio is initialised at the first question about devices and stays so: it sees the
// devices (and the JACK server) present at that moment, until the lists are refreshed.
static void pa_ready() {
    if (pa.tried) return;
    pa.tried = true;
    host_quiet_sound_libraries(); // no sound card or no JACK server: no error spam
    alsa_guard_install();         // a lost ALSA device ends its stream's thread
    if (Pa_Initialize() != paNoError) return;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); i++) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || !pa_usable(info)) continue;
        if (info->maxInputChannels >= 2) pa.list[WAVE_KIND_IN].push_back(i);
        if (info->maxOutputChannels >= 2) pa.list[WAVE_KIND_OUT].push_back(i);
    }
}

static const PaDeviceInfo* pa_info(int kind, int index) {
    pa_ready();
    if (index < 0 || static_cast<size_t>(index) >= pa.list[kind].size()) return nullptr;
    return Pa_GetDeviceInfo(pa.list[kind][static_cast<size_t>(index)]);
}

static int pa_num_devs(int kind) {
    pa_ready();
    return static_cast<int>(pa.list[kind].size());
}

static int pa_dev_name(int kind, int index, char* name, int size) {
    const PaDeviceInfo* info = pa_info(kind, index);
    if (!info || !info->name) return WAVE_ERR_BADDEVICE;
    return wave_copy_text(info->name, name, size);
}

static int pa_host_api(int kind, int index, char* name, int size) {
    const PaDeviceInfo* info = pa_info(kind, index);
    const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    if (!host || !host->name) return WAVE_ERR_BADDEVICE;
    return wave_copy_text(host->name, name, size);
}

// ---- PortAudio's real-time callbacks: no locks, no allocation, no waiting ----

static int pa_record(const void* input, void*, unsigned long frame_count,
                     const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    Wave_dev* dev = static_cast<Wave_dev*>(user);
    const uint8_t* from = static_cast<const uint8_t*>(input);
    int32_t left = static_cast<int32_t>(frame_count);
    while (from && left > 0) {
        uint8_t* to;
        int32_t frames = wave_dev_span(dev, &to);
        if (frames == 0) break; // no buffer queued: the samples are lost, as on any recorder
        frames = frames < left ? frames : left;
        std::memcpy(to, from, 2 * static_cast<size_t>(frames));
        wave_dev_advance(dev, frames);
        from += 2 * frames;
        left -= frames;
    }
    return paContinue;
}

static int pa_play(const void*, void* output, unsigned long frame_count,
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    Wave_dev* dev = static_cast<Wave_dev*>(user);
    uint8_t* to = static_cast<uint8_t*>(output);
    int32_t left = static_cast<int32_t>(frame_count);
    while (dev->running.load(std::memory_order_acquire) && left > 0) {
        uint8_t* from;
        int32_t frames = wave_dev_span(dev, &from);
        if (frames == 0) break;
        frames = frames < left ? frames : left;
        std::memcpy(to, from, 2 * static_cast<size_t>(frames));
        wave_dev_advance(dev, frames);
        to += 2 * frames;
        left -= frames;
    }
    wave_silence(to, left); // paused or run dry
    return paContinue;
}

// PortAudio's word that the stream has ended. Unless this layer stopped it, its host ended it.
static void pa_finished(void* user) {
    Wave_dev* dev = static_cast<Wave_dev*>(user);
    if (!dev->stopping.load()) dev->failed = true;
}

// ---- backend functions ----

static PaStream* pa_stream(Wave_dev* dev) {
    return static_cast<PaStream*>(dev->impl);
}

static int pa_open(Wave_dev* dev, int index) {
    const PaDeviceInfo* info = pa_info(dev->kind, index);
    if (!info) return WAVE_ERR_BADDEVICE;
    bool in = dev->kind == WAVE_KIND_IN;
    PaStreamParameters params{};
    params.device = pa.list[dev->kind][static_cast<size_t>(index)];
    params.channelCount = 2;
    params.sampleFormat = paUInt8;
    params.suggestedLatency = in ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, in ? &params : nullptr, in ? nullptr : &params,
                                dev->format.samples_per_sec, paFramesPerBufferUnspecified,
                                paDitherOff, in ? pa_record : pa_play, dev);
    if (err != paNoError) return WAVE_ERR_BADFORMAT;
    Pa_SetStreamFinishedCallback(stream, pa_finished);
    if (!in && Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return WAVE_ERR_FAILED;
    }
    dev->impl = stream;
    pa.open_streams++;
    return WAVE_OK;
}

static void pa_start(Wave_dev* dev) {
    if (Pa_IsStreamStopped(pa_stream(dev)) == 1) Pa_StartStream(pa_stream(dev));
}

static void pa_kick(Wave_dev*) {}

// Once the stream is stopped its callback no longer runs, so this thread may take over the
// sample-moving side and give the buffers back.
// A stream whose host went away stays stopped: restarting it would only fail.
static void pa_reset(Wave_dev* dev) {
    dev->stopping = true;
    if (Pa_IsStreamStopped(pa_stream(dev)) == 0) jack_guard_call(Pa_AbortStream, pa_stream(dev));
    wave_dev_return_all(dev);
    if (dev->kind == WAVE_KIND_OUT && !dev->failed.load() && !jack_guard_server_gone()) {
        dev->stopping = false;
        Pa_StartStream(pa_stream(dev));
    }
}

static void pa_close(Wave_dev* dev) {
    dev->stopping = true;
    jack_guard_call(Pa_CloseStream, pa_stream(dev));
    pa.open_streams--;
}

// PortAudio sees new devices only when initialised anew, which closes every stream it has
// open: never while one of ours is.
static int pa_refresh() {
    if (!pa.tried) return WAVE_OK;
    if (pa.open_streams.load() > 0) return WAVE_ERR_STILLPLAYING;
    Pa_Terminate();
    pa.tried = false;
    pa.list[WAVE_KIND_IN].clear();
    pa.list[WAVE_KIND_OUT].clear();
    pa_ready();
    return WAVE_OK;
}

// A sound card's clock runs on whatever this program does.
static int32_t pa_behind_ms(const Wave_dev*) {
    return 0;
}

// Its periods are due by the wall clock.
static int64_t pa_clock_us(const Wave_dev*) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

const Wave_backend card_backend = {
    pa_num_devs, pa_dev_name, pa_host_api, pa_open,      pa_start,    pa_kick,
    pa_reset,    pa_close,    pa_refresh,  pa_behind_ms, pa_clock_us,
};
