/*
 * Shows the main window once and compares its sizes, captions, icons, enabled states, tab order
 * and timer settings with fixed pixel values and texts, which must change together with the
 * window's design.
 */
#include "MainFormFixture.h"

#include <QFrame>
#include <QListView>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

TEST_F(MainFormTest, LayoutMatchesTheDesign) {
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));

    EXPECT_EQ(Form().objectName(), "MainForm");
    EXPECT_EQ(Form().windowTitle().toStdString(), "Autounpack Ver. - MainForm");
    // The menu bar's height depends on the platform's style, so it is measured and added to the
    // 257 pixels that the window's own content takes.
    const int menuHeight = Form().menuBar()->height();
    EXPECT_EQ(Form().size(), QSize(401, 257 + menuHeight));
    EXPECT_FALSE(Form().windowIcon().isNull()); // the application's icon, as the about window shows

    EXPECT_EQ(Find<QFrame>("Panel1")->height(), 41);
    struct ButtonCase {
        const char* name;
        const char* caption;
        QRect geometry;
        bool enabled;
    };
    for (const ButtonCase& b : {ButtonCase{"BtnStart", "DOIT", {8, 8, 65, 25}, true},
                                ButtonCase{"BtnStart2", "DO..", {80, 8, 65, 25}, true},
                                ButtonCase{"BtnStop", "STOP", {152, 8, 65, 25}, false}}) {
        QPushButton* button = Button(b.name);
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_EQ(button->geometry(), b.geometry) << b.name;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
    }
    // The focus chain holds the window's widgets in tab order, so these two checks also fail if
    // another widget comes between two buttons.
    EXPECT_EQ(Button("BtnStart")->nextInFocusChain(), Button("BtnStart2"));
    EXPECT_EQ(Button("BtnStart2")->nextInFocusChain(), Button("BtnStop"));

    EXPECT_EQ(Find<QFrame>("Panel2")->geometry(), QRect(0, 41, 401, 24));
    EXPECT_EQ(Find<QFrame>("Bevel1")->geometry(), QRect(0, 0, 401, 2));
    EXPECT_EQ(Find<QLabel>("Label1")->text(), " TARGET : ");
    EXPECT_EQ(Find<QLabel>("Label1")->width(), 70);
    EXPECT_EQ(TargetLine()->geometry().left(), 70);
    // QRect::right() is left + width - 1, so a label reaching the edge of the 401 pixel wide
    // window ends at 400.
    EXPECT_EQ(TargetLine()->geometry().right(), 400);
    // The list fills what the panels and the status bar leave.
    EXPECT_EQ(Find<QListView>("LboxTargetFile")->height(), 257 - 41 - 24 - 19);
    // With 19 pixels here, the list checked above is left 173.
    EXPECT_EQ(Find<QStatusBar>("StatusBar1")->height(), 19);

    EXPECT_FALSE(ScanTimer()->isActive());
    EXPECT_EQ(ScanTimer()->interval(), 2000);
    EXPECT_EQ(Form().font().pixelSize(), 13);
}
