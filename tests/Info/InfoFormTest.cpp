/*
 * Checks the about window of a private copy of the program: its texts, look, layout and position,
 * what its links do and how it closes. The fixture points the executable path at the copy and
 * records error messages and opened URLs, so clicks can be checked by their effects. The window is
 * built by the first call of Form(), or of a helper that goes through it, and is then shared for
 * the rest of the test; files that shape it, such as the README, must be changed before that call.
 */
#include "Info/InfoForm.h"
#include "Info/ErrorMessage.h"
#include "Info/OSVersionText.h"
#include "ShellFixture.h"
#include "platform/SystemPaths.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The about window of a copy of the program lying in a folder of the test's
// own, with the documentation beside it and a desktop of the test's own.
class InfoFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Laid out like a build: the program in build/bin, its documentation beside it.
        fs::create_directories(fs::path(Executable()).parent_path());
        fs::copy_file(AUTOUNPACK_PROGRAM, Executable());
        WriteTextFile(Readme(), "# autounpack\n\nIt watches one folder.\n");
        platform::OverrideExecutablePathForTesting(Executable());
        // The hook holds a pointer to this fixture, so TearDown has to take it out again before
        // the fixture is destroyed.
        SetErrorMessageHook([this](const std::string& caption, const std::string& text) {
            errors.push_back({caption, text});
        });
    }
    void TearDown() override {
        // The window goes first, while the hook and the path it was built with still hold.
        form.reset();
        SetErrorMessageHook({});
        platform::OverrideExecutablePathForTesting("");
    }
    // Virtual so that a derived fixture can run the same set-up under another file name. SetUp
    // runs after construction, when the override is already in effect.
    virtual std::string Executable() const { return dir / "build/bin/autounpack"; }
    std::string Readme() const { return dir / "build/bin/README.md"; }

    TInfoForm& Form() {
        if (!form) {
            form = std::make_unique<TInfoForm>();
        }
        return *form;
    }
    QLabel* Label(const char* name) {
        QLabel* label = Form().findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name;
        return label;
    }
    std::string Text(const char* name) { return Label(name)->text().toStdString(); }
    // Sends a real mouse click through the label, so it also tests that the label is wired to its
    // handler. Tests that call a handler directly, as they do for hidden links, leave that out.
    void Click(const char* name) {
        QLabel* label = Label(name);
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    void ShowForm() {
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    }

    struct Error {
        std::string caption;
        std::string text;
    };
    TempDir dir{"about"};
    DesktopEnvironment desktop;
    // Keeps the URLs in the order they were opened, so an index into shell.opened follows the
    // order of the clicks.
    UrlRecorder shell;
    std::unique_ptr<TInfoForm> form;
    std::vector<Error> errors;
};

// The labels that behave as links, hidden ones included. The case of the first letter counts:
// LinksLookLikeLinks expects navy for names that begin with "l", such as lblURL, and maroon for
// those with "L", such as LblOpenFolderIn.
const char* const kLinks[] = {"LblExeName",         "lblURL",         "lblMail",
                              "LblLaunchOnStartup", "LblOpenStartup", "LblLaunchOnDesktop",
                              "LblOpenFolderIn"};

} // namespace

TEST_F(InfoFormTest, ShowsTheProgramTheSystemAndTheMemory) {
    EXPECT_EQ(Form().objectName(), "InfoForm");
    EXPECT_EQ(Form().windowTitle(), "Autounpack Ver.0.5.10.26 - InfoForm");
    EXPECT_EQ(Text("LblExeName"), "autounpack");
    EXPECT_EQ(Text("LblExeVersion"), "Ver.0.5.10.26");
    EXPECT_EQ(Text("LblOsVersion"), GetOSVersionText());
    // Only the 21 characters of the label are compared, since the figures behind it change from
    // moment to moment.
    EXPECT_EQ(Text("LblMemPhys").substr(0, 21), "free physical memory:");
    EXPECT_EQ(Text("lblComment"), "Made by the autounpack developers, 2026");
    EXPECT_EQ(Text("lblURL"), "file://" + Readme());
    EXPECT_FALSE(Label("AppIcon")->pixmap().isNull());
    EXPECT_EQ(Label("AppIcon")->pixmap().size(), QSize(32, 32));

    // No mail address is known, so its link stays hidden with the two
    // startup links; everything else shows.
    for (const char* hidden : {"lblMail", "LblLaunchOnStartup", "LblOpenStartup"}) {
        // isHidden() tells whether the label itself was hidden. isVisible() would be no use here:
        // it is false for every label as long as the form has not been shown.
        EXPECT_TRUE(Label(hidden)->isHidden()) << hidden;
    }
    for (const char* shown : {"LblExeName", "lblComment", "LblOsVersion", "LblMemPhys",
                              "LblExeVersion", "lblURL", "LblLaunchOnDesktop", "LblOpenFolderIn"}) {
        EXPECT_FALSE(Label(shown)->isHidden()) << shown;
    }
}

