// Main window of the regulator: the controls of every parameter group, Start/Stop, the
// operating modes with the set-point generator, the numeric-entry rule of the parameter
// edits, the menu commands, and the display refresh that the control cycle asks for after
// every input buffer.
//
// Threads: everything here runs on the main (GUI) thread, which never waits on a device: the
// session (app/session.h) opens and closes the engine on its worker and answers by signals.
// The only entry from the control cycle is the notification function registered with
// cycle_set_notify, which posts a queued call (never waits, never merges) that ends in
// TMForm::RefreshView; notifications that come while the session is busy wait for its answer.
//
// Each edit + up-down pair of the original form is one QSpinBox: the up-down name (UDper)
// is the spin box and holds the position, the edit name (Eper) is its line edit; both are
// found by objectName.
#pragma once

#include <QFont>
#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/message_history.h"
#include "app/message_panel.h"
#include "control/settle_notice.h"
#include "control/step_record.h"
#include "control/tuning.h"
#include "engine/engine.h"
#include "engine/setpoint_generator.h"
#include "plot/graph.h"

struct IniFile;      // app/ini_file.h
struct Setting;      // app/settings.h
class Session;       // app/session.h
struct Tune_refusal; // engine/tune_actions.h
class TImage;        // plot/image_view.h
class TScale;        // plot/chart_scale.h
class Anchors;       // forms/anchors.h
class TPlotForm;     // forms/aux_window.h
class TSimForm;      // forms/sim_form.h
class TMessagesForm; // forms/messages_form.h
struct Aux_frame;    // forms/window_place.h
struct Arx_snapshot; // control/sys_model.h
class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QStatusBar;
class QTimer;
class QToolButton;

// Unit-level state of the main window.
extern int32_t running;           // 1 while the loop runs; written by Start/Stop and a lost device
extern const int sample_rates[9]; // Hz, by item index of the sampling-rate list
constexpr int SAMPLE_RATE_COUNT = 9;
constexpr QChar ENTER_KEY(13); // what the number edits' key handlers get for Return and Enter

class TMForm : public QMainWindow {
    Q_OBJECT

  public:
    explicit TMForm(QWidget* parent = nullptr);
    ~TMForm() override;

    // --- controls (objectName = member name) ---
    QFrame* Bevel6;

    QGroupBox* GroupBox1;
    QComboBox* CBinDevs;
    QComboBox* CBoutDevs;
    QSpinBox* UDper;
    QLineEdit* Eper;
    QSpinBox* UDodel;
    QLineEdit* Eodel;
    QComboBox* CBsrate;

    QPushButton* BtnGo;
    QToolButton* CBrec;

    QGroupBox* GroupBox2;
    QRadioButton* RBman;
    QRadioButton* RBauto;
    QRadioButton* RBautoP;
    QRadioButton* RBautoS;
    QRadioButton* RBautoR;
    QScrollBar* SBtest;
    QLabel* STw; // the set-point w in force, which the bar and the entry need not show
    QSpinBox* Udmanw;
    QLineEdit* Emanw;
    QSpinBox* UDregPper;
    QLineEdit* EregPper;
    QSpinBox* UdregPpkpk;
    QLineEdit* EregPpkpk;
    QLineEdit* EregSk;
    QLineEdit* EregSti;
    QLineEdit* EregStd;
    QLineEdit* EregSbeta;
    QLineEdit* EregStt;
    QLineEdit* EregSn;
    QTimer* TimerPulser;

    QGroupBox* GBin;
    QLineEdit* Efreq;
    QLineEdit* Erpm;
    QSpinBox* UDppr;
    QLineEdit* Eppr;
    QComboBox* CBscale;
    TImage* ImgEnc;
    QLabel* STsignal; // each track's swing and noise
    TScale* ScaleLevel; // the wave view's 8-bit level, left of it
    TScale* ScaleTime;  // the wave view's time from the trigger, below it

    QGroupBox* GBspd;
    QSpinBox* UDspdMax;
    QLineEdit* EspdMax;
    QCheckBox* CBspdSym;
    QComboBox* CBspdRate;
    TImage* ImgSpd;
    TScale* ScaleSpd; // rev/s, left of the speed chart
    TScale* ScaleRpm; // rpm, right of it
    TScale* ScaleSpdTime; // s before now, below it

