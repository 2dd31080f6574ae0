// Keeps PortAudio's JACK host usable after its server went away. PortAudio 19.6 does not
// survive that: stopping a stream waits ten minutes for a server cycle that never comes, and
// closing a stream or PortAudio itself asserts (ending the program) on the calls a client of
// a vanished server fails. This unit stands between PortAudio and libjack for those calls:
// it notes each client's shutdown, answers a stop that waits on a vanished server, and lets
// the clean-up calls of such a client succeed, so the lists can be read anew and a server
// that came back can be used without restarting the program.
//
// How: the program itself defines jack_on_shutdown, jack_deactivate, jack_port_unregister
// and jack_client_close; the dynamic linker binds PortAudio's calls to these, which pass
// every call on to libjack's own functions.
//
// Threads: any; the bookkeeping is under one lock.
#pragma once

// True when the server of some client of this process has gone away and the client is not
// closed yet.
bool jack_guard_server_gone();
// Runs call(stream) (a PortAudio stop or close) and returns its result. While a server is
// gone, a helper answers the waits of its clients every few milliseconds until call returns.
int jack_guard_call(int (*call)(void* stream), void* stream);
