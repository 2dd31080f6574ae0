// The Help command's answer when no web browser can show the page: the page's full path in a
// read-only field (selectable, scrolled rather than cut when it is longer than the screen
// allows) with "Copy path", which puts the path on the clipboard, and "Close".
//
// Threads: main (GUI) thread only.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class THelpPathDialog : public QDialog {
    Q_OBJECT

  public:
    // `page`: the help page's path, shown with the platform's separators.
    THelpPathDialog(const QString& page, QWidget* parent);

    QLabel* STtext;
    QLineEdit* Epath;
    QPushButton* BtnCopy;
    QPushButton* BtnClose;

    void BtnCopyClick();
};
