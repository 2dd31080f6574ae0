// vantor-motor: serves the virtual motor on a pair of PortAudio devices, so the regulator can
// drive it through real audio (a second sound card, a virtual cable or a JACK server): the
// PWM wave is read from the input device, the encoder tracks are written to the output device.
//
// Threads: the PortAudio callback runs the motor and publishes its speed through atomics; the
// main thread parses the options, opens the stream and prints the speed once per second.
#include "sim/device_choice.h"
#include "sim/motor_sim.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    bool list = false;
    bool help = false;
    std::string input;  // device index or list entry; empty: the default input
    std::string output; // device index or list entry; empty: the default output
    std::string host;   // host API (name or first word); empty: any
    int rate = 48000;
    int bipolar = 0;
    double load = 0.0;
    int lines = 24;
    int seconds = 0; // 0: until interrupted
    std::string jack_name = "vantor-motor";
};

// Shared between the audio callback (writer) and the main thread (reader).
struct Served {
    Motor_sim sim;
    std::atomic<double> speed{0.0};
    std::atomic<int64_t> frames{0};
};
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

// Without a sound card (or a JACK server) the host libraries print pages of errors while
// PortAudio probes them; the device list says what exists.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

const char usage[] =
    "usage: vantor-motor [options]\n"
    "  --list            list the audio devices and exit\n"
    "  --in DEV          input device (reads the PWM wave): index or list entry\n"
    "  --out DEV         output device (writes the encoder tracks): index or list entry\n"
    "  --device DEV      both devices\n"
    "  --host API        only devices of this host API (its name or first word: ALSA, JACK)\n"
    "  --rate HZ         sample rate, 8000..192000 [48000]\n"
    "  --bipolar         bridge -V/+V instead of 0/+V\n"
    "  --load NM         load torque, N m [0]\n"
    "  --lines N         encoder lines per revolution, 1..1024 [24]\n"
    "  --seconds S       stop after S whole seconds [0: run until interrupted]\n"
    "  --jack-name NAME  client name on a JACK server [vantor-motor]\n"
    "A device is named by its whole list entry, \"host API: device\" or the device alone,\n"
    "ignoring case; a name that fits several entries is refused with the candidates.\n";

bool parse_number(const char* text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

bool parse_int(const char* text, int lo, int hi, int* out) {
    double v = 0.0;
    if (!parse_number(text, &v) || v != static_cast<int>(v) || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Returns false (after saying why) for an unknown option or a bad value.
bool parse_options(int argc, char** argv, Options* o) {
    for (int a = 1; a < argc; ++a) {
        std::string opt = argv[a];
        const char* value = a + 1 < argc ? argv[a + 1] : nullptr;
        bool ok = true;
        bool takes_value = true;
        if (opt == "--list") {
            o->list = true;
            takes_value = false;
        } else if (opt == "--help" || opt == "-h") {
            o->help = true;
            takes_value = false;
        } else if (opt == "--bipolar") {
            o->bipolar = 1;
            takes_value = false;
        } else if (!value) {
            ok = false;
        } else if (opt == "--in") {
            o->input = value;
        } else if (opt == "--out") {
            o->output = value;
        } else if (opt == "--device") {
            o->input = o->output = value;
        } else if (opt == "--host") {
            o->host = value;
        } else if (opt == "--rate") {
            ok = parse_int(value, 8000, 192000, &o->rate);
        } else if (opt == "--load") {
            ok = parse_number(value, &o->load);
        } else if (opt == "--lines") {
            ok = parse_int(value, 1, 1024, &o->lines);
        } else if (opt == "--seconds") {
            ok = parse_int(value, 0, 100000000, &o->seconds);
        } else if (opt == "--jack-name") {
            o->jack_name = value;
        } else {
            std::fprintf(stderr, "vantor-motor: unknown option %s\n%s", opt.c_str(), usage);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "vantor-motor: %s needs a valid value\n%s", opt.c_str(), usage);
            return false;
        }
        if (takes_value) ++a;
    }
    return true;
}

Device_entry entry_of(PaDeviceIndex d) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    return Device_entry{Pa_GetHostApiInfo(info->hostApi)->name, info->name};
}

std::string full_name(PaDeviceIndex d) {
    return device_entry_text(entry_of(d));
}

int channels(PaDeviceIndex d, bool input) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    return input ? info->maxInputChannels : info->maxOutputChannels;
}

void list_devices() {
    if (Pa_GetDeviceCount() <= 0) std::printf("no audio devices\n");
    for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d) {
        std::printf("%3d  %-60s  in %2d  out %2d\n", d, full_name(d).c_str(), channels(d, true),
                    channels(d, false));
    }
}

// The stereo-capable devices of one direction, as the list shows them.
struct Stereo_devices {
    std::vector<PaDeviceIndex> index;
    std::vector<Device_entry> entries;
};

Stereo_devices stereo_devices(bool input) {
    Stereo_devices list;
    for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d) {
        if (channels(d, input) < 2) continue;
        list.index.push_back(d);
        list.entries.push_back(entry_of(d));
    }
    return list;
}

