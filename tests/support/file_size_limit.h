// Stands in for a full disk: a file-size limit for this process (with its signal ignored), so
// a write that would grow a file past `bytes` is cut short or fails, for root too, which a
// read-only folder would not stop.
#pragma once

#if __has_include(<sys/resource.h>)
#include <csignal>
#include <sys/resource.h>

// A test that stands in for a full disk this way begins with this line: it runs here, and
// skips where the system has no file-size limit.
#define SKIP_WITHOUT_FILE_SIZE_LIMIT() static_cast<void>(0)

template <typename Action> void with_file_size_limit(rlim_t bytes, Action action) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    action();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

#else // Windows: no per-process file-size limit

#define SKIP_WITHOUT_FILE_SIZE_LIMIT() GTEST_SKIP() << "no file-size limit on this system"

template <typename Action> void with_file_size_limit(unsigned long long, Action) {}

#endif
