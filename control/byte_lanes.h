// Byte_lanes: the 16-byte vectors both encoder scans work on (GCC and Clang vector types, which
// compile to SSE2 on x86-64 and NEON on ARM64, both baseline), and their lanes as a bit mask.
// Defines VANTOR_BYTE_LANES where they exist; VANTOR_PORTABLE_DECODER leaves them out, so the
// per-sample paths can be tested on any machine.
//
// Threads: pure functions.
#pragma once

#if defined(__GNUC__) && !defined(VANTOR_PORTABLE_DECODER)
#define VANTOR_BYTE_LANES 1

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

typedef uint8_t Bytes __attribute__((vector_size(16)));
typedef int8_t Signed_bytes __attribute__((vector_size(16)));

// Bit j set where lane j is all ones (lanes are all ones or all zeros).
inline uint32_t lane_bits(Signed_bytes all_or_none) {
#if defined(__SSE2__)
    return uint32_t(_mm_movemask_epi8((__m128i)all_or_none));
#else
    uint8_t lanes[16];
    std::memcpy(lanes, &all_or_none, sizeof lanes);
    uint32_t bits = 0;
    for (int j = 0; j < 16; ++j)
        bits |= uint32_t(lanes[j] >> 7) << j;
    return bits;
#endif
}
#endif
