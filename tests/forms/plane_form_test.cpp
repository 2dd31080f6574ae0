// The two pole/zero windows: scale fitting, what each window plots from the model, and the
// redraw on resize.
#include <QFileDialog>
#include <QtTest>
#include <cmath>
#include <vector>

#include "control/sys_model.h"
#include "forms/mpz_form.h"
#include "forms/pz_form.h"
#include "plot/image_view.h"
#include "tests/model/arx_plant.h"

namespace {

// The top byte is left 0, while QImage::pixel gives an opaque pixel 0xFF there, so a pixel has to
// be masked with 0xFFFFFF before it can equal one of these.
constexpr QRgb RED = 0xFF0000;
constexpr QRgb BLUE = 0x0000FF;

// Pixels of one colour in the image, 0x00RRGGBB compared.
int count_of(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour) ++n;
    return n;
}

// True when a pixel of the colour lies within one pixel of (x, y).
bool near_colour(const QImage& image, int x, int y, QRgb colour) {
    // The one pixel of slack absorbs rounding in the drawing. The valid() check skips neighbours
    // outside the image, so a point off the plot gives false instead of an invalid read.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(x + dx, y + dy) && (image.pixel(x + dx, y + dy) & 0xFFFFFF) == colour)
                return true;
    return false;
}

// Where a value lands on a width x height plot at this scale.
QPoint plotted_at(const Complex& c, int width, int height, double scale) {
    // The casts cut towards zero: at scale 96 on 320 x 240, -0.6 gives -57.6, cut to -57, so x =
    // 103. The imaginary part is negated because image rows count downwards.
    return {width / 2 + static_cast<int>(scale * c.re),
            height / 2 + static_cast<int>(-scale * c.im)};
}

// Feeds the model with data of a plant with poles 0.7, 0.5, 0.3 and a zero at -0.6.
void learn_motor_plant() {
    // No model object is passed around: these calls and the windows work on one shared model, so a
    // test that plots the model has to teach it before it redraws.
    arx_init();
    arx_setup(200, 0.07);
    arx_set_learning(50, 0.0);
    Arx_plant plant = arx_plant_make(ARX_PLANT_MOTOR, 0.01, 21);
    arx_plant_teach(plant, 600);
}

} // namespace

// QTest::addColumn and QFETCH carry the vector through Qt's meta-type system, which needs this
// declaration, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<Complex>)

class PlaneFormTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test does not run a slot ending in _data as a test: it calls it to fill the table, then
    // runs fitScale once for each row.
    void fitScale_data();
    void fitScale();
    void fitScaleBadArguments();
    void windows();
    void criticalPolesFollowTheModel();
    void modelPolesAndZeros();
    void plotWithoutZeros();
    void farValueNeitherDrawnNorWidening();
    void resizeRedraws();
};

// The expected scales follow one rule: half the plot over 1.25 times the largest extent, extents
// below 1 counting as 1, and the smaller of the two directions. For -2 that is 160 / 2.5 = 64
// across and 120 / 1.25 = 96 down, so 64.
void PlaneFormTest::fitScale_data() {
    QTest::addColumn<std::vector<Complex>>("values");
    QTest::addColumn<double>("scale");
    // 320 x 240 throughout.
    QTest::newRow("inside the unit circle") << std::vector<Complex>{{0.5, 0.5}, {-0.9, 0}} << 96.0;
    QTest::newRow("no values") << std::vector<Complex>{} << 96.0;
    QTest::newRow("pole at -2") << std::vector<Complex>{{-2, 0}} << 64.0;
    QTest::newRow("tall value") << std::vector<Complex>{{0, 3}} << 32.0;
    QTest::newRow("edge of the box counts") << std::vector<Complex>{{100, 0}} << 1.28;
    // One part beyond 100 drops the whole value: if -100.5 + 3i still counted by its imaginary
    // part, the scale would be 120 / 3.75 = 32.
    QTest::newRow("beyond 100 ignored")
        << std::vector<Complex>{{150, 0}, {0.5, 0}, {0, -101}, {-100.5, 3}} << 96.0;
    // NaN fails every ordered comparison, so a plain "greater than 100" test would not catch it;
    // this row pins that it is left out like the infinity.
    QTest::newRow("not a number ignored") << std::vector<Complex>{{NAN, 0}, {0, INFINITY}} << 96.0;
}

