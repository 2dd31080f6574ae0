// The streaming engine over the wave device layer. The input side runs on the input device's
// notification thread, the output side on the engine's own output-servicing thread (in virtual
// time both on the simulator's timeline thread, the servicing thread only watching); both
// re-queue every returned buffer after the callback, unless stop is set. Every open engine
// lives in a record of its own, so a close that has to leave a stuck device call behind can
// hand the whole record to the thread that still runs it.
#include "audio/vantor_inout.h"

#include "audio/period_rate.h"
#include "audio/wave_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

enum { IO_IN_BUFFERS = 3, IO_OUT_BUFFERS = 2 };
enum { IO_WATCH_TICK_MS = 100 }; // how often the servicing thread looks at the devices
enum { IO_NEWS_STEP_MS = 100 };  // a figure of the news that moved this much is told again
enum { IO_NEWS_STEP_PERCENT = 5 }; // or, for a device's pace, this much

using Io_clock = std::chrono::steady_clock;

struct Io_state {
    int32_t sample_rate;
    std::atomic<int32_t> stop;
    Wave_dev* in_dev;
    Wave_hdr* in_hdr; // IO_IN_BUFFERS headers
    uint8_t* in_mem;
    int32_t in_bytes;
    std::atomic<int32_t> in_queued;
    std::atomic<Io_callback> in_callback; // cleared when a close leaves the record behind
    std::atomic<Io_callback> out_callback;
    Wave_dev* out_dev;
    Wave_hdr* out_hdr; // IO_OUT_BUFFERS headers
    uint8_t* out_mem;
    int32_t out_bytes;
    std::atomic<int32_t> out_queued;

    int32_t period_ms;
    int32_t delay_ms;
    int in_index;
    int out_index;
    int backend[2];                  // of the input and the output device, or -1
    std::atomic<int> calling_side;   // the side whose device calls run now
    bool in_started;
    std::thread out_thread;
    Wave_queue out_queue;

    // The loss watch on the servicing thread: `watching` is set once io_open has finished, so
    // the device pointers and names it reads are complete; the watch looks at the devices
    // only under watch_lock with stop clear, and io_close sets stop under that lock.
    std::atomic<bool> watching;
    std::mutex watch_lock;
    std::atomic<int64_t> last_in;  // Io_clock ticks of the last filled input buffer
    std::atomic<int64_t> last_out; // and of the last played output buffer
    std::atomic<bool> in_delivered; // a buffer has come back since the start
    std::atomic<bool> out_delivered;
    char in_name[32];
    char out_name[32];

    // The pace of each side, judged on its notification thread at every buffer; published as
    // the per cent of its periods it delivers while off, else 0.
    Period_rate in_rate;
    Period_rate out_rate;
    std::atomic<int32_t> in_off_pace;
    std::atomic<int32_t> out_off_pace;

    // The news last told, written by the servicing thread.
    std::atomic<int32_t> news_kind;
    std::atomic<int32_t> news_figure;
    std::atomic<int32_t> news_side;
};

static Io_state* io; // the open engine, or none
static int32_t io_last_in_bytes;

// The device lost by the engine opened last; the name is written before the flag is set.
static char io_lost_name[32];
static std::atomic<int32_t> io_lost{0};

static std::atomic<int32_t> io_abandoned{0};
static std::atomic<int32_t> io_abandoned_running{0};
// Per backend: left-behind device calls that have not returned.
static std::atomic<int32_t> io_held[WAVE_BACKENDS];

// ---- device lists ----

void io_get_num_devs(int* num_in, int* num_out) {
    if (num_in) *num_in = wave_num_devs(WAVE_KIND_IN);
    if (num_out) *num_out = wave_num_devs(WAVE_KIND_OUT);
}

int io_get_dev_name(int kind, int index, char* name) {
    if (!name) return 1;
    if ((kind != 0 && kind != 1) || wave_dev_name(kind, index, name, 32) != WAVE_OK) return 2;
    return 0;
}

int io_get_buffer_size(int32_t* size) {
    if (!size) return 1;
    *size = io_last_in_bytes;
    return 0;
}

int io_refresh_devs() {
    if (io || io_abandoned_running.load() > 0) return 1;
    return wave_refresh_devs() == WAVE_OK ? 0 : 1;
}

