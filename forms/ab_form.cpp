/*
 * Builds a frameless dialog from fixed pixel geometry and turns mouse and key events into closing
 * it or opening a link. The constructor creates the controls first, because route_mouse stores
 * their pointers and anchor_controls reads their geometry. The form is the event filter of the
 * routed controls and, once shown, of its platform window: eventFilter hands that window's key
 * presses to FormKeyPress and the rest to dispatch_mouse, which finds the handler in routes_.
 */
#include "forms/ab_form.h"

#include "forms/anchors.h"
#include "forms/aux_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QWindow>
#include <qdrawutil.h>

TAForm* AForm = nullptr;

namespace {

// The two panels of build_controls fill this exactly: 153 + 406 = 559 wide and 135 high.
constexpr QSize client_size(559, 135);
constexpr QColor link_blue(0x00, 0x00, 0xDD);
constexpr Qt::Alignment top_left = Qt::AlignLeft | Qt::AlignTop;

// A panel with a raised outer bevel, a border of three pixels in the face colour and a
// sunken inner bevel.
class Bevel_panel : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        // The inner bevel starts 1 + 3 = 4 pixels in from each edge. No fill brush is passed to
        // either call, so the area between and inside the bevels keeps the background already
        // there.
        constexpr int bevel = 1, inset = bevel + 3;
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), false, bevel);
        qDrawShadePanel(&painter, rect().adjusted(inset, inset, -inset, -inset), palette(), true,
                        bevel);
    }
};

QFont about_font(int pixel_size, bool bold = false, bool italic = false) {
    QFont font = window_font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// The parent owns the panel and deletes it, as with the bars and labels made below.
QFrame* make_panel(QWidget* parent, const char* name, QRect geometry) {
    QFrame* panel = new Bevel_panel(parent);
    panel->setObjectName(name);
    panel->setGeometry(geometry);
    return panel;
}

QFrame* make_bar(QWidget* parent, const char* name, QRect geometry) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(name);
    bar->setFrameShape(QFrame::HLine);
    bar->setFrameShadow(QFrame::Sunken);
    bar->setGeometry(geometry);
    // A click on a bar does nothing, so it must not reach the panel behind, which closes.
    bar->setAttribute(Qt::WA_NoMousePropagation);
    return bar;
}

QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QFont& font,
                   Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(alignment);
    return label;
}

// Labels sized by the design.
QLabel* fixed_label(QWidget* parent, const char* name, const QString& text, const QFont& font,
                    QRect geometry, Qt::Alignment alignment = top_left) {
    QLabel* label = make_label(parent, name, text, font, alignment);
    label->setGeometry(geometry);
    return label;
}

// Labels sized by their text.
QLabel* auto_label(QWidget* parent, const char* name, const QString& text, const QFont& font,
                   QPoint position) {
    QLabel* label = make_label(parent, name, text, font, top_left);
    label->move(position);
    // The size is taken from the text and font as they are now, so both must be set before this
    // call; a later change of either needs another adjustSize.
    label->adjustSize();
    return label;
}

QLabel* link_label(QLabel* label) {
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Qt delivers a release to the control that was pressed; it is a click when it is the left
// button and the pointer is still on that control.
bool is_click(const QWidget& control, const QMouseEvent& release) {
    // Both position() and rect() are in the control's own coordinates. For a label of 167 x 13
    // pixels, a release at (170, 5) is outside, since x may run from 0 to 166.
    return release.button() == Qt::LeftButton &&
           control.rect().contains(release.position().toPoint());
}

} // namespace

