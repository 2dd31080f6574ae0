#include "audio/jack_guard.h"

#if defined(__ELF__)
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/elf_imports.h"

namespace {

// libjack's types, opaque here: the program needs no JACK headers to build.
struct Jack_client;
struct Jack_port;
using Jack_shutdown = void (*)(void* arg);

// A client that asked to hear of its server's shutdown, and what it asked to be called.
struct Jack_watch {
    Jack_client* client; // none: a free slot
    Jack_shutdown notice;
    void* arg;
    bool gone;     // the server went away
    int answering; // notices being given outside the lock; the client is not closed meanwhile
};

enum { JACK_WATCHES = 16 }; // PortAudio opens one client per initialisation

std::mutex watch_lock;
std::condition_variable answered;
Jack_watch watches[JACK_WATCHES];

} // namespace

// Defined below, for PortAudio's calls.
extern "C" {
void jack_on_shutdown(Jack_client* client, Jack_shutdown notice, void* arg);
int jack_deactivate(Jack_client* client);
int jack_port_unregister(Jack_client* client, Jack_port* port);
int jack_client_close(Jack_client* client);
}

namespace {

template <typename Function> Function libjack(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Jack_watch* watch_of(const Jack_client* client) {
    for (Jack_watch& w : watches)
        if (w.client == client) return &w;
    return nullptr; // a null client finds a free slot
}


// libjack's shutdown notice, on its thread: noted, then passed on.
void on_server_gone(void* slot) {
    Jack_watch* w = static_cast<Jack_watch*>(slot);
    Jack_shutdown notice;
    void* arg;
    {
        std::lock_guard<std::mutex> hold(watch_lock);
        w->gone = true;
        notice = w->notice;
        arg = w->arg;
    }
    notice(arg);
}

} // namespace

bool jack_guard_in_path() {
    const std::pair<const char*, void*> ours[] = {
        {"jack_on_shutdown", reinterpret_cast<void*>(&jack_on_shutdown)},
        {"jack_deactivate", reinterpret_cast<void*>(&jack_deactivate)},
        {"jack_port_unregister", reinterpret_cast<void*>(&jack_port_unregister)},
        {"jack_client_close", reinterpret_cast<void*>(&jack_client_close)},
    };
    // PortAudio built to load libjack itself would not import them: its calls would not come here.
    void* portaudio = dlsym(RTLD_DEFAULT, "Pa_Initialize");
    for (const auto& [name, function] : ours)
        if (dlsym(RTLD_DEFAULT, name) != function || !elf_object_imports(portaudio, name))
            return false;
    return true;
}

bool jack_guard_server_gone() {
    std::lock_guard<std::mutex> hold(watch_lock);
    for (const Jack_watch& w : watches)
        if (w.client && w.gone) return true;
    return false;
}

namespace {

// Gives every client whose server went away its shutdown notice again, which wakes a stop
// that waits for the server. Outside the lock (PortAudio's notice takes locks of its own);
// `answering` keeps the client from being closed meanwhile.
void answer_waits() {
    for (Jack_watch& w : watches) {
        Jack_shutdown notice;
        void* arg;
        {
            std::lock_guard<std::mutex> hold(watch_lock);
            if (!w.client || !w.gone) continue;
            notice = w.notice;
            arg = w.arg;
            w.answering++;
        }
        notice(arg);
        std::lock_guard<std::mutex> hold(watch_lock);
        w.answering--;
        answered.notify_all();
    }
}

// PortAudio asserts that its clean-up calls succeed, so a failure there (a server gone or not
// answering) can only end the program: PortAudio is told they succeeded.
int cleaned_up(int) {
    return 0;
}

// A libjack without the function (none loaded, or one that lacks it) cannot have the client
// being cleaned up: the call is a failed clean-up, never made through a null pointer.
constexpr int JACK_MISSING = -1;

} // namespace

int jack_guard_call(int (*call)(void* stream), void* stream) {
    if (!jack_guard_server_gone()) return call(stream);
    std::atomic<bool> returned{false};
    std::thread answer([&returned] {
        while (!returned.load()) {
            answer_waits();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int result = call(stream);
    returned = true;
    answer.join();
    return result;
}

extern "C" {

void jack_on_shutdown(Jack_client* client, Jack_shutdown notice, void* arg) {
    static const auto next =
        libjack<void (*)(Jack_client*, Jack_shutdown, void*)>("jack_on_shutdown");
    if (!next) return; // no libjack to register with: no notice can come, nothing to watch
    Jack_watch* slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(watch_lock);
        slot = client ? watch_of(client) : nullptr;
        if (!slot && client) slot = watch_of(nullptr);
        if (slot) *slot = Jack_watch{client, notice, arg, false, 0};
    }
    if (slot)
        next(client, on_server_gone, slot);
    else
        next(client, notice, arg); // no room to watch it: as if this unit were not here
}

int jack_deactivate(Jack_client* client) {
    static const auto next = libjack<int (*)(Jack_client*)>("jack_deactivate");
    return cleaned_up(next ? next(client) : JACK_MISSING);
}

int jack_port_unregister(Jack_client* client, Jack_port* port) {
    static const auto next = libjack<int (*)(Jack_client*, Jack_port*)>("jack_port_unregister");
    return cleaned_up(next ? next(client, port) : JACK_MISSING);
}

int jack_client_close(Jack_client* client) {
    static const auto next = libjack<int (*)(Jack_client*)>("jack_client_close");
    {
        std::unique_lock<std::mutex> hold(watch_lock);
        if (Jack_watch* w = client ? watch_of(client) : nullptr) {
            answered.wait(hold, [w] { return w->answering == 0; });
            *w = Jack_watch{};
        }
    }
    return cleaned_up(next ? next(client) : JACK_MISSING);
}

} // extern "C"

#else // no dynamic lookup of the next definition: PortAudio talks to libjack directly

bool jack_guard_in_path() {
    return false;
}

bool jack_guard_server_gone() {
    return false;
}

int jack_guard_call(int (*call)(void* stream), void* stream) {
    return call(stream);
}

#endif
