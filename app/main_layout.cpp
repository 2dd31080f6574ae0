// The main window's controls: fixed design geometry (client area 901 x 696) with anchors, in a
// scroll area for screens smaller than the design.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "app/main_form.h"
#include "control/tuning.h"
#include "forms/anchors.h"
#include "forms/aux_window.h"
#include "forms/elided_label.h"
#include "plot/chart_scale.h"
#include "plot/image_view.h"

namespace {

// 86 px wider and 20 px taller than the original 815 x 652, for the plots' scales, the rule
// row and the charts' time axes; low enough that the window with its menu, title bar and a
// task bar fits a 1024 x 768 screen.
constexpr int CLIENT_WIDTH = 901;
// Includes the status bar: CreateControls gives the client widget 672 - 19 = 653 px. The lowest
// group, GBarx, ends at 497 + 150 = 647, so 6 px stay free below it.
constexpr int CLIENT_HEIGHT = 672;
// Used twice: CreateStatusBar fixes the bar to it and CreateControls takes it off the client area.
// The two have to agree, or the design height no longer adds up.
constexpr int STATUS_HEIGHT = 19;
constexpr int TITLE_BAR = 30; // a window manager's, about
// With TITLE_BAR it makes the frame allowance of FitMinimumSize: 2 * 4 = 8 px across and 30 + 2 *
// 4 = 38 px down.
constexpr int FRAME_BORDER = 4;

// Base of the typed helpers below. The parent owns the widget, so nothing here is deleted by hand,
// and the geometry counts from the parent's top left corner. The object name is more than a label:
// number_field_name looks up the name of an edit to word its message.
template <class W> W* make(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

// A width of 0 lets the caption take the size of its text in the font in force at that moment,
// which is why CreateControls sets the window font before it makes a label.
QLabel* label(QWidget* parent, const QString& text, int x, int y, int width = 0) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    if (width > 0)
        l->resize(width, 13);
    else
        l->adjustSize();
    return l;
}

// Controls placed in the group count their coordinates from the group's corner, so moving a group
// moves its content with it.
QGroupBox* group(QWidget* parent, const char* name, const QString& title, QRect geometry) {
    auto* g = make<QGroupBox>(parent, name, geometry);
    g->setTitle(title);
    return g;
}

// Edits, buttons, check and radio buttons: a widget with its text.
template <class W>
W* with_text(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* widget = make<W>(parent, name, geometry);
    widget->setText(text);
    return widget;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return with_text<QLineEdit>(parent, name, text, geometry);
}

// A read-only edit on the face colour.
QLineEdit* readout(QWidget* parent, const char* name, QRect geometry, const QString& text = {}) {
    auto* e = edit(parent, name, text, geometry);
    // Read-only stops typing, while the mouse can still select the text; without a focus policy
    // the Tab key passes over the field.
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    // A line edit paints its background with the Base role, so that role gets the window colour.
    // The palette is a copy and has no effect until it is set back.
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
    return e;
}

// An edit with its up-down control: the spin box carries the up-down name, its line edit the
// edit name.
QSpinBox* spin(QWidget* parent, const char* ud_name, const char* edit_name, QLineEdit** edit,
               int min, int max, int value, QRect geometry, int step = 1) {
    auto* s = make<QSpinBox>(parent, ud_name, geometry);
    // The range has to come before the value. A new QSpinBox accepts 0 to 99 and clamps the rest,
    // so a start value of 4000 set first would end as 99.
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    // Shows 10000 with the locale's thousands separator. The line edit fetched next is the one the
    // spin box made for itself: the box owns it, and the caller's pointer lives no longer than the
    // box.
    s->setGroupSeparatorShown(true);
    *edit = s->findChild<QLineEdit*>();
    (*edit)->setObjectName(edit_name);
    return s;
}

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, int index,
                 bool editable, QRect geometry) {
    auto* c = make<QComboBox>(parent, name, geometry);
    c->setEditable(editable);
    c->addItems(items);
    // Adding items to an empty list makes the first one current, so the wanted index is set after
    // them. For an empty list the callers pass -1, which selects nothing.
    c->setCurrentIndex(index);
    return c;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text, bool on, QRect geometry) {
    auto* c = with_text<QCheckBox>(parent, name, text, geometry);
    // Runs no handler: ConnectHandlers needs the finished widgets, so the start states are set
    // before a signal is connected.
    c->setChecked(on);
    return c;
}

QRadioButton* radio(QWidget* parent, const char* name, const QString& text, int y) {
    // Radio buttons with the same parent exclude one another. The five modes share GroupBox2, so
    // checking one clears the other four without further code.
    return with_text<QRadioButton>(parent, name, text, {10, y, 140, 17});
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    return with_text<QPushButton>(parent, name, text, geometry);
}

// A speed button that stays down until clicked again; down, it takes the selection colours
// (button_style_sheet), so its state reads at a glance.
QToolButton* toggle(QWidget* parent, const char* name, const QString& text, bool down,
                    QRect geometry) {
    auto* b = with_text<QToolButton>(parent, name, text, geometry);
    // Has to precede setChecked, which a button that is not checkable ignores; a toggle meant to
    // start down would come up released.
    b->setCheckable(true);
    b->setChecked(down);
    return b;
}

