/*
 * Stores texts newest first in a bounded deque and renders them as time-stamped lines.
 */
#include "app/message_history.h"

void MessageHistory::add(const QString& text, const QDateTime& at) {
    if (text.trimmed().isEmpty()) return;
    entries_.push_front({at, text});
    // A call adds at most one entry, so dropping one is enough.
    if (entries_.size() > CAPACITY) entries_.pop_back();
}

QStringList MessageHistory::lines() const {
    QStringList out;
    for (const Entry& e : entries_)
        out << e.at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + e.text.trimmed();
    return out;
}
