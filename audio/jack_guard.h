// Keeps PortAudio's JACK host usable after its server went away. PortAudio 19.6 does not
// survive that: stopping a stream waits ten minutes for a server cycle that never comes, and
// closing a stream or PortAudio itself asserts (ending the program) on the calls a client of
// a vanished server fails. This unit stands between PortAudio and libjack for those calls:
// it notes each client's shutdown, answers a stop that waits on a vanished server, and lets
// the clean-up calls of such a client succeed, so the lists can be read anew and a server
// that came back can be used without restarting the program.
//
// How: the program itself defines jack_on_shutdown, jack_deactivate, jack_port_unregister
// and jack_client_close and exports them (the link options of vantor_audio say so, on ELF
// targets); the dynamic linker binds PortAudio's calls to these, which pass every call on to
// libjack's own functions. jack_guard_in_path checks at start-up that it really does (the
// global lookup finds these functions and PortAudio's library imports them); where it does not,
// the device lists leave the JACK devices out rather than risk a hang or an abort. PortAudio
// asserts that its clean-up calls succeed; the guard reports success for them (a failure
// there could only end the program). No shutdown notice is given under the guard's lock.
// Where libjack's function is not found, no call is made through a null pointer: a clean-up
// call is skipped (and reported done), and jack_on_shutdown registers nothing.
//
// Other libraries: PipeWire's JACK library (pipewire-jack, through pw-jack) exports the same
// functions under the same names, so the guard stands in front of it as it does of jackd2's;
// whether a vanished PipeWire server makes PortAudio wait as jackd2 does was not tried here.
// A newer PortAudio that waits with a timeout of its own or checks these results differently
// needs the guard less, but the start-up check still tells whether it sits in the path.
//
// Threads: any; the bookkeeping is under one lock.
#pragma once

// True when PortAudio's calls to the four functions reach this unit (the program exports
// them); false where they cannot.
bool jack_guard_in_path();
// True when the server of some client of this process has gone away and the client is not
// closed yet.
bool jack_guard_server_gone();
// Runs call(stream) (a PortAudio stop or close) and returns its result. While a server is
// gone, a helper answers the waits of its clients every few milliseconds until call returns.
int jack_guard_call(int (*call)(void* stream), void* stream);
