// The plots drawn into a TImage, pixel by pixel, and the bitmap export through its dialog.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <set>
#include <vector>

#include "plot/graph.h"
#include "plot/image_menu.h"
#include "plot/image_view.h"

namespace {

// The colours are bare 24-bit values with a zero alpha byte, so they can only be compared with
// what rgb() returns, not with a raw pixel().
constexpr QRgb BLACK = 0x000000;
constexpr QRgb GRID = 0x006000;
constexpr QRgb GREEN = 0x00EE00;  // first channel
constexpr QRgb ORANGE = 0xEE3300; // second channel

// Format_RGB32 pixels read back with alpha 0xFF, so GREEN comes out of pixel() as 0xFF00EE00; the
// mask drops the top byte and leaves 0x00EE00.
QRgb rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// Rows are collected from top to bottom, so the result is in ascending order and can be compared
// directly with span() or a literal list. A colour that does not occur gives an empty list.
std::vector<int> rows_of(const QImage& image, int column, QRgb colour) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (rgb(image, column, y) == colour) rows.push_back(y);
    return rows;
}

// Both ends are included: span(55, 57) is 55, 56, 57. If first is greater than last the result is
// empty.
std::vector<int> span(int first, int last) {
    std::vector<int> rows;
    for (int r = first; r <= last; ++r)
        rows.push_back(r);
    return rows;
}

// One pixel of another colour is enough to fail, so a grid row crossed by a trace no longer counts
// as a grid row.
bool row_is(const QImage& image, int y, QRgb colour) {
    for (int x = 0; x < image.width(); ++x)
        if (rgb(image, x, y) != colour) return false;
    return true;
}

bool column_is(const QImage& image, int x, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        if (rgb(image, x, y) != colour) return false;
    return true;
}

// Grid columns crossing a row have the same colour, so they do not break it up. A trace or text on
// the row does, which is why the grid tests use pictures without them.
std::vector<int> grid_rows(const QImage& image) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (row_is(image, y, GRID)) rows.push_back(y);
    return rows;
}

std::vector<int> grid_columns(const QImage& image) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (column_is(image, x, GRID)) columns.push_back(x);
    return columns;
}

// True as soon as one pixel of the column has the colour; the rows where it sits do not matter.
bool column_has(const QImage& image, int x, QRgb colour) {
    return !rows_of(image, x, colour).empty();
}

// Columns holding anything but black and grid.
std::vector<int> drawn_columns(const QImage& image) {
    // The break after the first hit enters each column once, and the outer loop over x keeps the
    // list ascending, as the comparisons with span() need.
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (rgb(image, x, y) != BLACK && rgb(image, x, y) != GRID) {
                columns.push_back(x);
                break;
            }
    return columns;
}

// Starts from a null rectangle, which a union ignores, so the first hit sets the box and later
// ones widen it. If the colour is absent the box stays null and isEmpty() is true. right() and
// bottom() are the last coloured pixel, not one past it.
QRect bounds_of(const QImage& image, QRgb colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgb(image, x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

// Text drawn without smoothing, so every glyph pixel has the exact pen colour.
QFont crisp_font(bool bold) {
    // Smoothing would blend the pen with the background at glyph edges, and the exact colour
    // comparisons in bounds_of() would then miss those pixels.
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The pixels `text` covers when drawn with its top-left corner at (0, 0).
QRect ink_box(const QFont& font, const QString& text) {
    // The text starts 20 pixels in from the left and the top, so ink reaching left of or above its
    // origin is still caught. It must fit into the remaining 180 x 40 pixels.
    QImage scratch(200, 60, QImage::Format_RGB32);
    scratch.fill(Qt::black);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText() takes the baseline, so adding the ascent puts the top of the text line on y = 20.
    // The shift by -20 below then makes the box relative to the top-left corner.
    painter.drawText(20, 20 + painter.fontMetrics().ascent(), text);
    painter.end();
    return bounds_of(scratch, 0xFFFFFF).translated(-20, -20);
}

// Frames of a stereo buffer, every first-channel sample `first`, every second `second`.
struct Wave {
    // The two channels are interleaved, two bytes a frame: frame 3 occupies bytes 6 (first
    // channel) and 7 (second channel).
    Wave(int frames, uint8_t first, uint8_t second) : bytes(static_cast<size_t>(frames) * 2) {
        for (int i = 0; i < frames; ++i)
            set(i, first, second);
    }
    void set(int frame, uint8_t first, uint8_t second) {
        bytes[2 * frame] = first;
        bytes[2 * frame + 1] = second;
    }
    // Changes one sample of the first channel and leaves the second channel of that frame alone,
    // so a trigger can be planted without disturbing the other trace.
    void set_first(int frame, uint8_t first) { bytes[2 * frame] = first; }
    int frames() const { return static_cast<int>(bytes.size() / 2); }
    std::vector<uint8_t> bytes;
};

// A fresh hand-over holding `wave` in its second half, whose end is the end of the storage
// block: a read past the stored frames leaves the allocation.
void store_at_block_end(const Wave& wave) {
    // Room for twice the wave: 400 frames ask for 800, and each store below fills one half.
    QCOMPARE(graph_wave_alloc(wave.frames() * 2), 0);
    QCOMPARE(graph_wave_store(wave.bytes.data(), wave.frames()), 0); // first half
    const uint8_t* data = nullptr;
    int32_t frames = 0;
    // The claim has to come between the two stores: it takes the first half, so that the next
    // store goes into the second half. The release at the end gives the claim back before anything
    // is drawn.
    QCOMPARE(graph_wave_claim(&data, &frames), 0);
    QCOMPARE(graph_wave_store(wave.bytes.data(), wave.frames()), 0); // second half
    graph_wave_release();
}

// Stores the wave anew and draws it into a new TImage, so no picture depends on an earlier one.
// The result is a QImage by value and outlives the local widget.
QImage wave_picture(const Wave& wave, int width, int height, int scale_index) {
    store_at_block_end(wave);
    TImage image;
    image.resize(width, height);
    // A failing QCOMPARE leaves the function with a plain return, which a function returning a
    // QImage does not allow; the unexpected result is therefore only logged, and the caller's
    // pixel checks decide.
    const int drawn = graph_wave_draw(&image, scale_index);
    if (drawn != 0) qWarning("graph_wave_draw gave %d", drawn);
    return image.image();
}

// Ties the trace storage to the scope: a failing QCOMPARE leaves the test early, and the
// destructor still frees the rings.
struct Chart {
    Chart() { graph_chart_init(&chart); }
    ~Chart() { graph_chart_free(&chart); }
    // The braces zero the colours too. graph_chart_init() leaves colours as they are, so without
    // them the black legend entry of an undrawn trace would not be certain.
    Graph_chart chart{};
};

// What a user does who types `path` into the name field and presses the accepting button.
void choose(QFileDialog* dialog, const QString& path) {
    // The line edit is found by the object name Qt's own widget dialog gives it. If there is none,
    // nothing is typed and the dialog stays open.
    auto* name_field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name_field == nullptr) return;
    name_field->setText(path);
    // accept() is protected in QFileDialog but public in QDialog. The cast makes the call compile,
    // and as the function is virtual the QFileDialog version still runs.
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog checks the name, then closes
}

// Runs `step` on the next modal dialog or message box as soon as it shows.
class ModalDriver : public QObject {
  public:
    // The export calls block inside the dialog's own event loop, so the test cannot act after
    // them. The driver must be created before such a call; its timer is then served by that loop
    // and looks for a modal widget every 5 ms. The step may run more than once and for different
    // dialogs, so steps compare the widget they are given.
    explicit ModalDriver(std::function<void(QWidget*)> step) : act(std::move(step)) {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) act(modal);
        });
        timer.start(5);
    }

  private:
    std::function<void(QWidget*)> act;
    // Destroying the driver destroys the timer, which ends the polling; the scope of a ModalDriver
    // is therefore the time during which it answers dialogs.
    QTimer timer;
};

} // namespace

