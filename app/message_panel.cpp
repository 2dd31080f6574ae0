/*
 * Chooses the one text to show from a slot per fault and a single note, ranked by a counter that
 * raise and note both advance.
 */
#include "app/message_panel.h"

void MessagePanel::raise(Fault fault, const QString& text) {
    if (fault < 0 || fault >= FaultCount) return;
    // Counting up before use keeps 0 free to mean an empty slot.
    faults_[fault] = Entry{text, ++next_};
}

void MessagePanel::clear(Fault fault) {
    if (fault < 0 || fault >= FaultCount || faults_[fault].order == 0) return;
    // Note 1, fault 2: ending the fault drops the note. A note numbered 3 survives.
    if (note_.order < faults_[fault].order) note_ = Entry{};
    faults_[fault] = Entry{};
}

void MessagePanel::clearFaults() {
    for (int f = 0; f < FaultCount; ++f)
        clear(Fault(f));
}

void MessagePanel::note(const QString& text) {
    note_ = Entry{text, ++next_};
}

bool MessagePanel::faulty(Fault fault) const {
    return fault >= 0 && fault < FaultCount && faults_[fault].order != 0;
}

QString MessagePanel::text() const {
    const Entry* newest = nullptr;
    for (const Entry& f : faults_)
        if (f.order != 0 && (newest == nullptr || f.order > newest->order)) newest = &f;
    if (newest != nullptr) return newest->text;
    return note_.text;
}
