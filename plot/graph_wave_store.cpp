// The wave view's hand-over: graph_wave_store copies each input buffer on the input thread,
// the main thread claims the newest complete copy for drawing. One atomic word carries the
// whole state (see Graph_wave::flags); every step is a single compare-and-swap or
// read-modify-write, so the input thread never waits and never meets a half being read.
#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "plot/graph.h"

namespace {

Graph_wave wave; // zero at program start: no storage, nothing ready

constexpr uint32_t READY_MASK = 0xFFu;
constexpr uint32_t BUSY_SHIFT = 8;
constexpr uint32_t BUSY_MASK = 0xFFu << BUSY_SHIFT;

// Closes the storage to stores. A store already copying finishes on its own (it never
// waits), so this main-thread wait is one buffer copy at most.
void shut_storage() {
    uint32_t word = wave.flags.load(std::memory_order_relaxed);
    for (;;) {
        if (word & GRAPH_WAVE_WRITING) {
            std::this_thread::yield();
            word = wave.flags.load(std::memory_order_relaxed);
        } else if (wave.flags.compare_exchange_weak(word, 0, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
            return;
        }
    }
}

void release_storage() {
    delete[] wave.half[0];
    wave.half[0] = nullptr;
    wave.half[1] = nullptr;
    wave.half_frames = 0;
    wave.frames[0].store(0, std::memory_order_relaxed);
    wave.frames[1].store(0, std::memory_order_relaxed);
}

} // namespace

int graph_wave_alloc(int32_t bytes) {
    shut_storage();
    release_storage();
    const int32_t frames = bytes / 2;
    if (frames <= 0) return 1;
    const size_t half_bytes = static_cast<size_t>(frames) * 2;
    uint8_t* block = new (std::nothrow) uint8_t[2 * half_bytes];
    if (block == nullptr) return 1;
    std::memset(block, 128, 2 * half_bytes);
    wave.half[0] = block;
    wave.half[1] = block + half_bytes;
    wave.half_frames = frames;
    wave.flags.store(GRAPH_WAVE_OPEN, std::memory_order_release); // ready = busy = 0
    return 0;
}

int graph_wave_free() {
    shut_storage();
    release_storage();
    return 0;
}

int graph_wave_store(const uint8_t* data, int frames) {
    if (data == nullptr || frames < 0) return 1;
    // First step, indivisible from a claim: ready = 0, note busy, mark the copy running.
    uint32_t word = wave.flags.load(std::memory_order_relaxed);
    do {
        if (!(word & GRAPH_WAVE_OPEN)) return 1;
    } while (!wave.flags.compare_exchange_weak(word, (word & ~READY_MASK) | GRAPH_WAVE_WRITING,
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed));
    const int h = ((word & BUSY_MASK) >> BUSY_SHIFT) == 1 ? 1 : 0;
    const int32_t n = std::min<int32_t>(frames, wave.half_frames); // never past the half
    std::memcpy(wave.half[h], data, static_cast<size_t>(n) * 2);
    wave.frames[h].store(n, std::memory_order_relaxed);
    // ready is 0 and WRITING set here, so one xor publishes the half and ends the copy.
    wave.flags.fetch_xor(GRAPH_WAVE_WRITING | static_cast<uint32_t>(h + 1),
                         std::memory_order_release);
    return 0;
}

int graph_wave_claim(const uint8_t** data, int32_t* frames) {
    if (data == nullptr || frames == nullptr) return 1;
    uint32_t word = wave.flags.load(std::memory_order_relaxed);
    uint32_t ready = 0;
    do {
        ready = word & READY_MASK;
        if (ready == 0) return -1; // nothing stored yet, or a store is copying
    } while (!wave.flags.compare_exchange_weak(word, (word & ~BUSY_MASK) | (ready << BUSY_SHIFT),
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed));
    *data = wave.half[ready - 1];
    *frames = wave.frames[ready - 1].load(std::memory_order_relaxed);
    return 0;
}

void graph_wave_release() {
    wave.flags.fetch_and(~BUSY_MASK, std::memory_order_release);
}