TImage* image(QWidget* parent, const char* name, QRect geometry) {
    auto* i = make<TImage>(parent, name, geometry);
    // The plots are stretched by their anchors; the minimum keeps a small window from squeezing
    // one to nothing, since setGeometry does not go below it.
    i->setMinimumSize(64, 32);
    return i;
}

// A model coefficient: centred on the tooltip colour in a flat frame.
QLabel* coefficient(QWidget* parent, const char* name, int x, int y) {
    auto* l = make<QLabel>(parent, name, {x, y, 58, 17});
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    // A label does not fill its background by itself. Without this the Window colour set below
    // would not show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
    l->setPalette(p);
    return l;
}

QLabel* panel(QStatusBar* bar, int width, const QString& text, bool raised) {
    auto* l = new Elided_label(text, bar);
    // The caller fixes the width, so a longer text is cut to the panel instead of pushing its
    // neighbours. Raised panels are centred captions, sunken ones hold values.
    l->setFixedWidth(width);
    l->setFrameStyle(QFrame::Panel | (raised ? QFrame::Raised : QFrame::Sunken));
    if (raised) l->setAlignment(Qt::AlignCenter);
    bar->addWidget(l);
    return l;
}

// A scale beside `image`, a few pixels longer at both ends for the end labels.
TScale* scale(QWidget* parent, const char* name, TImage* image, TScale::Edge edge,
              const QString& unit, QRect geometry) {
    // Scales at the side start 6 px above the image and end 6 px below it: ScaleLevel spans 12 to
    // 127 beside ImgEnc at 18 to 121. Scales below take the image's own left edge and width. Move
    // an image and its scales have to be moved by hand.
    auto* s = new TScale(parent, name, image, edge, unit);
    s->setGeometry(geometry);
    return s;
}

// Shared by the speed and duty lists. MirrorRateList copies the index from one to the other, which
// holds only while both have the same items in the same order.
const QStringList RATE_ITEMS{"1x", "2x", "3x", "4x"};

} // namespace

// Builds the window from the outside in: font, scroll area, groups, status bar, menu, and last the
// size. It has to run before ConnectHandlers, which uses the pointers set here. The groups are
// independent of one another, but FitMinimumSize needs the menu bar.
void TMForm::CreateControls() {
    const QFont font = window_font();
    setFont(font);
    LegendFont = font;
    LegendFont.setBold(true);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    // 901 x 653, the area that the groups' coordinates are laid out for.
    client->resize(CLIENT_WIDTH, CLIENT_HEIGHT - STATUS_HEIGHT);
    // Together with setWidgetResizable below this gives both behaviours: the client grows with the
    // window, so the anchors have room to share out, but it stops shrinking at the design size,
    // and from there the scroll bars appear.
    client->setMinimumSize(client->size());
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName("ClientScroll");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus); // the controls inside take the focus
    scroller->setWidgetResizable(true);
    // Hands the client over to the scroll area, which becomes its parent and deletes it.
    scroller->setWidget(client);
    setCentralWidget(scroller);
    auto* anchors = new Anchors(this);

    Bevel6 = make<QFrame>(client, "Bevel6", {0, 0, CLIENT_WIDTH, 2});
    Bevel6->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    anchors->add(Bevel6, LEFT | TOP | RIGHT);

    // Two columns: the left groups span x 8 to 321, the plots start at 327, and GBarx runs below
    // both. Of the groups only GBspd is anchored on four sides, so it takes the extra height; GBin
    // keeps to the top, and GBduty, GroupBox2 and GBarx keep to the bottom.
    CreateDeviceGroup(client, anchors);
    CreateStartButtons(client, anchors);
    CreateRegulatorGroup(client, anchors);
    CreateWaveGroup(client, anchors);
    CreateSpeedGroup(client, anchors);
    CreateDutyGroup(client, anchors);
    CreateModelGroup(client, anchors);
    CreateStatusBar();
    CreateMenu();

    // One dialog serves the three plots: the double-click handlers of ImgEnc, ImgSpd and ImgDuty
    // pass it to graph_export_bitmap, so it is set up once here.
    OD1 = new QFileDialog(this);
    OD1->setObjectName("OD1");
    graph_export_dialog_setup(OD1);

    // Placed after the groups, which create the scales.
    SetScaleAxes();

    // Comes after CreateMenu because it reads the size hint of MM. The window then opens at the
    // smallest size it may have.
    FitMinimumSize();
    resize(minimumSize());
}

// The design size where the screen holds it; on a smaller screen (or a larger scale) the
// window fits the screen and its controls scroll, so none is out of reach.
void TMForm::FitMinimumSize() {
    // CLIENT_HEIGHT already counts the status bar, so the menu bar is the one height to add.
    const QSize design(CLIENT_WIDTH, MM->sizeHint().height() + CLIENT_HEIGHT);
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        // Without a screen there is nothing to fit into, so the design size stands.
        setMinimumSize(design);
        return;
    }
    // before the window is shown its frame is unknown: about a title bar and thin borders
    const QSize frame(2 * FRAME_BORDER, TITLE_BAR + 2 * FRAME_BORDER);
    const QSize room = screen->availableGeometry().size() - frame;
    // Example with a 21 px menu bar and 1024 x 728 available: the design is 901 x 693 and the room
    // 1016 x 690. 693 exceeds 690, so a 17 px scroll bar widens the wish to 918, and the minimum
    // becomes 918 x 690.
    QSize wanted = design;
    // a vertical scroll bar takes its width beside the controls, not from them
    if (design.height() > room.height())
        wanted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Width and height are capped separately, so the width added for the scroll bar is dropped
    // again where the screen is too narrow for it.
    setMinimumSize(wanted.boundedTo(room));
}