void about_link_hover(QLabel* label, bool on) {
    if (!label) return;
    QFont font = label->font();
    font.setUnderline(on);
    label->setFont(font);
    QPalette palette = label->palette();
    // Only the text colour changes in the copied palette. The colour for the normal look is read
    // from the application's palette at each call, so it follows a change of the system colours.
    palette.setColor(QPalette::WindowText,
                     on ? link_blue : QApplication::palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

TAForm::TAForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("AForm");
    setFont(window_font());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(client_size);
    build_controls();
    route_mouse();
    // Comes after resize and build_controls, because Anchors::add takes its margins from the sizes
    // the form, panels and labels have at that moment.
    anchor_controls();
    AForm = this;
}

TAForm::~TAForm() {
    // The test matters when a second box was built after this one: AForm then points to the newer
    // box and must not be cleared.
    if (AForm == this) AForm = nullptr;
}

void TAForm::build_controls() {
    Panel1 = make_panel(this, "Panel1", QRect(0, 0, 153, 135));
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    const QPixmap picture(about_picture);
    Image1->setPixmap(picture);
    // The label takes the picture's own size, so a different picture is neither scaled nor cropped
    // by the label, but it has to fit in the panel, which is 153 x 135.
    Image1->setGeometry(QRect(QPoint(10, 8), picture.size()));

    Panel2 = make_panel(this, "Panel2", QRect(153, 0, 406, 135));
    Label1 = fixed_label(Panel2, "Label1", "Vantor PSD regulator", about_font(21, true),
                         QRect(59, 10, 297, 25), Qt::AlignHCenter | Qt::AlignTop);
    Shape1 = make_bar(Panel2, "Shape1", QRect(11, 38, 385, 3));
    Label2 = fixed_label(Panel2, "Label2", QString(), window_font(), QRect(16, 45, 60, 14));
    Label8 = fixed_label(Panel2, "Label8", "V1.00", about_font(12, false, true),
                         QRect(172, 45, 49, 14), Qt::AlignHCenter | Qt::AlignTop);
    // The date ends where the bars end.
    Label3 = fixed_label(Panel2, "Label3", about_release_date, window_font(),
                         QRect(333, 45, 62, 14), Qt::AlignRight | Qt::AlignTop);
    Shape2 = make_bar(Panel2, "Shape2", QRect(11, 65, 385, 3));
    const QFont contact = about_font(12);
    Label4 = auto_label(Panel2, "Label4", "Author: ", contact, QPoint(16, 75));
    Label6 = auto_label(Panel2, "Label6", about_author, contact, QPoint(80, 75));
    Label5 = auto_label(Panel2, "Label5", "E-mail: ", contact, QPoint(16, 93));
    Label7 = link_label(auto_label(Panel2, "Label7", about_email, contact, QPoint(80, 93)));
    Label9 = auto_label(Panel2, "Label9", "www: ", contact, QPoint(16, 111));
    Label10 = link_label(
        fixed_label(Panel2, "Label10", about_site, window_font(), QRect(80, 112, 167, 13)));
}

void TAForm::route_mouse() {
    // Each pair of control and event type appears once, as dispatch_mouse stops at the first
    // match. A new control on a panel needs a release route here, or WA_NoMousePropagation as the
    // bars have; otherwise a click on it can pass to the panel behind and close the box.
    routes_ = {
        {Image1, QEvent::MouseButtonRelease, &TAForm::Image1Click},
        {Panel1, QEvent::MouseButtonRelease, &TAForm::Panel1Click},
        {Panel2, QEvent::MouseButtonRelease, &TAForm::Panel2Click},
        {Label1, QEvent::MouseButtonRelease, &TAForm::Label1Click},
        {Label2, QEvent::MouseButtonRelease, &TAForm::Label2Click},
        {Label8, QEvent::MouseButtonRelease, &TAForm::Label2Click},
        {Label3, QEvent::MouseButtonRelease, &TAForm::Label3Click},
        {Label4, QEvent::MouseButtonRelease, &TAForm::Label4Click},
        {Label5, QEvent::MouseButtonRelease, &TAForm::Label5Click},
        {Label9, QEvent::MouseButtonRelease, &TAForm::Label5Click},
        {Label6, QEvent::MouseButtonRelease, &TAForm::Label6Click},
        {Label7, QEvent::MouseButtonRelease, &TAForm::Label7Click},
        {Label10, QEvent::MouseButtonRelease, &TAForm::Label10Click},
        {Label7, QEvent::Enter, &TAForm::Label7MouseEnter},
        {Label7, QEvent::Leave, &TAForm::Label7MouseLeave},
        {Label10, QEvent::Enter, &TAForm::Label10MouseEnter},
        {Label10, QEvent::Leave, &TAForm::Label10MouseLeave},
    };
    // Label7 and Label10 have three routes each and so get the filter three times. Qt keeps a
    // single entry for it, so their handlers still run once per event.
    for (const Mouse_route& route : routes_)
        route.control->installEventFilter(this);
}

void TAForm::anchor_controls() {
    // The form owns this object and deletes it with itself, so no member holds it.
    auto* anchors = new Anchors(this);
    // Parents before their children: a child follows its parent's new size.
    const std::pair<QWidget*, unsigned> sides[] = {
        {Panel1, LEFT | TOP | BOTTOM}, {Panel2, ALL},           {Shape1, LEFT | TOP | RIGHT},
        {Shape2, LEFT | TOP | RIGHT},  {Label3, TOP | RIGHT},   {Label4, LEFT | BOTTOM},
        {Label6, LEFT | BOTTOM},       {Label5, LEFT | BOTTOM}, {Label7, LEFT | BOTTOM},
        {Label9, LEFT | BOTTOM},       {Label10, LEFT | BOTTOM}};
    // Example: Shape1 is 385 wide at x = 11 in a panel 406 wide, which leaves 10 on its right. If
    // the panel grows to 500, the bar becomes 500 - 11 - 10 = 479 wide.
    for (const auto& [control, anchored] : sides)
        anchors->add(control, anchored);
}

void TAForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The platform window exists from the first showing on; key presses reach it before
    // any control. Installing again is harmless (Qt keeps one entry per filter).
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
}

