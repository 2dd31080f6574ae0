// Recording: writes the loop's signals, one line per control period, to "rec.csv" while REC
// is down. The window only requests a start or a stop; the control cycle creates, writes and
// closes the file on the input-notification thread, so a file always begins and ends at a
// control period.
//
// File "rec.csv": two header lines (names, units), then one line per control period with
// time, duty (the regulator output as a fraction), w, y and y_pred; fixed point with six
// decimals and a point whatever the locale, fields separated by ";", lines ended by CR LF.
// The file is unbuffered and holds whole lines only: each line (the header with the first
// one) is written at the end of its period, whole or not at all; a period whose line cannot
// be written (a full disk) is cut off again and counted as missing, and the time column
// goes on counting, so the gap shows.
//
// Threads: rec_step runs on the input-notification thread. rec_set_path, rec_button,
// rec_close and rec_take_news run on the main thread (rec_set_path and rec_close only
// while the streams are closed). rec_state is written by both sides: the main thread's start
// request (1) replaces any state; its stop request (3) and the input side's changes (1 to 2,
// 3 to 0) are compare-and-swaps from the state they acted on, so a request that arrives
// meanwhile is never overwritten but acted on at the next step.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

enum : int32_t {
    REC_IDLE = 0,          // no request, nothing recording
    REC_START_REQUEST = 1, // the next filled buffer creates the file anew
    REC_RECORDING = 2,
    REC_STOP_REQUEST = 3, // the next filled buffer closes the file
};

extern std::atomic<int32_t> rec_state;
extern std::atomic<FILE*> rec_file;
extern double rec_time;      // time column of the next line, s (input side only)
extern std::string rec_path; // full path of "rec.csv"

void rec_set_path(const std::string& dir); // dir + separator + "rec.csv"
// The REC button's handler: down requests a new recording (any state becomes 1); up turns a
// pending start request or a running recording into a stop request (3) and leaves an idle
// recording alone, so a button that is up never leaves a recording running or pending.
void rec_button(int down);
// The recording step of one control period.
void rec_step(double u, double w, double y, double y_pred);
// Closes an open file (window close, streams closed).
void rec_close();
// What the window has to tell about the recording, once each, asked after every filled
// buffer. A failed creation still moves the state to 2 (recording, nothing written); the
// next press retries.
enum Rec_news {
    REC_NEWS_NONE,
    REC_NEWS_CANNOT_CREATE, // the file could not be created since the last call
    REC_NEWS_WRITE_FAILED,  // a line (or the header) could not be written
    REC_NEWS_RECOVERED,     // writing works again; *missing: periods this recording lost
};
Rec_news rec_take_news(int64_t* missing);
