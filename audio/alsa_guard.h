// Ends PortAudio's ALSA callback thread when its device is gone, instead of leaving it to spin.
//
// Why: PortAudio 19.6 runs each ALSA stream on a thread that is cancellable only inside its
// poll(). When a sound server dies (PipeWire's "pipewire" and "default" devices), ALSA's
// snd_pcm_poll_descriptors_revents fails on the dead PCM; PortAudio's wait then ends in its
// error path, which re-checks "capture or playback ready" and, when the frame count left from
// the round before is not zero, jumps back to its own error label for ever. That thread can no
// longer be cancelled (it never reaches poll() again), so the process burns a core, writes the
// failed check to stderr without end, and the stream's stop and close never return.
//
// How: the program defines snd_pcm_poll_descriptors_revents itself and exports it (the link
// options of vantor_audio say so), so the dynamic linker binds PortAudio's call to it. It
// passes every call on to libasound's function. When that fails and the caller is PortAudio,
// the thread ends there with pthread_exit, which is the end PortAudio's wait gives such a
// failure whenever the stale count is zero: the same clean-up handler runs (it stops the PCM,
// marks the stream finished and calls the stream's finished callback, where the device layer
// learns of the loss), no PortAudio lock is held at that point, and the stop and close that
// follow join an ended thread. Calls from anywhere else get the failure as before.
//
// Where the program cannot export the function (no dynamic linking) nothing changes.
//
// Threads: alsa_guard_install on the main thread before PortAudio is initialised; the
// function PortAudio calls runs on its callback threads (no lock, no allocation while the
// PCM works); the counters from any thread.
#pragma once

// Finds libasound's function for the calls to pass on; true when PortAudio's calls reach this
// unit. Safe to call again.
bool alsa_guard_install();
// True when PortAudio's calls to snd_pcm_poll_descriptors_revents reach this unit.
bool alsa_guard_in_path();
// PortAudio callback threads ended on a lost PCM since the program started.
int alsa_guard_ended_threads();