void TAForm::hideEvent(QHideEvent* event) {
    // A box closed with the mouse on a link gets no leave event; it reopens unhovered.
    Label7MouseLeave();
    Label10MouseLeave();
    QDialog::hideEvent(event);
}

bool TAForm::eventFilter(QObject* watched, QEvent* event) {
    // Only the platform window's key presses are taken here. Returning false for other keys lets
    // them go on to the control with the focus.
    if (event->type() == QEvent::KeyPress && watched == windowHandle())
        return FormKeyPress(*static_cast<QKeyEvent*>(event));
    return dispatch_mouse(watched, event);
}

// Events of a routed control stop there; a release that is not a click (another button, or
// the pointer dragged off) must not reach the panel behind either.
bool TAForm::dispatch_mouse(QObject* control, QEvent* event) {
    for (const Mouse_route& route : routes_) {
        if (route.control != control || route.event_type != event->type()) continue;
        // Enter and leave only set the link's look; false lets the label process them as well.
        if (event->type() != QEvent::MouseButtonRelease) {
            (this->*route.handler)();
            return false;
        }
        // The casts hold because the routed controls are widgets and the event type was just found
        // to be a mouse release.
        if (is_click(*static_cast<QWidget*>(control), *static_cast<QMouseEvent*>(event)))
            (this->*route.handler)();
        return true;
    }
    return false;
}

bool TAForm::FormKeyPress(const QKeyEvent& event) {
    if (event.key() != Qt::Key_Escape) return false;
    // Closing ends a running exec() and hides the box through hideEvent, which resets the links.
    close();
    return true;
}

// This handler and the eight after it just close the box. They run from dispatch_mouse, which
// touches no member after the call.
void TAForm::Image1Click() {
    close();
}
void TAForm::Panel1Click() {
    close();
}
void TAForm::Panel2Click() {
    close();
}
void TAForm::Label1Click() {
    close();
}
void TAForm::Label2Click() {
    close();
}
void TAForm::Label3Click() {
    close();
}
void TAForm::Label4Click() {
    close();
}
void TAForm::Label5Click() {
    close();
}
void TAForm::Label6Click() {
    close();
}

void TAForm::Label7Click() {
    // The address is the label's visible text, so a change of that text also changes the
    // recipient.
    QDesktopServices::openUrl(QUrl("mailto:" + Label7->text()));
}
void TAForm::Label10Click() {
    // Uses the constant and not the label's text, because the label shows only the site's name,
    // without the scheme and path the link needs.
    QDesktopServices::openUrl(QUrl(about_product_page));
}

void TAForm::Label7MouseEnter() {
    about_link_hover(Label7, true);
}
void TAForm::Label7MouseLeave() {
    about_link_hover(Label7, false);
}
void TAForm::Label10MouseEnter() {
    about_link_hover(Label10, true);
}
void TAForm::Label10MouseLeave() {
    about_link_hover(Label10, false);
}
