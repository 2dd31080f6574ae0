#include "audio/alsa_guard.h"

#include <cerrno>
#include <cstddef>

// The decisions hold everywhere; the calls they act on exist only where a program can stand in
// for a library's function (Linux, ELF). Some of these codes are Linux's own.
namespace {

constexpr int GONE[] = {ENODEV, EBADF, ENOTCONN, ECONNRESET,
#ifdef EBADFD
                        EBADFD,
#endif
#ifdef ESHUTDOWN
                        ESHUTDOWN,
#endif
};

constexpr int PASSING[] = {EPIPE, EAGAIN, EINTR,
#ifdef ESTRPIPE
                           ESTRPIPE,
#endif
};

template <size_t N> bool among(const int (&codes)[N], int code) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

} // namespace

Alsa_guard_action alsa_guard_action(int result, int64_t failing_ms) {
    if (among(GONE, -result)) return ALSA_GUARD_END_THREAD;
    if (!among(PASSING, -result)) return ALSA_GUARD_PASS;
    return failing_ms >= ALSA_GUARD_GONE_MS ? ALSA_GUARD_END_THREAD : ALSA_GUARD_NOT_READY;
}

// PortAudio 19.6: paMakeVersionNumber(19, 6, 0) up to, not including, 19.7.
constexpr int PORTAUDIO_READ_FROM = (19 << 16) | (6 << 8);
constexpr int PORTAUDIO_READ_UNTIL = (19 << 16) | (7 << 8);

const char* alsa_guard_refusal(const Alsa_guard_path& path) {
    if (!path.libasound_found) return "libasound's snd_pcm_poll_descriptors_revents not found";
    if (!path.exported) return "the program does not export snd_pcm_poll_descriptors_revents";
    if (!path.portaudio_imports)
        return "PortAudio does not import snd_pcm_poll_descriptors_revents (it loads ALSA "
               "itself, or is linked into the program)";
    if (path.portaudio_version < PORTAUDIO_READ_FROM || path.portaudio_version >= PORTAUDIO_READ_UNTIL)
        return "PortAudio is not 19.6, whose ALSA wait the guard was checked against";
    return nullptr;
}

#if defined(__linux__) && defined(__ELF__)
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "audio/elf_imports.h"

namespace {

// libasound's PCM, opaque here: the program needs no ALSA headers to build.
struct Snd_pcm;
using Revents = int (*)(Snd_pcm*, pollfd*, unsigned int, unsigned short*);

constexpr char REVENTS_NAME[] = "snd_pcm_poll_descriptors_revents";

std::atomic<Revents> libasound_revents{nullptr};
std::atomic<void*> portaudio_base{nullptr}; // where libportaudio is mapped
std::atomic<bool> acting{false};
std::atomic<const char*> refusal{"not installed"};
std::atomic<int> ended_threads{0};

// Since when this thread's calls fail, steady-clock nanoseconds; 0: the last call was good.
thread_local int64_t failing_since_ns = 0;

// The versioned name is the one PortAudio was linked against.
Revents libasound_function() {
    void* next = dlvsym(RTLD_NEXT, REVENTS_NAME, "ALSA_0.9");
    return reinterpret_cast<Revents>(next ? next : dlsym(RTLD_NEXT, REVENTS_NAME));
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

int64_t failing_ms_now() {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (failing_since_ns == 0) failing_since_ns = now;
    return (now - failing_since_ns) / 1000000;
}

} // namespace

extern "C" int snd_pcm_poll_descriptors_revents(Snd_pcm* pcm, pollfd* fds, unsigned int count,
                                                unsigned short* revents);

namespace {

// The global lookup in the order the dynamic linker binds PortAudio's reference. Not dlvsym at
// ALSA_0.9: it refuses the program's unversioned definition, which the binding of a versioned
// reference accepts.
bool exported() {
    return dlsym(RTLD_DEFAULT, REVENTS_NAME) ==
           reinterpret_cast<void*>(&snd_pcm_poll_descriptors_revents);
}

Alsa_guard_path path_found() {
    Alsa_guard_path path{};
    path.libasound_found = libasound_revents.load() != nullptr;
    path.exported = exported();
    void* initialize = dlsym(RTLD_DEFAULT, "Pa_Initialize");
    path.portaudio_imports = elf_object_imports(initialize, REVENTS_NAME);
    auto version = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "Pa_GetVersion"));
    path.portaudio_version = version ? version() : 0;
    return path;
}

} // namespace

bool alsa_guard_install() {
    if (!libasound_revents.load()) libasound_revents = libasound_function();
    Dl_info portaudio{};
    void* initialize = dlsym(RTLD_DEFAULT, "Pa_Initialize");
    if (initialize && dladdr(initialize, &portaudio) != 0) portaudio_base = portaudio.dli_fbase;
    const char* why_not = alsa_guard_refusal(path_found());
    refusal = why_not;
    acting = why_not == nullptr;
    return acting.load();
}

bool alsa_guard_in_path() {
    return acting.load();
}

const char* alsa_guard_reason() {
    return refusal.load();
}

int alsa_guard_ended_threads() {
    return ended_threads.load();
}

// Not noexcept: pthread_exit unwinds through this frame.
extern "C" int snd_pcm_poll_descriptors_revents(Snd_pcm* pcm, pollfd* fds, unsigned int count,
                                                unsigned short* revents) {
    Revents next = libasound_revents.load(std::memory_order_relaxed);
    if (!next) libasound_revents = next = libasound_function(); // not installed: found once here
    if (!next) return -ENOSYS;                                  // no libasound to pass on to
    const int result = next(pcm, fds, count, revents);
    if (result >= 0) {
        failing_since_ns = 0;
        return result;
    }
    if (!acting.load(std::memory_order_relaxed) || !on_callback_thread(__builtin_return_address(0)))
        return result;
    switch (alsa_guard_action(result, failing_ms_now())) {
    case ALSA_GUARD_PASS: return result;
    case ALSA_GUARD_NOT_READY:
        if (revents) *revents = 0;
        return 0;
    case ALSA_GUARD_END_THREAD: break;
    }
    failing_since_ns = 0;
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

const char* alsa_guard_reason() {
    return "this platform has no ELF dynamic linking to stand in for libasound's function";
}

int alsa_guard_ended_threads() {
    return 0;
}

#endif
