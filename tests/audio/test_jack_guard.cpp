// The JACK and ALSA guards must sit between PortAudio and libjack or libasound: this program
// links the device layer as the window does, so PortAudio's calls to the guarded functions
// must reach the guards. And the check that says so looks at PortAudio's library itself.
#include <dlfcn.h>

#include "audio/alsa_guard.h"
#include "audio/elf_imports.h"
#include "audio/jack_guard.h"
#include "audio/vantor_inout.h"

#include <gtest/gtest.h>

TEST(Jack_guard, stands_in_the_path_of_portaudios_calls) {
    EXPECT_TRUE(jack_guard_in_path());
}

// The device lists bring PortAudio and libasound in, and install the guard before PortAudio
// starts. Debian 12's PortAudio is 19.6 and imports the function.
TEST(Alsa_guard, stands_in_the_path_of_portaudios_calls) {
    int inputs = 0;
    io_get_num_devs(&inputs, nullptr);
    EXPECT_TRUE(alsa_guard_in_path()) << alsa_guard_reason();
}

// PortAudio's own library: it imports what it takes from libasound and libjack, not what it
// defines itself; a file that is not there imports nothing.
TEST(Elf_imports, tells_an_imported_function_from_a_defined_one) {
    Dl_info portaudio{};
    void* initialize = dlsym(RTLD_DEFAULT, "Pa_Initialize");
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(dladdr(initialize, &portaudio), 0);
    EXPECT_TRUE(elf_file_imports(portaudio.dli_fname, "snd_pcm_poll_descriptors_revents"));
    EXPECT_TRUE(elf_file_imports(portaudio.dli_fname, "jack_client_close"));
    EXPECT_FALSE(elf_file_imports(portaudio.dli_fname, "Pa_Initialize"));
    EXPECT_FALSE(elf_file_imports(portaudio.dli_fname, "snd_pcm_poll_descriptors_rev"))
        << "a prefix of an imported name is not that name";
    EXPECT_FALSE(elf_file_imports("/nonexistent/libportaudio.so.2", "jack_client_close"));
    EXPECT_TRUE(elf_object_imports(initialize, "snd_pcm_poll_descriptors_revents"));
    // this program defines the guards' functions: calls inside it are bound when it is linked
    EXPECT_FALSE(elf_object_imports(reinterpret_cast<void*>(&alsa_guard_in_path),
                                    "snd_pcm_poll_descriptors_revents"));
}
