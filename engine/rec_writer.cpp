#include "engine/rec_writer.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "engine/spsc_queue.h"
#include "engine/utf8_path.h"

namespace {

Spsc_queue<Rec_row, REC_QUEUE_ROWS> rec_queue;

// The thread, its wake-ups and how far it has written: main thread and writer, under the lock.
std::mutex writer_lock;
std::condition_variable writer_wake;  // a sync or a stop is wanted
std::condition_variable written_news; // `written` moved on
bool stop_wanted = false;
bool sync_wanted = false;
uint64_t written = 0; // rows taken from the queue whose lines have reached the system
std::string rec_path = "rec.csv";

// What writing did, for any thread.
std::atomic<bool> file_open{false};
std::atomic<bool> cannot_create{false};
std::atomic<bool> failing{false};
std::atomic<int64_t> missing{0};

// The writer's alone (the stopping thread's once the writer has ended).
std::FILE* file = nullptr;
long whole_bytes = 0; // the file's length up to its last whole line
bool header_due = false;

// Lines end in CR LF on every platform: the file is opened in binary mode and the ends are
// written out, never translated.
constexpr char REC_HEADER[] = "t;duty;w;y;y_pred\r\ns;%;Hz;Hz;Hz\r\n";
constexpr size_t REC_HEADER_SIZE = sizeof REC_HEADER - 1;

// Room for five fixed-point doubles of any magnitude (%f of -1.8e308 takes 317 characters),
// four separators and the line end.
constexpr size_t REC_LINE_MAX = 5 * 320 + 8;

// Lines gathered for one write; `header`: it begins with the header.
struct Rec_batch {
    char text[64 * 1024];
    size_t size;
    bool header;
};
Rec_batch batch{};

// Fixed point, six decimals, a point as separator whatever the C locale: to_chars never
// looks at the locale, which the window's toolkit may have changed.
char* put_number(char* at, char* end, double value) {
    std::to_chars_result r = std::to_chars(at, end, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? r.ptr : at;
}

// Writes the line at `line` (REC_LINE_MAX bytes of room); its length.
size_t format_line(char* line, const double (&values)[5]) {
    char* const numbers_end = line + REC_LINE_MAX - 2;
    char* at = line;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) *at++ = ';';
        at = put_number(at, numbers_end, values[i]);
    }
    *at++ = '\r';
    *at++ = '\n';
    return static_cast<size_t>(at - line);
}

bool cut_to(long bytes) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), bytes) == 0;
#else
    return ftruncate(fileno(file), bytes) == 0;
#endif
}

// Whole or not at all: the stream is unbuffered (the batch is the buffer), so a short write
// (a full disk, a size limit) shows at once and is cut off again, back to the last whole line.
bool write_whole(const char* text, size_t size) {
    if (std::fwrite(text, 1, size, file) == size) {
        whole_bytes += static_cast<long>(size);
        return true;
    }
    std::clearerr(file);
    if (cut_to(whole_bytes)) std::fseek(file, whole_bytes, SEEK_SET);
    return false;
}

// One line on its own, after the header if that is still due; a line that cannot be written
// (or whose header cannot) is missing.
void write_line_alone(const char* line, size_t size) {
    if (header_due) header_due = !write_whole(REC_HEADER, REC_HEADER_SIZE);
    const bool done = !header_due && write_whole(line, size);
    if (!done) missing++;
    failing = !done;
}

// The batch in one write; where the disk does not take it whole, line by line, so every line
// that fits gets in.
void flush_batch() {
    if (batch.size == 0) return;
    if (write_whole(batch.text, batch.size)) {
        header_due = false;
        failing = false;
    } else {
        const char* at = batch.text + (batch.header ? REC_HEADER_SIZE : 0);
        const char* const end = batch.text + batch.size;
        while (at < end) {
            const char* line_end = static_cast<const char*>(std::memchr(at, '\n', end - at)) + 1;
            write_line_alone(at, static_cast<size_t>(line_end - at));
            at = line_end;
        }
    }
    batch.size = 0;
    batch.header = false;
}

