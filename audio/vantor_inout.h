// Vantor_inout: the duplex streaming engine. Lists the input and output devices of the
// device layer (sound cards through PortAudio, then the built-in motor simulator), opens one
// of each for 8-bit stereo PCM, keeps three input and two output buffers circulating, and
// calls the control cycle: the input callback for every input notification (on the
// input-notification thread), the output callback for every output notification (on the
// engine's output-servicing thread). Both threads run above normal priority where the OS lets
// the process raise it (Linux: nice -5, as root or with a nice limit), so a busy machine
// delays the control steps and the refills less. With the simulator in virtual time, its
// timeline thread plays both roles, one call after the other (no hand-over between threads:
// most of a simulated run's cost was waking them); the servicing thread then only watches.
//
// Threads: io_open, io_close, io_refresh_devs, io_get_news and the device queries run on one
// thread at a time: the main thread, or a worker to which the main thread hands an open or a
// close and which it does not call beside (io_get_abandoned excepted, which any thread may
// call). The stop flag and the queue counters are atomics read afresh on every poll.
//
// io_open results: 0 running; 1 rate outside 8000..192000, period outside 50..10000 ms or
// delay outside 0..10000 ms (nothing changes); 2 out of memory; 3 the input device (index -1
// or out of range included) or its host refused; 4 the output thread or device failed; 5 the
// input device, 6 the output device did not answer: its calls outlived IO_DEVICE_CALL_MS, or
// calls that an earlier open or close left behind on its backend have not returned yet. An
// engine that is still open is closed before a new one opens.
//
// Device calls never hold the calling thread for long. io_open runs the devices' open and start
// calls on a helper thread and waits at most IO_DEVICE_CALL_MS (a frozen sound server blocks
// them for as long as it is frozen); calls still running then are left to that helper, which
// closes whatever they opened once they return. io_close does the same with the reset and
// close calls. While such calls run, every device of the same backend is refused (PortAudio
// may not be entered from two threads at once) and the device lists stay as they are; the
// other backend opens as usual.
//
// Starting is not losing. Desktop sound servers (PulseAudio, PipeWire through ALSA's "pulse",
// "pipewire" and "default") deliver their first buffer 1 to 2 s after the start; JACK and the
// simulator within a period. Until its first buffer a device has IO_START_ALLOWANCE_MS, and
// from P + IO_LATE_AFTER_MS on the engine says it is waiting. A running device that has
// delivered is late once its next buffer is IO_LATE_AFTER_MS overdue (a sound card is never
// that late on an idle computer; a desktop server's hiccups and a busy computer are) and lost
// only after max(3 P, IO_LOSS_SILENCE_MS) without a buffer: long enough to ride out a desktop
// server's hiccups of a second or so, short enough that a real loss is told within seconds.
// The output's bounds are longer by the delay. Time that a device spent waiting for this
// program (the simulator holds its timeline while the program is late) does not count. A
// host that ends its stream by itself is lost at once.
//
// News for the owner: IO_DEVICE_NEWS (through the input callback, from the output-servicing
// thread) whenever the state that io_get_news reports changes: waiting for the first buffer,
// late, far behind (the computer is too busy for the simulator's wall-clock pace), delivering
// its buffers far off the period's pace (audio/period_rate.h: by the device's own clock, so the
// simulator in virtual time is judged too), or running as it should again.
//
// A lost device: one whose host ends its stream, or that stays silent past the bounds above,
// counts as lost: the engine stops re-queueing buffers (the output then plays silence, never
// the last duty) and calls the input callback once with IO_DEVICE_LOST, from its
// output-servicing thread. io_get_lost_device names the device; the owner then calls
// io_close.
//
// io_close never hangs: it waits for each device's buffers (input 4 P + 100 ms, output
// 2 (P + D) + 100 ms), then runs the devices' reset and close on a helper thread and waits at
// most IO_DEVICE_CALL_MS more. Calls still running then are left to that thread, which keeps
// everything they may touch and frees it when they return; such closes and opens are counted.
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
    IO_DEVICE_NEWS = 1001, // ours: what io_get_news reports has changed
};

enum {
    IO_DEVICE_CALL_MS = 2000,     // longest wait for the devices' open, start, reset, close calls
    IO_START_ALLOWANCE_MS = 5000, // for the first buffer: 2.5 times a desktop server's 2 s
    IO_LATE_AFTER_MS = 250,       // overdue by this much, a buffer is late
    IO_LOSS_SILENCE_MS = 3000,    // silent this long (at least 3 periods), a device is lost
    IO_BEHIND_AFTER_MS = 500,     // the simulator this far behind the clock: the computer is busy
};

// What the engine can tell about its devices while it runs.
enum Io_news_kind : int32_t {
    IO_NEWS_RUNNING = 0, // every device delivers as it should (or nothing is open)
    IO_NEWS_WAITING = 1, // a device has not delivered its first buffer yet
    IO_NEWS_LATE = 2,    // a device's next buffer is overdue
    IO_NEWS_BEHIND = 3,  // the simulator's timeline lags the wall clock: this computer is busy
    IO_NEWS_RATE = 4,    // a device delivers its buffers far off the pace of its period
};

struct Io_news {
    int32_t kind;   // Io_news_kind
    int32_t figure; // ms waiting: since the start; late: overdue; behind: how far;
                    // rate: per cent of its periods the device delivers
    char name[32];  // the device concerned (empty when running)
};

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
// The engine's latest news (IO_NEWS_RUNNING while closed): 0, or 1 if news is missing.
int io_get_news(Io_news* news);
// Opens and closes whose device calls outlived the bound: how many so far, and how many of
// those calls have not returned yet (either may be missing).
void io_get_abandoned(int32_t* abandoned, int32_t* still_running);
