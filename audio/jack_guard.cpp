#include "audio/jack_guard.h"

#if defined(__unix__)
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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
    bool gone; // the server went away
};

enum { JACK_WATCHES = 16 }; // PortAudio opens one client per initialisation

std::mutex watch_lock;
Jack_watch watches[JACK_WATCHES];

template <typename Function> Function libjack(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Jack_watch* watch_of(const Jack_client* client) {
    for (Jack_watch& w : watches)
        if (w.client == client) return &w;
    return nullptr; // a null client finds a free slot
}

bool server_gone_for(Jack_client* client) {
    std::lock_guard<std::mutex> hold(watch_lock);
    const Jack_watch* w = client ? watch_of(client) : nullptr;
    return w && w->gone;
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

bool jack_guard_server_gone() {
    std::lock_guard<std::mutex> hold(watch_lock);
    for (const Jack_watch& w : watches)
        if (w.client && w.gone) return true;
    return false;
}

namespace {

// Gives every client whose server went away its shutdown notice again, which wakes a stop
// that waits for the server. Under the lock, so no such client is closed meanwhile.
void answer_waits() {
    std::lock_guard<std::mutex> hold(watch_lock);
    for (const Jack_watch& w : watches)
        if (w.client && w.gone) w.notice(w.arg);
}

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
    Jack_watch* slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(watch_lock);
        slot = client ? watch_of(client) : nullptr;
        if (!slot && client) slot = watch_of(nullptr);
        if (slot) *slot = Jack_watch{client, notice, arg, false};
    }
    if (slot)
        next(client, on_server_gone, slot);
    else
        next(client, notice, arg); // no room to watch it: as if this unit were not here
}

int jack_deactivate(Jack_client* client) {
    static const auto next = libjack<int (*)(Jack_client*)>("jack_deactivate");
    const int result = next(client);
    return result != 0 && server_gone_for(client) ? 0 : result;
}

int jack_port_unregister(Jack_client* client, Jack_port* port) {
    static const auto next = libjack<int (*)(Jack_client*, Jack_port*)>("jack_port_unregister");
    const int result = next(client, port);
    return result != 0 && server_gone_for(client) ? 0 : result;
}

int jack_client_close(Jack_client* client) {
    static const auto next = libjack<int (*)(Jack_client*)>("jack_client_close");
    bool gone = false;
    {
        std::lock_guard<std::mutex> hold(watch_lock);
        if (Jack_watch* w = client ? watch_of(client) : nullptr) {
            gone = w->gone;
            *w = Jack_watch{};
        }
    }
    const int result = next(client);
    return result != 0 && gone ? 0 : result;
}

} // extern "C"

#else // no dynamic lookup of the next definition: PortAudio talks to libjack directly

bool jack_guard_server_gone() {
    return false;
}

int jack_guard_call(int (*call)(void* stream), void* stream) {
    return call(stream);
}

#endif