// Audio device config.
void TMForm::CreateDeviceGroup(QWidget* client, Anchors* anchors) {
    GroupBox1 = group(client, "GroupBox1", " Audio device config: ", {8, 8, 313, 156});
    label(GroupBox1, "Input device:", 10, 20);
    // Both device lists start empty, hence index -1.
    CBinDevs = combo(GroupBox1, "CBinDevs", {}, -1, true, {10, 35, 293, 21});
    label(GroupBox1, "Output device:", 10, 64);
    CBoutDevs = combo(GroupBox1, "CBoutDevs", {}, -1, true, {10, 79, 293, 21});
    label(GroupBox1, "Input buffer T [ms]:", 10, 112);
    UDper = spin(GroupBox1, "UDper", "Eper", &Eper, 20, 10000, 70, {10, 127, 95, 21});
    label(GroupBox1, "Output delay [ms]:", 110, 112);
    UDodel = spin(GroupBox1, "UDodel", "Eodel", &Eodel, 0, 10000, 20, {110, 127, 95, 21});
    label(GroupBox1, "Sampling rate [Hz]:", 210, 112);
    // The start index below counts positions in this list: 6 is "48 kHz". A rate inserted before
    // it would shift the default.
    QStringList rates;
    for (const char* text : {"8 kHz", "11.025 kHz", "16 kHz", "22.050 kHz", "32 kHz", "44.100 kHz",
                             "48 kHz", "96 kHz", "192 kHz"})
        rates << text;
    CBsrate = combo(GroupBox1, "CBsrate", rates, 6, true, {210, 127, 93, 21});
    anchors->add(GroupBox1, LEFT | TOP);
}

// Start/Stop and REC, between the two left groups.
void TMForm::CreateStartButtons(QWidget* client, Anchors* anchors) {
    BtnGo = button(client, "BtnGo", "Start", {8, 172, 224, 25});
    // F5 from any of the program's windows; a click, so Start and Stop run as from the mouse.
    auto* start_key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    start_key->setObjectName("StartKey");
    start_key->setContext(Qt::ApplicationShortcut);
    // click() does nothing while the button is disabled, so the key obeys the same lock as the
    // mouse.
    connect(start_key, &QShortcut::activated, BtnGo, &QPushButton::click);
    CBrec = toggle(client, "CBrec", "REC", false, {238, 172, 83, 25});
    anchors->add(BtnGo, LEFT | TOP);
    anchors->add(CBrec, LEFT | TOP);
}

// Regulator setup, with the set-point generator's timer.
void TMForm::CreateRegulatorGroup(QWidget* client, Anchors* anchors) {
    GroupBox2 = group(client, "GroupBox2", " Regulator setup: ", {8, 218, 313, 274});
    // The three helpers place their controls in GroupBox2, so the group has to exist first.
    CreateModeButtons();
    CreateSetPointControls();
    CreateRegulatorFields();
    anchors->add(GroupBox2, LEFT | BOTTOM);

    // Created idle: no interval is set and it is not started here. ConnectHandlers ties its
    // timeout to TimerPulserTimer.
    TimerPulser = new QTimer(this);
    TimerPulser->setObjectName("TimerPulser");
}

// The operating modes and the generator's period and peak-to-peak.
void TMForm::CreateModeButtons() {
    RBman = radio(GroupBox2, "RBman", "Manual mode", 18);
    // Set before the handlers are connected, so RBmanClick does not run for it.
    RBman->setChecked(true);
    RBauto = radio(GroupBox2, "RBauto", "Auto mode", 36);
    RBautoP = radio(GroupBox2, "RBautoP", "Auto mode - pulser", 54);
    RBautoS = radio(GroupBox2, "RBautoS", "Auto mode - stepper", 72);
    RBautoR = radio(GroupBox2, "RBautoR", "Auto mode - random", 90);
    label(GroupBox2, "Pulse T [ms]:", 160, 20);
    UDregPper = spin(GroupBox2, "UDregPper", "EregPper", &EregPper, 200, 32767, 4000,
                     {160, 35, 70, 21}, 100);
    label(GroupBox2, "pk-pk [Hz]:", 236, 20);
    // The arrows step from the value in the field, not to round hundreds: from 20 up to 120 and
    // 220, and from 20 down to the limit 0.
    UdregPpkpk = spin(GroupBox2, "UdregPpkpk", "EregPpkpk", &EregPpkpk, 0, 32767, 20,
                      {236, 35, 67, 21}, 100);
}