    QGroupBox* GBduty;
    QLineEdit* Eduty;
    QSpinBox* UDnpwm;
    QLineEdit* Enpwm;
    QSpinBox* UDfreq;
    QLineEdit* Epfreq;
    QLineEdit* Exlim;
    QCheckBox* CBinv;
    QComboBox* CBdutyRate;
    QSlider* TBpwm;
    TImage* ImgDuty;
    TScale* ScaleDuty; // %, left of the duty chart
    TScale* ScaleDutyTime; // s before now, below it

    QGroupBox* GBarx;
    QCheckBox* CBarxEnab;
    QLabel* STarxB1;
    QLabel* STarxB2;
    QLabel* STarxB3;
    QFrame* Shape1;
    QLabel* STarxA1;
    QLabel* STarxA2;
    QLabel* STarxA3;
    QPushButton* BtnArxRst;
    QPushButton* BtnArxClipTf;
    QToolButton* BtnArxTrace;
    QPushButton* BtnArxClip;
    QSpinBox* UDarxSn;
    QLineEdit* EarxSn;
    QSpinBox* UDarxLrnC;
    QLineEdit* EarxLrnC;
    QLineEdit* EarxLrnE;
    QSpinBox* UDarxFp;
    QLineEdit* EarxFp;
    QLineEdit* EarxKk;
    QLineEdit* EarxTk;
    QLineEdit* EznCk;
    QLineEdit* EznCti;
    QLineEdit* EznCtd;
    QLineEdit* EarxK;
    QLineEdit* EarxTi;
    QLineEdit* EarxTd;
    QPushButton* BtnAutoTune;
    QPushButton* BtnOptTune;
    QComboBox* CBznRule; // the tuning rules, then "Custom" and "Optimal"
    static constexpr int RULE_CUSTOM = TUNING_RULE_COUNT;
    static constexpr int RULE_OPTIMAL = TUNING_RULE_COUNT + 1;
    QToolButton* BtnAdaptive;

    QStatusBar* StatusBar1;
    std::array<QLabel*, 5> StatusPanels; // panel texts: StatusPanels[i]->text()
    QLabel* StatusMessage;               // the message panel, after the specified ones

    QMenuBar* MM;
    QAction* MMexit;
    QAction* MMmpzmap;
    QAction* MMarxStep;
    QAction* MMcpoles;
    QAction* MMfreq; // "Frequency response...": Bode view of the model and the loop
    QAction* MMsim; // "Simulator...": the panel that pushes the built-in motor
    QAction* MMmessages; // "Messages...": this run's messages with their times
    QAction* MMabout;
    QAction* MMhelp;

    QFileDialog* OD1; // bitmap export of the three images; its directory is kept in config.ini

    // The plot windows of the View menu, in the order the refresh redraws them. The main
    // window makes them hidden and owns them; a new one is one line in CreatePlotWindows.
    struct PlotWindow {
        TPlotForm* window;
        QAction* entry;      // the View menu item that shows it
        const char* key;     // its place in config.ini: WINDOWS/<key>_left and <key>_top
        bool placed = false; // it has a place: remembered, or chosen when first shown
    };
    std::vector<PlotWindow> PlotWindows;
    TSimForm* SimForm; // the simulator panel, made hidden and owned like the plot windows
    TMessagesForm* MessagesForm = nullptr; // made hidden, shown by View > "Messages..." or a click on the panel
    QFont LegendFont;  // the speed chart's legend

    // --- state ---
    QString AppDir;   // current directory when the window was first shown
    QString HelpPath; // AppDir/help/Vantor_regulator_eng.html
    Graph_chart SpeedChart{};
    Graph_chart DutyChart{};
    Step_record MeasuredStep; // the last set-point step in an automatic mode, for "Closed loop"
    IniFile* Ini = nullptr;    // open only when config.ini existed at start
    Setpoint_generator Generator;
    MessagePanel Messages;     // what StatusMessage shows
    MessageHistory History;    // every message of this run
    QStringList UnreadNumbers; // the current command's fields that held no number
    int WaveRate = 0;          // Hz of the wave shown, from the last Start; 0: the rate chosen

    // --- life cycle ---
    void FormShow();
    void FormClose();
    void BtnGoClick();

    // --- display refresh and configuration (main_refresh.cpp, main_config.cpp) ---
    void RefreshView(int code);
    void DrawCharts(double y, double w, double y_pred, double d);
    void RecordSetPointStep(double w, double y); // one control period, into MeasuredStep
    void LoadConfig(IniFile* ini);
    void SaveConfig(IniFile* ini);
    // A setting into its control: a spin's value clamped to its range, an edit's number with
    // the locale's decimal separator; the value shown.
    int LoadSpinValue(const Setting& row, QSpinBox* spin);
    QString LoadNumberText(const Setting& row, QLineEdit* edit);
    // A plot window's place: missing keys, or a place on no screen, leave it to be chosen
    // when the window is first shown.
    void LoadWindowPlace(const Setting& row, QWidget* window);
    void SaveWindowPlace(Setting* row, QWidget* window);

