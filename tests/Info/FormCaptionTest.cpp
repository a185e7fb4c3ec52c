/*
 * Checks the window caption made from the running executable's name and version and the form's
 * object name. Each row poses as the running program by overriding the executable path, and the
 * override is reset at the end so that it does not reach later tests.
 */
#include "Info/FormCaption.h"
#include "VersionInfoFixture.h"
#include "platform/SystemPaths.h"

#include <QWidget>

TEST_F(VersionInfoTest, CaptionIsTitleVersionAndObjectName) {
    struct Case {
        std::string executable;
        const char* objectName;
        const char* caption;
    };
    // The title is the file name up to its first dot, with a capital first letter and the rest in
    // lower case: ABC.EXE gives "Abc", A.B.exe gives "A". Without a version nothing follows
    // "Ver.".
    const Case cases[] = {
        {Executable("autounpack", ProgramVersionInfo()), "MainForm",
         "Autounpack Ver.0.5.10.26 - MainForm"},
        {Executable("ABC.EXE", ProgramVersionInfo()), "InfoForm", "Abc Ver.0.5.10.26 - InfoForm"},
        {Executable("A.B.exe", ""), "MainForm", "A Ver. - MainForm"},
        {dir / "missing", "Renamed", "Missing Ver. - Renamed"},
    };
    for (const Case& c : cases) {
        platform::OverrideExecutablePathForTesting(c.executable);
        QWidget form;
        form.setObjectName(c.objectName);
        // A caption already there must be replaced, not extended.
        form.setWindowTitle("stored caption");
        SetFormCaption(&form);
        EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
    }
    platform::OverrideExecutablePathForTesting("");
}