// The set-point: the bar, the w in force beside it, and the entry.
void TMForm::CreateSetPointControls() {
    label(GroupBox2, "Desired freq 'w' [Hz]:", 10, 116);
    SBtest = make<QScrollBar>(GroupBox2, "SBtest", {10, 131, 231, 17});
    SBtest->setOrientation(Qt::Horizontal);
    // The limits EspdMaxChange would set for the start values: UDspdMax is 50 and "Bidirect" is
    // off, so 0 to 50. Change one of those defaults and this range has to follow.
    SBtest->setRange(0, 50);
    // With a page step of 0, a page move leaves the set-point where it is.
    SBtest->setPageStep(0);
    SBtest->setValue(25);
    // It takes the focus; Right/Up and the wheel turned up raise the set-point.
    SBtest->setFocusPolicy(Qt::StrongFocus);
    // A QScrollBar, unlike a plain slider, starts with inverted controls, so this has to be
    // cleared explicitly.
    SBtest->setInvertedControls(false);
    STw = make<QLabel>(GroupBox2, "STw", {245, 131, 58, 17});
    STw->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    STw->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label(GroupBox2, "Desired freq 'w' [Hz] (press ENTER):", 10, 161);
    // Its valueChanged signal has no slot in ConnectHandlers. The number goes through
    // EmanwKeyPress, which eventFilter calls for Enter, so the arrows alone send nothing.
    Udmanw = spin(GroupBox2, "Udmanw", "Emanw", &Emanw, 0, 100, 50, {228, 157, 75, 21});
}

// The regulator's parameters, two rows of three.
void TMForm::CreateRegulatorFields() {
    // A table instead of six blocks. Each entry holds the address of the member pointer, so the
    // loop can store the new edit in it. The order is the layout: k, Ti, Td above beta, Tt, N. The
    // names have to match the keys in number_field_name, or a message shows the raw object name.
    const struct {
        QLineEdit** edit;
        const char* name;
        const char* caption;
        const char* text;
    } regulator[6] = {
        {&EregSk, "EregSk", "k [-]:", "0.022"},    {&EregSti, "EregSti", "Ti [s]:", "0.6"},
        {&EregStd, "EregStd", "Td [s]:", "0.025"}, {&EregSbeta, "EregSbeta", "beta [-]:", "1"},
        {&EregStt, "EregStt", "Tt [s]:", "0.1"},   {&EregSn, "EregSn", "N:", "1"}};
    for (int i = 0; i < 6; ++i) {
        // For i = 4, the Tt field: x = 10 + 100 * 1 = 110 and y = 186 + 42 * 1 = 228, with the
        // edit 15 px lower at 243.
        const int x = 10 + 100 * (i % 3), y = 186 + 42 * (i / 3);
        label(GroupBox2, regulator[i].caption, x, y);
        *regulator[i].edit =
            edit(GroupBox2, regulator[i].name, regulator[i].text, {x, y + 15, 93, 21});
    }
}

// Encoder wave.
void TMForm::CreateWaveGroup(QWidget* client, Anchors* anchors) {
    GBin = group(client, "GBin", " Encoder wave: ", {327, 8, 566, 145});
    label(GBin, "Freq. [Hz]:", 8, 18);
    Efreq = readout(GBin, "Efreq", {8, 33, 72, 21});
    label(GBin, "Freq [rpm]:", 86, 18);
    Erpm = readout(GBin, "Erpm", {86, 33, 72, 21});
    label(GBin, "Pulses [1/rev]:", 8, 62);
    UDppr = spin(GBin, "UDppr", "Eppr", &Eppr, 1, 1024, 24, {8, 77, 72, 21});
    label(GBin, "Scale:", 86, 62);
    // Index 3 starts at "100 %". A change of the item repaints ScaleTime through the connection in
    // ConnectHandlers.
    CBscale = combo(GBin, "CBscale", {"10 %", "20 %", "50 %", "100 %"}, 3, false, {86, 77, 72, 21});
    STsignal = make<QLabel>(GBin, "STsignal", {8, 102, 156, 36});
    STsignal->setToolTip("What the decoder measures of each track, in 8-bit steps: the swing\n"
                         "around the middle (+-) and the noise. Aim for a swing of 30 to 110\n"
                         "with the noise below a tenth of it; below 6 it cannot be read.");
    ImgEnc = image(GBin, "ImgEnc", {194, 18, 364, 103});
    // The plot follows all four sides of GBin, but GBin itself is anchored left, top and right, so
    // in practice the plot gets wider and not taller.
    anchors->add(ImgEnc, ALL);
    ScaleLevel = scale(GBin, "ScaleLevel", ImgEnc, TScale::LEFT_OF, "", {166, 12, 28, 115});
    anchors->add(ScaleLevel, LEFT | TOP | BOTTOM);
    ScaleTime = scale(GBin, "ScaleTime", ImgEnc, TScale::BELOW, "ms", {194, 121, 364, 16});
    anchors->add(ScaleTime, LEFT | RIGHT | BOTTOM);
    anchors->add(GBin, LEFT | TOP | RIGHT);
}

// Speed.
void TMForm::CreateSpeedGroup(QWidget* client, Anchors* anchors) {
    GBspd = group(client, "GBspd", " Speed: ", {327, 159, 566, 160});
    label(GBspd, "Range:", 8, 18);
    // A new range goes through EspdMaxChange, which also moves the limits of SBtest; the set-point
    // bar and the speed chart therefore share this number.
    UDspdMax = spin(GBspd, "UDspdMax", "EspdMax", &EspdMax, 1, 10000, 50, {8, 33, 72, 21});
    CBspdSym = check(GBspd, "CBspdSym", "Bidirect", false, {8, 62, 72, 17});
    label(GBspd, "Update rate:", 8, 88);
    CBspdRate = combo(GBspd, "CBspdRate", RATE_ITEMS, 0, false, {8, 103, 72, 21});
    ImgSpd = image(GBspd, "ImgSpd", {128, 18, 384, 118});
    anchors->add(ImgSpd, ALL);
    ScaleSpd = scale(GBspd, "ScaleSpd", ImgSpd, TScale::LEFT_OF, "rev/s", {88, 12, 40, 130});
    anchors->add(ScaleSpd, LEFT | TOP | BOTTOM);
    // A second reading of the same plot: 1 rev/s is 60 rpm. Since it hangs on the right edge, it
    // is anchored there and moves as the image widens.
    ScaleRpm = scale(GBspd, "ScaleRpm", ImgSpd, TScale::RIGHT_OF, "rpm", {512, 12, 46, 130});
    anchors->add(ScaleRpm, TOP | RIGHT | BOTTOM);
    ScaleSpdTime = scale(GBspd, "ScaleSpdTime", ImgSpd, TScale::BELOW, "s", {128, 136, 384, 16});
    anchors->add(ScaleSpdTime, LEFT | RIGHT | BOTTOM);
    anchors->add(GBspd, ALL);
}

