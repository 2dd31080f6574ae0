// The backend-independent half of the wave device layer: the device lists, the buffer
// bookkeeping, the hand-over rings and the notification thread of every open device.
#include "audio/wave_backend.h"

#include "audio/atomic_wait.h"
#include "audio/vantor_inout.h" // the notification codes, passed on unchanged

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

// ---- message queue of an output-servicing thread ----

void wave_queue_clear(Wave_queue* q) {
    std::lock_guard<std::mutex> hold(q->lock);
    q->head = 0;
    q->count = 0;
    q->busy = false;
}

// Returns 1 and drops the message when all 16 slots are taken. The write slot is counted on from
// head: head 14 with 3 waiting gives 17 % 16 = slot 1.
int wave_queue_post(Wave_queue* q, int32_t message, Wave_dev* dev, Wave_hdr* hdr) {
    std::lock_guard<std::mutex> hold(q->lock);
    if (q->count == WAVE_QUEUE_CAPACITY) return 1;
    q->ring[(q->head + q->count) % WAVE_QUEUE_CAPACITY] = Wave_msg{message, dev, hdr};
    q->count++;
    // Readers waiting for a message and threads waiting for idle share this condition variable, so
    // waking only one could wake the wrong kind.
    q->changed.notify_all();
    return 0;
}

// The reader is back for the next message: every earlier one has been handled.
static void wave_queue_reader_idle(Wave_queue* q) {
    // Called with the queue's lock held.
    q->busy = false;
    q->changed.notify_all();
}

// Called with the lock held and count > 0. Quit leaves busy false, because its reader does not
// come back to clear it and wave_queue_wait_idle would wait for ever.
static Wave_wait wave_queue_take(Wave_queue* q, Wave_msg* msg) {
    *msg = q->ring[q->head];
    q->head = (q->head + 1) % WAVE_QUEUE_CAPACITY;
    q->count--;
    q->busy = msg->message != WAVE_MSG_QUIT;
    return q->busy ? WAVE_GOT_MESSAGE : WAVE_GOT_QUIT;
}

// Asking for the next message is what acknowledges the previous one, so a reader must finish its
// work before calling again. On WAVE_GOT_NOTHING *msg is left untouched.
Wave_wait wave_queue_get_for(Wave_queue* q, Wave_msg* msg, int longest_ms) {
    std::unique_lock<std::mutex> hold(q->lock);
    wave_queue_reader_idle(q);
    if (!q->changed.wait_for(hold, std::chrono::milliseconds(longest_ms),
                             [q] { return q->count > 0; }))
        return WAVE_GOT_NOTHING;
    return wave_queue_take(q, msg);
}

void wave_queue_wait_idle(Wave_queue* q) {
    std::unique_lock<std::mutex> hold(q->lock);
    // An empty queue is not enough: the reader may have taken the last message and still be
    // working on it.
    q->changed.wait(hold, [q] { return q->count == 0 && !q->busy; });
}

// ---- device lists: the sound cards, then the simulator ----

static const Wave_backend* wave_backend_of(int kind, int* index) {
    // Turns a list index into a backend and that backend's own index, which replaces *index. With
    // 3 cards, 0 to 2 are cards, 3 becomes the simulator's 0, and 4 or -1 gives null.
    if (kind != WAVE_KIND_IN && kind != WAVE_KIND_OUT) return nullptr;
    // Tested before num_devs so that this index never triggers the card scan.
    if (*index == WAVE_SIMULATOR) {
        *index = 0;
        return &sim_backend;
    }
    int cards = card_backend.num_devs(kind);
    if (*index >= 0 && *index < cards) return &card_backend;
    if (*index == cards) {
        *index = 0;
        return &sim_backend;
    }
    return nullptr;
}

int wave_num_devs(int kind) {
    if (kind != WAVE_KIND_IN && kind != WAVE_KIND_OUT) return 0;
    return card_backend.num_devs(kind) + sim_backend.num_devs(kind);
}