// Each private slot is one test, run by QtTest in the order of declaration. The chart and plane
// tests build all they need themselves; the wave tests share the storage behind the graph_wave
// functions, which cleanup() frees between them.
class GraphTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this after each test function and after each data row. It removes the shared
    // wave storage, so waveNothingBeforeTheFirstStore() can count on there being none.
    void cleanup() { graph_wave_free(); }

    // --- grid ---
    void gridRowsAndColumns_data();
    void gridRowsAndColumns();
    void gridRowsBetweenRoundedBands();
    void gridLinesAtGivenRowsAndColumns();
    // A slot ending in _data is not a test of its own: it fills the table from which the slot of
    // the same name is run once per row.
    void chartColumnOfATimeBeforeNow_data();
    void chartColumnOfATimeBeforeNow();
    void waveGridHasALineOnTheCentreColumn_data();
    void waveGridHasALineOnTheCentreColumn();
    void waveGridColumnsExact();

    // --- wave view ---
    void waveNothingBeforeTheFirstStore();
    void waveSampleRows_data();
    void waveSampleRows();
    void waveTriggerColumns_data();
    void waveTriggerColumns();
    void waveNegativeScaleIsFullScale();
    void waveStopsAtTheBufferEnd_data();
    void waveStopsAtTheBufferEnd();

    // --- strip charts ---
    void chartInitAndRange();
    void chartWorkedExampleRows_data();
    void chartWorkedExampleRows();
    void chartFirstSegmentAfterTwoPushes();
    void chartRateFourFillsFourColumns();
    void chartGrowsWithTheImage();
    void chartBadArguments();
    void legendOrderSpacingAndColours();
    void legendEntryOfAnUndrawnTraceIsBlack();

    // --- complex plane ---
    void planeUnitCircleAndMarks();
    void planePoleCrossAndRay();
    void planeZeroCircle();
    void planeSkipsPointsBeyondTheBox();

    // --- image widget and export ---
    void imageWidget();
    void exportExtensionRule_data();
    void exportExtensionRule();
    void exportFailureIsReported();
    void doubleClickExports();
    void pngNameRule_data();
    void pngNameRule();
    void menuSavesAPngThatReadsBackWithTheChartsPixels();
    void pngDialogOffersANameFromTheWindowAndTheTime();
    void menuCopiesTheImage();
    void pngFailureIsReported();
};

// A line falls every height / 8 pixels, in both directions: H 16 gives every second row, H 32
// every fourth. The width only decides how many columns fit, so 20 columns at H 32 hold lines at
// 3, 7, 11, 15 and 19.
void GraphTest::gridRowsAndColumns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<std::vector<int>>("rows");
    QTest::addColumn<std::vector<int>>("columns");
    QTest::newRow("H 16") << 12 << 16 << std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15}
                          << std::vector<int>{1, 3, 5, 7, 9, 11};
    QTest::newRow("H 32") << 20 << 32 << std::vector<int>{3, 7, 11, 15, 19, 23, 27, 31}
                          << std::vector<int>{3, 7, 11, 15, 19};
    QTest::newRow("H 8: every row") << 3 << 8 << span(0, 7) << span(0, 2);
}

// Checks the grid twice: the full rows and columns found in the picture must be the listed ones,
// and then each pixel must be grid or black according to these lists, which also rules out stray
// pixels.
void GraphTest::gridRowsAndColumns() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(std::vector<int>, rows);
    QFETCH(std::vector<int>, columns);
    TImage image;
    image.resize(width, height);
    QCOMPARE(graph_chart_grid(&image), 0);
    QCOMPARE(image.image().format(), QImage::Format_RGB32);
    QCOMPARE(image.image().size(), QSize(width, height));
    QCOMPARE(grid_rows(image.image()), rows);
    QCOMPARE(grid_columns(image.image()), columns);
    // everything else black
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A pixel belongs to the grid if its row or its column is a line; the crossings
            // satisfy both and have the same colour.
            const bool line = std::count(rows.begin(), rows.end(), y) ||
                              std::count(columns.begin(), columns.end(), x);
            QCOMPARE(rgb(image.image(), x, y), line ? GRID : BLACK);
        }
    QCOMPARE(graph_chart_grid(nullptr), 1);
}

// H 100: step 0.08; rows 12, 37, 62 and 87 end bands without a rounding tie, and their
// neighbours are no lines.
void GraphTest::gridRowsBetweenRoundedBands() {
    TImage image;
    image.resize(50, 100);
    graph_chart_grid(&image);
    // Lines are 12.5 rows apart. Row 11 has summed 12 * 0.08 = 0.96 and row 12 has 1.04, so the
    // step past 1 is clear of any rounding error. The same holds near 37.5, 62.5 and 87.5.
    for (int r : {12, 37, 62, 87}) {
        QVERIFY(row_is(image.image(), r, GRID));
        QVERIFY(!row_is(image.image(), r - 1, GRID));
        QVERIFY(!row_is(image.image(), r + 1, GRID));
    }
    // The other four bands end on whole sums, such as 25 * 0.08 = 2, where accumulated rounding
    // may move a line by one row. For the last band that would be row 100, off the image, so
    // either 7 or 8 lines are right.
    const size_t lines = grid_rows(image.image()).size();
    QVERIFY(lines >= 7 && lines <= 8);
}

// Lines where the scales put their labels; rows and columns outside the image are left out.
void GraphTest::gridLinesAtGivenRowsAndColumns() {
    TImage image;
    image.resize(30, 20);
    // fitRaster() first gives the bitmap the widget's size, so the white covers the very picture
    // the grid is then drawn into.
    image.fitRaster().fill(Qt::white); // an earlier drawing is wiped
    // 0 and 19 are the first and last rows of the image; 20 and -1 lie just outside on either
    // side. The columns test 29 and 30 in the same way.
    const int rows[] = {0, 7, 19, 20, -1};
    const int columns[] = {4, 29, 30};
    QCOMPARE(graph_chart_grid_lines(&image, rows, 5, columns, 3), 0);
    QCOMPARE(grid_rows(image.image()), (std::vector<int>{0, 7, 19}));
    QCOMPARE(grid_columns(image.image()), (std::vector<int>{4, 29}));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool line = y == 0 || y == 7 || y == 19 || x == 4 || x == 29;
            QCOMPARE(rgb(image.image(), x, y), line ? GRID : BLACK);
        }
    // A null list is accepted with a count of 0 and leaves a plain black picture; the calls below
    // show that a null list with a count of 1 is an error.
    QCOMPARE(graph_chart_grid_lines(&image, nullptr, 0, nullptr, 0), 0);
    QCOMPARE(grid_rows(image.image()), std::vector<int>{});
    QCOMPARE(graph_chart_grid_lines(nullptr, rows, 1, columns, 1), 1);
    QCOMPARE(graph_chart_grid_lines(&image, nullptr, 1, columns, 1), 1);
    QCOMPARE(graph_chart_grid_lines(&image, rows, 1, nullptr, 1), 1);
}

