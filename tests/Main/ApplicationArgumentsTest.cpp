// The toolkit as the program creates it: whatever the command line holds,
// the toolkit's own options do not act. Its own executable, since a process
// holds one application object.
#include "Main/ApplicationArguments.h"

#include "TempDir.h"

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(ApplicationArguments, TheToolkitSeesOnlyTheProgramsName) {
    const TempDir dir("arguments");
    const std::string sheet = dir / "x.qss";
    WriteTextFile(sheet, "QWidget { background: red; }\n");
    std::vector<std::string> commandLine{"/opt/autounpack/autounpack",
                                         "-reverse",
                                         "-stylesheet",
                                         sheet,
                                         "-style",
                                         "windows",
                                         "/starup"};
    std::vector<char*> argv;
    for (std::string& argument : commandLine) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    TApplicationArguments arguments(argv[0]);
    QApplication application(arguments.Count(), arguments.Values());
    EXPECT_EQ(QApplication::arguments(), QStringList{"/opt/autounpack/autounpack"});
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(application.styleSheet().isEmpty());
    EXPECT_NE(QApplication::style()->name(), "windows");
    // The environment still chooses the platform.
    EXPECT_EQ(QApplication::platformName(), "offscreen");
}

TEST(ApplicationArguments, AnEmptyArgumentVectorStillGivesAName) {
    TApplicationArguments arguments(nullptr);
    ASSERT_EQ(arguments.Count(), 1);
    ASSERT_NE(arguments.Values()[0], nullptr);
    EXPECT_STREQ(arguments.Values()[0], "autounpack");
    EXPECT_EQ(arguments.Values()[1], nullptr);
}

} // namespace
