// Recording: writes the loop's signals, one line per control period, to "rec.csv" while REC
// is down. The window only requests a start or a stop; the control step turns the request
// into rows at a control period (begin a file, one line each period, end the file), so a file
// always begins and ends at a control period. The control step never touches the file: it
// pushes the rows into the writer's queue (engine/rec_writer.h), whose thread creates, writes
// and closes the file.
//
// File "rec.csv": two header lines (names, units), then one line per control period with
// time, duty (the regulator output as a fraction), w, y and y_pred; fixed point with six
// decimals and a point whatever the locale, fields separated by ";", lines ended by CR LF.
// The file holds whole lines only: a line that cannot be written (a full disk) is counted as
// missing, and the time column goes on counting, so the gap shows. A period whose row finds
// the queue full (the writer far behind) is dropped and counted, never waited for; its gap
// shows the same way.
//
// Threads: rec_step runs on the input-notification thread; it does not wait, lock, allocate
// or touch a file. rec_button runs on the main thread or inside the control step (a program's
// event). rec_set_path, rec_get_path, rec_start_writer, rec_close, rec_sync, rec_file_open and
// rec_take_news run on the main thread (or whichever thread opens and closes the engine);
// rec_set_path and rec_close only while the streams are closed. rec_state is written by both
// sides: the main thread's start request (1) replaces any state; its stop request (3) and the
// input side's changes (1 to 2, 3 to 0) are compare-and-swaps from the state they acted on, so
// a request that arrives meanwhile is never overwritten but acted on at the next step.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum : int32_t {
    REC_IDLE = 0,          // no request, nothing recording
    REC_START_REQUEST = 1, // the next filled buffer creates the file anew
    REC_RECORDING = 2,
    REC_STOP_REQUEST = 3, // the next filled buffer closes the file
};

extern std::atomic<int32_t> rec_state;
extern double rec_time; // time column of the next line, s (input side only)

void rec_set_path(const std::string& dir); // dir + separator + "rec.csv"
std::string rec_get_path();
// Starts the writer thread (the engine's open does); rows pushed before wait in the queue.
void rec_start_writer();
// The REC button's handler: down requests a new recording (any state becomes 1); up turns a
// pending start request or a running recording into a stop request (3) and leaves an idle
// recording alone, so a button that is up never leaves a recording running or pending.
void rec_button(int down);
// The recording step of one control period.
void rec_step(double u, double w, double y, double y_pred);
// Writes every line of the open file, closes it and ends the writer thread (window close,
// streams closed).
void rec_close();
// Waits, at most timeout_ms, until every line of the periods stepped so far is in the file;
// true when it is.
bool rec_sync(int timeout_ms);
// True when the writer holds rec.csv open (as of its last look at the queue).
bool rec_file_open();
// What the window has to tell about the recording, once each, asked after every filled
// buffer. A failed creation still moves the state to 2 (recording, nothing written); the
// next press retries.
enum Rec_news {
    REC_NEWS_NONE,
    REC_NEWS_CANNOT_CREATE, // the file could not be created since the last call
    REC_NEWS_WRITE_FAILED,  // a line (or the header) could not be written
    REC_NEWS_RECOVERED,     // writing works again; *missing: periods this recording lost
    REC_NEWS_DROPPED,       // *missing: periods dropped since last told, the queue full
};
Rec_news rec_take_news(int64_t* missing);
