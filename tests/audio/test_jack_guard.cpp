// The JACK guard must sit between PortAudio and libjack: this program links the device layer
// as the window does, so PortAudio's calls to the guarded functions must reach the guard.
#include "audio/jack_guard.h"

#include <gtest/gtest.h>

TEST(Jack_guard, stands_in_the_path_of_portaudios_calls) {
    EXPECT_TRUE(jack_guard_in_path());
}
