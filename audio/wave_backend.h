// Inside the wave device layer: the open-device record that both backends share, the table
// of functions each backend provides, and the buffer hand-over between the controlling
// threads and the thread that moves the samples (PortAudio's callback or the simulator's
// timeline).
//
// Rules for the sample-moving side (real-time code): no locks, no allocation, no waiting.
// Buffers reach it through `pending` and leave it through `done`, two single-producer/
// single-consumer rings of header pointers; it only signals the device's notification
// thread, which delivers the notifications. Only one thread plays the sample-moving side at
// a time: the backend hands that role over only while its stream is stopped.
#pragma once

#include "audio/wave_device.h"

#include <atomic>
#include <semaphore>
#include <thread>

enum { WAVE_RING_SIZE = 8 }; // a power of two, more than any device has queued

struct Wave_ring {
    Wave_hdr* slot[WAVE_RING_SIZE];
    std::atomic<uint32_t> head; // next to pop, written by the consumer
    std::atomic<uint32_t> tail; // next to push, written by the producer
};

struct Wave_backend;

struct Wave_dev {
    const Wave_backend* backend;
    int kind;
    Wave_format format;
    Wave_in_proc proc;       // input
    Wave_played_proc played; // output, in virtual time
    void* user;
    Wave_queue* queue; // output

    Wave_ring pending;    // handed over, not yet taken by the sample-moving side
    Wave_ring done;       // given back, not yet delivered
    Wave_hdr* current;    // sample-moving side only
    uint32_t current_pos; // bytes of `current` already moved
    bool started_playing; // a buffer has been taken: silence from now on means "ran dry"

    std::atomic<bool> running;     // input: recording; output: not paused
    std::atomic<int32_t> queued;   // added and not yet delivered back
    std::atomic<uint32_t> posted;  // the open notice and the buffers given back
    std::atomic<uint32_t> handled; // of those, delivered and completely handled
    bool lockstep; // virtual time: completed buffers are handed over on the sample-moving side

    std::counting_semaphore<1 << 20> wake{0};
    std::atomic<bool> closing;
    std::atomic<bool> failed;   // the host ended the stream by itself
    std::atomic<bool> stopping; // this layer is stopping the stream: its end is no failure
    std::thread notifier;
    void* impl; // the backend's own record
};

struct Wave_backend {
    int (*num_devs)(int kind);
    int (*dev_name)(int kind, int index, char* name, int size);
    int (*host_api)(int kind, int index, char* name, int size);
    // Opens the backend's stream for dev->kind and dev->format. The output is not paused.
    int (*open)(Wave_dev* dev, int index);
    void (*start)(Wave_dev* dev); // input: begin recording
    void (*kick)(Wave_dev* dev);  // a buffer was queued or the running state changed
    // Stops moving samples, gives every buffer back (wave_dev_return_all) and, for an
    // output, goes on playing silence.
    void (*reset)(Wave_dev* dev);
    void (*close)(Wave_dev* dev); // releases the stream; no buffer is queued
    // Reads the device list anew; WAVE_ERR_STILLPLAYING while a stream of the backend is open.
    int (*refresh)();
    // wave_dev_behind_ms, any thread.
    int32_t (*behind_ms)(const Wave_dev* dev);
    // wave_dev_clock_us, any thread.
    int64_t (*clock_us)(const Wave_dev* dev);
};

// The sound cards: PortAudio's, or none in a build without PortAudio.
extern const Wave_backend card_backend;
extern const Wave_backend sim_backend;

// Sample-moving side. The span of the current buffer that is still to be filled or played:
// frames (0: no buffer queued), with *where pointing at its first byte.
int32_t wave_dev_span(Wave_dev* dev, uint8_t** where);
// `frames` of the span were moved; a completed buffer goes back to the notification thread,
// or in virtual time is handed over right here (see wave_device.h).
void wave_dev_advance(Wave_dev* dev, int32_t frames);
// Gives back the current buffer (with what it holds) and every pending one.
void wave_dev_return_all(Wave_dev* dev);
// True while a buffer given back has not been handled completely: its notification not yet
// delivered, or the program still at it (input callback, output queue not idle). Whatever the
// program hands back while handling it is pending before this turns false. Takes the output
// queue's lock: for the simulator's timeline, not for a real-time callback.
bool wave_dev_owed(Wave_dev* dev);
// True while a notification of the device (its open notice included) has not been handled.
// Any thread.
bool wave_dev_unhandled(const Wave_dev* dev);

void wave_silence(uint8_t* data, int32_t frames);
// Copies a name, cut to size - 1 characters; WAVE_OK.
int wave_copy_text(const char* text, char* name, int size);