int io_get_lost_device(char* name) {
    if (!name) return 1;
    if (!io_lost.load(std::memory_order_acquire)) return 2;
    std::memcpy(name, io_lost_name, sizeof io_lost_name);
    return 0;
}

void io_get_abandoned(int32_t* abandoned, int32_t* still_running) {
    if (abandoned) *abandoned = io_abandoned.load();
    if (still_running) *still_running = io_abandoned_running.load();
}

int io_get_news(Io_news* news) {
    if (!news) return 1;
    *news = Io_news{IO_NEWS_RUNNING, 0, {}};
    if (!io) return 0;
    news->kind = io->news_kind.load();
    news->figure = io->news_figure.load();
    if (news->kind != IO_NEWS_RUNNING)
        std::memcpy(news->name, io->news_side.load() == WAVE_KIND_IN ? io->in_name : io->out_name,
                    sizeof news->name);
    return 0;
}

// ---- notifications ----

static int64_t io_now() {
    return Io_clock::now().time_since_epoch().count();
}

// Hands a buffer (back) to the device with its bookkeeping cleared and counts it as queued.
static void io_queue(Wave_dev* dev, Wave_hdr* hdr, std::atomic<int32_t>& queued) {
    hdr->flags = 0;
    wave_prepare_header(dev, hdr);
    wave_add_buffer(dev, hdr);
    queued.fetch_add(1);
}

// One more buffer of the side, by the device's clock; the watch reads only `off`.
static void io_judge_pace(const Wave_dev* dev, Period_rate* rate, std::atomic<int32_t>& off) {
    period_rate_delivered(rate, wave_dev_clock_us(dev));
    off.store(period_rate_off(rate) ? rate->percent : 0);
}

// Above normal where the OS lets this process raise it; kept as it is otherwise.
static void io_raise_priority() {
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5);
#endif
}

static void io_in_notify(Wave_dev* dev, int32_t message, void* user, Wave_hdr* hdr) {
    Io_state* s = static_cast<Io_state*>(user);
    const Io_callback callback = s->in_callback.load();
    // The open is the notification thread's first: the control steps that follow run above
    // normal too, so a busy machine delays them less.
    if (message == IO_IN_OPEN) io_raise_priority();
    if (message == IO_IN_OPEN || message == IO_IN_CLOSE) {
        if (callback) callback(message, nullptr, 0, s->sample_rate);
        return;
    }
    if (message != IO_IN_DATA) return;
    wave_unprepare_header(dev, hdr);
    s->in_queued.fetch_sub(1);
    if (s->stop.load()) return;
    s->last_in.store(io_now());
    s->in_delivered.store(true);
    io_judge_pace(dev, &s->in_rate, s->in_off_pace);
    if (callback)
        callback(message, hdr->data, static_cast<int32_t>(hdr->bytes_recorded / 2), s->sample_rate);
    io_queue(dev, hdr, s->in_queued);
}

static void io_out_refill(Io_state* s, Wave_dev* dev, Wave_hdr* hdr) {
    wave_unprepare_header(dev, hdr);
    s->out_queued.fetch_sub(1);
    if (s->stop.load()) return;
    s->last_out.store(io_now());
    s->out_delivered.store(true);
    io_judge_pace(dev, &s->out_rate, s->out_off_pace);
    hdr->buffer_length = static_cast<uint32_t>(s->out_bytes);
    if (const Io_callback callback = s->out_callback.load())
        callback(IO_OUT_DONE, hdr->data, s->out_bytes / 2, s->sample_rate);
    io_queue(dev, hdr, s->out_queued);
}

// Virtual time: the simulator's timeline hands played buffers over itself.
static void io_out_played(Wave_dev* dev, void* user, Wave_hdr* hdr) {
    io_out_refill(static_cast<Io_state*>(user), dev, hdr);
}

// ---- the loss watch ----

struct Io_verdict {
    bool lost;
    int32_t kind; // Io_news_kind
    int32_t figure;
    int side;
};

// One device: `interval` between its buffers, `first_extra` more before its first one.
struct Io_watched {
    Wave_dev* dev;
    int side;
    const std::atomic<int64_t>* last;
    const std::atomic<bool>* delivered;
    int32_t interval_ms;
    int32_t first_extra_ms;
};

