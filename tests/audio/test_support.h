// Helpers of the engine tests: logs that the engine's callbacks fill (one writer thread per
// log; read by the test after io_close has joined that thread), a bounded wait and the
// judge of a time taken on a busy machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/vantor_inout.h"
#include "audio/wave_device.h"
#include "tests/support/lateness_probe.h"

enum { LOG_SIZE = 256, MARK_SIZE = 8 };

struct Side_log {
    std::atomic<int32_t> calls;
    std::atomic<int32_t> data_calls; // 957 or 960 calls
    int32_t code[LOG_SIZE];
    int32_t frames[LOG_SIZE];
    int32_t rate[LOG_SIZE];
    bool has_data[LOG_SIZE];
    int64_t position[LOG_SIZE]; // simulator's timeline when the call came
    int32_t order[LOG_SIZE];    // place among the calls of all logs
    int32_t last_code;
    // Opens and closes however many buffers lie between them, each with the frames of the
    // buffer before it.
    int32_t marks;
    int32_t mark_code[MARK_SIZE];
    int32_t frames_before_mark[MARK_SIZE];
    int32_t last_data_frames;
};

inline std::atomic<int32_t> log_sequence;

inline void side_log_clear(Side_log* log) {
    log->calls = 0;
    log->data_calls = 0;
    log->last_code = 0;
    log->marks = 0;
    log->last_data_frames = 0;
}

inline void side_log_add(Side_log* log, int32_t code, const uint8_t* data, int32_t frames,
                         int32_t rate, int64_t position) {
    int32_t i = log->calls.load();
    if (i < LOG_SIZE) {
        log->code[i] = code;
        log->frames[i] = frames;
        log->rate[i] = rate;
        log->has_data[i] = data != nullptr;
        log->position[i] = position;
        log->order[i] = log_sequence.fetch_add(1);
    }
    log->last_code = code;
    if (!data && log->marks < MARK_SIZE) {
        log->mark_code[log->marks] = code;
        log->frames_before_mark[log->marks++] = log->last_data_frames;
    }
    if (data) {
        log->last_data_frames = frames;
        log->data_calls.fetch_add(1);
    }
    log->calls.store(i + 1);
}

// What took `seconds` within `bound` passes; later fails, unless the probe found the machine
// too busy: then the returned reason is the test's to skip with (else empty), once its other
// checks are done.
inline std::string late_beyond(const char* what, double seconds, double bound,
                               const Lateness_probe& machine) {
    if (seconds <= bound) return {};
    std::ostringstream figures;
    figures << what << " after " << seconds << " s, bound " << bound << " s; " << machine.figures();
    if (!machine.too_busy()) {
        ADD_FAILURE() << figures.str();
        return {};
    }
    return "too busy to judge: " + figures.str();
}

template <class Done> bool wait_until(Done done, int seconds = 30) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Index of the first device of `kind` (0 input, 1 output) on the JACK host API, or -1.
inline int jack_device(int kind) {
    int counts[2];
    io_get_num_devs(&counts[0], &counts[1]);
    char host[64];
    for (int i = 0; i < counts[kind]; i++)
        if (wave_dev_host_api(kind, i, host, sizeof host) == WAVE_OK && std::strstr(host, "JACK"))
            return i;
    return -1;
}

// Index of the device called `name` on the host API `host_api` (PortAudio's name, "ALSA",
// "MME", "Windows WASAPI") in the list of `kind`, or -1.
inline int host_device(int kind, const char* host_api, const char* name) {
    int counts[2];
    io_get_num_devs(&counts[0], &counts[1]);
    char host[64];
    char device[64];
    for (int i = 0; i < counts[kind]; i++)
        if (wave_dev_host_api(kind, i, host, sizeof host) == WAVE_OK &&
            std::strcmp(host, host_api) == 0 &&
            wave_dev_name(kind, i, device, sizeof device) == WAVE_OK &&
            std::strcmp(device, name) == 0)
            return i;
    return -1;
}

inline int alsa_device(int kind, const char* name) {
    return host_device(kind, "ALSA", name);
}

// The callbacks of the tests that lose a server under the engine: input buffers and
// IO_DEVICE_LOST calls counted.
namespace loss_log {
using Clock = std::chrono::steady_clock;

inline std::atomic<int32_t> in_data;
inline std::atomic<int32_t> lost_calls;

inline int on_input(int32_t code, uint8_t* data, int32_t, int32_t) {
    if (code == IO_DEVICE_LOST) lost_calls++;
    if (data) in_data++;
    return 0;
}

inline int on_output(int32_t, uint8_t*, int32_t, int32_t) {
    return 0;
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace loss_log
