// TScale: a numbered scale with its unit beside a plot image. It is a widget of its own, so
// the image's bitmap (and the BMP exported from it) holds the plot alone. The marks follow
// the image: they are placed by the image's present size and position through the plot's own
// value-to-pixel function, and the scale repaints whenever the image is resized or moved.
// Both ends of the range are always labelled; round values lie between them where there is
// room.
//
// Threads: main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

class TImage;

class TScale : public QWidget {
    Q_OBJECT

  public:
    enum Edge { LEFT_OF, RIGHT_OF, BELOW }; // where the scale stands next to its image

    // The first and last shown values the scale labels (the plot's range; top first on a
    // vertical scale, left first on a horizontal one), for an image `length` pixels long.
    using Ends = std::function<std::pair<double, double>(int length)>;
    // The pixel row (vertical) or column (horizontal) of the image a shown value lies on.
    using Place = std::function<int(double value, int length)>;

    struct Mark {
        double value;
        QString text;
        double at; // centre of the marked pixel, in the scale's own coordinates along it
        int pixel; // the marked row or column of the image
    };

    // `image` and the scale share a parent; the scale lies beside it at `edge`.
    TScale(QWidget* parent, const char* name, TImage* image, Edge edge, const QString& unit);

    void setAxis(Ends ends, Place place); // then update() repaints with the new range
    QString unit() const { return unitText; }
    QList<Mark> marks() const; // labelled values from the first end to the last
    QList<int> pixels() const; // the marks' rows or columns of the image: where its grid lies

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool vertical() const { return edge != BELOW; }
    int length() const;     // of the image along the scale
    double offset() const;  // of the image's first pixel along the scale
    double spacing() const; // least distance between two labels' centres
    QString format(double value, int decimals) const;

    TImage* image;
    Edge edge;
    QString unitText;
    Ends ends;
    Place place;
};
