/*
 * Builds the dialog entirely in its constructor: the widgets first, then the layouts that place
 * them, then the connections. The path field doubles as the store for the path, since the copy
 * button reads it back from there. Qt's parent ownership deletes the widgets with the dialog.
 */
#include "app/help_path_dialog.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

THelpPathDialog::THelpPathDialog(const QString& page, QWidget* parent) : QDialog(parent) {
    setObjectName("HelpPathDialog");
    setWindowTitle("Help ...");
    STtext = new QLabel("No web browser to show help; open", this);
    STtext->setObjectName("STtext");
    Epath = new QLineEdit(QDir::toNativeSeparators(page), this);
    Epath->setObjectName("Epath");
    Epath->setReadOnly(true);
    // Setting the text leaves the cursor at its end; moving it to 0 makes a long path show its
    // beginning.
    Epath->setCursorPosition(0);
    // As wide as the path, within the screen; a longer path scrolls in its field.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    // Four fifths of the usable width: 1920 pixels allow 1536. Without a screen, 800 stands in.
    const int widest = screen != nullptr ? screen->availableGeometry().width() * 4 / 5 : 800;
    // Four average characters are added to the text's width as room for the field's frame and
    // margins.
    const int wanted = Epath->fontMetrics().horizontalAdvance(Epath->text()) +
                       Epath->fontMetrics().averageCharWidth() * 4;
    Epath->setMinimumWidth(std::min(wanted, widest));
    BtnCopy = new QPushButton("Copy path", this);
    BtnCopy->setObjectName("BtnCopy");
    BtnClose = new QPushButton("Close", this);
    BtnClose->setObjectName("BtnClose");
    BtnClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnCopy);
    buttons->addWidget(BtnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(STtext);
    column->addWidget(Epath);
    column->addLayout(buttons);
    connect(BtnCopy, &QPushButton::clicked, this, &THelpPathDialog::BtnCopyClick);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void THelpPathDialog::BtnCopyClick() {
    QGuiApplication::clipboard()->setText(Epath->text());
}
