// The streaming engine over the wave device layer. The input side runs on the input device's
// notification thread, the output side on the engine's own output-servicing thread; both
// re-queue every returned buffer after the callback, unless stop is set. Every open engine
// lives in a record of its own, so a close that has to leave a stuck device call behind can
// hand the whole record to the thread that still runs it.
#include "audio/vantor_inout.h"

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
enum { IO_WATCH_TICK_MS = 100 };        // how often the servicing thread looks at the devices
enum { IO_LOSS_MIN_SILENCE_MS = 1000 }; // shortest gap that counts as a lost device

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
    char in_name[32];
    char out_name[32];
};

static Io_state* io; // the open engine, or none
static int32_t io_last_in_bytes;

// The device lost by the engine opened last; the name is written before the flag is set.
static char io_lost_name[32];
static std::atomic<int32_t> io_lost{0};

static std::atomic<int32_t> io_abandoned{0};
static std::atomic<int32_t> io_abandoned_running{0};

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

// ---- notifications ----

static int64_t io_now() {
    return Io_clock::now().time_since_epoch().count();
}

// Hands a buffer (back) to the device with its bookkeeping cleared and counts it as queued.
static void io_queue(Wave_dev* dev, Wave_hdr* hdr, std::atomic<int32_t>& queued) {
    hdr->user = 0;
    hdr->flags = 0;
    hdr->loops = 0;
    hdr->next = nullptr;
    hdr->reserved = 0;
    wave_prepare_header(dev, hdr);
    wave_add_buffer(dev, hdr);
    queued.fetch_add(1);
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
    if (callback)
        callback(message, hdr->data, static_cast<int32_t>(hdr->bytes_recorded / 2), s->sample_rate);
    io_queue(dev, hdr, s->in_queued);
}

static void io_out_refill(Io_state* s, Wave_dev* dev, Wave_hdr* hdr) {
    wave_unprepare_header(dev, hdr);
    s->out_queued.fetch_sub(1);
    if (s->stop.load()) return;
    s->last_out.store(io_now());
    hdr->buffer_length = static_cast<uint32_t>(s->out_bytes);
    if (const Io_callback callback = s->out_callback.load())
        callback(IO_OUT_DONE, hdr->data, s->out_bytes / 2, s->sample_rate);
    io_queue(dev, hdr, s->out_queued);
}

// ---- the loss watch ----

static bool io_silent_for(const std::atomic<int64_t>& last, int32_t limit_ms) {
    const auto silence = Io_clock::duration(io_now() - last.load());
    return silence > std::chrono::milliseconds(limit_ms);
}

// The side whose device is lost (WAVE_KIND_IN or WAVE_KIND_OUT), or -1.
static int io_lost_side(const Io_state* s) {
    if (wave_dev_failed(s->in_dev)) return WAVE_KIND_IN;
    if (wave_dev_failed(s->out_dev)) return WAVE_KIND_OUT;
    if (wave_dev_virtual_time(s->in_dev)) return -1; // its time is ours, not a clock's
    const int32_t limit = std::max(3 * s->period_ms, int32_t{IO_LOSS_MIN_SILENCE_MS});
    if (io_silent_for(s->last_in, limit)) return WAVE_KIND_IN;
    if (io_silent_for(s->last_out, limit + s->delay_ms)) return WAVE_KIND_OUT;
    return -1;
}