// 100 columns, the newest on column 99; one push a period T brings `rate` columns.
void GraphTest::chartColumnOfATimeBeforeNow_data() {
    // The column is 99 less the rounded number of columns passed, seconds / period * rate. For 4x:
    // 1 / 0.05 * 4 = 80, so 99 - 80 = 19.
    QTest::addColumn<int>("rate_index");
    QTest::addColumn<double>("period");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("column");
    QTest::newRow("now") << 0 << 0.1 << 0.0 << 99;
    QTest::newRow("1x, 0.1 s: 5 s back") << 0 << 0.1 << 5.0 << 49;
    QTest::newRow("2x, 0.1 s: 2 s back") << 1 << 0.1 << 2.0 << 59;
    QTest::newRow("4x, 0.05 s: 1 s back") << 3 << 0.05 << 1.0 << 19;
    QTest::newRow("1x, 0.07 s: 1 s back, 14.29 rounds to 14") << 0 << 0.07 << 1.0 << 85;
    // 12 / 0.1 = 120 columns back gives 99 - 120 = -21. The result is not clamped, so a caller has
    // to expect negative columns.
    QTest::newRow("1x, 0.1 s: 12 s back, off the image") << 0 << 0.1 << 12.0 << -21;
}

void GraphTest::chartColumnOfATimeBeforeNow() {
    QFETCH(int, rate_index);
    QFETCH(double, period);
    QFETCH(double, seconds);
    QFETCH(int, column);
    // Only the rate set by graph_chart_set_range() matters here. The chart is not initialised, so
    // it has no rings and nothing needs freeing.
    Graph_chart chart{};
    graph_chart_set_range(&chart, 50, 0, rate_index);
    QCOMPARE(graph_chart_column(&chart, seconds, period, 100), column);
}

// The sizes mix even and odd widths with heights that are and are not multiples of 8, since the
// line spacing height / 8 is whole for some and fractional for others.
void GraphTest::waveGridHasALineOnTheCentreColumn_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("320 x 240") << 320 << 240;
    QTest::newRow("1920 x 400") << 1920 << 400;
    QTest::newRow("301 x 140") << 301 << 140;
    QTest::newRow("64 x 32") << 64 << 32;
    QTest::newRow("200 x 140") << 200 << 140;
}

void GraphTest::waveGridHasALineOnTheCentreColumn() {
    QFETCH(int, width);
    QFETCH(int, height);
    // One frame cannot form a pair, so no segment is drawn. This matters because grid_columns()
    // only finds columns that are grid from top to bottom.
    const QImage picture = wave_picture(Wave(1, 200, 200), width, height, 3); // no trace
    // The two counts below must add up to exactly 1: a line on either side of the seam is
    // accepted, a line on both or on neither is not. For width 320 these are columns 159 and 160.
    const std::vector<int> columns = grid_columns(picture);
    // the accumulator reaches a whole number on the last column left of the seam; rounding
    // may carry the line one column right
    QVERIFY(std::count(columns.begin(), columns.end(), width / 2 - 1) +
                std::count(columns.begin(), columns.end(), width / 2) ==
            1);
    // the same spacing as the rows: one line per height / 8 columns
    QVERIFY(std::abs(static_cast<int>(columns.size()) - width * 8 / height) <= 1);
}

// 64 x 32: step 0.25 and a whole a, so every sum is exact: the columns start at 0.0.
void GraphTest::waveGridColumnsExact() {
    // The step 8 / 32 = 0.25 has an exact binary form, so no rounding blurs the sums and the
    // columns can be listed one by one.
    const QImage picture = wave_picture(Wave(1, 200, 200), 64, 32, 3);
    // A sum of 0.0 is already a whole number, so column 0 gets a line as well; after it the lines
    // follow at 3, 7, and so on to 63. Column 31, the last one left of the seam, is among them.
    std::vector<int> expected = {0};
    for (int c = 3; c < 64; c += 4)
        expected.push_back(c);
    QCOMPARE(grid_columns(picture), expected);
    QCOMPARE(grid_rows(picture), (std::vector<int>{3, 7, 11, 15, 19, 23, 27, 31}));
}

void GraphTest::waveNothingBeforeTheFirstStore() {
    TImage image;
    image.resize(40, 20);
    // -1 means there is nothing to show yet and 1 means a bad argument. The null image in the last
    // call gives 1 although nothing is stored, so the argument is checked first.
    QCOMPARE(graph_wave_draw(&image, 3), -1); // no storage
    QCOMPARE(graph_wave_alloc(200), 0);
    QCOMPARE(graph_wave_draw(&image, 3), -1); // storage, nothing stored
    QVERIFY(image.image().isNull());          // picture untouched
    QCOMPARE(graph_wave_draw(nullptr, 3), 1);
}

// The quotient is truncated before H / 2 is added. At H 140, sample 0 gives -128 * 140 / 258 =
// -69.46, cut to -69, plus 70 is row 1; sample 255 gives 68 + 70 = 138. Larger samples lie lower
// in the picture.
void GraphTest::waveSampleRows_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("row0");
    QTest::addColumn<int>("row128");
    QTest::addColumn<int>("row255");
    // (s - 128) * H / 258 + H / 2, truncated toward zero
    QTest::newRow("H 140") << 140 << 1 << 70 << 138;
    QTest::newRow("H 100") << 100 << 1 << 50 << 99;
    // With an odd height H / 2 is itself cut, 33 / 2 = 16, and sample 0 reaches the top row: -16 +
    // 16 = 0.
    QTest::newRow("H 33") << 33 << 0 << 16 << 32;
    QTest::newRow("H 32") << 32 << 1 << 16 << 31;
}

void GraphTest::waveSampleRows() {
    QFETCH(int, height);
    QFETCH(int, row0);
    QFETCH(int, row128);
    QFETCH(int, row255);
    // Each channel is constant, so its trace is flat and covers a single row in each drawn column.
    // Column 10 is the centre of the 20, where the pair starting at the trigger frame is drawn.
    const QImage low_high = wave_picture(Wave(64, 0, 255), 20, height, 3);
    QCOMPARE(rows_of(low_high, 10, GREEN), std::vector<int>{row0});
    QCOMPARE(rows_of(low_high, 10, ORANGE), std::vector<int>{row255});
    // With both channels at 128 the traces coincide and the second, drawn later, hides the first;
    // only ORANGE can be looked for.
    const QImage mid = wave_picture(Wave(64, 128, 128), 20, height, 3);
    QCOMPARE(rows_of(mid, 10, ORANGE), std::vector<int>{row128}); // drawn over the first
}

// H 140: row(100) 55, row(128) 70, row(140) 76, row(150) 81, row(160) 87, row(180) 98,
// row(200) 109, row(60) 34. Every other first-channel sample is 200.
void GraphTest::waveTriggerColumns_data() {
    // At full scale each column joins two neighbouring frames, so the three columns around the
    // seam show exactly which frame was taken as the trigger. A vertical join covers the rows of
    // both samples and all rows between them.
    QTest::addColumn<int>("frame"); // where the pair below is placed
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<std::vector<int>>("left");   // column W/2 - 1: frames i - 1, i
    QTest::addColumn<std::vector<int>>("centre"); // column W/2: frames i, i + 1
    QTest::addColumn<std::vector<int>>("right");  // column W/2 + 1: frames i + 1, i + 2
    // Frames 249 to 252 are 200, 100, 150, 200, on rows 109, 55, 81, 109. The left column spans 55
    // to 109, the centre 55 to 81 and the right 81 to 109.
    QTest::newRow("rising crossing at 250")
        << 250 << 100 << 150 << span(55, 109) << span(55, 81) << span(81, 109);
    QTest::newRow("crossing from exactly 128")
        << 230 << 128 << 160 << span(70, 109) << span(70, 87) << span(87, 109);
    // The next pair, 128 to 200 at frame 231, would count as a crossing too. If reaching exactly
    // 128 did not count, the trigger would move there and the centre column would span 70 to 109.
    QTest::newRow("crossing to exactly 128")
        << 230 << 100 << 128 << span(55, 109) << span(55, 70) << span(70, 109);
    // 140 to 180 stays above 128, so no pair in the second half crosses. The trigger falls back to
    // frame 400 / 2 = 200, which is where the pair was put to make it visible.
    QTest::newRow("no crossing: middle frame")
        << 200 << 140 << 180 << span(76, 109) << span(76, 98) << span(98, 109);
}