static Io_verdict io_judge(const Io_state* s, const Io_watched& w) {
    const Io_verdict on_time{false, IO_NEWS_RUNNING, 0, w.side};
    if (wave_dev_failed(w.dev)) return {true, IO_NEWS_RUNNING, 0, w.side};
    if (wave_dev_virtual_time(w.dev)) return on_time; // its time is ours, not a clock's
    const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(
        Io_clock::duration(io_now() - w.last->load()));
    const int64_t silent = silence.count() - wave_dev_behind_ms(w.dev);
    if (!w.delivered->load()) {
        const int64_t due = w.interval_ms + w.first_extra_ms;
        if (silent > IO_START_ALLOWANCE_MS + w.first_extra_ms) return {true, 0, 0, w.side};
        if (silent > due + IO_LATE_AFTER_MS)
            return {false, IO_NEWS_WAITING, static_cast<int32_t>(silent), w.side};
        return on_time;
    }
    const int64_t loss = std::max(3 * s->period_ms, int32_t{IO_LOSS_SILENCE_MS}) + s->delay_ms;
    if (silent > loss) return {true, 0, 0, w.side};
    if (silent > w.interval_ms + IO_LATE_AFTER_MS)
        return {false, IO_NEWS_LATE, static_cast<int32_t>(silent - w.interval_ms), w.side};
    return on_time;
}

// The first of: a lost device, a computer too busy for the simulator, a device not started
// yet, one off its pace, a late one; else all on time.
static Io_verdict io_verdict(const Io_state* s) {
    const Io_watched in{s->in_dev, WAVE_KIND_IN, &s->last_in, &s->in_delivered, s->period_ms, 0};
    const Io_watched out{s->out_dev,         WAVE_KIND_OUT,     &s->last_out,
                         &s->out_delivered, s->period_ms / 2, s->delay_ms};
    const Io_verdict verdicts[2] = {io_judge(s, in), io_judge(s, out)};
    for (const Io_verdict& v : verdicts)
        if (v.lost) return v;
    const int32_t behind = wave_dev_behind_ms(s->in_dev);
    if (behind > IO_BEHIND_AFTER_MS) return {false, IO_NEWS_BEHIND, behind, WAVE_KIND_IN};
    for (const Io_verdict& v : verdicts)
        if (v.kind == IO_NEWS_WAITING) return v;
    // A pace judged over seconds says more than a buffer late now: a device at half its pace
    // is also late, on and off, by half a second or so.
    if (const int32_t percent = s->in_off_pace.load())
        return {false, IO_NEWS_RATE, percent, WAVE_KIND_IN};
    if (const int32_t percent = s->out_off_pace.load())
        return {false, IO_NEWS_RATE, percent, WAVE_KIND_OUT};
    for (const Io_verdict& v : verdicts)
        if (v.kind == IO_NEWS_LATE) return v;
    return verdicts[0];
}

// Tells the owner when the news changed, or when its figure moved by a step.
static void io_tell_news(Io_state* s, const Io_verdict& v) {
    const int32_t step =
        v.kind == IO_NEWS_RATE ? int32_t{IO_NEWS_STEP_PERCENT} : int32_t{IO_NEWS_STEP_MS};
    const bool same = v.kind == s->news_kind.load() && v.side == s->news_side.load() &&
                      std::abs(v.figure - s->news_figure.load()) < step;
    if (same) return;
    s->news_kind = v.kind;
    s->news_side = v.side;
    s->news_figure = v.figure;
    if (const Io_callback callback = s->in_callback.load())
        callback(IO_DEVICE_NEWS, nullptr, 0, s->sample_rate);
}

// A lost device stops the loop (no more refills: the output runs dry into silence) and is
// told once; otherwise the news is told as it changes.
static void io_watch(Io_state* s) {
    if (!s->watching.load(std::memory_order_acquire)) return;
    Io_verdict v;
    {
        std::lock_guard<std::mutex> hold(s->watch_lock);
        if (s->stop.load()) return;
        v = io_verdict(s);
        if (v.lost) {
            s->stop = 1;
            std::memcpy(io_lost_name, v.side == WAVE_KIND_IN ? s->in_name : s->out_name,
                        sizeof io_lost_name);
            io_lost.store(1, std::memory_order_release);
        }
    }
    if (!v.lost) {
        io_tell_news(s, v);
        return;
    }
    if (const Io_callback callback = s->in_callback.load())
        callback(IO_DEVICE_LOST, nullptr, 0, s->sample_rate);
}

