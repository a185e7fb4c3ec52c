/*
 * Changes the program's target list through Form().Targets() and checks what the list view makes
 * of it: row count and geometry, scroll position, drawn pixels, and when it paints. The fixture
 * shows the window first and finds the view by name, so rows have real positions to measure. Pixel
 * tests grab the viewport into an image and address it with the view's own row rectangles. Paint
 * tests put an event filter on the viewport and run the event loop until paints arrive or a wait
 * has passed.
 */
#include "MainFormFixture.h"

#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

class TargetListViewTest : public MainFormTest {
protected:
    // If the window is not exposed in time, the fatal assertion ends SetUp and gtest skips the
    // test body, so no test uses view while it is still null.
    void SetUp() override {
        MainFormTest::SetUp();
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
        view = Find<QListView>("LboxTargetFile");
    }

    // States cycle through the values 0 to 3, so entry 5 is /in/archive5.zip with state value 1.
    // Numbering starts at 0 on every call.
    void Fill(int count) {
        for (int i = 0; i < count; ++i) {
            Form().Targets().Append("/in/archive" + std::to_string(i) + ".zip",
                                    static_cast<TargetState>(i % 4));
        }
        // Lets a layout the view has put off run before the caller measures rows.
        QCoreApplication::processEvents();
    }
    // Asks which row lies two pixels inside the viewport's corner, after pending events have run;
    // with no row there the result is -1.
    int TopRow() {
        QCoreApplication::processEvents();
        return view->indexAt(QPoint(2, 2)).row();
    }
    // Reads the text behind the row TopRow finds, which tells a view that kept its row number from
    // one that kept its entry.
    std::string TopPath() {
        return view->model()->index(TopRow(), 0).data().toString().toStdString();
    }

    QListView* view = nullptr;
};

TEST_F(TargetListViewTest, ShowsOneTwentyPixelRowPerEntry) {
    EXPECT_EQ(view->model()->rowCount(), 0);
    Fill(3);
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(view->visualRect(view->model()->index(1, 0)).height(), 20);
    // Row 0 covers pixels 0 to 19, so row 1 starts at 20 only if there is no spacing between rows.
    EXPECT_EQ(view->visualRect(view->model()->index(1, 0)).top(), 20);
    Form().Targets().Delete(0);
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(TopPath(), "/in/archive1.zip");
}

TEST_F(TargetListViewTest, KeepsItsFirstVisibleRowWhenEntriesComeAndGo) {
    Fill(100);
    // The scroll bar counts rows, not pixels: value 40 puts row 40 on top. The 100 entries leave
    // enough rows below for that position to be reached.
    view->verticalScrollBar()->setValue(40);
    ASSERT_EQ(TopRow(), 40);

    Form().Targets().Append("/in/new.zip", tsWaiting);
    EXPECT_EQ(TopRow(), 40);
    EXPECT_EQ(TopPath(), "/in/archive40.zip");

    // The rows below move up into view.
    Form().Targets().Delete(3);
    // The view holds on to the row number, not the entry: with row 3 gone, archive41 has become
    // row 40.
    EXPECT_EQ(TopRow(), 40);
    EXPECT_EQ(TopPath(), "/in/archive41.zip");

    Form().Targets().MoveToEnd(0);
    EXPECT_EQ(TopRow(), 40);
}

TEST_F(TargetListViewTest, SelectedRowIsHighlightedWithItsIconDrawnOverIt) {
    // The highlight's green of 90 and blue of 200 fail both arrow checks below, so those pass only
    // where the icon really covers it.
    const QColor highlight(20, 90, 200);
    const QColor highlightText(255, 255, 0);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightText);
    palette.setColor(QPalette::Base, Qt::white);
    view->setPalette(palette);
    Form().Targets().Append("/in/waiting.zip", tsWaiting);
    Form().Targets().Append("/in/extracting.zip", tsExtracting);
    Form().Targets().Append("/in/done.zip", tsDone);
    view->setCurrentIndex(view->model()->index(1, 0));
    QCoreApplication::processEvents();

    // The image uses the viewport's coordinates, as visualRect does, so row positions serve as
    // pixel positions at a device pixel ratio of 1.
    const QImage image = view->viewport()->grab().toImage();
    const QRect row = view->visualRect(view->model()->index(1, 0));
    auto pixel = [&](int x, int y) { return QColor(image.pixel(x, y)); };

    EXPECT_EQ(pixel(row.right() - 8, row.center().y()), highlight);
    EXPECT_EQ(pixel(8, row.top()), highlight) << "the icon starts 2 pixels down";
    // The green arrow's shaft, with the highlight around it.
    const QColor arrow = pixel(4, row.top() + 2 + 7);
    EXPECT_GT(arrow.green(), 100);
    EXPECT_LT(arrow.blue(), 80);
    EXPECT_EQ(pixel(0, row.top() + 2 + 1), highlight) << "icon transparency";
    // Text in the highlight-text colour from 21 pixels on, none left of it.
    bool textSeen = false;
    // One exact match is enough, since smoothed glyph edges are blends of text and highlight
    // colour.
    for (int x = 21; x < row.right() - 8 && !textSeen; ++x) {
        for (int y = row.top() + 3; y < row.bottom() - 2; ++y) {
            textSeen = textSeen || pixel(x, y) == highlightText;
        }
    }
    EXPECT_TRUE(textSeen);
    for (int x = 16; x < 21; ++x) {
        EXPECT_EQ(pixel(x, row.center().y()), highlight) << x;
    }
    // An unselected row keeps the base colour.
    const QRect other = view->visualRect(view->model()->index(2, 0));
    EXPECT_EQ(pixel(other.right() - 8, other.center().y()), QColor(Qt::white));
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the widget still paints.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace

