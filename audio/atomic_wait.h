// Waiting for another thread's signal on an atomic word or a semaphore. Where the C++ library
// waits reliably these are std::atomic::wait and std::counting_semaphore::acquire. GCC 12's
// library on targets without a futex (MinGW-w64 for Windows) reads the word before it takes
// its lock, so a change and its notification that fall in between are missed and the wait
// never ends; there the waits poll in short slices instead.
//
// Threads: any; the notifying side keeps calling notify_all / release as usual.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAVE_PLATFORM_WAIT) && _GLIBCXX_RELEASE < 13
#define VANTOR_POLLED_WAITS 1
#endif

// Returns once `word` no longer holds `old`.
template <typename T> void wait_for_change(const std::atomic<T>& word, T old) {
#ifdef VANTOR_POLLED_WAITS
    for (int round = 0; word.load() == old; ++round) {
        if (round < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
#else
    word.wait(old);
#endif
}

// Takes one count of `semaphore`, waiting as long as it takes.
template <typename Semaphore> void acquire_count(Semaphore& semaphore) {
#ifdef VANTOR_POLLED_WAITS
    while (!semaphore.try_acquire_for(std::chrono::milliseconds(1))) {
    }
#else
    semaphore.acquire();
#endif
}