static void io_out_service_main(Io_state* s) {
    io_raise_priority();
    Wave_msg msg;
    for (;;) {
        const Wave_wait got = wave_queue_get_for(&s->out_queue, &msg, IO_WATCH_TICK_MS);
        if (got == WAVE_GOT_QUIT) break;
        if (got == WAVE_GOT_MESSAGE) {
            if (msg.message == IO_OUT_OPEN || msg.message == IO_OUT_CLOSE) {
                if (const Io_callback callback = s->out_callback.load())
                    callback(msg.message, nullptr, 0, s->sample_rate);
            } else if (msg.message == IO_OUT_DONE) {
                io_out_refill(s, msg.dev, msg.hdr);
            }
        }
        io_watch(s);
    }
}

// ---- open ----

static Wave_format io_format(int32_t sample_rate) {
    Wave_format f{};
    f.format_tag = WAVE_FORMAT_PCM;
    f.channels = 2;
    f.samples_per_sec = static_cast<uint32_t>(sample_rate);
    f.avg_bytes_per_sec = 2 * static_cast<uint32_t>(sample_rate);
    f.block_align = 2;
    f.bits_per_sample = 8;
    return f;
}

static void io_point_header(Wave_hdr* hdr, uint8_t* data, int32_t bytes) {
    std::memset(hdr, 0, sizeof *hdr);
    hdr->data = data;
    hdr->buffer_length = static_cast<uint32_t>(bytes);
}

// How long a buffer of 8-bit stereo lasts.
static int64_t io_buffer_us(int32_t bytes, int32_t sample_rate) {
    return int64_t{bytes} / 2 * 1000000 / sample_rate;
}

static int io_open_input(Io_state* s, int in_dev, const Wave_format* format) {
    uint32_t fs = format->samples_per_sec;
    s->in_bytes = static_cast<int32_t>(4 * ((2 * fs * static_cast<uint32_t>(s->period_ms)) / 4000));
    s->in_mem =
        static_cast<uint8_t*>(std::malloc(IO_IN_BUFFERS * static_cast<size_t>(s->in_bytes)));
    if (!s->in_mem) return 2;
    period_rate_init(&s->in_rate, io_buffer_us(s->in_bytes, s->sample_rate));
    s->in_hdr = static_cast<Wave_hdr*>(std::calloc(IO_IN_BUFFERS, sizeof(Wave_hdr)));
    if (!s->in_hdr) return 2;
    if (wave_in_open(&s->in_dev, in_dev, format, io_in_notify, s) != WAVE_OK) return 3;
    wave_dev_name(WAVE_KIND_IN, in_dev, s->in_name, sizeof s->in_name);
    for (int i = 0; i < IO_IN_BUFFERS; i++) {
        io_point_header(&s->in_hdr[i], s->in_mem + i * s->in_bytes, s->in_bytes);
        io_queue(s->in_dev, &s->in_hdr[i], s->in_queued);
    }
    return 0;
}

static int io_open_output(Io_state* s, int out_dev, const Wave_format* format) {
    uint32_t fs = format->samples_per_sec;
    s->out_bytes = s->in_bytes / 2;
    period_rate_init(&s->out_rate, io_buffer_us(s->out_bytes, s->sample_rate));
    int32_t first_bytes =
        static_cast<int32_t>(2 * ((2 * fs * static_cast<uint32_t>(s->delay_ms)) / 2000)) +
        s->out_bytes;
    size_t mem_bytes = static_cast<size_t>(std::max(2 * s->out_bytes, first_bytes));
    s->out_mem = static_cast<uint8_t*>(std::malloc(mem_bytes));
    if (!s->out_mem) return 2;
    std::memset(s->out_mem, 128, mem_bytes);
    s->out_hdr = static_cast<Wave_hdr*>(std::calloc(IO_OUT_BUFFERS, sizeof(Wave_hdr)));
    if (!s->out_hdr) return 2;
    wave_queue_clear(&s->out_queue);
    try {
        s->out_thread = std::thread(io_out_service_main, s);
    } catch (const std::system_error&) {
        return 4;
    }
    if (wave_out_open(&s->out_dev, out_dev, format, &s->out_queue, io_out_played, s) != WAVE_OK)
        return 4;
    wave_dev_name(WAVE_KIND_OUT, out_dev, s->out_name, sizeof s->out_name);
    for (int i = 0; i < IO_OUT_BUFFERS; i++)
        io_point_header(&s->out_hdr[i], s->out_mem + i * s->out_bytes, s->out_bytes);
    s->out_hdr[0].buffer_length = static_cast<uint32_t>(first_bytes);
    wave_out_pause(s->out_dev);
    for (int i = 0; i < IO_OUT_BUFFERS; i++)
        io_queue(s->out_dev, &s->out_hdr[i], s->out_queued);
    return 0;
}

