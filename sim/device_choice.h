// Which audio device a text names, for vantor-motor's --in, --out, --device and --host and the
// lab's experiment files: a
// text names a list entry as a whole ("host API: device" or the device's name alone), ignoring
// case, never as a fragment, so "jack" cannot pick the ALSA plugin called "jack" when the JACK
// server's "system" was meant. A host text (the host API's name or its first word, such as
// "JACK" or "ALSA") keeps only that host's entries. A text that names several entries, or
// none, is refused with the candidates (for none: the entries that contain it).
//
// Threads: any; pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Device_entry {
    std::string host; // the host API's name, e.g. "JACK Audio Connection Kit"
    std::string name; // the device's name, e.g. "system"
};

struct Device_choice {
    int index = -1;              // into the entries; -1: refused
    std::vector<int> candidates; // when refused: the entries the text could have meant
};

Device_choice choose_device(const std::vector<Device_entry>& entries, const std::string& text,
                            const std::string& host);
// True when `host` is empty or names the entry's host API (whole, or its first word).
bool device_on_host(const Device_entry& entry, const std::string& host);
// "host API: device", as the list shows it.
std::string device_entry_text(const Device_entry& entry);
// Entry i as a short list shows it: the device's name, or where another entry has the same
// name (MME and WASAPI on Windows list the same card), the whole "host API: device", which
// choose_device takes for that entry alone. Empty outside the entries.
std::string device_listed_text(const std::vector<Device_entry>& entries, size_t i);
// Every entry so.
std::vector<std::string> device_listed_texts(const std::vector<Device_entry>& entries);