TEST_F(InfoFormTest, LinksLookLikeLinks) {
    const QColor navy(0, 0, 128);
    const QColor maroon(128, 0, 0);
    for (const char* link : kLinks) {
        QLabel* label = Label(link);
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << link;
        // The program name serves as the heading: it has the hand cursor of a link, but a larger
        // font and no underline, as checked after the loop.
        if (std::string(link) != "LblExeName") {
            EXPECT_TRUE(label->font().underline()) << link;
            EXPECT_EQ(label->palette().color(QPalette::WindowText), link[0] == 'l' ? navy : maroon)
                << link;
            EXPECT_EQ(label->font().pixelSize(), 13) << link;
        }
    }
    EXPECT_EQ(Label("LblExeName")->font().pixelSize(), 27);
    EXPECT_FALSE(Label("LblExeName")->font().underline());
    EXPECT_EQ(Label("LblOsVersion")->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(Label("LblOsVersion")->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(InfoFormTest, FitsItsVisibleLinesWithATenPixelBorder) {
    QFrame* panel = Form().findChild<QFrame*>("PnlBack");
    ASSERT_NE(panel, nullptr);
    // Starts as a null rectangle, and uniting that with another gives the other, so the result is
    // the bounding box of the visible labels without the origin being drawn in.
    QRect content;
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->isHidden()) {
            continue;
        }
        content |= label->geometry();
        // Nothing clipped: each label is as wide as its text.
        if (!label->text().isEmpty()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(content.topLeft(), QPoint(10, 10));
    // QRect::right() is the last pixel inside, so 11 is that one pixel plus the border of 10.
    // Content 300 wide from x = 10 has right() = 309 and needs a panel 320 wide.
    EXPECT_EQ(panel->geometry(), QRect(0, 0, content.right() + 11, content.bottom() + 11));
    EXPECT_EQ(Form().size(), panel->size());
    // Equal limits fix the size, so the user cannot resize the window.
    EXPECT_EQ(Form().minimumSize(), Form().maximumSize());
    // The design's order of lines from top to bottom holds.
    const char* const lines[] = {"LblExeName",         "LblExeVersion",   "lblComment",
                                 "LblLaunchOnDesktop", "LblOpenFolderIn", "lblURL",
                                 "LblOsVersion",       "LblMemPhys"};
    for (std::size_t i = 1; i < std::size(lines); ++i) {
        // bottom() is the last pixel row inside the upper label, so two lines may share one row at
        // most.
        EXPECT_GE(Label(lines[i])->y(), Label(lines[i - 1])->geometry().bottom()) << lines[i];
    }
    // The panel covers the whole window: no black from the window's own painting.
    ShowForm();
    const QImage image = Form().grab().toImage();
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)}) {
        EXPECT_EQ(image.pixelColor(corner), QColor(Qt::white));
    }
}

TEST_F(InfoFormTest, TheDocumentationLinkIsHiddenWhenThereIsNone) {
    fs::remove(Readme());
    EXPECT_TRUE(Label("lblURL")->isHidden());
}

