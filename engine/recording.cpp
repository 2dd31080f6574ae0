#include "engine/recording.h"

#include <charconv>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "engine/utf8_path.h"
#include "control/regulator.h"

std::atomic<int32_t> rec_state{REC_IDLE};
std::atomic<FILE*> rec_file{nullptr};
double rec_time = 0.0;
std::string rec_path = "rec.csv";

namespace {

// Set by the input side when the file could not be created; the window takes it.
std::atomic<int32_t> rec_failed{0};

// Input side: the file's length up to its last whole line, the header still to be written,
// whether the last write failed and how many periods this recording has lost.
long rec_whole_bytes = 0;
bool rec_header_due = false;
std::atomic<bool> rec_failing{false};
std::atomic<int64_t> rec_missing{0};

// Main thread: whether the window has been told that writing fails.
bool rec_told_failing = false;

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

// The line's length.
size_t rec_format_line(char (&line)[REC_LINE_MAX], const double (&values)[5]) {
    char* const numbers_end = line + sizeof line - 2;
    char* at = line;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) *at++ = ';';
        at = rec_put_number(at, numbers_end, values[i]);
    }
    *at++ = '\r';
    *at++ = '\n';
    return static_cast<size_t>(at - line);
}

bool rec_cut_to(FILE* file, long bytes) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), bytes) == 0;
#else
    return ftruncate(fileno(file), bytes) == 0;
#endif
}

// Whole or not at all: the stream is unbuffered, so a short write (a full disk, a size
// limit) shows at once and is cut off again, back to the last whole line.
bool rec_write_whole(FILE* file, const char* text, size_t size) {
    if (std::fwrite(text, 1, size, file) == size) {
        rec_whole_bytes += static_cast<long>(size);
        return true;
    }
    std::clearerr(file);
    if (rec_cut_to(file, rec_whole_bytes)) std::fseek(file, rec_whole_bytes, SEEK_SET);
    return false;
}

// One period's line, after the header if that is still due. A period whose line (or the
// header before it) cannot be written is counted as missing.
void rec_write_period(FILE* file, const double (&values)[5]) {
    char line[REC_LINE_MAX];
    const size_t size = rec_format_line(line, values);
    if (rec_header_due) rec_header_due = !rec_write_whole(file, REC_HEADER, sizeof REC_HEADER - 1);
    const bool written = !rec_header_due && rec_write_whole(file, line, size);
    if (!written) rec_missing++;
    rec_failing = !written;
}

// A new recording always starts a new file: whatever is open is closed, "rec.csv" truncated.
void rec_begin() {
    rec_time = 0.0;
    rec_close();
    rec_whole_bytes = 0;
    rec_missing = 0;
    rec_failing = false;
    FILE* file = path_fopen(utf8_path(rec_path), "wb");
    if (file == nullptr) {
        rec_failed.store(1);
        return;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    rec_header_due = true; // written with the first line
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
    // Unbuffered: a killed program loses at most the line being written.
    rec_write_period(file, {rec_time, u, w, y, y_pred});
    double period = 0.0;
    reg_get_period(&period);
    rec_time += period;
}

void rec_close() {
    FILE* file = rec_file.exchange(nullptr);
    if (file != nullptr) std::fclose(file);
}

Rec_news rec_take_news(int64_t* missing) {
    if (rec_failed.exchange(0) != 0) return REC_NEWS_CANNOT_CREATE;
    const bool failing = rec_failing.load();
    if (failing == rec_told_failing) return REC_NEWS_NONE;
    rec_told_failing = failing;
    if (failing) return REC_NEWS_WRITE_FAILED;
    if (missing) *missing = rec_missing.load();
    return REC_NEWS_RECOVERED;
}
