// Message_history: every message the message panel was given during this run, with the time
// it came, so that one cut off by the panel's width, or replaced by a newer one, can still be
// read (View > "Messages...").
//
// Threads: main (GUI) thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>

class MessageHistory {
  public:
    // A long run that keeps telling drops its oldest messages beyond this many.
    static constexpr int CAPACITY = 1000;

    struct Entry {
        QDateTime at;
        QString text;
    };

    // An empty text (a message taken off the panel) is not a message.
    void add(const QString& text, const QDateTime& at);
    const std::deque<Entry>& entries() const { return entries_; } // newest first
    // One line an entry, newest first: "hh:mm:ss  text" (the text without its leading blank).
    QStringList lines() const;

  private:
    std::deque<Entry> entries_;
};