void GraphTest::waveTriggerColumns() {
    QFETCH(int, frame);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(std::vector<int>, left);
    QFETCH(std::vector<int>, centre);
    QFETCH(std::vector<int>, right);
    Wave wave(400, 200, 60);
    // Frame 101 stays at 200, so frames 100 and 101 do form a rising crossing; a search starting
    // at frame 0 would stop there and shift the whole picture.
    wave.set_first(100, 100); // a crossing in the first half is never the trigger
    wave.set_first(frame, static_cast<uint8_t>(before));
    wave.set_first(frame + 1, static_cast<uint8_t>(after));
    const QImage picture = wave_picture(wave, 200, 140, 3);
    QCOMPARE(rows_of(picture, 99, GREEN), left);
    QCOMPARE(rows_of(picture, 100, GREEN), centre);
    QCOMPARE(rows_of(picture, 101, GREEN), right);
    // Column 102 joins frames i + 2 and i + 3, both 200 again, so the trace is flat on row 109.
    QCOMPARE(rows_of(picture, 102, GREEN), std::vector<int>{109});
    QCOMPARE(rows_of(picture, 100, ORANGE), std::vector<int>{34});
    // With the trigger between 200 and 250, a hundred frames either way stay inside the 400 stored
    // ones, so no column is left empty.
    QCOMPARE(drawn_columns(picture), span(0, 199));
}

void GraphTest::waveNegativeScaleIsFullScale() {
    // The trace must change from frame to frame: a constant wave would look the same at each
    // scale, and the comparison with scale 2 could not show a difference.
    Wave wave(400, 200, 60);
    for (int i = 0; i < 400; i += 3)
        wave.set(i, static_cast<uint8_t>(i % 256), 90);
    const QImage minus_one = wave_picture(wave, 160, 80, -1);
    // Index -1 must give the same picture as index 3. The check against index 2 makes sure that
    // the scale changes this picture at all.
    QCOMPARE(minus_one, wave_picture(wave, 160, 80, 3));
    QVERIFY(minus_one != wave_picture(wave, 160, 80, 2));
}

void GraphTest::waveStopsAtTheBufferEnd_data() {
    QTest::addColumn<int>("frames");
    // The crossing sets the trigger frame; with -1 the wave stays constant and the middle frame is
    // used. Together with the frames per column this decides how many pairs fit on each side.
    QTest::addColumn<int>("crossing"); // -1: none
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("width");
    QTest::addColumn<std::vector<int>>("columns");
    // trigger 75, 10 frames per column: right of the seam the pairs (75, 85) and (85, 95)
    // fit, (95, 105) does not; left of it the pairs start at 65, 55, ..., 5
    QTest::newRow("10 %") << 100 << 75 << 0 << 40 << span(20 - 7, 20 + 1);
    // trigger 80: the pair (90, 100) would need the frame just past the buffer
    QTest::newRow("10 %, last pair at the end") << 100 << 80 << 0 << 40 << span(20 - 8, 20);
    // trigger 10 (the middle), 1 frame per column: the walk right stops on reaching frame
    // 18 = n - 2, so the last pair drawn is (17, 18); left it ends with (0, 1)
    QTest::newRow("100 %") << 20 << -1 << 3 << 100 << span(50 - 10, 50 + 7);
}

// The wave sits at the end of the storage block: under the address sanitizer a read past
// the stored frames fails the test.
void GraphTest::waveStopsAtTheBufferEnd() {
    QFETCH(int, frames);
    QFETCH(int, crossing);
    QFETCH(int, scale);
    QFETCH(int, width);
    QFETCH(std::vector<int>, columns);
    // The resting level 200 lies above the threshold, so a constant first channel has no crossing.
    // The second channel stays on 128 throughout.
    Wave wave(frames, 200, 128);
    if (crossing >= 0) {
        wave.set_first(crossing, 100);
        wave.set_first(crossing + 1, 150);
    }
    // The pictures are wider than the stored frames can fill, so the walk is ended by the data on
    // both sides and not by the edge of the image.
    const QImage picture = wave_picture(wave, width, 30, scale);
    QCOMPARE(drawn_columns(picture), columns);
    // drawn_columns() accepts either trace, so the list alone could come from the second channel.
    // This makes sure the first one reaches the last column too.
    QVERIFY(column_has(picture, columns.back(), GREEN));
}

void GraphTest::chartInitAndRange() {
    Graph_chart chart{};
    // Set before the init to show that it survives. graph_chart_trace() stores the colours later,
    // and an init must not wipe them.
    chart.colour[1] = 0x123456;
    QCOMPARE(graph_chart_init(&chart), 0);
    QCOMPARE(chart.capacity, 1024);
    QCOMPARE(chart.top, 100.0);
    QCOMPARE(chart.bottom, 0.0);
    QCOMPARE(chart.rate, 1);
    QCOMPARE(chart.colour[1], 0x123456u); // init leaves the colours
    // All four rings start at position 0 and are filled with NO_DATA; the first and the last slot
    // are looked at as samples of the whole ring.
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(chart.pos[k], 0);
        QCOMPARE(chart.trace[k][0], NO_DATA);
        QCOMPARE(chart.trace[k][1023], NO_DATA);
    }
    // A third argument other than zero makes the range symmetric, so top 50 gives bottom -50; zero
    // puts the bottom at 0. The rate is the index plus one.
    QCOMPARE(graph_chart_set_range(&chart, 50, 1.0, 2), 0);
    QCOMPARE(chart.bottom, -50.0);
    QCOMPARE(chart.rate, 3);
    // A negative rate index falls back to rate 1 and is not reported as an error.
    QCOMPARE(graph_chart_set_range(&chart, 80, 0.0, -1), 0);
    QCOMPARE(chart.top, 80.0);
    QCOMPARE(chart.bottom, 0.0);
    QCOMPARE(chart.rate, 1);
    // Freeing also resets the capacity and the pointers, which lets later calls recognise a chart
    // without storage.
    QCOMPARE(graph_chart_free(&chart), 0);
    QCOMPARE(chart.capacity, 0);
    QVERIFY(chart.trace[0] == nullptr);
    QCOMPARE(graph_chart_init(nullptr), 1);
    QCOMPARE(graph_chart_free(nullptr), 1);
    QCOMPARE(graph_chart_set_range(nullptr, 50, 0, 0), 1);
}

void GraphTest::chartWorkedExampleRows_data() {
    // The span is 102 for the 100 units between -50 and 50, so the top value stays below the upper
    // edge. For 0: 140 - 50 * 140 / 102 - 1 = 70.37, row 70; for 50: 1.75, row 1.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("row");
    // top 50, symmetric, H 140: trunc(140 - (v + 50) * 140 / 102 - 1), clamped
    QTest::newRow("0") << 0.0 << 70;
    QTest::newRow("50") << 50.0 << 1;
    // 102 * 140 / 102 is the full height, so the formula gives 140 - 140 - 1 = -1 and the clamp
    // makes it row 0.
    QTest::newRow("top + 2") << 52.0 << 0;
    QTest::newRow("far above") << 1e9 << 0;
    QTest::newRow("-50") << -50.0 << 139;
    QTest::newRow("far below") << -1e9 << 139;
}

void GraphTest::chartWorkedExampleRows() {
    QFETCH(double, value);
    QFETCH(int, row);
    Chart c;
    graph_chart_set_range(&c.chart, 50, 1.0, 0);
    TImage image;
    image.resize(60, 140);
    // A trace is made of segments between points, so the value is pushed twice: this gives one
    // flat segment, lying in the newest column, 59.
    graph_chart_push(&image, &c.chart, value, 0);
    graph_chart_push(&image, &c.chart, value, 0);
    // The grid wipes the bitmap and therefore has to be drawn before the trace. The pushes only
    // fill the ring and are not affected by it.
    graph_chart_grid(&image);
    QCOMPARE(graph_chart_trace(&image, &c.chart, 0, GREEN), 0);
    QCOMPARE(rows_of(image.image(), 59, GREEN), std::vector<int>{row});
    QCOMPARE(drawn_columns(image.image()), std::vector<int>{59});
}

