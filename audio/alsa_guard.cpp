#include "audio/alsa_guard.h"

#if defined(__linux__)
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

// libasound's PCM, opaque here: the program needs no ALSA headers to build.
struct Snd_pcm;
using Revents = int (*)(Snd_pcm*, pollfd*, unsigned int, unsigned short*);

std::atomic<Revents> libasound_revents{nullptr};
std::atomic<void*> portaudio_base{nullptr}; // where libportaudio is mapped
std::atomic<int> ended_threads{0};

// The versioned name is the one PortAudio was linked against.
Revents libasound_function() {
    void* next = dlvsym(RTLD_NEXT, "snd_pcm_poll_descriptors_revents", "ALSA_0.9");
    return reinterpret_cast<Revents>(next ? next
                                          : dlsym(RTLD_NEXT, "snd_pcm_poll_descriptors_revents"));
}

bool called_from_portaudio(void* return_address) {
    Dl_info caller{};
    return dladdr(return_address, &caller) != 0 && caller.dli_fbase == portaudio_base.load();
}

// Only a callback thread is ended: a blocking stream would run the same wait on the thread of
// whoever reads it (the device layer opens none).
bool on_callback_thread(void* return_address) {
    return gettid() != getpid() && called_from_portaudio(return_address);
}

} // namespace

extern "C" int snd_pcm_poll_descriptors_revents(Snd_pcm* pcm, pollfd* fds, unsigned int count,
                                                unsigned short* revents);

bool alsa_guard_install() {
    if (!libasound_revents.load()) libasound_revents = libasound_function();
    Dl_info portaudio{};
    void* initialize = dlsym(RTLD_DEFAULT, "Pa_Initialize");
    if (initialize && dladdr(initialize, &portaudio) != 0) portaudio_base = portaudio.dli_fbase;
    return alsa_guard_in_path();
}

bool alsa_guard_in_path() {
    return libasound_revents.load() &&
           dlsym(RTLD_DEFAULT, "snd_pcm_poll_descriptors_revents") ==
               reinterpret_cast<void*>(&snd_pcm_poll_descriptors_revents);
}

int alsa_guard_ended_threads() {
    return ended_threads.load();
}

// Not noexcept: pthread_exit unwinds through this frame.
extern "C" int snd_pcm_poll_descriptors_revents(Snd_pcm* pcm, pollfd* fds, unsigned int count,
                                                unsigned short* revents) {
    Revents next = libasound_revents.load(std::memory_order_relaxed);
    if (!next) libasound_revents = next = libasound_function(); // not installed: found once here
    const int result = next(pcm, fds, count, revents);
    if (result >= 0 || !on_callback_thread(__builtin_return_address(0))) return result;
    ended_threads++;
    pthread_exit(nullptr);
}

#else // no dynamic linking to stand in: PortAudio talks to libasound directly

bool alsa_guard_install() {
    return false;
}

bool alsa_guard_in_path() {
    return false;
}

int alsa_guard_ended_threads() {
    return 0;
}

#endif
