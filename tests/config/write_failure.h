// Makes every file write of this process fail for the length of one action: a file-size
// limit of 0 (with its signal ignored) stands in for a full disk and holds for root too,
// which a read-only folder does not.
#pragma once

#include <csignal>
#include <sys/resource.h>

template <typename Action> void with_writes_failing(Action action) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    action();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}
