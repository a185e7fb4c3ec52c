#include "MainFormFixture.h"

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

    Button("BtnStart")->click();
    QTest::keyClick(&Form(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(Action("MenuLzh")->isChecked());
    EXPECT_EQ(KindsCaption(), "[.zip;]");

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
