#include "forms/elided_label.h"

#include <QHelpEvent>
#include <algorithm>
#include <QPainter>
#include <QToolTip>

int Elided_label::TextRoom() const {
    return contentsRect().width() - 2 * margin() - std::max(indent(), 0);
}

bool Elided_label::elided() const {
    return fontMetrics().horizontalAdvance(text()) > TextRoom();
}

// A few characters' width: the cell may shrink with its window instead of widening it.
QSize Elided_label::minimumSizeHint() const {
    const QSize full = QLabel::minimumSizeHint();
    return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMMM…"))),
            full.height()};
}

void Elided_label::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event); // the frame; the text is drawn here, shortened
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin() + std::max(indent(), 0), margin(),
                                               -margin(), -margin());
    painter.drawText(room, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

// An elided cell's tooltip begins with its whole text (then its own tooltip, if it has one).
bool Elided_label::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip || !elided()) return QLabel::event(event);
    const QString own = toolTip();
    const QString whole = text().trimmed();
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       own.isEmpty() || own.startsWith(whole) ? (own.isEmpty() ? whole : own)
                                                              : whole + "\n\n" + own,
                       this);
    return true;
}
