// A small record that several threads replace and one real-time thread reads whole, never a
// mix of two versions. Two copies and a version word (a latch): a writer moves the readers to
// the copy it is not writing, writes the other, moves them back and brings the first copy up to
// date. A reader takes the copy the version names and reads again only when the version moved
// meanwhile, so it never waits for a writer, not even one that was preempted in mid-write; it
// takes no lock and allocates nothing.
//
// Threads: read() on any thread, lock-free. edit() and publish() on any thread; writers take
// turns (a writer waits only while another copies its few words), so an edit reads and
// replaces the record as one step.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

template <typename Record> class Latched_record {
    static_assert(std::is_trivially_copyable_v<Record>);
    static constexpr size_t WORDS = (sizeof(Record) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    using Words = uint64_t[WORDS];

  public:
    Record read() const {
        for (;;) {
            const uint64_t seen = version.load();
            Words words;
            load(copies[seen & 1], words);
            if (version.load() == seen) return of_words(words);
        }
    }

    // change(Record&) edits the record as it stands; the result is published whole.
    template <typename Change> void edit(Change change) {
        while (writing.exchange(true))
            std::this_thread::yield();
        const uint64_t now = version.load();
        Words words;
        load(copies[now & 1], words);
        Record record = of_words(words);
        change(record);
        std::memcpy(words, &record, sizeof(Record));
        version.store(now + 1); // readers take the copy that still holds the old record
        store(words, copies[now & 1]);
        version.store(now + 2); // readers take the new record
        store(words, copies[(now + 1) & 1]);
        writing.store(false);
    }

    void publish(const Record& record) {
        edit([&record](Record& r) { r = record; });
    }

  private:
    static void load(const std::atomic<uint64_t> (&from)[WORDS], Words& to) {
        for (size_t i = 0; i < WORDS; ++i)
            to[i] = from[i].load();
    }
    static void store(const Words& from, std::atomic<uint64_t> (&to)[WORDS]) {
        for (size_t i = 0; i < WORDS; ++i)
            to[i].store(from[i]);
    }
    static Record of_words(const Words& words) {
        Record record;
        std::memcpy(&record, words, sizeof(Record));
        return record;
    }

    // Sequentially consistent throughout: a reader that saw a word of a copy being written
    // sees the version moved when it reads it again.
    std::atomic<uint64_t> version{0};
    std::atomic<uint64_t> copies[2][WORDS]{};
    std::atomic<bool> writing{false};
};
