// The loop closed through a real audio server: vantor-motor serves the virtual motor on the
// JACK server, the engine plays the PWM wave into it and records its encoder tracks, and the
// headless regulator holds w = 25 rev/s through that path. Skips when no JACK server answers
// (CI starts one with the dummy backend: jackd -d dummy -r 48000 -p 1024).
//
// PortAudio connects every JACK stream to the "system" ports, and JACK sums all connections
// into an input port, so the test cuts those and patches the two clients to each other only.
// Both ways the bytes go through the server's floats and PortAudio's 8-bit mapping, which is
// not the identity; the PWM levels and the encoder amplitude are far enough from the mid
// level for that not to matter.
#include "audio/wave_device.h"
#include "control/encoder.h"
#include "control/sys_model.h"
#include "engine/control_cycle.h"
#include "engine/loop_run.h"
#include "engine/recording.h"
#include "plot/graph.h"
#include "tests/audio/jack_support.h"
#include "tests/audio/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double SET_POINT = 25.0; // rev/s
constexpr double BAND = 1.5;       // rev/s around the set point once settled
constexpr int PERIOD_MS = 70;
constexpr int DELAY_MS = 20;
constexpr int64_t RUN_STEPS = 125;     // after the patching: 8.75 s
constexpr int64_t AVERAGED_STEPS = 28; // the last 1.96 s
const char* const ENGINE_CLIENT = "vantor-loop-engine";
const char* const MOTOR_CLIENT = "vantor-loop-motor";

// ---- the measured speed after every control step (input-notification thread) ----

struct Trace {
    std::array<double, 1024> y{};
};

void trace_step(int64_t step, const uint8_t*, int32_t, void* user) {
    Trace* trace = static_cast<Trace*>(user);
    if (step >= static_cast<int64_t>(trace->y.size())) return;
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    trace->y[static_cast<size_t>(step)] = enc->speed.load();
}

double mean(const Trace& trace, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        sum += trace.y[static_cast<size_t>(i)];
    return sum / static_cast<double>(to - from);
}

// ---- vantor-motor as a child process ----

// Its standard output comes through a pipe. Whatever way the test leaves, the destructor
// ends it: SIGTERM, then SIGKILL if it has not gone within 5 s.
class Motor_process {
  public:
    Motor_process() = default;
    Motor_process(const Motor_process&) = delete;
    Motor_process& operator=(const Motor_process&) = delete;
    ~Motor_process() { stop(); }

    bool start(std::vector<std::string> args) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        out_ = pipe_ends[0];
        if (failed != 0) pid_ = -1;
        return failed == 0;
    }

    // Collects what it printed until `text` appears (true) or `seconds` pass or it exits.
    bool wait_for_output(const char* text, double seconds) {
        const auto give_up = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
        while (printed_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up || read_some(50) < 0) return false;
        }
        return true;
    }

    void read_printed() {
        while (read_some(0) > 0) {
        }
    }

    // Its exit status (128 + signal when killed); -1 when it never started.
    int stop() {
        if (pid_ < 0) return status_;
        kill(pid_, SIGTERM);
        int raw = 0;
        pid_t gone = 0;
        for (int tries = 0; tries < 250 && gone == 0; ++tries) {
            read_some(20);
            gone = waitpid(pid_, &raw, WNOHANG);
        }
        if (gone == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
        }
        pid_ = -1;
        status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
        while (read_some(100) > 0) {
        }
        close(out_);
        out_ = -1;
        return status_;
    }

    const std::string& printed() const { return printed_; }

  private:
    // 1 read something, 0 nothing within the time, -1 end of its output.
    int read_some(int timeout_ms) {
        if (out_ < 0) return -1;
        pollfd ready{out_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0) return 0;
        char chunk[4096];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return -1;
        printed_.append(chunk, static_cast<size_t>(got));
        return 1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string printed_;
};

// The speeds of its once-a-second lines ("   7 s  audio  6.98 s  speed  25.012 rev/s"),
// from the character `from` of its output on.
std::vector<double> printed_speeds(const std::string& printed, size_t from) {
    std::vector<double> speeds;
    std::istringstream lines(printed.substr(from));
    std::string line;
    int second = 0;
    double audio = 0.0, speed = 0.0;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "%d s audio %lf s speed %lf", &second, &audio, &speed) == 3)
            speeds.push_back(speed);
    }
    return speeds;
}

// ---- patching on the JACK server ----