// PWM.
void TMForm::CreateDutyGroup(QWidget* client, Anchors* anchors) {
    GBduty = group(client, "GBduty", " PWM: ", {327, 325, 567, 167});
    label(GBduty, "Duty [%]:", 8, 18);
    // The start text agrees with the two controls below: UDnpwm is 50, and TBpwm at position 50
    // means a duty of 100 - 50 = 50.
    Eduty = readout(GBduty, "Eduty", {8, 33, 72, 21}, "50");
    label(GBduty, "Duty [%]:", 86, 18);
    // Takes effect on Enter through EnpwmKeyPress; ConnectHandlers gives its value change no slot.
    UDnpwm = spin(GBduty, "UDnpwm", "Enpwm", &Enpwm, 0, 100, 50, {86, 33, 60, 21});
    label(GBduty, "Freq [Hz]:", 8, 62);
    UDfreq = spin(GBduty, "UDfreq", "Epfreq", &Epfreq, 10, 10000, 480, {8, 77, 72, 21});
    label(GBduty, "Limit:", 86, 62);
    Exlim = readout(GBduty, "Exlim", {86, 77, 60, 21});
    label(GBduty, "Update rate:", 8, 106);
    CBdutyRate = combo(GBduty, "CBdutyRate", RATE_ITEMS, 0, false, {8, 121, 72, 21});
    CBinv = check(GBduty, "CBinv", "Invert", false, {86, 123, 60, 17});
    TBpwm = make<QSlider>(GBduty, "TBpwm", {150, 14, 30, 148});
    TBpwm->setOrientation(Qt::Vertical);
    TBpwm->setInvertedAppearance(true); // 0 at the top, as the duty is 100 - position
    // Goes with the inverted appearance. Page Up now lowers the position, which moves the handle
    // up and raises the duty: position 30 stands for 70 %.
    TBpwm->setInvertedControls(true);
    TBpwm->setRange(0, 100);
    TBpwm->setValue(50);
    TBpwm->setTickPosition(QSlider::TicksBothSides);
    TBpwm->setTickInterval(10);
    ImgDuty = image(GBduty, "ImgDuty", {212, 18, 347, 125});
    anchors->add(ImgDuty, ALL);
    ScaleDuty = scale(GBduty, "ScaleDuty", ImgDuty, TScale::LEFT_OF, "%", {184, 12, 28, 137});
    anchors->add(ScaleDuty, LEFT | TOP | BOTTOM);
    ScaleDutyTime =
        scale(GBduty, "ScaleDutyTime", ImgDuty, TScale::BELOW, "s", {212, 143, 347, 16});
    anchors->add(ScaleDutyTime, LEFT | RIGHT | BOTTOM);
    anchors->add(GBduty, LEFT | RIGHT | BOTTOM);
}

// Neuro-ARX system model: the coefficients read as a fraction, the learning settings,
// and the tuning rows Kkrit * zn_k = K, Tkrit * zn_Ti = Ti, Tkrit * zn_Td = Td.
void TMForm::CreateModelGroup(QWidget* client, Anchors* anchors) {
    // The blanks at the start of the title leave room for CBarxEnab, which sits on the title line
    // at x 10 and is 16 px wide. It is a separate check box, not the group's own, so clearing it
    // does not disable the controls in the group.
    GBarx = group(client, "GBarx", "        Neuro-ARX system model:", {8, 497, 886, 150});
    CBarxEnab = check(GBarx, "CBarxEnab", "", true, {10, 0, 16, 16});
    CreateModelFraction();
    CreateLearningFields();
    CreateTuningFields();
    anchors->add(GBarx, LEFT | BOTTOM);
}

