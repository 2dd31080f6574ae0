// Period_rate: whether a device delivers its buffers at the pace its period promises. A device
// that gives a buffer of P ms only every 2 P ms (ALSA's "pipewire" device under pw-jack) would
// have the regulator run on a time base twice too long without a word; this unit tells.
//
// Each buffer is noted with the device's clock when it came; the buffers are judged over
// windows of at least IO_RATE_WINDOW_PERIODS periods and IO_RATE_WINDOW_MS of the device's time,
// each starting at a buffer, so the slow first buffer of a desktop server and a buffer that
// arrives on a window's edge count for nothing. A device is off once two windows in a row fall
// outside IO_RATE_LOW_PERCENT..IO_RATE_HIGH_PERCENT (one server hiccup is not a wrong pace) and
// so do the last IO_RATE_LONG_WINDOWS windows together: a busy computer delays buffers and then
// delivers them in a burst, which leaves a window or two short while nearly every period
// arrives. It is on pace again after one window inside. The figure told is the long run's.
//
// Threads: plain functions over the caller's record; one thread per record (the side's
// notification thread, so no count and clock can be torn apart).
#pragma once

#include <cstdint>

enum {
    IO_RATE_WINDOW_PERIODS = 20,
    IO_RATE_WINDOW_MS = 2000,
    IO_RATE_LOW_PERCENT = 80,
    IO_RATE_HIGH_PERCENT = 125,
    IO_RATE_LONG_WINDOWS = 10,
};

struct Period_rate {
    int64_t period_us;   // the length of one buffer
    int64_t count;       // buffers delivered
    bool started;        // a window has begun
    int64_t start_count; // buffers delivered when the window began
    int64_t start_us;    // the device's clock then
    int32_t off_windows; // windows in a row outside the band
    int32_t percent;     // the long run's, 100 before the first window
    // the last complete windows: buffers and device time of each, oldest overwritten
    int64_t long_buffers[IO_RATE_LONG_WINDOWS];
    int64_t long_us[IO_RATE_LONG_WINDOWS];
    int32_t long_windows; // how many hold a window
    int32_t long_next;    // where the next goes
};

// Per cent of the periods that `buffers` buffers over `elapsed_us` make, rounded; 100 when no
// time has passed.
int32_t period_rate_percent(int64_t buffers, int64_t elapsed_us, int64_t period_us);
// A fresh record for buffers of `period_us`.
void period_rate_init(Period_rate* rate, int64_t period_us);
// One more buffer delivered, at `at_us` of the device's clock (any origin).
void period_rate_delivered(Period_rate* rate, int64_t at_us);
// True while the device is off its pace; rate->percent says by how much.
bool period_rate_off(const Period_rate* rate);
