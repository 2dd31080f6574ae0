// The recording's file work, away from the control step: the step pushes fixed-size rows
// (begin a file, one period's values, end the file) into a lock-free queue made once with the
// program; a writer thread takes them in order, opens and closes "rec.csv", formats the lines
// and writes them in batches. The file holds whole lines only: a batch the disk does not take
// whole is cut off again and written line by line, each line whole or not at all, and a line
// that cannot be written is counted as missing. Everything taken from the queue has reached
// the operating system before the writer next sleeps (it sleeps a few milliseconds at a time).
//
// Threads: rec_writer_push and rec_writer_room on the input-notification thread (the control
// step; they never wait, lock or allocate). rec_writer_start, rec_writer_stop, rec_writer_sync
// and rec_writer_set_path on the main thread (or whichever thread opens and closes the engine).
// The readers of what writing did (file_open, take_cannot_create, failing, missing) from any
// thread. The writer thread runs only this unit's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum Rec_row_kind : int32_t {
    REC_ROW_BEGIN, // close what is open, create the file anew; the header goes with its first line
    REC_ROW_LINE,  // one period: t, duty, w, y, y_pred
    REC_ROW_END,   // write what is left and close the file
};

struct Rec_row {
    int32_t kind;
    double values[5];
};

// Rows the queue holds: 16384 periods, over five minutes in real time at the shortest period
// (20 ms), a third of a second of a virtual-time run going a thousand times faster.
constexpr size_t REC_QUEUE_ROWS = 16384;

// False when the queue is full: the row is not taken.
bool rec_writer_push(const Rec_row& row);
// Rows the queue can still take.
size_t rec_writer_room();

// Starts the writer thread; nothing happens when it runs already.
void rec_writer_start();
// Writes everything pushed so far, closes the file and ends the thread. Without a thread the
// calling thread does the writing. Call while nothing pushes (the streams closed).
void rec_writer_stop();
// Waits until every row pushed before the call has been written (reached the operating
// system), at most timeout_ms; true when it has.
bool rec_writer_sync(int timeout_ms);

// Where the next REC_ROW_BEGIN creates the file.
void rec_writer_set_path(const std::string& path);
std::string rec_writer_path();

// What writing did, as the writer last left it.
bool rec_writer_file_open();
bool rec_writer_take_cannot_create(); // a creation failed since the last call
bool rec_writer_failing();            // the last line (or the header) could not be written
int64_t rec_writer_missing();         // lines of this file that could not be written