// The model as a fraction of powers of z^-1, and its four buttons.
void TMForm::CreateModelFraction() {
    // One row of the fraction: three coefficients, each followed by its power of z^-1.
    const auto coefficient_row = [this](int y, std::array<QLabel**, 3> labels,
                                        std::array<const char*, 3> names) {
        // The last power has no "+", as it ends the sum.
        const char* const powers[3] = {"*z^-1 +", "*z^-2 +", "*z^-3"};
        for (int i = 0; i < 3; ++i) {
            *labels[i] = coefficient(GBarx, names[i], 38 + 102 * i, y);
            // For i = 1 the coefficient spans 140 to 198 and its power starts at 200. The labels
            // arrive as addresses of the member pointers, so the assignment above fills STarxB1 to
            // STarxA3 although the array is passed by value.
            label(GBarx, powers[i], 98 + 102 * i, y + 2);
        }
    };
    coefficient_row(20, {&STarxB1, &STarxB2, &STarxB3}, {"STarxB1", "STarxB2", "STarxB3"});
    // The fraction bar is a 1 px high frame filled with black, so it needs the automatic
    // background fill to be seen.
    Shape1 = make<QFrame>(GBarx, "Shape1", {10, 42, 322, 1});
    Shape1->setAutoFillBackground(true);
    QPalette line = Shape1->palette();
    line.setColor(QPalette::Window, Qt::black);
    Shape1->setPalette(line);
    // The leading 1 of the denominator is fixed text; the row beside it holds the coefficients
    // from z^-1 on.
    label(GBarx, "1  +", 12, 48);
    coefficient_row(46, {&STarxA1, &STarxA2, &STarxA3}, {"STarxA1", "STarxA2", "STarxA3"});
    BtnArxRst = button(GBarx, "BtnArxRst", "Reset ARX model", {10, 70, 160, 23});
    // Two buttons carry this caption and differ in the form they copy: this one calls
    // CopyModelText(1), BtnArxClip below calls CopyModelText(0).
    BtnArxClipTf = button(GBarx, "BtnArxClipTf", "Copy to clipboard", {174, 70, 160, 23});
    BtnArxTrace = toggle(GBarx, "BtnArxTrace", "Show prediction", true, {10, 95, 160, 23});
    BtnArxClip = button(GBarx, "BtnArxClip", "Copy to clipboard", {174, 95, 160, 23});
}

// The model's learning settings.
void TMForm::CreateLearningFields() {
    label(GBarx, "Patterns:", 346, 18);
    // A new count is passed to arx_setup on Enter, in EarxSnKeyPress; stepping with the arrows
    // does not call it.
    UDarxSn = spin(GBarx, "UDarxSn", "EarxSn", &EarxSn, 10, 1024, 200, {346, 33, 70, 21});
    label(GBarx, "Max cycles:", 422, 18);
    // Applied together with the max error: Enter in either field runs ApplyLearningParams, which
    // sends both.
    UDarxLrnC = spin(GBarx, "UDarxLrnC", "EarxLrnC", &EarxLrnC, 1, 1024, 50, {422, 33, 70, 21});
    label(GBarx, "Max error:", 346, 62);
    // Starts at the lower limit of ReadMaxError, so a smaller entry such as 0.0005 comes back as
    // 0.001.
    EarxLrnE = edit(GBarx, "EarxLrnE", "0.001", {346, 77, 70, 21});
    label(GBarx, "Filter periods:", 422, 62);
    // Unlike the two spin boxes above, this one acts at once, since its valueChanged is connected
    // to EarxFpChange.
    UDarxFp = spin(GBarx, "UDarxFp", "EarxFp", &EarxFp, 1, 1024, 40, {422, 77, 70, 21});
}

// Tuning from the critical point: the rows, the tuning buttons and the rule list.
void TMForm::CreateTuningFields() {
    label(GBarx, "Kkrit [-]:", 502, 20);
    EarxKk = readout(GBarx, "EarxKk", {554, 17, 58, 21});
    // Stands between the second and third row because both Ti and Td are multiples of Tkrit. With
    // Kkrit 2 and Tkrit 0.8 s the start factors read K = 0.6, Ti = 0.8 s and Td = 0.1 s.
    label(GBarx, "Tkrit [s]:", 502, 55);
    EarxTk = readout(GBarx, "EarxTk", {554, 52, 58, 21});
    const struct {
        QLineEdit** zn_edit;
        const char* zn_name;
        const char* zn_text;
        QLineEdit** result;
        const char* result_name;
        const char* result_caption;
    } tuning[3] = {{&EznCk, "EznCk", "0.3", &EarxK, "EarxK", "= K [-]:"},
                   {&EznCti, "EznCti", "1.0", &EarxTi, "EarxTi", "= Ti [s]:"},
                   {&EznCtd, "EznCtd", "0.125", &EarxTd, "EarxTd", "= Td [s]:"}};
    for (int row = 0; row < 3; ++row) {
        // Rows lie 23 px apart, at 17, 40 and 63. The factor can be edited, while the product at
        // the end of the row is a readout.
        const int y = 17 + 23 * row;
        label(GBarx, "*", 617, y + 3);
        *tuning[row].zn_edit =
            edit(GBarx, tuning[row].zn_name, tuning[row].zn_text, {626, y, 48, 21});
        label(GBarx, tuning[row].result_caption, 680, y + 3);
        *tuning[row].result = readout(GBarx, tuning[row].result_name, {732, y, 58, 21});
    }
    BtnAutoTune = button(GBarx, "BtnAutoTune", "Auto-tune (once)", {502, 92, 140, 23});
    BtnAdaptive = toggle(GBarx, "BtnAdaptive", "Adaptive-tune", false, {650, 92, 140, 23});
    BtnOptTune = button(GBarx, "BtnOptTune", "Auto-tune (optimal)", {502, 120, 140, 23});
    label(GBarx, "Rule:", 650, 124);
    QStringList rules;
    // The list position is the rule's index: CBznRuleActivated uses it directly in TUNING_RULES,
    // so the table has to come first and in its own order.
    for (const Tuning_rule& rule : TUNING_RULES)
        rules << rule.name;
    // These two have no entry in the table, and CBznRuleActivated leaves the factors alone for
    // them. Their positions have to agree with RULE_CUSTOM and RULE_OPTIMAL, which the handlers
    // compare with or select.
    rules << "Custom" << "Optimal";
    CBznRule = combo(GBarx, "CBznRule", rules, 0, false, {684, 121, 106, 21});
}