int wave_dev_name(int kind, int index, char* name, int size) {
    const Wave_backend* backend = wave_backend_of(kind, &index);
    if (!backend || !name || size < 1) return WAVE_ERR_BADDEVICE;
    return backend->dev_name(kind, index, name, size);
}

int wave_dev_host_api(int kind, int index, char* name, int size) {
    const Wave_backend* backend = wave_backend_of(kind, &index);
    if (!backend || !name || size < 1) return WAVE_ERR_BADDEVICE;
    return backend->host_api(kind, index, name, size);
}

int wave_refresh_devs() {
    // Both lists are refreshed even if the first one fails; the cards' error takes precedence.
    const int cards = card_backend.refresh();
    const int simulator = sim_backend.refresh();
    return cards != WAVE_OK ? cards : simulator;
}

// ---- hand-over rings ----

static bool wave_ring_push(Wave_ring* ring, Wave_hdr* hdr) {
    // head and tail run on freely and are reduced only when indexing, so tail - head is the fill
    // level even after they wrap at 2^32. Tail 9 and head 1 means 8 queued: full. The acquire on
    // head makes sure the consumer has finished reading a slot before it is reused.
    uint32_t tail = ring->tail.load(std::memory_order_relaxed);
    if (tail - ring->head.load(std::memory_order_acquire) == WAVE_RING_SIZE) return false;
    ring->slot[tail % WAVE_RING_SIZE] = hdr;
    // The release publishes the slot and the header's contents; storing tail before the slot would
    // let the consumer read a stale pointer.
    ring->tail.store(tail + 1, std::memory_order_release);
    return true;
}

static Wave_hdr* wave_ring_pop(Wave_ring* ring) {
    uint32_t head = ring->head.load(std::memory_order_relaxed);
    if (head == ring->tail.load(std::memory_order_acquire)) return nullptr;
    Wave_hdr* hdr = ring->slot[head % WAVE_RING_SIZE];
    ring->head.store(head + 1, std::memory_order_release);
    return hdr;
}

// ---- sample-moving side ----

// The current buffer, complete as far as it was moved, counted as given back.
static Wave_hdr* wave_dev_take_current(Wave_dev* dev) {
    // Needs a current buffer. `posted` goes up before the header can reach anyone else, so
    // `handled` cannot overtake it and wave_dev_unhandled stays true throughout the hand-over.
    Wave_hdr* hdr = dev->current;
    hdr->bytes_recorded = dev->current_pos;
    dev->current = nullptr;
    dev->posted.fetch_add(1, std::memory_order_release);
    return hdr;
}

static void wave_dev_finish_current(Wave_dev* dev) {
    // room: a ring holds more than a device queues
    wave_ring_push(&dev->done, wave_dev_take_current(dev));
    // Released after the push, so the notification thread finds the header when it wakes.
    dev->wake.release();
}

static void wave_hand_back(Wave_dev* dev, Wave_hdr* hdr);

// Virtual time: the owner handles the buffer on this thread, with no thread to wake and none
// to wait for.
static void wave_dev_hand_back_current(Wave_dev* dev) {
    wave_hand_back(dev, wave_dev_take_current(dev));
}

int32_t wave_dev_span(Wave_dev* dev, uint8_t** where) {
    for (;;) {
        if (!dev->current) {
            dev->current = wave_ring_pop(&dev->pending);
            dev->current_pos = 0;
            if (!dev->current) return 0;
            dev->started_playing = true;
        }
        // A frame is 2 bytes, one per channel. A 5-byte buffer offers 2 frames and its last byte
        // is never moved.
        int32_t frames = static_cast<int32_t>((dev->current->buffer_length - dev->current_pos) / 2);
        if (frames > 0) {
            *where = dev->current->data + dev->current_pos;
            return frames;
        }
        // This clears `current`, so the loop goes on to the next pending buffer.
        wave_dev_finish_current(dev); // a buffer shorter than one frame
    }
}

