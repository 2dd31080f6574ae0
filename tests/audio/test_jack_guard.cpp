// The JACK and ALSA guards must sit between PortAudio and libjack or libasound: this program
// links the device layer as the window does, so PortAudio's calls to the guarded functions
// must reach the guards.
#include "audio/alsa_guard.h"
#include "audio/jack_guard.h"
#include "audio/vantor_inout.h"

#include <gtest/gtest.h>

TEST(Jack_guard, stands_in_the_path_of_portaudios_calls) {
    EXPECT_TRUE(jack_guard_in_path());
}

// The device lists bring PortAudio and libasound in, and install the guard before PortAudio
// starts.
TEST(Alsa_guard, stands_in_the_path_of_portaudios_calls) {
    int inputs = 0;
    io_get_num_devs(&inputs, nullptr);
    EXPECT_TRUE(alsa_guard_in_path());
}