void add_line(const double (&values)[5]) {
    if (file == nullptr) return; // not created: nothing to write into
    if (sizeof batch.text - batch.size < REC_HEADER_SIZE + REC_LINE_MAX) flush_batch();
    if (batch.size == 0 && header_due) {
        std::memcpy(batch.text, REC_HEADER, REC_HEADER_SIZE);
        batch.size = REC_HEADER_SIZE;
        batch.header = true;
    }
    batch.size += format_line(batch.text + batch.size, values);
}

void close_file() {
    if (file == nullptr) return;
    flush_batch();
    std::fclose(file);
    file = nullptr;
    file_open = false;
}

// A new recording always starts a new file: whatever is open is closed, "rec.csv" truncated.
void begin_file() {
    close_file();
    whole_bytes = 0;
    missing = 0;
    failing = false;
    std::string path;
    {
        std::lock_guard<std::mutex> hold(writer_lock);
        path = rec_path;
    }
    file = path_fopen(utf8_path(path), "wb");
    if (file == nullptr) {
        cannot_create = true;
        return;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    header_due = true; // written with the first line
    file_open = true;
}

void take(const Rec_row& row) {
    switch (row.kind) {
    case REC_ROW_BEGIN: begin_file(); break;
    case REC_ROW_LINE: add_line(row.values); break;
    case REC_ROW_END: close_file(); break;
    }
}

// Everything in the queue, written; how many rows that was.
uint64_t drain() {
    uint64_t taken = 0;
    for (Rec_row row; rec_queue.try_pop(&row); ++taken)
        take(row);
    if (file != nullptr) flush_batch();
    {
        std::lock_guard<std::mutex> hold(writer_lock);
        written = rec_queue.popped();
    }
    written_news.notify_all();
    return taken;
}

// Short naps while rows come, longer ones while none do; a sync or a stop wakes it at once.
void writer_main() {
    using std::chrono::milliseconds;
    for (;;) {
        const bool busy = drain() > 0;
        std::unique_lock<std::mutex> hold(writer_lock);
        if (stop_wanted) return;
        writer_wake.wait_for(hold, busy ? milliseconds(2) : milliseconds(20),
                             [] { return stop_wanted || sync_wanted; });
        sync_wanted = false;
    }
}

// A program that ends without stopping the writer still gets its lines written and its file
// closed (and does not end on a running std::thread).
struct Writer_thread {
    std::thread thread;
    ~Writer_thread() {
        if (thread.joinable()) rec_writer_stop();
    }
};
Writer_thread writer;

} // namespace

bool rec_writer_push(const Rec_row& row) {
    return rec_queue.try_push(row);
}

size_t rec_writer_room() {
    return rec_queue.free_slots();
}

void rec_writer_start() {
    std::lock_guard<std::mutex> hold(writer_lock);
    if (writer.thread.joinable()) return;
    stop_wanted = false;
    sync_wanted = false;
    writer.thread = std::thread(writer_main);
}

void rec_writer_stop() {
    {
        std::lock_guard<std::mutex> hold(writer_lock);
        stop_wanted = true;
    }
    writer_wake.notify_one();
    if (writer.thread.joinable()) writer.thread.join();
    drain(); // what came after the thread's last look, or everything when none ran
    close_file();
}

bool rec_writer_sync(int timeout_ms) {
    const uint64_t target = rec_queue.pushed();
    std::unique_lock<std::mutex> hold(writer_lock);
    if (!writer.thread.joinable()) {
        hold.unlock();
        drain();
        return true;
    }
    sync_wanted = true;
    writer_wake.notify_one();
    return written_news.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                 [target] { return written >= target; });
}

void rec_writer_set_path(const std::string& path) {
    std::lock_guard<std::mutex> hold(writer_lock);
    rec_path = path;
}

std::string rec_writer_path() {
    std::lock_guard<std::mutex> hold(writer_lock);
    return rec_path;
}

bool rec_writer_file_open() {
    return file_open.load();
}

bool rec_writer_take_cannot_create() {
    return cannot_create.exchange(false);
}

bool rec_writer_failing() {
    return failing.load();
}

int64_t rec_writer_missing() {
    return missing.load();
}
