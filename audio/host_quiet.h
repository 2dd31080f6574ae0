// Keeps the sound libraries under PortAudio quiet: without a sound card ALSA, and without a
// server JACK, print pages of errors to the terminal when PortAudio looks for devices. Their
// error hooks are found at run time among the libraries already loaded (PortAudio brings
// them in), so the program neither needs their headers to build nor links them itself.
//
// Threads: call on the main thread before PortAudio is initialised.
#pragma once

// Installs silent error (and JACK info) handlers in whichever of ALSA and JACK is loaded;
// does nothing for a library that is absent, and nothing at all where libraries cannot be
// looked up at run time.
void host_quiet_sound_libraries();