// Stops the loop (no more refills: the output runs dry into silence) and tells the owner once.
static void io_watch(Io_state* s) {
    if (!s->watching.load(std::memory_order_acquire)) return;
    {
        std::lock_guard<std::mutex> hold(s->watch_lock);
        if (s->stop.load()) return;
        const int side = io_lost_side(s);
        if (side < 0) return;
        s->stop = 1;
        std::memcpy(io_lost_name, side == WAVE_KIND_IN ? s->in_name : s->out_name,
                    sizeof io_lost_name);
        io_lost.store(1, std::memory_order_release);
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

static int io_open_input(Io_state* s, int in_dev, const Wave_format* format) {
    uint32_t fs = format->samples_per_sec;
    s->in_bytes = static_cast<int32_t>(4 * ((2 * fs * static_cast<uint32_t>(s->period_ms)) / 4000));
    io_last_in_bytes = s->in_bytes;
    s->in_mem =
        static_cast<uint8_t*>(std::malloc(IO_IN_BUFFERS * static_cast<size_t>(s->in_bytes)));
    if (!s->in_mem) return 2;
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
    if (wave_out_open(&s->out_dev, out_dev, format, &s->out_queue) != WAVE_OK) return 4;
    wave_dev_name(WAVE_KIND_OUT, out_dev, s->out_name, sizeof s->out_name);
    for (int i = 0; i < IO_OUT_BUFFERS; i++)
        io_point_header(&s->out_hdr[i], s->out_mem + i * s->out_bytes, s->out_bytes);
    s->out_hdr[0].buffer_length = static_cast<uint32_t>(first_bytes);
    wave_out_pause(s->out_dev);
    for (int i = 0; i < IO_OUT_BUFFERS; i++)
        io_queue(s->out_dev, &s->out_hdr[i], s->out_queued);
    return 0;
}

int io_open(int in_dev, int out_dev, int sample_rate, int period_ms, int delay_ms,
            Io_callback in_callback, Io_callback out_callback) {
    if (sample_rate < IO_RATE_MIN || sample_rate > IO_RATE_MAX || period_ms < IO_PERIOD_MIN_MS ||
        period_ms > IO_PERIOD_MAX_MS || delay_ms < IO_DELAY_MIN_MS || delay_ms > IO_DELAY_MAX_MS)
        return 1;
    io_close(); // an engine still open is closed first, never leaked

    io = new (std::nothrow) Io_state();
    if (!io) return 2;
    io_lost.store(0);
    io->sample_rate = sample_rate;
    io->in_callback = in_callback;
    io->out_callback = out_callback;
    io->period_ms = period_ms;
    io->delay_ms = delay_ms;
    Wave_format format = io_format(sample_rate);

    int result = io_open_input(io, in_dev, &format);
    if (result == 0) result = io_open_output(io, out_dev, &format);
    if (result != 0) {
        io_close();
        return result;
    }
    wave_in_start(io->in_dev);
    io->in_started = true;
    wave_out_restart(io->out_dev);
    io->last_in.store(io_now());
    io->last_out.store(io_now());
    io->watching.store(true, std::memory_order_release);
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

// The helper's side of a close. The record is freed by whoever learns last that the calls
// are over: the main thread after joining, or the helper once it was left behind.
static void io_close_job(Io_state* s, std::shared_ptr<std::atomic<int>> job) {
    const bool closed = io_close_devices(s);
    int running = IO_JOB_RUNNING;
    if (job->compare_exchange_strong(running, closed ? IO_JOB_DONE : IO_JOB_ABANDONED)) return;
    if (closed) io_free(s);
    io_abandoned_running--;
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

    auto job = std::make_shared<std::atomic<int>>(IO_JOB_RUNNING);
    std::thread helper;
    try {
        helper = std::thread(io_close_job, s, job);
    } catch (const std::system_error&) {
        if (io_close_devices(s)) io_free(s); // no thread to spare: the calls run here
        return;
    }
    const auto give_up = Io_clock::now() + milliseconds(IO_CLOSE_DEVICE_MS);
    while (job->load() == IO_JOB_RUNNING && Io_clock::now() < give_up)
        std::this_thread::sleep_for(milliseconds(2));
    if (job->load() == IO_JOB_RUNNING) {
        // Before the helper can learn it was left behind, and so before it may free the record.
        s->in_callback = nullptr;
        s->out_callback = nullptr;
        io_abandoned_running++;
        int running = IO_JOB_RUNNING;
        if (job->compare_exchange_strong(running, IO_JOB_ABANDONED)) {
            io_abandoned++;
            helper.detach();
            return;
        }
        io_abandoned_running--;
    }
    helper.join();
    if (job->load() == IO_JOB_DONE) io_free(s);
}
