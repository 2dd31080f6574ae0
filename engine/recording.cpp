#include "engine/recording.h"

#include <filesystem>

#include "control/regulator.h"
#include "engine/rec_writer.h"
#include "engine/utf8_path.h"

std::atomic<int32_t> rec_state{REC_IDLE};
double rec_time = 0.0;

namespace {

// Input side: whether this recording has a file (a begin pushed, no end since; rec_close
// clears it while the streams are closed), and the begin and end the queue had no room for,
// pushed before anything else at the next step.
std::atomic<bool> rec_session{false};
enum Rec_owed { REC_OWED_NONE, REC_OWED_BEGIN, REC_OWED_END, REC_OWED_BEGIN_END };
Rec_owed rec_owed = REC_OWED_NONE;

// Periods whose line found the queue full, since the program started; counted by the input
// side, told by the main thread.
std::atomic<int64_t> rec_dropped{0};

// Main thread: what the window has been told.
bool rec_told_failing = false;
int64_t rec_told_dropped = 0;

// A new file replaces whatever was owed (it closes what is open); an end follows an owed begin.
void owe(int32_t kind) {
    if (kind == REC_ROW_BEGIN)
        rec_owed = REC_OWED_BEGIN;
    else
        rec_owed = rec_owed == REC_OWED_BEGIN ? REC_OWED_BEGIN_END : REC_OWED_END;
}

bool push_mark(int32_t kind) {
    return rec_writer_push(Rec_row{kind, {}});
}

void pay_owed() {
    if (rec_owed == REC_OWED_BEGIN || rec_owed == REC_OWED_BEGIN_END) {
        if (!push_mark(REC_ROW_BEGIN)) return;
        rec_owed = rec_owed == REC_OWED_BEGIN ? REC_OWED_NONE : REC_OWED_END;
    }
    if (rec_owed == REC_OWED_END && push_mark(REC_ROW_END)) rec_owed = REC_OWED_NONE;
}

void begin_recording() {
    rec_time = 0.0;
    rec_session.store(true, std::memory_order_relaxed);
    owe(REC_ROW_BEGIN);
}

void end_recording() {
    rec_session.store(false, std::memory_order_relaxed);
    owe(REC_ROW_END);
}

// A line waits behind an owed begin or end: with either, it is dropped like one the full
// queue refuses.
void push_line(const double (&values)[5]) {
    Rec_row row{REC_ROW_LINE, {values[0], values[1], values[2], values[3], values[4]}};
    if (rec_owed != REC_OWED_NONE || !rec_writer_push(row))
        rec_dropped.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void rec_set_path(const std::string& dir) {
    rec_writer_set_path(utf8_text(utf8_path(dir) / "rec.csv"));
}

std::string rec_get_path() {
    return rec_writer_path();
}

void rec_start_writer() {
    rec_writer_start();
}

void rec_button(int down) {
    if (down != 0) {
        rec_state.store(REC_START_REQUEST);
        return;
    }
    int32_t state = rec_state.load();
    while (state == REC_START_REQUEST || state == REC_RECORDING) {
        if (rec_state.compare_exchange_weak(state, REC_STOP_REQUEST)) return;
    }
}

// Each change the input side makes is a compare-and-swap from the state it acted on, so a
// request the main thread writes meanwhile is never overwritten: it is seen at the next step.
void rec_step(double u, double w, double y, double y_pred) {
    int32_t state = rec_state.load();
    if (state == REC_START_REQUEST) {
        if (rec_state.compare_exchange_strong(state, REC_RECORDING)) begin_recording();
    } else if (state == REC_STOP_REQUEST) {
        if (rec_state.compare_exchange_strong(state, REC_IDLE)) end_recording();
    }
    pay_owed();
    if (!rec_session.load(std::memory_order_relaxed) || rec_state.load() != REC_RECORDING) return;
    push_line({rec_time, u, w, y, y_pred});
    double period = 0.0;
    reg_get_period(&period);
    rec_time += period;
}

// A begin the queue never took is given up: no file is created after the streams closed.
void rec_close() {
    rec_session.store(false);
    rec_owed = REC_OWED_NONE;
    rec_writer_stop();
}

bool rec_sync(int timeout_ms) {
    return rec_writer_sync(timeout_ms);
}

bool rec_file_open() {
    return rec_writer_file_open();
}

Rec_news rec_take_news(int64_t* missing) {
    if (rec_writer_take_cannot_create()) return REC_NEWS_CANNOT_CREATE;
    const bool failing = rec_writer_failing();
    if (failing != rec_told_failing) {
        rec_told_failing = failing;
        if (failing) return REC_NEWS_WRITE_FAILED;
        if (missing) *missing = rec_writer_missing();
        return REC_NEWS_RECOVERED;
    }
    const int64_t dropped = rec_dropped.load();
    if (dropped == rec_told_dropped) return REC_NEWS_NONE;
    if (missing) *missing = dropped - rec_told_dropped;
    rec_told_dropped = dropped;
    return REC_NEWS_DROPPED;
}
