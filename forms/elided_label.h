// Elided_label: a one-line label for cells of a fixed or shared width. What does not fit ends in
// "…", and its tooltip then begins with the whole text, so a cell never shows a cut text without
// a way to read it. text() stays the whole text.
//
// Threads: main thread only.
#pragma once

#include <QLabel>

class Elided_label : public QLabel {
  public:
    using QLabel::QLabel;

    // Whether the text is wider than the label shows.
    bool elided() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRect TextRect() const; // where the text goes: inside the frame, margins and indent
};
