// The status bar's texts: the five fixed panels, the message panel, and the history of this
// run's messages behind it (View > "Messages...", or a click on the panel).
#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>

#include "app/main_form.h"
#include "forms/messages_form.h"

void TMForm::ShowStatus(int panel, const QString& text) {
    StatusPanels[panel]->setText(text);
}

// A message longer than the panel is cut at the window's edge; its tooltip holds it whole.
void TMForm::ShowMessagePanel() {
    const QString text = Messages.text();
    StatusMessage->setText(text);
    const QString more = QStringLiteral("Click: all messages of this run, with their times.");
    StatusMessage->setToolTip(text.trimmed().isEmpty() ? more : text.trimmed() + "\n\n" + more);
}

void TMForm::ShowMessage(const QString& text) {
    Messages.note(text);
    RecordMessage(text);
    ShowMessagePanel();
}

void TMForm::RaiseFault(MessagePanel::Fault fault, const QString& text) {
    Messages.raise(fault, text);
    RecordMessage(text);
    ShowMessagePanel();
}

void TMForm::EndFault(MessagePanel::Fault fault) {
    Messages.clear(fault);
    ShowMessagePanel();
}

void TMForm::RecordMessage(const QString& text) {
    History.add(text, QDateTime::currentDateTime());
    if (MessagesForm->isVisible()) MessagesForm->SetLines(History.lines());
}

void TMForm::CreateMessagesWindow() {
    MessagesForm = new TMessagesForm(this);
    connect(MMmessages, &QAction::triggered, this, &TMForm::MMmessagesClick);
    StatusMessage->setCursor(Qt::PointingHandCursor);
    StatusMessage->installEventFilter(this);
}

// Placed the first time as the other auxiliary windows are: beside the main window, or over
// its charts, never over its controls.
void TMForm::MMmessagesClick() {
    MessagesForm->SetLines(History.lines());
    if (!messages_placed_) PlaceAuxWindow(MessagesForm);
    messages_placed_ = true;
    ShowInFront(MessagesForm);
}

bool TMForm::MessagePanelClicked(QObject* watched, QEvent* event) const {
    if (watched != StatusMessage || event->type() != QEvent::MouseButtonRelease) return false;
    return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}
