// The streaming engine over the wave device layer. The input side runs on the input device's
// notification thread, the output side on the engine's own output-servicing thread; both
// re-queue every returned buffer after the callback, unless stop is set.
#include "audio/vantor_inout.h"

#include "audio/wave_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

enum { IO_IN_BUFFERS = 3, IO_OUT_BUFFERS = 2 };

struct Io_state {
    int32_t sample_rate;
    std::atomic<int32_t> stop;
    Wave_dev* in_dev;
    Wave_hdr* in_hdr; // IO_IN_BUFFERS headers
    uint8_t* in_mem;
    int32_t in_bytes;
    std::atomic<int32_t> in_queued;
    Io_callback in_callback;
    Io_callback out_callback;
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
};

static Io_state io;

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
    *size = io.in_bytes;
    return 0;
}

// ---- notifications ----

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

static void io_in_notify(Wave_dev* dev, int32_t message, void*, Wave_hdr* hdr) {
    if (message == IO_IN_OPEN || message == IO_IN_CLOSE) {
        if (io.in_callback) io.in_callback(message, nullptr, 0, io.sample_rate);
        return;
    }
    if (message != IO_IN_DATA) return;
    wave_unprepare_header(dev, hdr);
    io.in_queued.fetch_sub(1);
    if (io.stop.load()) return;
    if (io.in_callback)
        io.in_callback(message, hdr->data, static_cast<int32_t>(hdr->bytes_recorded / 2),
                       io.sample_rate);
    io_queue(dev, hdr, io.in_queued);
}

static void io_out_refill(Wave_dev* dev, Wave_hdr* hdr) {
    wave_unprepare_header(dev, hdr);
    io.out_queued.fetch_sub(1);
    if (io.stop.load()) return;
    hdr->buffer_length = static_cast<uint32_t>(io.out_bytes);
    if (io.out_callback) io.out_callback(IO_OUT_DONE, hdr->data, io.out_bytes / 2, io.sample_rate);
    io_queue(dev, hdr, io.out_queued);
}

// Above normal where the OS lets this process raise it; kept as it is otherwise.
static void io_raise_priority() {
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5);
#endif
}