void GraphTest::chartFirstSegmentAfterTwoPushes() {
    Chart c; // range 0..100: value 0 on row trunc(H - 1) = 101, 51 on row 50
    TImage image;
    image.resize(30, 102);
    graph_chart_push(&image, &c.chart, 0.0, 0);
    graph_chart_grid(&image);
    graph_chart_trace(&image, &c.chart, 0, GREEN);
    QVERIFY(drawn_columns(image.image()).empty()); // one point: grid only
    graph_chart_push(&image, &c.chart, 51.0, 0);
    graph_chart_grid(&image);
    graph_chart_trace(&image, &c.chart, 0, GREEN);
    // Column x holds the segment from point x - 1 to point x, so two points fill only the last
    // column. The join from 0 to 51 covers rows 101 up to 50.
    QCOMPARE(drawn_columns(image.image()), std::vector<int>{29}); // newest at the right edge
    QCOMPARE(rows_of(image.image(), 29, GREEN), span(50, 101));
    // Now 42 points exist for 30 columns. Column 0 would need the point left of the image, so
    // drawing starts with column 1 however many points there are.
    for (int k = 0; k < 40; ++k)
        graph_chart_push(&image, &c.chart, k, 0);
    graph_chart_grid(&image);
    graph_chart_trace(&image, &c.chart, 0, GREEN);
    QCOMPARE(drawn_columns(image.image()), span(1, 29)); // column 0 never
}

// Rate 4: one push of 50 after one of 0 leaves 0 0 0 0 50 50 50 50; the three newest columns
// are flat at 50, the fourth joins 50 to 0.
void GraphTest::chartRateFourFillsFourColumns() {
    Chart c;
    // Top 98 and bottom 0 plus the 2 extra units give a span of 100, one row per unit on 100 rows:
    // value 50 is on row 49, value 0 on row 99.
    graph_chart_set_range(&c.chart, 98, 0.0, 3); // span 100 on H 100: row = 99 - v
    TImage image;
    image.resize(40, 100);
    graph_chart_push(&image, &c.chart, 0.0, 0);
    graph_chart_push(&image, &c.chart, 50.0, 0);
    QCOMPARE(c.chart.pos[0], 8);
    graph_chart_grid(&image);
    graph_chart_trace(&image, &c.chart, 0, GREEN);
    const QImage& picture = image.image();
    for (int x : {39, 38, 37})
        QCOMPARE(rows_of(picture, x, GREEN), std::vector<int>{49});
    // Point 36 is the oldest of the four at 50 and point 35 the newest at 0, so the jump is drawn
    // in column 36.
    QCOMPARE(rows_of(picture, 36, GREEN), span(49, 99));
    for (int x : {35, 34, 33})
        QCOMPARE(rows_of(picture, x, GREEN), std::vector<int>{99});
    // The eight points occupy positions 32 to 39. The first has no predecessor, so the drawing
    // starts at column 33.
    QCOMPARE(drawn_columns(picture), span(33, 39));
}

void GraphTest::chartGrowsWithTheImage() {
    Chart c;
    TImage image;
    image.resize(200, 50);
    // 1030 pushes into 1024 slots overwrite the six oldest values and leave the write position at
    // 6; the oldest value still held is 6.
    for (int k = 0; k < 1030; ++k)
        graph_chart_push(&image, &c.chart, k, 1); // wraps once
    graph_chart_push(&image, &c.chart, -1.0, 2);
    QCOMPARE(c.chart.pos[1], 6);
    QCOMPARE(c.chart.capacity, 1024);
    image.resize(1100, 50);
    // The push into trace 0 finds the image wider than the rings and enlarges all four of them,
    // not just its own, so that one capacity holds for the whole chart.
    QCOMPARE(graph_chart_push(&image, &c.chart, 7.0, 0), 0);
    QCOMPARE(c.chart.capacity, 1100);
    // Fetched after the growth, since the ring may have moved. The last push below leaves the
    // capacity alone, so the pointer still serves there.
    const double* ring = c.chart.trace[1];
    // Growing unrolls the ring with the oldest value first: slot 0 now holds 6 and slot 1023 holds
    // 1029. Without this the new slots would be inserted in the middle of the history.
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(ring[i], static_cast<double>(i + 6)); // in order
    // Going back from the write position, the walk passes slot 0 and wraps to slot 1099. The empty
    // slots therefore lie beyond the oldest value, where no data is expected.
    for (int i = 1024; i < 1100; ++i)
        QCOMPARE(ring[i], NO_DATA); // older side
    QCOMPARE(c.chart.pos[1], 1024);
    // An empty ring is unrolled like the others, so the first value of trace 0 goes into slot 1024
    // and the position ends at 1025.
    QCOMPARE(c.chart.pos[0], 1025); // grown, then pushed
    QCOMPARE(c.chart.trace[0][1024], 7.0);
    QCOMPARE(c.chart.trace[0][1023], NO_DATA);
    QCOMPARE(c.chart.trace[2][1023], -1.0);
    QCOMPARE(c.chart.trace[3][0], NO_DATA);
    image.resize(300, 50); // narrowing keeps the capacity
    graph_chart_push(&image, &c.chart, 8.0, 1);
    QCOMPARE(c.chart.capacity, 1100);
    // Trace 1 stood at position 1024 after the growth, so the next value lands there, directly
    // after the 1029 in slot 1023.
    QCOMPARE(ring[1024], 8.0);
}

void GraphTest::chartBadArguments() {
    Chart c;
    TImage image;
    image.resize(20, 20);
    graph_chart_push(&image, &c.chart, 5.0, 0);
    // The copy is shallow: positions and colours are kept as they were, but the trace pointers
    // lead to the same rings. The ring contents are therefore checked by value further down.
    const Graph_chart before = c.chart;
    QCOMPARE(graph_chart_push(nullptr, &c.chart, 1.0, 0), 1);
    QCOMPARE(graph_chart_push(&image, nullptr, 1.0, 0), 1);
    QCOMPARE(graph_chart_push(&image, &c.chart, 1.0, -1), 1);
    QCOMPARE(graph_chart_push(&image, &c.chart, 1.0, 4), 1);
    QCOMPARE(graph_chart_trace(nullptr, &c.chart, 0, GREEN), 1);
    QCOMPARE(graph_chart_trace(&image, nullptr, 0, GREEN), 1);
    QCOMPARE(graph_chart_trace(&image, &c.chart, 4, GREEN), 1);
    QCOMPARE(graph_chart_legend(nullptr, &c.chart, nullptr, 0, nullptr), 1);
    QCOMPARE(graph_chart_legend(&image, nullptr, nullptr, 0, nullptr), 1);
    const QFont font;
    const char* const names[] = {"y"};
    // With a count of 1 both the font and the names are needed; each call leaves out one of them.
    QCOMPARE(graph_chart_legend(&image, &c.chart, nullptr, 1, names), 1);
    QCOMPARE(graph_chart_legend(&image, &c.chart, &font, 1, nullptr), 1);
    QVERIFY(std::equal(before.pos, before.pos + 4, c.chart.pos));
    QVERIFY(std::equal(before.colour, before.colour + 4, c.chart.colour));
    QCOMPARE(c.chart.trace[0][0], 5.0);
    QCOMPARE(c.chart.trace[0][1], NO_DATA);
    // Initialised and then freed, this chart is a valid object without rings. Push and trace have
    // to refuse it and not write through the null pointers.
    Graph_chart freed{};
    graph_chart_init(&freed);
    graph_chart_free(&freed);
    QCOMPARE(graph_chart_push(&image, &freed, 1.0, 0), 1); // no storage
    QCOMPARE(graph_chart_trace(&image, &freed, 0, GREEN), 1);
}