// `frames` must not exceed the last span, or the unsigned subtraction below wraps. With 5 bytes,
// moving 2 frames puts the position at 4; the 1 byte left is less than a frame, so the buffer is
// complete.
void wave_dev_advance(Wave_dev* dev, int32_t frames) {
    dev->current_pos += 2 * static_cast<uint32_t>(frames);
    if (dev->current->buffer_length - dev->current_pos >= 2) return;
    if (dev->lockstep)
        wave_dev_hand_back_current(dev);
    else
        wave_dev_finish_current(dev);
}

// Goes through `done` even in virtual time, so these buffers are delivered by the notification
// thread. They leave in the order they were queued, the untouched ones with bytes_recorded 0.
void wave_dev_return_all(Wave_dev* dev) {
    if (dev->current) wave_dev_finish_current(dev);
    while ((dev->current = wave_ring_pop(&dev->pending))) {
        dev->current_pos = 0;
        wave_dev_finish_current(dev);
    }
}

bool wave_dev_unhandled(const Wave_dev* dev) {
    // Only equality is tested, so the counters may wrap.
    return dev->handled.load(std::memory_order_acquire) != dev->posted.load();
}

bool wave_dev_owed(Wave_dev* dev) {
    // The order matters: an output message is in the queue before `handled` goes up, so once the
    // counters agree the queue check below cannot miss it. An input's function has already
    // returned by then.
    if (wave_dev_unhandled(dev)) return true;
    if (dev->kind == WAVE_KIND_IN) return false;
    std::lock_guard<std::mutex> hold(dev->queue->lock);
    return dev->queue->count > 0 || dev->queue->busy;
}

// size must be at least 1. strncpy adds no terminator when the text fills the space, hence the
// explicit one: "ALSA" with size 4 becomes "ALS".
int wave_copy_text(const char* text, char* name, int size) {
    std::strncpy(name, text, static_cast<size_t>(size) - 1);
    name[size - 1] = '\0';
    return WAVE_OK;
}

void wave_silence(uint8_t* data, int32_t frames) {
    // 128 is the midpoint of unsigned 8-bit samples; zero would be full negative deflection.
    std::memset(data, 128, 2 * static_cast<size_t>(frames));
}

// ---- notification thread of an open device ----

static void wave_deliver(Wave_dev* dev, int32_t in_code, int32_t out_code, Wave_hdr* hdr) {
    if (dev->kind == WAVE_KIND_IN) {
        dev->proc(dev, in_code, dev->user, hdr);
        return;
    }
    if (dev->lockstep && hdr && dev->played) {
        dev->played(dev, dev->user, hdr);
        return;
    }
    wave_queue_post(dev->queue, out_code, dev, hdr);
    // Waits until the reader has finished the message. The queue of a virtual-time output
    // therefore needs a working reader until the close notice has been handled.
    if (dev->lockstep) wave_queue_wait_idle(dev->queue);
}

// A buffer given back, delivered and counted as handled once its notification has returned.
static void wave_hand_back(Wave_dev* dev, Wave_hdr* hdr) {
    // Flags and count are settled before delivery, because the receiver may unprepare or queue the
    // same header again from inside its notification.
    hdr->flags = (hdr->flags & ~WAVE_HDR_INQUEUE) | WAVE_HDR_DONE;
    dev->queued.fetch_sub(1);
    wave_deliver(dev, IO_IN_DATA, IO_OUT_DONE, hdr);
    // Counted only after delivery, so a buffer queued again by the handler is already pending when
    // wave_dev_unhandled turns false.
    dev->handled.fetch_add(1, std::memory_order_release);
    dev->handled.notify_all();
}

