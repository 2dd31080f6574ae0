// The main window's plot windows: made hidden with the main window, shown by their View
// menu entries, redrawn by the refresh while visible, placed beside the main window the first
// time, and kept where the user left them from one run to the next (config.ini).
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/main_form.h"
#include "app/settings.h"
#include "forms/aux_window.h"
#include "forms/fr_form.h"
#include "forms/messages_form.h"
#include "forms/mpz_form.h"
#include "forms/ms_form.h"
#include "forms/pz_form.h"
#include "forms/sim_form.h"
#include "forms/window_place.h"

void TMForm::CreatePlotWindows() {
    auto* response = new TMSForm(this);
    response->Measured = &MeasuredStep;
    PlotWindows = {
        {new TPZForm(this), MMcpoles, "pz"},
        {new TMPZForm(this), MMmpzmap, "mpz"},
        {response, MMarxStep, "ms"},
        {new TFRForm(this), MMfreq, "fr"},
    };
    for (PlotWindow& plot : PlotWindows)
        connect(plot.entry, &QAction::triggered, this, [this, &plot] { ShowPlotWindow(plot); });
    SimForm = new TSimForm(this);
    connect(MMsim, &QAction::triggered, this, &TMForm::MMsimClick);
    for (QComboBox* list : {CBinDevs, CBoutDevs})
        connect(list, &QComboBox::currentIndexChanged, this, &TMForm::SimulatorInUseChange);
}

void TMForm::MMsimClick() {
    if (!sim_placed_) PlaceAuxWindow(SimForm);
    sim_placed_ = true;
    ShowInFront(SimForm);
}

void TMForm::SimulatorInUseChange() {
    const QString simulator = QStringLiteral("Vantor motor simulator"); // the device's name
    SimForm->SetInUse(CBinDevs->currentText() == simulator &&
                      CBoutDevs->currentText() == simulator);
}

TMForm::PlotWindow* TMForm::FindPlotWindow(const QWidget* window) {
    for (PlotWindow& plot : PlotWindows)
        if (plot.window == window) return &plot;
    return nullptr;
}

// Modeless and in front; the first time beside the main window, or where it was left.
void TMForm::ShowPlotWindow(PlotWindow& plot) {
    PlacePlotWindow(plot);
    ShowInFront(plot.window);
}

void TMForm::ShowInFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void TMForm::PlacePlotWindow(PlotWindow& plot) {
    if (plot.placed) return;
    PlaceAuxWindow(plot.window);
    plot.placed = true;
}

// A window not yet shown has no frame of its own: it will get one like the main window's. The
// layout takes the windows in the order they were first placed, this one next: each keeps its
// spot, and of cascaded windows the one opened later lies lower and in front, so every title
// stays in sight.
void TMForm::PlaceAuxWindow(QWidget* window) {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    std::vector<QWidget*> order = aux_placed_;
    order.push_back(window);
    for (QWidget* aux : AuxWindows())
        if (std::find(order.begin(), order.end(), aux) == order.end()) order.push_back(aux);
    const QSize frame_extra = frameGeometry().size() - size();
    const QRect charts(GBin->mapToGlobal(QPoint(0, 0)),
                       GBduty->mapToGlobal(QPoint(GBduty->width(), GBduty->height())));
    const QRect place = aux_window_layout(frameGeometry(), charts, screen->availableGeometry(),
                                          AuxFrames(order, frame_extra))[aux_placed_.size()];
    window->resize(place.size() - frame_extra);
    window->move(place.topLeft());
    aux_placed_.push_back(window);
}

// At the screen's top left when that leaves the auxiliary windows more room beside it.
void TMForm::PlaceMainWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    move(main_window_place(size(), screen->availableGeometry(), AuxFrames(AuxWindows(), QSize())));
}

std::vector<Aux_frame> TMForm::AuxFrames(const std::vector<QWidget*>& windows, QSize frame_extra) {
    std::vector<Aux_frame> frames;
    for (const QWidget* aux : windows)
        frames.push_back({ShownSize(aux) + frame_extra, LeastSize(aux) + frame_extra});
    return frames;
}

std::vector<QWidget*> TMForm::AuxWindows() const {
    std::vector<QWidget*> windows;
    for (const PlotWindow& plot : PlotWindows)
        windows.push_back(plot.window);
    windows.push_back(SimForm);
    if (MessagesForm != nullptr) windows.push_back(MessagesForm);
    return windows;
}

// A window sized by its layout has its size only once shown; until then its hint.
QSize TMForm::ShownSize(const QWidget* window) {
    return window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
}

QSize TMForm::LeastSize(const QWidget* window) {
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

void TMForm::LoadWindowPlace(const Setting& row, QWidget* window) {
    PlotWindow* plot = FindPlotWindow(window);
    if (plot == nullptr || !row.found) return;
    const QPoint place(row.left, row.top);
    if (QGuiApplication::screenAt(place) == nullptr) return; // a screen gone
    window->move(place);
    plot->placed = true;
}

// A window never shown is written where it would open.
void TMForm::SaveWindowPlace(Setting* row, QWidget* window) {
    if (PlotWindow* plot = FindPlotWindow(window)) PlacePlotWindow(*plot);
    row->left = window->x();
    row->top = window->y();
}
