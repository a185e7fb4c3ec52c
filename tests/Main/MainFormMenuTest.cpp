/*
 * Drives the menus through their actions, shortcuts and simulated keys, then checks the caption of
 * the kinds menu, the open popup or the about window. Tests that send keys to the main window
 * first show and activate it and wait until it is active, since shortcuts depend on the active
 * window. The about window is modal, so the key press that opens it does not return before it
 * closes. An AboutWindowWatcher made beforehand therefore closes it from a timer that runs inside
 * that modal loop.
 */
#include "MainFormFixture.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

TEST_F(MainFormTest, KindsCaptionListsCheckedItemsInMenuOrder) {
    struct Case {
        bool zip, lzh, cab;
        const char* caption;
    };
    const Case cases[] = {
        {true, false, false, "[.zip;]"},
        {true, false, true, "[.zip;.cab;]"},
        {true, true, true, "[.zip;.lzh;.cab;]"},
        {false, true, false, "[.lzh;]"},
        {false, false, false, "[]"},
    };
    for (const Case& c : cases) {
        // setChecked does not emit triggered, so the caption stays as it was until the handler is
        // called directly below.
        Action("MenuZip")->setChecked(c.zip);
        Action("MenuLzh")->setChecked(c.lzh);
        Action("MenuCab")->setChecked(c.cab);
        // Any of the three as sender: the caption is rebuilt from their parent.
        Form().MenuCabClick(Action("MenuCab"));
        EXPECT_EQ(KindsCaption(), c.caption);
    }
}

TEST_F(MainFormTest, KindsCaptionCopiesCaptionsWithTheirAccessKeyMarkers) {
    Action("MenuLzh")->setText(".&lzh");
    Action("MenuLzh")->trigger(); // a self-toggling item: checked before the handler runs
    EXPECT_EQ(KindsCaption(), "[.zip;.&lzh;]");
}

TEST_F(MainFormTest, CtrlAltLTogglesLzhInBothStates) {
    Form().show();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));

    QTest::keyClick(&Form(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(Action("MenuLzh")->isChecked());
    EXPECT_EQ(KindsCaption(), "[.zip;.lzh;]");

    // The first toggle was made while stopped; this one is made while watching, where the shortcut
    // must work as well.
    Button("BtnStart")->click();
    QTest::keyClick(&Form(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(Action("MenuLzh")->isChecked());
    EXPECT_EQ(KindsCaption(), "[.zip;]");

    // Starting from "[.zip;]", C adds .cab and Z removes .zip, which leaves "[.cab;]".
    QTest::keyClick(&Form(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(&Form(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(KindsCaption(), "[.cab;]");
}

TEST_F(MainFormTest, FileExitClosesTheWindow) {
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    Action("FileExit")->trigger();
    EXPECT_FALSE(Form().isVisible());
}

namespace {

// Closes the about window once it is open modally, and tells what it was.
class AboutWindowWatcher {
public:
    // The timer is a member, so its connection, and with it the captured this, ends with the
    // watcher.
    AboutWindowWatcher() {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                return;
            }
            // Stopped before the key is sent, so that a later tick cannot send a second Escape to
            // whatever is modal by then.
            poll_.stop();
            opened = modal->objectName().toStdString();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        poll_.start(10);
    }
    // Stays empty if no modal window was seen, so a comparison with the expected name fails.
    std::string opened;

private:
    QTimer poll_;
};

// Returns null when no popup is open, and also when the open popup is not a menu.
QMenu* OpenMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

} // namespace

TEST_F(MainFormTest, MenusOpenWithAltAndTheirLetter) {
    Form().show();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    const struct {
        Qt::Key key;
        const char* menu;
    } cases[] = {{Qt::Key_F, "MenuFile"}, {Qt::Key_C, "MenuConfig"}, {Qt::Key_H, "MenuHelp"}};
    for (const auto& c : cases) {
        QTest::keyClick(&Form(), c.key, Qt::AltModifier);
        QMenu* open = OpenMenu();
        ASSERT_NE(open, nullptr) << c.menu;
        EXPECT_EQ(open->objectName().toStdString(), c.menu);
        QTest::keyClick(open, Qt::Key_Escape);
        // Escape in a menu closes the popup but can leave the menu bar holding the keyboard; this
        // second one releases it, so the next round starts from the plain window.
        QTest::keyClick(Find<QMenuBar>("MainMenu"), Qt::Key_Escape);
        EXPECT_EQ(OpenMenu(), nullptr);
    }
}

TEST_F(MainFormTest, AltHThenReturnOpensTheAboutWindow) {
    Form().show();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    QTest::keyClick(&Form(), Qt::Key_H, Qt::AltModifier);
    QMenu* help = OpenMenu();
    ASSERT_NE(help, nullptr);
    // Return runs the active item, so the test must not go on with another one highlighted.
    ASSERT_EQ(help->activeAction(), Action("MenuVersion"));
    AboutWindowWatcher watcher;
    QTest::keyClick(help, Qt::Key_Return); // returns when the about window has closed
    EXPECT_EQ(watcher.opened, "InfoForm");
    EXPECT_TRUE(Form().isVisible());
}

TEST_F(MainFormTest, AltAloneThenArrowKeysReachTheMenus) {
    Form().show();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    auto* menuBar = Find<QMenuBar>("MainMenu");
    QTest::keyClick(&Form(), Qt::Key_Alt);
    ASSERT_NE(menuBar->activeAction(), nullptr) << "Alt did not move to the menu bar";
    EXPECT_EQ(menuBar->activeAction()->menu()->objectName(), "MenuFile");
    // Two steps to the right of MenuFile is MenuHelp; no menu has been opened yet, and Down opens
    // the one reached.
    QTest::keyClick(menuBar, Qt::Key_Right);
    QTest::keyClick(menuBar, Qt::Key_Right);
    EXPECT_EQ(menuBar->activeAction()->menu()->objectName(), "MenuHelp");
    QTest::keyClick(menuBar, Qt::Key_Down);
    QMenu* help = OpenMenu();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->objectName(), "MenuHelp");
    AboutWindowWatcher watcher;
    QTest::keyClick(help, Qt::Key_Return);
    EXPECT_EQ(watcher.opened, "InfoForm");
}