TEST_F(InfoFormTest, LinksOnlyTheReadmeInstalledWithIt) {
    // Near a copy of the program but not its own: in the folders above it (a
    // copy in ~/bin must not link ~/README.md), or beside it with another title.
    fs::remove(Readme());
    WriteTextFile(dir / "build/README.md", "# autounpack\n");
    WriteTextFile(dir / "README.md", "# autounpack\n");
    EXPECT_TRUE(Label("lblURL")->isHidden());
    // Without this the next check would look at the old window again, which was built before the
    // new README was written.
    form.reset();
    // The program's own title is in this file, but below another heading, and that must not count.
    WriteTextFile(Readme(), "# My notes\n\n# autounpack\n");
    EXPECT_TRUE(Label("lblURL")->isHidden());
}

TEST_F(InfoFormTest, AnyKeyClosesIt) {
    // Tab and Shift are the special ones: QWidget tries Tab for moving the focus before
    // keyPressEvent sees it, and Shift alone types nothing.
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_Space, Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab,
                              Qt::Key_Shift, Qt::Key_F1}) {
        // Shows the same window again each time: closing only hides it, because the fixture owns
        // it.
        ShowForm();
        QTest::keyClick(&Form(), key);
        EXPECT_FALSE(Form().isVisible()) << key;
    }
    // Also a key that the main window takes as a shortcut.
    ShowForm();
    QTest::keyClick(&Form(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(Form().isVisible());
}

// The offset is half of what the work area's size leaves over, counted from the screen's corner
// and not from the work area's. In the first row that is (1920 - 300) / 2 = 810 and (1040 - 200) /
// 2 = 420; the second row's area begins at y = 40 and still gives 420.
TEST(CenterOnWorkAreaTest, CentresOnTheWorkAreaSizeFromTheScreensCorner) {
    const struct {
        QRect screen, workArea;
        QSize window;
        QPoint position;
    } cases[] = {
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {300, 200}, {810, 420}},  // taskbar below
        {{0, 0, 1920, 1080}, {0, 40, 1920, 1040}, {300, 200}, {810, 420}}, // above: off-centre
        {{0, 0, 1920, 1080}, {60, 0, 1860, 1080}, {301, 201}, {779, 439}}, // left, odd sizes
        {{0, 0, 1000, 800}, {0, 0, 1000, 800}, {1003, 805}, {-1, -2}},     // wider than the area
        {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, {280, 224}, {2420, 400}}, // second screen
    };
    // Odd remainders are cut towards zero: (1860 - 301) / 2 gives 779, and (1000 - 1003) / 2 gives
    // -1, so a window too large for the area starts slightly outside it. On the second screen the
    // corner is added: 1920 + (1280 - 280) / 2 = 2420.
    for (const auto& c : cases) {
        EXPECT_EQ(CenterOnWorkAreaPosition(c.screen, c.workArea, c.window), c.position);
    }
}

TEST_F(InfoFormTest, StandsWhereCenterOnWorkAreaPutsIt) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Read without showing the window, as its position is already set once it is built.
    EXPECT_EQ(Form().pos(),
              CenterOnWorkAreaPosition(primary->geometry(), primary->availableGeometry(),
                                       Form().frameGeometry().size()));
}

TEST_F(InfoFormTest, TheDesktopLinkWritesAShortcutAndReplacesItWhenClickedAgain) {
    // The click does not create this folder; without it the result would be the error that the
    // next test expects.
    fs::create_directories(desktop.DesktopFolder());
    ShowForm();
    Click("LblLaunchOnDesktop");
    const std::string shortcut = desktop.DesktopFolder() + "/autounpack.desktop";
    // The newline in the pattern pins the end of the Exec line, so nothing may follow the
    // argument.
    EXPECT_NE(ReadTextFile(shortcut).find("Exec=\"" + Executable() + "\" /starup\n"),
              std::string::npos);
    Click("LblLaunchOnDesktop");
    // One entry after two clicks: the second replaced the file and left neither a numbered copy
    // nor a temporary file beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(desktop.DesktopFolder()), fs::directory_iterator()),
        1);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(Form().isVisible());

    // The hidden startup link writes into the autostart folder.
    fs::create_directories(desktop.StartupFolder());
    Form().LblLaunchOnStartupClick(Label("LblLaunchOnStartup"));
    EXPECT_TRUE(fs::exists(desktop.StartupFolder() + "/autounpack.desktop"));
    // Any other sender does nothing.
    Form().LblLaunchOnStartupClick(Label("LblOsVersion"));
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(InfoFormTest, AShortcutThatCannotBeWrittenIsShownAndTheWindowStays) {
    ShowForm();
    Click("LblLaunchOnDesktop"); // the desktop folder does not exist
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].caption, "Autounpack");
    EXPECT_EQ(errors[0].text, "Cannot create the shortcut " + desktop.DesktopFolder() +
                                  "/autounpack.desktop: No such file or directory");
    EXPECT_TRUE(Form().isVisible());
}

