// Recording: writes the loop's signals, one line per control period, to "rec.csv" while REC
// is down. The window only requests a start or a stop; the control cycle creates, writes and
// closes the file on the input-notification thread, so a file always begins and ends at a
// control period.
//
// Threads: rec_step runs on the input-notification thread. rec_set_path, rec_button,
// rec_close and rec_take_failure run on the main thread (rec_set_path and rec_close only
// while the streams are closed). rec_state is changed by both sides with compare-and-swap.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

enum : int32_t {
    REC_IDLE = 0,          // no request, nothing recording
    REC_START_REQUEST = 1, // the next filled buffer creates the file anew
    REC_RECORDING = 2,
    REC_STOP_REQUEST = 3,  // the next filled buffer closes the file
};

extern std::atomic<int32_t> rec_state;
extern std::atomic<FILE*> rec_file;
extern double rec_time;      // time column of the next line, s (input side only)
extern std::string rec_path; // full path of "rec.csv"

void rec_set_path(const std::string& dir); // dir + separator + "rec.csv"
// The REC button's handler: down requests a new recording; up requests a stop while a file
// is open, and does nothing otherwise.
void rec_button(int down);
// The recording step of one control period.
void rec_step(double u, double w, double y, double y_pred);
// Closes an open file (window close, streams closed).
void rec_close();
// 1 once after the cycle failed to create the file since the last call, else 0.
int rec_take_failure();
