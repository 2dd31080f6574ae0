// Helpers of the tests through a JACK server (POSIX only): whether a server answers, asked
// without letting this process's libjack probe for one. libjack prints its probing errors
// (and, on some machines, Berkeley DB's "/dev/shm/jack_db-UID/__db.001: No such file or
// directory") straight to the standard error, past any handler a program installs, once per
// probe; PortAudio probes at every initialisation. So the tests ask jack_wait, a separate
// program whose output is thrown away, before PortAudio looks for the server.
//
// Threads: the test's main thread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

// True once the server that JACK_DEFAULT_SERVER names (else the default server) answers,
// within `seconds`; false when none does, or when jack_wait (Debian package jackd2) is missing.
inline bool jack_server_answers(int seconds) {
    const std::string timeout = std::to_string(seconds);
    const char* argv[] = {"jack_wait", "-w", "-t", timeout.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed =
        posix_spawnp(&pid, "jack_wait", &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The reason a test gives when it skips for want of a server.
inline const char* const NO_JACK_SERVER =
    "no JACK server answers (scripts/test.sh starts one; or start one first, e.g. "
    "jackd -d dummy -r 48000 -p 1024; jack_wait from the Debian package jackd2 asks)";
