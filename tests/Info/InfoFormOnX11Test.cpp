// The about window on a real X server under a real window manager, where the
// window gets a frame that the offscreen platform never shows: Xvfb and
// openbox, started for this test program alone.
#include "Info/InfoForm.h"
#include "TempDir.h"
#include "platform/SystemPaths.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string gSkipReason;

pid_t Start(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// An X server on a free display with a window manager on it, for this process.
class XSession {
public:
    XSession() {
        for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop"}) {
            if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) {
                gSkipReason = std::string(tool) + " is not installed here (see scripts/setup.sh)";
                return;
            }
        }
        int displayPipe[2];
        if (pipe(displayPipe) != 0) {
            gSkipReason = "no pipe";
            return;
        }
        // Xvfb writes the display it found free to the descriptor it is given.
        server_ = Start({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                         "1280x1024x24", "-nolisten", "tcp"});
        close(displayPipe[1]);
        std::string display;
        char c;
        while (read(displayPipe[0], &c, 1) == 1 && c != '\n') {
            display += c;
        }
        close(displayPipe[0]);
        if (server_ <= 0 || display.empty()) {
            gSkipReason = "Xvfb did not start";
            return;
        }
        setenv("DISPLAY", (":" + display).c_str(), 1);
        manager_ = Start({"openbox", "--sm-disable"});
        // It names itself on the root window early in its start; the list of
        // windows it manages comes last, and a window mapped before may be lost.
        for (int i = 0; i < 100; ++i) {
            if (ShellOutput("xprop -root _NET_CLIENT_LIST 2>/dev/null").find("window id") !=
                std::string::npos) {
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                return;
            }
            usleep(100000);
        }
        gSkipReason = "openbox did not take over the display";
    }
    ~XSession() {
        Stop(manager_);
        Stop(server_);
    }

private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
};

// The window's outer rectangle as the X server and the window manager have it.
QRect OuterGeometry(WId window) {
    const std::string id = std::to_string(window);
    std::istringstream info(ShellOutput("xwininfo -id " + id));
    int x = 0, y = 0, width = 0, height = 0;
    for (std::string line; std::getline(info, line);) {
        std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
        std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
        std::sscanf(line.c_str(), " Width: %d", &width);
        std::sscanf(line.c_str(), " Height: %d", &height);
    }
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::string extents = ShellOutput("xprop -id " + id + " _NET_FRAME_EXTENTS");
    const auto equals = extents.find('=');
    if (equals == std::string::npos || std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d",
                                                   &left, &right, &top, &bottom) != 4) {
        return {};
    }
    return {x - left, y - top, width + left + right, height + top + bottom};
}

TEST(InfoFormOnX11, IsCentredByItsOuterSizeWithTheFrame) {
    if (!gSkipReason.empty()) {
        GTEST_SKIP() << gSkipReason;
    }
    const TempDir dir("about-x11");
    fs::copy_file(AUTOUNPACK_PROGRAM, dir / "autounpack");
    platform::OverrideExecutablePathForTesting(dir / "autounpack");
    TInfoForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Placed once the window manager has framed it and the position holds.
    QRect outer;
    const bool placed = QTest::qWaitFor(
        [&] {
            const QRect now = OuterGeometry(form.winId());
            const bool same = !now.isNull() && now == outer;
            outer = now;
            QTest::qWait(200);
            return same;
        },
        15000);
    platform::OverrideExecutablePathForTesting("");
    ASSERT_TRUE(placed) << "the window manager never framed the window";
    // There is a frame, with a title bar: what the window's own size leaves out.
    ASSERT_GT(outer.height(), form.height());
    const QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(outer.topLeft(), CenterOnWorkAreaPosition(primary->geometry(),
                                                        primary->availableGeometry(), outer.size()))
        << "outer " << outer.x() << "," << outer.y() << " " << outer.width() << "x"
        << outer.height();
}

} // namespace

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XSession> session;
    if (::testing::GTEST_FLAG(list_tests)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        session = std::make_unique<XSession>();
        if (!gSkipReason.empty()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    return status;
}