// The five specified panels, then the message panel taking the rest.
void TMForm::CreateStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(STATUS_HEIGHT);
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    // A braced list is evaluated from left to right, so the panels are added to the bar in the
    // order written. Their widths sum to 65 + 200 + 90 + 130 + 200 = 685 of the 901 px design
    // width.
    StatusPanels = {panel(StatusBar1, 65, "STATUS:", true), panel(StatusBar1, 200, "", false),
                    panel(StatusBar1, 90, "ARX MODEL:", true),
                    panel(StatusBar1, 130, " SD cycles:", false),
                    panel(StatusBar1, 200, " SD error:", false)};
    for (int i = 0; i < 5; ++i)
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusMessage = new Elided_label(StatusBar1);
    StatusMessage->setObjectName("StatusMessage");
    StatusMessage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The stretch of 1 gives this label the room the fixed panels leave; they were added with
    // none.
    StatusBar1->addWidget(StatusMessage, 1);
}

// Mnemonics (Alt+letter) underline a letter; the captions' text stays as designed.
void TMForm::CreateMenu() {
    // The window makes the bar at the first call of menuBar() and owns it.
    MM = menuBar();
    MM->setObjectName("MM");
    // Mnemonics (Alt+letter) underline a letter; the captions' text stays as designed.
    MMexit = MM->addAction("E&xit");
    MMexit->setObjectName("MMexit");
    MMexit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    QMenu* view = MM->addMenu("&View");
    MMmpzmap = view->addAction("ARX model poles/zeros");
    MMmpzmap->setObjectName("MMmpzmap");
    // Alt+P, Alt+S and Alt+C work without opening the menu. They must stay clear of the bar's own
    // mnemonics, Alt+X, Alt+V and Alt+H, as a key claimed twice is ambiguous and triggers neither
    // action.
    MMmpzmap->setShortcut(QKeySequence(Qt::ALT | Qt::Key_P));
    MMarxStep = view->addAction("ARX model step response");
    MMarxStep->setObjectName("MMarxStep");
    MMarxStep->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    view->addSeparator();
    MMcpoles = view->addAction("Critical poles");
    MMcpoles->setObjectName("MMcpoles");
    MMcpoles->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    MMfreq = view->addAction("Frequency response...");
    MMfreq->setObjectName("MMfreq");
    view->addSeparator();
    MMsim = view->addAction("Simulator...");
    MMsim->setObjectName("MMsim");
    view->addSeparator();
    MMmessages = view->addAction("Messages...");
    MMmessages->setObjectName("MMmessages");
    QMenu* help = MM->addMenu("&Help");
    const QIcon help_icon = style()->standardIcon(QStyle::SP_DialogHelpButton);
    MMabout = help->addAction(help_icon, "About");
    MMabout->setObjectName("MMabout");
    MMhelp = help->addAction(help_icon, "Help");
    MMhelp->setObjectName("MMhelp");
    MMhelp->setShortcut(QKeySequence(Qt::Key_F1));
    // F10 opens the menu bar at its first menu, as Windows programs do.
    auto* menu_key = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menu_key->setObjectName("MenuKey");
    // "Exit" stands first on the bar but is a plain action without a menu, so View is the one to
    // open. MM is the context of the connection, which therefore ends with the menu bar that owns
    // the captured menu.
    connect(menu_key, &QShortcut::activated, MM,
            [this, view] { MM->setActiveAction(view->menuAction()); });
}

