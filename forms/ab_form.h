// Ab_form: the About box, a small borderless panel with the program's name, version and date,
// the author's contact lines and two live links (e-mail and web page). The main window runs it
// modally from its Help menu; a click anywhere but on the links and the separator bars, or
// Escape, closes it.
//
// Threads: main thread only.
#pragma once

#include <QDialog>
#include <vector>

class QEvent;
class QFrame;
class QKeyEvent;
class QLabel;

// The program's fixed texts shown in the box. The web link shows the author's site; a click
// goes to the program's own page on it.
inline constexpr char about_author[] = "Vantor project";
inline constexpr char about_email[] = "vantor@example.org";
inline constexpr char about_site[] = "www.example.org";
inline constexpr char about_product_page[] = "https://www.example.org/vantor/";
inline constexpr char about_release_date[] = "2026-12-15";
// The motor-and-encoder picture, compiled into the forms library.
inline constexpr char about_picture[] = ":/forms/pictures/motor.png";

// Link look under the mouse. on: underlined (other style flags kept) and blue (0x0000DD);
// off: underline removed and the system's window-text colour. A null label is ignored.
void about_link_hover(QLabel* label, bool on);

// The About box. The program has one: the constructor makes it the form variable `AForm`, the
// destructor clears that variable when it still points to this box. The main window's menu
// runs `AForm->exec()`; closing ends that run and hides the box, which can be shown again.
class TAForm : public QDialog {
    Q_OBJECT

  public:
    explicit TAForm(QWidget* parent = nullptr);
    ~TAForm() override;

    QFrame* Panel1;
    QLabel* Image1;
    QFrame* Panel2;
    QLabel* Label1;
    QFrame* Shape1;
    QLabel* Label2;
    QLabel* Label8;
    QLabel* Label3;
    QFrame* Shape2;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* Label5;
    QLabel* Label7;
    QLabel* Label9;
    QLabel* Label10;

    // Key preview: every key press of the window comes here before any control sees it.
    // Escape closes the box and is used up (true); other keys go on unchanged (false).
    bool FormKeyPress(const QKeyEvent& event);

    void Image1Click();
    void Panel1Click();
    void Panel2Click();
    void Label1Click();
    void Label2Click(); // also Label8
    void Label3Click();
    void Label4Click();
    void Label5Click(); // also Label9
    void Label6Click();
    void Label7Click();  // opens a mail message; the box stays open
    void Label10Click(); // opens the product page; the box stays open
    void Label7MouseEnter();
    void Label7MouseLeave();
    void Label10MouseEnter();
    void Label10MouseLeave();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // A mouse event of a control and the handler it runs.
    struct Mouse_route {
        QObject* control;
        int event_type;
        void (TAForm::*handler)();
    };

    void build_controls();
    void route_mouse();
    void anchor_controls();
    bool dispatch_mouse(QObject* control, QEvent* event);

    std::vector<Mouse_route> routes_;
};

extern TAForm* AForm;
