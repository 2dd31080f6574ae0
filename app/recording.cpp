#include "app/recording.h"

#include <charconv>
#include <filesystem>

#include "app/utf8_path.h"
#include "control/regulator.h"

std::atomic<int32_t> rec_state{REC_IDLE};
std::atomic<FILE*> rec_file{nullptr};
double rec_time = 0.0;
std::string rec_path = "rec.csv";

namespace {

// Set by the input side when the file could not be created; the window takes it.
std::atomic<int32_t> rec_failed{0};

// Lines end in CR LF on every platform: the file is opened in binary mode and the ends are
// written out, never translated.
constexpr char REC_HEADER[] = "t;duty;w;y;y_pred\r\ns;%;Hz;Hz;Hz\r\n";

// Room for five fixed-point doubles of any magnitude (%f of -1.8e308 takes 317 characters),
// four separators and the line end.
constexpr int REC_LINE_MAX = 5 * 320 + 8;

// Fixed point, six decimals, a point as separator whatever the C locale: to_chars never
// looks at the locale, which the window's toolkit may have changed.
char* rec_put_number(char* at, char* end, double value) {
    std::to_chars_result r = std::to_chars(at, end, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? r.ptr : at;
}

void rec_write_line(FILE* file, const double (&values)[5]) {
    char line[REC_LINE_MAX];
    char* const numbers_end = line + sizeof line - 2;
    char* at = line;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) *at++ = ';';
        at = rec_put_number(at, numbers_end, values[i]);
    }
    *at++ = '\r';
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(at - line), file);
}

// A new recording always starts a new file: whatever is open is closed, "rec.csv" truncated.
void rec_begin() {
    rec_time = 0.0;
    rec_close();
    FILE* file = path_fopen(utf8_path(rec_path), "wb");
    if (file == nullptr) {
        rec_failed.store(1);
        return;
    }
    std::fwrite(REC_HEADER, 1, sizeof REC_HEADER - 1, file);
    rec_file.store(file);
}

} // namespace

void rec_set_path(const std::string& dir) {
    rec_path = utf8_text(utf8_path(dir) / "rec.csv");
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
        if (rec_state.compare_exchange_strong(state, REC_RECORDING)) rec_begin();
    } else if (state == REC_STOP_REQUEST) {
        if (rec_state.compare_exchange_strong(state, REC_IDLE)) rec_close();
    }
    FILE* file = rec_file.load();
    if (file == nullptr || rec_state.load() != REC_RECORDING) return;
    rec_write_line(file, {rec_time, u, w, y, y_pred});
    // A killed program loses at most the line being written.
    std::fflush(file);
    double period = 0.0;
    reg_get_period(&period);
    rec_time += period;
}

void rec_close() {
    FILE* file = rec_file.exchange(nullptr);
    if (file != nullptr) std::fclose(file);
}

int rec_take_failure() {
    return rec_failed.exchange(0);
}