// The open notice is the first notification: posted with the open, handled here, then the
// sample-moving side may hand buffers over on its own thread.
static void wave_notifier_main(Wave_dev* dev) {
    wave_deliver(dev, IO_IN_OPEN, IO_OUT_OPEN, nullptr);
    dev->handled.fetch_add(1, std::memory_order_release);
    dev->handled.notify_all();
    // The backend gets another look now that the open notice no longer counts as unhandled.
    dev->backend->kick(dev);
    for (;;) {
        // One wake may drain several buffers, so a later one can find the ring empty and simply
        // loops. Draining comes before the closing test, which keeps the close notice last.
        acquire_count(dev->wake);
        while (Wave_hdr* hdr = wave_ring_pop(&dev->done)) wave_hand_back(dev, hdr);
        if (dev->closing.load()) break;
    }
    wave_deliver(dev, IO_IN_CLOSE, IO_OUT_CLOSE, nullptr);
}

// ---- operations ----

static bool wave_format_ok(const Wave_format* f) {
    // The 2-byte frames and the silence value used throughout this layer rest on this check. At
    // 48000 samples per second avg_bytes_per_sec must be 96000.
    return f && f->format_tag == WAVE_FORMAT_PCM && f->channels == 2 && f->bits_per_sample == 8 &&
           f->block_align == 2 && f->samples_per_sec > 0 &&
           f->avg_bytes_per_sec == 2 * f->samples_per_sec;
}

// What the opener supplies: an input sets proc, an output sets queue and perhaps played.
struct Wave_owner {
    Wave_in_proc proc;
    Wave_played_proc played;
    void* user;
    Wave_queue* queue;
};

static int wave_open(Wave_dev** out, int kind, int index, const Wave_format* format,
                     const Wave_owner& owner) {
    if (!out) return WAVE_ERR_FAILED;
    *out = nullptr;
    const Wave_backend* backend = wave_backend_of(kind, &index);
    if (!backend) return WAVE_ERR_BADDEVICE;
    // A missing input function or output queue is also reported as a bad format.
    if (!wave_format_ok(format) || (kind == WAVE_KIND_IN ? !owner.proc : !owner.queue))
        return WAVE_ERR_BADFORMAT;
    Wave_dev* dev = new (std::nothrow) Wave_dev();
    if (!dev) return WAVE_ERR_NOMEM;
    dev->backend = backend;
    dev->kind = kind;
    dev->format = *format;
    dev->proc = owner.proc;
    dev->played = owner.played;
    dev->user = owner.user;
    dev->queue = owner.queue;
    dev->running = kind == WAVE_KIND_OUT;
    // Set before the backend opens, so the device counts as unhandled from the stream's first
    // moment until the notifier has delivered the notice.
    dev->posted = 1; // the open notice
    int result = backend->open(dev, index);
    if (result != WAVE_OK) {
        delete dev;
        return result;
    }
    try {
        // The open notice may be delivered before *out is set, so a handler must use the device it
        // is passed.
        dev->notifier = std::thread(wave_notifier_main, dev);
    } catch (const std::system_error&) {
        backend->close(dev);
        delete dev;
        return WAVE_ERR_NOMEM;
    }
    *out = dev;
    return WAVE_OK;
}

int wave_in_open(Wave_dev** dev, int index, const Wave_format* format, Wave_in_proc proc,
                 void* user) {
    return wave_open(dev, WAVE_KIND_IN, index, format, Wave_owner{proc, nullptr, user, nullptr});
}

int wave_out_open(Wave_dev** dev, int index, const Wave_format* format, Wave_queue* queue,
                  Wave_played_proc played, void* user) {
    return wave_open(dev, WAVE_KIND_OUT, index, format, Wave_owner{nullptr, played, user, queue});
}

int wave_prepare_header(Wave_dev* dev, Wave_hdr* hdr) {
    if (!dev || !hdr) return WAVE_ERR_FAILED;
    hdr->flags |= WAVE_HDR_PREPARED;
    return WAVE_OK;
}

int wave_unprepare_header(Wave_dev* dev, Wave_hdr* hdr) {
    if (!dev || !hdr) return WAVE_ERR_FAILED;
    if (hdr->flags & WAVE_HDR_INQUEUE) return WAVE_ERR_STILLPLAYING;
    hdr->flags &= ~WAVE_HDR_PREPARED;
    return WAVE_OK;
}

