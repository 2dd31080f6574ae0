/*
 * Moves and stretches child widgets when their parent is resized. add records a widget's margins
 * and size and watches its parent; on a resize, eventFilter runs place for each widget of that
 * parent, and place calls span once per axis. Results come from the recorded design, not the
 * current geometry, so repeated resizes do not drift.
 */
#include "forms/anchors.h"

#include <QResizeEvent>
#include <QWidget>

namespace {

// One axis: the position and length of a control with the design's lead and trail margins.
void span(bool near, bool far, int parent, int lead, int trail, int design, int min, int* pos,
          int* len) {
    *pos = lead;
    *len = design;
    // With neither side or only the near one, lead and design length stand. Far only: parent 500,
    // trail 11, length 62 gives position 427.
    if (near && far)
        *len = qMax(parent - lead - trail, min);
    else if (far)
        *pos = parent - trail - design;
}

} // namespace

void Anchors::add(QWidget* widget, unsigned sides) {
    QWidget* parent = widget->parentWidget();
    const QRect g = widget->geometry();
    // QRect's right() is left + width - 1, and bottom() likewise, hence the extra - 1.
    const Margins m{sides,
                    g.left(),
                    g.top(),
                    parent->width() - g.right() - 1,
                    parent->height() - g.bottom() - 1,
                    g.size()};
    // Tested before the next line creates the parent's entry, so the filter is installed once per
    // parent.
    if (!margins_.contains(parent)) parent->installEventFilter(this);
    margins_[parent].append({widget, m});
}

bool Anchors::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        for (const auto& [widget, m] : margins_.value(static_cast<QWidget*>(watched)))
            widget->setGeometry(place(m, size, widget->minimumSize()));
    }
    return false;
}

QRect Anchors::place(const Margins& m, QSize parent, QSize min) {
    int x, y, w, h;
    span(m.sides & LEFT, m.sides & RIGHT, parent.width(), m.left, m.right, m.size.width(),
         min.width(), &x, &w);
    span(m.sides & TOP, m.sides & BOTTOM, parent.height(), m.top, m.bottom, m.size.height(),
         min.height(), &y, &h);
    return {x, y, w, h};
}