void PlaneFormTest::fitScale() {
    QFETCH(std::vector<Complex>, values);
    QFETCH(double, scale);
    const Plane_list list{values.data(), static_cast<int>(values.size()), 1};
    QCOMPARE(plane_fit_scale(320, 240, &list, 1), scale);
    // Split over two lists (poles, then zeros) the extents are the same.
    const int half = static_cast<int>(values.size()) / 2;
    // With a single value half is 0, so the first list is empty and the value sits in the second:
    // an empty list must not end the search, and zeros widen the scale as poles do.
    const Plane_list two[] = {{values.data(), half, 1},
                              {values.data() + half, static_cast<int>(values.size()) - half, 0}};
    QCOMPARE(plane_fit_scale(320, 240, two, 2), scale);
}

void PlaneFormTest::fitScaleBadArguments() {
    // If this point were read despite the count of -1, the scale would be 64, so the 96 below
    // shows that a negative count means an empty list.
    const Complex far_left{-2, 0};
    const Plane_list no_points{nullptr, 3, 1};
    const Plane_list negative{&far_left, -1, 1};
    QCOMPARE(plane_fit_scale(320, 240, nullptr, 1), 96.0);
    QCOMPARE(plane_fit_scale(320, 240, &no_points, 1), 96.0);
    QCOMPARE(plane_fit_scale(320, 240, &negative, 1), 96.0);
}

void PlaneFormTest::windows() {
    TPZForm critical;
    TMPZForm model;
    QCOMPARE(PZForm, &critical);
    QCOMPARE(MPZForm, &model);
    QCOMPARE(critical.windowTitle(), QString("Critical poles (closed loop)"));
    QCOMPARE(model.windowTitle(), QString("ARX model poles/zeros"));
    for (TPlaneForm* form :
         {static_cast<TPlaneForm*>(&critical), static_cast<TPlaneForm*>(&model)}) {
        // The plot is 16 pixels smaller than the window each way, which gives the 320 x 240 image
        // the other tests count on.
        QCOMPARE(form->size(), QSize(336, 256));
        QCOMPARE(form->minimumSize(), QSize(336, 256));
        QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(form->FD.pixelSize(), 11);
        QCOMPARE(form->img->exportDialog(), form->OD1);
        QCOMPARE(form->OD1->nameFilters(), QStringList{"24-bit bitmap image (*.bmp)"});
    }
    {
        // The second window takes over the global pointer, and its end clears the pointer although
        // the first window is still alive: the earlier one is not put back.
        TPZForm second;
        QCOMPARE(PZForm, &second);
    }
    QCOMPARE(PZForm, nullptr); // the last one made is gone
}

void PlaneFormTest::criticalPolesFollowTheModel() {
    learn_motor_plant();
    TPZForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Complex poles[3];
    arx_get_crit_poles(poles);
    QVERIFY(std::hypot(poles[0].re, poles[0].im) > 0.5); // the critical loop has real poles to show
    form.Redraw();
    const QImage& picture = form.img->image();
    const Plane_list list{poles, 3, 1};
    // The scale comes from the function that fitScale checks, so this test is about the positions
    // and colours of the marks.
    const double scale = plane_fit_scale(picture.width(), picture.height(), &list, 1);
    for (const Complex& pole : poles) {
        const QPoint at = plotted_at(pole, picture.width(), picture.height(), scale);
        QVERIFY2(near_colour(picture, at.x(), at.y(), RED),
                 qPrintable(QString("pole %1%+2i").arg(pole.re).arg(pole.im)));
    }
    QCOMPARE(count_of(picture, BLUE), 0);
}

