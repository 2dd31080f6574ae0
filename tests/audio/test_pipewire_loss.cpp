// A PipeWire server killed under the running engine: the private server of the test run
// (scripts/pipewire_server.sh, found through VANTOR_PIPEWIRE_DIR) is killed while the engine
// streams through ALSA's PipeWire device. The loss is reported, io_close returns within its
// bound without leaving a device call or a thread behind, the process then stays cool (under
// 5 % of a core over 5 s) and quiet (under 100 kB on stderr), and once the script has brought
// the server back the engine opens on it again in the same process. For "default" the test
// gives itself a PipeWire desktop's environment (below), for this process alone. Skips
// without the server.
#include "audio/alsa_guard.h"
#include "audio/vantor_inout.h"
#include "tests/audio/test_support.h"
#include "tests/support/run_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace loss_log;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// stderr goes to a file while a test runs, so what PortAudio and the libraries under it
// write there can be weighed.
class Stderr_capture {
  public:
    Stderr_capture() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 2);
        close(file);
    }
    ~Stderr_capture() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::printf("stderr while the test ran: %lld bytes\n", static_cast<long long>(bytes()));
        unlink(path_.c_str());
    }
    int64_t bytes() const {
        struct stat info {};
        return stat(path_.c_str(), &info) == 0 ? info.st_size : 0;
    }

  private:
    std::string path_ = (run_dir() / "stderr").string();
    int saved_ = -1;
};

int thread_count() {
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') threads++;
        closedir(tasks);
    }
    return threads;
}

std::string server_dir() {
    const char* dir = std::getenv("VANTOR_PIPEWIRE_DIR");
    return dir ? dir : "";
}

pid_t server_pid() {
    std::ifstream file(server_dir() + "/pipewire.pid");
    pid_t pid = -1;
    file >> pid;
    return pid;
}

bool run_script(const char* command) {
    const std::string line =
        std::string(VANTOR_PIPEWIRE_SCRIPT) + " " + command + " " + server_dir() + " > /dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Device {
    int in = -1;
    int out = -1;
};

// Reads the device lists anew until ALSA offers `name` again.
Device listed(const char* name, int seconds) {
    Device device;
    wait_until(
        [&] {
            if (io_refresh_devs() != 0) return false;
            device = Device{alsa_device(0, name), alsa_device(1, name)};
            return device.in >= 0 && device.out >= 0;
        },
        seconds);
    return device;
}

// What the process finds in its environment: the run's ALSA configuration and PulseAudio
// server, or, for "default", a PipeWire desktop's: the script's configuration that makes
// PipeWire ALSA's default, and no PulseAudio server (ALSA's pulse plugin would take "default"
// over from any it reaches).
struct Environment {
    std::string alsa_config;
    std::string pulse_server;
};

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

const Environment run_environment{variable("ALSA_CONFIG_PATH"), variable("PULSE_SERVER")};
const Environment desktop_environment{variable("VANTOR_PIPEWIRE_DEFAULT_CONFIG"),
                                      "unix:/nonexistent/vantor-no-pulse"};