TEST_F(InfoFormTest, LinksOpenTheDocumentationTheFolderAndAMail) {
    ShowForm();
    Click("lblURL");
    Click("LblOpenFolderIn");
    Form().LblOpenStartupClick(Label("LblOpenStartup"));
    Form().LblOpenStartupClick(Label("LblExeVersion")); // not a link: nothing
    // The handler takes the address from the label's text, so setting the text is enough to give
    // it one.
    Label("lblMail")->setText("someone@example.org");
    Form().lblMailClick(Label("lblMail"));
    // Five links were tried, but LblExeVersion opens nothing, which leaves four URLs. The test has
    // to stop on any other count, because the checks below index all four.
    ASSERT_EQ(shell.opened.size(), 4u);
    EXPECT_EQ(shell.opened[0].toLocalFile().toStdString(), Readme());
    EXPECT_EQ(shell.opened[1].toLocalFile().toStdString(), dir / "build/bin/");
    EXPECT_EQ(shell.opened[2].toLocalFile().toStdString(), desktop.StartupFolder());
    EXPECT_EQ(shell.opened[3].scheme(), "mailto");
    EXPECT_EQ(shell.opened[3].path(), "someone@example.org");
    // Compared in decoded form, so the test does not depend on how the blanks and brackets are
    // percent-encoded.
    EXPECT_EQ(shell.opened[3].query(QUrl::FullyDecoded), "subject=from [autounpack] user");
}

// The names the links use for an executable with extensions.
class InfoFormOfAnExeTest : public InfoFormTest {
protected:
    // Two dots tell a cut at the first from a cut at the last: the caption's title becomes "A",
    // the shortcut "A.B.desktop", while the heading and the mail subject keep the whole name.
    std::string Executable() const override { return dir / "build/bin/A.B.EXE"; }
};

TEST_F(InfoFormOfAnExeTest, NamesTheShortcutWithoutTheLastExtension) {
    fs::create_directories(desktop.DesktopFolder());
    EXPECT_EQ(Form().windowTitle(), "A Ver.0.5.10.26 - InfoForm");
    EXPECT_EQ(Text("LblExeName"), "A.B.EXE");
    // One handler writes both shortcuts and picks the folder by the label it is given: the desktop
    // folder here, the autostart folder when it gets LblLaunchOnStartup.
    Form().LblLaunchOnStartupClick(Label("LblLaunchOnDesktop"));
    EXPECT_TRUE(fs::exists(desktop.DesktopFolder() + "/A.B.desktop"));
    Label("lblMail")->setText("x@example.org");
    Form().lblMailClick(Label("lblMail"));
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0].query(QUrl::FullyDecoded), "subject=from [A.B.EXE] user");
}

TEST_F(InfoFormTest, ShowInfoFormIsModalAndDestroysTheWindowWhenItCloses) {
    QString seen;
    // A QPointer turns null when its widget is destroyed, which is how the end of the test sees
    // that closing did more than hide the window.
    QPointer<QWidget> opened;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        closer.stop();
        seen = modal->objectName();
        opened = modal;
        QTest::keyClick(modal, Qt::Key_Q);
    });
    // Has to run before ShowInfoForm, which returns only after the window closes; the timer fires
    // inside that call and presses the key.
    closer.start(10);
    ShowInfoForm();
    // Also proves that the timer caught a modal window, since the pointer checked next would be
    // null without one too.
    EXPECT_EQ(seen, "InfoForm");
    EXPECT_TRUE(opened.isNull()) << "the window outlived its closing";
}