void GraphTest::legendOrderSpacingAndColours() {
    Chart c;
    TImage image;
    image.resize(300, 40);
    const QRgb colours[4] = {0xEE3300, 0x22AAEE, 0x00EE00, 0xAA00AA};
    // Nothing was pushed, so these calls draw no line; they only record the colour of each trace.
    // The order differs from that of the names, which shows that the legend goes by trace index
    // and not by drawing order.
    for (int k : {1, 2, 0, 3})
        graph_chart_trace(&image, &c.chart, k, colours[k]);
    const char* const names[] = {"y", "w", "ym", "e"};
    const QFont font = crisp_font(true);
    QCOMPARE(graph_chart_legend(&image, &c.chart, &font, 9, names), 0); // 9 counts as 4
    // Measured for the image the text is drawn on, so that the widths match those of the legend.
    const QFontMetrics metrics(font, &image.image());
    // Entries run from right to left: the first ends at 300 - 8 = 292, and each following one ends
    // 16 pixels left of where the previous text began. One wrong width would shift all entries
    // after it.
    int right = 300 - 8; // each entry ends where the previous one began, less 16
    for (int k = 0; k < 4; ++k) {
        const QString text = QString("---") + names[k];
        const int left = right - metrics.horizontalAdvance(text);
        // Each entry has a colour of its own and there is no grid or trace in the picture, so the
        // colour alone separates its ink from the others.
        const QRect ink = bounds_of(image.image(), colours[k]);
        QCOMPARE(ink, ink_box(font, text).translated(left, 0)); // top-left corner at (left, 0)
        right = left - 16;
    }
}

void GraphTest::legendEntryOfAnUndrawnTraceIsBlack() {
    Chart c;
    TImage image;
    image.resize(300, 40);
    // Trace 2 gets no such call, so its colour stays at the zero the Chart started with.
    graph_chart_trace(&image, &c.chart, 0, 0x0000FF);
    graph_chart_trace(&image, &c.chart, 1, 0xFF0000);
    graph_chart_trace(&image, &c.chart, 1, 0x00FF00); // the last colour counts
    const char* const names[] = {"y", "w", "ym"};
    const QFont font = crisp_font(true);
    graph_chart_legend(&image, &c.chart, &font, 3, names);
    // Collects the colours of the whole picture. The first colour of trace 1, 0xFF0000, must not
    // show up, nor any blended shade from smoothing.
    QSet<QRgb> seen;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            seen.insert(rgb(image.image(), x, y));
    QCOMPARE(seen, (QSet<QRgb>{BLACK, 0x0000FF, 0x00FF00}));
    // "---ym" is black on black: nothing left of the "w" entry
    const int w_left = bounds_of(image.image(), 0x00FF00).left();
    // The first name stands rightmost, so the blue "y" begins to the right of the green "w".
    QVERIFY(bounds_of(image.image(), 0x0000FF).left() > w_left);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < w_left - 1; ++x)
            QCOMPARE(rgb(image.image(), x, y), BLACK);
}

namespace {

constexpr QRgb WHITE = 0xFFFFFF;
constexpr QRgb GREY = 0x808080;
constexpr QRgb RED = 0xFF0000;
constexpr QRgb BLUE = 0x0000FF;

// A 320 x 240 plane at scale 100, origin (160, 120).
struct Plane {
    // The widget gets its size and its font before the axes are drawn, because both go into that
    // drawing. The crisp font keeps the labels in exact colours.
    Plane() {
        image.resize(320, 240);
        image.setCanvasFont(crisp_font(false));
        graph_plane_axes(&image, 100);
    }
    // The scale must be the 100 used for the axes, or the points would not fit the unit circle. A
    // value z lands on x = 160 + 100 * re, y = 120 - 100 * im.
    void points(std::vector<Complex> list, int is_pole) {
        graph_plane_points(&image, list.data(), static_cast<int>(list.size()), is_pole, 100);
    }
    const QImage& picture() const { return image.image(); }
    TImage image;
};

} // namespace

void GraphTest::planeUnitCircleAndMarks() {
    Plane plane;
    const QImage& p = plane.picture();
    QCOMPARE(rgb(p, 0, 0), BLACK); // frame
    QCOMPARE(rgb(p, 319, 239), BLACK);
    QCOMPARE(rgb(p, 1, 1), WHITE);
    // the unit circle: grey, radius 100 around the origin
    const QRect circle = bounds_of(p, GREY);
    // The circle runs from 160 - 100 = 60 to 259, the last pixel of a box 200 wide. One pixel of
    // tolerance allows for the rounding of the outline.
    QVERIFY(std::abs(circle.left() - 60) <= 1 && std::abs(circle.right() - 259) <= 1);
    QVERIFY(std::abs(circle.top() - 20) <= 1 && std::abs(circle.bottom() - 219) <= 1);
    // The bounds alone would accept a filled disc or a square. Each grey pixel must also lie about
    // 99.5 from (159.5, 119.5), the middle of the box 60 to 259 by 20 to 219.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (rgb(p, x, y) == GREY)
                QVERIFY(std::abs(std::hypot(x - 159.5, y - 119.5) - 99.5) < 1.5);
    // the real-axis "1" starts at x = 263, just above the axis
    const QFont font = crisp_font(false);
    const int h = QFontMetrics(font, &p).height();
    // The search box starts right of the circle, which ends at about 259, and its last row is 118,
    // so neither the circle nor the axis on row 120 is taken for ink of the digit.
    const QRect mark_box(260, 120 - h - 1, 20, h);
    // 1000 lies outside the 320 columns, so a missing label fails the comparison below.
    int first_ink = 1000;
    for (int y = mark_box.top(); y <= mark_box.bottom(); ++y)
        for (int x = mark_box.left(); x <= mark_box.right(); ++x)
            if (rgb(p, x, y) == BLACK) first_ink = std::min(first_ink, x);
    QCOMPARE(first_ink, 263 + ink_box(font, "1").left());
    // the imaginary axis: dotted black from the top; the arrow head filled
    QCOMPARE(rgb(p, 160, 5), BLACK);
    // A solid axis would blacken all 240 rows of this column; fewer than 200 shows the gaps
    // between the dots.
    QVERIFY(rows_of(p, 160, BLACK).size() < 200);
}

void GraphTest::planePoleCrossAndRay() {
    Plane on_axis;
    // 0.5 lands on x = 160 + 50 = 210, y = 120. The arms reach 5 pixels each way, hence 205 to 215
    // and 115 to 125.
    on_axis.points({{0.5, 0.0}}, 1);
    const QRect cross = bounds_of(on_axis.picture(), RED);
    QVERIFY(std::abs(cross.left() - 205) <= 1 && std::abs(cross.right() - 215) <= 1);
    QVERIFY(std::abs(cross.top() - 115) <= 1 && std::abs(cross.bottom() - 125) <= 1);
    QCOMPARE(rgb(on_axis.picture(), 210, 120), RED); // centre

    Plane above;
    above.points({{0.5, 0.5}}, 1);
    const QImage& p = above.picture();
    QCOMPARE(rgb(p, 210, 70), RED);
    // the dotted ray to the origin: some, not all, pixels of the diagonal are red
    int on_ray = 0;
    // The range keeps clear of the origin and of the cross around (210, 70), so only the ray is
    // counted. On each column the row above and the row below are accepted too, since rounding may
    // put a dot there.
    for (int x = 165; x <= 200; ++x) {
        const int y = 120 - (x - 160);
        if (rgb(p, x, y) == RED || rgb(p, x, y - 1) == RED || rgb(p, x, y + 1) == RED) ++on_ray;
    }
    // A solid line would hit all 36 columns, a missing one none.
    QVERIFY(on_ray > 8 && on_ray < 36);
    // No red below the axis: the point is drawn where it was given, without a mirrored conjugate.
    QVERIFY(bounds_of(p, RED).bottom() < 120); // above the real axis
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (rgb(p, x, y) == RED) QVERIFY(x >= 158 && x <= 216 && y >= 63 && y <= 122);
}

