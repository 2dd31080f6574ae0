/*
 * Looks up each library's message hook by name at run time and, where it exists, points it at a
 * function with an empty body.
 */
#include "audio/host_quiet.h"

#if defined(__unix__)
#include <dlfcn.h>

#include <initializer_list>

namespace {

// The C signatures of the hooks, as ALSA's and JACK's headers declare them.
using Alsa_error_handler = void (*)(const char*, int, const char*, int, const char*, ...);
using Alsa_set_handler = int (*)(Alsa_error_handler);
using Jack_message_handler = void (*)(const char*);
using Jack_set_handler = void (*)(Jack_message_handler);

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

template <typename Function>
Function loaded_function(const char* name) {
    // The cast checks nothing, so Function has to match the hook's real signature. A name that no
    // loaded library defines gives null, which the callers test.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

void host_quiet_sound_libraries() {
    if (auto set = loaded_function<Alsa_set_handler>("snd_lib_error_set_handler")) set(quiet_alsa);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = loaded_function<Jack_set_handler>(name)) set(quiet_jack);
}

#else

void host_quiet_sound_libraries() {}

#endif
