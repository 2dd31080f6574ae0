// Messages_form: the "Messages" window, this run's messages with their times, newest first, in
// a read-only text that can be selected and copied (or copied whole with "Copy all").
//
// Threads: main thread only.
#pragma once

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class TMessagesForm : public QWidget {
    Q_OBJECT

  public:
    explicit TMessagesForm(QWidget* parent = nullptr);

    QPlainTextEdit* MemoMessages;
    QPushButton* BtnCopy; // "Copy all", to the clipboard

    void SetLines(const QStringList& lines); // one a message, newest first
};
