/*
 * Matches a typed text against device entries, ignoring case, and settles on an index only when
 * exactly one entry matches as a whole. The same "host: name" text serves for display and for
 * matching, so a listed text can be typed back.
 */
#include "sim/device_choice.h"

#include <cctype>

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool device_on_host(const Device_entry& entry, const std::string& host) {
    if (host.empty()) return true;
    const std::string wanted = lower(host);
    const std::string name = lower(entry.host);
    // Without a space find gives npos, and substr then returns the whole name.
    return name == wanted || name.substr(0, name.find(' ')) == wanted;
}

std::string device_entry_text(const Device_entry& entry) {
    return entry.host + ": " + entry.name;
}

std::string device_listed_text(const std::vector<Device_entry>& entries, size_t i) {
    if (i >= entries.size()) return {};
    for (size_t j = 0; j < entries.size(); ++j)
        if (j != i && entries[j].name == entries[i].name) return device_entry_text(entries[i]);
    return entries[i].name;
}

std::vector<std::string> device_listed_texts(const std::vector<Device_entry>& entries) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < entries.size(); ++i)
        texts.push_back(device_listed_text(entries, i));
    return texts;
}

Device_choice choose_device(const std::vector<Device_entry>& entries, const std::string& text,
                            const std::string& host) {
    const std::string wanted = lower(text);
    Device_choice whole;
    Device_choice fragments;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const Device_entry& entry = entries[static_cast<size_t>(i)];
        if (!device_on_host(entry, host)) continue;
        const std::string full = lower(device_entry_text(entry));
        if (wanted == lower(entry.name) || wanted == full)
            whole.candidates.push_back(i);
        else if (full.find(wanted) != std::string::npos)
            fragments.candidates.push_back(i);
    }
    // "system" present under two hosts gives two whole matches, so both are returned as candidates
    // and the fragments are dropped.
    if (whole.candidates.size() == 1) return Device_choice{whole.candidates[0], {}};
    return whole.candidates.empty() ? fragments : whole;
}