static void io_out_service_main() {
    io_raise_priority();
    Wave_msg msg;
    while (wave_queue_get(&io.out_queue, &msg)) {
        if (msg.message == IO_OUT_OPEN || msg.message == IO_OUT_CLOSE) {
            if (io.out_callback) io.out_callback(msg.message, nullptr, 0, io.sample_rate);
        } else if (msg.message == IO_OUT_DONE) {
            io_out_refill(msg.dev, msg.hdr);
        }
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

static int io_open_input(int in_dev, const Wave_format* format) {
    uint32_t fs = format->samples_per_sec;
    io.in_bytes = static_cast<int32_t>(4 * ((2 * fs * static_cast<uint32_t>(io.period_ms)) / 4000));
    io.in_mem =
        static_cast<uint8_t*>(std::malloc(IO_IN_BUFFERS * static_cast<size_t>(io.in_bytes)));
    if (!io.in_mem) return 2;
    io.in_hdr = static_cast<Wave_hdr*>(std::calloc(IO_IN_BUFFERS, sizeof(Wave_hdr)));
    if (!io.in_hdr) return 2;
    if (wave_in_open(&io.in_dev, in_dev, format, io_in_notify, nullptr) != WAVE_OK) return 3;
    for (int i = 0; i < IO_IN_BUFFERS; i++) {
        io_point_header(&io.in_hdr[i], io.in_mem + i * io.in_bytes, io.in_bytes);
        io_queue(io.in_dev, &io.in_hdr[i], io.in_queued);
    }
    return 0;
}

static int io_open_output(int out_dev, const Wave_format* format) {
    uint32_t fs = format->samples_per_sec;
    io.out_bytes = io.in_bytes / 2;
    int32_t first_bytes =
        static_cast<int32_t>(2 * ((2 * fs * static_cast<uint32_t>(io.delay_ms)) / 2000)) +
        io.out_bytes;
    size_t mem_bytes = static_cast<size_t>(std::max(2 * io.out_bytes, first_bytes));
    io.out_mem = static_cast<uint8_t*>(std::malloc(mem_bytes));
    if (!io.out_mem) return 2;
    std::memset(io.out_mem, 128, mem_bytes);
    io.out_hdr = static_cast<Wave_hdr*>(std::calloc(IO_OUT_BUFFERS, sizeof(Wave_hdr)));
    if (!io.out_hdr) return 2;
    wave_queue_clear(&io.out_queue);
    try {
        io.out_thread = std::thread(io_out_service_main);
    } catch (const std::system_error&) {
        return 4;
    }
    if (wave_out_open(&io.out_dev, out_dev, format, &io.out_queue) != WAVE_OK) return 4;
    for (int i = 0; i < IO_OUT_BUFFERS; i++)
        io_point_header(&io.out_hdr[i], io.out_mem + i * io.out_bytes, io.out_bytes);
    io.out_hdr[0].buffer_length = static_cast<uint32_t>(first_bytes);
    wave_out_pause(io.out_dev);
    for (int i = 0; i < IO_OUT_BUFFERS; i++)
        io_queue(io.out_dev, &io.out_hdr[i], io.out_queued);
    return 0;
}

int io_open(int in_dev, int out_dev, int sample_rate, int period_ms, int delay_ms,
            Io_callback in_callback, Io_callback out_callback) {
    if (sample_rate < 8000 || sample_rate > 192000 || period_ms < 50 || period_ms > 10000 ||
        delay_ms < 0 || delay_ms > 10000)
        return 1;
    io_close();              // an engine still open is closed first, never leaked
    if (io.in_dev) return 3; // a device that would not close stays as it is
    if (io.out_dev) return 4;

    io.stop = 0;
    io.in_queued = 0;
    io.out_queued = 0;
    io.sample_rate = sample_rate;
    io.in_callback = in_callback;
    io.out_callback = out_callback;
    io.period_ms = period_ms;
    io.delay_ms = delay_ms;
    io.in_started = false;
    Wave_format format = io_format(sample_rate);

    int result = io_open_input(in_dev, &format);
    if (result == 0) result = io_open_output(out_dev, &format);
    if (result != 0) {
        io_close();
        return result;
    }
    wave_in_start(io.in_dev);
    io.in_started = true;
    wave_out_restart(io.out_dev);
    return 0;
}

// ---- close ----

// Polls every 10 ms until the counter is 0; false when `limit` passed first.
static bool io_wait_drained(const std::atomic<int32_t>& queued, std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (queued.load() != 0) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for the device's buffers; a device that does not give them back within `limit`
// (stalled, unplugged) is reset, which returns them at once.
static void io_drain(Wave_dev* dev, const std::atomic<int32_t>& queued,
                     std::chrono::milliseconds limit) {
    if (!io_wait_drained(queued, limit)) {
        wave_reset(dev);
        io_wait_drained(queued, std::chrono::milliseconds(1000));
    }
}

static void io_end_out_thread() {
    if (!io.out_thread.joinable()) return;
    while (wave_queue_post(&io.out_queue, WAVE_MSG_QUIT, nullptr, nullptr) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    io.out_thread.join();
}

void io_close() {
    using std::chrono::milliseconds;
    if (io.in_dev) {
        io.stop = 1;
        if (!io.in_started)
            wave_reset(io.in_dev); // never started: it would not give the buffers back
        io_drain(io.in_dev, io.in_queued, milliseconds(4 * io.period_ms + 100));
        if (wave_close(io.in_dev) != WAVE_OK) return;
        io.in_dev = nullptr;
    }
    std::free(io.in_mem);
    io.in_mem = nullptr;
    std::free(io.in_hdr);
    io.in_hdr = nullptr;

    if (io.out_dev) {
        io.stop = 1;
        io_drain(io.out_dev, io.out_queued, milliseconds(2 * (io.period_ms + io.delay_ms) + 100));
        if (wave_close(io.out_dev) != WAVE_OK) return;
        io.out_dev = nullptr;
    }
    io_end_out_thread();
    std::free(io.out_mem);
    io.out_mem = nullptr;
    std::free(io.out_hdr);
    io.out_hdr = nullptr;
}