void PlaneFormTest::modelPolesAndZeros() {
    learn_motor_plant();
    TMPZForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Redraw();
    Complex poles[3], zeros[3];
    int pole_count = 0, zero_count = 0;
    arx_get_pz(poles, &pole_count, zeros, &zero_count);
    QCOMPARE(pole_count, 3);
    QVERIFY(zero_count >= 1);
    const QImage& picture = form.img->image();
    QCOMPARE(picture.size(), QSize(320, 240));
    // All within the unit circle except, perhaps, a far zero of a tiny b1.
    const Plane_list lists[] = {{poles, pole_count, 1}, {zeros, zero_count, 0}};
    const double scale = plane_fit_scale(320, 240, lists, 2);
    for (int i = 0; i < pole_count; ++i) {
        const QPoint at = plotted_at(poles[i], 320, 240, scale);
        QVERIFY(near_colour(picture, at.x(), at.y(), RED));
    }
    // The zero near -0.6: a blue circle around it, not on its centre.
    int near_zero = 0;
    // The index is stored plus one so that 0 can mean "not found"; the QVERIFY after the loop
    // leaves the test before zeros[-1] could be read.
    for (int i = 0; i < zero_count; ++i)
        if (std::abs(zeros[i].re + 0.6) < 0.05 && std::abs(zeros[i].im) < 0.05) near_zero = i + 1;
    QVERIFY(near_zero > 0);
    const QPoint zero_at = plotted_at(zeros[near_zero - 1], 320, 240, scale);
    // With the slack of near_colour this accepts a circle whose right edge is 4 to 6 pixels from
    // the centre.
    QVERIFY(near_colour(picture, zero_at.x() + 5, zero_at.y(), BLUE));
    QVERIFY(!near_colour(picture, zero_at.x(), zero_at.y(), BLUE));
}

// A model without zeros shows only its poles.
void PlaneFormTest::plotWithoutZeros() {
    TMPZForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Complex poles[3] = {{0.5, 0.2}, {0.5, -0.2}, {-0.3, 0}};
    // The array holds three real values but its list says 0, so a blue pixel would mean that the
    // count was ignored.
    const Complex zeros[3] = {{0.1, 0}, {0.2, 0}, {0.3, 0}};
    const Plane_list lists[] = {{poles, 3, 1}, {zeros, 0, 0}};
    form.Plot(lists, 2);
    QVERIFY(count_of(form.img->image(), RED) > 0);
    QCOMPARE(count_of(form.img->image(), BLUE), 0);
}

void PlaneFormTest::farValueNeitherDrawnNorWidening() {
    TPZForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // If 150 counted, the scale would be 160 / 187.5 = 0.85 and the other two poles would fall
    // together at the centre.
    const Complex poles[3] = {{150, 0}, {0.5, 0}, {-2, 0}};
    const Plane_list with_far[] = {{poles, 3, 1}};
    form.Plot(with_far, 1);
    const QImage& picture = form.img->image();
    // Scale 64 (from -2): 0.5 at 160 + 32, -2 at 160 - 128.
    QVERIFY(near_colour(picture, 192, 120, RED));
    QVERIFY(near_colour(picture, 32, 120, RED));
    // Counted before the second Plot, so the number belongs to the first drawing whatever picture
    // shows afterwards.
    const int drawn = count_of(picture, RED);
    const Plane_list without_far[] = {{poles + 1, 2, 1}};
    form.Plot(without_far, 1);
    QCOMPARE(count_of(form.img->image(), RED), drawn);
}

void PlaneFormTest::resizeRedraws() {
    learn_motor_plant();
    TMPZForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.img->image().size(), QSize(320, 240));
    form.resize(500, 400);
    // The resize may reach the plot only through later events, so the size is polled. The test
    // does not call Redraw itself: the red pixels must come from the resize.
    QTRY_COMPARE(form.img->image().size(), QSize(484, 384));
    QVERIFY(count_of(form.img->image(), RED) > 0);
}

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(PlaneFormTest)
#include "plane_form_test.moc"
