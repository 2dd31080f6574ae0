#include "forms/elided_label.h"

#include <QHelpEvent>
#include <algorithm>
#include <QPainter>
#include <QToolTip>

QRect Elided_label::TextRect() const {
    const int indented = margin() + std::max(indent(), 0);
    return contentsRect().adjusted(indented, margin(), -margin(), -margin());
}

bool Elided_label::elided() const {
    return fontMetrics().horizontalAdvance(text()) > TextRect().width();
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
    const QRect room = TextRect();
    painter.drawText(room, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

// An elided cell's tooltip begins with its whole text (then its own tooltip, if it has one).
bool Elided_label::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip || !elided()) return QLabel::event(event);
    const QString whole = text().trimmed();
    QString tip = toolTip();
    if (!tip.startsWith(whole)) tip = tip.isEmpty() ? whole : whole + "\n\n" + tip;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    return true;
}
