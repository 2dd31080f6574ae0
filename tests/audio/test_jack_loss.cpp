// A sound server that goes away under the running engine: a private JACK server with the
// dummy backend, started by the test itself, is stopped (SIGTERM) or killed (SIGKILL) while
// the engine streams through it. The loss is reported, io_close returns within its bound, and
// once the server is back the device lists are read anew and the engine opens on it again,
// in the same process. A server that freezes (SIGSTOP) is lost the same way; opening on it
// again is refused within the bound instead of blocking, and once it runs on (SIGCONT) the
// engine opens again. Skips when no jackd program is installed or its server does not come up.
#include "audio/vantor_inout.h"
#include "tests/audio/jack_support.h"
#include "tests/audio/test_support.h"
#include "tests/support/run_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace loss_log;

// This process's own server; every JACK client of the process (PortAudio's) finds it by name.
const std::string server_name = "vantor-loss-" + std::to_string(getpid());

std::string jackd_path() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/jackd";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// What the server prints goes to this file, for the reason of a skip.
std::string server_log() {
    return (run_dir() / "jackd.log").string();
}

pid_t start_server(const std::string& jackd) {
    const std::string args[] = {jackd, "-n",    server_name, "-d",  "dummy",
                                "-r",  "48000", "-p",        "1024"};
    char* argv[10] = {};
    for (int i = 0; i < 9; i++)
        argv[i] = const_cast<char*>(args[i].c_str());
    const std::string log = server_log();
    posix_spawn_file_actions_t logged;
    posix_spawn_file_actions_init(&logged);
    posix_spawn_file_actions_addopen(&logged, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&logged, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, jackd.c_str(), &logged, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&logged);
    return pid;
}