void GraphTest::planeZeroCircle() {
    Plane plane;
    plane.points({{-0.5, 0.0}}, 0);
    const QRect circle = bounds_of(plane.picture(), BLUE);
    // -0.5 lands on x = 160 - 50 = 110 on the real axis.
    QVERIFY(std::abs(circle.center().x() - 110) <= 1 && std::abs(circle.center().y() - 120) <= 1);
    QVERIFY(circle.width() >= 9 && circle.width() <= 12);
    // The centre pixel separates an outline from a filled disc, which would have the same bounds.
    QVERIFY(rgb(plane.picture(), 110, 120) != BLUE); // outline only
    QVERIFY(bounds_of(plane.picture(), RED).isEmpty());
}

void GraphTest::planeSkipsPointsBeyondTheBox() {
    TImage image;
    image.resize(320, 240);
    graph_plane_axes(&image, 1);
    // At scale 1 these points would still fall inside the 320 x 240 image, for instance 150 at x =
    // 310. What leaves them out is the limit of 100 on each coordinate, and skipping them is no
    // error.
    const std::vector<Complex> far = {{150, 0}, {0, -101}, {-100.5, 3}};
    QCOMPARE(graph_plane_points(&image, far.data(), 3, 1, 1), 0);
    QVERIFY(bounds_of(image.image(), RED).isEmpty());
    // Exactly 100 still belongs to the box, so this pole has to be drawn.
    const std::vector<Complex> edge = {{100, 0}};
    graph_plane_points(&image, edge.data(), 1, 1, 1);
    QVERIFY(!bounds_of(image.image(), RED).isEmpty());
    QCOMPARE(graph_plane_points(nullptr, edge.data(), 1, 1, 1), 1);
    QCOMPARE(graph_plane_points(&image, nullptr, 1, 1, 1), 1);
}

void GraphTest::imageWidget() {
    TImage image;
    QCOMPARE(image.toolTip(), QString("Double click to export."));
    image.setMinimumSize(64, 32);
    // The minimum size wins over the smaller request, and the bitmap then follows the real widget
    // size.
    image.resize(10, 10);
    QCOMPARE(image.size(), QSize(64, 32));
    QImage& bitmap = image.fitRaster();
    QCOMPARE(bitmap.size(), QSize(64, 32));
    // A marker pixel: it shows whether a later fitRaster() kept the bitmap or made a new one.
    bitmap.setPixel(3, 3, 0xFF123456);
    QCOMPARE(image.fitRaster().pixel(3, 3), 0xFF123456u); // same size: contents stay
    image.resize(80, 40);
    QCOMPARE(image.fitRaster().pixel(3, 3) & 0xFFFFFF, BLACK); // new size: fresh and black
    // The export leaves the bitmap at 24 bits. fitImage() keeps that depth, whereas fitRaster()
    // goes back to 32 bits for drawing.
    image.image().convertTo(QImage::Format_RGB888);
    image.fitImage();
    QCOMPARE(image.image().format(), QImage::Format_RGB888); // depth kept
    image.fitRaster();
    QCOMPARE(image.image().format(), QImage::Format_RGB32);
}

// The extension is compared without regard to case and kept as typed; anything other than .bmp is
// treated as part of the name and gets .bmp added.
void GraphTest::exportExtensionRule_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "shot"
                                  << "shot.bmp";
    QTest::newRow(".BmP") << "shot.BmP"
                          << "shot.BmP";
    QTest::newRow(".png") << "shot.png"
                          << "shot.png.bmp";
}

void GraphTest::exportExtensionRule() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    TImage image;
    // Five pixels of three bytes make 15 bytes a row, so the padding to a multiple of four is
    // really put to the test.
    image.resize(5, 3);
    Chart c;
    graph_chart_push(&image, &c.chart, 50, 0);
    graph_chart_push(&image, &c.chart, 50, 0);
    graph_chart_grid(&image);
    graph_chart_trace(&image, &c.chart, 0, 0xEE3300);
    // Taken before the export, because that converts the widget's own bitmap to 24 bits. The copy
    // keeps the 32-bit picture for the comparisons.
    const QImage drawn = image.image();
    QFileDialog dialog;
    ModalDriver driver([&](QWidget* modal) {
        if (modal != &dialog) return;
        choose(&dialog, dir.filePath(chosen));
    });
    graph_export_bitmap(&image, &dialog);
    QCOMPARE(dialog.selectedFiles().value(0), dir.filePath(written)); // offered next time
    QCOMPARE(dialog.nameFilters(), QStringList{"24-bit bitmap image (*.bmp)"});
    QCOMPARE(image.image().format(), QImage::Format_RGB888);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 14 bytes of file header and 40 of info header, then 3 rows of 16 bytes: 102 in all.
    QCOMPARE(bytes.size(), 54 + 3 * 16);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    // bottom row first, rows of 15 bytes padded to 16, blue green red
    const auto pixel = [&](int x, int y) {
        // Pixel (4, 0) is in the last stored row: 54 + 2 * 16 + 12 = 98, so its colour takes bytes
        // 98 to 100 and byte 101 is padding.
        const int at = 54 + (2 - y) * 16 + 3 * x;
        return qRgb(uchar(bytes[at + 2]), uchar(bytes[at + 1]), uchar(bytes[at])) & 0xFFFFFF;
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(pixel(x, y), rgb(drawn, x, y));
    QVERIFY(column_has(drawn, 4, 0xEE3300));
    QCOMPARE(QImage(dir.filePath(written)).convertToFormat(QImage::Format_RGB32), drawn);
}

void GraphTest::exportFailureIsReported() {
    QTemporaryDir dir;
    // A file cannot be opened for writing where a folder has the same name, so the export fails
    // after the dialog was accepted.
    QVERIFY(QDir(dir.path()).mkdir("taken.bmp")); // the target name is a folder
    TImage image;
    image.resize(8, 8);
    graph_chart_grid(&image);
    QFileDialog dialog;
    QString message;
    {
        // One driver answers both windows in turn, the file dialog and then the message box. Its
        // block ends before the next driver is made, so it cannot type a name into the dialog that
        // is to be cancelled.
        ModalDriver driver([&](QWidget* modal) {
            if (modal == &dialog) {
                choose(&dialog, dir.filePath("taken"));
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                message = box->text();
                box->accept();
            }
        });
        graph_export_bitmap(&image, &dialog);
    }
    QVERIFY2(message.contains(QDir::toNativeSeparators(dir.filePath("taken.bmp"))),
             qPrintable(message));
    // Only files are listed, so the folder taken.bmp does not appear and the list has to be empty.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
    // cancelled: nothing written, nothing said
    message.clear();
    ModalDriver cancel([&](QWidget* modal) {
        if (modal == &dialog) dialog.reject();
    });
    graph_export_bitmap(&image, &dialog);
    QVERIFY(message.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
    // no image: the dialog is not even shown
    bool shown = false;
    // Reacts to whatever modal window appears. Rejecting it lets the test go on to the check if
    // one does open.
    ModalDriver watch([&](QWidget* modal) {
        shown = true;
        static_cast<QDialog*>(modal)->reject();
    });
    graph_export_bitmap(nullptr, &dialog);
    QVERIFY(!shown);
}

void GraphTest::doubleClickExports() {
    QTemporaryDir dir;
    TImage image;
    image.resize(6, 4);
    graph_chart_grid(&image);
    QSignalSpy clicked(&image, &TImage::doubleClicked);
    // The signal is sent with or without an export dialog; only the export depends on
    // setExportDialog().
    QTest::mouseDClick(&image, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1); // no dialog yet: nothing else happens
    QFileDialog dialog;
    image.setExportDialog(&dialog);
    // Has to exist before the second double click, which does not return until the dialog is
    // closed.
    ModalDriver driver([&](QWidget* modal) {
        if (modal != &dialog) return;
        choose(&dialog, dir.filePath("click"));
    });
    QTest::mouseDClick(&image, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
    QVERIFY(QFile::exists(dir.filePath("click.bmp")));
}

// The same rule as for the bitmap export, with .png in its place: .bmp counts as part of the name
// here.
void GraphTest::pngNameRule_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "shot" << "shot.png";
    QTest::newRow(".PnG") << "shot.PnG" << "shot.PnG";
    QTest::newRow(".bmp") << "shot.bmp" << "shot.bmp.png";
}

void GraphTest::pngNameRule() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(image_png_name(chosen), written);
}