    // --- numeric entry ---
    double ReadNumber(QLineEdit* edit, double min, double max, double fallback,
                      const QString& pattern);
    // A typed or loaded number that was not one: noted while a command reads its fields, told
    // in the message panel when it ends (" k: \"abc\" is not a number: 1 used"; several
    // joined by "; ").
    void NoteNotANumber(const QString& field, const QString& text, double used);
    QString TakeUnreadNumbers(); // the message, or empty; the notes are cleared
    void ReportUnreadNumbers();  // shows them, if any
    bool HandleEntryKey(QChar& key);
    void ReadRegulatorParams(Engine_regulator& r);
    void ApplyRegulatorParams();
    void ReadTuningCoefficients(Engine_model& m);
    void ApplyTuningCoefficients();
    double ReadMaxError();
    void ApplyLearningParams();
    void ShowPidConstants(double K, double Ti, double Td);
    int CopyToClipboard(const char* text);
    void ShowStatus(int panel, const QString& text);
    void ShowMessage(const QString& text); // a refusal, hint or report
    void RaiseFault(MessagePanel::Fault fault, const QString& text);
    void EndFault(MessagePanel::Fault fault);
    void ShowMessagePanel(); // what Messages holds now
    void RecordMessage(const QString& text); // into History, and the open "Messages" window
    void MMmessagesClick();

    // --- operating modes and set-point generator ---
    void RBmanClick();
    void RBautoClick();
    void RBautoPClick();
    void RBautoSClick();
    void RBautoRClick();
    void EregPperChange();
    void TimerPulserTimer();
    void SBtestChange();
    void EmanwKeyPress(QChar& key);
    void TBpwmChange();
    void EnpwmKeyPress(QChar& key);
    void SetDesired(double w); // hands w to the regulator and shows it
    void ShowDesired();        // shows the w the regulator holds

    // --- parameter handlers and commands ---
    void EregSkKeyPress(QChar& key);
    void EznCkKeyPress(QChar& key);
    void EarxLrnEKeyPress(QChar& key);
    void EarxSnKeyPress(QChar& key);
    void EarxFpChange();
    void EpprChange();
    void EpfreqChange();
    void CBinvClick();
    void EspdMaxChange();
    void CBspdSymClick();
    void CBspdRateChange();
    void CBdutyRateChange();
    void CBarxEnabClick();
    void BtnArxRstClick();
    void BtnAdaptiveClick();
    void BtnAutoTuneClick();
    void BtnOptTuneClick();
    void CBznRuleActivated(int index); // fills and applies the coefficients of a rule
    void EznCkEdited();                // a coefficient typed by hand: the rule is "Custom"
    // What Adaptive-tune does with the chosen rule: the rule's constants, or the model-optimal
    // ones; off while the button is up.
    int AdaptiveMode() const;
    // Why tuning from the model does not act (a refusal, or a state from arx_tune_state), after
    // the command's name, for the panel; empty when it acts.
    static QString RefusalMessage(const QString& command, const Tune_refusal& refusal);
    static QString TuneRefusal(const QString& command, int state);
    // Shows the tuned constants while adaptive tuning acts; tells the message panel when it
    // stops or resumes.
    void ShowAdaptiveState();
    // Each retune and refusal of adaptive tuning once, in the message panel.
    void ShowRetunings();
    long RetunesShown = 0; // entries of the retune log told
    int AdaptiveTuneState = -1; // last state told
    // Tells the message panel once each time the model has settled (its critical point held
    // still for a window of filter periods): the moment to tune. Once per settling: again only
    // after the critical point has moved away (control/settle_notice.h).
    void ShowModelSettled();
    Settle_notice ModelSettled;
    // main_learning.cpp: greys what tuning would not use yet and says why (at every refresh).
    void ShowLearningState();
    static QString LearningRefusal(const Arx_snapshot& model);
    void BtnArxClipClick();
    void BtnArxClipTfClick();
    void CBrecClick();
    void ImgEncDblClick();
    void ImgSpdDblClick();
    void ImgDutyDblClick();
    void MMexitClick();
    void MMhelpClick();
    void ShowPlotWindow(PlotWindow& plot); // the View menu's entries
    void MMsimClick();
    void SimulatorInUseChange(); // the device lists changed: the panel works on the simulator only
    void MMaboutClick();