std::string server_log_text() {
    std::ifstream file(server_log());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void stop_server(pid_t pid, int signal) {
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    // A killed server leaves its semaphores behind.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().find("_" + server_name + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
}

// Once the server answers, reads the device lists anew until PortAudio offers its devices
// (a list read before the engine's last close returned is refused).
bool server_listed(int seconds) {
    return jack_server_answers(seconds) &&
           wait_until([] { return io_refresh_devs() == 0 && jack_device(0) >= 0; }, seconds);
}

class Jack_server : public ::testing::Test {
  protected:
    std::string jackd;
    pid_t server = -1;

    void SetUp() override {
        jackd = jackd_path();
        if (jackd.empty()) GTEST_SKIP() << "no jackd installed (Debian package jackd2)";
        setenv("JACK_DEFAULT_SERVER", server_name.c_str(), 1);
        in_data = 0;
        lost_calls = 0;
        server = start_server(jackd);
        ASSERT_GT(server, 0);
        if (!server_came_up(15))
            GTEST_SKIP() << "the private JACK server did not start; jackd said:\n"
                         << server_log_text();
        ASSERT_TRUE(server_listed(15)) << "the server runs, but PortAudio does not list it";
    }

    // Waits until the server answers, or jackd gives up, or `seconds` pass (then it is
    // stopped).
    bool server_came_up(int seconds) {
        for (int waited = 0; waited < seconds; ++waited) {
            if (jack_server_answers(1)) return true;
            if (waitpid(server, nullptr, WNOHANG) == server) {
                server = -1;
                return false;
            }
        }
        stop_server(server, SIGKILL);
        server = -1;
        return false;
    }

    void TearDown() override {
        io_close();
        if (server > 0) kill(server, SIGCONT);
        if (server > 0) stop_server(server, SIGTERM);
        std::filesystem::remove(server_log());
    }
};

class Jack_server_lost : public Jack_server, public ::testing::WithParamInterface<int> {};

TEST_P(Jack_server_lost, is_reported_the_close_is_bounded_and_the_engine_opens_again) {
    const int period_ms = 50;
    int32_t abandoned_before = 0;
    io_get_abandoned(&abandoned_before, nullptr);
    ASSERT_EQ(io_open(jack_device(0), jack_device(1), 48000, period_ms, 0, on_input, on_output), 0);
    ASSERT_TRUE(wait_until([] { return in_data.load() >= 5; }, 10));

    Lateness_probe machine;
    stop_server(server, GetParam());
    server = -1;
    const Clock::time_point gone = Clock::now();
    ASSERT_TRUE(wait_until([] { return lost_calls.load() > 0; }, 10));
    // the silence bound, one watch tick, slack
    std::string too_busy =
        late_beyond("lost", seconds_since(gone),
                    static_cast<double>(IO_LOSS_SILENCE_MS) / 1000 + 0.1 + 0.5, machine);
    char name[32];
    ASSERT_EQ(io_get_lost_device(name), 0);
    EXPECT_STREQ(name, "system");

    const Clock::time_point closing = Clock::now();
    io_close();
    // the drains (4 P + 100 ms, 2 P + 100 ms), then the bound of the device calls
    const std::string closed_late =
        late_beyond("closed", seconds_since(closing),
                    0.3 + 0.2 + static_cast<double>(IO_DEVICE_CALL_MS) / 1000 + 0.3, machine);
    if (too_busy.empty()) too_busy = closed_late;
    EXPECT_EQ(lost_calls.load(), 1);

    server = start_server(jackd);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(server_listed(15)) << "the lists never showed the server again";
    in_data = 0;
    ASSERT_EQ(io_open(jack_device(0), jack_device(1), 48000, period_ms, 0, on_input, on_output), 0);
    EXPECT_TRUE(wait_until([] { return in_data.load() >= 5; }, 10));
    io_close();
    // The stops that waited on the vanished server were answered: nothing was left behind.
    int32_t abandoned = -1;
    int32_t still_running = -1;
    io_get_abandoned(&abandoned, &still_running);
    EXPECT_EQ(abandoned, abandoned_before);
    EXPECT_EQ(still_running, 0);
    if (!too_busy.empty()) GTEST_SKIP() << too_busy;
}

bool left_calls_returned() {
    int32_t still = 0;
    io_get_abandoned(nullptr, &still);
    return still == 0;
}

TEST_F(Jack_server, frozen_is_lost_and_refused_without_blocking_then_opens_once_it_runs) {
    const int period_ms = 50;
    ASSERT_EQ(io_open(jack_device(0), jack_device(1), 48000, period_ms, 0, on_input, on_output), 0);
    ASSERT_TRUE(wait_until([] { return in_data.load() >= 5; }, 10));

    Lateness_probe machine;
    kill(server, SIGSTOP);
    ASSERT_TRUE(wait_until([] { return lost_calls.load() > 0; }, 10));
    Clock::time_point started = Clock::now();
    io_close();
    const double bound = static_cast<double>(IO_DEVICE_CALL_MS) / 1000;
    std::string too_busy =
        late_beyond("closed", seconds_since(started), 0.3 + 0.2 + bound + 0.3, machine);
    for (int attempt = 0; attempt < 3; attempt++) {
        started = Clock::now();
        const int opened =
            io_open(jack_device(0), jack_device(1), 48000, period_ms, 0, on_input, on_output);
        EXPECT_TRUE(opened == 5 || opened == 6) << "io_open gave " << opened;
        const std::string refused_late =
            late_beyond("refused", seconds_since(started), bound + 0.5, machine);
        if (too_busy.empty()) too_busy = refused_late;
        io_close();
    }

    kill(server, SIGCONT);
    ASSERT_TRUE(wait_until(left_calls_returned, 60)) << "the left-behind calls never returned";
    ASSERT_TRUE(server_listed(15)) << "the lists never showed the server again";
    in_data = 0;
    ASSERT_EQ(io_open(jack_device(0), jack_device(1), 48000, period_ms, 0, on_input, on_output), 0);
    EXPECT_TRUE(wait_until([] { return in_data.load() >= 5; }, 10));
    if (!too_busy.empty()) GTEST_SKIP() << too_busy;
}

INSTANTIATE_TEST_SUITE_P(Signals, Jack_server_lost, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "stopped" : "killed");
                         });

} // namespace