namespace {

// A chart as the refresh draws it: grid, two traces, a legend.
void draw_chart(TImage& image, Graph_chart& chart) {
    // Sized before the pushes, which compare the image width with the ring capacity.
    image.resize(120, 60);
    graph_chart_set_range(&chart, 50, 0, 0);
    // 200 points are more than the 120 columns hold, so both traces run across the whole picture.
    // The sine stays between 5 and 45, inside the range 0 to 50.
    for (int i = 0; i < 200; ++i) {
        graph_chart_push(&image, &chart, 25 + 20 * std::sin(i / 9.0), 0);
        graph_chart_push(&image, &chart, i % 40 < 20 ? 10.0 : 40.0, 1);
    }
    graph_chart_grid(&image);
    // Trace 0 is drawn last and lies on top where the two cross.
    graph_chart_trace(&image, &chart, 1, ORANGE);
    graph_chart_trace(&image, &chart, 0, GREEN);
    const QFont font;
    const char* const names[] = {"y", "w"};
    graph_chart_legend(&image, &chart, &font, 2, names);
}

// Finds the entry by its exact text, including the dots; a changed label gives null.
QAction* menu_entry(TImage& image, const QString& text) {
    for (QAction* action : image.contextMenu()->actions())
        if (action->text() == text) return action;
    return nullptr;
}

} // namespace

// The right click shows the menu; its PNG entry writes a file that reads back pixel for pixel.
void GraphTest::menuSavesAPngThatReadsBackWithTheChartsPixels() {
    QTemporaryDir dir;
    TImage image;
    Chart c;
    draw_chart(image, c.chart);
    image.show();
    // The event is sent directly to the widget, with both the local and the global position. The
    // menu must open without blocking, or the checks after sendEvent() would not be reached.
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(5, 5), image.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&image, &right_click);
    QTRY_VERIFY(image.contextMenu()->isVisible());
    image.contextMenu()->hide();
    QStringList entries;
    for (const QAction* action : image.contextMenu()->actions())
        entries << action->text();
    QCOMPARE(entries, QStringList({"Save image as PNG...", "Copy image"}));

    // The dialog is a child of the image and is found by its object name. It is fetched before the
    // entry is triggered, so that the driver can tell it from other windows.
    auto* dialog = image.findChild<QFileDialog*>("PngDialog");
    QVERIFY(dialog != nullptr);
    ModalDriver driver([&](QWidget* modal) {
        if (modal == dialog) choose(dialog, dir.filePath("chart"));
    });
    menu_entry(image, "Save image as PNG...")->trigger();
    QCOMPARE(dialog->nameFilters(), QStringList{"PNG image (*.png)"});
    const QImage read(dir.filePath("chart.png"));
    QVERIFY(!read.isNull());
    QCOMPARE(read.size(), QSize(120, 60));
    // Two pictures without a trace would match as well; counting the green pixels makes sure there
    // was something to compare.
    int coloured = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            QCOMPARE(read.pixel(x, y) & 0xFFFFFF, rgb(image.image(), x, y));
            coloured += rgb(image.image(), x, y) == GREEN;
        }
    QVERIFY(coloured > 100); // the trace is in the picture compared
}

void GraphTest::menuCopiesTheImage() {
    TImage image;
    Chart c;
    draw_chart(image, c.chart);
    // Emptied first, so that a picture left there earlier cannot pass for the copy.
    QApplication::clipboard()->clear();
    menu_entry(image, "Copy image")->trigger();
    const QImage copied = QApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(120, 60));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            QCOMPARE(copied.pixel(x, y) & 0xFFFFFF, rgb(image.image(), x, y));
}

// A folder that does not exist: a message box names the file; nothing is left behind.
void GraphTest::pngFailureIsReported() {
    QTemporaryDir dir;
    TImage image;
    Chart c;
    draw_chart(image, c.chart);
    // QTemporaryDir creates only the folder itself, so "missing" does not exist and the file
    // cannot be created.
    const QString target = dir.filePath("missing/chart.png");
    QString told;
    QFileDialog dialog;
    // The message box blocks too, so the driver has to close it after noting its text, or
    // image_save_png_as() would not return.
    ModalDriver driver([&](QWidget* modal) {
        if (modal == &dialog) {
            choose(&dialog, target);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            told = box->text();
            box->accept();
        }
    });
    image_save_png_as(&image, &dialog);
    QVERIFY2(told.contains(QDir::toNativeSeparators(target)), qPrintable(told));
    QVERIFY(!QFile::exists(target));
    // Without an image the function returns false and shows no dialog, as this call goes straight
    // to the writing step.
    QVERIFY(!image_save_png(nullptr, dir.filePath("none.png")));
}

// The save dialog offers "<window title> <group caption> <time>.png", with the characters a file
// name cannot hold made spaces; an image outside any group or window gives what there is.
void GraphTest::pngDialogOffersANameFromTheWindowAndTheTime() {
    const QDateTime when(QDate(2026, 12, 18), QTime(6, 15, 2));
    QWidget window;
    window.setWindowTitle("Vantor PSD regulator");
    // The blanks and the colon of the caption are there to be cleaned away: " Speed: " must come
    // out as "Speed".
    auto* group = new QGroupBox(" Speed: ", &window);
    auto* charted = new TImage(group);
    QCOMPARE(image_suggested_name(charted, when),
             QString("Vantor PSD regulator Speed 2026-12-18 06-15-02.png"));
    QWidget odd;
    // The slash, the colon and the question mark become spaces; the two spaces after "impulse"
    // shrink to one and the one at the end is dropped. The time uses dashes, since a colon is
    // among the characters replaced.
    odd.setWindowTitle("Step/impulse: response?");
    auto* plain = new TImage(&odd);
    QCOMPARE(image_suggested_name(plain, when),
             QString("Step impulse response 2026-12-18 06-15-02.png"));
    QCOMPARE(image_suggested_name(nullptr, when), QString("2026-12-18 06-15-02.png"));

    QFileDialog dialog;
    QString offered;
    ModalDriver driver([&](QWidget* modal) {
        if (modal != &dialog) return;
        // The name has to be read while the dialog is open, before it is rejected.
        offered = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        dialog.reject();
    });
    image_save_png_as(charted, &dialog);
    // The real clock is used here, so only the start of the year and the extension can be checked.
    QVERIFY2(offered.startsWith("Vantor PSD regulator Speed 20"), qPrintable(offered));
    QVERIFY(offered.endsWith(".png"));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(GraphTest)
#include "graph_test.moc"
