// The status bar's message panel: the one place where the program tells the user a reason, a
// loss, a refusal or a hint (the specified panels keep only their own texts).
//
// Rules: a fault (device lost, recording failing, config.ini unreadable) stays until its
// condition ends or the user presses Start; a note (refusal, hint, report) never replaces a
// shown fault; otherwise the newest message wins. A note older than a fault that ends is not
// shown again, so a stale hint does not come back.
//
// Threads: main (GUI) thread only; Qt-free apart from QString.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

class MessagePanel {
  public:
    enum Fault { DeviceFault, RecordingFault, ConfigFault, FaultCount };

    void raise(Fault fault, const QString& text); // raises or rewords the fault
    void clear(Fault fault);                      // its condition ended
    void clearFaults();                           // the user pressed Start
    void note(const QString& text);
    bool faulty(Fault fault) const;
    QString text() const; // what the panel shows now

  private:
    struct Entry {
        QString text;
        uint64_t order = 0; // 0: not shown
    };
    std::array<Entry, FaultCount> faults_{};
    Entry note_{};
    uint64_t next_ = 0;
};