    static QStringList ToolTipNames(); // the controls that carry a tooltip
    static QString ToolTipOf(const QString& control); // its designed tooltip

    // The queued call of the control cycle's notification lands here.
    void CycleNotified(int code);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls(); // main_layout.cpp
    // Its builders, one a group, in the window's reading order, which Tab follows too.
    void CreateDeviceGroup(QWidget* client, Anchors* anchors);
    void CreateStartButtons(QWidget* client, Anchors* anchors);
    void CreateRegulatorGroup(QWidget* client, Anchors* anchors);
    void CreateModeButtons();
    void CreateSetPointControls();
    void CreateRegulatorFields();
    void CreateWaveGroup(QWidget* client, Anchors* anchors);
    void CreateSpeedGroup(QWidget* client, Anchors* anchors);
    void CreateDutyGroup(QWidget* client, Anchors* anchors);
    void CreateModelGroup(QWidget* client, Anchors* anchors);
    void CreateModelFraction();
    void CreateLearningFields();
    void CreateTuningFields();
    void CreateStatusBar();
    void CreateMenu();
    void ConnectHandlers();
    void InstallKeyHandlers();   // main_layout.cpp
    void CreatePlotWindows(); // plot_windows.cpp
    void CreateMessagesWindow(); // main_messages.cpp
    bool MessagePanelClicked(QObject* watched, QEvent* event) const;
    bool messages_placed_ = false;
    void SetToolTips();       // main_tooltips.cpp
    void PlacePlotWindow(PlotWindow& plot);
    void PlaceAuxWindow(QWidget* window); // beside the main window, or over the charts
    std::vector<QWidget*> aux_placed_;    // in the order they were placed
    void PlaceMainWindow();
    void FitMinimumSize();
    std::vector<QWidget*> AuxWindows() const; // the plot windows, then the simulator panel
    // Their frames, `frame_extra` (a frame's size beyond its client area) added.
    static std::vector<Aux_frame> AuxFrames(const std::vector<QWidget*>& windows,
                                            QSize frame_extra);
    static QSize ShownSize(const QWidget* window);
    static QSize LeastSize(const QWidget* window);
    static void ShowInFront(QWidget* window);        // shown, raised and active
    bool sim_placed_ = false;
    PlotWindow* FindPlotWindow(const QWidget* window);
    void FillDeviceList(int kind, QComboBox* list);
    Engine_config StartConfig();
    void StartEngine(); // Start: the session opens the engine
    void StopEngine();  // Stop, a lost device, closing the window: the session closes it
    void EngineOpened(Engine_open result);
    void EngineClosed(bool left_behind);
    void ShowEngineBusy(bool busy); // Start/Stop and the device lists wait for the session
    void DeliverDeferredCodes();
    void ReportOpen(Engine_open result);
    void DeviceLost();
    void ReportDeviceNews();
    void ReportSignalNews();
    void ShowSignalLevels();
    void ReportNews(QString& last, const QString& text);
    void RefreshDeviceLists();
    void ReportRecording();
    void StartGenerator(int mode);
    void CopyModelText(int form);
    void ApplySpeedChartRange();
    void ApplyDutyChartRange();
    void SetScaleAxes(); // main_scales.cpp: each scale marks what its plot draws
    void FollowChartPeriod();
    double chart_period_ = 0.0; // s, what the time axes were last drawn for
    int WaveViewRate() const;
    void CBsrateChange();
    void MirrorRateList(const QComboBox* changed, QComboBox* other);

    using KeyHandler = void (TMForm::*)(QChar& key);
    QHash<QObject*, KeyHandler> key_handlers_; // the number edits' key filters

    bool shown_ = false;
    bool closed_ = false;
    // After a lost device or a refused Start the next Start reads the device lists anew,
    // keeping the device chosen in each (by name) where it is still there.
    bool refresh_devices_ = false;
    QString wanted_devices_[2];
    QString device_news_; // the engine's news last shown in the message panel
    QString signal_news_; // the same for the encoder signal
    Session* session_ = nullptr;
    Engine_config start_config_; // what the last Start asked the session to open
    QString start_unread_;       // its fields that held no number, told with its result
    bool closing_lost_ = false;  // the session closes the engine after a lost device
    bool close_pending_ = false; // the window closes once the session has closed the engine
    // While the session is busy, notifications wait here.
    QVector<int> deferred_codes_;
};
