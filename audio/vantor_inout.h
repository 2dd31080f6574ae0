// Vantor_inout: the duplex streaming engine. Lists the input and output devices of the
// device layer (sound cards through PortAudio, then the built-in motor simulator), opens one
// of each for 8-bit stereo PCM, keeps three input and two output buffers circulating, and
// calls the control cycle: the input callback for every input notification (on the
// input-notification thread), the output callback for every output notification (on the
// engine's output-servicing thread). Both threads run above normal priority where the OS lets
// the process raise it (Linux: nice -5, as root or with a nice limit), so a busy machine
// delays the control steps and the refills less.
//
// Threads: io_open, io_close, io_refresh_devs and the device queries run on the main thread
// only. The stop flag and the queue counters are atomics read afresh on every poll.
//
// io_open results: 0 running; 1 rate outside 8000..192000, period outside 50..10000 ms or
// delay outside 0..10000 ms (nothing changes); 2 out of memory; 3 the input device (index -1
// or out of range included) or its host refused; 4 the output thread or device failed. An
// engine that is still open is closed before a new one opens.
//
// A lost device: while running, the engine watches both devices. One whose host ends its
// stream, or that delivers no buffer for max(3 periods, 1 s) (input; output: that plus the
// delay), counts as lost: the engine stops re-queueing buffers (the output then plays
// silence, never the last duty) and calls the input callback once with IO_DEVICE_LOST, from
// its output-servicing thread. io_get_lost_device names the device; the owner then calls
// io_close.
//
// io_close never hangs: it waits for each device's buffers (input 4 P + 100 ms, output
// 2 (P + D) + 100 ms), then runs the devices' reset and close on a helper thread and waits at
// most IO_CLOSE_DEVICE_MS more. Calls still running then are left to that thread, which keeps
// everything they may touch and frees it when they return; such closes are counted. A device
// held that way cannot be opened again until its calls return.
#pragma once

#include <cstdint>

// Notification codes, passed unchanged from the engine through the cycle to the window.
enum : int32_t {
    IO_OUT_OPEN = 955,  // output device opened
    IO_OUT_CLOSE = 956, // output device closed
    IO_OUT_DONE = 957,  // output buffer played
    IO_IN_OPEN = 958,   // input device opened
    IO_IN_CLOSE = 959,  // input device closed
    IO_IN_DATA = 960,   // input buffer filled
    IO_DEVICE_LOST = 1000, // ours: a device of the open engine stopped working
};

enum { IO_CLOSE_DEVICE_MS = 2000 }; // longest wait for the devices' own reset and close calls

// What io_open accepts (result 1 outside): sample rate in Hz, period and output delay in ms.
enum {
    IO_RATE_MIN = 8000,
    IO_RATE_MAX = 192000,
    IO_PERIOD_MIN_MS = 50,
    IO_PERIOD_MAX_MS = 10000,
    IO_DELAY_MIN_MS = 0,
    IO_DELAY_MAX_MS = 10000,
};

// message code, buffer (or null), frames (0 without data), sample rate in Hz.
using Io_callback = int (*)(int32_t message, uint8_t* data, int32_t frames, int32_t sample_rate);

void io_get_num_devs(int* num_in, int* num_out);
int io_get_dev_name(int kind, int index, char* name); // name: at least 32 characters
int io_open(int in_dev, int out_dev, int sample_rate, int period_ms, int delay_ms,
            Io_callback in_callback, Io_callback out_callback);
void io_close();
int io_get_buffer_size(int32_t* size);
// After IO_DEVICE_LOST: 0 with the lost device's name copied into `name` (at least 32
// characters); 1 if name is missing; 2 if no device was lost since the last io_open.
int io_get_lost_device(char* name);
// Reads the device lists anew, while the engine is closed: 0 done; 1 the engine is open, or a
// device call left behind by an earlier close still runs (the lists stay as they were).
int io_refresh_devs();
// Closes whose device calls outlived the bound: how many so far, and how many of those calls
// have not returned yet (either may be missing).
void io_get_abandoned(int32_t* abandoned, int32_t* still_running);
