/*
 * Keeps the latest 256 retune events in a ring and puts an event into words. An add flattens the
 * event to doubles, stores them in the slot given by the count modulo the ring size, and then
 * raises the count; a read goes the other way and looks at the count both before and after its
 * copy. The text functions work on the caller's event alone and touch no shared state.
 */
#include "control/retune_log.h"

#include "control/tuning.h"

#include <atomic>
#include <algorithm>
#include <cstdio>

namespace {

// An entry as thirteen numbers, each an atomic: a reader racing the writer sees whole numbers,
// and the count read after the copy tells whether they were all of one entry.
constexpr int FIELDS = 13;

struct Log {
    std::atomic<double> entries[RETUNE_LOG_SIZE][FIELDS];
    std::atomic<long> count{0};
};

Log log_ring;

// The order is a contract with unpack, which picks values by position: 2 to 5 are the constants
// before, 6 to 9 those after. A new field has to go into both and into FIELDS. The two ints come
// back exact from a double.
void pack(const Retune_event& e, double v[FIELDS]) {
    const double values[FIELDS] = {e.time,         double(e.outcome), e.before.k,  e.before.Ti,
                                   e.before.Td,    e.before.Tt,       e.after.k,   e.after.Ti,
                                   e.after.Td,     e.after.Tt,        e.figure_new, e.figure_old,
                                   double(e.search)};
    for (int i = 0; i < FIELDS; ++i)
        v[i] = values[i];
}

Retune_event unpack(const double v[FIELDS]) {
    return {v[0],  int(v[1]), {v[2], v[3], v[4], v[5]}, {v[6], v[7], v[8], v[9]},
            v[10], v[11],     int(v[12])};
}

} // namespace

void retune_log_clear() {
    // The slots keep their old numbers; with the count at 0 no index passes the check in
    // retune_log_read.
    log_ring.count.store(0);
}

void retune_log_add(const Retune_event& event) {
    // Relaxed is enough because adds come from one thread; two at once would take the same slot.
    const long n = log_ring.count.load(std::memory_order_relaxed);
    double v[FIELDS];
    pack(event, v);
    for (int i = 0; i < FIELDS; ++i)
        log_ring.entries[n % RETUNE_LOG_SIZE][i].store(v[i], std::memory_order_relaxed);
    // Release order makes the slot's stores visible to a reader that acquires this count.
    log_ring.count.store(n + 1, std::memory_order_release);
}

long retune_log_count() {
    return log_ring.count.load(std::memory_order_acquire);
}

bool retune_log_read(long index, Retune_event* out) {
    if (out == nullptr || index < 0) return false;
    const long before = retune_log_count();
    // With 300 entries added, indexes 44 to 299 pass this check.
    if (index >= before || before - index > RETUNE_LOG_SIZE) return false;
    double v[FIELDS];
    for (int i = 0; i < FIELDS; ++i)
        v[i] = log_ring.entries[index % RETUNE_LOG_SIZE][i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The writer may have come round the ring while the numbers were copied.
    if (retune_log_count() - index > RETUNE_LOG_SIZE) return false;
    *out = unpack(v);
    return true;
}

int retune_reason_text(const Retune_event& e, char* text, std::size_t size) {
    if (text == nullptr || size == 0) return 0;
    int n = 0;
    switch (e.outcome) {
    case RETUNE_APPLIED:
        text[0] = '\0';
        break;
    case RETUNE_REFUSED_PREDICTION:
        n = std::snprintf(text, size,
                          "the new model predicts the last seconds worse (%.4g against %.4g rev/s)",
                          e.figure_new, e.figure_old);
        break;
    case RETUNE_REFUSED_BOUNDS:
        // For this outcome figure_new is a fraction, so 0.25 prints as 25.0 %, and figure_old is
        // |S|, not an error.
        n = std::snprintf(text, size,
                          "k %.4g, Ti %.4g break the bounds: overshoot %.1f %% (at most %.0f %%), "
                          "|S| %.3f (at most %.1f)",
                          e.after.k, e.after.Ti, 100.0 * e.figure_new,
                          100.0 * TUNING_MAX_OVERSHOOT, e.figure_old, TUNING_MAX_SENSITIVITY);
        break;
    default:
        n = std::snprintf(text, size, "no constants meet the bounds on the new model");
        break;
    }
    // snprintf returns the length the whole text needs: 200 characters into a buffer of 160 give
    // 159 here, and an encoding error gives 0.
    return n < 0 ? 0 : std::min<int>(n, int(size) - 1);
}

const char* retune_search_name(int search) {
    switch (search) {
    case RETUNE_BY_RULE:
        return "rule";
    case RETUNE_SHORT_SEARCH:
        return "short search";
    case RETUNE_FULL_SEARCH:
        return "full search";
    default:
        return "";
    }
}

int retune_event_text(const Retune_event& e, char* text, std::size_t size) {
    if (text == nullptr || size == 0) return 0;
    int n = 0;
    if (e.outcome == RETUNE_APPLIED) {
        // Stays empty for a rule, so the %s below adds nothing.
        char how[24] = "";
        if (e.search != RETUNE_BY_RULE)
            std::snprintf(how, sizeof how, " (%s)", retune_search_name(e.search));
        n = std::snprintf(text, size,
                          " Adaptive-tune: k %.4g -> %.4g, Ti %.4g -> %.4g, Td %.4g -> %.4g, Tt "
                          "%.4g -> %.4g%s",
                          e.before.k, e.after.k, e.before.Ti, e.after.Ti, e.before.Td, e.after.Td,
                          e.before.Tt, e.after.Tt, how);
    } else {
        char reason[160];
        retune_reason_text(e, reason, sizeof reason);
        n = std::snprintf(text, size, " Adaptive-tune: kept k %.4g, Ti %.4g: %s", e.before.k,
                          e.before.Ti, reason);
    }
    return n < 0 ? 0 : std::min<int>(n, int(size) - 1);
}