// A stereo-capable device chosen by index or by its list entry (see choose_device); with no
// choice, the host's default if it is stereo, else the first stereo device of the host asked
// for. Says why when there is none.
PaDeviceIndex find_device(const std::string& choice, const std::string& host, bool input) {
    const char* kind = input ? "input" : "output";
    if (!choice.empty() && std::isdigit(static_cast<unsigned char>(choice[0]))) {
        int index = -1;
        if (parse_int(choice.c_str(), 0, Pa_GetDeviceCount() - 1, &index) &&
            channels(index, input) >= 2)
            return index;
        std::fprintf(stderr, "vantor-motor: no stereo %s device %s (see --list)\n", kind,
                     choice.c_str());
        return paNoDevice;
    }
    if (choice.empty() && host.empty()) {
        PaDeviceIndex d = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        if (d != paNoDevice && channels(d, input) >= 2) return d;
    }
    const Stereo_devices list = stereo_devices(input);
    Device_choice chosen;
    if (choice.empty()) {
        for (size_t i = 0; i < list.entries.size() && chosen.index < 0; ++i)
            if (device_on_host(list.entries[i], host)) chosen.index = static_cast<int>(i);
    } else {
        chosen = choose_device(list.entries, choice, host);
    }
    if (chosen.index >= 0) return list.index[static_cast<size_t>(chosen.index)];
    std::fprintf(stderr, "vantor-motor: %s stereo %s device is \"%s\"%s%s%s\n",
                 chosen.candidates.size() > 1 ? "more than one" : "no", kind, choice.c_str(),
                 host.empty() ? "" : " on host API ", host.c_str(),
                 chosen.candidates.empty() ? " (see --list)" : "; name one of these entries:");
    for (int c : chosen.candidates)
        std::fprintf(stderr, "  %s\n",
                     device_entry_text(list.entries[static_cast<size_t>(c)]).c_str());
    return paNoDevice;
}

// Real-time: PortAudio's audio thread. No locks, no allocation, no printing; the speed leaves
// through an atomic.
int serve_motor(const void* input, void* output, unsigned long frames,
                const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* served = static_cast<Served*>(user);
    motor_sim_run(&served->sim, static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output),
                  static_cast<int>(frames));
    served->speed.store(motor_sim_speed(&served->sim), std::memory_order_relaxed);
    served->frames.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed);
    return paContinue;
}

PaStreamParameters stereo_u8(PaDeviceIndex d, bool input) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    PaStreamParameters p{};
    p.device = d;
    p.channelCount = 2;
    p.sampleFormat = paUInt8;
    p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    return p;
}

// Exit codes besides 0: 1 bad options or devices, 2 the stream would not start, 3 the stream
// died under us (for example, the JACK server went away).
constexpr int stream_lost = 3;

// Returns 0 when asked to stop or when the time is up, else stream_lost.
int report_speed_until_stopped(PaStream* stream, const Served& served, const Options& o) {
    auto start = std::chrono::steady_clock::now();
    for (int second = 1; !stop_requested; ++second) {
        auto due = start + std::chrono::seconds(second);
        while (!stop_requested && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop_requested) break;
        if (Pa_IsStreamActive(stream) != 1) {
            std::fprintf(stderr, "vantor-motor: the audio stream stopped\n");
            return stream_lost;
        }
        double played = static_cast<double>(served.frames.load()) / o.rate;
        std::printf("%5d s  audio %8.2f s  speed %8.3f rev/s\n", second, played,
                    served.speed.load());
        std::fflush(stdout);
        if (o.seconds > 0 && second >= o.seconds) break;
    }
    return 0;
}

int serve(const Options& o, Served* served) {
    PaDeviceIndex in = find_device(o.input, o.host, true);
    PaDeviceIndex out = find_device(o.output, o.host, false);
    if (in == paNoDevice || out == paNoDevice) return 1;
    if (Pa_GetDeviceInfo(in)->hostApi != Pa_GetDeviceInfo(out)->hostApi) {
        std::fprintf(stderr, "vantor-motor: input and output must be on the same host API\n");
        return 1;
    }
    PaStreamParameters in_p = stereo_u8(in, true);
    PaStreamParameters out_p = stereo_u8(out, false);
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, &in_p, &out_p, o.rate, paFramesPerBufferUnspecified,
                                paDitherOff, serve_motor, served);
    if (err == paNoError) err = Pa_StartStream(stream);
    if (err != paNoError) {
        std::fprintf(stderr, "vantor-motor: cannot stream at %d Hz: %s\n", o.rate,
                     Pa_GetErrorText(err));
        if (stream) Pa_CloseStream(stream);
        return 2;
    }
    std::printf("serving the motor: in %d \"%s\", out %d \"%s\", %d Hz, %s, load %g N m\n", in,
                full_name(in).c_str(), out, full_name(out).c_str(), o.rate,
                o.bipolar ? "bipolar" : "unipolar", o.load);
    std::fflush(stdout);
    int result = report_speed_until_stopped(stream, *served, o);
    if (result == stream_lost) return result; // stopping a dead JACK stream would hang
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, &o)) return 1;
    if (o.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    static Served served; // outlives the stream, whatever path main leaves by
    Motor_params p;
    motor_sim_defaults(&p);
    p.bipolar = o.bipolar;
    p.load = o.load;
    p.lines = o.lines;
    if (motor_sim_init(&served.sim, &p, o.rate) != 0) {
        std::fprintf(stderr, "vantor-motor: the motor refuses these settings\n");
        return 1;
    }
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    snd_lib_error_set_handler(quiet_alsa);
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    PaJack_SetClientName(o.jack_name.c_str());
    PaError err = Pa_Initialize();
    if (err != paNoError) {
        std::fprintf(stderr, "vantor-motor: %s\n", Pa_GetErrorText(err));
        return 2;
    }
    int result = 0;
    if (o.list)
        list_devices();
    else
        result = serve(o, &served);
    if (result != stream_lost) Pa_Terminate();
    return result;
}