void set_variable(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

// Read by ALSA when the lists are read anew; no stream may be open.
void use_environment(const Environment& environment) {
    set_variable("ALSA_CONFIG_PATH", environment.alsa_config);
    set_variable("PULSE_SERVER", environment.pulse_server);
}

class Pipewire_server_killed : public ::testing::TestWithParam<const char*> {
  protected:
    Device device;

    void SetUp() override {
        if (server_dir().empty() || desktop_environment.alsa_config.empty())
            GTEST_SKIP() << "no PipeWire server (scripts/test.sh starts one, see "
                            "scripts/pipewire_server.sh)";
        use_environment(std::string(GetParam()) == "default" ? desktop_environment
                                                             : run_environment);
        in_data = 0;
        lost_calls = 0;
        device = listed(GetParam(), 15);
        if (device.in < 0) GTEST_SKIP() << "ALSA lists no \"" << GetParam() << "\" device";
    }

    void TearDown() override {
        io_close();
        if (!server_dir().empty() && kill(server_pid(), 0) != 0) run_script("start");
        use_environment(run_environment);
        io_refresh_devs();
    }
};

TEST_P(Pipewire_server_killed, is_lost_leaves_no_spin_and_the_engine_opens_again) {
    const int period_ms = 50;
    Stderr_capture capture;
    const int ended_before = alsa_guard_ended_threads();
    const int threads_before = thread_count();
    ASSERT_EQ(io_open(device.in, device.out, 48000, period_ms, 0, on_input, on_output), 0);
    ASSERT_TRUE(wait_until([] { return in_data.load() >= 5; }, 10));

    auto machine = std::make_unique<Lateness_probe>(); // ended before the CPU is weighed
    ASSERT_EQ(kill(server_pid(), SIGKILL), 0);
    const Clock::time_point gone = Clock::now();
    ASSERT_TRUE(wait_until([] { return lost_calls.load() > 0; }, 10));
    // the silence bound, one watch tick, slack
    std::string too_busy =
        late_beyond("lost", seconds_since(gone),
                    static_cast<double>(IO_LOSS_SILENCE_MS) / 1000 + 0.1 + 0.5, *machine);

    const Clock::time_point closing = Clock::now();
    io_close();
    // the drains (4 P + 100 ms, 2 P + 100 ms), then the bound of the device calls
    const std::string closed_late =
        late_beyond("closed", seconds_since(closing),
                    0.3 + 0.2 + static_cast<double>(IO_DEVICE_CALL_MS) / 1000 + 0.3, *machine);
    if (too_busy.empty()) too_busy = closed_late;
    machine.reset();
    // The close really finished: no device call was left behind, the lists can be read anew,
    // and PortAudio's callback threads ended on the dead PCM rather than being cancelled.
    int32_t abandoned = 0;
    int32_t still_running = 0;
    io_get_abandoned(&abandoned, &still_running);
    EXPECT_EQ(still_running, 0);
    EXPECT_EQ(io_refresh_devs(), 0);
    EXPECT_GT(alsa_guard_ended_threads(), ended_before);
    EXPECT_LE(thread_count(), threads_before) << "threads outlived the close";
    std::printf("%s: %d callback threads ended on the dead PCM; threads: %d before the open, "
                "%d after the close\n",
                GetParam(), alsa_guard_ended_threads() - ended_before, threads_before,
                thread_count());

    const double cpu_before = cpu_seconds();
    const int64_t stderr_before = capture.bytes();
    const Clock::time_point quiet_from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double share = (cpu_seconds() - cpu_before) / seconds_since(quiet_from);
    EXPECT_LT(share, 0.05) << "after the loss the process used " << 100 * share << " % of a core";
    EXPECT_LT(capture.bytes(), 100 * 1024) << "stderr grew by " << capture.bytes() - stderr_before
                                           << " bytes in the 5 s after the close";
    std::printf("%s: lost after %.2f s; %.1f %% of a core in the 5 s after the close\n", GetParam(),
                std::chrono::duration<double>(closing - gone).count(), 100 * share);

    ASSERT_TRUE(run_script("start")) << "the server did not come back";
    device = listed(GetParam(), 15);
    ASSERT_GE(device.in, 0) << "the lists never showed the device again (io_refresh_devs: "
                            << io_refresh_devs() << ")";
    in_data = 0;
    ASSERT_EQ(io_open(device.in, device.out, 48000, period_ms, 0, on_input, on_output), 0);
    EXPECT_TRUE(wait_until([] { return in_data.load() >= 5; }, 10));
    if (!too_busy.empty()) GTEST_SKIP() << too_busy;
}

INSTANTIATE_TEST_SUITE_P(Devices, Pipewire_server_killed, ::testing::Values("pipewire", "default"));

} // namespace