TEST_F(TargetListViewTest, AStateChangeRepaintsTheRowsIconAtOnce) {
    Form().Targets().Append("/in/a.zip", tsWaiting);
    // Runs the paints the new row has caused before counting starts.
    QCoreApplication::processEvents();
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);

    for (TargetState state : {tsFailed, tsFailed}) { // also when the state stays the same
        // Reset each round, so the first change's paint cannot count for the second, which sets
        // the same state again.
        counter.paints = 0;
        Form().Targets().SetState(0, state);
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    }
    // The middle of the red cross's diagonal.
    const QRect row = view->visualRect(view->model()->index(0, 0));
    // The icon starts 2 pixels below the row's top, so for row 0 this reads pixel (4, 6).
    const QColor icon(view->viewport()->grab().toImage().pixel(row.left() + 4, row.top() + 2 + 4));
    EXPECT_GT(icon.red(), 180);
    EXPECT_LT(icon.green(), 80);
}

// Names on Linux may hold line breaks; each path still takes one line, the
// break drawn as a blank, rather than two lines cut by the row's edges.
TEST_F(TargetListViewTest, EachPathIsPaintedOnOneLine) {
    const struct {
        const char* name;
        const char* drawnAs;
    } cases[] = {
        {"/in/first\nsecond.zip", "/in/first second.zip"},
        {"/in/first\r\nsecond.zip", "/in/first  second.zip"},
        {"/in/first\rsecond.zip", "/in/first second.zip"},
        {"/in/first\u2028second.zip", "/in/first second.zip"},
        {"/in/first\u0085\vsecond.zip", "/in/first  second.zip"},
    };
    for (const auto& c : cases) {
        // Percent-encoding makes the control characters readable in a failure message, as %0A for
        // a line feed.
        SCOPED_TRACE(QByteArray(c.name).toPercentEncoding("/.").toStdString());
        while (Form().Targets().Count() > 0) {
            Form().Targets().Delete(0);
        }
        Form().Targets().Append(c.name, tsWaiting);
        // The second row is the reference: same state and so same icon, with the blanks typed out.
        // Each break character counts for itself, so \r\n needs two blanks.
        Form().Targets().Append(c.drawnAs, tsWaiting);
        QCoreApplication::processEvents();

        const QImage image = view->viewport()->grab().toImage();
        const QRect first = view->visualRect(view->model()->index(0, 0));
        const QRect second = view->visualRect(view->model()->index(1, 0));
        ASSERT_EQ(first.size(), second.size());
        EXPECT_EQ(image.copy(first), image.copy(second));
    }
}

// The folder is looked at every second: a look that appends nothing paints
// nothing, one that appends paints the list.
TEST_F(TargetListViewTest, OnlyALookThatAppendsRepaintsTheList) {
    const std::string folder = dir / "in";
    std::filesystem::create_directory(folder);
    TargetLine()->setText(QString::fromStdString(folder));
    // Lets paints caused by showing the folder's name finish before the counter is installed.
    QTest::qWait(100);
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);

    Form().TimFindFilesTimer();
    // A paint is delivered through the event loop, so the loop must run before a count of zero
    // means anything.
    QTest::qWait(200);
    EXPECT_EQ(counter.paints, 0);

    WriteTextFile(folder + "/a.zip", "x");
    Form().TimFindFilesTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    EXPECT_EQ(view->model()->rowCount(), 1);
}
