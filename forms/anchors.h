// Anchors: the windows' fixed design geometry made to follow a resize. Each anchored control
// keeps its distances to the anchored sides of its parent as the design set them: anchored
// to two opposite sides it stretches (never below its minimum size), to the far side only it
// moves, to the near side only it stays.
//
// Threads: main thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>

class QWidget;

enum Anchor : unsigned { LEFT = 1, TOP = 2, RIGHT = 4, BOTTOM = 8, ALL = 15 };

class Anchors : public QObject {
  public:
    using QObject::QObject;

    // Anchors `widget` at its present geometry inside its parent's present size.
    void add(QWidget* widget, unsigned sides);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Margins {
        unsigned sides;
        int left, top, right, bottom;
        QSize size;
    };

    static QRect place(const Margins& m, QSize parent, QSize min);

    QHash<QWidget*, QList<QPair<QWidget*, Margins>>> margins_;
};