// The choice of signal decides whether code can trigger a handler. valueChanged, toggled and
// currentIndexChanged also fire for a value set from code; clicked, activated and textEdited fire
// for the user's action. Swapping one for another changes what happens when settings are loaded.
void TMForm::ConnectHandlers() {
    // The three share a handler that passes on UDppr alone; a change of the buffer period or the
    // output delay just sends the same pulse count again.
    for (QSpinBox* s : {UDper, UDodel, UDppr})
        connect(s, &QSpinBox::valueChanged, this, &TMForm::EpprChange);
    connect(UDregPper, &QSpinBox::valueChanged, this, &TMForm::EregPperChange);
    connect(UDarxFp, &QSpinBox::valueChanged, this, &TMForm::EarxFpChange);
    connect(UDfreq, &QSpinBox::valueChanged, this, &TMForm::EpfreqChange);
    connect(UDspdMax, &QSpinBox::valueChanged, this, &TMForm::EspdMaxChange);
    connect(SBtest, &QScrollBar::valueChanged, this, &TMForm::SBtestChange);
    connect(TBpwm, &QSlider::valueChanged, this, &TMForm::TBpwmChange);
    connect(TimerPulser, &QTimer::timeout, this, &TMForm::TimerPulserTimer);

    // A radio button or check box set from code runs its handler as a click would.
    const std::pair<QRadioButton*, void (TMForm::*)()> modes[] = {{RBman, &TMForm::RBmanClick},
                                                                  {RBauto, &TMForm::RBautoClick},
                                                                  {RBautoP, &TMForm::RBautoPClick},
                                                                  {RBautoS, &TMForm::RBautoSClick},
                                                                  {RBautoR, &TMForm::RBautoRClick}};
    for (const auto& [radio_button, handler] : modes)
        connect(radio_button, &QRadioButton::toggled, this, [this, handler = handler](bool on) {
            // A change of mode emits toggled twice, once from the button going off and once from
            // the one going on. The test lets just the new mode's handler run.
            if (on) (this->*handler)();
        });
    connect(CBspdSym, &QCheckBox::toggled, this, &TMForm::CBspdSymClick);
    connect(CBinv, &QCheckBox::toggled, this, &TMForm::CBinvClick);
    connect(CBarxEnab, &QCheckBox::toggled, this, &TMForm::CBarxEnabClick);
    // Each list updates the other, and MirrorRateList blocks the other's signals meanwhile, so the
    // two handlers do not call each other in turn.
    connect(CBspdRate, &QComboBox::currentIndexChanged, this, &TMForm::CBspdRateChange);
    connect(CBdutyRate, &QComboBox::currentIndexChanged, this, &TMForm::CBdutyRateChange);
    connect(CBsrate, &QComboBox::currentIndexChanged, this, &TMForm::CBsrateChange);
    // update has several overloads; qOverload<>() picks the one without arguments, which ignores
    // the new index.
    connect(CBscale, &QComboBox::currentIndexChanged, ScaleTime, qOverload<>(&QWidget::update));

    connect(BtnGo, &QPushButton::clicked, this, &TMForm::BtnGoClick);
    // The button has already flipped when clicked arrives, so the handler reads the new state from
    // isChecked(). The same holds for BtnAdaptive.
    connect(CBrec, &QToolButton::clicked, this, &TMForm::CBrecClick);
    connect(BtnAdaptive, &QToolButton::clicked, this, &TMForm::BtnAdaptiveClick);
    connect(BtnArxRst, &QPushButton::clicked, this, &TMForm::BtnArxRstClick);
    connect(BtnArxClip, &QPushButton::clicked, this, &TMForm::BtnArxClipClick);
    connect(BtnArxClipTf, &QPushButton::clicked, this, &TMForm::BtnArxClipTfClick);
    connect(BtnAutoTune, &QPushButton::clicked, this, &TMForm::BtnAutoTuneClick);
    connect(BtnOptTune, &QPushButton::clicked, this, &TMForm::BtnOptTuneClick);
    // Only a choice of the user fills the coefficients; config.ini only selects the item.
    connect(CBznRule, &QComboBox::activated, this, &TMForm::CBznRuleActivated);
    // textEdited rather than textChanged: choosing a rule writes the three factors with setText,
    // and with textChanged that would switch the list to "Custom" at once. In the other direction,
    // EznCkEdited selects "Custom" from code, which does not emit activated, so the typed factor
    // is not overwritten.
    for (QLineEdit* coefficient : {EznCk, EznCti, EznCtd})
        connect(coefficient, &QLineEdit::textEdited, this, &TMForm::EznCkEdited);
    connect(ImgEnc, &TImage::doubleClicked, this, &TMForm::ImgEncDblClick);
    connect(ImgSpd, &TImage::doubleClicked, this, &TMForm::ImgSpdDblClick);
    connect(ImgDuty, &TImage::doubleClicked, this, &TMForm::ImgDutyDblClick);
    connect(MMexit, &QAction::triggered, this, &TMForm::MMexitClick);
    connect(MMhelp, &QAction::triggered, this, &TMForm::MMhelpClick);
    connect(MMabout, &QAction::triggered, this, &TMForm::MMaboutClick);
    InstallKeyHandlers();
}

// The entries whose keys are filtered (digits, separators, Enter) go through eventFilter.
void TMForm::InstallKeyHandlers() {
    // Fields whose values are sent together share a handler: Enter in one regulator edit reads and
    // applies the six of them, and the same goes for the three zn factors and for the two learning
    // settings.
    const std::pair<QWidget*, KeyHandler> keys[] = {
        {EregSk, &TMForm::EregSkKeyPress},     {EregSti, &TMForm::EregSkKeyPress},
        {EregStd, &TMForm::EregSkKeyPress},    {EregSbeta, &TMForm::EregSkKeyPress},
        {EregStt, &TMForm::EregSkKeyPress},    {EregSn, &TMForm::EregSkKeyPress},
        {EznCk, &TMForm::EznCkKeyPress},       {EznCti, &TMForm::EznCkKeyPress},
        {EznCtd, &TMForm::EznCkKeyPress},      {UDarxLrnC, &TMForm::EarxLrnEKeyPress},
        {EarxLrnE, &TMForm::EarxLrnEKeyPress}, {UDarxSn, &TMForm::EarxSnKeyPress},
        {Udmanw, &TMForm::EmanwKeyPress},      {UDnpwm, &TMForm::EnpwmKeyPress}};
    for (const auto& [widget, handler] : keys) {
        // eventFilter finds the handler by the watched object, so a widget needs both the entry
        // and the filter. With the filter alone its keys pass through unchanged.
        key_handlers_.insert(widget, handler);
        // For a spin box the filter sits on the box and not on its line edit, because the box is
        // the one that receives the keys. eventFilter relies on this when it casts the watched
        // object and calls interpretText, so that value() holds the typed number before the
        // handler reads it.
        widget->installEventFilter(this);
    }
}