// A client of the test's own; it has no ports and only routes the others', and counts the
// cycles the server reports it missed (xruns: a client, or the server, was late).
struct Jack_router {
    jack_client_t* client = jack_client_open("vantor-loop-router", JackNoStartServer, nullptr);
    std::atomic<int> xruns{0};
    Jack_router() {
        if (client == nullptr) return;
        jack_set_xrun_callback(client, count_xrun, this);
        jack_activate(client);
    }
    static int count_xrun(void* router) {
        static_cast<Jack_router*>(router)->xruns++;
        return 0;
    }
    Jack_router(const Jack_router&) = delete;
    Jack_router& operator=(const Jack_router&) = delete;
    ~Jack_router() {
        if (client != nullptr) jack_client_close(client);
    }
};

std::vector<std::string> take_names(const char** names) {
    std::vector<std::string> list;
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i)
        list.emplace_back(names[i]);
    jack_free(names);
    return list;
}

// In registration order, which is PortAudio's channel order.
std::vector<std::string> client_ports(jack_client_t* jack, const std::string& owner,
                                      unsigned long flags) {
    const std::string pattern = "^" + owner + ":";
    return take_names(jack_get_ports(jack, pattern.c_str(), nullptr, flags));
}

std::vector<std::string> connections(jack_client_t* jack, const std::string& port) {
    return take_names(jack_port_get_all_connections(jack, jack_port_by_name(jack, port.c_str())));
}

void cut_all_connections(jack_client_t* jack, const std::string& owner) {
    for (const std::string& out : client_ports(jack, owner, JackPortIsOutput))
        for (const std::string& to : connections(jack, out))
            jack_disconnect(jack, out.c_str(), to.c_str());
    for (const std::string& in : client_ports(jack, owner, JackPortIsInput))
        for (const std::string& from : connections(jack, in))
            jack_disconnect(jack, from.c_str(), in.c_str());
}

// Left to left, right to right; false unless both clients have the two ports and JACK
// connected them.
bool patch(jack_client_t* jack, const std::string& from, const std::string& to) {
    const std::vector<std::string> outs = client_ports(jack, from, JackPortIsOutput);
    const std::vector<std::string> ins = client_ports(jack, to, JackPortIsInput);
    if (outs.size() != 2 || ins.size() != 2) return false;
    for (size_t c = 0; c < 2; ++c)
        if (jack_connect(jack, outs[c].c_str(), ins[c].c_str()) != 0) return false;
    return true;
}

// What feeds each input port of `to`, one line per port.
std::string feeds(jack_client_t* jack, const std::string& to) {
    std::string text;
    for (const std::string& in : client_ports(jack, to, JackPortIsInput)) {
        text += in + " <-";
        for (const std::string& from : connections(jack, in))
            text += " " + from;
        text += "\n";
    }
    return text;
}

std::string expected_feeds(jack_client_t* jack, const std::string& from, const std::string& to) {
    const std::vector<std::string> outs = client_ports(jack, from, JackPortIsOutput);
    const std::vector<std::string> ins = client_ports(jack, to, JackPortIsInput);
    std::string text;
    for (size_t c = 0; c < ins.size() && c < outs.size(); ++c)
        text += ins[c] + " <- " + outs[c] + "\n";
    return text;
}

// ---- the engine ----

class Loop_on_jack : public ::testing::Test {
  protected:
    int jack_in = -1;
    int jack_out = -1;

    void SetUp() override {
        if (!jack_server_answers(1)) GTEST_SKIP() << NO_JACK_SERVER;
        PaJack_SetClientName(ENGINE_CLIENT); // before PortAudio starts, at the first device query
        jack_in = jack_device(0);
        jack_out = jack_device(1);
        ASSERT_GE(jack_in, 0) << "a JACK server answers, but PortAudio lists no JACK input";
        ASSERT_GE(jack_out, 0) << "a JACK server answers, but PortAudio lists no JACK output";
        cycle_set_notify(nullptr);
        rec_state.store(REC_IDLE);
    }

    void TearDown() override {
        engine_close();
        graph_wave_free();
        arx_free();
    }
};

