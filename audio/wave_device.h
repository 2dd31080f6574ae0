// Wave device layer: the small wave-audio interface the streaming engine stands on. One list
// of input and one of output devices: the sound cards PortAudio offers (every host API, only
// devices with at least two channels of the kind), then the "Vantor motor simulator" last.
// A device is opened for a format; buffers are described by Wave_hdr records that the caller
// owns, prepares and hands over (add on input, write on output); the device gives each one
// back through a notification: input notifications (958 open, 959 close, 960 buffer filled)
// call a function on the device's own notification thread; output notifications (955 open,
// 956 close, 957 buffer played) are posted to a Wave_queue that the caller's thread reads.
// A device in virtual time (the simulator paced by its consumer) hands its filled and played
// buffers over on the thread that moved their samples instead: the input's function, and the
// output's played-buffer function given at the open, run there, and the timeline waits for
// nothing but the call to return. Open and close notifications keep their threads.
//
// Threads: open, close, start, pause, restart and reset run on one controlling thread (the
// main thread). Prepare, unprepare and add/write run on the controlling thread before the
// device starts, afterwards only on the thread that receives the device's notifications.
// wave_queue_post may be called from any thread except a real-time audio callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

enum : uint16_t { WAVE_FORMAT_PCM = 1 };

struct Wave_format {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
};

// Header flags.
enum : uint32_t {
    WAVE_HDR_DONE = 0x01,     // the device has given the buffer back
    WAVE_HDR_PREPARED = 0x02, // prepared for a device
    WAVE_HDR_INQUEUE = 0x10,  // handed to the device
};

struct Wave_hdr {
    uint8_t* data;
    uint32_t buffer_length;  // bytes
    uint32_t bytes_recorded; // input: bytes filled when given back
    uint32_t flags;
};

// Results of the device operations.
enum : int32_t {
    WAVE_OK = 0,
    WAVE_ERR_BADDEVICE = 2,  // no such device
    WAVE_ERR_NOMEM = 7,      // out of memory or threads
    WAVE_ERR_BADFORMAT = 32, // the device or its host refuses the format or rate
    WAVE_ERR_STILLPLAYING,   // buffers are still queued
    WAVE_ERR_UNPREPARED,     // the header was not prepared
    WAVE_ERR_FAILED,         // the host failed
};

enum : int32_t {
    WAVE_KIND_IN = 0,
    WAVE_KIND_OUT = 1,
};

enum : int32_t { WAVE_MSG_QUIT = 0x12 }; // ends a Wave_queue reader

struct Wave_dev; // an open device

// Input notifications: the open device, the code, the opener's user value, the header (960).
using Wave_in_proc = void (*)(Wave_dev* dev, int32_t message, void* user, Wave_hdr* hdr);
// A played output buffer (957) handled where it was played, in virtual time.
using Wave_played_proc = void (*)(Wave_dev* dev, void* user, Wave_hdr* hdr);

struct Wave_msg {
    int32_t message;
    Wave_dev* dev; // the device that posted it (none for WAVE_MSG_QUIT)
    Wave_hdr* hdr; // the played buffer (957), else none
};

// The blocking message queue of an output-servicing thread. Fixed capacity: nothing is
// allocated per message. "Idle" means empty with the reader back in wave_queue_get, i.e.
// every message posted so far has been handled completely.
enum { WAVE_QUEUE_CAPACITY = 16 };
struct Wave_queue {
    std::mutex lock;
    std::condition_variable changed;
    Wave_msg ring[WAVE_QUEUE_CAPACITY];
    int head;
    int count;
    bool busy; // the reader holds a message it has not finished
};

void wave_queue_clear(Wave_queue* q);
int wave_queue_post(Wave_queue* q, int32_t message, Wave_dev* dev, Wave_hdr* hdr); // 1: full
// Takes the next message, waiting at most `longest_ms` for one.
enum Wave_wait { WAVE_GOT_QUIT, WAVE_GOT_MESSAGE, WAVE_GOT_NOTHING };
Wave_wait wave_queue_get_for(Wave_queue* q, Wave_msg* msg, int longest_ms);
void wave_queue_wait_idle(Wave_queue* q);

// Device lists (kind WAVE_KIND_IN or WAVE_KIND_OUT).
// The simulator's index in either list without scanning the sound cards, whose scan loads
// every ALSA plugin (most of a short simulated run's cost); the last index names it too.
constexpr int WAVE_SIMULATOR = -2;
int wave_num_devs(int kind);
int wave_dev_name(int kind, int index, char* name, int size);     // 0, or WAVE_ERR_BADDEVICE
int wave_dev_host_api(int kind, int index, char* name, int size); // e.g. "ALSA", "JACK ..."
// Reads the device lists anew (sound cards plugged in or a sound server started since). Only
// while no device is open: WAVE_ERR_STILLPLAYING while one is, or while a device call of an
// earlier close still runs; the lists then stay as they were.
int wave_refresh_devs();

// Opening: 0 with *dev set, or an error code with *dev null. An input device records only
// after wave_in_start; an output device plays as soon as buffers are written, unless paused.
int wave_in_open(Wave_dev** dev, int index, const Wave_format* format, Wave_in_proc proc,
                 void* user);
// `played` (may be null: the queue then gets every 957) serves a device in virtual time.
int wave_out_open(Wave_dev** dev, int index, const Wave_format* format, Wave_queue* queue,
                  Wave_played_proc played = nullptr, void* user = nullptr);

int wave_prepare_header(Wave_dev* dev, Wave_hdr* hdr);
int wave_unprepare_header(Wave_dev* dev, Wave_hdr* hdr);
int wave_add_buffer(Wave_dev* dev, Wave_hdr* hdr); // input: add; output: write
int wave_in_start(Wave_dev* dev);
int wave_out_pause(Wave_dev* dev);
int wave_out_restart(Wave_dev* dev);
// Stops the device and gives every queued buffer back at once (input: stops recording).
int wave_reset(Wave_dev* dev);
// Fails with WAVE_ERR_STILLPLAYING while buffers are queued; else delivers the close code
// and frees the device.
int wave_close(Wave_dev* dev);
// 1 once the device's host has ended its stream by itself (an error, a server or card gone),
// else 0. Any thread.
int wave_dev_failed(const Wave_dev* dev);
// How far the device's stream lags real time because it waited for this program: the
// simulator on the wall clock holds its timeline while its buffers are late, as a sound card
// cannot; 0 for a device paced by a clock of its own. Any thread.
int32_t wave_dev_behind_ms(const Wave_dev* dev);
// The device's own time in microseconds (any origin): the wall clock for a sound card, the
// frames simulated for the simulator, so its pace can be judged in virtual time too. Any thread.
int64_t wave_dev_clock_us(const Wave_dev* dev);
// Which backend serves the device at `index` of the list of `kind`: WAVE_BACKEND_CARDS,
// WAVE_BACKEND_SIMULATOR, or -1 when there is no such device.
enum : int32_t { WAVE_BACKEND_CARDS = 0, WAVE_BACKEND_SIMULATOR = 1, WAVE_BACKENDS = 2 };
int wave_backend_of_device(int kind, int index);
// 1 when the device is paced by its consumer (the simulator in virtual time) rather than by a
// clock, so time without a buffer says nothing about the device. Any thread.
int wave_dev_virtual_time(const Wave_dev* dev);
