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
// options of vantor_audio say so, on ELF targets), so the dynamic linker binds PortAudio's call
// to it. It passes every call on to libasound's function. When that fails on PortAudio's
// callback thread and the PCM is gone, the thread ends there with pthread_exit, which is the
// end PortAudio's wait gives such a failure whenever the stale count is zero: the same clean-up
// handler runs (it stops the PCM, marks the stream finished and calls the stream's finished
// callback, where the device layer learns of the loss), no PortAudio lock is held at that
// point, and the stop and close that follow join an ended thread. Calls from anywhere else get
// the failure as before.
//
// Gone or not (alsa_guard_action): -ENODEV (unplugged), -EBADF, -EBADFD, -ENOTCONN,
// -ECONNRESET and -ESHUTDOWN say the PCM or its server is gone. -EPIPE, -ESTRPIPE, -EAGAIN and
// -EINTR can be passing (an overrun, a suspend, a call cut short), so they are answered as
// "nothing ready yet" and PortAudio polls again; only when they go on, with no good call
// between, for ALSA_GUARD_GONE_MS, is the PCM taken as gone. That is the case that matters on
// Debian 12: a killed PipeWire server makes its ALSA plugin answer -EPIPE on every call. Any
// other failure goes back to PortAudio as it came.
//
// When it acts (alsa_guard_install, alsa_guard_in_path): only when PortAudio's calls really
// reach this unit, which takes all of: libasound's function found to pass calls on; the
// global lookup finding this unit's function (the program exports it); PortAudio
// a shared library that imports the function (built with PA_ALSA_DYNAMIC it loads libasound
// itself and its calls never come here); and PortAudio 19.6, the version whose wait was read
// to know that ending the thread at this call is safe (another version must be read again
// before it is added). Otherwise every call is passed on untouched; alsa_guard_reason says why.
// Where libasound's function cannot be found at all, a call returns -ENOSYS rather than call
// through a null pointer.
//
// Threads: alsa_guard_install on the main thread before PortAudio is initialised; the
// function PortAudio calls runs on its callback threads (no lock, no allocation); the others
// from any thread.
#pragma once

#include <cstdint>

// Finds libasound's function and checks the path; true when PortAudio's calls reach this
// unit and it acts on them. Safe to call again.
bool alsa_guard_install();
// True when PortAudio's calls to snd_pcm_poll_descriptors_revents reach this unit and it acts.
bool alsa_guard_in_path();
// Why it does not act (a short sentence), or null when it does.
const char* alsa_guard_reason();
// PortAudio callback threads ended on a lost PCM since the program started.
int alsa_guard_ended_threads();

// --- the guard's decisions, apart from the calls, so they can be tried without a sound card ---

// How long a passing failure may go on before the PCM is taken as gone.
constexpr int64_t ALSA_GUARD_GONE_MS = 200;

enum Alsa_guard_action {
    ALSA_GUARD_PASS,       // the result goes back to the caller as it came
    ALSA_GUARD_NOT_READY,  // answered as success with no events: the caller polls again
    ALSA_GUARD_END_THREAD, // the PCM is gone: PortAudio's callback thread ends
};
// For a failed call (result < 0) on PortAudio's callback thread, whose PCM has failed without a
// good call between for failing_ms (0 at the first failure).
Alsa_guard_action alsa_guard_action(int result, int64_t failing_ms);

// What the path check found.
struct Alsa_guard_path {
    bool libasound_found;     // libasound's function, to pass calls on
    bool exported;            // the global lookup finds this unit's function
    bool portaudio_imports;   // PortAudio is a shared library importing the function
    int portaudio_version;    // Pa_GetVersion(); 0 when PortAudio is not loaded
};
// Null when the guard acts on that path, else why not.
const char* alsa_guard_refusal(const Alsa_guard_path& path);