// The device calls of an open, on a helper thread; io_open's result.
static int io_open_devices(Io_state* s) {
    const Wave_format format = io_format(s->sample_rate);
    s->calling_side = WAVE_KIND_IN;
    int result = io_open_input(s, s->in_index, &format);
    if (result != 0) return result;
    s->calling_side = WAVE_KIND_OUT;
    result = io_open_output(s, s->out_index, &format);
    if (result != 0) return result;
    s->calling_side = WAVE_KIND_IN;
    wave_in_start(s->in_dev);
    s->in_started = true;
    s->calling_side = WAVE_KIND_OUT;
    wave_out_restart(s->out_dev);
    return 0;
}

// ---- close ----

// Polls every 10 ms until the counter is 0; false when `limit` passed first.
static bool io_wait_drained(const std::atomic<int32_t>& queued, std::chrono::milliseconds limit) {
    auto give_up = Io_clock::now() + limit;
    while (queued.load() != 0) {
        if (Io_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A device that kept its buffers (stalled, unplugged, never started) is reset, which gives
// them back; then it is closed. False when it would not close.
static bool io_close_device(Wave_dev*& dev, const std::atomic<int32_t>& queued, bool reset) {
    if (!dev) return true;
    if (reset || queued.load() != 0) {
        wave_reset(dev);
        io_wait_drained(queued, std::chrono::milliseconds(1000));
    }
    if (wave_close(dev) != WAVE_OK) return false;
    dev = nullptr;
    return true;
}

static void io_end_out_thread(Io_state* s) {
    if (!s->out_thread.joinable()) return;
    while (wave_queue_post(&s->out_queue, WAVE_MSG_QUIT, nullptr, nullptr) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s->out_thread.join();
}

// The device calls of one close and what follows them, on the helper thread; true when both
// devices closed. A device that would not close keeps its buffers, so its record is kept.
static bool io_close_devices(Io_state* s) {
    bool in_closed = io_close_device(s->in_dev, s->in_queued, !s->in_started);
    bool out_closed = io_close_device(s->out_dev, s->out_queued, false);
    if (!in_closed || !out_closed) return false;
    io_end_out_thread(s);
    return true;
}

static void io_free(Io_state* s) {
    std::free(s->in_mem);
    std::free(s->in_hdr);
    std::free(s->out_mem);
    std::free(s->out_hdr);
    delete s;
}

enum Io_job_state { IO_JOB_RUNNING, IO_JOB_DONE, IO_JOB_ABANDONED };

using Io_calls = int (*)(Io_state* s);
using Io_left_behind = void (*)(Io_state* s, int result);

struct Io_job {
    std::atomic<int> state{IO_JOB_RUNNING};
    int result = 0; // written before state leaves IO_JOB_RUNNING
};

static void io_hold_backends(const int backend[2], int change) {
    for (int side = 0; side < 2; side++)
        if (backend[side] >= 0) io_held[backend[side]] += change;
}

// The helper's side. Whoever learns last that the calls are over finishes: the caller
// after joining, or the helper once it was left behind.
static void io_job_main(Io_state* s, Io_calls calls, Io_left_behind left,
                        std::shared_ptr<Io_job> job) {
    const int result = calls(s);
    job->result = result;
    int running = IO_JOB_RUNNING;
    if (job->state.compare_exchange_strong(running, IO_JOB_DONE)) return;
    const int backend[2] = {s->backend[0], s->backend[1]}; // `left` may free the record
    left(s, result);
    io_hold_backends(backend, -1);
    io_abandoned_running--;
}

// Runs calls(s) on a helper thread and waits at most IO_DEVICE_CALL_MS for it: true with its
// result, or false when it was left behind (then `left` runs on the helper once the calls
// return, and until then the record's backends are held). *stuck_side: the side whose calls
// were running when the bound passed.
static bool io_bounded(Io_state* s, Io_calls calls, Io_left_behind left, int* result,
                       int* stuck_side) {
    using std::chrono::milliseconds;
    auto job = std::make_shared<Io_job>();
    std::thread helper;
    try {
        helper = std::thread(io_job_main, s, calls, left, job);
    } catch (const std::system_error&) {
        *result = calls(s); // no thread to spare: the calls run here
        return true;
    }
    const auto give_up = Io_clock::now() + milliseconds(IO_DEVICE_CALL_MS);
    while (job->state.load() == IO_JOB_RUNNING && Io_clock::now() < give_up)
        std::this_thread::sleep_for(milliseconds(2));
    if (job->state.load() == IO_JOB_RUNNING) {
        *stuck_side = s->calling_side.load();
        // Before the helper can learn it was left behind, and so before it may free the record.
        s->in_callback = nullptr;
        s->out_callback = nullptr;
        io_hold_backends(s->backend, +1);
        io_abandoned_running++;
        int running = IO_JOB_RUNNING;
        if (job->state.compare_exchange_strong(running, IO_JOB_ABANDONED)) {
            io_abandoned++;
            helper.detach();
            return false;
        }
        io_hold_backends(s->backend, -1);
        io_abandoned_running--;
    }
    helper.join();
    *result = job->result;
    return true;
}

static int io_close_calls(Io_state* s) {
    return io_close_devices(s) ? 1 : 0;
}

// A device that would not close keeps its buffers, so its record is kept.
static void io_closed_late(Io_state* s, int closed) {
    if (closed) io_free(s);
}

// An open whose calls returned after io_open gave up on them: nobody owns what they opened.
static void io_opened_late(Io_state* s, int) {
    s->stop = 1;
    io_closed_late(s, io_close_calls(s));
}

static bool io_backend_held(int kind, int index) {
    const int backend = wave_backend_of_device(kind, index);
    return backend >= 0 && io_held[backend].load() > 0;
}

int io_open(int in_dev, int out_dev, int sample_rate, int period_ms, int delay_ms,
            Io_callback in_callback, Io_callback out_callback) {
    if (sample_rate < IO_RATE_MIN || sample_rate > IO_RATE_MAX || period_ms < IO_PERIOD_MIN_MS ||
        period_ms > IO_PERIOD_MAX_MS || delay_ms < IO_DELAY_MIN_MS || delay_ms > IO_DELAY_MAX_MS)
        return 1;
    io_close(); // an engine still open is closed first, never leaked
    if (io_backend_held(WAVE_KIND_IN, in_dev)) return 5;
    if (io_backend_held(WAVE_KIND_OUT, out_dev)) return 6;

    Io_state* s = new (std::nothrow) Io_state();
    if (!s) return 2;
    io_lost.store(0);
    s->sample_rate = sample_rate;
    s->in_callback = in_callback;
    s->out_callback = out_callback;
    s->period_ms = period_ms;
    s->delay_ms = delay_ms;
    s->in_index = in_dev;
    s->out_index = out_dev;
    s->backend[WAVE_KIND_IN] = wave_backend_of_device(WAVE_KIND_IN, in_dev);
    s->backend[WAVE_KIND_OUT] = wave_backend_of_device(WAVE_KIND_OUT, out_dev);

    int result = 0;
    int stuck_side = WAVE_KIND_IN;
    if (!io_bounded(s, io_open_devices, io_opened_late, &result, &stuck_side))
        return stuck_side == WAVE_KIND_IN ? 5 : 6;
    io = s;
    if (result != 0) {
        io_close();
        return result;
    }
    io_last_in_bytes = s->in_bytes;
    s->last_in.store(io_now());
    s->last_out.store(io_now());
    s->watching.store(true, std::memory_order_release);
    return 0;
}

void io_close() {
    using std::chrono::milliseconds;
    Io_state* s = io;
    if (!s) return;
    io = nullptr;
    {
        std::lock_guard<std::mutex> hold(s->watch_lock); // no watch looks at the devices now
        s->stop = 1;
    }
    if (s->in_dev && s->in_started)
        io_wait_drained(s->in_queued, milliseconds(4 * s->period_ms + 100));
    if (s->out_dev)
        io_wait_drained(s->out_queued, milliseconds(2 * (s->period_ms + s->delay_ms) + 100));
    int closed = 0;
    int stuck_side = 0;
    if (io_bounded(s, io_close_calls, io_closed_late, &closed, &stuck_side))
        io_closed_late(s, closed);
}