int wave_add_buffer(Wave_dev* dev, Wave_hdr* hdr) {
    if (!dev || !hdr) return WAVE_ERR_FAILED;
    if (!(hdr->flags & WAVE_HDR_PREPARED)) return WAVE_ERR_UNPREPARED;
    if (hdr->flags & WAVE_HDR_INQUEUE) return WAVE_ERR_STILLPLAYING;
    // All bookkeeping precedes the push: from then on the other side may give the buffer back at
    // once, and a late increment would let `queued` drop below zero. A full ring undoes the count
    // and the queue flag.
    hdr->flags = (hdr->flags & ~WAVE_HDR_DONE) | WAVE_HDR_INQUEUE;
    hdr->bytes_recorded = 0;
    dev->queued.fetch_add(1);
    if (!wave_ring_push(&dev->pending, hdr)) {
        dev->queued.fetch_sub(1);
        hdr->flags &= ~WAVE_HDR_INQUEUE;
        return WAVE_ERR_FAILED;
    }
    dev->backend->kick(dev);
    return WAVE_OK;
}

int wave_in_start(Wave_dev* dev) {
    if (!dev || dev->kind != WAVE_KIND_IN) return WAVE_ERR_FAILED;
    // Set before the backend is called, so that it already sees the device as recording.
    dev->running = true;
    dev->backend->start(dev);
    dev->backend->kick(dev);
    return WAVE_OK;
}

static int wave_out_set_running(Wave_dev* dev, bool running) {
    if (!dev || dev->kind != WAVE_KIND_OUT) return WAVE_ERR_FAILED;
    dev->running = running;
    dev->backend->kick(dev);
    return WAVE_OK;
}

int wave_out_pause(Wave_dev* dev) {
    return wave_out_set_running(dev, false);
}

int wave_out_restart(Wave_dev* dev) {
    return wave_out_set_running(dev, true);
}

int wave_reset(Wave_dev* dev) {
    if (!dev) return WAVE_ERR_FAILED;
    // An input needs wave_in_start again after a reset; an output keeps its paused or running
    // state.
    if (dev->kind == WAVE_KIND_IN) dev->running = false;
    dev->backend->reset(dev);
    return WAVE_OK;
}

// Must not run on the device's notification thread, which would join itself. Buffers given back by
// wave_reset count as queued until that thread delivers them, so a close straight afterwards can
// still return WAVE_ERR_STILLPLAYING.
int wave_close(Wave_dev* dev) {
    if (!dev) return WAVE_ERR_FAILED;
    if (dev->queued.load() != 0) return WAVE_ERR_STILLPLAYING;
    dev->backend->close(dev);
    // Set before the wake, so the notifier sees it when it runs; the join must come before the
    // delete because the notifier uses the device up to its close notice.
    dev->closing = true;
    dev->wake.release();
    dev->notifier.join();
    delete dev;
    return WAVE_OK;
}

int wave_dev_failed(const Wave_dev* dev) {
    return dev && dev->failed.load() ? 1 : 0;
}

int32_t wave_dev_behind_ms(const Wave_dev* dev) {
    return dev ? dev->backend->behind_ms(dev) : 0;
}

int64_t wave_dev_clock_us(const Wave_dev* dev) {
    return dev ? dev->backend->clock_us(dev) : 0;
}

// Both names of the simulator work here: with 3 cards, -2 and 3 give the simulator and 4 gives -1.
int wave_backend_of_device(int kind, int index) {
    const Wave_backend* backend = wave_backend_of(kind, &index);
    if (!backend) return -1;
    return backend == &sim_backend ? WAVE_BACKEND_SIMULATOR : WAVE_BACKEND_CARDS;
}

int wave_dev_virtual_time(const Wave_dev* dev) {
    return dev && dev->lockstep ? 1 : 0;
}