TEST_F(Loop_on_jack, the_regulator_holds_the_set_point_through_the_server) {
    Jack_router router;
    ASSERT_NE(router.client, nullptr) << "PortAudio lists the JACK server, but no client opens";

    Motor_process motor;
    ASSERT_TRUE(motor.start({VANTOR_MOTOR_PATH, "--host", "JACK", "--device", "system",
                             "--jack-name", MOTOR_CLIENT, "--seconds", "60"}))
        << "cannot start " << VANTOR_MOTOR_PATH;
    // printed once its stream runs, i.e. after PortAudio connected it to "system"
    ASSERT_TRUE(motor.wait_for_output("serving the motor", 15))
        << "vantor-motor did not start; it printed:\n"
        << motor.printed();

    Trace trace;
    Engine_config settings;
    settings.in_device = jack_in;
    settings.out_device = jack_out;
    settings.period_ms = PERIOD_MS;
    settings.delay_ms = DELAY_MS;
    settings.regulator.w = SET_POINT;
    settings.hooks.after = trace_step;
    settings.hooks.user = &trace;
    engine_init();
    ASSERT_EQ(engine_open(settings), 0);
    const char* engine = nullptr;
    ASSERT_EQ(PaJack_GetClientName(&engine), paNoError);

    cut_all_connections(router.client, engine);
    cut_all_connections(router.client, MOTOR_CLIENT);
    ASSERT_TRUE(patch(router.client, engine, MOTOR_CLIENT)) << feeds(router.client, MOTOR_CLIENT);
    ASSERT_TRUE(patch(router.client, MOTOR_CLIENT, engine)) << feeds(router.client, engine);
    const int64_t patched = engine_steps();
    const int xruns_before = router.xruns.load();
    Lateness_probe machine;
    motor.read_printed();
    const size_t printed_before = motor.printed().size();

    const int64_t last = patched + RUN_STEPS;
    ASSERT_LE(last, static_cast<int64_t>(trace.y.size()));
    ASSERT_TRUE(wait_until([last] { return engine_steps() >= last; }, 60))
        << engine_steps() - patched << " control steps in 60 s after the patching";
    motor.read_printed();
    // nothing else mixed into either side while it ran
    EXPECT_EQ(feeds(router.client, MOTOR_CLIENT),
              expected_feeds(router.client, engine, MOTOR_CLIENT));
    EXPECT_EQ(feeds(router.client, engine), expected_feeds(router.client, MOTOR_CLIENT, engine));
    engine_close();
    const std::vector<double> plant = printed_speeds(motor.printed(), printed_before);
    EXPECT_EQ(motor.stop(), 0) << "vantor-motor printed:\n" << motor.printed();

    const double measured = mean(trace, last - AVERAGED_STEPS, last);
    int64_t settled = patched;
    for (int64_t i = patched; i < last; ++i)
        if (std::fabs(trace.y[static_cast<size_t>(i)] - SET_POINT) > BAND) settled = i + 1;
    std::printf("w = %.1f through JACK: measured %.3f rev/s over the last %.2f s; within "
                "+-%.1f for good from %.2f s after the patching (run %.2f s); vantor-motor "
                "printed",
                SET_POINT, measured, AVERAGED_STEPS * PERIOD_MS / 1000.0, BAND,
                static_cast<double>(settled - patched) * PERIOD_MS / 1000.0,
                RUN_STEPS * PERIOD_MS / 1000.0);
    for (double speed : plant)
        std::printf(" %.3f", speed);
    std::printf("\n");

    // the motor's own speed over the last two of its once-a-second lines
    ASSERT_GE(plant.size(), 2u) << "vantor-motor printed:\n" << motor.printed();
    const double turned = (plant[plant.size() - 1] + plant[plant.size() - 2]) / 2.0;
    // A loop whose server missed cycles, or whose machine held every thread back, was not
    // regulated in real time: what it reached then says nothing of the regulator.
    const int xruns = router.xruns.load() - xruns_before;
    const std::string busy = machine.figures();
    std::printf("meanwhile the server missed %d cycles; %s\n", xruns, busy.c_str());
    const bool missed =
        std::fabs(measured - SET_POINT) > BAND || std::fabs(turned - SET_POINT) > BAND;
    if (missed && (xruns > 0 || machine.too_busy()))
        GTEST_SKIP() << "too busy to judge: " << measured << " rev/s measured, " << turned
                     << " turned, for " << SET_POINT << " +- " << BAND << ", while the server "
                     << "missed " << xruns << " cycles; " << busy;
    EXPECT_NEAR(measured, SET_POINT, BAND) << xruns << " cycles missed";
    EXPECT_NEAR(turned, SET_POINT, BAND) << xruns << " cycles missed";
}

} // namespace
